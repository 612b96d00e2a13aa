// Online play in the real program against a real vantrel-server on loopback, driven with
// real keys under a private X server and followed on the game's state channel: online play
// turned on from the options with a typed name, a ranked game played to its end, the run in
// the server's tables with the verified score, the world table kept for the next start, the
// browser's world folder downloading and playing the run; a server stopped during the game
// (the run waits in the outbox and arrives once after a restart); a server behind a proxy
// that delays every byte (the menu goes on drawing and leaving still takes under a second).
#include "server_fixtures.h"
#include "support/game_process.h"
#include "support/test_support.h"
#include "base/base.h"
#include "game/game.h"
#include "replay/replay.h"
#include "scores/scores.h"
#include "ui/ui.h"
#include <allegro.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const int challenge_seed = 1234;

void sleep_ms(int ms)
{
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool file_there(const std::string &path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

int count_in(const std::string &text, const std::string &what)
{
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    n++;
  return n;
}

// The value of key=VALUE in a state line ("" when absent).
std::string value_of(const std::string &line, const std::string &key)
{
  size_t at = line.find(" " + key + "=");
  if (at == std::string::npos)
    return "";
  at += key.size() + 2;
  return line.substr(at, line.find(' ', at) - at);
}

// The replays waiting in a game's outbox.
std::vector<std::string> outbox_runs(const GameProcess &g)
{
  std::vector<std::string> found;
  if (DIR *d = opendir((g.dir + "/online/outbox").c_str())) {
    while (dirent *e = readdir(d)) {
      std::string name = e->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".kvl") == 0)
        found.push_back(name);
    }
    closedir(d);
  }
  return found;
}

// Waits for a line the game may have written before the last line waited for (an answer of
// the background worker comes whenever it comes).
bool seen_or_wait(GameProcess &g, const std::string &pattern, double seconds)
{
  return !last_state(g, pattern).empty() || wait_for_state(g, pattern, seconds);
}

// The world's best scores as the replay tool prints them, asked as nobody in particular.
std::string world_table(const std::string &url, const std::string &scratch)
{
  std::string out;
  run_program("vantrel-replay",
              { "tables", "--server", url, "--account", scratch + "/nobody.json" }, &out);
  return out;
}

// A proxy on loopback that passes every byte on alone, after a delay: a very slow server.
struct SlowProxy {
  int listener = -1;
  int port = 0;
  int target_port = 0;
  std::atomic<bool> stop{ false };
  std::atomic<int> delay{ 0 };  // per byte; may change while links are open
  std::thread thread;
  std::vector<std::thread> links;

  static void relay(int a, int b, const std::atomic<int> *delay_ms, std::atomic<bool> *stop)
  {
    pollfd fds[2] = { { a, POLLIN, 0 }, { b, POLLIN, 0 } };
    while (!*stop) {
      if (poll(fds, 2, 100) <= 0)
        continue;
      bool ended = false;
      for (int i = 0; i < 2 && !ended; i++) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
          continue;
        char c;
        sleep_ms(*delay_ms);
        // A side that has closed (the server gives up on a request this slow) ends the link;
        // MSG_NOSIGNAL, or the write into it would end this whole test with SIGPIPE.
        ended = read(fds[i].fd, &c, 1) != 1 || send(fds[1 - i].fd, &c, 1, MSG_NOSIGNAL) != 1;
      }
      if (ended)
        break;
    }
    close(a);
    close(b);
  }

  bool start(int to_port, int delay_ms)
  {
    target_port = to_port;
    delay = delay_ms;
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(listener, (sockaddr *)&addr, sizeof addr) != 0 || listen(listener, 16) != 0 ||
        getsockname(listener, (sockaddr *)&addr, &len) != 0)
      return false;
    port = ntohs(addr.sin_port);
    thread = std::thread([this] {
      while (!stop) {
        pollfd p = { listener, POLLIN, 0 };
        if (poll(&p, 1, 100) <= 0)
          continue;
        int in = accept(listener, nullptr, nullptr);
        if (in < 0)
          continue;
        int out = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to = {};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons((uint16_t)target_port);
        if (connect(out, (sockaddr *)&to, sizeof to) != 0) {
          close(in);
          close(out);
          continue;
        }
        links.emplace_back(relay, in, out, &delay, &stop);
      }
    });
    return true;
  }

  ~SlowProxy()
  {
    stop = true;
    if (thread.joinable())
      thread.join();
    for (auto &t : links)
      t.join();
    if (listener >= 0)
      close(listener);
  }
};

