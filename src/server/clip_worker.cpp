// The clip worker (see clip_worker.h).
#include "server/clip_worker.h"

#include "server/metrics.h"
#include "server/server_log.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace vantrel_server {

namespace {

// A background thread turns the tables' top runs into clip files, and callers ask about those
// clips from other threads. Once start() has launched it, work() refreshes wanted_ when the
// storage's generation moves, then hands the first run that is neither ready nor failed to
// render(), which runs the renderer twice as a child process and then trims the folder. The sets
// ready_ and failed_ and the list wanted_ are shared under mutex_, which is free while a render
// runs. The destructor sets stopping_, ends the child and joins the thread.
bool is_file(const std::string &path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool executable(const std::string &path)
{
  return is_file(path) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

// A given path is final: when it is not executable the result is "", with no search elsewhere.
std::string find_clip_renderer(const std::string &given)
{
  if (!given.empty())
    return executable(given) ? given : "";
  char program[4096];
  ssize_t n = readlink("/proc/self/exe", program, sizeof program - 1);
  // readlink writes no terminating zero, so the string is built from the returned length.
  if (n > 0) {
    std::string folder(program, (size_t)n);
    folder = folder.substr(0, folder.rfind('/'));
    for (const std::string &p : {folder + "/vantrel-replay", folder + "/../games/vantrel-replay"})
      if (executable(p))
        return p;
  }
  const char *path = getenv("PATH");
  std::string list = path ? path : "/usr/local/bin:/usr/bin:/usr/games";
  size_t at = 0;
  // With "/a:/b" the entries start at 0 and 3, and the next start, 6, is past the size of 5 and
  // ends the loop. Empty entries are skipped.
  while (at <= list.size()) {
    size_t end = list.find(':', at);
    if (end == std::string::npos)
      end = list.size();
    std::string candidate = list.substr(at, end - at) + "/vantrel-replay";
    if (end > at && executable(candidate))
      return candidate;
    at = end + 1;
  }
  return "";
}

ClipWorker::ClipWorker(Storage &storage, ClipOptions options, std::function<int64_t()> clock_ms)
  : storage_(storage), options_(std::move(options)), clock_ms_(std::move(clock_ms))
{
  mkdir(options_.folder.c_str(), 0755);
  // The clips already made, complete: all three files of a run.
  if (DIR *d = opendir(options_.folder.c_str())) {
    while (dirent *e = readdir(d)) {
      std::string name = e->d_name;
      size_t dot = name.find(".mp4");
      // Working files start with a dot and are passed over. The name must end at its first ".mp4":
      // "12.mp4" has it at 2, and 2 + 4 is its length of 6.
      if (name[0] == '.' || dot == std::string::npos || dot + 4 != name.size())
        continue;
      int64_t id = atoll(name.c_str());
      if (id > 0 && is_file(path(id, "webm")) && is_file(path(id, "png")))
        ready_.insert(id);
    }
    closedir(d);
  }
}

ClipWorker::~ClipWorker()
{
  {
    // The flag changes under the mutex so that work() cannot test it, miss the change and then
    // sleep through the notification.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Zero means no child is running; kill with pid 0 would signal the server's own process group.
  if (int pid = child_)
    kill(pid, SIGTERM);  // the renderer removes its unfinished file
  if (thread_.joinable())
    thread_.join();
}

void ClipWorker::start()
{
  thread_ = std::thread([this] { work(); });
}

std::string ClipWorker::path(int64_t run, const std::string &ext) const
{
  return options_.folder + "/" + std::to_string(run) + "." + ext;
}

ClipState ClipWorker::state(int64_t run)
{
  std::lock_guard<std::mutex> lock(mutex_);
  // Readiness is tested first, so a clip still kept after its run left the tables stays ready. A
  // failed run reads as none even while a table wants it.
  if (ready_.count(run))
    return ClipState::ready;
  if (std::find(wanted_.begin(), wanted_.end(), run) != wanted_.end() && !failed_.count(run))
    return ClipState::waiting;
  return ClipState::none;
}

std::string ClipWorker::file(int64_t run, const std::string &ext)
{
  std::lock_guard<std::mutex> lock(mutex_);
  return ready_.count(run) ? path(run, ext) : "";
}

size_t ClipWorker::backlog()
{
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = 0;
  for (int64_t run : wanted_)
    n += !ready_.count(run) && !failed_.count(run);
  return n;
}

// Every table's top runs, newest first.
std::vector<int64_t> ClipWorker::wanted_runs()
{
  // Keyed by run, so one that stands in several tables is listed once.
  std::map<int64_t, int64_t> when;  // run to its time
  int64_t now = clock_ms_();
  for (int period = 0; period < 3; period++)
    for (Board b : {Board::score, Board::floor, Board::combo})
      for (const TableEntry &e : storage_.table(b, period_start(period, now), options_.per_table))
        if (e.run.has_replay)
          when[e.run.id] = e.run.submitted_ms;
  // Each day's daily leader, of the last week.
  for (int days = 0; days < 7; days++)
    for (const TableEntry &e : storage_.daily_table(utc_day(now - days * 24LL * 3600 * 1000), 1))
      if (e.run.has_replay)
        when[e.run.id] = e.run.submitted_ms;
  std::vector<std::pair<int64_t, int64_t>> order;
  for (auto &w : when)
    order.push_back({w.second, w.first});
  // Sorting through reverse iterators puts the latest time first; equal times fall back to the
  // higher run id.
  std::sort(order.rbegin(), order.rend());
  std::vector<int64_t> runs;
  for (auto &o : order)
    runs.push_back(o.second);
  return runs;
}

void ClipWorker::work()
{
  int64_t seen_generation = -1;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_)
        return;
    }
    try {
      // Read before the tables: a change that lands while they are being read leaves g behind, and
      // the next pass reads them again.
      int64_t g = storage_.generation();
      if (g != seen_generation) {
        std::vector<int64_t> runs = wanted_runs();
        std::lock_guard<std::mutex> lock(mutex_);
        wanted_ = runs;
        // Reached only when the read succeeded; after an exception the old list stays in use and a
        // later pass tries again.
        seen_generation = g;
        generation_++;  // waiting and not-wanted runs read differently now
      }
    } catch (const std::exception &e) {
      log_event("warning", std::string("clips: cannot read the tables: ") + e.what());
    }
    int64_t next = 0;
    size_t waiting = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (int64_t run : wanted_)
        if (!ready_.count(run) && !failed_.count(run)) {
          // Keeps the first match, which is the newest run, while the loop goes on counting the
          // rest.
          next = next ? next : run;
          waiting++;
        }
    }
    server_metrics().clip_backlog(waiting);
    if (next) {
      // Called without the mutex, because render() and trim() lock it themselves and a std::mutex
      // cannot be locked twice by one thread.
      bool made = render(next);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        (made ? ready_ : failed_).insert(next);
        generation_++;
      }
      server_metrics().clip_backlog(backlog());
      // No sleep between renders, but the tables are checked again first, so a new top run goes
      // ahead of older ones waiting.
      continue;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait_for(lock, std::chrono::milliseconds(options_.check_ms), [&] { return stopping_; });
  }
}

