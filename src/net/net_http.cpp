// The one HTTP client (see net.h). libcurl was chosen because Debian keeps it current, it
// verifies TLS against the system's CA store and follows the proxy variables (http_proxy,
// https_proxy, no_proxy) the way every other program on the machine does.
#include "net/net.h"

#include <curl/curl.h>

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

// Carries out one HTTP request at a time on a fresh libcurl easy handle and gathers the outcome in
// the caller's NET_ANSWER. net_request sets the options, perform drives the transfer, and libcurl
// calls take_header and take_body as data arrives; both write through the Sink that net_request
// keeps on its stack. The global set-up here has to precede the first request, and net_stop has to
// follow the last one.
int net_start(void)
{
  return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK ? -1 : 0;
}

void net_stop(void)
{
  curl_global_cleanup();
}

namespace {

struct Sink {
  NET_ANSWER *out;
  size_t max;
  int too_big;
  volatile long *received, *total;
};

size_t take_body(char *data, size_t size, size_t count, void *user)
{
  Sink *s = (Sink *)user;
  size_t n = size * count;
  // Tested before appending, so the body never grows past max: with 1000 bytes held and a limit of
  // 1024, a piece of 100 is dropped whole. Returning 0 makes libcurl end the transfer with an
  // error, and too_big tells net_request which one it was.
  if (s->out->body.size() + n > s->max) {
    s->too_big = 1;
    return 0;
  }
  s->out->body.append(data, n);
  if (s->received)
    *s->received = (long)s->out->body.size();
  return n;
}

size_t take_header(char *data, size_t size, size_t count, void *user)
{
  Sink *s = (Sink *)user;
  size_t n = size * count;
  static const char name[] = "retry-after:";
  // The header line has no terminating zero, so its length is tested first and the value is copied
  // into a string for atoi. A Retry-After given as a date begins with a letter and yields 0.
  if (n > sizeof name - 1 && strncasecmp(data, name, sizeof name - 1) == 0)
    s->out->retry_after = atoi(std::string(data + sizeof name - 1, n - (sizeof name - 1)).c_str());
  static const char length[] = "content-length:";
  if (s->total && n > sizeof length - 1 && strncasecmp(data, length, sizeof length - 1) == 0) {
    // A length above max shows as 0, the same as an unknown one.
    long v = atol(std::string(data + sizeof length - 1, n - (sizeof length - 1)).c_str());
    *s->total = v > 0 && (size_t)v <= s->max ? v : 0;
  }
  return n;
}

// Runs the transfer on a multi handle, waking at least every 100 ms to look at the cancel
// flag: libcurl's own progress callback comes only about once a second on a silent line.
CURLcode perform(CURL *curl, const std::atomic<int> *cancel)
{
  if (!cancel)
    return curl_easy_perform(curl);
  CURLM *multi = curl_multi_init();
  if (!multi || curl_multi_add_handle(multi, curl) != CURLM_OK) {
    curl_multi_cleanup(multi);
    return CURLE_OUT_OF_MEMORY;
  }
  CURLcode rc = CURLE_OK;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      rc = CURLE_FAILED_INIT;
      break;
    }
    // A finished transfer counts as finished whether it worked or not; its own result comes only
    // through the message queue. As this stands before the cancel test, an answer already complete
    // is kept even if the flag has just been raised.
    if (!running) {
      int left = 0;
      CURLMsg *m;
      while ((m = curl_multi_info_read(multi, &left)))
        if (m->msg == CURLMSG_DONE)
          rc = m->data.result;
      break;
    }
    if (cancel->load()) {
      rc = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    curl_multi_poll(multi, 0, 0, 100, 0);
  }
  // The easy handle leaves the multi handle before that is freed, and stays with net_request,
  // which still reads the status from it.
  curl_multi_remove_handle(multi, curl);
  curl_multi_cleanup(multi);
  return rc;
}

// This computer: 127.0.0.0/8, localhost, [::1]. Such a request never goes through a proxy
// (http_proxy and the rest): a proxy elsewhere would receive its token in the clear.
bool loopback_url(const std::string &url)
{
  CURLU *u = curl_url();
  char *host = 0;
  bool loopback = false;
  // libcurl's own parser picks out the host, so the test sees the host the request will go to.
  if (u && curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK && host) {
    std::string h = host;
    for (char &c : h)
      c = (char)tolower((unsigned char)c);
    while (!h.empty() && h.back() == '.')
      h.pop_back();
    bool dotted = h.find_first_not_of("0123456789.") == std::string::npos;
    loopback = h == "localhost" || h == "[::1]" || (dotted && h.compare(0, 4, "127.") == 0) ||
               (h.size() > 10 && h.compare(h.size() - 10, 10, ".localhost") == 0);
  }
  curl_free(host);
  curl_url_cleanup(u);
  return loopback;
}

}  // namespace

int net_request(const char *method, const std::string &url, const char *token,
                const char *content_type, const void *body, size_t size, long timeout_seconds,
                size_t max_answer, NET_ANSWER *out, const std::atomic<int> *cancel,
                volatile long *received, volatile long *total)
{
  out->status = 0;
  out->body.clear();
  out->content_type.clear();
  out->retry_after = 0;
  out->error.clear();
  CURL *curl = curl_easy_init();
  if (!curl) {
    out->error = "the HTTP client cannot start";
    return 0;
  }
  Sink sink = {out, max_answer, 0, received, total};
  char curl_error[CURL_ERROR_SIZE] = "";
  struct curl_slist *headers = 0;
  std::string auth;
  if (token) {
    auth = std::string("Authorization: Bearer ") + token;
    headers = curl_slist_append(headers, auth.c_str());
  }
  std::string type;
  if (content_type) {
    type = std::string("Content-Type: ") + content_type;
    headers = curl_slist_append(headers, type.c_str());
  }
  // A header with no value removes libcurl's own: without this, a larger body could wait for a
  // "100 Continue" first.
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method);
  if (!strcmp(method, "GET"))
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  // libcurl does not copy the POSTFIELDS bytes, so body must stay valid until perform returns. A
  // POST or PUT without a body sends an explicitly empty one.
  if (body || strcmp(method, "POST") == 0 || strcmp(method, "PUT") == 0) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body ? body : "");
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t)(body ? size : 0));
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect is returned to the caller as its 3xx status.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  if (loopback_url(url))
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (timeout_seconds < 0) {
    // A call the player waits for: the whole of it, connecting included, in milliseconds.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, -timeout_seconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, -timeout_seconds);
  } else {
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout_seconds);
  }
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "vantrel");
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, curl_error);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, take_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, take_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &sink);
  CURLcode rc = perform(curl, cancel);
  // A 404 or 500 is also CURLE_OK here, so refusals reach the caller with their status and body.
  // On the other branches status stays 0.
  if (rc == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out->status);
    char *ct = 0;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &ct) == CURLE_OK && ct)
      out->content_type = ct;
  } else if (rc == CURLE_ABORTED_BY_CALLBACK) {
    out->error = "cancelled";
  } else if (sink.too_big) {
    out->error = "the server's answer is larger than expected";
    out->body.clear();
  } else {
    out->error = curl_error[0] ? curl_error : curl_easy_strerror(rc);
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  // -1 means that an answer came, not that the server agreed.
  return out->status ? -1 : 0;
}
