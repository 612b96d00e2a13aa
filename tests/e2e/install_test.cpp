// The installed game: `cmake --install` into a temporary prefix and, as root, the Debian
// package into the system. Each is run by an ordinary user with a fresh home: it must start,
// write only below that user's XDG data folder and exit 0; the package must remove cleanly.
#include "support/game_process.h"
#include "support/test_support.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

static const uid_t nobody = 65534;

static std::string shell_output(const std::string &cmd)
{
  std::string out;
  if (FILE *p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
      out.append(buf, n);
    pclose(p);
  }
  return out;
}

// Every path below a folder, one per line, sorted.
static std::string listing(const std::string &dir)
{
  return shell_output("cd '" + dir + "' && find . | sort");
}

// Runs the program as an ordinary user (nobody, when the tests run as root) with HOME set to
// a fresh folder and no XDG variables, takes it to the main menu and out through Exit.
// Returns its exit code (-2 when it had to be killed).
static int run_as_player(const std::string &program, const std::string &home)
{
  if (geteuid() == 0 && chown(home.c_str(), nobody, nobody) != 0)
    return -3;
  // The state channel lies outside the home, whose every file the caller checks.
  std::string channel = make_scratch_dir("channel");
  if (geteuid() == 0 && chown(channel.c_str(), nobody, nobody) != 0)
    return -3;
  GameProcess g;
  g.state_file = channel + "/state.txt";
  pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0))
      _exit(125);
    setenv("HOME", home.c_str(), 1);
    setenv("VANTREL_STATE_FILE", g.state_file.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
    if (chdir("/") != 0)
      _exit(126);
    FILE *quiet = freopen("/dev/null", "w", stderr);
    (void)quiet;
    execl(program.c_str(), program.c_str(), (char *)nullptr);
    _exit(127);
  }
  g.pid = pid;
  if (!wait_for_state(g, "menu main item=Start Game", 60) || !leave_through_exit(g))
    ADD_FAILURE() << read_file(home + "/.local/share/vantrel/log.txt");
  return wait_exit(g, 30);
}

static void expect_only_the_data_folder(const std::string &home)
{
  std::string all = listing(home);
  std::istringstream lines(all);
  std::string line;
  while (std::getline(lines, line))
    if (line != "." && line != "./.local" && line != "./.local/share") {
      EXPECT_EQ(line.rfind("./.local/share/vantrel", 0), 0u) << "written outside: " << line;
    }
  EXPECT_NE(all.find("./.local/share/vantrel/log.txt"), std::string::npos) << all;
  EXPECT_NE(all.find("./.local/share/vantrel/vantrel.cfg"), std::string::npos) << all;
}

// Two test suites on one machine (two checkouts, or the stress harness beside CI) would
// meet in dpkg's lock, in each other's installed package and in the package folder of one
// build: they take turns instead. Held until the returned descriptor is closed.
struct PackageTurn {
  int fd = -1;
  PackageTurn()
  {
    fd = open("/run/lock/vantrel-install-test.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0 && flock(fd, LOCK_EX) != 0) {
      close(fd);
      fd = -1;
    }
  }
  ~PackageTurn()
  {
    if (fd >= 0)
      close(fd);
  }
};

static const std::string game_deb = VANTREL_BINARY_DIR "/vantrel_1.3.1_amd64.deb";
static const std::string server_deb = VANTREL_BINARY_DIR "/vantrel-server_1.3.1_amd64.deb";

// Builds both packages (call it with the turn held); the build's output when one is missing.
static std::string build_packages()
{
  std::string out = shell_output("cmake --build '" VANTREL_BINARY_DIR "' --target package 2>&1");
  if (access(game_deb.c_str(), R_OK) == 0 && access(server_deb.c_str(), R_OK) == 0)
    return "";
  return out.empty() ? "no output" : out;
}

// The libraries ldd says a program loads, one per line as "NAME => PATH".
static std::string loaded_libraries(const std::string &program)
{
  return shell_output("ldd '" + program + "' 2>&1");
}

// Neither the server's package nor its installed program brings a library of a display, of
// Allegro, of the sound decoder or of the video encoders (nor libcurl, which only clients
// use). Names as Debian's packages and the libraries' files spell them.
static const char *const server_never_depends[] = {
  "libx11", "libxext", "libxcursor", "libxpm", "libxxf86vm", "libxcb", "liballegro",
  "libvorbis", "libogg", "libav", "libswscale", "libswresample", "libcurl"};
static const char *const server_never_loads[] = {
  "libX11", "libXext", "libXcursor", "libXpm", "libXxf86vm", "libxcb", "liballeg",
  "libvorbis", "libogg", "libav", "libswscale", "libswresample", "libcurl"};

