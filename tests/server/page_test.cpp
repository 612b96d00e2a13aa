// The score server's web pages: in-process on a real SQLite file (what each page shows, the
// cache following every change, the feed as XML checked by xmllint, the size of the tables
// page), and the real server process in headless Chromium at a phone's and a desktop's
// size, checked by axe-core, with a screenshot of each page kept for a look.
#include "server/service.h"
#include "server_fixtures.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <ctime>

using namespace vantrel_server;
using json = nlohmann::json;

namespace {

// The whole in-process clock hangs on this value. It lies 5 h 46 min 40 s past midnight UTC, so
// runs dated a few seconds or minutes earlier still fall on 6 December; a value close to midnight
// would break the "today" and daily checks.
const int64_t start_ms = 1765000000000LL;  // Saturday 6 December 2025, 05:46 UTC
const std::string web_dir = std::string(VANTREL_RUN_DIR) + "/web";

// Runs stored straight into the database: the pages show what storage holds, and the
// fixture's replay stands in for each (a distinct hash makes each its own run).
struct Runs {
  // Borrowed, not owned: the storage must outlive this object.
  Storage &storage;
  // Counts the runs of this object only, so a second Runs on the same database would start again
  // at hash-1.
  int next = 0;
  int64_t player(const std::string &name)
  {
    std::string key = name;
    // The key is the name in lower case. The cast matters because tolower is undefined for a
    // negative char.
    for (char &c : key)
      c = (char)tolower((unsigned char)c);
    // The result is dereferenced unchecked, so a test must give names that storage will add.
    return *storage.add_player(name, key, std::string(64, '0'), start_ms);
  }
  // Makes a challenge and then its run, both dated `when`, and returns the run's id. Nothing is
  // verified on this path, so score, floor and combo are free and need not match the replay. A
  // refused run fails the test but does not stop it.
  int64_t run(int64_t player, int score, int floor, int combo, int64_t when,
              const std::string &daily = "")
  {
    NewRun r;
    r.player_id = player;
    r.challenge_id = daily.empty() ? storage.add_challenge(player, FIXTURE_SEED, when)
                                   : storage.add_daily_challenge(player, FIXTURE_SEED, when, daily);
    // Passes are the same for each run, so every run page shows the fixture's length whatever its
    // score.
    r.score = score, r.floor = floor, r.combo = combo, r.passes = FIXTURE_PASSES;
    r.replay_hash = "hash-" + std::to_string(++next);
    r.replay = fixture_replay();
    r.submitted_ms = when;
    AddRunResult a = storage.add_run(r);
    EXPECT_EQ(AddRunResult::added, a.kind);
    return a.run_id;
  }
};

// Drives a Service by direct calls, with no socket, on a new database and with a clock the test
// can move. Tests write to the storage behind the service's back and then ask for pages, so a
// stale cached page shows up as a failure.
class PageTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    ASSERT_TRUE(start_headless_rules());
    dir = make_scratch_dir("pages");
    storage = open_sqlite_storage(dir + "/scores.db");
    ServiceOptions o;
    o.rules_version = "1.3.1";
    o.threaded_verification = false;
    // All requests made through get come from one address, so a limit per address would count them
    // together.
    o.address_rate = 0;
    // The angle brackets are there to be escaped: the page must show them as &lt; and &gt;.
    o.server_name = "Club <Night>";
    // The slash at the end is deliberate. The join box must show the address without it, and links
    // built from it must not get a double slash.
    o.public_url = "https://scores.example.org/";
    o.web_dir = web_dir;
    // The clock is read from `now` at each call, so changing the member moves the service's time
    // at once.
    service = std::make_unique<Service>(*storage, o, [this] { return now; });
  }

  // Returns the answer by value, which works only if handle calls back before it returns: the
  // callback writes to a local by reference.
  Response get(const std::string &target)
  {
    Request r{"GET", target, "", "", "192.0.2.1", "scores.example.org"};
    Response out;
    service->handle(r, [&](Response answer) { out = answer; });
    return out;
  }

  // Plain substring search. Checks for a run's link therefore mostly include the closing quote, or
  // /runs/1 would also match /runs/10.
  static bool has(const std::string &page, const std::string &text)
  {
    return page.find(text) != std::string::npos;
  }

  std::string dir;
  // Declared before the service, which holds a reference to it: members are destroyed in reverse
  // order, so the service goes first.
  std::unique_ptr<Storage> storage;
  std::unique_ptr<Service> service;
  int64_t now = start_ms;
};

