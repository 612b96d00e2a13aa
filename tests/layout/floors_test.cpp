// The source tree's floors: every include of a file under src/ points at its own folder or
// at a folder on a floor below, as src/README.md describes. A new folder under src/ needs
// its row here, which is where it is given its floor.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

// Folder -> the folders it may include besides itself. Each floor may use every floor
// below it; the folders of one floor do not include one another unless listed.
static const std::map<std::string, std::set<std::string>> allowed_includes = {
  { "base", {} },
  { "scores", { "base" } },
  { "input", { "base" } },
  { "replay", { "base" } },
  { "content", { "base" } },
  { "game", { "base", "scores", "input", "replay", "content" } },
  { "net", { "base", "scores", "input", "replay", "content", "game" } },
  { "server", { "base", "scores", "input", "replay", "content", "game", "net" } },
  { "online", { "base", "scores", "input", "replay", "content", "game", "net" } },
  { "gfx", { "base", "scores", "input", "replay", "content", "game", "online" } },
  { "video", { "base", "scores", "input", "replay", "content", "game", "gfx" } },
  { "ui", { "base", "scores", "input", "replay", "content", "game", "gfx" } },
  { "screens", { "base", "scores", "input", "replay", "content", "game", "net", "online", "gfx",
                 "video", "ui" } },
  { "shell", { "base", "scores", "input", "replay", "content", "game", "net", "online", "gfx",
               "video", "ui", "screens" } },
};

// The include lines of one file that name a folder: (line number, folder, whole path).
struct FOLDER_INCLUDE {
  int line;
  std::string folder;
  std::string path;
};

static std::vector<FOLDER_INCLUDE> folder_includes(const std::string &text)
{
  static const std::regex include_line(R"(^\s*#\s*include\s*"([^"]+)\")");
  std::vector<FOLDER_INCLUDE> found;
  std::istringstream in(text);
  std::string line;
  for (int n = 1; std::getline(in, line); n++) {
    std::smatch m;
    if (!std::regex_search(line, m, include_line))
      continue;
    std::string path = m[1];
    size_t slash = path.find('/');
    // A bare name is a file beside it or a generated header; both stay on its floor.
    if (slash == std::string::npos)
      continue;
    found.push_back({ n, path.substr(0, slash), path });
  }
  return found;
}

TEST(Floors, IncludeLinesAreReadWithTheirFolder)
{
  auto found = folder_includes("#include <allegro.h>\n"
                               "#include \"base/base.h\"\n"
                               "  #  include \"game/game.h\" // rules\n"
                               "#include \"data_password.h\"\n"
                               "#include \"../tests/x.h\"\n");
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].line, 2);
  EXPECT_EQ(found[0].folder, "base");
  EXPECT_EQ(found[1].folder, "game");
  // A step out of src/ is no folder of the table, so it is refused below.
  EXPECT_EQ(found[2].folder, "..");
}

TEST(Floors, EveryIncludeUnderSrcPointsDown)
{
  const fs::path src = fs::path(VANTREL_SOURCE_DIR) / "src";
  std::string problems;
  int files = 0;
  for (const auto &dir : fs::directory_iterator(src)) {
    if (!dir.is_directory())
      continue;
    const std::string folder = dir.path().filename().string();
    auto row = allowed_includes.find(folder);
    if (row == allowed_includes.end()) {
      problems += "src/" + folder + "/ has no floor: give it a row in allowed_includes and "
                  "describe it in src/README.md\n";
      continue;
    }
    for (const auto &file : fs::recursive_directory_iterator(dir.path())) {
      const std::string ext = file.path().extension().string();
      if (!file.is_regular_file() || (ext != ".h" && ext != ".cpp" && ext != ".in"))
        continue;
      files++;
      std::ifstream in(file.path());
      std::stringstream text;
      text << in.rdbuf();
      for (const FOLDER_INCLUDE &inc : folder_includes(text.str())) {
        if (inc.folder == folder || row->second.count(inc.folder))
          continue;
        problems += fs::relative(file.path(), src.parent_path()).string() + ":" +
                    std::to_string(inc.line) + " includes \"" + inc.path + "\", a floor " +
                    folder + "/ may not use\n";
      }
    }
  }
  EXPECT_GT(files, 50);
  EXPECT_EQ(problems, "");
}

