// Helpers shared by the tests: a scratch folder per test and reading whole files.
#pragma once
#include <string>

// Makes a fresh empty folder under the system's temporary folder and returns its path.
std::string make_scratch_dir(const std::string &tag);
// Reads a whole file; returns an empty string when it cannot.
std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &bytes);

// Changes the working directory for the life of the object.
struct ScopedChdir {
  explicit ScopedChdir(const std::string &dir);
  ~ScopedChdir();
  std::string old;
};