class OnlineEndToEnd : public testing::Test {
protected:
  void SetUp() override
  {
    if (!display_available())
      GTEST_SKIP() << "needs an X display (scripts/test starts Xvfb)";
    std::string run = VANTREL_RUN_DIR;
    if (!file_there(run + "/vantrel") || !file_there(run + "/data/data.dat") ||
        !file_there(run + "/vantrel-server"))
      GTEST_SKIP() << "the game, its data file or the server is not built";
    ASSERT_TRUE(start_private_display(x));
    scratch = make_scratch_dir("online-e2e");
  }
  void TearDown() override
  {
    if (g.pid > 0 && g.exit_code == -1)
      wait_exit(g, 0.1);
    stop_server(server);
    stop_private_display(x);
  }

  // A real server with its database in the scratch folder, every challenge on one seed;
  // port 0 takes a free one.
  // late_seconds: how long after a game's length its run is taken.
  void start_scores_server(int port = 0, int late_seconds = 30)
  {
    std::string why;
    ASSERT_TRUE(start_server(server,
                             { "--listen", "127.0.0.1:" + std::to_string(port), "--sqlite",
                               scratch + "/scores.db", "--test-fixed-challenge-seed",
                               std::to_string(challenge_seed), "--window-late",
                               std::to_string(late_seconds) },
                             &why))
        << why;
  }

  // A fresh copy of the game whose vantrel.ini names this server. low_tables: every table
  // holds only zero scores, so any finished game earns a highscore and its initials.
  void prepare(const std::string &tag, const std::string &url, bool low_tables = false)
  {
    g = prepare_game(tag);
    write_file(g.dir + "/vantrel.ini", "[online]\nserver = " + url + "\n");
    if (low_tables) {
      ScopedChdir in(g.dir);
      for (HISCORE_TABLE **t : {&score_table, &floor_table, &combo_table}) {
        if (!*t)
          *t = create_hiscore_table();
        reset_hiscore_table(*t, "QMX", 0, 0);
      }
      reset_options(&game_options);
      init_controls(&player_controls);
      save_config();
    }
  }

  // An account made beforehand with the replay tool, which keeps the game's account file.
  void register_with_tool(const std::string &name)
  {
    std::string out;
    ASSERT_EQ(run_program("vantrel-replay", { "register", name, "--server", server.url(),
                                              "--account", g.dir + "/score-account.json" },
                          &out),
              0)
        << out;
  }

  void start_to_menu()
  {
    g.exit_code = -1;
    ASSERT_TRUE(start_game(g, {}));
    ASSERT_TRUE(wait_for_state(g, "menu main item=Start Game", 60));
  }

  // From the main menu: once a challenge is ready, "Start Game" starts it and plays a
  // ranked game on its seed to the end (runs from wall to wall with jumps until the view
  // scrolls, then the fall, jump held after it to end the game, three letters for a
  // highscore) up to the after-game menu. Returns the score of the "game ended" line.
  // started, when set, runs once the game has started.
  void play_ranked_game(int *score, const std::function<void()> &started = nullptr)
  {
    ASSERT_TRUE(seen_or_wait(g, "online challenge*", 30));
    ASSERT_TRUE(choose_menu_item(g, "main", "Start Game", "game started*"));
    ASSERT_EQ(value_of(last_state(g, "online start-wait*"), "game"), "ranked")
        << last_state(g, "online start-wait*");
    ASSERT_EQ(value_of(last_state(g, "game started*"), "seed"), std::to_string(challenge_seed));
    if (started)
      started();
    play_to_after_game_menu(score);
  }

