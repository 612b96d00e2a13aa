// The score server's pictures and colours, from the same drawing as the game: the logo, a
// small icon and the poster shown for a run whose clip is not made yet, as indexed PNG
// files (zlib's deflate), and the palette's colours as CSS custom properties.
#include "contentgen.h"

#include <zlib.h>

#include <cstdio>
#include <string>

namespace {

void put32(BYTES &b, uint32_t v)
{
  for (int s = 24; s >= 0; s -= 8)
    b.push_back((uint8_t)(v >> s));
}

void chunk(BYTES &png, const char *type, const BYTES &data)
{
  put32(png, (uint32_t)data.size());
  size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  put32(png, (uint32_t)crc32(0L, png.data() + start, (uInt)(png.size() - start)));
}

uint8_t eight(int six)
{
  return (uint8_t)(six * 255 / 63);
}

// An 8-bit picture as an indexed PNG at a whole-number scale; colour 0 transparent when
// `clear` is set.
BYTES indexed_png(BITMAP *b, const PALETTE pal, int scale, bool clear)
{
  int w = b->w * scale, h = b->h * scale;
  BYTES raw;
  raw.reserve((size_t)(w + 1) * h);
  for (int y = 0; y < h; y++) {
    raw.push_back(0);  // no filter
    for (int x = 0; x < w; x++)
      raw.push_back((uint8_t)getpixel(b, x / scale, y / scale));
  }
  uLongf size = compressBound((uLong)raw.size());
  BYTES z(size);
  if (compress2(z.data(), &size, raw.data(), (uLong)raw.size(), 9) != Z_OK)
    return BYTES();
  z.resize(size);
  BYTES png = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };
  BYTES head;
  put32(head, (uint32_t)w);
  put32(head, (uint32_t)h);
  head.insert(head.end(), { 8, 3, 0, 0, 0 });  // 8 bits, indexed
  chunk(png, "IHDR", head);
  BYTES colours;
  for (int i = 0; i < 256; i++)
    colours.insert(colours.end(), { eight(pal[i].r), eight(pal[i].g), eight(pal[i].b) });
  chunk(png, "PLTE", colours);
  if (clear)
    chunk(png, "tRNS", BYTES{ 0 });
  chunk(png, "IDAT", z);
  chunk(png, "IEND", BYTES());
  return png;
}

std::string hex(const PALETTE pal, int i)
{
  char text[8];
  snprintf(text, sizeof text, "#%02x%02x%02x", eight(pal[i].r), eight(pal[i].g), eight(pal[i].b));
  return text;
}

// The figure's box, cropped from a picture drawn with colour 0 around it.
BITMAP *cropped(BITMAP *b)
{
  int x0 = b->w, y0 = b->h, x1 = -1, y1 = -1;
  for (int y = 0; y < b->h; y++)
    for (int x = 0; x < b->w; x++)
      if (getpixel(b, x, y) != 0) {
        x0 = x < x0 ? x : x0, x1 = x > x1 ? x : x1;
        y0 = y < y0 ? y : y0, y1 = y > y1 ? y : y1;
      }
  if (x1 < 0)
    return nullptr;
  BITMAP *c = create_bitmap_ex(8, x1 - x0 + 1, y1 - y0 + 1);
  blit(b, c, x0, y0, 0, 0, c->w, c->h);
  return c;
}

}  // namespace

int write_web_files(const std::string &dir, const std::vector<BITMAP *> &pics, const PALETTE pal)
{
  cg_mkdir(dir);
  BITMAP *logo = cropped(pics[93]);
  if (!logo)
    return -1;
  BYTES logo_png = indexed_png(logo, pal, 1, true);
  destroy_bitmap(logo);
  // The poster: the title's night sky with the logo, as the game greets its players.
  BITMAP *poster = create_bitmap_ex(8, 640, 480);
  blit(pics[94], poster, 0, 0, 0, 0, 640, 480);
  draw_sprite(poster, pics[93], (640 - pics[93]->w) / 2, 180);
  BYTES poster_png = indexed_png(poster, pal, 1, false);
  destroy_bitmap(poster);
  BITMAP *mascot = cropped(pics[47]);
  BYTES icon_png = mascot ? indexed_png(mascot, pal, 1, true) : BYTES();
  if (mascot)
    destroy_bitmap(mascot);
  if (logo_png.empty() || poster_png.empty() || icon_png.empty())
    return -1;

  // The colours the page is drawn in: the sky's blues, the logo's gold and red, the text
  // and panel colours of the game's menus.
  struct { const char *name; int index; } colours[] = {
    { "ink", PAL_INK }, { "night", PAL_BLUE + 1 }, { "sky", PAL_BLUE + 3 },
    { "panel", PAL_BLUE + 4 }, { "rule", PAL_BLUE + 7 }, { "text", PAL_GREY + 14 },
    { "dim", PAL_BLUE + 13 }, { "gold", PAL_GOLD + 11 }, { "gold-dark", PAL_GOLD + 5 },
    { "red", PAL_RED + 8 }, { "link", PAL_CYAN + 1 }, { "green", PAL_GREEN + 10 },
    { "violet", PAL_PURPLE + 3 },
  };
  std::string css = "/* The game's palette */\n:root{";
  for (auto &c : colours)
    css += std::string("--") + c.name + ":" + hex(pal, c.index) + ";";
  css += "}\n";
  BYTES css_bytes(css.begin(), css.end());
  if (write_bytes(dir + "/logo.png", logo_png) != 0 ||
      write_bytes(dir + "/poster.png", poster_png) != 0 ||
      write_bytes(dir + "/icon.png", icon_png) != 0 ||
      write_bytes(dir + "/palette.css", css_bytes) != 0)
    return -1;
  return 0;
}
