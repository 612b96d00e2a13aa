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