  // The live game that has started, played to its end as play_ranked_game plays it.
  void play_to_after_game_menu(int *score)
  {
    // What the log and the state channel held before this game, for a second game of the
    // same run of the program.
    int scrolls = count_in_log(g, " the view starts to scroll");
    int falls = count_in_log(g, " player fell out");
    int ends = count_states(g, "game ended*"), entries = count_states(g, "screen enter=initials");
    int menus = count_states(g, "menu after-game*");
    int helds = count_states(g, "held screen=initials");
    int letgos = count_states(g, "let-go screen=initials");
    int shown = count_states(g, "initials count=0*");
    int typed = count_states(g, "initials count=3 text=BOT");
    int outboxes = count_states(g, "online outbox*");
    // The keys of a run go to the window in one xdotool command: focusing the window again
    // between them would let the game see the held direction go up.
    std::mt19937 rnd(7);
    auto climbed = [&] {
      return count_in_log(g, " the view starts to scroll") > scrolls ||
             count_in_log(g, " player fell out") > falls;
    };
    send_key_action(g, "keyup", "space");
    for (int run = 0; run < 40 && !climbed(); run++) {
      const char *side = run % 2 ? "Left" : "Right";
      std::string keys = std::string("xdotool keydown ") + side;
      for (int ms = 0; ms < 1000;) {
        int on = 120 + (int)(rnd() % 160), off = 40 + (int)(rnd() % 80);
        keys += " keydown space sleep " + std::to_string(on / 1000.0) + " keyup space sleep " +
                std::to_string(off / 1000.0);
        ms += on + off;
      }
      keys += std::string(" keyup ") + side + " >/dev/null 2>&1";
      ASSERT_EQ(system(keys.c_str()), 0) << keys;
    }
    ASSERT_TRUE(climbed()) << game_log_text(g);
    ASSERT_TRUE(wait_for_log_count(g, " player fell out", falls + 1, 60)) << game_log_text(g);
    // The run goes out at the fall, before the game has ended.
    ASSERT_TRUE(wait_until(10, [&] { return count_states(g, "online outbox*") > outboxes; }));
    EXPECT_EQ(value_of(last_state(g, "online outbox*"), "at"), "fall");
    // Jumps of the climb may already have ended the game after the fall.
    if (count_states(g, "game ended*") == ends) {
      ASSERT_TRUE(hold_key_until(g, "space", "game ended*", 30));
    }
    std::string ended = last_state(g, "game ended*");
    ASSERT_EQ(value_of(ended, "quit"), "no") << ended;
    *score = atoi(value_of(ended, "score").c_str());
    bool menu = wait_until(30, [&] {
      return count_states(g, "screen enter=initials") > entries ||
             count_states(g, "menu after-game*") > menus;
    });
    ASSERT_TRUE(menu) << "neither the initials nor the after-game menu came";
    if (count_states(g, "menu after-game*") == menus) {
      // The player lets go of everything and types three letters once the entry shows;
      // if something still counted as held, the entry says so and waits for the let-go.
      ASSERT_TRUE(send_key_action(g, "keyup", "space Left Right"));
      ASSERT_TRUE(wait_until(30, [&] { return count_states(g, "initials count=0*") > shown; }))
          << "the entry never showed";
      if (count_states(g, "held screen=initials") > helds) {
        ASSERT_TRUE(wait_until(30, [&] {
          return count_states(g, "let-go screen=initials") > letgos;
        })) << "the entry never saw every key let go";
      }
      ASSERT_TRUE(send_key_action(g, "type --delay 150", "bot"));
      ASSERT_TRUE(wait_until(30, [&] {
        return count_states(g, "initials count=3 text=BOT") > typed;
      })) << "the typed letters were not taken: " << last_state(g, "initials count=*") << ", "
          << count_states(g, "held screen=initials") - helds << " held, "
          << count_states(g, "let-go screen=initials") - letgos << " let-go";
    }
    ASSERT_TRUE(wait_until(30, [&] { return count_states(g, "menu after-game*") > menus; }));
  }

  void leave_from_after_game_menu()
  {
    ASSERT_TRUE(choose_menu_item(g, "after-game", "Main Menu", "menu main*"));
    ASSERT_TRUE(leave_through_exit(g));
    ASSERT_EQ(wait_exit(g, 30), 0) << game_log_text(g);
  }

  GameProcess g;
  PrivateDisplay x;
  ServerProcess server;
  std::string scratch;
};

