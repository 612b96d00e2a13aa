// The real program started where no X11 display can be opened (a console, SSH, a desktop
// without X): one line on standard error that names the display, exit code 1, no crash
// and nothing written.
#include "support/game_process.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

TEST(NoDisplay, OneLineOnStandardErrorAndExitCodeOne)
{
  GameProcess g = prepare_game("nodisplay");
  const struct {
    const char *env;
    const char *named;
  } cases[] = {
    {"env -u DISPLAY", "DISPLAY is not set"},
    {"env DISPLAY=:7391", "\":7391\""},  // no server answers there
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.env);
    std::string cmd = std::string(c.env) + " '" + g.dir + "/vantrel' 2>&1 >/dev/null </dev/null";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string err;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
      err.append(buf, n);
    int status = pclose(p);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal";
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
    EXPECT_NE(err.find("X11 display"), std::string::npos) << err;
    EXPECT_NE(err.find(c.named), std::string::npos) << err;
    EXPECT_NE(access((g.dir + "/log.txt").c_str(), F_OK), 0) << "nothing is written";
  }
}
