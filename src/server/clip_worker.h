// The clip worker: the top runs of every table made into clips in the background, by the
// game's renderer run as a program of its own (vantrel-replay render), so the server
// itself links no video or drawing library and runs without the renderer installed. Each
// table's top 10 (of today, this week and all time) is rendered to MP4 and WebM with a
// PNG poster, newest run first, one render at a time at low priority on the cores the
// operator gives it; the clips are kept in a folder with a cap on its size.
#pragma once
#include "server/service.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vantrel_server {

struct ClipOptions {
  std::string folder;        // where the clips are kept
  std::string renderer;      // the vantrel-replay program
  std::string server_name;   // on the clips' cards
  int cores = 1;             // CPUs the renders may use
  int nice = 19;             // their priority
  int64_t max_bytes = 2LL << 30;  // the folder's cap
  int per_table = 10;        // top runs of each table
  int check_ms = 5000;       // how often the tables are looked at for new top runs
};

class ClipWorker : public ClipSource {
public:
  ClipWorker(Storage &storage, ClipOptions options, std::function<int64_t()> clock_ms);
  ~ClipWorker() override;  // stops a render in progress (its files are removed)
  void start();

  ClipState state(int64_t run) override;
  std::string file(int64_t run, const std::string &ext) override;
  int64_t generation() override { return generation_; }
  // Runs wanted and not rendered yet (for the metrics).
  size_t backlog();
  // Clips rendered since the start, and the CPU seconds their renders took.
  int64_t rendered() const { return rendered_; }
  double cpu_seconds() const { return cpu_ms_ / 1000.0; }

private:
  void work();
  std::vector<int64_t> wanted_runs();
  bool render(int64_t run);
  bool run_renderer(const std::vector<std::string> &args, std::string *why);
  void trim();
  std::string path(int64_t run, const std::string &ext) const;

  Storage &storage_;
  ClipOptions options_;
  std::function<int64_t()> clock_ms_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::set<int64_t> ready_, failed_;
  std::vector<int64_t> wanted_;  // newest first
  std::atomic<int64_t> generation_{0}, rendered_{0}, cpu_ms_{0};
  std::atomic<int> child_{0};
  std::thread thread_;
};

// The renderer to use: the given path, else vantrel-replay beside the server, in the
// games folder or on PATH; "" when there is none.
std::string find_clip_renderer(const std::string &given);

}  // namespace vantrel_server