TEST(Packages, BothAreLintianCleanAndTheServersNeedsNoLibraryOfADisplaySoundOrVideo)
{
  if (system("command -v dpkg-deb >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "builds Debian packages: needs dpkg-deb";
  ASSERT_EQ(system("command -v lintian >/dev/null 2>&1"), 0) << "lintian is missing: run scripts/setup";
  PackageTurn turn;
  ASSERT_GE(turn.fd, 0) << "cannot take the install tests' lock";
  std::string problem = build_packages();
  ASSERT_EQ(problem, "");
  std::string depends = shell_output("dpkg-deb -f '" + game_deb + "' Depends");
  for (const char *lib : { "liballegro4.4", "libvorbisfile3", "libavcodec", "libcurl4", "libc6" })
    EXPECT_NE(depends.find(lib), std::string::npos) << depends;
  // A headless machine gets the server without a display's libraries or the video encoder.
  std::string server_depends = shell_output("dpkg-deb -f '" + server_deb + "' Depends");
  for (const char *lib : { "libsqlite3", "libpq5", "libssl3" })
    EXPECT_NE(server_depends.find(lib), std::string::npos) << server_depends;
  for (const char *lib : server_never_depends)
    EXPECT_EQ(server_depends.find(lib), std::string::npos) << server_depends;
  // Each package holds only its own programs.
  std::string game_files = shell_output("dpkg-deb -c '" + game_deb + "'");
  std::string server_files = shell_output("dpkg-deb -c '" + server_deb + "'");
  EXPECT_EQ(game_files.find("vantrel-server"), std::string::npos) << game_files;
  EXPECT_EQ(server_files.find("/usr/games/"), std::string::npos) << server_files;
  EXPECT_NE(server_files.find("./usr/lib/systemd/system/vantrel-server.service"), std::string::npos);
  // Debian's package checker finds no error and no warning (what it only mentions, such as
  // the game's data texts under share/games, is left as it is).
  // Lintian leaves folders of its own in the temporary folder: in ours, which goes.
  std::string lintian_tmp = make_scratch_dir("lintian");
  for (const std::string &d : { game_deb, server_deb }) {
    std::string out = shell_output("TMPDIR='" + lintian_tmp + "' lintian --fail-on error,warning '" +
                                   d + "' 2>&1; echo rc=$?");
    EXPECT_NE(out.find("rc=0"), std::string::npos) << d << "\n" << out;
  }

  // The server's package unpacked into a scratch root: its program is stripped, loads none
  // of those libraries and runs; its unit listens on loopback and the example drop-in opens it.
  std::string root = make_scratch_dir("server-root");
  std::string out = shell_output("dpkg-deb -x '" + server_deb + "' '" + root + "' 2>&1");
  std::string server = root + "/usr/sbin/vantrel-server";
  ASSERT_EQ(access(server.c_str(), X_OK), 0) << out;
  EXPECT_EQ(shell_output("readelf -S '" + server + "' | grep -c '\\.debug_'"), "0\n");
  std::string libs = loaded_libraries(server);
  EXPECT_NE(libs.find("libsqlite3.so"), std::string::npos) << libs;
  for (const char *lib : server_never_loads)
    EXPECT_EQ(libs.find(lib), std::string::npos) << lib << " in\n" << libs;
  EXPECT_EQ(shell_output("'" + server + "' --version 2>&1").rfind("vantrel-server ", 0), 0u);
  EXPECT_NE(read_file(root + "/usr/lib/systemd/system/vantrel-server.service")
              .find("\nExecStart=/usr/sbin/vantrel-server --listen 127.0.0.1:8080 "),
            std::string::npos);
  EXPECT_NE(read_file(root + "/usr/share/doc/vantrel-server/examples/listen.conf")
              .find("\nExecStart=\nExecStart=/usr/sbin/vantrel-server --listen 0.0.0.0:8080 "),
            std::string::npos);
}

class Installed : public testing::Test {
protected:
  void SetUp() override
  {
    if (!display_available())
      GTEST_SKIP() << "needs an X display (scripts/test starts Xvfb)";
    ASSERT_TRUE(start_private_display(x));
  }
  void TearDown() override { stop_private_display(x); }
  PrivateDisplay x;
};

TEST_F(Installed, IntoATemporaryPrefixItRunsAndWritesOnlyIntoTheUsersFolder)
{
  std::string prefix = make_scratch_dir("prefix");
  chmod(prefix.c_str(), 0755);
  // Stripped, as a packager installs it: no debugging sections in the programs.
  std::string out = shell_output("cmake --install '" VANTREL_BINARY_DIR "' --strip --prefix '" +
                                 prefix + "' 2>&1");
  ASSERT_EQ(access((prefix + "/games/vantrel").c_str(), X_OK), 0) << out;
  for (const char *program : { "/games/vantrel", "/games/vantrel-replay", "/sbin/vantrel-server" })
    EXPECT_EQ(shell_output("readelf -S '" + prefix + program + "' | grep -c '\\.debug_'"), "0\n")
        << program << " is not stripped";
  for (const char *f : { "/games/vantrel-replay", "/share/games/vantrel/data/data.dat",
                         "/share/games/vantrel/characters/dorvik/dorvik.txt",
                         "/share/applications/vantrel.desktop",
                         "/share/metainfo/org.example.vantrel.metainfo.xml",
                         "/share/games/vantrel/gamepad.txt",
                         "/share/icons/hicolor/48x48/apps/vantrel.png",
                         "/share/man/man6/vantrel.6.gz", "/share/man/man6/vantrel-replay.6.gz",
                         "/sbin/vantrel-server", "/share/man/man8/vantrel-server.8.gz",
                         "/lib/systemd/system/vantrel-server.service" })
    EXPECT_EQ(access((prefix + f).c_str(), R_OK), 0) << f;
  EXPECT_NE(read_file(prefix + "/lib/systemd/system/vantrel-server.service")
              .find("ExecStart=" + prefix + "/sbin/vantrel-server --listen 127.0.0.1:"),
            std::string::npos);
  // The example drop-in that opens the unit to the network names the same program.
  EXPECT_NE(read_file(prefix + "/share/doc/vantrel-server/examples/listen.conf")
              .find("ExecStart=\nExecStart=" + prefix + "/sbin/vantrel-server --listen 0.0.0.0:"),
            std::string::npos);
  // The unit keeps its hardening: systemd's own assessment stays at 2.0 ("OK") or better.
  std::string unit = prefix + "/lib/systemd/system/vantrel-server.service";
  out = shell_output("systemd-analyze security --offline=yes --threshold=20 '" + unit +
                     "' 2>&1; echo rc=$?");
  EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
  EXPECT_EQ(shell_output("'" + prefix + "/games/vantrel' --version"), "vantrel 1.3.1\n");
  // Software centres read the metainfo beside the menu entry; it must name that entry.
  std::string metainfo = prefix + "/share/metainfo/org.example.vantrel.metainfo.xml";
  out = shell_output("appstreamcli validate --no-net --pedantic '" + metainfo + "' 2>&1; echo rc=$?");
  EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
  EXPECT_NE(read_file(metainfo).find("<launchable type=\"desktop-id\">vantrel.desktop<"),
            std::string::npos);

  std::string before = listing(prefix);
  std::string home = make_scratch_dir("home");
  EXPECT_EQ(run_as_player(prefix + "/games/vantrel", home), 0);
  expect_only_the_data_folder(home);
  EXPECT_EQ(listing(prefix), before);
  // The player's folder sees the installed characters.
  struct stat st;
  EXPECT_EQ(stat((home + "/.local/share/vantrel/characters/dorvik/dorvik.txt").c_str(), &st), 0);
  // The example gamepad map became the player's own, editable copy.
  std::string map = home + "/.local/share/vantrel/gamepad.txt";
  ASSERT_EQ(lstat(map.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(read_file(map), read_file(prefix + "/share/games/vantrel/gamepad.txt"));
}

TEST_F(Installed, TheDebianPackageInstallsRunsAndRemovesCleanly)
{
  if (geteuid() != 0 || system("command -v dpkg >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "installs into the system: needs root and dpkg";
  PackageTurn turn;
  ASSERT_GE(turn.fd, 0) << "cannot take the install tests' lock";
  if (system("dpkg -s vantrel >/dev/null 2>&1") == 0)
    GTEST_SKIP() << "a vantrel package is installed already; left alone";
  if (system("dpkg -s vantrel-server >/dev/null 2>&1") == 0)
    GTEST_SKIP() << "a vantrel-server package is installed already; left alone";
  // What the packages hold and depend on is checked above (Packages); here they are installed.
  std::string problem = build_packages();
  ASSERT_EQ(problem, "");
  std::string out = shell_output("dpkg -i '" + game_deb + "' 2>&1");
  ASSERT_EQ(system("dpkg -s vantrel >/dev/null 2>&1"), 0) << out;
  std::string files = shell_output("dpkg -L vantrel");
  EXPECT_NE(files.find("/usr/share/metainfo/org.example.vantrel.metainfo.xml"), std::string::npos)
    << files;
  std::string home = make_scratch_dir("home");
  EXPECT_EQ(run_as_player("/usr/games/vantrel", home), 0);
  expect_only_the_data_folder(home);
  // The server beside it, and its unit; neither is started by installing.
  out = shell_output("dpkg -i '" + server_deb + "' 2>&1");
  ASSERT_EQ(system("dpkg -s vantrel-server >/dev/null 2>&1"), 0) << out;
  EXPECT_EQ(shell_output("/usr/sbin/vantrel-server --version 2>&1").rfind("vantrel-server ", 0), 0u);
  files += shell_output("dpkg -L vantrel-server");

  out = shell_output("dpkg --purge vantrel vantrel-server 2>&1");
  EXPECT_NE(system("dpkg -s vantrel >/dev/null 2>&1"), 0) << out;
  EXPECT_NE(system("dpkg -s vantrel-server >/dev/null 2>&1"), 0) << out;
  std::istringstream lines(files);
  std::string path;
  while (std::getline(lines, path)) {
    struct stat st;
    if (path.find("vantrel") != std::string::npos) {
      EXPECT_NE(lstat(path.c_str(), &st), 0) << "left behind: " << path;
    }
  }
}
