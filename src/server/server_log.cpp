// The score server's log lines (see server_log.h). Each line is written with one fprintf,
// so lines of concurrent requests never interleave.
#include "server/server_log.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdio>
#include <ctime>

namespace vantrel_server {

namespace {

// Writes events and finished requests to standard error, one line at a time, as plain text or as
// JSON. log_event and log_request both read one shared atomic switch on each call, so the format
// can change while other threads are logging. A request's target is first cut down to a short
// printable path.
std::atomic<bool> json_lines{false};

std::string now_text()
{
  char when[32];
  time_t now = time(nullptr);
  struct tm tm;
  gmtime_r(&now, &tm);
  strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return when;
}

std::string loggable_path(const std::string &target)
{
  std::string path = target.substr(0, target.find('?'));
  std::string out;
  // A space (32) becomes '?' too, so the path stays one field of the space-separated text line.
  // Bytes from 128 up fail the test whether char is signed or not.
  for (char c : path.substr(0, 120))
    out.push_back(c > 32 && c < 127 ? c : '?');
  return out.empty() ? "-" : out;
}

// Log text from anywhere (an error message may quote a database) as valid UTF-8 JSON.
std::string dumped(const nlohmann::json &j)
{
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

void set_log_json(bool json)
{
  json_lines = json;
}

bool log_is_json()
{
  return json_lines;
}

void log_event(const char *level, const std::string &text)
{
  if (json_lines) {
    std::string line =
      dumped(nlohmann::json{{"time", now_text()}, {"level", level}, {"message", text}});
    fprintf(stderr, "%s\n", line.c_str());
  } else {
    fprintf(stderr, "vantrel-server: %s\n", text.c_str());
  }
}

void log_request(const std::string &address, const std::string &method,
                 const std::string &target, int status, size_t bytes, double ms)
{
  std::string path = loggable_path(target);
  std::string verb = method.empty() ? "-" : method.substr(0, 16);
  if (json_lines) {
    // The JSON time is cut, not rounded, to tenths: 12.37 ms becomes 123, then 12.3, while the
    // text form's %.1f prints 12.4.
    std::string line = dumped(nlohmann::json{{"time", now_text()},
                                             {"address", address},
                                             {"method", verb},
                                             {"path", path},
                                             {"status", status},
                                             {"bytes", bytes},
                                             {"ms", (double)(long long)(ms * 10) / 10}});
    fprintf(stderr, "%s\n", line.c_str());
  } else {
    fprintf(stderr, "%s %s %s %s %d %zu %.1fms\n", now_text().c_str(), address.c_str(),
            verb.c_str(), path.c_str(), status, bytes, ms);
  }
}

}  // namespace vantrel_server
