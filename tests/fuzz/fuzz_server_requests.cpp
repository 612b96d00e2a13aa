// The score server's request handling, in-process on an in-memory SQLite database: routing,
// JSON, names, tokens, challenges and replays as one request carries them.
// Input: a method selector byte, the target up to a newline, the Authorization value up to
// a newline ("@" stands for a registered player's valid token), then the body. A body that
// starts with "@R" is the fixture game for the fixed challenge seed with the rest appended,
// so submissions get as far as verification.
#include "server/service.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <memory>
#include <string>

using namespace vantrel_server;

namespace {

std::unique_ptr<Storage> storage;
std::unique_ptr<Service> service;
int64_t now_ms = 1765000000000LL;
std::string token, fixture_game;
int registrations = 0;

// A player (and a challenge of it) for "@": again after an input deleted the last one.
void enrol()
{
  std::string name = "Fuzzer " + std::to_string(++registrations);
  Request r{"POST", "/api/players", "", "{\"name\":\"" + name + "\"}", "127.0.0.1", ""};
  service->handle(r, [](Response answer) {
    size_t at = answer.body.find("\"token\":\"");
    if (at != std::string::npos)
      token = answer.body.substr(at + 9, answer.body.find('"', at + 9) - at - 9);
  });
  Request c{"POST", "/api/challenges", "Bearer " + token, "", "127.0.0.1"};
  std::string id;
  service->handle(c, [&](Response answer) {
    size_t at = answer.body.find("\"id\":");
    if (at != std::string::npos)
      id = std::to_string(atoll(answer.body.c_str() + at + 5));
  });
  // Started, so that its runs reach the checks of a played game.
  Request s{"POST", "/api/challenges/" + id + "/start", "Bearer " + token, "", "127.0.0.1"};
  service->handle(s, [](Response) {});
}

bool enrolled()
{
  return storage->player(atoll(token.c_str())).has_value();
}

void start()
{
  if (service)
    return;
  FILE *f = fopen(VANTREL_SOURCE_DIR "/tests/tools/data/held_jump_42.kvl", "rb");
  if (f) {
    char b[4096];
    size_t n;
    while ((n = fread(b, 1, sizeof b, f)) > 0)
      fixture_game.append(b, n);
    fclose(f);
  }
  start_headless_rules();
  // No read connections: each would open a memory database of its own.
  storage = open_sqlite_storage(":memory:", 0);
  ServiceOptions o;
  o.rules_version = "1.3.1";
  o.fixed_challenge_seed = 42;
  o.threaded_verification = false;
  o.address_rate = 0;
  o.register_rate = 0;
  o.player_rate = 0;
  o.max_passes = 20000;  // keeps every input quick
  o.too_late_tolerance_ms = 1LL << 40;  // every input after the first seconds is in time
  service = std::make_unique<Service>(*storage, o, [] { return now_ms; });
  enrol();
}

std::string take_line(const std::string &in, size_t *at)
{
  size_t end = in.find('\n', *at);
  if (end == std::string::npos)
    end = in.size();
  std::string line = in.substr(*at, end - *at);
  *at = end < in.size() ? end + 1 : end;
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  start();
  if (size < 1)
    return 0;
  static const char *const methods[] = {"GET", "POST", "PUT", "DELETE", "PATCH"};
  std::string in((const char *)data + 1, size - 1);
  size_t at = 0;
  Request r;
  r.method = methods[data[0] % 5];
  r.target = take_line(in, &at);
  r.authorization = take_line(in, &at);
  if (r.authorization == "@")
    r.authorization = "Bearer " + token;
  r.body = in.substr(at);
  if (r.body.compare(0, 2, "@R") == 0)
    r.body = fixture_game + r.body.substr(2);
  r.address = "127.0.0.1";
  now_ms += 5000;
  int replies = 0;
  service->handle(r, [&](Response answer) {
    replies++;
    if (answer.status < 200 || answer.status > 599)
      __builtin_trap();
  });
  if (replies != 1)
    __builtin_trap();
  if (!enrolled())
    enrol();
  return 0;
}
