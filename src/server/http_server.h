// The score server's HTTP/1.1 front: Boost.Beast over Asio, plain or TLS (OpenSSL). One
// session per connection, every read and write under a deadline; requests are handed to a
// small pool of workers, so neither slow clients nor the database hold up the I/O threads.
#pragma once
#include "server/service.h"

#include <string>

namespace vantrel_server {

struct HttpOptions {
  std::string address = "127.0.0.1";
  unsigned short port = 8080;
  std::string tls_cert, tls_key;  // both given: HTTPS, else plain HTTP
  size_t max_body = 1024 * 1024;
  size_t max_header = 8 * 1024;
  int header_timeout_s = 10;  // the whole header, from the first byte (or after the last answer)
  int body_timeout_s = 30;
  int write_timeout_s = 30;
  int io_threads = 1;
  int workers = 4;
  size_t max_connections = 2048;
  // What one address may hold at once (IPv6: one /64): open connections, and bytes of
  // request bodies (counted from Content-Length, or max_body when chunked) from the header
  // until the answer; body_memory bounds those bytes for all addresses together.
  size_t max_connections_per_address = 64;
  size_t body_memory_per_address = 16 * 1024 * 1024;
  size_t body_memory = 256 * 1024 * 1024;
  int stop_timeout_s = 20;  // at SIGTERM: time to finish the runs taken before the rest get 503
  bool quiet = false;  // no line per request (benchmarks)
  // GET /metrics on a listener of its own, plain HTTP, off the public port; an empty
  // address turns it off.
  std::string metrics_address = "127.0.0.1";
  unsigned short metrics_port = 9464;
};

// Serves until SIGINT or SIGTERM. Logs "listening on URL" once it accepts connections, then
// "metrics on URL/metrics" when metrics are served. At the signal it stops accepting, closes idle
// connections, lets the runs already taken be verified, stored and answered (for at most
// stop_timeout_s; those still waiting then get 503 "stopping"), and returns once every
// answer is written: the process exit code.
int serve(Service &service, const HttpOptions &options);

}  // namespace vantrel_server