// One long story on one database: each step relies on the runs, ids and cached pages left by those
// before it. Ids count up from 1, so Mira has runs 1 and 3, Tom has run 2, and the daily run added
// later is 4.
TEST_F(PageTest, TablesRunAndPlayerPagesShowWhatIsStoredAndFollowEveryChange)
{
  Runs runs{*storage};
  int64_t mira = runs.player("Mira K"), tom = runs.player("Tom<b>");
  const int64_t day = 24LL * 3600 * 1000;
  // Ten days back gives 26 November at the same time of day. It is Mira's best on all three
  // boards, so it must be on the all-time page and missing from today's.
  int64_t old_run = runs.run(mira, 900, 30, 6, start_ms - 10 * day);
  int64_t today = runs.run(tom, 400, 40, 9, start_ms - 1000);
  runs.run(mira, 300, 12, 3, start_ms - 500);

  Response all = get("/");
  ASSERT_EQ(200, all.status);
  EXPECT_EQ("text/html; charset=utf-8", all.content_type);
  const std::string &h = all.body;
  // The game's art and colours, the site's name escaped, the three boards with headers.
  EXPECT_TRUE(has(h, "<img src=\"/art/logo.png\" alt=\"Vantrel\" width=\"")) << h;
  EXPECT_TRUE(has(h, "--gold:#")) << "the palette from the game's content";
  EXPECT_TRUE(has(h, "Club &lt;Night&gt;"));
  for (const char *caption : {">Score</caption>", ">Floor</caption>", ">Best combo</caption>"})
    EXPECT_TRUE(has(h, caption)) << caption;
  EXPECT_TRUE(has(h, "<th scope=\"col\" class=\"l\">Player</th>"));
  EXPECT_TRUE(has(h, "<a href=\"/players/" + std::to_string(tom) + "\">Tom&lt;b&gt;</a>"));
  EXPECT_TRUE(has(h, "<a href=\"/runs/" + std::to_string(old_run) + "\">")) << h;
  EXPECT_TRUE(has(h, "<time datetime=\"2025-11-26T05:46:40Z\">26 Nov</time>")) << h;
  EXPECT_TRUE(has(h, "<pre>https://scores.example.org</pre>")) << "the join box";
  EXPECT_TRUE(has(h, "<a href=\"/\" aria-current=\"page\">All time</a>"));

  // Today: only today's runs, by the time of day.
  Response t = get("/?period=today");
  EXPECT_FALSE(has(t.body, "/runs/" + std::to_string(old_run) + "\""));
  EXPECT_TRUE(has(t.body, "<time datetime=\"2025-12-06T05:46:39Z\">05:46</time>")) << t.body;

  // The daily climb's table: today's day, by score.
  Response d = get("/?period=daily");
  EXPECT_TRUE(has(d.body, "<h2>Daily climb, 2025-12-06</h2>")) << d.body;
  EXPECT_TRUE(has(d.body, "<a href=\"/?period=daily\" aria-current=\"page\">Daily climb</a>"));
  // Three runs are stored by now, two of them from today, so an empty table proves that ordinary
  // runs are kept out.
  EXPECT_TRUE(has(d.body, "No runs yet.")) << "no run was a daily challenge's";
  int64_t daily = runs.run(mira, 250, 20, 5, start_ms - 200, "2025-12-06");
  // Same target as before: the empty table made a moment ago must not be served again.
  d = get("/?period=daily");
  EXPECT_TRUE(has(d.body, "<a href=\"/runs/" + std::to_string(daily) + "\">")) << d.body;
  EXPECT_FALSE(has(d.body, "<a href=\"/runs/" + std::to_string(today) + "\">"));

  // The run page: its facts, replay, the clip's place, and how to watch it.
  Response r = get("/runs/" + std::to_string(today));
  ASSERT_EQ(200, r.status);
  EXPECT_TRUE(has(r.body, "Run " + std::to_string(today) + " by <a href=\"/players/"));
  EXPECT_TRUE(has(r.body, "<dt>Floor</dt><dd>40</dd>"));
  // The fixture's 9.74 s are cut to whole seconds, not rounded up to 0:10.
  EXPECT_TRUE(has(r.body, "<dt>Length</dt><dd>0:09</dd>"));
  // Tom's floor 40 beats Mira's 30, 20 and 12, though his score of 400 is below her 900.
  EXPECT_TRUE(has(r.body, "<dt>All time, Floor</dt><dd>#1</dd>")) << r.body;
  EXPECT_TRUE(has(r.body, "href=\"/api/runs/" + std::to_string(today) + "/replay\""));
  EXPECT_TRUE(has(r.body, "vantrel-replay fetch " + std::to_string(today) +
                            " --server https://scores.example.org"));
  EXPECT_TRUE(has(r.body, "src=\"/art/poster.png\"")) << "no clip: the poster";

  // The player page: best per board with rank, recent runs newest first.
  Response p = get("/players/" + std::to_string(mira));
  ASSERT_EQ(200, p.status);
  EXPECT_TRUE(has(p.body, "<h2>Mira K</h2>"));
  EXPECT_TRUE(has(p.body, "Best runs of all time"));
  // Run 1 can also be linked among the best runs, so rfind takes its last link, the one in the
  // recent runs, and compares it with the first link to run 3.
  size_t newest = p.body.find("/runs/3\""), oldest = p.body.rfind("/runs/1\"");
  EXPECT_LT(newest, oldest) << p.body;
  EXPECT_FALSE(has(p.body, std::string(64, '0'))) << "no secret hash on a page";

  // Unknown ids, an id that is no number and an unknown path all get the same 404.
  for (const char *missing : {"/runs/999", "/players/999", "/runs/x", "/nothing"}) {
    Response m = get(missing);
    EXPECT_EQ(404, m.status) << missing;
  }

  // A new run shows on the next request, from the same cache key.
  int64_t fresh = runs.run(tom, 5000, 50, 20, start_ms);
  EXPECT_TRUE(has(get("/").body, "/runs/" + std::to_string(fresh) + "\""));
  EXPECT_TRUE(has(get("/players/" + std::to_string(tom)).body, "/runs/" + std::to_string(fresh)));
  // A renamed player is renamed everywhere.
  ASSERT_EQ(1, storage->rename_player(tom, "Tomasz", "tomasz"));
  // No run was added since the last request for this page, so the rename alone must make the
  // cached copy out of date.
  EXPECT_TRUE(has(get("/").body, ">Tomasz</a>"));
  EXPECT_TRUE(has(get("/runs/" + std::to_string(fresh)).body, ">Tomasz</a>"));
  // A deleted player's runs leave every page.
  ASSERT_TRUE(storage->delete_player(tom));
  EXPECT_FALSE(has(get("/").body, ">Tomasz</a>"));
  EXPECT_EQ(404, get("/runs/" + std::to_string(fresh)).status);
  // The next day's "today" starts empty.
  now += 24LL * 3600 * 1000;
  // Only the clock has moved, to 7 December. Mira's runs of the 6th are still stored but no longer
  // count as today's.
  EXPECT_TRUE(has(get("/?period=today").body, "No runs yet."));

  Response logo = get("/art/logo.png");
  EXPECT_EQ(200, logo.status);
  EXPECT_EQ("image/png", logo.content_type);
  EXPECT_EQ(read_file(web_dir + "/logo.png"), logo.body);
  EXPECT_EQ(404, get("/art/../scores.db").status);
}

