// What online play keeps in the player's folder: the account, the outbox and the tables
// cache are read back with every field checked, and a damaged file of each kind is refused
// (or, in the outbox, removed) without harming the rest.
#include "game/game.h"
#include "online/online.h"
#include "replay/replay.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The damage cases further down edit this text by substring, so its wording matters. "42," occurs
// just once, after the id, because the token goes on with a dot; "42.abc" occurs just in the
// token. Changing either value here means changing those edits too.
const char good_account[] =
    "{\"server\": \"https://scores.example.org\", \"id\": 42, \"name\": \"Ann Lee\",\n"
    " \"token\": \"42.abcDEF0123456789abcDEF0123456789\"}\n";

const char good_tables[] =
    "vantrel-world-tables 1\nfetched 2026-12-15 01:20\n"
    "today\tAnn Lee\t1234\t120\t31\tr-7\t\n"
    "all\tAnn Lee\t1234\t120\t31\tr-7\t\n"
    "all\tbo.b-2\t900\t90\t0\tr-3\t2026-12-14\n";

// A real replay's bytes: a short recorded game.
std::string replay_bytes(const std::string &dir)
{
  INPUT_STEP steps[] = {{60, 0}};
  GAME_OUTCOME out;
  GAME game;
  init_game(&game);
  REPLAY *log = create_replay(REPLAY_RECORD_ENTRIES);
  record_scripted_game(&game, log, 77, 0, steps, 1, &out, nullptr, nullptr);
  std::string path = dir + "/made.kvl";
  EXPECT_EQ(save_replay(path.c_str(), log, log->count, 1), 0);
  destroy_replay(log);
  return read_file(path);
}

} // namespace

