// The HTML page of the tables (see page.h).
#include "server/page.h"

namespace vantrel_server {

// Builds the page as one string: a navigation line for the three periods, then a table for each
// PageTable in the order given. tables_page passes player names through html_escape, which
// replaces the characters that could end a text or a quoted attribute. The ampersand is handled in
// the same single pass, so the entities it writes are not escaped again.
std::string html_escape(const std::string &text)
{
  std::string out;
  for (char c : text) {
    switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    case '\'': out += "&#39;"; break;
    default: out.push_back(c);
    }
  }
  return out;
}

// period indexes periods without a check, so the caller must pass 0, 1 or 2.
std::string tables_page(int period, const std::vector<PageTable> &tables)
{
  // The word used in the link's query, then the text shown to the reader.
  static const char *const periods[3][2] = {
    {"all", "All time"}, {"week", "This week"}, {"today", "Today"}};
  std::string h =
    "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
    "<title>Vantrel world tables</title><style>"
    "body{font-family:sans-serif;background:#10131c;color:#e8e8f0;margin:2em}"
    "a{color:#8fc8ff}table{border-collapse:collapse;margin:0 2em 2em 0;display:inline-table}"
    "th,td{padding:.2em .6em;text-align:right}td.name{text-align:left}"
    "tr:nth-child(even){background:#1b2030}nav a{margin-right:1em}"
    "nav a.here{font-weight:bold;color:#fff}</style></head><body>\n"
    "<h1>Vantrel world tables</h1>\n<p>Every entry was played again by this server from its "
    "replay before it was entered. Download a replay and watch it with "
    "<code>vantrel REPLAY.kvl</code>.</p>\n<nav>";
  for (int i = 0; i < 3; i++)
    h += std::string("<a href=\"/?period=") + periods[i][0] + "\"" +
         (i == period ? " class=\"here\"" : "") + ">" + periods[i][1] + "</a>";
  h += "</nav>\n";
  for (const PageTable &t : tables) {
    std::string board = board_name(t.board);
    h += "<table id=\"" + board + "\"><caption>" + board + " &middot; " +
         periods[period][1] + "</caption>\n<tr><th>#</th><th>Player</th><th>" + board +
         "</th><th>Replay</th></tr>\n";
    for (const TableEntry &e : t.entries) {
      // Each table shows the one figure it ranks by; boards other than floor and combo show the
      // score.
      int value = t.board == Board::floor   ? e.run.floor
                  : t.board == Board::combo ? e.run.combo
                                            : e.run.score;
      std::string id = std::to_string(e.run.id);
      h += "<tr><td>" + std::to_string(e.rank) + "</td><td class=\"name\">" +
           html_escape(e.run.player) + "</td><td>" + std::to_string(value) + "</td><td>";
      // A run can be listed without a stored replay. Its cell then stays empty, which keeps the
      // row at four columns.
      if (e.run.has_replay)
        h += "<a href=\"/api/runs/" + id + "/replay\" download=\"run-" + id + ".kvl\">run " +
             id + "</a>";
      h += "</td></tr>\n";
    }
    if (t.entries.empty())
      h += "<tr><td colspan=\"4\">No runs yet.</td></tr>\n";
    h += "</table>\n";
  }
  h += "</body></html>\n";
  return h;
}

}  // namespace vantrel_server
