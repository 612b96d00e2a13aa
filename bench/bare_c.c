/* The anchors of bench_replay_tool_start: a C program that does nothing (bench_bare_c), and
   the same that opens libcurl and starts it, as the replay tool's client commands do
   (bench_curl_start, built with CURL_START). */
#ifdef CURL_START
#include <curl/curl.h>
#endif

int main(void)
{
#ifdef CURL_START
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
    return 1;
  curl_global_cleanup();
#endif
  return 0;
}