TEST(OnlineTexts, NamesTokensAndServerAddresses)
{
  // One text is put to all three checks, since their rules differ: "Ann Lee_2.x-y" is a name but
  // no token, "An" is a token but too short for a name. Names of 3 and 16 characters pass, those
  // of 2 and 17 do not.
  const struct {
    const char *text;
    bool name, token, server;
  } cases[] = {
      {"Ann", true, true, false},
      {"Ann Lee_2.x-y", true, false, false},
      {"An", false, true, false},
      {"sixteen_letters_", true, true, false},
      {"seventeen_letters", false, true, false},
      {"Ann\tLee", false, false, false},
      {"r\xC3\xA9mi", false, false, false},
      {"a/b", false, false, false},
      {"42.abc-_", true, false, false},
      {"https://scores.example.org", false, false, true},
      {"https://scores.example.org:8443/vantrel", false, false, true},
      {"http://127.0.0.1:8080", false, false, true},
      {"http://localhost", false, false, true},
      {"http://[::1]:9000/", false, false, true},
      {"http://scores.example.org", false, false, false},  // the secret would go in the clear
      {"http://127.0.0.1.example.org", false, false, false},
      {"https://", false, false, false},
      {"https://user@evil.example", false, false, false},
      {"https://a b", false, false, false},
      {"ftp://scores.example.org", false, false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(valid_display_name(c.text) != 0, c.name);
    EXPECT_EQ(valid_online_token(c.text) != 0, c.token);
    EXPECT_EQ(valid_server_address(c.text) != 0, c.server);
  }
  // The secret is looser than the token: "42.abc-_" has a dot, which the table above refuses as a
  // token and the next line accepts as a secret.
  EXPECT_FALSE(valid_online_token(std::string(64, 'a').c_str()));
  EXPECT_TRUE(valid_online_secret("42.abc-_"));
  EXPECT_FALSE(valid_online_secret("42/abc"));
  EXPECT_FALSE(valid_online_secret("42 abc"));
  // 8 characters of scheme and 250 of host make 258, more than the 256-byte buffers the settings
  // test reads an address into.
  EXPECT_FALSE(valid_server_address(("https://" + std::string(250, 'a')).c_str()));
}

TEST(OnlineSettings, ServerComesFromTheOnlineSection)
{
  const struct {
    const char *ini;
    const char *server;  // null: online play stays off
  } cases[] = {
      {"[online]\nserver = https://scores.example.org\n", "https://scores.example.org"},
      {"[online]\nserver = http://127.0.0.1:8080 # local\n", "http://127.0.0.1:8080"},
      {"[vantrel]\nscale = 2\n", nullptr},
      {"[online]\nserver =\n", nullptr},
      {"[online]\nserver = http://scores.example.org\n", nullptr},
      {"[online]\nserver = https://scores.example.org/\xFF\n", nullptr},  // not text
  };
  std::string dir = make_scratch_dir("online-settings");
  std::string ini = dir + "/vantrel.ini";
  for (const auto &c : cases) {
    SCOPED_TRACE(c.ini);
    write_file(ini, c.ini);
    // Starts as "x" so that the comparison with "" below proves a refused or absent setting
    // empties the buffer, not merely that nothing was written.
    char server[256] = "x";
    EXPECT_EQ(read_server_setting(ini.c_str(), server, sizeof server) != 0, c.server != nullptr);
    EXPECT_STREQ(server, c.server ? c.server : "");
  }
  char server[256];
  EXPECT_FALSE(read_server_setting((dir + "/missing.ini").c_str(), server, sizeof server));
}

TEST(OnlineAccount, KeptForTheUserAloneAndReadBackWhole)
{
  std::string dir = make_scratch_dir("online-account");
  std::string path = dir + "/score-account.json";
  write_file(path, good_account);
  ONLINE_ACCOUNT a;
  ASSERT_TRUE(read_online_account(path.c_str(), &a));
  EXPECT_STREQ(a.name, "Ann Lee");
  // The id is a JSON number in the file but is held as text in the struct.
  EXPECT_STREQ(a.player, "42");
  EXPECT_STREQ(a.secret, "42.abcDEF0123456789abcDEF0123456789");

  // Replacing it: the new file is the user's alone, even over one someone opened up.
  chmod(path.c_str(), 0644);
  snprintf(a.name, sizeof a.name, "Bo");  // too short: refused, the file stays
  EXPECT_FALSE(write_online_account(path.c_str(), &a));
  // The refusal has to come before the file is touched: the old bytes must still be there in full.
  EXPECT_EQ(read_file(path), good_account);
  snprintf(a.name, sizeof a.name, "Bob");
  ASSERT_TRUE(write_online_account(path.c_str(), &a));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask drops the file type bits from st_mode. The file had been opened to 0644, so a write
  // that kept the old file's mode would fail here.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // access returns 0 for a file that exists, so this says no temporary file is left beside the
  // account.
  EXPECT_NE(access((path + ".tmp").c_str(), F_OK), 0);
  ONLINE_ACCOUNT back;
  ASSERT_TRUE(read_online_account(path.c_str(), &back));
  EXPECT_STREQ(back.name, "Bob");
  EXPECT_STREQ(back.secret, a.secret);
  EXPECT_STREQ(back.server, a.server);
}

TEST(OnlineAccount, DamagedFilesAreRefused)
{
  std::string good = good_account;
  // Changes the first match in a fresh copy, so each case carries one kind of damage. The text
  // looked for must be in good_account: otherwise find gives npos and std::string::replace throws.
  auto replace = [&](const std::string &from, const std::string &to) {
    std::string s = good;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  // The doubled backslashes put JSON escapes in the file, so the line feed and the control
  // character appear only once the parser has decoded them. The long token comes to 3 + 130 + 29 =
  // 162 characters.
  const struct {
    const char *what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"not JSON", "server https://scores.example.org\n"},
      {"cut short", good.substr(0, good.size() - 20)},
      {"no token", replace(",\n \"token\": \"42.abcDEF0123456789abcDEF0123456789\"", "")},
      {"a token with a slash", replace("42.abc", "42/abc")},
      {"a token with a line feed", replace("42.abc", "42\\nabc")},
      {"an empty token", replace("42.abcDEF0123456789abcDEF0123456789", "")},
      {"a token too long", replace("42.abc", "42." + std::string(130, 'a'))},
      {"a name too long", replace("Ann Lee", "Ann Lee the Seventeenth")},
      {"a name with a control character", replace("Ann Lee", "Ann\\u0007Lee")},
      {"the id as text", replace("42,", "\"42\",")},
      {"a negative id", replace("42,", "-42,")},
      {"plain HTTP to another host", replace("https://", "http://")},
      {"a list, not an object", "[" + good + "]"},
  };
  std::string dir = make_scratch_dir("online-account-bad");
  std::string path = dir + "/score-account.json";
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    write_file(path, c.bytes);
    ONLINE_ACCOUNT a;
    EXPECT_FALSE(read_online_account(path.c_str(), &a));
    // A refusal must hand back no secret, even where the token itself was good, as in the plain
    // HTTP and negative id cases.
    EXPECT_EQ(a.secret[0], 0);
  }
}

