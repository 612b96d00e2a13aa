// What the score server counts for its operator, in Prometheus' text format: requests by
// route and status with their latency, the verification queue and its times, runs accepted
// and refused by reason, the database's errors and connections, and the clip worker's
// backlog. One set per process, shared by every thread (each value is atomic); the HTTP
// front serves it at /metrics on a listener of its own.
#pragma once
#include <cstddef>
#include <memory>
#include <string>

namespace prometheus {
class Registry;
}  // namespace prometheus

namespace vantrel_server {

class ServerMetrics {
public:
  ServerMetrics();
  ~ServerMetrics();

  // One answered request: its route (see route_label), status and seconds from the first
  // byte of its header to the last byte of its answer.
  void request(const std::string &route, int status, double seconds);
  // The verification queue: a job waiting (+1) or taken (-1); the seconds it waited and the
  // seconds its replay took to play.
  void verify_queue_change(int by);
  void verify_waited(double seconds);
  void verify_played(double seconds);
  // A submission's outcome: accepted, or refused with the error code it was answered with.
  void run_accepted();
  void run_refused(const std::string &reason);
  // A statement that failed: unavailable (the database cannot be reached) or another error.
  void database_error(bool unavailable);
  // The connection pool: connections in all, and how many a request holds now.
  void pool_size(size_t connections);
  void pool_in_use(int by);
  // Videos waiting for the clip worker; it sets this as runs come and go.
  void clip_backlog(size_t videos);

  // Every value, in the text format (version 0.0.4).
  std::string text() const;

private:
  struct Families;
  std::shared_ptr<prometheus::Registry> registry_;
  std::unique_ptr<Families> f_;
};

// The process's metrics.
ServerMetrics &server_metrics();

// A request's route with ids taken out, so the number of series stays bounded:
// "/api/runs/:id", "/api/runs/:id/replay", a known path as it is, or "other".
std::string route_label(const std::string &target);

}  // namespace vantrel_server
