// The score server's metrics (see metrics.h), through prometheus-cpp's core library from
// Debian (prometheus-cpp-dev): its counters, gauges and histograms are lock-free to update
// and its serializer writes the text format Prometheus reads. Only the core is used; the
// HTTP front serves the text itself, so no second web server comes along.
#include "server/metrics.h"

#include <prometheus/counter.h>
#include <prometheus/gauge.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>
#include <prometheus/text_serializer.h>

#include <sstream>

namespace vantrel_server {

using prometheus::Counter;
using prometheus::Family;
using prometheus::Gauge;
using prometheus::Histogram;

// References into the registry, which owns the families and through them their series, so none of
// these may be used after registry_ is gone. A Family member gets its labels at each call; a plain
// Gauge, Histogram or Counter is one unlabelled series, looked up once. The constructor fills the
// struct by position and several members share a type, so swapping two lines here or there can
// still compile and then count under the wrong name.
struct ServerMetrics::Families {
  Family<Counter> &requests;
  Family<Histogram> &latency;
  Gauge &queue_depth;
  Histogram &queue_wait;
  Histogram &verify_time;
  Counter &accepted;
  Family<Counter> &refused;
  Family<Counter> &db_errors;
  Gauge &pool_size;
  Gauge &pool_in_use;
  Gauge &clip_backlog;
};

namespace {

// Upper bounds in seconds, in rising order as the histogram requires. A request of 0.03 s counts
// towards the 0.05 bucket; one beyond 10 s lands only in the implicit +Inf bucket.
const Histogram::BucketBoundaries request_buckets = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                     0.1,   0.25,   0.5,   1,    2.5,   5,
                                                     10};
// A replay of a few minutes' play takes milliseconds; one of a day's play, seconds.
const Histogram::BucketBoundaries verify_buckets = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                                    0.05,   0.1,   0.25,   0.5,   1,    2.5,
                                                    5,      10,    30};

}  // namespace

ServerMetrics::ServerMetrics() : registry_(std::make_shared<prometheus::Registry>())
{
  auto &r = *registry_;
  // Add({}) creates a series at once, so it is in the text from the first scrape. A family
  // registered without it has no series until a label set is added, here or by the first event.
  f_.reset(new Families{
    prometheus::BuildCounter()
      .Name("vantrel_http_requests_total")
      .Help("Requests answered, by route and status.")
      .Register(r),
    prometheus::BuildHistogram()
      .Name("vantrel_http_request_duration_seconds")
      .Help("Time from a request's header to the end of its answer, by route.")
      .Register(r),
    prometheus::BuildGauge()
      .Name("vantrel_verify_queue_depth")
      .Help("Replays waiting for verification.")
      .Register(r)
      .Add({}),
    prometheus::BuildHistogram()
      .Name("vantrel_verify_queue_wait_seconds")
      .Help("Time a replay waited in the verification queue.")
      .Register(r)
      .Add({}, verify_buckets),
    prometheus::BuildHistogram()
      .Name("vantrel_verify_seconds")
      .Help("Time a replay took to play through the rules.")
      .Register(r)
      .Add({}, verify_buckets),
    prometheus::BuildCounter()
      .Name("vantrel_runs_accepted_total")
      .Help("Runs verified and stored.")
      .Register(r)
      .Add({}),
    prometheus::BuildCounter()
      .Name("vantrel_runs_refused_total")
      .Help("Submissions refused, by the error code of the answer.")
      .Register(r),
    prometheus::BuildCounter()
      .Name("vantrel_database_errors_total")
      .Help("Database calls that failed: kind unavailable (not reached) or error.")
      .Register(r),
    prometheus::BuildGauge()
      .Name("vantrel_database_connections")
      .Help("Database connections this process keeps.")
      .Register(r)
      .Add({}),
    prometheus::BuildGauge()
      .Name("vantrel_database_connections_in_use")
      .Help("Database connections a request holds now.")
      .Register(r)
      .Add({}),
    prometheus::BuildGauge()
      .Name("vantrel_clip_backlog")
      .Help("Videos waiting for the clip worker.")
      .Register(r)
      .Add({}),
  });
  // Series that exist from the start, so a rate over them is defined before the first event.
  f_->db_errors.Add({{"kind", "unavailable"}});
  f_->db_errors.Add({{"kind", "error"}});
}

// Defined here because the unique_ptr must delete Families, a type that is complete only in this
// source file.
ServerMetrics::~ServerMetrics() = default;

