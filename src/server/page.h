// The score server's web pages: the tables of a period, a run, a player, how to join, and
// an Atom feed of new records. Plain HTML with the game's colours and logo, readable without
// script, from a phone to a 4K screen. Each builder takes what it shows; the service
// caches what they make.
#pragma once
#include "server/storage.h"

#include <string>
#include <vector>

namespace vantrel_server {

// What every page says of the server itself.
struct SiteInfo {
  std::string name;          // the server's name, in titles and on clips
  std::string address;       // what a player types into the game, e.g. https://scores.lan
  std::string download_url;  // where to get the game; "" for the packaged game
  std::string palette_css;   // the game's colours as CSS custom properties ("" without art)
  bool has_logo = false, has_icon = false;
  int logo_w = 0, logo_h = 0;
  bool has_daily = false;    // the server keeps a daily climb
};

struct PageTable {
  Board board;
  std::vector<TableEntry> entries;
};

// How a run's clip stands: made (the video files and a poster), waiting, or not wanted.
enum class ClipState { none, waiting, ready };

// period: 0 all time, 1 this week, 2 today (3 the daily climb, when the server keeps one).
// now_ms decides how dates read (the time alone for today's runs).
// day names the daily climb's day ("YYYY-MM-DD") for period 3.
std::string tables_page(const SiteInfo &site, int period, const std::vector<PageTable> &tables,
                        int64_t now_ms, const std::string &day);
struct RunPageFacts {
  RunInfo run;
  // The run's place on each all-time board (0 when it is not the player's best there).
  int ranks[3] = {0, 0, 0};
  ClipState clip = ClipState::none;
};
std::string run_page(const SiteInfo &site, const RunPageFacts &facts);
struct PlayerPageFacts {
  Player player;
  std::vector<TableEntry> best;  // one per board, rank set, in board order; may be fewer
  std::vector<Board> best_boards;
  std::vector<RunInfo> recent;
};
std::string player_page(const SiteInfo &site, const PlayerPageFacts &facts);
std::string join_page(const SiteInfo &site);
std::string not_found_page(const SiteInfo &site, const std::string &what);
// An Atom feed of the records, newest first; base is the site's address for links and ids.
std::string records_feed(const SiteInfo &site, const std::vector<Record> &records);

std::string html_escape(const std::string &text);
// UTC, as 2027-01-03T05:43:00Z and as 2027-01-03 05:43.
std::string iso_time(int64_t ms);
std::string short_time(int64_t ms);

}  // namespace vantrel_server