// Entries are counted per board, not per run. Run 1 opens all three boards (3), run 2 takes floor
// with 12 over 10 and only ties the combo of 2 (1), run 3 takes none, run 4 takes score and combo
// (2): 6 in all.
TEST_F(PageTest, TheFeedIsAtomWithOneEntryPerRecord)
{
  Runs runs{*storage};
  int64_t a = runs.player("Ana"), b = runs.player("Bo & Co");
  runs.run(a, 100, 10, 2, start_ms - 5000);  // first: a record on every board
  runs.run(b, 90, 12, 2, start_ms - 4000);   // floor only
  runs.run(a, 80, 5, 1, start_ms - 3000);    // none
  runs.run(b, 150, 11, 7, start_ms - 2000);  // score and combo
  Response f = get("/feed.atom");
  ASSERT_EQ(200, f.status);
  EXPECT_EQ("application/atom+xml; charset=utf-8", f.content_type);
  std::string file = dir + "/feed.atom", out;
  write_file(file, f.body);
  // xmllint exits with 0 only if the file parses, so a bare & from "Bo & Co" would fail here.
  ASSERT_EQ(0, run_command({"xmllint", "--noout", file}, &out)) << out << f.body;
  // Atom elements are in a namespace, so a plain //entry would match nothing; local-name()
  // compares the name without it.
  ASSERT_EQ(0, run_command({"xmllint", "--xpath",
                            "count(//*[local-name()='entry'])", file}, &out)) << out;
  EXPECT_EQ("6", out.substr(0, out.find_first_of("\n")));
  ASSERT_EQ(0, run_command({"xmllint", "--xpath",
                            "string(//*[local-name()='entry'][1]/*[local-name()='title'])", file},
                           &out));
  // The first entry belongs to the newest run, with its score record ahead of its combo record.
  // xmllint gives the text decoded, hence the plain &.
  EXPECT_EQ("Bo & Co set the score record: 150 points", out.substr(0, out.find('\n')));
  EXPECT_TRUE(has(f.body, "<link href=\"https://scores.example.org/runs/4\"/>")) << f.body;
}