TEST(Outbox, KeepsRunsOldestFirstAndRemovesWhatCannotBeSent)
{
  std::string dir = make_scratch_dir("online-outbox");
  std::string run = replay_bytes(dir);
  ASSERT_FALSE(run.empty());
  std::string box = dir + "/online/outbox";
  // Names and ages are set against each other: c-2 is the older run but sorts after c-1 by name,
  // so the order found below can only come from the file times.
  ASSERT_TRUE(put_outbox_run(box.c_str(), "c-2", run.data(), run.size()));
  ASSERT_TRUE(put_outbox_run(box.c_str(), "c-1", run.data(), run.size()));
  // c-2 was written first: make that visible to the second-resolution file times.
  struct timespec old_times[2] = {{1000, 0}, {1000, 0}};
  // The two entries are the access and the modification time, both set to 1000 seconds after the
  // epoch.
  utimensat(AT_FDCWD, (box + "/c-2.kvl").c_str(), old_times, 0);
  EXPECT_FALSE(put_outbox_run(box.c_str(), "../escape", run.data(), run.size()));
  // The length given is larger than what run holds, so the call has to refuse by length before it
  // reads the bytes.
  EXPECT_FALSE(put_outbox_run(box.c_str(), "c-3", run.data(), ONLINE_REPLAY_MAX_BYTES + 1));

  std::string damaged = run;
  // XOR with a nonzero value is sure to change the byte, while the length stays the same.
  damaged[damaged.size() / 2] ^= 0x55;
  const struct {
    const char *name;
    std::string bytes;
  } bad[] = {
      {"c-4.kvl.tmp", run},         // an interrupted write
      {"c-5.kvl", damaged},         // the replay's checksum fails
      {"c-6.kvl", "KVL1"},          // cut short
      {"c 7.kvl", run},             // no challenge id a server could have given
      {"c-8.txt", run},             // not a run
      {"c-9.kvl", std::string(ONLINE_REPLAY_MAX_BYTES + 10, 'x')},
  };
  // Written straight into the folder, past the checks of put_outbox_run, so that the scan has to
  // deal with them.
  for (const auto &b : bad)
    write_file(box + "/" + b.name, b.bytes);
  mkdir((box + "/c-10.kvl").c_str(), 0700);     // a folder is left alone but not sent
  // Opening a FIFO to read normally blocks until a writer comes, so a scan that did so would hang
  // the test.
  mkfifo((box + "/c-11.kvl").c_str(), 0600);    // a FIFO is not waited on

  OUTBOX_RUN runs[8];
  int n = scan_outbox(box.c_str(), runs, 8);
  ASSERT_EQ(n, 2);
  EXPECT_STREQ(runs[0].challenge, "c-2");
  EXPECT_STREQ(runs[1].challenge, "c-1");
  EXPECT_EQ(read_file(runs[1].path), run);
  for (const auto &b : bad) {
    SCOPED_TRACE(b.name);
    EXPECT_NE(access((box + "/" + b.name).c_str(), F_OK), 0);
  }
  struct stat st;
  EXPECT_EQ(stat((box + "/c-10.kvl").c_str(), &st), 0);
  // Two runs are waiting, but the count returned stays within the room given.
  EXPECT_EQ(scan_outbox(box.c_str(), runs, 1), 1);
  // A missing outbox counts as an empty one, not as an error.
  EXPECT_EQ(scan_outbox((dir + "/nowhere").c_str(), runs, 8), 0);
}

