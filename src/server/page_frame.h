// The pieces the score server's pages are built of (page.cpp), shared by the page builders.
#pragma once
#include "server/page.h"

#include <string>

namespace vantrel_server {

// The head, the header with the logo and the menu (here: the menu entry of this page, 0
// today, 1 this week, 2 all time, 3 the daily climb, 4 joining, -1 none), and <main>.
std::string page_start(const SiteInfo &site, const std::string &title, int here);
std::string page_end(const SiteInfo &site);
// <time datetime="ISO">text</time> with text in strftime's format, UTC.
std::string time_element(int64_t ms, const char *format);
// The day of ms, as short as it reads unambiguously beside now_ms.
std::string day_element(int64_t ms, int64_t now_ms);

}  // namespace vantrel_server
