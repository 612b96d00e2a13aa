// Helpers shared by the tests: a scratch folder per test and reading whole files.
#pragma once
#include <string>
#include <vector>

// Makes a fresh empty folder under the system's temporary folder and returns its path. It
// is removed when the test that made it ends, unless the test failed: then it is kept and
// its path printed for looking at. Folders made outside any test go at the program's end.
std::string make_scratch_dir(const std::string &tag);
// Removes a scratch folder and everything in it now (unreadable folders inside included).
void remove_scratch_dir(const std::string &dir);
// Takes a scratch folder off the list: what made it removes it (a server that outlives
// the test, say), with remove_scratch_dir.
void own_scratch_dir(const std::string &dir);
// Called by the test runner when a test ends (failed: keep its folders and say where), and
// once after the last test for the folders made outside the tests.
void end_test_scratch_dirs(bool failed);
void end_program_scratch_dirs(bool failed);
// Reads a whole file; returns an empty string when it cannot.
std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &bytes);
// What a shell command line writes on its standard output; its exit code in *status when
// given (-1 when it did not exit).
std::string command_output(const std::string &command, int *status = nullptr);
// The names in a folder, "." and ".." left out, in the order the folder lists them.
std::vector<std::string> folder_names(const std::string &dir);

// Changes the working directory for the life of the object.
struct ScopedChdir {
  explicit ScopedChdir(const std::string &dir);
  ~ScopedChdir();
  std::string old;
};