TEST_F(PageTest, AHiddenRunLeavesEveryPageOnTheNextRequest)
{
  Runs runs{*storage};
  int64_t a = runs.player("Ana"), b = runs.player("Bo");
  int64_t kept = runs.run(a, 100, 10, 2, start_ms - 5000);
  // Best on every board and a record when it was set, so it shows on the tables, on Bo's page and
  // in the feed until it is hidden.
  int64_t hidden = runs.run(b, 900, 90, 9, start_ms - 4000);
  std::string id = std::to_string(hidden), link = "/runs/" + id + "\"";
  const std::vector<std::string> pages = {"/", "/?period=today", "/?period=week",
                                          "/players/" + std::to_string(b), "/feed.atom"};
  for (const std::string &p : pages)  // each made and cached with the run
    EXPECT_TRUE(has(get(p).body, link)) << p;
  EXPECT_EQ(200, get("/runs/" + id).status);

  // Goes straight to storage, so the service is not told: it has to notice the change by itself on
  // the next request.
  ASSERT_EQ(1, storage->set_run_hidden(hidden, true, ModeratorAction{"mod", "cheating", start_ms}));
  for (const std::string &p : pages) {
    Response r = get(p);
    EXPECT_FALSE(has(r.body, link)) << p << "\n" << r.body;
  }
  EXPECT_EQ(404, get("/runs/" + id).status);
  EXPECT_EQ(404, get("/api/runs/" + id + "/replay").status);
  // The other run must stay, or a page that had simply gone empty would pass the checks above.
  EXPECT_TRUE(has(get("/").body, "/runs/" + std::to_string(kept) + "\""));
  // Shown again, it is back.
  ASSERT_EQ(1, storage->set_run_hidden(hidden, false, ModeratorAction{"mod", "appeal", start_ms}));
  EXPECT_TRUE(has(get("/").body, link));
}

TEST_F(PageTest, TheTablesPageStaysUnder100KBWithFullTables)
{
  Runs runs{*storage};
  // 120 players, 20 more than a board shows, so each board is cut at its full 100 rows. The size
  // check below means something only once that row count is confirmed.
  for (int i = 0; i < 120; i++) {
    int64_t p = runs.player("Climber-" + std::to_string(100000 + i));
    runs.run(p, 10000 + i * 37, 100 + i, 50 + i % 40, start_ms - 100000 + i);
  }
  Response h = get("/");
  ASSERT_EQ(200, h.status);
  size_t rows = 0;
  // The at++ steps past the match just counted; without it, find would return the same row
  // forever.
  for (size_t at = 0; (at = h.body.find("<tr><td>", at)) != std::string::npos; at++)
    rows++;
  EXPECT_EQ(300u, rows) << "three boards of 100";
  EXPECT_LT(h.body.size(), 100u * 1000) << h.body.size() << " bytes";
  printf("tables page with 3 x 100 rows: %zu bytes\n", h.body.size());
}

