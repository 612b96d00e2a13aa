// The Atom feed of new records (see page.h): one entry per run that beat every earlier run
// on a board, newest first.
#include "server/page.h"

namespace vantrel_server {

// Builds the whole feed in one string: a head for the server, then an entry per record in the
// order given. Nothing is sorted here, so the caller must pass the records newest first.
std::string records_feed(const SiteInfo &site, const std::vector<Record> &records)
{
  static const char *const boards[3] = {"score", "floor", "combo"};
  // Escaped once here, because it goes into attributes and text alike.
  std::string base = html_escape(site.address);
  // The first record is the newest, so its time dates the feed; with no records that is time 0,
  // 1970-01-01.
  std::string x = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                  "<feed xmlns=\"http://www.w3.org/2005/Atom\">\n<title>" +
                  html_escape(site.name) + ": new records</title>\n<id>" + base +
                  "/feed.atom</id>\n<link rel=\"self\" href=\"" + base + "/feed.atom\"/>\n"
                  "<link href=\"" + base + "/\"/>\n<updated>" +
                  iso_time(records.empty() ? 0 : records.front().run.submitted_ms) +
                  "</updated>\n<author><name>" + html_escape(site.name) + "</name></author>\n";
  for (const Record &rec : records) {
    const RunInfo &r = rec.run;
    int b = (int)rec.board;
    int value = b == 1 ? r.floor : b == 2 ? r.combo : r.score;
    std::string id = std::to_string(r.id);
    std::string what = b == 1 ? "floor " + std::to_string(value)
                       : b == 2 ? "a combo of " + std::to_string(value)
                                : std::to_string(value) + " points";
    std::string title = r.player + " set the " + boards[b] + " record: " + what;
    // The board after # keeps ids apart when one run sets two records: run 12 gives /runs/12#score
    // and /runs/12#floor, both linking to the same page.
    x += "<entry>\n<title>" + html_escape(title) + "</title>\n<id>" + base + "/runs/" + id + "#" +
         boards[b] + "</id>\n<link href=\"" + base + "/runs/" + id + "\"/>\n<updated>" +
         iso_time(r.submitted_ms) + "</updated>\n<author><name>" + html_escape(r.player) +
         "</name></author>\n<summary>Run " + id + " by " + html_escape(r.player) + ": score " +
         std::to_string(r.score) + ", floor " + std::to_string(r.floor) + ", best combo " +
         std::to_string(r.combo) + ".</summary>\n</entry>\n";
  }
  x += "</feed>\n";
  return x;
}

}  // namespace vantrel_server
