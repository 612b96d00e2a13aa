// What every page of the score server shares (see page.h): escaping, dates, and the frame
// around a page: the game's colours, its logo, the menu of the tables.
#include "server/page.h"
#include "server/page_frame.h"

#include <ctime>

namespace vantrel_server {

// Fits element text and attribute values in either kind of quotes. Apply it exactly once, where
// text enters the markup: a second pass turns "&lt;" into "&amp;lt;", which the reader then sees
// as written.
std::string html_escape(const std::string &text)
{
  std::string out;
  out.reserve(text.size());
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

// Formats a UTC time, dropping the milliseconds. The result must be 1 to 39 characters long:
// strftime reports a text that does not fit by returning 0, which is not looked at here, and the
// buffer's contents are then undefined.
static std::string format_time(int64_t ms, const char *format)
{
  time_t t = (time_t)(ms / 1000);
  struct tm tm;
  gmtime_r(&t, &tm);
  char text[40];
  strftime(text, sizeof text, format, &tm);
  return text;
}

std::string iso_time(int64_t ms)
{
  // The Z is a literal, correct because format_time works in UTC.
  return format_time(ms, "%Y-%m-%dT%H:%M:%SZ");
}

std::string short_time(int64_t ms)
{
  return format_time(ms, "%Y-%m-%d %H:%M");
}

std::string day_element(int64_t ms, int64_t now_ms)
{
  // "6 Dec" within the year, "Dec 2024" before it.
  bool this_year = format_time(ms, "%Y") == format_time(now_ms, "%Y");
  std::string text = format_time(ms, this_year ? "%e %b" : "%b %Y");
  // %e pads days below ten with a space, so " 6 Dec" becomes "6 Dec".
  if (!text.empty() && text[0] == ' ')
    text.erase(0, 1);
  // The attribute keeps the exact second for programs, while the reader sees just the day or the
  // month.
  return "<time datetime=\"" + iso_time(ms) + "\">" + text + "</time>";
}

std::string time_element(int64_t ms, const char *format)
{
  // The formatted text goes into the page unescaped, so the format should be a fixed one from the
  // code and hold no markup characters.
  return "<time datetime=\"" + iso_time(ms) + "\">" + format_time(ms, format) + "</time>";
}

// The page's style: the game's palette (from its content; these fall-backs are the same
// colours) on a night sky, sharp pixels for the logo, type that grows with the screen.
static const char style[] =
  ":root{--ink:#04040a;--night:#0a1032;--sky:#101c4c;--panel:#142458;--rule:#2c4c9c;"
  "--text:#eeeef2;--dim:#b8ccf0;--gold:#fff0a0;--gold-dark:#a06a12;--red:#e85a58;"
  "--link:#b0f0ff;--green:#a8f08c;--violet:#4c1e78;color-scheme:dark}"
  "*{box-sizing:border-box}"
  "html{font-size:clamp(15px,.4vw + 12px,30px)}"
  "body{margin:0;background:var(--night);color:var(--text);"
  "font:1rem/1.45 'DejaVu Sans',system-ui,sans-serif}"
  "a{color:var(--link)}a:hover{color:var(--gold)}"
  ":focus-visible{outline:3px solid var(--gold);outline-offset:2px}"
  ".skip{position:absolute;left:-999em}.skip:focus{left:1rem;top:1rem;background:var(--ink);"
  "padding:.4rem .8rem;z-index:1}"
  ".vh{position:absolute;width:1px;height:1px;overflow:hidden;clip:rect(0 0 0 0);"
  "white-space:nowrap}"
  "header{background:linear-gradient(var(--ink),var(--sky));border-bottom:3px solid var(--rule);"
  "padding:.6rem clamp(.5rem,3vw,3rem)}"
  "header .top{display:flex;flex-wrap:wrap;align-items:center;gap:.2rem 1.5rem;max-width:110rem;"
  "margin:auto}"
  "h1{margin:0;font-size:1.3rem;display:flex;flex-wrap:wrap;align-items:center;gap:.2rem 1rem}"
  "h1 a{color:var(--gold);text-decoration:none}"
  "h1 img{image-rendering:pixelated;width:min(70vw,13em);height:auto;display:block}"
  "h2{color:var(--gold);font-size:1.25rem;margin:1.2rem 0 .4rem}"
  "nav ul{list-style:none;display:flex;flex-wrap:wrap;gap:.2rem 1.1rem;padding:0;margin:.3rem 0}"
  "nav a{font-weight:600}nav a[aria-current]{color:var(--gold);text-decoration:none}"
  "main{padding:0 clamp(.5rem,3vw,3rem) 2rem;max-width:110rem;margin:auto}"
  ".boards{display:grid;grid-template-columns:repeat(auto-fit,minmax(min(100%,27rem),1fr));"
  "gap:0 1.5rem}"
  ".one section{max-width:60rem}.scroll{overflow-x:auto}"
  "table{border-collapse:collapse;width:100%;font-variant-numeric:tabular-nums}"
  "caption{text-align:left;font-weight:700;color:var(--gold);font-size:1.2rem;padding:.8rem 0 .3rem}"
  "th,td{padding:.2em .4em;text-align:right;white-space:nowrap}"
  "th{border-bottom:2px solid var(--rule);font-weight:700;color:var(--dim)}"
  "tbody th{border-bottom:0}"
  "@media (min-width:60rem){.run{display:grid;grid-template-columns:minmax(0,3fr) 2fr;"
  "gap:0 2rem;align-items:start}}"
  ".l{text-align:left}tbody tr:nth-child(even){background:var(--panel)}"
  "td.l{max-width:11em;overflow:hidden;text-overflow:ellipsis}"
  "@media (max-width:30rem){table{font-size:.86rem}th,td{padding:.2em .25em}}"
  ".box{background:var(--panel);border:2px solid var(--rule);border-radius:.4rem;"
  "padding:.2rem 1rem .6rem;margin:1.2rem 0}"
  "code,pre{font-family:'DejaVu Sans Mono',monospace;font-size:.92em;background:var(--ink);"
  "padding:.05em .3em;border-radius:.2em}"
  "pre{padding:.5em .7em;overflow-x:auto;white-space:pre-wrap;word-break:break-all}"
  "dl{display:grid;grid-template-columns:max-content 1fr;gap:.2rem 1.2rem;margin:.5rem 0}"
  "dt{color:var(--dim)}dd{margin:0;font-weight:600}"
  ".clip{display:block;width:100%;max-width:min(100%,960px);height:auto;aspect-ratio:4/3;"
  "image-rendering:pixelated;background:var(--ink);border:2px solid var(--rule)}"
  ".note{color:var(--dim)}"
  "footer{border-top:2px solid var(--rule);padding:.6rem clamp(.5rem,3vw,3rem);color:var(--dim);"
  "max-width:110rem;margin:auto}";

// Writes everything up to the opened main element; the caller adds its content and then page_end,
// which closes main and body. The title is plain text and is escaped here, so it must not arrive
// escaped. The argument here is an index into the menu below, from 0 for today to 4 for joining;
// any other number, such as -1, marks no entry as current.
std::string page_start(const SiteInfo &site, const std::string &title, int here)
{
  static const char *const menu[][2] = {{"/?period=today", "Today"},
                                        {"/?period=week", "This week"},
                                        {"/", "All time"},
                                        {"/?period=daily", "Daily climb"},
                                        {"/join", "How to join"}};
  std::string h = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                  "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                  "<title>" + html_escape(title) + "</title>";
  // Linked only when the site has the picture, so that browsers are not sent to a missing one.
  if (site.has_icon)
    h += "<link rel=\"icon\" href=\"/art/icon.png\">";
  h += "<link rel=\"alternate\" type=\"application/atom+xml\" title=\"New records\" "
       "href=\"/feed.atom\"><style>";
  h += style;
  // Must follow the built-in style: between rules of equal weight the later one wins, which is how
  // the game's palette replaces the fall-back colours. It is inserted as it is, so it has to be
  // finished CSS.
  h += site.palette_css;
  h += "</style></head><body>\n<a class=\"skip\" href=\"#main\">Skip to the tables</a>\n"
       "<header><div class=\"top\"><h1><a href=\"/\">";
  // The width and height give the browser the picture's proportions before it has loaded, so the
  // header does not jump; the style sets the size actually shown. Without a logo the name stands
  // there as text, and the link home keeps its label.
  if (site.has_logo)
    h += "<img src=\"/art/logo.png\" alt=\"Vantrel\" width=\"" + std::to_string(site.logo_w) +
         "\" height=\"" + std::to_string(site.logo_h) + "\">";
  else
    h += "<span>Vantrel</span>";
  h += "</a><span>" + html_escape(site.name) + "</span></h1>\n<nav aria-label=\"Tables\"><ul>";
  // The 5 is the number of rows in menu; a new row needs it raised as well, or it is never shown.
  for (int i = 0; i < 5; i++) {
    // Entry 3 is the daily climb. It is skipped rather than removed, so the entry after it keeps
    // index 4 and the callers' numbers stay valid whether or not the site has a daily table.
    if (i == 3 && !site.has_daily)
      continue;
    // aria-current tells screen readers which table is open, and the style's nav rule picks out
    // the same link by that attribute.
    h += std::string("<li><a href=\"") + menu[i][0] + "\"" +
         (i == here ? " aria-current=\"page\"" : "") + ">" + menu[i][1] + "</a></li>";
  }
  h += "</ul></nav></div></header>\n<main id=\"main\">\n";
  return h;
}

// Takes the site like page_start does, though nothing in the footer depends on it. It closes
// exactly what page_start left open, so the two must be changed together.
std::string page_end(const SiteInfo &)
{
  return "</main>\n<footer><p>Every run here was played again by this server from its replay "
         "before it was entered. <a href=\"/feed.atom\">New records (Atom feed)</a> &middot; "
         "<a href=\"/api/tables\">JSON</a></p></footer>\n</body></html>\n";
}

}  // namespace vantrel_server
