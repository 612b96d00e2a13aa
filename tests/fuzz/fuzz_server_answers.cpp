// What the game makes of a score server's answers: every call of the game's network client
// (src/net and the online worker's calls on it) with the server's side taken from the input.
// Input: a call byte, then the answers in order, each a status byte, a length of two bytes
// (little-endian) and that many bytes of body; a request past the last answer gets none.
// The HTTP transport itself is libcurl's: here the answers come straight from the input.
#include "net/net.h"
#include "online/online.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace {

// Cursor over the unread answers. The entry point sets both, and net_request moves them on
// together, so a call that makes several requests reads successive answers.
const uint8_t *input;
size_t input_left;

// Indexed by the status byte modulo 12, so the order is part of the input format: byte 9 means
// 429. Reordering changes what stored inputs mean.
const long statuses[] = {200, 201, 400, 401, 403, 404, 409, 410, 422, 429, 500, 503};

void check(bool holds)
{
  // A trap ends the process, so the fuzzer keeps the input, and unlike assert it does not depend
  // on NDEBUG.
  if (!holds)
    __builtin_trap();
}

// A sentence for the screen: ended inside its buffer, printable ASCII only.
bool screen_text(const char *text, size_t size)
{
  // Gives size when there is no terminator, so the scan stays inside the buffer and the last line
  // then answers false.
  size_t n = strnlen(text, size);
  for (size_t i = 0; i < n; i++)
    if (text[i] < ' ' || text[i] > '~')
      return false;
  return n < size;
}

void check_row(const WORLD_ROW &r)
{
  check(valid_display_name(r.name) && valid_online_token(r.run));
  check(r.score >= 0 && r.floor >= 0 && r.combo >= 0);
}

}  // namespace

int net_start(void)
{
  // There is no transport to open; -1 is also what net_request returns when it delivers an answer.
  return -1;
}

void net_stop(void)
{
}

// Takes the next answer off the input. The bytes 01 05 00 and "hello" give status 201 with a
// five-byte body. The unnamed parameters are ignored, so the result depends only on the input and
// max_answer.
int net_request(const char *, const std::string &, const char *, const char *, const void *,
                size_t, long, size_t max_answer, NET_ANSWER *out, const std::atomic<int> *,
                volatile long *received, volatile long *total)
{
  // Filled in as a failure first, so both early returns leave a complete result with status 0.
  out->status = 0;
  out->body.clear();
  out->content_type = "application/json";
  out->retry_after = 0;
  out->error = "no answer";
  if (input_left < 3)
    return 0;
  long status = statuses[input[0] % (sizeof statuses / sizeof statuses[0])];
  size_t length = input[1] | (size_t)input[2] << 8;
  input += 3;
  input_left -= 3;
  // A length past the end is cut to what is left, so a shortened input still yields a body.
  if (length > input_left)
    length = input_left;
  std::string body((const char *)input, length);
  input += length;
  input_left -= length;
  // Checked after the cursor has moved, so the next request starts at the following answer.
  if (body.size() > max_answer) {
    out->error = "the server's answer is larger than expected";
    return 0;
  }
  out->status = status;
  out->body = body;
  out->error.clear();
  if (received)
    *received = (long)body.size();
  if (total)
    *total = (long)body.size();
  return -1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static bool started = use_network_client() != 0;
  check(started);
  if (size < 1)
    return 0;
  int call = data[0] % 8;
  // Must be set before the switch, where the calls reach net_request.
  input = data + 1;
  input_left = size - 1;
  ONLINE_ACCOUNT a;
  memset(&a, 0, sizeof a);
  strcpy(a.server, "http://127.0.0.1:9");
  strcpy(a.name, "Mira K");
  strcpy(a.player, "7");
  strcpy(a.secret, "7.secret");
  char error[160];
  // Lets a call that writes no message pass the screen_text check at the end.
  error[0] = 0;
  std::atomic<int> cancel{0};
  int outcome = CALL_LATER;
  switch (call) {
  case 0: {
    ONLINE_ACCOUNT got;
    outcome = online_calls.register_player(a.server, a.name, &got, error, sizeof error, &cancel);
    if (outcome == CALL_DONE)
      check(valid_online_secret(got.secret) && valid_online_token(got.player));
    break;
  }
  case 1:
  case 2:
  case 3: {
    ONLINE_CHALLENGE c;
    memset(&c, 0, sizeof c);
    outcome = call == 1   ? online_calls.challenge(&a, &c, error, sizeof error, &cancel)
              : call == 2 ? online_calls.start(&a, "12", &c, error, sizeof error, &cancel)
                          : online_calls.daily_challenge(&a, &c, error, sizeof error, &cancel);
    if (outcome == CALL_DONE) {
      check(valid_online_token(c.id));
      // Only the plain challenge (1) must come without a seed; the started (2) and daily (3) ones
      // must carry it.
      check(call == 1 ? c.seed == -1 : c.seed >= 0);
      // Ten characters as in "2027-01-03", for the daily challenge only.
      check(strlen(c.day) == (call == 3 ? 10u : 0u));
      check(c.late_seconds >= 0 && c.late_seconds < 86400);
    }
    break;
  }
  case 4: {
    std::string replay = "KVL1";
    SUBMIT_RESULT r;
    outcome = online_calls.submit(&a, "12", (const unsigned char *)replay.data(), replay.size(),
                                  &r, error, sizeof error, &cancel);
    if (outcome == CALL_DONE)
      for (int p = 0; p < WORLD_PERIODS; p++)
        check(r.rank[p] >= 0 && r.before[p] >= -1 && r.score >= 0);
    break;
  }
  case 5: {
    WORLD_TABLES t;
    outcome = online_calls.tables(&a, &t, error, sizeof error, &cancel);
    if (outcome == CALL_DONE)
      for (int p = 0; p < WORLD_PERIODS; p++) {
        check(t.rows[p] >= 0 && t.rows[p] <= WORLD_ROWS);
        for (int i = 0; i < t.rows[p]; i++)
          check_row(t.table[p][i]);
      }
    break;
  }
  case 6: {
    ONLINE_DAILY d;
    outcome = online_calls.daily(&a, &d, error, sizeof error, &cancel);
    if (outcome == CALL_DONE) {
      check(strlen(d.day) == 10 && d.seed >= 0 && d.rows >= 0 && d.rows <= WORLD_ROWS);
      for (int i = 0; i < d.rows; i++)
        check_row(d.table[i]);
      // An empty own_run is accepted; anything else must be a valid token.
      check(!d.own_run[0] || valid_online_token(d.own_run));
    }
    break;
  }
  case 7: {
    // Null at first, so the free below is harmless if no buffer is handed over.
    unsigned char *bytes = nullptr;
    size_t got = 0;
    FETCH_PROGRESS progress = {0, 0};
    outcome = online_calls.fetch(&a, "12", &bytes, &got, &progress, error, sizeof error, &cancel);
    if (outcome == CALL_DONE)
      check(bytes && got > 0 && got <= ONLINE_REPLAY_MAX_BYTES);
    free(bytes);
    break;
  }
  }
  check(outcome == CALL_DONE || outcome == CALL_REFUSED || outcome == CALL_LATER);
  check(screen_text(error, sizeof error));
  return 0;
}
