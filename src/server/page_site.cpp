// The score server's pages (see page.h): the tables of a period, a run, a player, joining.
#include "server/page.h"
#include "server/page_frame.h"

namespace vantrel_server {

namespace {

// Turns facts its callers have already gathered into finished HTML strings; nothing here reads
// storage or the clock. Each page builder opens with page_start, appends its parts to one string
// and closes with page_end, while runs_table and join_box supply the blocks that pages share.
// Names, addresses and other free text pass through html_escape where they enter the body, and
// numbers go in as they are.
const char *const period_titles[4] = {"All time", "This week", "Today", "Daily climb"};
// Menu entry for each period, since page_start numbers its menu from today: period 0, all time, is
// entry 2, and period 2, today, is entry 0.
const int period_menu[4] = {2, 1, 0, 3};
const char *const board_titles[3] = {"Score", "Floor", "Best combo"};

// Links by id rather than name, so the link holds after a rename. The name is escaped here, so
// callers add the result as it is.
std::string player_link(const RunInfo &r)
{
  return "<a href=\"/players/" + std::to_string(r.player_id) + "\">" + html_escape(r.player) +
         "</a>";
}

std::string run_link(int64_t id)
{
  return "/runs/" + std::to_string(id);
}

// Passes count fifty to a second and a part second is dropped: 3170 passes are 63 seconds, shown
// as 1:03. Minutes are not split into hours, so an hour reads 60:00.
std::string game_length(int passes)
{
  int seconds = passes / 50;
  return std::to_string(seconds / 60) + ":" + (seconds % 60 < 10 ? "0" : "") +
         std::to_string(seconds % 60);
}

// A table of runs: rank (when ranked), player, score, floor, combo, date linking to the
// run. The board's own column is marked as the one the table is sorted by.
std::string runs_table(const std::string &caption, const std::string &id,
                       const std::vector<TableEntry> &entries, int sorted_by, bool ranked,
                       bool player_column, const char *date_format, int64_t now_ms)
{
  // The caption names the scrolling region through id, so id must be unique on the page. Both go
  // in unescaped: callers pass fixed text.
  std::string h = "<div class=\"scroll\" role=\"region\" tabindex=\"0\" aria-labelledby=\"" + id +
                  "\"><table><caption id=\"" + id + "\">" + caption + "</caption>\n<thead><tr>";
  if (ranked)
    h += "<th scope=\"col\">#</th>";
  if (player_column)
    h += "<th scope=\"col\" class=\"l\">Player</th>";
  static const char *const heads[3] = {"Score", "Floor", "Combo"};
  // A sorted_by outside 0 to 2, such as the -1 for recent runs, marks no column.
  for (int b = 0; b < 3; b++)
    h += std::string("<th scope=\"col\"") + (b == sorted_by ? " aria-sort=\"descending\"" : "") +
         ">" + heads[b] + "</th>";
  h += "<th scope=\"col\" class=\"l\">Date</th></tr></thead><tbody>\n";
  for (const TableEntry &e : entries) {
    const RunInfo &r = e.run;
    h += "<tr>";
    if (ranked)
      h += "<td>" + std::to_string(e.rank) + "</td>";
    if (player_column)
      h += "<td class=\"l\">" + player_link(r) + "</td>";
    // A null date_format leaves the form of the date to day_element, the one use of now_ms. The
    // run number gives each link its own text when dates repeat.
    h += "<td>" + std::to_string(r.score) + "</td><td>" + std::to_string(r.floor) + "</td><td>" +
         std::to_string(r.combo) + "</td><td class=\"l\"><a href=\"" + run_link(r.id) + "\">" +
         (date_format ? time_element(r.submitted_ms, date_format)
                      : day_element(r.submitted_ms, now_ms)) +
         "<span class=\"vh\"> run " + std::to_string(r.id) + "</span></a></td></tr>\n";
  }
  // Four columns are always there (score, floor, combo, date) and each bool adds one: a ranked
  // table with players spans 6, the recent runs 4.
  if (entries.empty())
    h += "<tr><td colspan=\"" + std::to_string(4 + ranked + player_column) +
         "\" class=\"l\">No runs yet.</td></tr>\n";
  h += "</tbody></table></div>\n";
  return h;
}

// The heading level follows the page: h2 beside the tables, h3 under the h2 of join_page. The id
// join is fixed, so a page can hold one such box.
std::string join_box(const SiteInfo &site, bool heading_level_two)
{
  const char *tag = heading_level_two ? "h2" : "h3";
  std::string h = "<section class=\"box\" aria-labelledby=\"join\"><" + std::string(tag) +
                  " id=\"join\">Join in</" + tag + ">\n<p>Play Vantrel and your runs land here. "
                  "In the game, choose <strong>Online Play</strong> in Options &rsaquo; Game "
                  "Options, type this server's address</p>\n"
                  "<pre>" + html_escape(site.address) + "</pre>\n"
                  "<p>and pick a name. (The address may also be written into the game's "
                  "<code>vantrel.ini</code>, as <code>server = </code> under "
                  "<code>[online]</code>.) Every ranked game is sent with its replay, which this "
                  "server plays again before it enters the run.</p>\n<p>Get the game: ";
  if (!site.download_url.empty())
    h += "<a href=\"" + html_escape(site.download_url) + "\">" + html_escape(site.download_url) +
         "</a>";
  else
    h += "install the <code>vantrel</code> package of your distribution, or build it from "
         "its source.";
  h += "</p></section>\n";
  return h;
}

}  // namespace

std::string tables_page(const SiteInfo &site, int period, const std::vector<PageTable> &tables,
                        int64_t now_ms, const std::string &day)
{
  // The period indexes both arrays below, so one out of range falls back to all time.
  if (period < 0 || period > 3)
    period = 0;
  // The bytes E2 80 93 are an en dash in UTF-8. The space after them matters, as a hex escape
  // would swallow a following hex digit.
  std::string h = page_start(site, site.name + " \xE2\x80\x93 " + period_titles[period],
                             period_menu[period]);
  h += "<h2>" + std::string(period_titles[period]) +
       (period == 3 ? ", " + html_escape(day) : std::string()) + "</h2>\n";
  if (period == 3)
    h += "<p>Today everyone climbs the same tower: <strong>Daily Climb</strong> in the game's "
         "main menu plays the day's seed (the day is UTC's), as a ranked game, and each "
         "player's best attempt of the day counts.</p>\n";
  h += tables.size() == 1 ? "<div class=\"boards one\">\n" : "<div class=\"boards\">\n";
  // Runs of a single day need the time alone; null lets runs_table use day_element for the longer
  // periods.
  const char *format = period == 2 || period == 3 ? "%H:%M" : nullptr;
  for (const PageTable &t : tables) {
    int b = (int)t.board;
    // Only the caption is fixed for the daily climb; the marked column and the id still come from
    // the table's board.
    std::string caption = period == 3 ? "Score" : board_titles[b];
    h += "<section>" + runs_table(caption, std::string("t-") + board_name(t.board), t.entries, b,
                                  true, true, format, now_ms) +
         "</section>\n";
  }
  h += "</div>\n";
  h += join_box(site, true);
  h += page_end(site);
  return h;
}

std::string run_page(const SiteInfo &site, const RunPageFacts &f)
{
  const RunInfo &r = f.run;
  std::string id = std::to_string(r.id);
  std::string h = page_start(site, "Run " + id + " by " + r.player + " \xE2\x80\x93 " + site.name, -1);
  h += "<h2>Run " + id + " by " + player_link(r) + "</h2>\n";
  std::string alt = html_escape("Run " + id + " by " + r.player + ": score " +
                                std::to_string(r.score) + ", floor " + std::to_string(r.floor));
  std::string clip = "/clips/" + id;
  h += "<div class=\"run\"><div>";
  // The clip's files are linked only when ready, as before that there may be nothing to play.
  // Browsers take the first source they can play, so WebM is tried before MP4, and the inner link
  // serves those without video.
  if (f.clip == ClipState::ready) {
    h += "<video class=\"clip\" controls muted playsinline preload=\"metadata\" width=\"640\" "
         "height=\"480\" poster=\"" + clip + ".png\" aria-label=\"" + alt + "\">"
         "<source src=\"" + clip + ".webm\" type=\"video/webm\">"
         "<source src=\"" + clip + ".mp4\" type=\"video/mp4\">"
         "<a href=\"" + clip + ".mp4\">Watch the clip (MP4)</a></video>\n"
         "<p><a href=\"" + clip + ".mp4\" download=\"run-" + id + ".mp4\">Download the clip "
         "(MP4)</a> &middot; <a href=\"" + clip + ".webm\" download=\"run-" + id +
         ".webm\">WebM</a></p>\n";
  } else {
    // Waiting and unwanted clips share the general poster, at the video's size so the layout stays
    // the same, and differ in the note.
    h += "<img class=\"clip\" src=\"/art/poster.png\" width=\"640\" height=\"480\" alt=\"" + alt +
         "\">\n<p class=\"note\">" +
         std::string(f.clip == ClipState::waiting
                       ? "This run's clip is not yet rendered; it will show here once it is."
                       : "This run has no clip: clips are made of the top runs of each table.") +
         "</p>\n";
  }
  h += "</div><div><dl><dt>Player</dt><dd>" + player_link(r) + "</dd><dt>Score</dt><dd>" +
       std::to_string(r.score) + "</dd><dt>Floor</dt><dd>" + std::to_string(r.floor) +
       "</dd><dt>Best combo</dt><dd>" + std::to_string(r.combo) + "</dd><dt>Length</dt><dd>" +
       game_length(r.passes) + "</dd><dt>Played</dt><dd>" +
       time_element(r.submitted_ms, "%Y-%m-%d %H:%M UTC") + "</dd>";
  // A rank of 0 means no place to show: ranks {3, 0, 12} give lines for score and combo only.
  for (int b = 0; b < 3; b++)
    if (f.ranks[b] > 0)
      h += std::string("<dt>All time, ") + board_titles[b] + "</dt><dd>#" +
           std::to_string(f.ranks[b]) + "</dd>";
  h += "</dl>\n<h3>Watch it, race it</h3>\n";
  // Fetching and racing both need the stored replay, so without one a note takes the place of all
  // these instructions.
  if (r.has_replay)
    h += "<p><a href=\"/api/runs/" + id + "/replay\" download=\"run-" + id +
         ".kvl\">Download the replay</a> (<code>run-" + id +
         ".kvl</code>) and watch it with <code>vantrel run-" + id + ".kvl</code>, or "
         "from the command line:</p>\n<pre>vantrel-replay fetch " + id + " --server " +
         html_escape(site.address) + "\nvantrel run-" + id + ".kvl</pre>\n"
         "<p>To race it, pick it in the game under Load Replay &rsaquo; <code>world</code> (or "
         "open the downloaded file there) and press <kbd>R</kbd>: you play its seed with its "
         "climber beside you. To pass it here, play a ranked game and beat " +
         std::to_string(r.score) + " points or floor " + std::to_string(r.floor) + ".</p>\n";
  else
    h += "<p class=\"note\">This run's replay was dropped: it left every table long ago.</p>\n";
  h += "</div></div>\n";
  h += page_end(site);
  return h;
}

std::string player_page(const SiteInfo &site, const PlayerPageFacts &f)
{
  std::string name = html_escape(f.player.name);
  std::string h = page_start(site, f.player.name + " \xE2\x80\x93 " + site.name, -1);
  h += "<h2>" + name + "</h2>\n";
  if (f.best.empty())
    h += "<p>No runs yet.</p>\n";
  else {
    h += "<div class=\"scroll\" role=\"region\" tabindex=\"0\" aria-labelledby=\"t-best\">"
         "<table><caption id=\"t-best\">Best runs of all time</caption>\n<thead><tr>"
         "<th scope=\"col\" class=\"l\">Board</th><th scope=\"col\">Rank</th>"
         "<th scope=\"col\">Score</th><th scope=\"col\">Floor</th><th scope=\"col\">Combo</th>"
         "<th scope=\"col\" class=\"l\">Date</th></tr></thead><tbody>\n";
    // The two lists run in parallel: best_boards must have at least as many entries as best, as
    // index i reads both.
    for (size_t i = 0; i < f.best.size(); i++) {
      const RunInfo &r = f.best[i].run;
      h += std::string("<tr><th scope=\"row\" class=\"l\">") + board_titles[(int)f.best_boards[i]] +
           "</th><td>#" + std::to_string(f.best[i].rank) + "</td><td>" + std::to_string(r.score) +
           "</td><td>" + std::to_string(r.floor) + "</td><td>" + std::to_string(r.combo) +
           "</td><td class=\"l\"><a href=\"" + run_link(r.id) + "\">" +
           time_element(r.submitted_ms, "%d %b %Y") + "<span class=\"vh\"> run " +
           std::to_string(r.id) + "</span></a></td></tr>\n";
    }
    h += "</tbody></table></div>\n";
  }
  // runs_table takes TableEntry, so the runs are wrapped with rank 0, which never shows because
  // the table is unranked.
  std::vector<TableEntry> recent;
  for (const RunInfo &r : f.recent)
    recent.push_back(TableEntry{0, r});
  // With a date format given, now_ms is not read, so 0 will do.
  h += "<section>" + runs_table("Recent runs", "t-recent", recent, -1, false, false,
                                "%Y-%m-%d %H:%M", 0) + "</section>\n";
  h += page_end(site);
  return h;
}

std::string join_page(const SiteInfo &site)
{
  std::string h = page_start(site, "How to join \xE2\x80\x93 " + site.name, 4);
  h += "<h2>How to join</h2>\n";
  h += join_box(site, false);
  h += "<section class=\"box\" aria-labelledby=\"cli\"><h3 id=\"cli\">From the command line"
       "</h3>\n<pre>vantrel-replay register \"Your Name\" --server " + html_escape(site.address) +
       "\nvantrel-replay challenge\nvantrel-replay submit replays/last_game.kvl</pre>\n"
       "<p>Your token stays on your computer in <code>score-account.json</code>; the server "
       "keeps your name and your runs, no address and no e-mail.</p></section>\n";
  h += page_end(site);
  return h;
}

std::string not_found_page(const SiteInfo &site, const std::string &what)
{
  std::string h = page_start(site, "Not found \xE2\x80\x93 " + site.name, -1);
  // The link follows the escaped text in the same paragraph, so what should read as a complete
  // sentence.
  h += "<h2>Not found</h2>\n<p>" + html_escape(what) + " <a href=\"/\">Back to the tables</a>.</p>\n";
  h += page_end(site);
  return h;
}

}  // namespace vantrel_server