// The outbox is scanned on the game's thread after every run that goes in or out: a file
// read whole once is not read again while it stays as it was, one changed since is, and a
// folder stuffed with entries is taken a bounded part at a time.
TEST(Outbox, AScanReadsOnlyFilesNotReadBefore)
{
  std::string dir = make_scratch_dir("online-outbox-reads");
  std::string run = replay_bytes(dir);
  ASSERT_FALSE(run.empty());
  std::string box = dir + "/online/outbox";
  for (const char *id : {"c-1", "c-2", "c-3"})
    ASSERT_TRUE(put_outbox_run(box.c_str(), id, run.data(), run.size()));
  int watch = inotify_init1(IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, box.c_str(), IN_OPEN), 0);
  auto files_opened = [&] {
    int n = 0;
    alignas(inotify_event) char buf[8192];
    ssize_t got;
    while ((got = read(watch, buf, sizeof buf)) > 0)
      for (char *p = buf; p < buf + got; p += sizeof(inotify_event) + ((inotify_event *)p)->len)
        n += ((inotify_event *)p)->len > 0;  // a file in the folder, not the folder itself
    return n;
  };
  OUTBOX_RUN runs[8];
  EXPECT_EQ(scan_outbox(box.c_str(), runs, 8), 3);
  files_opened();
  EXPECT_EQ(scan_outbox(box.c_str(), runs, 8), 3);
  EXPECT_EQ(files_opened(), 0) << "runs read again that were read before";
  ASSERT_TRUE(put_outbox_run(box.c_str(), "c-4", run.data(), run.size()));
  files_opened();
  EXPECT_EQ(scan_outbox(box.c_str(), runs, 8), 4);
  EXPECT_EQ(files_opened(), 0) << "the run just written was read back";

  std::string damaged = run;
  damaged[damaged.size() / 2] ^= 0x55;
  write_file(box + "/c-2.kvl", damaged);  // in place: the same file, other bytes
  files_opened();
  EXPECT_EQ(scan_outbox(box.c_str(), runs, 8), 3);
  EXPECT_EQ(files_opened(), 1);
  EXPECT_NE(access((box + "/c-2.kvl").c_str(), F_OK), 0);
  close(watch);

  for (int i = 0; i < 3000; i++)
    write_file(box + "/junk-" + std::to_string(i) + ".kvl", "");
  int scans = 0, left = 3000;
  while (left > 0 && scans < 20) {
    scan_outbox(box.c_str(), runs, 8);
    scans++;
    int now = 0;
    for (int i = 0; i < 3000; i++)
      now += access((box + "/junk-" + std::to_string(i) + ".kvl").c_str(), F_OK) == 0;
    EXPECT_LT(left - now, 3000) << "one scan took the whole folder";
    left = now;
  }
  EXPECT_EQ(left, 0) << "scans never reach the rest of the folder";
  EXPECT_EQ(scan_outbox(box.c_str(), runs, 8), 3);
}

TEST(WorldTables, CacheReadsBackAsWritten)
{
  WORLD_TABLES t;
  ASSERT_TRUE(parse_world_tables(good_tables, sizeof good_tables - 1, &t));
  EXPECT_STREQ(t.fetched, "2026-12-15 01:20");
  EXPECT_EQ(t.rows[WORLD_TODAY], 1);
  EXPECT_EQ(t.rows[WORLD_WEEK], 0);
  ASSERT_EQ(t.rows[WORLD_ALL_TIME], 2);
  EXPECT_STREQ(t.table[WORLD_ALL_TIME][1].name, "bo.b-2");
  EXPECT_EQ(t.table[WORLD_ALL_TIME][1].score, 900);
  EXPECT_STREQ(t.table[WORLD_ALL_TIME][1].date, "2026-12-14");
  EXPECT_STREQ(t.table[WORLD_TODAY][0].date, "") << "a cache from before runs had dates";

  std::string dir = make_scratch_dir("online-tables");
  std::string path = dir + "/online/tables.txt";
  ASSERT_TRUE(write_world_tables(path.c_str(), &t));
  EXPECT_EQ(read_file(path), good_tables);

  // The browser lists each run once, all-time best first.
  const WORLD_ROW *runs[8];
  ASSERT_EQ(world_runs(&t, runs, 8), 2);
  EXPECT_STREQ(runs[0]->run, "r-7");
  EXPECT_STREQ(runs[1]->run, "r-3");

  // A row the reader would refuse is never written: the old cache stays.
  snprintf(t.table[WORLD_TODAY][0].name, sizeof t.table[0][0].name, "x\ty");
  EXPECT_FALSE(write_world_tables(path.c_str(), &t));
  EXPECT_EQ(read_file(path), good_tables);
}

TEST(WorldTables, DamagedCachesAreRefusedWhole)
{
  std::string good = good_tables;
  auto replace = [&](const std::string &from, const std::string &to) {
    std::string s = good;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  std::string eleven = good;
  for (int i = 0; i < 11; i++)
    eleven += "week\tAnn Lee\t1\t1\t1\tr-1\t\n";
  const struct {
    const char *what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"another format", replace("tables 1", "tables 9")},
      {"no date", replace("fetched 2026-12-15 01:20\n", "")},
      {"a short date", replace("01:20", "1:20")},
      {"cut inside a row", good.substr(0, good.size() - 5)},
      {"an unknown period", replace("today\t", "month\t")},
      {"a field missing", replace("\t31\tr-7\t\n", "\tr-7\t\n")},
      {"a negative score", replace("1234", "-1234")},
      {"a score past 32 bits", replace("1234", "99999999999")},
      {"a number with a sign", replace("\t120\t", "\t+120\t")},
      {"a bad name", replace("bo.b-2", "b")},
      {"a run id with a slash", replace("r-3", "../r")},
      {"eleven rows in one table", eleven},
      {"a byte beyond ASCII", replace("Ann", "\xC3\x81nn")},
      {"too big", good + std::string(70000, '\n')},
      {"a run date of another shape", replace("2026-12-14", "2026-12-1x")},
      {"a run date with a time", replace("2026-12-14", "2026-12-14T07:40")},
  };
  std::string dir = make_scratch_dir("online-tables-bad");
  std::string path = dir + "/tables.txt";
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    write_file(path, c.bytes);
    WORLD_TABLES t;
    EXPECT_FALSE(read_world_tables(path.c_str(), &t));
    EXPECT_FALSE(t.present);
    EXPECT_EQ(t.rows[WORLD_ALL_TIME], 0);
  }
}