// The real server in Chromium: every page at 390x844 and 1920x1080.
TEST(PageBrowserTest, EveryPageIsAccessibleAndFitsPhoneAndDesktop)
{
  // VANTREL_AXE overrides the path of the axe-core script. A missing script fails the test instead
  // of skipping it.
  const char *axe_env = getenv("VANTREL_AXE");
  std::string axe = axe_env ? axe_env
                            : "/usr/local/share/vantrel-tests/node_modules/axe-core/axe.min.js";
  struct stat st;
  ASSERT_EQ(0, stat(axe.c_str(), &st)) << axe << " is missing: scripts/setup installs axe-core";
  ASSERT_TRUE(start_headless_rules());
  std::string dir = make_scratch_dir("page-browser"), why;
  {
    // The block closes this storage before the server process opens the same file.
    auto storage = open_sqlite_storage(dir + "/scores.db", 0);
    Runs runs{*storage};
    // An hour ago, so the server's pruning keeps every replay.
    int64_t start_ms = (int64_t)time(nullptr) * 1000 - 3600 * 1000;
    const char *names[] = {"Mira K", "Tomasz_W", "ana.b", "Long-Name-Sixteen", "Zed"};
    // Run ids follow the loops: i * 3 + k + 1, so Zed (i = 4) has runs 13 to 15. Run 15 gets 900 +
    // 452 + 14 = 1366 points, floor 34 and combo 9, the highest on all three boards. The ids 14,
    // 15 and players 4 and 5 used below depend on this order.
    for (int i = 0; i < 5; i++) {
      int64_t p = runs.player(names[i]);
      for (int k = 0; k < 3; k++)
        runs.run(p, 900 + i * 113 + k * 7, 20 + i * 3 + k, 3 + i + k, start_ms + i * 60000 + k);
    }
  }
  ServerProcess server;
  ASSERT_TRUE(start_server(server, {"--sqlite", dir + "/scores.db", "--web", web_dir,
                                    "--rate-per-address", "0", "--clips", dir + "/clips",
                                    "--name", "Club Night"},
                           &why))
    << why;
  // The clip worker counts the top runs still to render on its gauge.
  std::string page, out, metrics;
  EXPECT_TRUE(wait_until(60, [&] {
    run_command({"curl", "-sS", "http://127.0.0.1:" + std::to_string(server.metrics_port) +
                                  "/metrics"},
                &metrics);
    // The leading newline finds the sample itself and not the comment lines that also name the
    // metric; 22 is the length of the searched text, so atof starts at the value.
    size_t at = metrics.find("\nvantrel_clip_backlog ");
    return at != std::string::npos && atof(metrics.c_str() + at + 22) >= 1;
  })) << metrics;
  // The clip worker renders the newest top run first: run 15, Zed's best.
  bool rendered = wait_until(180, [&] {
    run_command({"curl", "-sS", server.url() + "/runs/15"}, &page);
    return page.find("<video") != std::string::npos;
  });
  ASSERT_TRUE(rendered) << page << server_log(server);
  EXPECT_NE(std::string::npos, page.find("poster=\"/clips/15.png\""));
  // Run 15 beats run 14 on every board and is by the same player, and a board lists a player once,
  // so run 14 is on none.
  run_command({"curl", "-sS", server.url() + "/runs/14"}, &out);
  EXPECT_NE(std::string::npos, out.find("clips are made of the top runs")) << "not a top run";
  std::string type;
  run_command({"curl", "-sS", "-o", "/dev/null", "-w", "%{http_code} %{content_type}",
               server.url() + "/clips/15.webm"}, &type);
  EXPECT_EQ("200 video/webm", type);
  std::string shots = std::string(VANTREL_RUN_DIR) + "/../page-screenshots";
  // The result is ignored because the directory may be there from an earlier run.
  mkdir(shots.c_str(), 0755);
  std::string u = server.url();
  // The order of the six addresses fixes the indexes used below: 0 to 5 at one window size, 6 to
  // 11 at the other. Adding or moving one means changing those indexes and the count of 12.
  std::vector<std::string> args = {"timeout", "240", "node",
                                   std::string(VANTREL_SOURCE_DIR) + "/tests/server/page_browser.mjs",
                                   axe, shots, u + "/", u + "/?period=week",
                                   u + "/runs/15#video", u + "/players/4", u + "/join",
                                   u + "/?period=daily"};
  // Must finish before the run is hidden, since the browser visits its page. The exit code is
  // checked later, once the output has been parsed and can be printed with it.
  int rc = run_command(args, &out);

  // A moderator hides the run with the server's own command, another process on the same
  // file: the next request of every page leaves it out, and its clip with it.
  std::string said;
  ASSERT_EQ(0, run_program("vantrel-server", {"--sqlite", dir + "/scores.db", "hide", "15",
                                              "--reason", "test", "--moderator", "mod"},
                           &said))
    << said;
  for (const char *p : {"/", "/?period=today", "/players/5", "/feed.atom"}) {
    std::string body;
    run_command({"curl", "-sS", u + p}, &body);
    EXPECT_EQ(std::string::npos, body.find("/runs/15\"")) << p;
  }
  for (const char *p : {"/runs/15", "/clips/15.mp4", "/clips/15.png"}) {
    std::string code;
    run_command({"curl", "-sS", "-o", "/dev/null", "-w", "%{http_code}", u + p}, &code);
    EXPECT_EQ("404", code) << p;
  }
  stop_server(server);
  // Only the first line is the JSON result. With exceptions off, bad text gives a discarded value,
  // which the next check reports along with the raw output.
  json result = json::parse(out.substr(0, out.find('\n')), nullptr, false);
  ASSERT_FALSE(result.is_discarded()) << out;
  ASSERT_EQ(0, rc) << result.dump(1);
  ASSERT_EQ(12u, result["pages"].size());
  for (const json &p : result["pages"]) {
    std::string where = p["url"].get<std::string>() + " at " + std::to_string(p["width"].get<int>());
    // Only serious and critical findings fail the test; milder ones are just printed below.
    for (const json &v : p["violations"])
      EXPECT_TRUE(v["impact"] != "serious" && v["impact"] != "critical") << where << ": " << v.dump();
    EXPECT_FALSE(p["overflow"].get<bool>()) << where << ": wider than the window";
    EXPECT_EQ(1, p["h1"].get<int>()) << where;
    for (const json &img : p["images"])
      EXPECT_TRUE(img["ok"].get<bool>()) << where << ": " << img.dump();
    printf("%s: %s, %zu axe findings %s\n", where.c_str(), p["screenshot"].get<std::string>().c_str(), p["violations"].size(), p["violations"].dump().substr(0, 300).c_str());
  }
  const json &tables = result["pages"][0];
  // Each player appears once per board: 3 x 5 = 15. Listing every run would give 45.
  EXPECT_EQ(15, tables["rows"].get<int>()) << "three boards of five players";
  EXPECT_TRUE(tables["join"].get<bool>());
  // The run page at each of the two window sizes.
  for (int at : {2, 8}) {
    const json &run = result["pages"][at];
    EXPECT_NE(std::string::npos, run["text"].get<std::string>().find("Run 15 by Zed"));
    // The clip plays: its time goes on.
    const json &v = run["video"];
    ASSERT_TRUE(v.is_object() && v.contains("times")) << v.dump();
    const json &t = v["times"];
    EXPECT_GT(t.back().get<double>(), t.front().get<double>() + 0.2) << v.dump();
    // The path stops at the dot because the browser may pick either the mp4 or the webm.
    EXPECT_NE(std::string::npos, v.value("src", "").find("/clips/15.")) << v.dump();
  }
  // Index 3 is /players/4, the fourth name stored.
  EXPECT_NE(std::string::npos,
            result["pages"][3]["text"].get<std::string>().find("Long-Name-Sixteen"));
}

}  // namespace
