// libcurl loaded when the first network call is made, for a program that mostly works
// offline (vantrel-replay): linking libcurl would load its thirty libraries (TLS, Kerberos,
// LDAP, SSH, HTTP/2...) into every run, which costs more than all the tool's own start-up.
// The calls the network client makes are defined here under libcurl's own names and passed
// on to the library opened by its ABI name; a program links either this or libcurl itself.
// Without the library every call fails the way libcurl fails when it cannot start
// (CURLE_FAILED_INIT, null handles), and the reason is written once to standard error.
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/types.h>
#include <time.h>

#define CURL_DISABLE_TYPECHECK
// Our definitions stay inside the program, so the library never sees them in place of its
// own. The system headers that libcurl's include come first: only libcurl's own
// declarations are made hidden.
#pragma GCC visibility push(hidden)
#include <curl/curl.h>
#pragma GCC visibility pop

// The name under which Debian installs the library whose headers we are built with
// (libcurl's ABI has been 4 since 2006; the headers' major version 7 and 8 keep it).
#if LIBCURL_VERSION_MAJOR < 7 || LIBCURL_VERSION_MAJOR > 8
#error "check the libcurl ABI name below for this version of its headers"
#endif
static const char curl_library[] = "libcurl.so.4";

namespace {

// Each pointer has the type of libcurl's own declaration, so a call passes exactly what
// the library expects.
struct CurlCalls {
  decltype(&curl_global_init) global_init;
  decltype(&curl_global_cleanup) global_cleanup;
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_free) free;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
  decltype(&curl_url) url;
  decltype(&curl_url_cleanup) url_cleanup;
  decltype(&curl_url_set) url_set;
  decltype(&curl_url_get) url_get;
  decltype(&curl_multi_init) multi_init;
  decltype(&curl_multi_add_handle) multi_add_handle;
  decltype(&curl_multi_remove_handle) multi_remove_handle;
  decltype(&curl_multi_perform) multi_perform;
  decltype(&curl_multi_info_read) multi_info_read;
  decltype(&curl_multi_poll) multi_poll;
  decltype(&curl_multi_cleanup) multi_cleanup;
};

CurlCalls calls;
bool loaded = false;
pthread_once_t load_once = PTHREAD_ONCE_INIT;

template <typename F> bool find(void *lib, const char *name, F *out)
{
  *out = reinterpret_cast<F>(dlsym(lib, name));
  return *out != nullptr;
}

void load(void)
{
  // Kept open to the end, its symbols to itself. Its own calls into the libraries below it
  // are bound when first made, as in a program linked with it (binding all of them first
  // would cost a third of a millisecond); every call of ours is found before the first is made.
  void *lib = dlopen(curl_library, RTLD_LAZY | RTLD_LOCAL);
  if (!lib) {
    fprintf(stderr, "%s: cannot load %s: %s\n", program_invocation_short_name, curl_library,
            dlerror());
    return;
  }
  CurlCalls c;
  bool all = find(lib, "curl_global_init", &c.global_init) &&
             find(lib, "curl_global_cleanup", &c.global_cleanup) &&
             find(lib, "curl_easy_init", &c.easy_init) &&
             find(lib, "curl_easy_setopt", &c.easy_setopt) &&
             find(lib, "curl_easy_getinfo", &c.easy_getinfo) &&
             find(lib, "curl_easy_perform", &c.easy_perform) &&
             find(lib, "curl_easy_cleanup", &c.easy_cleanup) &&
             find(lib, "curl_easy_strerror", &c.easy_strerror) &&
             find(lib, "curl_free", &c.free) &&
             find(lib, "curl_slist_append", &c.slist_append) &&
             find(lib, "curl_slist_free_all", &c.slist_free_all) &&
             find(lib, "curl_url", &c.url) && find(lib, "curl_url_cleanup", &c.url_cleanup) &&
             find(lib, "curl_url_set", &c.url_set) && find(lib, "curl_url_get", &c.url_get) &&
             find(lib, "curl_multi_init", &c.multi_init) &&
             find(lib, "curl_multi_add_handle", &c.multi_add_handle) &&
             find(lib, "curl_multi_remove_handle", &c.multi_remove_handle) &&
             find(lib, "curl_multi_perform", &c.multi_perform) &&
             find(lib, "curl_multi_info_read", &c.multi_info_read) &&
             find(lib, "curl_multi_poll", &c.multi_poll) &&
             find(lib, "curl_multi_cleanup", &c.multi_cleanup);
  if (!all) {
    fprintf(stderr, "%s: %s lacks a call this program needs: %s\n",
            program_invocation_short_name, curl_library, dlerror());
    dlclose(lib);
    return;
  }
  calls = c;
  loaded = true;
}

