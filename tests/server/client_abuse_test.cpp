// vantrel-replay against a hostile server the test runs: plain HTTP to a remote name (seen
// through a proxy, which needs no name lookup), a proxy on the way to this computer,
// control sequences and impossible numbers in answers, and an account file that cannot
// take a new token.
#include "net/net.h"
#include "server_fixtures.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

using json = nlohmann::json;

namespace {

// Answers every request with what answer gives for its first line, and keeps each request
// it got (header and body) for the test to look at.
class HostileServer {
public:
  // The answer function returns the status line without "HTTP/1.1", a newline and the body, as in
  // "200 OK\n{}". It runs on the server's thread, so what it captures must outlive this object and
  // change only between requests.
  explicit HostileServer(std::function<std::string(const std::string &line)> answer)
    : answer_(std::move(answer))
  {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so the kernel picks a free one at bind and getsockname reads it back.
    // Listening starts before the thread does, so a client that connects as soon as the
    // constructor returns waits in the queue and is not refused.
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    bind(fd_, (sockaddr *)&a, sizeof a);
    listen(fd_, 16);
    getsockname(fd_, (sockaddr *)&a, &size);
    port = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // The thread is usually blocked in accept; on Linux, shutting down the listening socket makes
  // that call fail, and serve returns. The join has to come last, as destroying a thread that is
  // still joinable ends the process.
  ~HostileServer()
  {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }
  // Returns a copy made under the lock, since the server's thread may be appending at the same
  // time.
  std::vector<std::string> requests()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  int port = 0;

private:
  // Takes one connection at a time and one request on each, until stop_ is set or accept fails.
  void serve()
  {
    while (!stop_) {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0)
        return;
      std::string got;
      char b[4096];
      ssize_t n;
      // A client that goes silent makes recv fail after five seconds, which ends the reading loops
      // below; without the limit the destructor could wait in join for ever.
      timeval tv = {5, 0};
      setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      size_t end;
      // The header ends at the blank line. If the client closes or times out before it, end stays
      // npos, the body loop is skipped and the part that came is still recorded.
      while ((end = got.find("\r\n\r\n")) == std::string::npos && (n = recv(c, b, sizeof b, 0)) > 0)
        got.append(b, (size_t)n);
      // 16 is the length of "Content-Length: ", matched in exactly this spelling. Without the
      // header the length is 0 and no body is awaited.
      size_t length = 0, at = got.find("Content-Length: ");
      if (at != std::string::npos)
        length = (size_t)atol(got.c_str() + at + 16);
      // The whole request is the header, the four bytes of the blank line and the body: with end
      // at 120 and a length of 30, reading goes on until 154 bytes are there.
      while (end != std::string::npos && got.size() < end + 4 + length &&
             (n = recv(c, b, sizeof b, 0)) > 0)
        got.append(b, (size_t)n);
      {
        // Recorded before the answer goes out, so a client that has its answer is already counted
        // when the test looks at requests().
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(got);
      }
      // Splits the answer at its first newline: "201 Created\n{}" gives the status "201 Created"
      // and the body "{}". The newline is required even with an empty body, since without it the
      // second substr starts past the end and throws.
      std::string body = answer_(got.substr(0, got.find("\r\n")));
      std::string status = body.substr(0, body.find('\n'));
      body = body.substr(status.size() + 1);
      std::string reply = "HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\n" +
                          "Content-Length: " + std::to_string(body.size()) +
                          "\r\nConnection: close\r\n\r\n" + body;
      // MSG_NOSIGNAL turns a client that has already hung up into an error return; otherwise
      // SIGPIPE would end the whole test program.
      send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      close(c);
    }
  }
  std::function<std::string(const std::string &)> answer_;
  int fd_ = -1;
  // Atomic because the destructor sets it on the test's thread while serve reads it on its own.
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// The proxy variables for the life of the object (curl reads both spellings).
struct ProxyEnvironment {
  // Exemptions in no_proxy are cleared too, or a request could pass by the proxy unseen, and
  // VANTREL_SERVER is cleared so that a server address comes only from the test itself.
  explicit ProxyEnvironment(const std::string &proxy)
  {
    for (const char *name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY"})
      setenv(name, proxy.c_str(), 1);
    for (const char *name : {"no_proxy", "NO_PROXY", "VANTREL_SERVER"})
      unsetenv(name);
  }
  // Leaves the variables unset, whatever they held before, including a VANTREL_SERVER that the
  // test set in the meantime.
  ~ProxyEnvironment()
  {
    for (const char *name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                             "VANTREL_SERVER"})
      unsetenv(name);
  }
};

// Newline is the one control character let through; tab, carriage return, escape and delete all
// fail. As unsigned char, bytes from 0x80 up count as above '~', so text outside ASCII fails as
// well. Empty text passes.
bool printable_only(const std::string &text)
{
  for (unsigned char c : text)
    if ((c < ' ' && c != '\n') || c > '~')
      return false;
  return true;
}

// Uses the same id, name and token as the registered answer; only the server differs between
// callers, which decides where a command without --server would go.
void write_account(const std::string &path, const std::string &server)
{
  write_file(path, json{{"server", server}, {"id", 7}, {"name", "Mira"}, {"token", "7.secret"},
                        {"challenge", 0}, {"challenge_seed", 0}}
                     .dump());
}

const std::string registered = "201 Created\n{\"id\":7,\"name\":\"Mira\",\"token\":\"7.secret\"}";

// A token goes over https, or plain http to this computer only: every source of the
// server's address is checked before anything is sent, and a request to this computer
// skips the proxy that the environment names.
TEST(ClientAbuseTest, NoTokenGoesInTheClearToAnotherHostNorThroughAProxyToThisOne)
{
  // The proxy answers any request with a success, so a failing exit code below cannot come from a
  // server that said no.
  HostileServer proxy([](const std::string &) { return registered; });
  std::string dir = make_scratch_dir("client-clear"), out;
  ProxyEnvironment environment(proxy.url());
  const std::string remote = "http://scores.example.org";
  std::string account = dir + "/account.json";

  EXPECT_NE(0, run_program("vantrel-replay",
                           {"register", "Mira", "--server", remote, "--account", account}, &out));
  EXPECT_NE(std::string::npos, out.find("refused")) << out;
  // Now the address comes from the environment alone. It is unset again before the account file's
  // turn, so each source is tried by itself.
  setenv("VANTREL_SERVER", remote.c_str(), 1);
  EXPECT_NE(0, run_program("vantrel-replay", {"register", "Mira", "--account", account}, &out));
  unsetenv("VANTREL_SERVER");
  write_account(account, remote);
  EXPECT_NE(0, run_program("vantrel-replay", {"challenge", "--account", account}, &out));
  write_file(dir + "/game.kvl", fixture_replay());
  EXPECT_NE(0, run_program("vantrel-replay",
                           {"submit", dir + "/game.kvl", "--challenge", "3", "--account", account},
                           &out));
  EXPECT_NE(0, run_program("vantrel-replay", {"tables", "--account", account}, &out));
  EXPECT_NE(0, run_program("vantrel-replay", {"daily", "--account", account}, &out));
  // The message, with its [0], is evaluated only when the check fails, and then the list has at
  // least one request.
  EXPECT_TRUE(proxy.requests().empty()) << proxy.requests()[0];
  // The game's calls go by the same check.
  SCORE_ACCOUNT a = {remote, 7, "Mira", "7.secret", 0, 0};
  SCORE_CHALLENGE c;
  std::string text, day, error;
  // These calls run inside the test process, which has the same proxy variables set, so a request
  // of theirs would show up at the proxy too.
  EXPECT_FALSE(score_daily(remote, &a, &text, &error));
  EXPECT_FALSE(score_daily_challenge(a, &c, &day, &error));
  EXPECT_NE(std::string::npos, error.find("refused")) << error;
  EXPECT_TRUE(proxy.requests().empty()) << proxy.requests()[0];

  // This computer: straight to the server, past the proxy.
  // (The challenge is taken, then started.)
  HostileServer local([](const std::string &request) {
    // The function sees just the request's first line, so the path tells the two steps apart; the
    // seed comes only with the answer to the start.
    if (request.find("/start") != std::string::npos)
      return std::string("200 OK\n{\"id\":3,\"seed\":42,\"opened\":1}");
    return std::string("201 Created\n{\"id\":3,\"issued\":1,\"expires\":2}");
  });
  write_account(account, local.url());
  EXPECT_EQ(0, run_program("vantrel-replay", {"challenge", "--account", account}, &out)) << out;
  // Exactly one request to take the challenge and one to start it, while the proxy variables are
  // still set.
  EXPECT_EQ(2u, local.requests().size());
  EXPECT_TRUE(proxy.requests().empty()) << proxy.requests()[0];
}

// What a server sends is printed as printable text only, and numbers no server would send
// (a negative run, score or rank) are refused, not printed.
TEST(ClientAbuseTest, ControlSequencesAreNotPrintedAndImpossibleNumbersAreRefused)
{
  // Terminal sequences that set the window title, clear the screen and write the clipboard, with a
  // bare carriage return between them. A hex escape swallows every hex digit after it, so take
  // care when changing the character that follows one.
  const std::string evil = "\x1b]0;owned\x07\x1b[2J\r\x1b]52;c;cm0gLXJmIH4=\x07";
  // Declared before the server, whose function reads it by reference, so it is destroyed only
  // after the server's thread has been joined.
  std::string answer;
  HostileServer server([&](const std::string &) { return answer; });
  std::string dir = make_scratch_dir("client-escape"), out;
  std::string account = dir + "/account.json";
  // A complete table row in which only the name, score and run vary, so a refusal can be put down
  // to the value under test.
  auto entry = [&](const std::string &name, int score, long long run) {
    return json{{"rank", 1}, {"run", run}, {"player", name}, {"score", score},
                {"floor", 1}, {"combo", 0}, {"passes", 50}, {"date", "x"}, {"replay", nullptr}};
  };
  struct Case {
    const char *what;
    std::vector<std::string> args;
    std::string answer;
    int code;
  };
  write_file(dir + "/game.kvl", fixture_replay());
  // dump writes control characters as JSON escapes, so each answer is valid JSON and the raw bytes
  // appear only once the client has parsed it. Bad text is still shown with exit code 0, while a
  // bad number ends in 1.
  std::vector<Case> cases = {
    {"a refusal's message and code", {"register", "Mira", "--server", server.url()},
     "422 Unprocessable\n" + json{{"error", evil}, {"message", "no" + evil}}.dump(), 1},
    {"a player's name in a table", {"tables", "--server", server.url()},
     "200 OK\n" + json{{"entries", {entry(evil, 5, 1)}}, {"since", evil}}.dump(), 0},
    {"a negative score in a table", {"tables", "--server", server.url()},
     "200 OK\n" + json{{"entries", {entry("Mira", -5, 1)}}}.dump(), 1},
    {"a negative run in a table", {"tables", "--server", server.url()},
     "200 OK\n" + json{{"entries", {entry("Mira", 5, -1)}}}.dump(), 1},
    {"a score that is no number", {"tables", "--server", server.url()},
     "200 OK\n" + json{{"entries", {{{"rank", 1}, {"run", 1}, {"score", "x"}}}}}.dump(), 1},
    {"a player's name and the day in the daily climb", {"daily", "--server", server.url()},
     "200 OK\n" + json{{"day", evil}, {"seed", 5}, {"entries", {entry(evil, 5, 1)}}}.dump(), 0},
    {"a negative score in the daily climb", {"daily", "--server", server.url()},
     "200 OK\n" + json{{"day", "2027-01-03"}, {"seed", 5}, {"entries", {entry("Mira", -5, 1)}}}.dump(),
     1},
    {"a rank that is no number in the daily climb", {"daily", "--server", server.url()},
     "200 OK\n" + json{{"day", "2027-01-03"}, {"seed", 5},
                       {"entries", {{{"rank", "x"}, {"run", 1}, {"score", 1}}}}}.dump(), 1},
    {"a score too large for any game in the daily climb", {"daily", "--server", server.url()},
     "200 OK\n" + json{{"day", "2027-01-03"}, {"seed", 5},
                       {"entries", {{{"rank", 1}, {"run", 1}, {"score", 1e300}}}}}.dump(), 1},
    {"a negative run entered",
     {"submit", dir + "/game.kvl", "--challenge", "3"},
     "201 Created\n" + json{{"run", -4}, {"score", 1}}.dump(), 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    answer = c.answer;
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--account", account});
    // Only submit needs an account, and it takes the server's address from there. For the others
    // the file is removed, as register refuses to replace an existing account.
    if (c.args[0] == "submit")
      write_account(account, server.url());
    else
      remove(account.c_str());
    EXPECT_EQ(c.code, run_program("vantrel-replay", args, &out)) << out;
    // On failure the output is shown as a JSON string, so the sequences do not act on the terminal
    // of whoever runs the test.
    EXPECT_TRUE(printable_only(out)) << json(out).dump();
    // Checked for every case, so no other row may bring a "-5" into the output.
    EXPECT_EQ(std::string::npos, out.find("-5")) << out;
    EXPECT_EQ(std::string::npos, out.find("run -")) << out;
  }
}

// Numbers the game takes from an answer are whole numbers in their range: a seed outside the
// generator's 31 bits, a fraction, or a number no int holds is refused, not cut to fit.
TEST(ClientAbuseTest, TheGamesCallsRefuseNumbersOutOfTheirRange)
{
  std::string answer;
  HostileServer server([&](const std::string &) { return answer; });
  SCORE_ACCOUNT a = {server.url(), 7, "Mira", "7.secret", 0, 0};
  auto daily = [](const json &seed, const json &id) {
    return "201 Created\n" +
           json{{"id", id}, {"seed", seed}, {"day", "2027-01-03"}, {"issued", 1}, {"expires", 2}}
             .dump();
  };
  // 4294967338 is 2^32 + 42: cut to 32 bits it would become 42, the very seed of the good case,
  // and pass unnoticed. 2147483648 is 2^31, one more than the largest 31-bit seed.
  struct Case {
    const char *what;
    std::string answer;
    bool taken;
  } cases[] = {
    {"a seed in range", daily(42, 3), true},
    {"a negative seed", daily(-7, 3), false},
    {"a seed past 32 bits", daily(4294967338LL, 3), false},
    {"a seed past 31 bits", daily(2147483648LL, 3), false},
    {"a fraction of a seed", daily(4.5, 3), false},
    {"a challenge numbered 0", daily(42, 0), false},
    {"a day that is no day", "201 Created\n" + json{{"id", 3}, {"seed", 1}, {"day", "x"},
                                                     {"issued", 1}, {"expires", 2}}.dump(), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    answer = c.answer;
    SCORE_CHALLENGE got;
    std::string day, error;
    EXPECT_EQ(c.taken, score_daily_challenge(a, &got, &day, &error) != 0) << error;
    if (c.taken) {
      // Holds for each case marked as taken only while those use seed 42.
      EXPECT_EQ(42, got.seed);
    }
  }
  // Cut to an int, 4294967301 (2^32 + 5) would become a believable 5, and 2.5 would become 2. The
  // other fields of the answer are ordinary, leaving the score as the reason to refuse.
  struct Result {
    const char *what;
    json score;
  } results[] = {{"a score past 32 bits", 4294967301LL}, {"a score of 1e300", 1e300},
                 {"a score with a fraction", 2.5}};
  for (const Result &r : results) {
    SCOPED_TRACE(r.what);
    answer = "201 Created\n" + json{{"run", 4}, {"score", r.score}, {"floor", 1}, {"combo", 0},
                                    {"passes", 50}}.dump();
    SCORE_RESULT got;
    std::string error;
    EXPECT_FALSE(score_submit(a, 3, "1", fixture_replay(), &got, &error)) << got.score;
  }
}

// The token exists only in the server's answer: registration asks nothing of the server
// unless it can keep the token, and never writes over another account without --force.
TEST(ClientAbuseTest, RegistrationKeepsTheTokenOrDoesNotHappen)
{
  // This server would grant any registration, so the refusals below have to come from the client.
  HostileServer server([](const std::string &) { return registered; });
  std::string dir = make_scratch_dir("client-register"), out;
  std::string account = dir + "/account.json";
  write_account(account, server.url());
  std::string before = read_file(account);
  EXPECT_EQ(2, run_program("vantrel-replay",
                           {"register", "Other", "--server", server.url(), "--account", account},
                           &out));
  EXPECT_NE(std::string::npos, out.find("--force")) << out;
  EXPECT_EQ(before, read_file(account));

  // Three paths that exist but are no regular file: a FIFO, a link whose target is never created,
  // and a folder. Opening a FIFO for writing normally waits for a reader, so a client that simply
  // opened the path would hang.
  std::string pipe = dir + "/pipe.json", link = dir + "/link.json", folder = dir + "/folder.json";
  ASSERT_EQ(0, mkfifo(pipe.c_str(), 0600));
  ASSERT_EQ(0, symlink((dir + "/elsewhere").c_str(), link.c_str()));
  ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
  for (const std::string &path : {pipe, link, folder}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(2, run_program("vantrel-replay",
                             {"register", "Other", "--server", server.url(), "--account", path},
                             &out));
    EXPECT_NE(std::string::npos, out.find("cannot keep a token")) << out;
  }
  // Covers all four refused runs, the existing account included: each was turned down before
  // anything was sent.
  EXPECT_TRUE(server.requests().empty()) << "registered without a place for the token";

  EXPECT_EQ(0, run_program("vantrel-replay", {"register", "Other", "--server", server.url(),
                                              "--account", account, "--force"},
                           &out))
    << out;
  // The forced run is the only one that reached the server.
  EXPECT_EQ(1u, server.requests().size());
}

}  // namespace
