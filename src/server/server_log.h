// The score server's log on standard error: one line per request and a line for each event
// of the process (listening, stopping, a failure). Plain text by default, or one JSON
// object a line for a log collector. Neither ever holds a token, a query or a replay.
#pragma once
#include <cstddef>
#include <string>

namespace vantrel_server {

void set_log_json(bool json);
bool log_is_json();
// "vantrel-server: TEXT", or {"time", "level", "message"} in JSON.
void log_event(const char *level, const std::string &text);
// Time, address, method, path (printable ASCII, no query, at most 120 characters), status,
// bytes and milliseconds.
void log_request(const std::string &address, const std::string &method,
                 const std::string &target, int status, size_t bytes, double ms);

}  // namespace vantrel_server