bool ready(void)
{
  pthread_once(&load_once, load);
  return loaded;
}

// The handle is const in the newer headers' declaration and not in the older ones': ours
// takes whatever the headers say.
template <typename> struct FirstParameter;
template <typename R, typename A, typename... More> struct FirstParameter<R (*)(A, More...)> {
  using type = A;
};
using UrlGetHandle = FirstParameter<decltype(&curl_url_get)>::type;

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags)
{
  return ready() ? calls.global_init(flags) : CURLE_FAILED_INIT;
}

void curl_global_cleanup(void)
{
  if (ready())
    calls.global_cleanup();
}

CURL *curl_easy_init(void)
{
  return ready() ? calls.easy_init() : nullptr;
}

// The one value after the option has the type the option's number says, as libcurl itself
// reads it: a long, an object pointer, a function pointer or a curl_off_t.
CURLcode(curl_easy_setopt)(CURL *curl, CURLoption option, ...)
{
  if (!ready())
    return CURLE_FAILED_INIT;
  va_list value;
  va_start(value, option);
  CURLcode rc;
  if (option < CURLOPTTYPE_OBJECTPOINT)
    rc = calls.easy_setopt(curl, option, va_arg(value, long));
  else if (option < CURLOPTTYPE_FUNCTIONPOINT)
    rc = calls.easy_setopt(curl, option, va_arg(value, void *));
  else if (option < CURLOPTTYPE_OFF_T)
    rc = calls.easy_setopt(curl, option, va_arg(value, void (*)(void)));
  else if (option < CURLOPTTYPE_BLOB)
    rc = calls.easy_setopt(curl, option, va_arg(value, curl_off_t));
  else
    rc = calls.easy_setopt(curl, option, va_arg(value, void *));
  va_end(value);
  return rc;
}

// Every piece of information is written through one pointer.
CURLcode(curl_easy_getinfo)(CURL *curl, CURLINFO info, ...)
{
  if (!ready())
    return CURLE_FAILED_INIT;
  va_list value;
  va_start(value, info);
  CURLcode rc = calls.easy_getinfo(curl, info, va_arg(value, void *));
  va_end(value);
  return rc;
}

CURLcode curl_easy_perform(CURL *curl)
{
  return ready() ? calls.easy_perform(curl) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL *curl)
{
  if (ready())
    calls.easy_cleanup(curl);
}

const char *curl_easy_strerror(CURLcode code)
{
  return ready() ? calls.easy_strerror(code) : "the HTTP library (libcurl) cannot be loaded";
}

void curl_free(void *p)
{
  if (ready())
    calls.free(p);
}

struct curl_slist *curl_slist_append(struct curl_slist *list, const char *text)
{
  return ready() ? calls.slist_append(list, text) : nullptr;
}

void curl_slist_free_all(struct curl_slist *list)
{
  if (ready())
    calls.slist_free_all(list);
}

CURLU *curl_url(void)
{
  return ready() ? calls.url() : nullptr;
}

void curl_url_cleanup(CURLU *u)
{
  if (ready())
    calls.url_cleanup(u);
}

CURLUcode curl_url_set(CURLU *u, CURLUPart what, const char *part, unsigned int flags)
{
  return ready() ? calls.url_set(u, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_get(UrlGetHandle u, CURLUPart what, char **part, unsigned int flags)
{
  return ready() ? calls.url_get(u, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLM *curl_multi_init(void)
{
  return ready() ? calls.multi_init() : nullptr;
}

CURLMcode curl_multi_add_handle(CURLM *multi, CURL *curl)
{
  return ready() ? calls.multi_add_handle(multi, curl) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_remove_handle(CURLM *multi, CURL *curl)
{
  return ready() ? calls.multi_remove_handle(multi, curl) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_perform(CURLM *multi, int *running)
{
  return ready() ? calls.multi_perform(multi, running) : CURLM_INTERNAL_ERROR;
}

CURLMsg *curl_multi_info_read(CURLM *multi, int *left)
{
  return ready() ? calls.multi_info_read(multi, left) : nullptr;
}

CURLMcode curl_multi_poll(CURLM *multi, struct curl_waitfd extra[], unsigned int extra_count,
                          int timeout_ms, int *ret)
{
  return ready() ? calls.multi_poll(multi, extra, extra_count, timeout_ms, ret)
                 : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_cleanup(CURLM *multi)
{
  return ready() ? calls.multi_cleanup(multi) : CURLM_INTERNAL_ERROR;
}

}  // extern "C"