// The renderer as a child at low priority on the worker's cores; its output goes to the
// server's log only when it fails.
bool ClipWorker::run_renderer(const std::vector<std::string> &args, std::string *why)
{
  std::string log = options_.folder + "/.render.log";
  // The pointers borrow from args and options_, which outlive the call. All strings and vectors
  // are built before the fork, since the child of a threaded process must not allocate: another
  // thread may have held the heap's lock.
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(options_.renderer.c_str()));
  for (const std::string &a : args)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  // The cores: the last `cores` of those the server may use, away from the first ones the
  // requests are most likely on.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  sched_getaffinity(0, sizeof allowed, &allowed);
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE; c++)
    if (CPU_ISSET(c, &allowed))
      cpus.push_back(c);
  cpu_set_t mine;
  CPU_ZERO(&mine);
  // Counts back from the end: with CPUs 0 to 7 allowed and cores at 2, it picks 7 and 6.
  for (int i = 0; i < options_.cores && i < (int)cpus.size(); i++)
    CPU_SET(cpus[cpus.size() - 1 - i], &mine);

  struct rusage before;
  // This usage is a running total over all children waited for, so one render's share is the
  // difference between two readings.
  getrusage(RUSAGE_CHILDREN, &before);
  pid_t pid = fork();
  if (pid < 0) {
    *why = "cannot start the renderer";
    return false;
  }
  if (pid == 0) {
    setpriority(PRIO_PROCESS, 0, options_.nice);
    sched_setaffinity(0, sizeof mine, &mine);
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
      close(fd);
    }
    int null = open("/dev/null", O_RDONLY);
    if (null >= 0)
      dup2(null, 0);
    execv(options_.renderer.c_str(), argv.data());
    // Reached only if execv fails. _exit skips the exit handlers and buffers copied from the
    // server, and the nonzero status makes the parent report a failure.
    _exit(127);
  }
  child_ = pid;
  int status = 0;
  // A signal can interrupt the wait; without the retry the child would be left unreaped.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  child_ = 0;
  struct rusage after;
  getrusage(RUSAGE_CHILDREN, &after);
  auto ms = [](const timeval &t) { return (int64_t)t.tv_sec * 1000 + t.tv_usec / 1000; };
  cpu_ms_ += ms(after.ru_utime) + ms(after.ru_stime) - ms(before.ru_utime) - ms(before.ru_stime);
  // A renderer ended by a signal did not exit, so it counts as failed too.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
    return true;
  std::ifstream in(log);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  *why = text.substr(0, 400);
  return false;
}