// The daily climb played twice: the first attempt alone, the second against the ghost of the
// first; the day's table lists the better of the two, and the title shows it as the leader.
TEST_F(OnlineEndToEnd, TheDailyClimbTwiceCountsTheBetterAttemptAndTheTitleShowsTheLeader)
{
  ASSERT_NO_FATAL_FAILURE(start_scores_server());
  prepare("daily", server.url(), true);
  ASSERT_NO_FATAL_FAILURE(register_with_tool("Climber"));
  ASSERT_NO_FATAL_FAILURE(start_to_menu());
  ASSERT_TRUE(seen_or_wait(g, "online daily day=*", 30));
  std::string seed = value_of(last_state(g, "online daily day=*"), "seed");
  ASSERT_NE(seed, "");

  int scores[2], typed_entries = 0;
  for (int attempt = 0; attempt < 2; attempt++) {
    SCOPED_TRACE(attempt);
    ASSERT_TRUE(seen_or_wait(g, "online daily-challenge*", 30));
    int ghosts = count_states(g, "ghost started*");
    ASSERT_TRUE(choose_menu_item(g, "main", "Daily Climb", "daily started*"));
    ASSERT_TRUE(wait_for_state(g, "game started mode=live seed=" + seed));
    int dailies = count_states(g, "online daily day=*");
    int sent = count_states(g, "online sent*");
    if (attempt == 0) {
      EXPECT_EQ(count_states(g, "ghost started*"), ghosts) << "no attempt yet, no ghost";
    } else {
      // The ghost is the first attempt: the player's best today.
      std::string ghost = last_state(g, "ghost started*");
      EXPECT_EQ(value_of(ghost, "name"), "Climber") << ghost;
      EXPECT_EQ(value_of(ghost, "score"), std::to_string(scores[0])) << ghost;
    }
    ASSERT_NO_FATAL_FAILURE(play_to_after_game_menu(&scores[attempt]));
    // Over tables of zeros, every attempt that scores takes its three typed letters. The
    // day's seed is drawn anew for each run of the test, and on some shafts the scripted
    // climber falls out from the first floor with nothing scored: no highscore then.
    typed_entries += scores[attempt] > 0;
    EXPECT_EQ(count_states(g, "initials count=3 text=BOT"), typed_entries)
        << "score " << scores[attempt];
    // The run goes out at the fall, before the game's end.
    ASSERT_TRUE(wait_until(30, [&] { return count_states(g, "online sent*") > sent; }));
    EXPECT_EQ(value_of(last_state(g, "online sent*"), "score"), std::to_string(scores[attempt]));
    // The day's table is fetched again once the attempt is in.
    ASSERT_TRUE(wait_until(30, [&] { return count_states(g, "online daily day=*") > dailies; }));
    ASSERT_TRUE(choose_menu_item(g, "after-game", "Main Menu", "menu main*"));
  }
  int best = scores[0] > scores[1] ? scores[0] : scores[1];
  std::string daily = last_state(g, "online daily day=*");
  EXPECT_EQ(value_of(daily, "entries"), "1") << daily;
  EXPECT_EQ(value_of(daily, "best"), std::to_string(best)) << daily;
  std::string title;
  EXPECT_TRUE(wait_until(30, [&] {
    title = last_state(g, "title daily day=*");
    return value_of(title, "leader") == "Climber" && value_of(title, "score") == std::to_string(best);
  })) << title;

  // The replay tool, asking as nobody, sees the same: the seed and the better attempt.
  std::string out;
  ASSERT_EQ(run_program("vantrel-replay", { "daily", "--server", server.url(), "--account",
                                            scratch + "/nobody.json" },
                        &out),
            0)
      << out;
  EXPECT_NE(out.find(": seed " + seed + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Climber           score=" + std::to_string(best) + " "), std::string::npos)
      << out;
  EXPECT_EQ(count_in(out, "score="), 1) << out;
  ASSERT_TRUE(leave_through_exit(g));
  EXPECT_EQ(wait_exit(g, 30), 0) << game_log_text(g);
}

TEST_F(OnlineEndToEnd, TurnedOnFromTheMenuARankedGameReachesTheWorldTablesAndTheBrowser)
{
  ASSERT_NO_FATAL_FAILURE(start_scores_server());
  // No server set: the game learns its address from the player.
  g = prepare_game("online");
  write_file(g.dir + "/vantrel.ini", "[vantrel]\nscale = 1\n");
  ASSERT_NO_FATAL_FAILURE(start_to_menu());

  // Options > Game Options > Online Play: the server's address, then a typed name; the
  // message box says how it went.
  ASSERT_TRUE(choose_menu_item(g, "main", "Options", "menu options*"));
  ASSERT_TRUE(choose_menu_item(g, "options", "Game Options", "menu game-options*"));
  // The text field opens once Enter is let go.
  ASSERT_TRUE(move_menu_cursor(g, "game-options", "Online Play"));
  press_key(g, "Return", MENU_HOLD_MS);
  ASSERT_TRUE(wait_for_state(g, "field state=open text=https://", 10));
  // Plain HTTP to another machine is refused, and the address asked again.
  ASSERT_TRUE(clear_field(g));
  ASSERT_TRUE(type_into_field(g, "http://example.org"));
  ASSERT_TRUE(hold_key_until(g, "Return", "field state=enter*"));
  ASSERT_TRUE(wait_for_state(g, "dialog ask=no text=Not a score server's address:*"));
  ASSERT_TRUE(hold_key_until(g, "Return", "answer*"));
  ASSERT_TRUE(wait_for_state(g, "field state=open text=http://example.org", 10));
  ASSERT_TRUE(clear_field(g));
  ASSERT_TRUE(type_into_field(g, server.url() + "/"));
  ASSERT_TRUE(hold_key_until(g, "Return", "field state=enter*"));
  ASSERT_TRUE(wait_for_log(g, "Online play with " + server.url() + "\n", 10)) << game_log_text(g);
  EXPECT_EQ(read_file(g.dir + "/vantrel.ini"),
            "[vantrel]\nscale = 1\n\n[online]\nserver = " + server.url() + "\n");
  ASSERT_TRUE(wait_for_state(g, "field state=open*", 10));
  ASSERT_TRUE(type_into_field(g, "Tester"));
  ASSERT_TRUE(hold_key_until(g, "Return", "field state=enter*"));
  ASSERT_TRUE(wait_for_state(g, "online registered name=Tester", 20));
  ASSERT_TRUE(wait_for_state(g, "dialog ask=no text=Online play is on. | Playing online as Tester."));
  ASSERT_TRUE(hold_key_until(g, "Return", "answer*"));
  std::string account = read_file(g.dir + "/score-account.json");
  EXPECT_NE(account.find("\"Tester\""), std::string::npos) << account;
  struct stat st;
  ASSERT_EQ(stat((g.dir + "/score-account.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(choose_menu_item(g, "game-options", "Back", "menu options*"));
  ASSERT_TRUE(choose_menu_item(g, "options", "Back", "menu main*"));

  // Two runs before it that score nothing (two games on the challenges' seed whose player
  // falls at once), another player's first, then one of Tester's own: Tester stands second
  // on every table.
  const std::string falls = "11 18\n4 2\n7 18\n2 2\n10 18\n4 2\n10 18\n2 2\n13 17\n3 1\n"
                            "13 17\n4 1\n10 17\n3 1\n10 17\n5 1\n";
  write_file(scratch + "/ahead.script", falls);
  write_file(scratch + "/own.script", "1 0\n" + falls);
  std::string out;
  for (const char *name : { "ahead", "own" })
    ASSERT_EQ(run_program("vantrel-replay",
                          { "make", "--seed", std::to_string(challenge_seed), "--rejump", "-1",
                            "--input", scratch + "/" + name + ".script",
                            scratch + "/" + name + ".kvl" },
                          &out),
              0)
        << out;
  ASSERT_EQ(run_program("vantrel-replay", { "register", "Ahead", "--server", server.url(),
                                            "--account", scratch + "/ahead.json" },
                        &out),
            0)
      << out;
  for (const std::string &account : { scratch + "/ahead.json", g.dir + "/score-account.json" }) {
    std::string kvl = scratch + (account == g.dir + "/score-account.json" ? "/own.kvl"
                                                                          : "/ahead.kvl");
    ASSERT_EQ(run_program("vantrel-replay", { "challenge", "--account", account }, &out), 0)
        << out;
    // Taken once its game could have been played (three seconds).
    EXPECT_TRUE(wait_until(30, [&] {
      return run_program("vantrel-replay", { "submit", kvl, "--account", account }, &out) == 0;
    })) << out;
  }

  // A ranked game: the run goes out, and the server's verified score is the game's own.
  int score = -1;
  ASSERT_NO_FATAL_FAILURE(play_ranked_game(&score));
  // A climb scores; a score of 0 would prove little about the server's verification.
  EXPECT_GT(score, 0);
  ASSERT_TRUE(seen_or_wait(g, "online outbox*", 10));
  ASSERT_TRUE(seen_or_wait(g, "online sent*", 30));
  std::string sent = last_state(g, "online sent*");
  EXPECT_EQ(value_of(sent, "score"), std::to_string(score)) << sent;
  EXPECT_EQ(value_of(sent, "all"), "1") << "a run that scores is first: " << sent;
  EXPECT_EQ(value_of(sent, "before"), "2,2,2") << "the server said where Tester stood: " << sent;
  // The line that says so lies inside the after-game box (120, 140)-(500, 310), in the band
  // under the menu's items.
  std::string line;
  ASSERT_TRUE(wait_until(10, [&] {
    line = last_state(g, "after-game online*");
    return line.find("text=World rank:") != std::string::npos;
  })) << line;
  int lx = atoi(value_of(line, "x").c_str()), ly = atoi(value_of(line, "y").c_str());
  int lw = atoi(value_of(line, "w").c_str()), lh = atoi(value_of(line, "h").c_str());
  EXPECT_TRUE(lx >= 120 && lx + lw <= 500 && ly >= 270 && ly + lh <= 310) << line;
  // It says what the run changed, as the server's answer shows.
  EXPECT_NE(line.find(" text=World rank: #1 today, #1 this week, #1 all time. Up 1 place "
                      "today, 1 this week, 1 all time"),
            std::string::npos)
      << line;
  std::string info;
  run_program("vantrel-replay", { "info", g.dir + "/replays/last_game.kvl" }, &info);
  EXPECT_NE(info.find("seed: " + std::to_string(challenge_seed)), std::string::npos) << info;
  std::string table = world_table(server.url(), scratch);
  EXPECT_NE(table.find("Tester"), std::string::npos) << table;
  EXPECT_NE(table.find(std::to_string(score)), std::string::npos) << table;
  EXPECT_TRUE(outbox_runs(g).empty()) << "the sent run is still in the outbox";
  // The tables come after the next challenge; they are kept on disk.
  ASSERT_TRUE(seen_or_wait(g, "online tables*", 30));
  ASSERT_NO_FATAL_FAILURE(leave_from_after_game_menu());

  // The next start shows the world table it kept, with the run in it.
  EXPECT_NE(read_file(g.dir + "/online/tables.txt").find("Tester\t" + std::to_string(score)),
            std::string::npos)
      << read_file(g.dir + "/online/tables.txt");
  // Each row keeps the day its run was entered (UTC), for the browser's date column.
  char today[16];
  time_t now = time(nullptr);
  strftime(today, sizeof today, "%Y-%m-%d", gmtime(&now));
  EXPECT_NE(read_file(g.dir + "/online/tables.txt").find("\t" + std::string(today) + "\n"),
            std::string::npos)
      << read_file(g.dir + "/online/tables.txt");
  ASSERT_NO_FATAL_FAILURE(start_to_menu());
  EXPECT_TRUE(wait_for_log(g, " world tables of ", 1)) << game_log_text(g);

  // The browser: "..", the world folder, the last game. In the world folder, "..", then the
  // run, downloaded, checked and played.
  ASSERT_TRUE(choose_menu_item(g, "main", "Load Replay", "browser folder=*"));
  std::string listing = last_state(g, "browser folder=*");
  EXPECT_EQ(value_of(listing, "entries"), "3") << listing;
  ASSERT_TRUE(hold_key_until(g, "Down", "menu browser item=world"));
  ASSERT_TRUE(hold_key_until(g, "Return", "browser folder=*"));
  listing = last_state(g, "browser folder=*");
  EXPECT_NE(listing.find("/online/world "), std::string::npos) << listing;
  EXPECT_EQ(value_of(listing, "entries"), "3") << "\"..\", Tester's run and Ahead's: " << listing;
  ASSERT_TRUE(hold_key_until(g, "Down", "menu browser item=*"));
  std::string chosen = value_of(last_state(g, "menu browser item=*"), "item");
  ASSERT_NE(chosen, "..");
  ASSERT_TRUE(hold_key_until(g, "Return", "online download*", 30));
  std::string download = last_state(g, "online download*");
  EXPECT_EQ(value_of(download, "result"), "ok") << download;
  EXPECT_EQ(value_of(download, "run") + ".kvl", chosen);
  ASSERT_TRUE(wait_for_state(g, "game started mode=replay*", 20));
  EXPECT_EQ(value_of(last_state(g, "game started*"), "seed"), std::to_string(challenge_seed));
  EXPECT_EQ(read_file(g.dir + "/online/world/" + chosen), read_file(g.dir + "/replays/last_game.kvl"))
      << "the downloaded replay is the game that was sent";
  // It plays under its player's online name, not the name stored inside the replay.
  REPLAY *kept = load_replay((g.dir + "/replays/last_game.kvl").c_str());
  ASSERT_TRUE(kept);
  std::string inside(kept->name, strnlen(kept->name, sizeof kept->name));
  destroy_replay(kept);
  EXPECT_NE(inside, "Tester");
  EXPECT_TRUE(seen_or_wait(g, "replay watch name=Tester", 10)) << "inside the replay: " << inside;
  ASSERT_TRUE(hold_key_until(g, "Escape", "game ended*"));
  ASSERT_TRUE(hold_key_until(g, "Escape", "menu main*"));
  ASSERT_TRUE(leave_through_exit(g));
  EXPECT_EQ(wait_exit(g, 30), 0);
}

TEST_F(OnlineEndToEnd, ARunFinishedWhileTheServerIsDownArrivesOnceAfterARestart)
{
  // A server that takes a run long after its game: the restart below takes its time.
  ASSERT_NO_FATAL_FAILURE(start_scores_server(0, 600));
  prepare("online-down", server.url(), true);
  ASSERT_NO_FATAL_FAILURE(register_with_tool("Keeper"));
  ASSERT_NO_FATAL_FAILURE(start_to_menu());
  ASSERT_TRUE(seen_or_wait(g, "online challenge*", 30));
  int port = server.port;

  // The game starts, the server goes, the game ends with no server: the run waits in the
  // outbox.
  int score = -1;
  ASSERT_NO_FATAL_FAILURE(play_ranked_game(&score, [&] { stop_server(server); }));
  ASSERT_TRUE(seen_or_wait(g, "online outbox*", 10));
  ASSERT_TRUE(seen_or_wait(g, "online later*", 30));
  ASSERT_EQ(outbox_runs(g).size(), 1u);
  std::string info;
  run_program("vantrel-replay", { "info", g.dir + "/online/outbox/" + outbox_runs(g)[0] }, &info);
  EXPECT_NE(info.find("seed: " + std::to_string(challenge_seed)), std::string::npos) << info;
  ASSERT_NO_FATAL_FAILURE(leave_from_after_game_menu());

  // The server back on its port and its database; the next start sends the run.
  ASSERT_NO_FATAL_FAILURE(start_scores_server(port, 600));
  ASSERT_NO_FATAL_FAILURE(start_to_menu());
  EXPECT_TRUE(wait_for_log(g, " 1 run(s) waiting to be sent", 1)) << game_log_text(g);
  ASSERT_TRUE(seen_or_wait(g, "online sent*", 30));
  EXPECT_EQ(value_of(last_state(g, "online sent*"), "score"), std::to_string(score));
  EXPECT_TRUE(outbox_runs(g).empty());
  ASSERT_TRUE(leave_through_exit(g));
  ASSERT_EQ(wait_exit(g, 30), 0);

  // And once only: another start has nothing left to send.
  ASSERT_NO_FATAL_FAILURE(start_to_menu());
  ASSERT_TRUE(seen_or_wait(g, "online challenge*", 30));
  EXPECT_EQ(game_log_text(g).find("waiting to be sent"), std::string::npos) << game_log_text(g);
  EXPECT_TRUE(last_state(g, "online sent*").empty());
  ASSERT_TRUE(leave_through_exit(g));
  ASSERT_EQ(wait_exit(g, 30), 0);
  std::string table = world_table(server.url(), scratch);
  EXPECT_EQ(count_in(table, "Keeper"), 1) << table;
}

// The challenge is ready, then every byte to the server takes 40 ms: "Start Game" waits
// for the start no longer than it may, drawing the menu all the while, and plays an
// ordinary game; the challenge stays for the next one.
TEST_F(OnlineEndToEnd, AStartWithoutAnAnswerInTimePlaysAnOrdinaryGameAtOnce)
{
  ASSERT_NO_FATAL_FAILURE(start_scores_server());
  SlowProxy proxy;
  ASSERT_TRUE(proxy.start(server.port, 0));
  std::string through = "http://127.0.0.1:" + std::to_string(proxy.port);
  prepare("online-start-slow", through);
  ASSERT_NO_FATAL_FAILURE(register_with_tool("Hasty"));
  std::string account = read_file(g.dir + "/score-account.json");
  size_t at = account.find(server.url());
  ASSERT_NE(at, std::string::npos) << account;
  account.replace(at, server.url().size(), through);
  write_file(g.dir + "/score-account.json", account);
  chmod((g.dir + "/score-account.json").c_str(), 0600);
  ASSERT_NO_FATAL_FAILURE(start_to_menu());
  ASSERT_TRUE(seen_or_wait(g, "online challenge*", 30));
  ASSERT_TRUE(seen_or_wait(g, "online tables*", 30));  // the worker is free again
  std::string challenge = value_of(last_state(g, "online challenge*"), "id");
  proxy.delay = 40;

  ASSERT_TRUE(choose_menu_item(g, "main", "Start Game", "game started*"));
  std::string wait = last_state(g, "online start-wait*");
  printf("%s\n", wait.c_str());
  EXPECT_EQ(value_of(wait, "game"), "ordinary") << wait;
  // The menu drew while it waited, and the wait ended when it had to (the line says how
  // long it took and how many frames it drew: at 50 a second, about 25).
  EXPECT_GT(atoi(value_of(wait, "frames").c_str()), 0) << wait;
  EXPECT_LT(atoi(value_of(wait, "ms").c_str()), 1000) << wait;  // 500 unless the machine stalls
  EXPECT_EQ(value_of(last_state(g, "online ordinary*"), "challenge"), challenge);
  EXPECT_EQ(value_of(last_state(g, "game started*"), "mode"), "live");
  EXPECT_TRUE(wait_for_log(g, "ordinary game: no answer in time", 5)) << game_log_text(g);
}

TEST_F(OnlineEndToEnd, ASlowServerLeavesTheMenuDrawingAndLeavingStaysUnderASecond)
{
  ASSERT_NO_FATAL_FAILURE(start_scores_server());
  SlowProxy proxy;
  ASSERT_TRUE(proxy.start(server.port, 40));
  std::string slow = "http://127.0.0.1:" + std::to_string(proxy.port);
  prepare("online-slow", slow);
  ASSERT_NO_FATAL_FAILURE(register_with_tool("Patient"));
  // The account names the server the game reaches through the proxy.
  std::string account = read_file(g.dir + "/score-account.json");
  size_t at = account.find(server.url());
  ASSERT_NE(at, std::string::npos) << account;
  account.replace(at, server.url().size(), slow);
  write_file(g.dir + "/score-account.json", account);
  chmod((g.dir + "/score-account.json").c_str(), 0600);
  std::string stats = g.dir + "/menu-frames.txt";
  setenv("VANTREL_MENU_STATS", stats.c_str(), 1);
  ASSERT_NO_FATAL_FAILURE(start_to_menu());
  unsetenv("VANTREL_MENU_STATS");

  // Ten seconds of menu while the challenge crawls in byte by byte: it does not arrive, and
  // the menu goes on drawing all the while: its count (written every 50 frames) grows in
  // each half. A menu that waited for the call would stand still. (The frames per second it
  // keeps is bench_online_frames' figure.)
  ASSERT_TRUE(wait_for_log(g, "Online play with", 1));
  ASSERT_TRUE(wait_until(10, [&] { return !read_file(stats).empty(); }));
  long first = atol(read_file(stats).c_str());
  EXPECT_FALSE(wait_until(5, [&] { return !last_state(g, "online challenge*").empty(); }))
      << "the proxy was not slow enough to matter";
  long middle = atol(read_file(stats).c_str());
  EXPECT_FALSE(wait_until(5, [&] { return !last_state(g, "online challenge*").empty(); }))
      << "the proxy was not slow enough to matter";
  long last = atol(read_file(stats).c_str());
  EXPECT_GT(middle, first) << "no frame in the first five seconds of the call";
  EXPECT_GT(last, middle) << "no frame in the last five seconds of the call";

  // Leaving while a call is still on its way: the worker is let go within the wait allowed.
  ASSERT_TRUE(leave_through_exit(g));
  ASSERT_TRUE(seen_or_wait(g, "online stopped*", 5));
  std::string stopped = last_state(g, "online stopped*");
  EXPECT_LT(atoi(value_of(stopped, "ms").c_str()), 1000) << stopped;
  EXPECT_EQ(wait_exit(g, 30), 0);
}

}  // namespace
