// The storage interface on both real back ends: a SQLite file and a PostgreSQL cluster that
// this test program starts itself. Every case runs on both.
#include "server/storage.h"
#include "server_fixtures.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <thread>

using namespace vantrel_server;

namespace {

// Runs the same storage expectations against SQLite and PostgreSQL by making the back end a test
// parameter. For each case the fixture prepares a new, empty database and opens it, and the
// helpers add players and runs through the public storage calls, so the cases don't touch SQL
// themselves. Runs depend on what came before: a player must exist first, then a challenge for
// that player, and only then a run that uses it up. The last test stands outside the parameterised
// suite because it restarts the PostgreSQL cluster.
struct Backend {
  const char *name;
};

// GoogleTest builds a new fixture object for each case, so nothing but the static counter carries
// over from one case to the next.
class StorageTest : public ::testing::TestWithParam<Backend> {
protected:
  void SetUp() override
  {
    // The parameter is a char pointer; wrapping it in std::string makes == compare the text, not
    // the addresses.
    if (std::string(GetParam().name) == "sqlite") {
      location = make_scratch_dir("storage") + "/scores.db";
    } else {
      PostgresCluster &c = postgres_cluster();
      // A fatal failure here leaves SetUp at once and GoogleTest then skips the test body, so no
      // case runs with a null storage.
      ASSERT_TRUE(c.running) << c.why_not;
      // The cases share one cluster, so each needs its own database name: storage_1, storage_2 and
      // so on.
      location = postgres_new_database(c, "storage_" + std::to_string(++databases));
    }
    storage = open();
  }

  // Opens whatever location names, and the caller owns the result. Calling it again within a case
  // gives a second, independent storage on the same database, which the reopening and
  // two-connection cases rely on.
  std::unique_ptr<Storage> open()
  {
    if (std::string(GetParam().name) == "sqlite")
      return open_sqlite_storage(location);
    return open_postgres_storage(location, 2);
  }

  // Adds a player under the lower-cased name as its unique key, so "Mira" gets the key "mira". A
  // refusal is recorded as a test failure and gives back 0, so the case goes on with an id that
  // belongs to nobody.
  int64_t player(const std::string &name)
  {
    std::string key = name;
    // tolower is undefined for negative values other than EOF, which a plain char can hold; the
    // cast to unsigned char keeps the argument in range.
    for (char &ch : key)
      ch = (char)tolower((unsigned char)ch);
    auto id = storage->add_player(name, key, std::string(64, 'a'), 1000);
    EXPECT_TRUE(id.has_value()) << name;
    return id.value_or(0);
  }

  // A run of the player on a new challenge; values on every board; the replay's bytes
  // are its name.
  AddRunResult run(int64_t p, int score, int floor, int combo, int64_t at_ms,
                   const std::string &replay)
  {
    NewRun r;
    r.player_id = p;
    // Every call makes a fresh challenge, as one can be used only once. It is dated a minute
    // before the run, so a run at 5000 has its challenge at -55000.
    r.challenge_id = storage->add_challenge(p, 42, at_ms - 60000);
    r.score = score;
    r.floor = floor;
    r.combo = combo;
    r.passes = 500;
    // The hash comes from the replay text alone, so a case must give each run its own text or the
    // second is taken for a duplicate.
    r.replay_hash = "hash-" + replay;
    r.replay = replay;
    r.submitted_ms = at_ms;
    return storage->add_run(r);
  }

