#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The folders of the test that runs, and those made outside any test (a suite's shared
// folder), which go only once every test has run.
static std::vector<std::string> test_dirs, program_dirs;

// A program without the tests' own main (a benchmark) removes what is left at its exit; the
// tests' main has removed or kept everything by then. Only the process that made the folders
// does: a forked child that exits leaves them alone.
static pid_t scratch_owner = 0;

static void end_scratch_dirs_at_exit()
{
  if (getpid() == scratch_owner)
    end_program_scratch_dirs(false);
}

std::string make_scratch_dir(const std::string &tag)
{
  if (scratch_owner == 0) {
    scratch_owner = getpid();
    atexit(end_scratch_dirs_at_exit);
  }
  const char *tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vantrel-" + tag + "-XXXXXX";
  std::string buf = pattern;
  if (!mkdtemp(&buf[0]))
    return "";
  bool in_test = testing::UnitTest::GetInstance()->current_test_info() != nullptr;
  (in_test ? test_dirs : program_dirs).push_back(buf);
  return buf;
}

static void remove_tree(const std::string &path)
{
  struct stat st;
  if (lstat(path.c_str(), &st) != 0)
    return;
  if (!S_ISDIR(st.st_mode)) {
    unlink(path.c_str());
    return;
  }
  // Tests make folders that cannot be read or entered: open them up first.
  chmod(path.c_str(), 0700);
  if (DIR *d = opendir(path.c_str())) {
    std::vector<std::string> names;
    while (struct dirent *e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..")
        names.push_back(n);
    }
    closedir(d);
    for (const std::string &n : names)
      remove_tree(path + "/" + n);
  }
  rmdir(path.c_str());
}

void remove_scratch_dir(const std::string &dir)
{
  if (dir.empty())
    return;
  own_scratch_dir(dir);
  remove_tree(dir);
}

void own_scratch_dir(const std::string &dir)
{
  for (std::vector<std::string> *list : {&test_dirs, &program_dirs})
    list->erase(std::remove(list->begin(), list->end(), dir), list->end());
}

static void end_dirs(std::vector<std::string> &list, bool failed)
{
  for (const std::string &d : list) {
    if (failed)
      printf("scratch folder kept for looking at: %s\n", d.c_str());
    else
      remove_tree(d);
  }
  list.clear();
}

void end_test_scratch_dirs(bool failed)
{
  end_dirs(test_dirs, failed);
}

void end_program_scratch_dirs(bool failed)
{
  end_dirs(test_dirs, failed);
  end_dirs(program_dirs, failed);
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

std::string command_output(const std::string &command, int *status)
{
  std::string out;
  FILE *p = popen(command.c_str(), "r");
  if (!p) {
    if (status)
      *status = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0)
    out.append(buf, n);
  int rc = pclose(p);
  if (status)
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

std::vector<std::string> folder_names(const std::string &dir)
{
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (struct dirent *e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..")
        names.push_back(n);
    }
    closedir(d);
  }
  return names;
}