// A line of code that reads the keyboard, the pad or the mouse, or draws on the screen.
static const std::regex input_or_drawing(
    R"((^|[^\w.>])(key|joy)\s*\[|(^|[^\w.>])(mouse_[a-z]+|keypressed|readkey|poll_keyboard|)"
    R"(poll_joystick|acquire_screen|release_screen)\s*\(|[(,]\s*screen\s*[,)])");

// The rules are headless: the header every program includes names no Allegro header (a
// server or a tool includes it without Allegro's declarations), and no file of the rules
// reads the keyboard, the pad or the mouse or draws on the screen, since a pass is handed
// its input and the play screen draws what a game keeps.
TEST(Floors, TheRulesReadNoInputAndDrawNothing)
{
  const fs::path game = fs::path(VANTREL_SOURCE_DIR) / "src" / "game";
  // The calls and arrays, with what precedes them so that a name inside a longer one
  // (foot_paths.shown, a "screen" in a comment) is not taken for them.
  static const std::regex allegro_include(R"(^\s*#\s*include\s*<(allegro|allegro/)[^>]*>)");
  std::string problems;
  for (const auto &file : fs::directory_iterator(game)) {
    const std::string ext = file.path().extension().string();
    if (ext != ".h" && ext != ".cpp")
      continue;
    std::ifstream in(file.path());
    std::string line;
    for (int n = 1; std::getline(in, line); n++) {
      // Comments say what the rules do not do; only code counts.
      std::string code = line.substr(0, line.find("//"));
      const std::string where = file.path().filename().string() + ":" + std::to_string(n);
      if (ext == ".h" && std::regex_search(code, allegro_include))
        problems += where + " includes an Allegro header in the rules' header\n";
      if (std::regex_search(code, input_or_drawing))
        problems += where + " reads input or draws: " + line + "\n";
    }
  }
  EXPECT_EQ(problems, "");
}

TEST(Floors, TheRulesCheckFindsInputAndDrawing)
{
  for (const char *bad : {"  if (key[KEY_F2])", "x = joy[0].stick[0].axis[0].pos;",
                          "line(screen, 1, 2, 3, 4, red);", "while (keypressed())"})
    EXPECT_TRUE(std::regex_search(std::string(bad), input_or_drawing)) << bad;
  for (const char *fine : {"g->foot_paths.shown = 0;", "int monkey[3];", "p->shake -= 1;",
                           "draw_play_screen(target, g);"})
    EXPECT_FALSE(std::regex_search(std::string(fine), input_or_drawing)) << fine;
}

// Every wait yields: Allegro's fades spin on the retrace count for as long as they last, so
// the game fades through its own (the same steps at the same moments, asleep between them);
// only that one falls back on Allegro's where Allegro's timer is not running.
TEST(Floors, NothingFadesThroughAllegrosSpinningFades)
{
  static const std::regex spinning_fade(R"((^|[^\w])(fade_in|fade_out|fade_from|fade_from_range)\s*\()");
  EXPECT_TRUE(std::regex_search(std::string("  fade_out(8);"), spinning_fade));
  EXPECT_FALSE(std::regex_search(std::string("  fade_palette_out(8);"), spinning_fade));
  const fs::path src = fs::path(VANTREL_SOURCE_DIR) / "src";
  std::string problems;
  for (const auto &file : fs::recursive_directory_iterator(src)) {
    const std::string ext = file.path().extension().string();
    if (ext != ".h" && ext != ".cpp")
      continue;
    const std::string name = fs::relative(file.path(), src).string();
    std::ifstream in(file.path());
    std::string line;
    for (int n = 1; std::getline(in, line); n++) {
      std::string code = line.substr(0, line.find("//"));
      if (name != "gfx/present.cpp" && std::regex_search(code, spinning_fade))
        problems += name + ":" + std::to_string(n) + " " + line + "\n";
    }
  }
  EXPECT_EQ(problems, "");
}