  // Static because the fixture object is rebuilt for each case; a plain member would start at 0
  // every time and repeat a database name.
  static int databases;
  std::string location;
  std::unique_ptr<Storage> storage;
};

int StorageTest::databases = 0;

TEST_P(StorageTest, PlayersAreUniqueByFoldedNameAndRenameAndDeleteWithTheirRuns)
{
  int64_t mira = player("Mira");
  // The displayed name and the secret differ from the first player's; the shared key "mira" alone
  // causes the refusal.
  EXPECT_FALSE(storage->add_player("MIRA", "mira", "x", 1).has_value());
  int64_t tomas = player("Tomas");
  // Renaming answers 0 when another player holds the key, 1 when done and -1 when there is no such
  // player.
  EXPECT_EQ(0, storage->rename_player(tomas, "MIRA", "mira"));
  EXPECT_EQ(1, storage->rename_player(tomas, "Tomas K", "tomas k"));
  EXPECT_EQ(-1, storage->rename_player(999, "Nobody", "nobody"));
  EXPECT_EQ("Tomas K", storage->player(tomas)->name);

  // Quotes and SQL in a name are data, nothing else.
  const std::string sneaky = "x'); DROP TABLE runs; --";
  auto odd = storage->add_player(sneaky, sneaky, "h", 1);
  ASSERT_TRUE(odd.has_value());
  EXPECT_EQ(sneaky, storage->player(*odd)->name);

  AddRunResult r = run(mira, 100, 5, 3, 5000, "mira-1");
  ASSERT_EQ(AddRunResult::added, r.kind);
  int64_t before = storage->generation();
  EXPECT_TRUE(storage->delete_player(mira));
  // Deleting a ranked player changes the tables, so the generation has to move or a reader that
  // caches by it would keep the old rows.
  EXPECT_GT(storage->generation(), before);
  EXPECT_FALSE(storage->player(mira).has_value());
  EXPECT_FALSE(storage->run(r.run_id).has_value());
  EXPECT_FALSE(storage->replay(r.run_id).has_value());
  EXPECT_FALSE(storage->delete_player(mira));
  // Mira's was the only run stored, so the board must now be empty.
  EXPECT_TRUE(storage->table(Board::score, 0, 100).empty());
}

TEST_P(StorageTest, ARunUsesItsChallengeOnceAndTheSameReplayIsOneRun)
{
  int64_t p = player("Mira");
  NewRun r;
  r.player_id = p;
  r.challenge_id = storage->add_challenge(p, 1234, 1000);
  r.score = 186;
  r.floor = 17;
  r.combo = 4;
  r.passes = 487;
  r.replay_hash = "h1";
  // The explicit length keeps the bytes after the embedded zero: six characters, the zero, 0x01
  // and 0xff make 9. Without it the string would end at "KVL130".
  r.replay = std::string("KVL130\0\x01\xff", 9);
  r.submitted_ms = 20000;
  int64_t g0 = storage->generation();
  AddRunResult first = storage->add_run(r);
  ASSERT_EQ(AddRunResult::added, first.kind);
  EXPECT_EQ(g0 + 1, storage->generation());
  auto c = storage->challenge(r.challenge_id);
  ASSERT_TRUE(c.has_value());
  EXPECT_TRUE(c->used);
  EXPECT_EQ(1234, c->seed);
  EXPECT_EQ(r.replay, storage->replay(first.run_id).value_or("none"));

  // The challenge is used by now too, yet the answer is duplicate with the first run's id: a known
  // replay is recognised before the challenge is judged, so sending a run again is harmless.
  AddRunResult again = storage->add_run(r);  // the very same replay
  EXPECT_EQ(AddRunResult::duplicate, again.kind);
  EXPECT_EQ(first.run_id, again.run_id);
  r.replay_hash = "h2";  // another replay on the used challenge
  EXPECT_EQ(AddRunResult::challenge_used, storage->add_run(r).kind);
  // Neither refusal moved the generation; only a change to the stored runs does.
  EXPECT_EQ(g0 + 1, storage->generation());
  EXPECT_EQ(1u, storage->table(Board::score, 0, 100).size());
}

// A burst of runs goes to disk in one transaction: each run is judged as it would be alone,
// seeing the runs before it in the same batch, and a failure stores none of them.
TEST_P(StorageTest, ABatchOfRunsIsStoredInOrderAndWhollyOrNotAtAll)
{
  int64_t p = player("Mira"), q = player("Tomas");
  // Stores a new challenge but only builds the run, so the case can alter it before handing it
  // over in a batch.
  auto new_run = [&](const std::string &hash, int score, int64_t who) {
    NewRun r;
    r.player_id = who;
    r.challenge_id = storage->add_challenge(who, 7, 1000);
    r.score = score;
    r.floor = 3;
    r.combo = 2;
    r.passes = 400;
    r.replay_hash = hash;
    r.replay = "bytes of " + hash;
    r.submitted_ms = 50000;
    return r;
  };
  NewRun a = new_run("a", 100, p), b = new_run("b", 200, q);
  NewRun a_again = new_run("a", 100, p);  // the same replay on a fresh challenge
  NewRun on_used = a;                  // another replay on a's challenge
  on_used.replay_hash = "c";
  int64_t g0 = storage->generation();
  // Order decides the results: a must come before a_again and on_used, since its replay makes the
  // one a duplicate and its use of the challenge blocks the other.
  std::vector<AddRunResult> got = storage->add_runs({a, a_again, on_used, b});
  ASSERT_EQ(4u, got.size());
  EXPECT_EQ(AddRunResult::added, got[0].kind);
  EXPECT_EQ(AddRunResult::duplicate, got[1].kind);
  EXPECT_EQ(got[0].run_id, got[1].run_id);
  EXPECT_EQ(AddRunResult::challenge_used, got[2].kind);
  EXPECT_EQ(AddRunResult::added, got[3].kind);
  EXPECT_EQ(g0 + 1, storage->generation()) << "one new generation for the whole batch";
  // A duplicate doesn't spend the new challenge it came with.
  EXPECT_FALSE(storage->challenge(a_again.challenge_id)->used);
  EXPECT_EQ(2u, storage->table(Board::score, 0, 100).size()) << "a's and b's players";

  // A run the database refuses (its player does not exist) takes the whole batch back.
  NewRun fine = new_run("d", 300, p), broken = new_run("e", 400, q);
  // An id above the sum of both players' ids can't be either of them. The faulty run goes second,
  // so the good one has already been handled when the batch fails.
  broken.player_id = p + q + 1000;
  EXPECT_ANY_THROW(storage->add_runs({fine, broken}));
  // The challenge being unused again shows that the rollback covers the challenge's mark as well
  // as the run.
  EXPECT_FALSE(storage->challenge(fine.challenge_id)->used);
  EXPECT_FALSE(storage->run_with_replay("d").has_value());
  EXPECT_EQ(g0 + 1, storage->generation());
}

TEST_P(StorageTest, TablesRankEachPlayersBestAndBreakTiesByTime)
{
  int64_t a = player("Ada"), b = player("Bo"), c = player("Cy");
  run(a, 300, 20, 5, 10000, "a1");
  run(a, 500, 10, 2, 20000, "a2");  // Ada's best score, worst floor
  run(b, 500, 30, 9, 15000, "b1");  // ties Ada's best score, earlier
  // 90000000 ms is 25 hours after the epoch, just past the 86400000 used below as the start of the
  // second day.
  run(c, 100, 40, 1, 90000000, "c1");  // the next day

  auto score = storage->table(Board::score, 0, 100);
  // Four runs give three rows, one a player. Bo and Ada both have 500, but Bo's dates from 15000
  // and Ada's from 20000, so Bo leads.
  ASSERT_EQ(3u, score.size());
  EXPECT_EQ("Bo", score[0].run.player);
  EXPECT_EQ("Ada", score[1].run.player);
  EXPECT_EQ(500, score[1].run.score);
  EXPECT_EQ(2, score[1].rank);
  EXPECT_EQ("Cy", score[2].run.player);
  EXPECT_TRUE(score[0].run.has_replay);

  auto floor = storage->table(Board::floor, 0, 100);
  ASSERT_EQ(3u, floor.size());
  EXPECT_EQ(40, floor[0].run.floor);
  EXPECT_EQ(20, floor[2].run.floor);  // Ada's best floor, from her other run

  // The second argument is the earliest time that counts; only Cy's run is late enough. The third,
  // as the next check shows, limits the rows.
  auto today = storage->table(Board::combo, 86400000, 100);
  ASSERT_EQ(1u, today.size());
  EXPECT_EQ("Cy", today[0].run.player);
  EXPECT_EQ(1u, storage->table(Board::score, 0, 1).size());

  auto best = storage->player_best(Board::score, 0, a);
  ASSERT_TRUE(best.has_value());
  EXPECT_EQ(2, best->rank);
  EXPECT_EQ(500, best->run.score);
  EXPECT_EQ(1, storage->player_best(Board::floor, 0, c)->rank);
  // The best combos are Bo 9, Ada 5 and Cy 1, so Cy, first by floor, is third here.
  EXPECT_EQ(3, storage->player_best(Board::combo, 0, c)->rank);
  EXPECT_FALSE(storage->player_best(Board::score, 86400000, a).has_value());
}

TEST_P(StorageTest, TheDailyTableRanksEachPlayersBestAttemptOfThatDayOnly)
{
  // The day's seed is the first one offered, in every later call.
  EXPECT_EQ(123456789, storage->daily_seed("2027-01-03", 123456789));
  // The offer of 5 is ignored because the day has its seed already; the next day takes it.
  EXPECT_EQ(123456789, storage->daily_seed("2027-01-03", 5));
  EXPECT_EQ(5, storage->daily_seed("2027-01-04", 5));

  int64_t a = player("Ada"), b = player("Bo"), c = player("Cy");
  // Each attempt gets its own daily challenge, so one player can have several on a day. It returns
  // the challenge id for the later look at the stored day.
  auto attempt = [&](int64_t p, const std::string &day, int score, int64_t at_ms,
                     const std::string &replay) {
    NewRun r;
    r.player_id = p;
    r.challenge_id = storage->add_daily_challenge(p, 123456789, at_ms - 60000, day);
    r.score = score;
    r.floor = score / 10;
    r.passes = 500;
    r.replay_hash = "hash-" + replay;
    r.replay = replay;
    r.submitted_ms = at_ms;
    // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and this
    // lambda returns one.
    EXPECT_EQ(AddRunResult::added, storage->add_run(r).kind);
    return r.challenge_id;
  };
  int64_t first = attempt(a, "2027-01-03", 300, 10000, "a1");
  attempt(a, "2027-01-03", 500, 20000, "a2");
  attempt(a, "2027-01-03", 400, 30000, "a3");
  attempt(b, "2027-01-03", 500, 15000, "b1");  // ties Ada's best, earlier
  attempt(c, "2027-01-04", 900, 90000, "c1");  // another day
  // Higher than any daily score and at a time between the others, so it would show up if the daily
  // table took in ordinary runs.
  run(c, 950, 95, 3, 16000, "c2");              // an ordinary ranked run

  auto challenge = storage->challenge(first);
  ASSERT_TRUE(challenge.has_value());
  EXPECT_EQ("2027-01-03", challenge->day);
  EXPECT_EQ(123456789, challenge->seed);

  auto day = storage->daily_table("2027-01-03", 10);
  ASSERT_EQ(2u, day.size());
  EXPECT_EQ("Bo", day[0].run.player);
  EXPECT_EQ(1, day[0].rank);
  EXPECT_EQ("Ada", day[1].run.player);
  EXPECT_EQ(500, day[1].run.score);
  EXPECT_EQ(2, day[1].rank);
  EXPECT_TRUE(day[1].run.has_replay);
  EXPECT_EQ(1u, storage->daily_table("2027-01-03", 1).size());
  auto best = storage->daily_best("2027-01-03", a);
  ASSERT_TRUE(best.has_value());
  EXPECT_EQ(2, best->rank);
  EXPECT_EQ(500, best->run.score);
  EXPECT_FALSE(storage->daily_best("2027-01-03", c).has_value());
  EXPECT_EQ(1, storage->daily_best("2027-01-04", c)->rank);
  EXPECT_TRUE(storage->daily_table("2027-01-05", 10).empty());
}

TEST_P(StorageTest, PruningKeepsEveryPlayersBestAndNewRuns)
{
  const int64_t day = 86400000;
  int64_t a = player("Ada");
  auto best = run(a, 900, 10, 2, 1 * day, "best-score");
  auto best_floor = run(a, 100, 50, 1, 2 * day, "best-floor");
  auto plain = run(a, 200, 5, 1, 3 * day, "plain");
  auto recent = run(a, 150, 4, 1, 40 * day, "recent");
  int64_t old_challenge = storage->add_challenge(a, 7, 1 * day);

  // Only the plain run loses its replay: it is from day 3, and its 200, 5 and 1 are beaten by 900,
  // 50 and 2. The run of day 40 is no best either but is newer than the cutoff. The returned 1
  // counts replays, not the old challenge that goes too.
  EXPECT_EQ(1, storage->prune(31 * day, 39 * day));
  EXPECT_TRUE(storage->replay(best.run_id).has_value());
  EXPECT_TRUE(storage->replay(best_floor.run_id).has_value());
  EXPECT_FALSE(storage->replay(plain.run_id).has_value());
  EXPECT_TRUE(storage->run(plain.run_id).has_value());  // the entry stays, without replay
  EXPECT_FALSE(storage->run(plain.run_id)->has_replay);
  EXPECT_TRUE(storage->replay(recent.run_id).has_value());
  EXPECT_FALSE(storage->challenge(old_challenge).has_value());
}

TEST_P(StorageTest, ReopeningKeepsEverythingAndMigratesNothingTwice)
{
  int64_t a = player("Ada");
  auto r = run(a, 900, 10, 2, 5000, "kept");
  // The old storage must be closed first; assigning directly would open the new one while the old
  // was still open.
  storage.reset();
  storage = open();
  EXPECT_EQ("kept", storage->replay(r.run_id).value_or(""));
  EXPECT_EQ("Ada", storage->player(a)->name);
  EXPECT_NO_THROW(storage->check());
}

// One game is one run, whoever sends it and however its file differs: the player's own
// again is a duplicate, another player's a copy; the key is the database's, so two
// processes storing one new game at the same moment store it once.
TEST_P(StorageTest, AGameIsStoredOnceAndAnotherPlayersCopyIsRefused)
{
  int64_t victim = player("Mira"), thief = player("Tomas");
  // Every run built here has the same game key unless the case changes it, while the hash varies,
  // as it would for one game saved in differing files.
  auto new_run = [&](int64_t who, const std::string &hash) {
    NewRun r;
    r.player_id = who;
    r.challenge_id = storage->add_challenge(who, 42, 1000);
    r.score = 186;
    r.passes = 487;
    r.seed = 42;
    r.replay_hash = hash;
    r.game_key = "game-1";
    r.replay = "bytes " + hash;
    r.submitted_ms = 20000;
    return r;
  };
  NewRun first = new_run(victim, "a"), own_again = new_run(victim, "b");
  NewRun copy = new_run(thief, "c"), same_bytes = new_run(thief, "a");
  same_bytes.game_key = "game-2";  // the very bytes, however the key came out
  // The second and third share the first's game key, and the player decides between copied and
  // duplicate. The fourth has another key but the first's hash "a", which is enough to make it a
  // copy.
  std::vector<AddRunResult> got = storage->add_runs({first, copy, own_again, same_bytes});
  EXPECT_EQ(AddRunResult::added, got[0].kind);
  EXPECT_EQ(AddRunResult::copied, got[1].kind);
  EXPECT_EQ(0, got[1].run_id) << "a copy names no run";
  EXPECT_EQ(AddRunResult::duplicate, got[2].kind);
  EXPECT_EQ(got[0].run_id, got[2].run_id);
  EXPECT_EQ(AddRunResult::copied, got[3].kind);
  EXPECT_FALSE(storage->challenge(copy.challenge_id)->used) << "a refused copy keeps nothing";
  // No run has the hash "zzz", so the match can only come from the game key. The second half of
  // the result is the owner's id.
  auto found = storage->run_with_game("game-1", "zzz");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(victim, found->second);

  // Two connections (two server processes on PostgreSQL) store one new game at once.
  std::unique_ptr<Storage> second = open();
  NewRun mine = new_run(victim, "d"), theirs = new_run(thief, "e");
  // The hashes "d" and "e" differ, so the shared key is all that lets the database tell that these
  // are one game.
  mine.game_key = theirs.game_key = "game-3";
  AddRunResult a, b;
  std::thread one([&] { a = storage->add_run(mine); });
  std::thread two([&] { b = second->add_run(theirs); });
  one.join();
  two.join();
  // Which thread wins is left open; the sums only ask that one run is added and the other refused
  // as a copy.
  EXPECT_EQ(1, (a.kind == AddRunResult::added) + (b.kind == AddRunResult::added));
  EXPECT_EQ(1, (a.kind == AddRunResult::copied) + (b.kind == AddRunResult::copied));
}

TEST_P(StorageTest, HiddenRunsAndBannedPlayersLeaveEveryTableAndTheAuditKeepsEachAction)
{
  int64_t a = player("Ada"), b = player("Bo");
  auto a1 = run(a, 900, 30, 9, 10000, "a1");
  auto a2 = run(a, 500, 20, 5, 20000, "a2");
  auto b1 = run(b, 700, 25, 7, 15000, "b1");
  ModeratorAction act{"kim", "a planned run", 50000};

  int64_t g = storage->generation();
  // The answer is 1 for a change, 0 when the run is already in that state and -1 for an unknown
  // run.
  EXPECT_EQ(1, storage->set_run_hidden(a1.run_id, true, act));
  EXPECT_GT(storage->generation(), g) << "caches see the change";
  EXPECT_EQ(0, storage->set_run_hidden(a1.run_id, true, act)) << "hidden already";
  EXPECT_EQ(-1, storage->set_run_hidden(99999, true, act));
  auto score = storage->table(Board::score, 0, 100);
  ASSERT_EQ(2u, score.size());
  EXPECT_EQ(b1.run_id, score[0].run.id);
  EXPECT_EQ(a2.run_id, score[1].run.id) << "Ada's next best stands in";
  EXPECT_EQ(2, storage->player_best(Board::score, 0, a)->rank);
  EXPECT_EQ(1, storage->player_best(Board::score, 0, b)->rank) << "no rank behind a hidden run";
  EXPECT_FALSE(storage->run(a1.run_id).has_value());
  EXPECT_FALSE(storage->replay(a1.run_id).has_value());
  // The cutoff lies far beyond every run's time, so age protects nothing here. With the 900
  // hidden, Ada's 500 counts as her best and keeps its replay as well.
  EXPECT_EQ(0, storage->prune(1LL << 50, 0)) << "a hidden run's replay stays, as do the bests";
  EXPECT_TRUE(storage->moderated_run(a1.run_id).has_value());
  EXPECT_EQ(1, storage->moderated_run(a1.run_id)->hidden);

  act.reason = "a bot";
  EXPECT_EQ(1, storage->set_player_banned(a, true, act));
  EXPECT_TRUE(storage->player(a)->banned);
  EXPECT_EQ(1u, storage->table(Board::floor, 0, 100).size());
  EXPECT_FALSE(storage->player_best(Board::combo, 0, a).has_value());
  EXPECT_EQ(1, storage->set_player_banned(a, false, ModeratorAction{"lee", "appeal", 60000}));
  // The ban's hiding is lifted; the run hidden on its own stays hidden.
  EXPECT_TRUE(storage->run(a2.run_id).has_value());
  EXPECT_FALSE(storage->run(a1.run_id).has_value());
  EXPECT_EQ(1, storage->set_run_hidden(a1.run_id, false, ModeratorAction{"lee", "checked", 70000}));
  EXPECT_EQ(a1.run_id, storage->table(Board::score, 0, 100)[0].run.id);
  EXPECT_EQ(-1, storage->set_player_banned(99999, true, act));

  auto audit = storage->audit(10);
  // Seven moderating calls are made in this case; the three that answered 0 or -1 leave no entry.
  ASSERT_EQ(4u, audit.size()) << "refused actions are not written";
  // The newest action comes first, so index 3 is the first hide and index 1 the unban at 60000.
  const char *actions[] = {"unhide", "unban", "ban", "hide"};
  for (size_t i = 0; i < audit.size(); i++)
    EXPECT_EQ(actions[i], audit[i].action) << i;
  EXPECT_EQ("kim", audit[3].moderator);
  EXPECT_EQ("a planned run", audit[3].reason);
  EXPECT_EQ("run " + std::to_string(a1.run_id), audit[3].target);
  EXPECT_EQ("player " + std::to_string(a), audit[2].target);
  EXPECT_EQ(60000, audit[1].at_ms);
  EXPECT_GT(audit[0].id, audit[1].id);

  auto newest = storage->moderated_runs(true, 10);
  ASSERT_EQ(3u, newest.size());
  // Ada's second run has the latest time, 20000, though Bo's was stored after it: the order
  // follows the submission time, not the order of storing.
  EXPECT_EQ(a2.run_id, newest[0].run.id);
  EXPECT_EQ(a1.run_id, storage->moderated_runs(false, 1)[0].run.id);
}

TEST_P(StorageTest, AChallengeOpensOnce)
{
  int64_t a = player("Ada");
  // The largest 32-bit signed value, to show that a seed at the limit comes back unchanged.
  int64_t c = storage->add_daily_challenge(a, 2147483647, 1000, "2025-12-06");
  EXPECT_EQ(0, storage->challenge(c)->opened_ms);
  EXPECT_EQ("2025-12-06", storage->challenge(c)->day);
  EXPECT_EQ(2147483647, storage->challenge(c)->seed);
  std::unique_ptr<Storage> second = open();
  EXPECT_TRUE(storage->open_challenge(c, 5000));
  // The second storage sees the first one's opening, so the rule is kept in the database, not in
  // one object's memory. The refused call leaves the time at 5000.
  EXPECT_FALSE(second->open_challenge(c, 6000));
  EXPECT_EQ(5000, second->challenge(c)->opened_ms);
  EXPECT_FALSE(storage->open_challenge(c + 100, 6000));
}

// Connections that sat idle while PostgreSQL restarted still look open to libpq; each is
// reconnected before its next call, so the first calls after the restart do not fail.
TEST(PostgresStorageTest, ConnectionsIdleThroughARestartAreReconnectedBeforeUse)
{
  PostgresCluster &c = postgres_cluster();
  ASSERT_TRUE(c.running) << c.why_not;
  std::unique_ptr<Storage> storage =
    open_postgres_storage(postgres_new_database(c, "idle_restart"), 2);
  std::string secret(64, 'a');
  for (const char *name : {"ada", "bob", "cy", "dee"})
    ASSERT_TRUE(storage->add_player(name, name, secret, 1000).has_value()) << name;
  // The storage object lives on through the stop and start, so it still holds its old connections.
  // The cluster is shared, so it has to be running again for the cases that follow.
  ASSERT_TRUE(postgres_stop(c));
  ASSERT_TRUE(postgres_start(c));
  for (const char *name : {"eve", "fay", "gus", "hal"}) {
    // Declared outside the macro so that it can be checked afterwards; if the call throws, it
    // stays empty and the next check fails too.
    std::optional<int64_t> id;
    EXPECT_NO_THROW(id = storage->add_player(name, name, secret, 2000)) << name;
    EXPECT_TRUE(id.has_value()) << name;
    EXPECT_NO_THROW(storage->table(Board::score, 0, 10)) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, StorageTest,
                         ::testing::Values(Backend{"sqlite"}, Backend{"postgres"}),
                         [](const ::testing::TestParamInfo<Backend> &i) {
                           // Ends each test's name in sqlite or postgres instead of an index.
                           // GoogleTest needs these names to be unique and made of letters, digits
                           // and underscores.
                           return std::string(i.param.name);
                         });

}  // namespace
