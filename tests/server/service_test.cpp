// The score server's request handling in-process, on a real SQLite file, with a clock the
// test moves: the whole path of a ranked run, and the abuse table, each row refused with
// its own code and nothing stored.
#include "server/moderation.h"
#include "server/service.h"
#include "server_fixtures.h"
#include "support/test_support.h"

#include "input/input.h"
#include "replay/replay.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <thread>

using namespace vantrel_server;
using json = nlohmann::json;

namespace {

const int64_t start_ms = 1765000000000LL;  // a Saturday in December 2025, 05:46 UTC

class ServiceTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    ASSERT_TRUE(start_headless_rules());
    db_path = make_scratch_dir("service") + "/scores.db";
    storage = open_sqlite_storage(db_path);
    ServiceOptions o;
    o.rules_version = "1.3.1";
    o.fixed_challenge_seed = FIXTURE_SEED;
    o.threaded_verification = false;
    o.address_rate = 0;
    service = std::make_unique<Service>(*storage, o, [this] { return now.load(); });
  }

  Response call(const std::string &method, const std::string &target, const std::string &token,
                const std::string &body, const std::string &address = "192.0.2.1")
  {
    Request r{method, target, token.empty() ? "" : "Bearer " + token, body, address, ""};
    Response out;
    int calls = 0;
    service->handle(r, [&](Response answer) {
      out = answer;
      calls++;
    });
    EXPECT_EQ(1, calls) << method << " " << target;
    return out;
  }

  std::string register_player(const std::string &name)
  {
    Response r = call("POST", "/api/players", "", json{{"name", name}}.dump());
    EXPECT_EQ(201, r.status) << r.body;
    return json::parse(r.body).value("token", "");
  }

  // A challenge taken while the menus show, without its seed.
  int64_t take_challenge(const std::string &token)
  {
    Response r = call("POST", "/api/challenges", token, "");
    EXPECT_EQ(201, r.status) << r.body;
    EXPECT_FALSE(json::parse(r.body).contains("seed")) << r.body;
    return json::parse(r.body).value("id", 0LL);
  }

  Response start(const std::string &token, int64_t id)
  {
    return call("POST", "/api/challenges/" + std::to_string(id) + "/start", token, "");
  }

  // A challenge taken and its game started at once.
  int64_t challenge(const std::string &token)
  {
    int64_t id = take_challenge(token);
    Response r = start(token, id);
    EXPECT_EQ(200, r.status) << r.body;
    return id;
  }

  // The replay's bytes are the request body; the challenge number and version travel in the query,
  // where the version is put in unescaped. Its default matches the rules_version set in SetUp().
  Response submit(const std::string &token, int64_t challenge_id, const std::string &replay,
                  const std::string &version = "1.3.1")
  {
    return call("POST",
                "/api/runs?challenge=" + std::to_string(challenge_id) + "&version=" + version,
                token, replay);
  }

  // A body that is not JSON yields a discarded value here, not an exception. With a token, the
  // answer also holds the caller's own place under "you".
  json table(const std::string &query, const std::string &token = "")
  {
    Response r = call("GET", "/api/tables?" + query, token, "");
    EXPECT_EQ(200, r.status) << r.body;
    return json::parse(r.body, nullptr, false);
  }

  // Long enough after a challenge for the fixture's game of 487 passes (9.74 s).
  void play_time() { now += FIXTURE_PASSES * 20; }

  std::atomic<int64_t> now{start_ms};
  std::string db_path;
  std::unique_ptr<Storage> storage;
  // Declared last so that it is destroyed first: it works on *storage, and its clock callback
  // reads now.
  std::unique_ptr<Service> service;
};

TEST_F(ServiceTest, ARankedRunFromRegistrationToTheTablesAndItsReplay)
{
  std::string token = register_player("Mira K");
  int64_t c = challenge(token);
  play_time();
  const std::string replay = fixture_replay();
  Response r = submit(token, c, replay);
  ASSERT_EQ(201, r.status) << r.body;
  json run = json::parse(r.body);
  EXPECT_EQ(186, run["score"]);
  EXPECT_EQ(17, run["floor"]);
  EXPECT_EQ(4, run["combo"]);
  EXPECT_EQ(FIXTURE_PASSES, run["passes"]);
  int64_t id = run["run"];

  // Sent twice, or the same game played again on a new challenge: still one run, and the
  // answer says what was entered (a client shows the score it gets back).
  int64_t replayed = challenge(token);
  play_time();
  for (int64_t on : {c, replayed}) {
    Response again = submit(token, on, replay);
    EXPECT_EQ(200, again.status) << again.body;
    json same = json::parse(again.body);
    EXPECT_EQ(id, same["run"]);
    EXPECT_EQ(true, same["duplicate"]);
    EXPECT_EQ(186, same["score"]) << again.body;
    EXPECT_EQ(17, same["floor"]);
    EXPECT_EQ(4, same["combo"]);
    EXPECT_EQ(FIXTURE_PASSES, same["passes"]);
  }

  for (const char *board : {"score", "floor", "combo"})
    for (const char *period : {"all", "week", "today"}) {
      json t = table(std::string("board=") + board + "&period=" + period, token);
      ASSERT_EQ(1u, t["entries"].size()) << board << " " << period;
      EXPECT_EQ("Mira K", t["entries"][0]["player"]);
      EXPECT_EQ(1, t["you"]["rank"]);
    }
  Response download = call("GET", "/api/runs/" + std::to_string(id) + "/replay", "", "");
  EXPECT_EQ(200, download.status);
  EXPECT_EQ(replay, download.body);
  EXPECT_NE(std::string::npos, download.disposition.find(".kvl"));

  // The next day the run leaves "today" but not "week" (a Saturday, then a Sunday).
  now += 24LL * 3600 * 1000;
  EXPECT_TRUE(table("board=score&period=today")["entries"].empty());
  EXPECT_EQ(1u, table("board=score&period=week")["entries"].size());
  now += 24LL * 3600 * 1000;  // Monday: a new week
  EXPECT_TRUE(table("board=score&period=week")["entries"].empty());
}

