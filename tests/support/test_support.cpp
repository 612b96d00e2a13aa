/*
 * Makes scratch folders, moves whole files in and out in binary mode, and switches the working
 * directory for a scope.
 */
#include "support/test_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

std::string make_scratch_dir(const std::string &tag)
{
  const char *tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vantrel-" + tag + "-XXXXXX";
  // mkdtemp overwrites the six X's in place, so it needs a writable string, which then holds the
  // path returned.
  std::string buf = pattern;
  if (!mkdtemp(&buf[0]))
    return "";
  return buf;
}

std::string read_file(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return "";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string &path, const std::string &bytes)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

ScopedChdir::ScopedChdir(const std::string &dir)
{
  char buf[4096];
  if (getcwd(buf, sizeof buf))
    old = buf;
  if (chdir(dir.c_str()) != 0)
    perror("chdir");
}

ScopedChdir::~ScopedChdir()
{
  // An empty old means getcwd failed, leaving nowhere to return to.
  if (!old.empty() && chdir(old.c_str()) != 0)
    perror("chdir");
}