void ServerMetrics::request(const std::string &route, int status, double seconds)
{
  // Add returns the series that already has these labels, or makes it. Series are not removed
  // again, so the route must come from a bounded set, such as route_label gives, not from the raw
  // target.
  f_->requests.Add({{"route", route}, {"status", std::to_string(status)}}).Increment();
  // The buckets matter only when a route's series is first made. Status is not a label here: a 200
  // and a 404 on one route are two counters but share one histogram.
  f_->latency.Add({{"route", route}}, request_buckets).Observe(seconds);
}

void ServerMetrics::verify_queue_change(int by)
{
  // The gauge holds just the sum of the changes, so each +1 needs its -1 on whatever path the job
  // leaves the queue; a missed one shifts the depth until the process restarts.
  f_->queue_depth.Increment(by);
}

void ServerMetrics::verify_waited(double seconds)
{
  f_->queue_wait.Observe(seconds);
}

void ServerMetrics::verify_played(double seconds)
{
  f_->verify_time.Observe(seconds);
}

void ServerMetrics::run_accepted()
{
  f_->accepted.Increment();
}

void ServerMetrics::run_refused(const std::string &reason)
{
  f_->refused.Add({{"reason", reason}}).Increment();
}

void ServerMetrics::database_error(bool unavailable)
{
  // These two words must match the series made in the constructor; another spelling would start a
  // third series and leave a prepared one at zero.
  f_->db_errors.Add({{"kind", unavailable ? "unavailable" : "error"}}).Increment();
}

void ServerMetrics::pool_size(size_t connections)
{
  f_->pool_size.Set((double)connections);
}

void ServerMetrics::pool_in_use(int by)
{
  // A change, unlike pool_size, which sets the total: every connection taken must be matched by
  // one given back.
  f_->pool_in_use.Increment(by);
}

void ServerMetrics::clip_backlog(size_t videos)
{
  f_->clip_backlog.Set((double)videos);
}

std::string ServerMetrics::text() const
{
  std::ostringstream out;
  // Collect copies the values while other threads may go on counting, so two metrics in one answer
  // can be a moment apart.
  prometheus::TextSerializer().Serialize(out, registry_->Collect());
  return out.str();
}

ServerMetrics &server_metrics()
{
  // Built at the first call; the language makes that first call safe when several threads arrive
  // together.
  static ServerMetrics metrics;
  return metrics;
}

std::string route_label(const std::string &target)
{
  // Drops the query: "/api/tables?period=week" becomes "/api/tables". Without a '?', find gives
  // npos and the whole target is kept.
  std::string path = target.substr(0, target.find('?'));
  static const char *const known[] = {"/",
                                      "/index.html",
                                      "/healthz",
                                      "/api/info",
                                      "/api/players",
                                      "/api/players/me",
                                      "/api/challenges",
                                      "/api/runs",
                                      "/api/tables",
                                      "/metrics"};
  for (const char *k : known)
    if (path == k)
      return path;
  // Tests for prefix, digits, rest. For "/api/runs/42/replay" the prefix takes 10 characters and
  // the rest 7 of 19, leaving the 2 of "42". The length test comes first so that prefix and rest
  // cannot overlap and the subtractions below cannot wrap around.
  auto digits_then = [&](const std::string &prefix, const std::string &rest) {
    if (path.compare(0, prefix.size(), prefix) != 0 || path.size() <= prefix.size() + rest.size())
      return false;
    if (path.compare(path.size() - rest.size(), rest.size(), rest) != 0)
      return false;
    std::string id = path.substr(prefix.size(), path.size() - prefix.size() - rest.size());
    if (id.empty() || id.size() > 16)
      return false;
    for (char c : id)
      if (c < '0' || c > '9')
        return false;
    return true;
  };
  // With an empty rest, the id of a replay path would be "42/replay", which fails at the slash, so
  // each path fits one pattern at most.
  if (digits_then("/api/runs/", "/replay"))
    return "/api/runs/:id/replay";
  if (digits_then("/api/runs/", ""))
    return "/api/runs/:id";
  if (digits_then("/api/challenges/", "/start"))
    return "/api/challenges/:id/start";
  if (digits_then("/api/challenges/", ""))
    return "/api/challenges/:id";
  // Whatever a client makes up, a wrong path or an id of 17 digits, shares this one label.
  return "other";
}

}  // namespace vantrel_server
