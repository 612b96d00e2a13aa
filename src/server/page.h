// The score server's HTML page: the three tables of one period, each entry linking to its
// replay. Plain HTML and a little CSS, no script.
#pragma once
#include "server/storage.h"

#include <string>
#include <vector>

namespace vantrel_server {

struct PageTable {
  Board board;
  std::vector<TableEntry> entries;
};

// period: 0 all time, 1 this week, 2 today.
std::string tables_page(int period, const std::vector<PageTable> &tables);
std::string html_escape(const std::string &text);

}  // namespace vantrel_server