bool ClipWorker::render(int64_t run)
{
  std::string id = std::to_string(run), why;
  std::optional<std::string> bytes;
  try {
    bytes = storage_.replay(run);
  } catch (const std::exception &e) {
    log_event("warning", "clips: cannot read run " + id + "'s replay: " + e.what());
    return false;
  }
  std::optional<RunInfo> info;
  try {
    info = storage_.run(run);
  } catch (const std::exception &) {
  }
  if (!bytes || !info)
    return false;
  std::string replay = options_.folder + "/." + id + ".kvl";
  {
    // The inner block closes the stream, and so flushes the replay, before the renderer opens it.
    std::ofstream out(replay, std::ios::binary);
    out.write(bytes->data(), (std::streamsize)bytes->size());
    if (!out)
      return false;
  }
  // The poster gets its final name only after both videos succeed. An interrupted render therefore
  // has no final PNG, and the constructor's scan does not take it for a complete clip.
  std::string poster = options_.folder + "/." + id + ".png";
  // The cards name the player as the tables do, and this server.
  std::vector<std::string> common = {"--quiet", "--server-name", options_.server_name,
                                     "--player-name", info->player};
  std::vector<std::string> mp4 = {"render", replay, "-o", path(run, "mp4"), "--poster", poster};
  mp4.insert(mp4.end(), common.begin(), common.end());
  std::vector<std::string> webm = {"render", replay, "-o", path(run, "webm")};
  webm.insert(webm.end(), common.begin(), common.end());
  bool made = run_renderer(mp4, &why) && run_renderer(webm, &why) &&
              rename(poster.c_str(), path(run, "png").c_str()) == 0;
  unlink(replay.c_str());
  unlink(poster.c_str());
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A stop makes the renderer fail by SIGTERM, so this returns before that is logged as a failed
    // render.
    if (stopping_)
      return false;
  }
  if (!made) {
    log_event("warning", "clips: run " + id + " was not rendered: " + why);
    unlink(path(run, "mp4").c_str());
    unlink(path(run, "webm").c_str());
    return false;
  }
  rendered_++;
  log_event("info", "clips: run " + id + " rendered");
  // work() adds this run to ready_ only after render() returns, so this trim neither counts nor
  // removes the new clip.
  trim();
  return true;
}

// Past the cap, the oldest clips go first, those no table wants before those it does.
void ClipWorker::trim()
{
  struct Clip {
    int64_t run;
    bool wanted;
    time_t made;
    int64_t bytes;
  };
  std::vector<Clip> clips;
  int64_t total = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int64_t run : ready_) {
      Clip c{run, std::find(wanted_.begin(), wanted_.end(), run) != wanted_.end(), 0, 0};
      for (const char *ext : {"mp4", "webm", "png"}) {
        struct stat st;
        if (stat(path(run, ext).c_str(), &st) == 0) {
          c.bytes += st.st_size;
          // A clip's age is that of its latest file.
          c.made = std::max(c.made, st.st_mtime);
        }
      }
      total += c.bytes;
      clips.push_back(c);
    }
  }
  std::sort(clips.begin(), clips.end(), [](const Clip &a, const Clip &b) {
    return a.wanted != b.wanted ? !a.wanted : a.made < b.made;
  });
  for (const Clip &c : clips) {
    // Stops as soon as the rest fits: three clips of 900 MiB make 2700, over a cap of 2048, and
    // removing one leaves 1800.
    if (total <= options_.max_bytes)
      break;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Leaves ready_ before its files are unlinked, so file() no longer hands out their paths
      // when they go.
      ready_.erase(c.run);
      // Without this, work() would find the run wanted and not ready, render it again and push the
      // folder back over its cap, round after round.
      if (c.wanted)
        failed_.insert(c.run);  // not made again until the next start
      generation_++;
    }
    for (const char *ext : {"mp4", "webm", "png"})
      unlink(path(c.run, ext).c_str());
    total -= c.bytes;
  }
}

}  // namespace vantrel_server