// A run's answer says where the player stood on each best-score table before it, so the
// game can say "up 1 place today": nowhere before a first run, the old place before a
// better one, the best run's place before a worse one, and nowhere today on the next day.
TEST_F(ServiceTest, ARunsAnswerGivesThePlayersPlacesBeforeIt)
{
  // Challenges on a seed where the climber's variants play games that score apart (and
  // verify, as a few games on a seed drawn at random do not): five of them, lowest first.
  ServiceOptions o;
  o.rules_version = "1.3.1";
  o.fixed_challenge_seed = 1001;
  o.threaded_verification = false;
  o.address_rate = 0;
  service = std::make_unique<Service>(*storage, o, [this] { return now.load(); });
  struct GAME_BYTES { int score, passes; std::string bytes; };
  std::vector<GAME_BYTES> games;
  for (int variant = 0; variant < 10 && games.size() < 5; variant++) {
    GAME_BYTES g;
    g.bytes = climbed_replay(1001, variant, &g.score, &g.passes);
    bool apart = true;
    for (const GAME_BYTES &other : games)
      apart = apart && other.score != g.score;
    if (apart)
      games.push_back(g);
  }
  ASSERT_EQ(5u, games.size()) << "five climbs that score apart";
  std::sort(games.begin(), games.end(),
            [](const GAME_BYTES &a, const GAME_BYTES &b) { return a.score < b.score; });
  std::string ada = register_player("Ada"), bo = register_player("Bob");
  auto send = [&](const std::string &token, const GAME_BYTES &g) {
    int64_t c = challenge(token);
    now += g.passes * 20;
    Response r = submit(token, c, g.bytes);
    EXPECT_EQ(201, r.status) << r.body;
    return json::parse(r.body, nullptr, false)["previous_ranks"];
  };
  auto places = [](json all, json week, json today) {
    return json{{"all", all}, {"week", week}, {"today", today}};
  };
  ASSERT_TRUE(send(bo, games[2]).is_object());
  json got = send(ada, games[0]);
  EXPECT_EQ(places(nullptr, nullptr, nullptr), got) << "a first run";
  EXPECT_FALSE(got.contains("daily")) << "an ordinary run";
  EXPECT_EQ(places(2, 2, 2), send(ada, games[3])) << "a better run, Bob ahead before it";
  EXPECT_EQ(places(1, 1, 1), send(ada, games[1])) << "a worse run";
  now += 24LL * 3600 * 1000;  // Sunday: the same week, a new day
  EXPECT_EQ(places(1, 1, nullptr), send(ada, games[4])) << "the next day";
}

TEST_F(ServiceTest, CachedTablesFollowEveryRunRenameAndDeletion)
{
  std::string ada = register_player("Ada"), bo = register_player("Bob");
  int64_t c1 = challenge(ada), c2 = challenge(bo);
  play_time();
  ASSERT_EQ(201, submit(ada, c1, fixture_replay()).status);
  EXPECT_EQ(1u, table("board=floor")["entries"].size());  // now cached
  ASSERT_EQ(201, submit(bo, c2, other_game(1)).status);
  json t = table("board=floor");
  ASSERT_EQ(2u, t["entries"].size());
  EXPECT_EQ("Ada", t["entries"][0]["player"]);  // equal floors: the earlier run first

  EXPECT_EQ(200, call("PUT", "/api/players/me", ada, R"({"name":"Ada L"})").status);
  EXPECT_EQ(409, call("PUT", "/api/players/me", bo, R"({"name":"ada l"})").status);
  EXPECT_EQ("Ada L", table("board=floor")["entries"][0]["player"]);
  EXPECT_EQ(200, call("DELETE", "/api/players/me", ada, "").status);
  t = table("board=floor");
  ASSERT_EQ(1u, t["entries"].size());
  EXPECT_EQ("Bob", t["entries"][0]["player"]);
  EXPECT_EQ(401, call("POST", "/api/challenges", ada, "").status);  // the token went too
}

// Each row is refused with its status and code, and leaves the tables as they were.
struct AbuseRow {
  // Only labels the failure messages; status and code are what is compared.
  const char *what;
  int status;
  const char *code;
};