// A run's answer from this server, an older one, and a hostile one: each place before the
// run is a rank, none (null), or not known; nothing the answer holds is taken for a rank
// the game would show.
TEST(RunAnswer, PlacesBeforeTheRunAreReadOrLeftUnknown)
{
  struct Case {
    const char *what, *answer;
    int today, week, all;
  };
  const Case cases[] = {
      {"ranks and none", R"({"run":7,"previous_ranks":{"all":12,"week":null,"today":3}})", 3, 0, 12},
      {"an older server", R"({"run":7,"score":10})", -1, -1, -1},
      {"a daily attempt", R"({"previous_ranks":{"all":1,"week":1,"today":1,"daily":null}})", 1, 1, 1},
      {"one period missing", R"({"previous_ranks":{"all":5,"today":2}})", 2, -1, 5},
      {"negative and zero", R"({"previous_ranks":{"all":-4,"week":0,"today":1}})", 1, -1, -1},
      {"huge", R"({"previous_ranks":{"all":99999999999999,"week":1e300,"today":1000000000}})", -1, -1, -1},
      {"wrong types", R"({"previous_ranks":{"all":"3","week":[1],"today":2.5}})", -1, -1, -1},
      {"not an object", R"({"previous_ranks":[1,2,3]})", -1, -1, -1},
      {"not JSON", R"({"previous_ranks":{"all":1)", -1, -1, -1},
      {"empty", "", -1, -1, -1},
  };
  for (const Case &c : cases) {
    int before[WORLD_PERIODS] = {7, 7, 7};
    read_places_before(c.answer, strlen(c.answer), before);
    EXPECT_EQ(c.today, before[WORLD_TODAY]) << c.what;
    EXPECT_EQ(c.week, before[WORLD_WEEK]) << c.what;
    EXPECT_EQ(c.all, before[WORLD_ALL_TIME]) << c.what;
  }
}

// The line after a ranked run says what changed where the run is the player's best, and
// nothing where it is not or where the server did not say.
TEST(RunAnswer, WhatTheRunChangedIsSaidInOneSentence)
{
  struct Case {
    int rank[WORLD_PERIODS], before[WORLD_PERIODS];
    const char *text;  // "" for none
  };
  const Case cases[] = {
      {{2, 5, 40}, {5, 5, 52}, "Up 3 places today, 12 all time"},
      {{1, 1, 1}, {0, 0, 0}, "New on today's, this week's and all-time tables"},
      {{1, 1, 9}, {0, 0, 10}, "Up 1 place all time, new on today's and this week's tables"},
      {{0, 0, 4}, {0, 0, 0}, "New on the all-time table"},
      {{3, 0, 0}, {0, 2, 2}, "New on today's table"},
      {{0, 0, 0}, {1, 1, 1}, ""},      // a worse run: its ranks are not the player's
      {{2, 2, 2}, {2, 1, 2}, ""},      // no better, or overtaken meanwhile
      {{2, 3, 4}, {-1, -1, -1}, ""},   // an older server
  };
  for (const Case &c : cases) {
    char text[160] = "";
    int said = run_change_text(c.rank, c.before, text, sizeof text);
    EXPECT_EQ(c.text[0] != 0, said != 0) << c.text;
    EXPECT_STREQ(c.text, said ? text : "");
  }
  // The whole line, with the ranks first.
  online.run_state = RUN_RANKED;
  const int rank[WORLD_PERIODS] = {1, 4, 0}, before[WORLD_PERIODS] = {2, 0, 3};
  memcpy(online.run_ranks, rank, sizeof rank);
  memcpy(online.run_before, before, sizeof before);
  char line[200];
  ASSERT_TRUE(online_run_text(line, sizeof line));
  EXPECT_STREQ("World rank: #1 today, #4 this week. Up 1 place today, new on this week's table",
               line);
  online.run_state = RUN_NOT_RANKED;
}