TEST_F(ServiceTest, AbuseTableIsRefusedAndStoresNothing)
{
  std::string mira = register_player("Mira"), other = register_player("Other");
  const std::string good = fixture_replay();
  // Another game than the stored one: the same game would be answered as that run.
  const std::string raised = edited_replay(other_game(10), [](REPLAY *r) { r->score += 1000; });
  // Half the log gone, the header unchanged: it claims more than its inputs give.
  const std::string cut = edited_replay([](REPLAY *r) { r->count /= 2; });
  const std::string endless = edited_replay([](REPLAY *r) { r->entries[1].run = 0x7FFFFFF0; });
  const std::string other_seed = edited_replay([](REPLAY *r) { r->seed = 43; });
  std::string damaged = good;
  damaged[120] ^= 1;

  // A challenge used by a good run first, for the reuse row.
  int64_t used = challenge(mira);
  play_time();
  ASSERT_EQ(201, submit(mira, used, good).status);
  int64_t generation = storage->generation();
  int64_t theirs = challenge(other);

  struct Case {
    AbuseRow row;
    std::function<Response()> send;
  };
  std::vector<Case> cases = {
    {{"score raised, checksum recomputed", 422, "replay_mismatch"},
     [&] { int64_t c = challenge(mira); play_time(); return submit(mira, c, raised); }},
    {{"header claims more than the inputs give", 422, "replay_mismatch"},
     [&] { int64_t c = challenge(mira); play_time(); return submit(mira, c, cut); }},
    {{"a log of more passes than a day", 422, "replay_too_long"},
     [&] { int64_t c = challenge(mira); play_time(); return submit(mira, c, endless); }},
    {{"checksum does not hold", 422, "bad_replay"},
     [&] { int64_t c = challenge(mira); play_time(); return submit(mira, c, damaged); }},
    {{"not a replay at all", 422, "bad_replay"},
     [&] { int64_t c = challenge(mira); return submit(mira, c, "GIF89a"); }},
    {{"another seed than the challenge's", 422, "wrong_seed"},
     [&] { int64_t c = challenge(mira); play_time(); return submit(mira, c, other_seed); }},
    {{"challenge reused", 409, "challenge_used"},
     [&] { return submit(mira, used, other_game(2)); }},
    {{"another player's challenge", 403, "not_your_challenge"},
     [&] { return submit(mira, theirs, other_game(3)); }},
    {{"unknown challenge", 404, "unknown_challenge"},
     [&] { return submit(mira, 99999, other_game(4)); }},
    {{"challenge expired", 410, "challenge_expired"},
     [&] { int64_t c = challenge(mira); now += 25LL * 3600 * 1000; return submit(mira, c, other_game(5)); }},
    {{"answered too fast", 422, "too_fast"},
     [&] { int64_t c = challenge(mira); now += 3000; return submit(mira, c, other_game(6)); }},
    {{"another rules version", 422, "wrong_version"},
     [&] { int64_t c = challenge(mira); play_time(); return submit(mira, c, other_game(7), "1.2.9"); }},
    {{"wrong secret", 401, "unauthorized"},
     [&] {
       std::string wrong = mira;
       wrong.back() = wrong.back() == '0' ? '1' : '0';
       return submit(wrong, used, other_game(8));
     }},
    {{"missing secret", 401, "unauthorized"},
     [&] { return submit("", used, other_game(9)); }},
    {{"a secret for a player that does not exist", 401, "unauthorized"},
     [&] { return call("POST", "/api/challenges", "777." + std::string(64, 'a'), ""); }},
    {{"malformed JSON", 400, "bad_json"},
     [&] { return call("POST", "/api/players", "", R"({"name": "Tom)"); }},
    {{"deeply nested JSON", 400, "bad_json"},
     [&] { return call("POST", "/api/players", "", std::string(5000, '[') + std::string(5000, ']')); }},
    {{"JSON over 16 KiB", 413, "too_large"},
     [&] { return call("POST", "/api/players", "", "{\"name\":\"" + std::string(17000, 'a') + "\"}"); }},
    {{"invalid UTF-8 in a name", 400, "bad_json"},
     [&] { return call("POST", "/api/players", "", "{\"name\":\"Tom\xC3\x28s\"}"); }},
    {{"SQL metacharacters in a name", 422, "bad_name"},
     [&] { return call("POST", "/api/players", "", R"({"name":"x'); DROP TABLE runs;--"})"); }},
    {{"a name too short", 422, "bad_name"},
     [&] { return call("POST", "/api/players", "", R"({"name":"ab"})"); }},
    {{"a name that is not text", 422, "bad_name"},
     [&] { return call("POST", "/api/players", "", R"({"name":12345})"); }},
    {{"a run number that is no number", 404, "not_found"},
     [&] { return call("GET", "/api/runs/1%27%20OR%201=1/replay", "", ""); }},
  };
  for (auto &c : cases) {
    Response r = c.send();
    EXPECT_EQ(c.row.status, r.status) << c.row.what << ": " << r.body;
    json j = json::parse(r.body, nullptr, false);
    EXPECT_EQ(c.row.code, j.value("error", std::string("?"))) << c.row.what;
    EXPECT_FALSE(j.value("message", std::string()).empty()) << c.row.what;
    EXPECT_EQ(generation, storage->generation()) << c.row.what << " changed the tables";
  }
  EXPECT_EQ(1u, table("board=score")["entries"].size());
  // Exactly the two players registered above: no refused name slipped in.
  EXPECT_FALSE(storage->player(3).has_value());
}

TEST_F(ServiceTest, RegistrationsAndRequestsAreRateLimitedPerAddress)
{
  int limited = 0, retry = 0;
  for (int i = 0; i < 8; i++) {
    // The names differ and the clock stands still, so only the limit can refuse one, and no
    // allowance comes back during the loop: 8 requests less 5 leaves 3.
    Response r = call("POST", "/api/players", "", json{{"name", "Player " + std::to_string(i)}}.dump(),
                      "198.51.100.7");
    if (r.status == 429) {
      limited++;
      retry = r.retry_after;
    }
  }
  EXPECT_EQ(3, limited);  // a burst of five, then one every six minutes
  EXPECT_GT(retry, 0);
  // The limit is counted per address: another one can register at the same moment.
  EXPECT_EQ(201, call("POST", "/api/players", "", R"({"name":"Elsewhere"})", "198.51.100.8").status);
}

TEST_F(ServiceTest, ThePageEscapesAndLinksEveryReplay)
{
  std::string token = register_player("A.b-_ 1");
  (void)token;
  Response bad = call("POST", "/api/players", "", R"({"name":"<script>x"})");
  EXPECT_EQ(422, bad.status);
  std::string t = register_player("Tom");
  int64_t c = challenge(t);
  play_time();
  Response run = submit(t, c, fixture_replay());
  ASSERT_EQ(201, run.status);
  Response page = call("GET", "/", "", "");
  EXPECT_EQ(200, page.status);
  EXPECT_EQ("text/html; charset=utf-8", page.content_type);
  std::string id = std::to_string(json::parse(run.body)["run"].get<int>());
  EXPECT_NE(std::string::npos, page.body.find("<a href=\"/runs/" + id + "\">"));
  Response run_page = call("GET", "/runs/" + id, "", "");
  EXPECT_NE(std::string::npos, run_page.body.find("/api/runs/" + id + "/replay"));
}

TEST_F(ServiceTest, AChallengeShowsItsSeedOnlyWhenItsGameStartsAndStartsOnce)
{
  std::string mira = register_player("Mira"), tom = register_player("Tom");
  int64_t c = take_challenge(mira);
  play_time();
  // Not started: no run, however long the wait.
  Response early = submit(mira, c, fixture_replay());
  EXPECT_EQ(409, early.status);
  EXPECT_EQ("challenge_not_started", json::parse(early.body)["error"]);
  EXPECT_EQ(403, start(tom, c).status) << "another player's challenge";
  Response first = start(mira, c);
  ASSERT_EQ(200, first.status) << first.body;
  EXPECT_EQ(FIXTURE_SEED, json::parse(first.body)["seed"]);
  EXPECT_EQ(now.load(), json::parse(first.body)["opened"]);
  Response second = start(mira, c);
  EXPECT_EQ(409, second.status);
  EXPECT_EQ("challenge_started", json::parse(second.body)["error"]);
  EXPECT_EQ(std::string::npos, second.body.find("seed")) << second.body;
  EXPECT_EQ(404, start(mira, 9999).status);
  play_time();
  EXPECT_EQ(201, submit(mira, c, fixture_replay()).status);
  EXPECT_EQ(409, start(mira, c).status) << "used";
}

TEST_F(ServiceTest, RankedSeedsSpanTheGeneratorsWholeState)
{
  ServiceOptions o;
  o.rules_version = "1.3.1";
  o.threaded_verification = false;
  o.address_rate = o.player_rate = 0;
  service = std::make_unique<Service>(*storage, o, [this] { return now.load(); });
  std::string mira = register_player("Mira");
  int above = 0;
  for (int i = 0; i < 20; i++) {
    int64_t seed = json::parse(start(mira, take_challenge(mira)).body)["seed"];
    ASSERT_GE(seed, 0);
    ASSERT_LE(seed, 2147483647);
    above += seed > 32767;
  }
  EXPECT_GT(above, 10) << "seeds from 0 to 32767 only";
}

TEST(LiveWindowTest, BoundsOfTheWindow)
{
  // A game of 500 passes (10 s) opened at 1000 ms; 2 s early and 30 s late allowed.
  struct Row {
    int64_t arrived;
    LiveWindow verdict;
  } rows[] = {
    {1000, LiveWindow::too_fast},       {8999, LiveWindow::too_fast},
    {9000, LiveWindow::open},           {11000, LiveWindow::open},
    {41000, LiveWindow::open},          {41001, LiveWindow::too_late},
    {1000 + 600000, LiveWindow::too_late},
  };
  for (const Row &r : rows)
    EXPECT_EQ((int)r.verdict, (int)live_window(1000, 500, r.arrived, 2000, 30000)) << r.arrived;
  EXPECT_EQ((int)LiveWindow::open, (int)live_window(0, 0, 0, 2000, 30000));
}

// The follow check stops at the first sample that makes the share unreachable: the verdict
// is still the share's, at its edges.
TEST(PathFollowTest, AtLeastNinetyFivePercentOfTheSamplesWithinTwoPixels)
{
  // A path of n samples (x, y as little-endian int32), walking right and up.
  auto path = [](int n, const std::function<int(int)> &shift = [](int) { return 0; }) {
    std::string p;
    for (int i = 0; i < n; i++)
      for (int32_t v : {i * 3 + shift(i), 400 - i})
        for (int k = 0; k < 4; k++)
          p.push_back((char)(((uint32_t)v >> (8 * k)) & 255));
    return p;
  };
  const std::string a = path(100);
  auto off_from = [](int first) { return [first](int i) { return i >= first ? 3 : 0; }; };
  auto off_at_start = [](int count) { return [count](int i) { return i < count ? -7 : 0; }; };
  struct Row {
    const char *what;
    std::string a, b;
    bool follows;
  } rows[] = {
    {"the same path", a, a, true},
    {"2 pixels away all the way", a, path(100, [](int) { return 2; }), true},
    {"the last 5 samples 3 pixels away", a, path(100, off_from(95)), true},
    {"the last 6 samples 3 pixels away", a, path(100, off_from(94)), false},
    {"the first 6 samples off, the rest the same", a, path(100, off_at_start(6)), false},
    {"the other path ends 5 samples sooner", a, path(95), true},
    {"the other path ends 6 samples sooner", a, path(94), false},
    {"the other path goes on longer", a, path(300), true},
    {"49 samples are too short to say", path(49), path(49), false},
    {"50 samples are enough", path(50), path(50), true},
    {"an empty other path", a, "", false},
  };
  for (const Row &r : rows)
    EXPECT_EQ(r.follows, path_follows(r.a, r.b)) << r.what;
}

TEST_F(ServiceTest, ARunPlannedAfterItsGameStartedArrivesTooLateAndIsRefused)
{
  std::string mira = register_player("Mira");
  // Sent at once: sooner than its game can have been played.
  int64_t c = challenge(mira);
  Response fast = submit(mira, c, fixture_replay());
  EXPECT_EQ(422, fast.status);
  EXPECT_EQ("too_fast", json::parse(fast.body)["error"]);
  // Planned at leisure with the seed shown, sent ten minutes later.
  now += 10 * 60 * 1000;
  Response late = submit(mira, c, fixture_replay());
  EXPECT_EQ(422, late.status);
  EXPECT_EQ("too_late", json::parse(late.body)["error"]);
  EXPECT_NE(std::string::npos, json::parse(late.body)["message"].get<std::string>().find("30"));
  EXPECT_TRUE(table("board=score")["entries"].empty());
  // The window is the server's to say.
  json info = json::parse(call("GET", "/api/info", "", "").body);
  EXPECT_EQ(2, info["window_early_seconds"]);
  EXPECT_EQ(30, info["window_late_seconds"]);
}

// Runs stored before runs were keyed on their game get their key from their replays at the
// next start, so a copy of one is refused as well; of two old runs of one game the first
// keeps it.
TEST_F(ServiceTest, RunsStoredBeforeAreKeyedOnTheirGameAndTheirCopiesRefused)
{
  std::string mira = register_player("Mira"), tom = register_player("Tom"),
              thief = register_player("Thief");
  int64_t c1 = challenge(mira), c2 = challenge(tom);
  play_time();
  ASSERT_EQ(201, submit(mira, c1, fixture_replay()).status);
  ASSERT_EQ(201, submit(tom, c2, other_game(3)).status);
  sqlite3 *db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(db_path.c_str(), &db));
  // As a database of an older server holds them; the second, Tom's, a copy of Mira's.
  sqlite3_exec(db, "UPDATE runs SET game_key = NULL, seed = NULL, changes = NULL", 0, 0, 0);
  std::string copy = renamed_replay("Tom");
  sqlite3_stmt *st = nullptr;
  sqlite3_prepare_v2(db, "UPDATE runs SET replay = ?1 WHERE id = 2", -1, &st, nullptr);
  sqlite3_bind_blob(st, 1, copy.data(), (int)copy.size(), SQLITE_STATIC);
  ASSERT_EQ(SQLITE_DONE, sqlite3_step(st));
  sqlite3_finalize(st);
  sqlite3_close(db);

  EXPECT_EQ(1, service->key_old_runs());
  EXPECT_EQ(0, service->key_old_runs()) << "keyed once";
  EXPECT_TRUE(storage->moderated_run(1)->has_signals);
  EXPECT_FALSE(storage->moderated_run(2)->has_signals) << "the later copy stays unkeyed";
  int64_t c3 = challenge(thief);
  play_time();
  Response r = submit(thief, c3, renamed_replay("Thief"));
  EXPECT_EQ(409, r.status) << r.body;
  EXPECT_EQ("copied", json::parse(r.body).value("error", ""));
}

TEST_F(ServiceTest, ABannedPlayerIsRefusedAndAHiddenRunLeavesTablesPageAndLinks)
{
  std::string mira = register_player("Mira"), tom = register_player("Tom");
  int64_t c1 = challenge(mira), c2 = challenge(tom);
  play_time();
  Response run = submit(mira, c1, fixture_replay());
  ASSERT_EQ(201, run.status);
  ASSERT_EQ(201, submit(tom, c2, other_game(1)).status);
  int64_t id = json::parse(run.body)["run"];
  EXPECT_EQ(2u, table("board=score")["entries"].size());  // cached now
  ModeratorAction act{"kim", "planned", now};
  ASSERT_EQ(1, storage->set_run_hidden(id, true, act));
  EXPECT_EQ(1u, table("board=score")["entries"].size());
  EXPECT_TRUE(table("board=score", mira)["you"].is_null());
  EXPECT_EQ(404, call("GET", "/api/runs/" + std::to_string(id), "", "").status);
  EXPECT_EQ(404, call("GET", "/api/runs/" + std::to_string(id) + "/replay", "", "").status);
  EXPECT_EQ(std::string::npos, call("GET", "/", "", "").body.find(">Mira<"));

  ASSERT_EQ(1, storage->set_player_banned(2, true, act));  // Tom
  EXPECT_TRUE(table("board=combo")["entries"].empty());
  for (Response r : {call("POST", "/api/challenges", tom, ""), start(tom, c2),
                     submit(tom, c2, other_game(2))}) {
    EXPECT_EQ(403, r.status) << r.body;
    EXPECT_EQ("banned", json::parse(r.body)["error"]);
  }
  EXPECT_EQ(200, call("GET", "/api/players/me", tom, "").status) << "a banned player may look";
  ASSERT_EQ(1, storage->set_player_banned(2, false, act));
  EXPECT_EQ(1u, table("board=combo")["entries"].size());
  EXPECT_EQ(201, call("POST", "/api/challenges", tom, "").status);
}

// What a moderator writes is read back by other moderators on their terminals: words with
// control characters, or longer than an audit line holds, are refused before anything
// changes; what the audit already holds is printed as text.
TEST_F(ServiceTest, ModeratorsWordsAreTextOfABoundedLength)
{
  std::string mira = register_player("Mira");
  int64_t c = challenge(mira);
  play_time();
  Response run = submit(mira, c, fixture_replay());
  ASSERT_EQ(201, run.status);
  int64_t id = json::parse(run.body)["run"];
  const std::string evil = "\x1b]0;owned\x07\x1b[2J\r";
  struct Case {
    const char *what;
    std::string reason, moderator;
  } cases[] = {
    {"a control sequence in the reason", "bot" + evil, "kim"},
    {"a control sequence in the name", "bot", "kim" + evil},
    {"a reason longer than an audit line", std::string(2000, 'x'), "kim"},
    {"a name longer than a name", "bot", std::string(200, 'k')},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    ModerationCommand m;
    m.command = "hide";
    m.target = id;
    m.reason = k.reason;
    m.moderator = k.moderator;
    char *text = nullptr;
    size_t size = 0;
    FILE *err = open_memstream(&text, &size);
    EXPECT_EQ(2, run_moderation(*storage, m, now, stdout, err));
    fclose(err);
    EXPECT_NE(std::string::npos, std::string(text, size).find("--reason")) << text;
    free(text);
  }
  EXPECT_EQ(1u, table("board=score")["entries"].size()) << "a refused command hid the run";
  ASSERT_EQ(1, storage->set_run_hidden(id, true, ModeratorAction{"kim" + evil, "x" + evil, now}));
  ModerationCommand audit;
  audit.command = "audit";
  char *text = nullptr;
  size_t size = 0;
  FILE *out = open_memstream(&text, &size);
  EXPECT_EQ(0, run_moderation(*storage, audit, now, out, stderr));
  fclose(out);
  std::string printed(text, size);
  free(text);
  EXPECT_EQ(std::string::npos, printed.find('\x1b')) << printed;
  EXPECT_NE(std::string::npos, printed.find("because: x?]0;owned?")) << printed;
}

// Found by another player on the table and sent again: with the name changed, with input
// bits the game never records, with the log cut into other entries, and with an input
// change the rules make nothing of. The victim's run stays as it was.
TEST_F(ServiceTest, AStolenRunIsRefusedAsACopyOrFlaggedForModerators)
{
  std::string victim = register_player("Mira"), thief = register_player("Thief");
  // A game of over ten seconds: a shorter path is too short to say it follows another.
  const std::string game = other_game(40);
  int64_t c = challenge(victim);
  play_time();
  Response original = submit(victim, c, game);
  ASSERT_EQ(201, original.status);
  int64_t victims_run = json::parse(original.body)["run"];

  auto edited = [&](const std::function<void(REPLAY *)> &edit) { return edited_replay(game, edit); };
  const std::string renamed = edited([](REPLAY *r) { strcpy(r->name, "Thief"); });
  const std::string unused_bits = edited([](REPLAY *r) { r->entries[3].bits |= 4; });
  // One entry split in two of the same input: other bytes, the same game.
  const std::string split = edited([](REPLAY *r) {
    int k = 0;
    while (r->entries[k].run < 2)
      k++;
    memmove(&r->entries[k + 1], &r->entries[k], (size_t)(r->count - k) * sizeof r->entries[0]);
    r->count++;
    r->capacity++;  // within the loader's headroom
    r->entries[k + 1].run = r->entries[k].run - 1;
    r->entries[k].run = 0;
  });
  struct Row {
    const char *what;
    const std::string *bytes;
    int status;
    const char *code;
  } rows[] = {
    {"the name changed", &renamed, 409, "copied"},
    {"unused input bits set", &unused_bits, 422, "unrecorded_input"},
    {"the log cut into other entries", &split, 409, "copied"},
  };
  for (const Row &row : rows) {
    ASSERT_FALSE(row.bytes->empty()) << row.what;
    int64_t theirs = challenge(thief);
    play_time();
    Response r = submit(thief, theirs, *row.bytes);
    EXPECT_EQ(row.status, r.status) << row.what << ": " << r.body;
    EXPECT_EQ(row.code, json::parse(r.body).value("error", "")) << row.what;
    EXPECT_EQ(std::string::npos, r.body.find("Mira")) << "a refusal names nobody";
    EXPECT_EQ(std::string::npos, r.body.find(std::to_string(victims_run) + ",")) << r.body;
  }

  // A jump pressed one pass in the last second of the climb that the game makes nothing of:
  // another game by its log, the same path. Stored, and flagged.
  std::string noop;
  for (int back = 1; back < 60 && noop.empty(); back++) {
    std::string tried = edited([&](REPLAY *r) {
      // The pass `back` passes before the fall, in whichever entry holds it.
      long long total = 0;
      for (int k = 0; k < r->count; k++)
        total += (long long)r->entries[k].run + 1;
      long long at = total - 2 - back, passed = 0;
      for (int k = 0; k < r->count; k++) {
        long long n = (long long)r->entries[k].run + 1;
        if (at < passed + n) {
          if (r->entries[k].bits & CTRL_JUMP || r->entries[k].bits & REPLAY_END || n != 1)
            return;
          r->entries[k].bits ^= CTRL_LEFT;
          return;
        }
        passed += n;
      }
    });
    ReplayFacts facts = verify_replay_bytes(tried, 1000000);
    if (tried != game && facts.verdict == ReplayFacts::ok &&
        facts.path == verify_replay_bytes(game, 1000000).path)
      noop = tried;
  }
  ASSERT_FALSE(noop.empty()) << "no input change the rules ignore was found";
  int64_t theirs = challenge(thief);
  play_time();
  Response r = submit(thief, theirs, noop);
  ASSERT_EQ(201, r.status) << r.body;
  auto flagged = storage->moderated_run(json::parse(r.body)["run"].get<int64_t>());
  ASSERT_TRUE(flagged.has_value());
  EXPECT_EQ(victims_run, flagged->follows);
  EXPECT_NE(std::vector<std::string>{}, signal_flags(*flagged));

  auto kept = storage->run(victims_run);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ("Mira", kept->player);
  EXPECT_EQ(game, storage->replay(victims_run).value_or(""));
  EXPECT_EQ(0, storage->moderated_run(victims_run)->follows);
}

// Two players send one game at the same moment, round after round: both pass the check for
// a stored game on arrival, are verified side by side and reach the writer together, and
// the game's unique key still enters it once.
TEST_F(ServiceTest, OneGameSentByTwoPlayersAtOnceIsEnteredOnceAndRefusedOnceAsACopy)
{
  ServiceOptions o;
  o.rules_version = "1.3.1";
  o.fixed_challenge_seed = FIXTURE_SEED;
  o.address_rate = 0;
  o.verify_threads = 2;
  Service threaded(*storage, o, [this] { return now.load(); });
  std::string mira = register_player("Mira"), tomas = register_player("Tomas");
  const int rounds = 8;
  std::vector<std::string> games;
  std::vector<int64_t> hers, his;
  for (int i = 0; i < rounds; i++) {
    games.push_back(other_game(i + 1));
    hers.push_back(challenge(mira));
    his.push_back(challenge(tomas));
  }
  play_time();
  for (int i = 0; i < rounds; i++) {
    std::mutex m;
    std::condition_variable answered;
    std::vector<Response> got;
    for (auto [token, c] : {std::make_pair(mira, hers[i]), std::make_pair(tomas, his[i])})
      threaded.handle(Request{"POST",
                              "/api/runs?challenge=" + std::to_string(c) + "&version=1.3.1",
                              "Bearer " + token, games[i], "192.0.2.1", ""},
                      [&](Response r) {
                        std::lock_guard<std::mutex> lock(m);
                        got.push_back(r);
                        answered.notify_all();
                      });
    std::unique_lock<std::mutex> lock(m);
    ASSERT_TRUE(answered.wait_for(lock, std::chrono::seconds(60), [&] { return got.size() == 2; }))
      << "round " << i << ": " << got.size() << " answers";
    int entered = 0, copies = 0;
    for (const Response &r : got) {
      entered += r.status == 201;
      copies += r.status == 409 && json::parse(r.body).value("error", "") == "copied";
    }
    EXPECT_EQ(1, entered) << "round " << i << ": " << got[0].body << " " << got[1].body;
    EXPECT_EQ(1, copies) << "round " << i << ": " << got[0].body << " " << got[1].body;
  }
  EXPECT_EQ((size_t)rounds, storage->runs_after(0, 100).size());
}

// The pool takes as many jobs at once as it has threads; the bound counts only the jobs
// waiting behind them.
TEST(VerifyQueueTest, EveryThreadTakesAJobAndAFullQueueStillRefuses)
{
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    VerifyQueue queue(2, threads);
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> running{0}, done{0};
    auto blocker = [&] {
      running++;
      std::unique_lock<std::mutex> lock(m);
      cv.wait(lock, [&] { return release; });
      done++;
    };
    // Each taken before the next comes, so that none waits: the bound is 2.
    bool all_taken = true;
    for (unsigned i = 0; i < threads && all_taken; i++)
      all_taken = queue.post(blocker) && wait_until(5, [&] { return running == (int)i + 1; });
    EXPECT_TRUE(all_taken) << running << " of " << threads << " jobs run at once";
    EXPECT_EQ(queue.waiting(), 0u);
    EXPECT_TRUE(queue.post([&] { done++; }));
    EXPECT_TRUE(queue.post([&] { done++; }));
    EXPECT_FALSE(queue.post([&] { done++; }));
    {
      std::lock_guard<std::mutex> lock(m);
      release = true;
    }
    cv.notify_all();
    EXPECT_TRUE(wait_until(5, [&] { return done == (int)threads + 2; }));
  }
}

}  // namespace

// Budgets of passes: a full bucket lets one cost above its burst through (one very long
// game) and then owes it; otherwise a cost waits until the tokens are there.
TEST(RateLimiterTest, AFullBucketAdmitsOneCostAboveTheBurstAndThenOwesIt)
{
  RateLimiter budget(1, 10);
  const int64_t t = 1000000;
  EXPECT_EQ(0, budget.take("a", t, 25));      // full: through, 15 owed
  EXPECT_EQ(16, budget.take("a", t, 1));      // 16 s to get back to one token
  EXPECT_EQ(0, budget.take("a", t + 16000, 1));
  EXPECT_EQ(0, budget.take("b", t, 6));       // 4 left
  EXPECT_EQ(2, budget.take("b", t, 6));       // not full, not enough: wait for 2 more
  budget.give_back("b", 6);
  EXPECT_EQ(0, budget.take("b", t, 10));      // what was given back is there again
  RateLimiter off(0, 1);
  EXPECT_EQ(0, off.take("a", t, 1e9));
}

// The daily climb: one seed per UTC day for everyone, drawn and kept when the day's first
// request comes; every attempt is a ranked run on a daily challenge, and the day's table
// holds each player's best attempt.
TEST_F(ServiceTest, TheDailyClimbHasOneSeedADayAndTheBestAttemptOfEachPlayer)
{
  // The day's seed stored before its first request, as another process would draw it: one
  // on which the climber's attempts below play as games do and score apart (on a seed
  // drawn at random they may score alike, and a few of its games do not verify).
  ASSERT_EQ(1001, storage->daily_seed("2025-12-06", 1001));
  Response first = call("GET", "/api/daily", "", "");
  ASSERT_EQ(200, first.status) << first.body;
  json d = json::parse(first.body);
  EXPECT_EQ("2025-12-06", d["day"]);
  int seed = d["seed"];
  EXPECT_GE(seed, 0);
  EXPECT_TRUE(d["entries"].empty());
  // Another process on the same database has the same seed.
  ServiceOptions o;
  o.rules_version = "1.3.1";
  o.threaded_verification = false;
  o.address_rate = 0;
  Service other(*storage, o, [this] { return now.load(); });
  EXPECT_EQ(seed, storage->daily_seed("2025-12-06", seed ^ 1));

  std::string ada = register_player("Ada"), bo = register_player("Bob");
  struct ATTEMPT { std::string token; int variant; int score; };
  std::vector<ATTEMPT> attempts = {{ada, 0, 0}, {ada, 3, 0}, {bo, 1, 0}};
  // Each attempt's answer has the player's place on the day's table before it.
  const json daily_before[] = {nullptr, 1, nullptr};
  for (ATTEMPT &a : attempts) {
    Response c = call("POST", "/api/daily/challenges", a.token, "");
    ASSERT_EQ(201, c.status) << c.body;
    json cj = json::parse(c.body);
    EXPECT_EQ(seed, cj["seed"]);
    EXPECT_EQ("2025-12-06", cj["day"]);
    // An attempt is a ranked game like any other: started, then sent as it ends.
    Response started = start(a.token, cj["id"]);
    ASSERT_EQ(200, started.status) << started.body;
    EXPECT_EQ("daily", json::parse(started.body)["kind"]);
    int passes;
    std::string replay = climbed_replay(seed, a.variant, &a.score, &passes);
    now += passes * 20;
    Response r = submit(a.token, cj["id"], replay);
    ASSERT_EQ(201, r.status) << r.body;
    EXPECT_EQ(a.score, json::parse(r.body)["score"]);
    EXPECT_EQ(daily_before[&a - &attempts[0]], json::parse(r.body)["previous_ranks"]["daily"])
      << r.body;
  }
  ASSERT_NE(attempts[0].score, attempts[1].score) << "two attempts of Ada that differ";
  int ada_best = std::max(attempts[0].score, attempts[1].score);
  // An ordinary ranked run the same day is not a daily attempt.
  int64_t ordinary = challenge(bo);
  play_time();
  ASSERT_EQ(201, submit(bo, ordinary, fixture_replay()).status);

  json t = json::parse(call("GET", "/api/daily", ada, "").body);
  ASSERT_EQ(2u, t["entries"].size()) << t.dump();
  // Equal scores: the earlier run leads, and Ada sent both of hers before Bob.
  bool ada_leads = ada_best >= attempts[2].score;
  EXPECT_EQ(ada_leads ? "Ada" : "Bob", t["entries"][0]["player"]);
  for (const json &e : t["entries"]) {
    EXPECT_EQ(e["player"] == "Ada" ? ada_best : attempts[2].score, e["score"]) << e.dump();
    EXPECT_TRUE(e["replay"].is_string());
  }
  EXPECT_EQ(ada_leads ? 1 : 2, t["you"]["rank"]);
  EXPECT_EQ(ada_best, t["you"]["score"]);
  EXPECT_TRUE(json::parse(call("GET", "/api/daily", bo, "").body)["you"].is_object());

  // A new day: a seed of its own, an empty table, the old day's seed unchanged.
  now += 24LL * 3600 * 1000;
  json next = json::parse(call("GET", "/api/daily", "", "").body);
  EXPECT_EQ("2025-12-07", next["day"]);
  EXPECT_NE(seed, next["seed"]);
  EXPECT_TRUE(next["entries"].empty());
  EXPECT_EQ(seed, storage->daily_seed("2025-12-06", 7));
  EXPECT_EQ(405, call("POST", "/api/daily", ada, "").status);
  EXPECT_EQ(401, call("POST", "/api/daily/challenges", "", "").status);
}

namespace {

// Signals of the bot and of games played on real keys, and the flags they raise. The
// games in tests/server/data were played in the real window under Xvfb, xdotool pressing
// the keys (see README, "Signals").
TEST(SignalsTest, ABotThatChangesItsInputEveryPassIsFlaggedAndGamesOnRealKeysAreNot)
{
  ASSERT_TRUE(start_headless_rules());
  // The fixture's script: a jump held, then a new input on every pass until the fall.
  const std::string bot = fixture_replay();
  struct Row {
    const char *what;
    std::string bytes;
    bool flagged;
  } rows[] = {
    {"bot", bot, true},
    {"real keys 1", read_file(std::string(VANTREL_SOURCE_DIR) + "/tests/server/data/real_keys_1.kvl"), false},
    {"real keys 2", read_file(std::string(VANTREL_SOURCE_DIR) + "/tests/server/data/real_keys_2.kvl"), false},
  };
  for (const Row &row : rows) {
    ReplayFacts f = read_replay_facts(row.bytes, 1000000);
    ASSERT_EQ(ReplayFacts::ok, f.verdict) << row.what;
    ModeratedRun m;
    m.has_signals = true;
    m.signals = f.signals;
    const InputSignals &g = f.signals;
    printf("%-14s changes %d busiest %d one-pass %d/1000 press %d gap %d\n", row.what, g.changes,
           g.busiest_second, g.one_pass_permille, g.shortest_press, g.shortest_gap);
    EXPECT_EQ(row.flagged, !signal_flags(m).empty()) << row.what;
  }
}

}  // namespace
