// The HTTP front of the score server (see http_server.h). Beast was chosen because Debian
// ships it with Asio in libboost1.74-dev, it parses HTTP/1.1 with hard limits on header and
// body sizes, and its async model keeps idle and slow connections cheap.
#include "server/http_server.h"

#include "server/metrics.h"
#include "server/server_log.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <thread>
#include <unordered_map>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace vantrel_server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace {

std::atomic<size_t> open_connections{0};
// Set at SIGTERM: no new connection is taken, and none is kept open after its answer.
std::atomic<bool> stopping{false};

// Every open session, so a stop can close those waiting for a request.
class Sessions {
public:
  uint64_t add(std::function<void()> close_if_idle)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closers_[++last_] = std::move(close_if_idle);
    return last_;
  }
  void remove(uint64_t id)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closers_.erase(id);
  }
  void close_idle()
  {
    std::vector<std::function<void()>> all;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto &[id, f] : closers_)
        all.push_back(f);
    }
    for (auto &f : all)
      f();
  }

private:
  std::mutex mutex_;
  uint64_t last_ = 0;
  std::map<uint64_t, std::function<void()>> closers_;
};

// What each address holds: connections and bytes of bodies. An IPv6 address counts by its
// /64, which one host usually has to itself; an IPv4 address written as IPv6 as IPv4.
class AddressShares {
public:
  explicit AddressShares(const HttpOptions &o) : options_(o) {}

  static std::string key_of(const asio::ip::address &a)
  {
    if (a.is_v6() && a.to_v6().is_v4_mapped())
      return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6()).to_string();
    if (a.is_v6()) {
      auto bytes = a.to_v6().to_bytes();
      std::fill(bytes.begin() + 8, bytes.end(), 0);
      return asio::ip::make_address_v6(bytes).to_string() + "/64";
    }
    return a.to_string();
  }

  bool add_connection(const std::string &key)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Held &h = held_[key];
    if (h.connections >= options_.max_connections_per_address) {
      forget_if_empty(key, h);
      return false;
    }
    h.connections++;
    return true;
  }
  void remove_connection(const std::string &key)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Held &h = held_[key];
    h.connections--;
    forget_if_empty(key, h);
  }

  enum Room { room, address_full, server_full };
  Room reserve_body(const std::string &key, size_t bytes)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Held &h = held_[key];
    if (h.body_bytes + bytes > options_.body_memory_per_address)
      return address_full;
    if (body_bytes_ + bytes > options_.body_memory)
      return server_full;
    h.body_bytes += bytes;
    body_bytes_ += bytes;
    return room;
  }
  void release_body(const std::string &key, size_t bytes)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Held &h = held_[key];
    h.body_bytes -= bytes;
    body_bytes_ -= bytes;
    forget_if_empty(key, h);
  }

private:
  struct Held {
    size_t connections = 0, body_bytes = 0;
  };
  void forget_if_empty(const std::string &key, const Held &h)
  {
    if (!h.connections && !h.body_bytes)
      held_.erase(key);
  }
  const HttpOptions &options_;
  std::mutex mutex_;
  std::unordered_map<std::string, Held> held_;
  size_t body_bytes_ = 0;
};

struct Shared {
  Service &service;
  const HttpOptions &options;
  asio::thread_pool &workers;
  Sessions sessions;
  AddressShares shares;
  bool metrics_only = false;  // the metrics listener: /metrics and nothing else, not counted
};

Response metrics_answer(const std::string &method, const std::string &target)
{
  if (target.substr(0, target.find('?')) != "/metrics")
    return error_response(404, "not_found", "Only /metrics is here.");
  if (method != "GET" && method != "HEAD")
    return error_response(405, "method_not_allowed", "This method is not allowed here.");
  Response r;
  r.content_type = "text/plain; version=0.0.4; charset=utf-8";
  r.body = server_metrics().text();
  return r;
}

template <class Stream> class Session : public std::enable_shared_from_this<Session<Stream>> {
public:
  // The connection already counts in its address's share (key).
  Session(Stream stream, Shared &shared, std::string address, std::string key)
    : stream_(std::move(stream)),
      shared_(shared),
      address_(std::move(address)),
      key_(std::move(key)),
      deadline_(stream_.get_executor())
  {
    open_connections++;
  }
  ~Session()
  {
    if (registered_)
      shared_.sessions.remove(id_);
    release_body();
    shared_.shares.remove_connection(key_);
    open_connections--;
  }

  void start()
  {
    std::weak_ptr<Session> weak = this->shared_from_this();
    id_ = shared_.sessions.add([weak] {
      if (auto self = weak.lock())
        asio::post(self->stream_.get_executor(), [self] { self->close_if_idle(); });
    });
    registered_ = true;
    idle_ = true;
    if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
      read_header();
    } else {
      beast::get_lowest_layer(stream_).expires_after(
        std::chrono::seconds(shared_.options.header_timeout_s));
      stream_.async_handshake(ssl::stream_base::server,
                              [self = this->shared_from_this()](beast::error_code ec) {
                                beast::get_lowest_layer(self->stream_).expires_never();
                                if (!ec)
                                  self->read_header();
                              });
    }
  }

private:
  // Reads stop at the deadline; the request then gets its 408.
  void arm(int seconds)
  {
    timed_out_ = false;
    // Setting a new expiry cancels the wait before it. That handler then gets an error and
    // returns, so arming for the body replaces the header's deadline.
    deadline_.expires_after(std::chrono::seconds(seconds));
    deadline_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
      if (ec)
        return;
      self->timed_out_ = true;
      beast::error_code ignored;
      // Cancelling ends the pending read but leaves the socket open, which the 408 needs. The
      // stream's own timeout would close it.
      beast::get_lowest_layer(self->stream_).socket().cancel(ignored);
    });
  }

  // At a stop, a connection waiting for its next request is closed; one whose request is
  // under way gets its answer first.
  void close_if_idle()
  {
    beast::error_code ignored;
    auto &socket = beast::get_lowest_layer(stream_).socket();
    // Bytes of a request already here make it one under way (its header's deadline bounds it).
    if (!idle_ || buffer_.size() > 0 || socket.available(ignored) > 0)
      return;
    socket.cancel(ignored);
  }

  void read_header()
  {
    if (stopping)
      return close();
    idle_ = true;
    parser_.emplace();
    parser_->header_limit((std::uint32_t)shared_.options.max_header);
    parser_->body_limit(shared_.options.max_body);
    arm(shared_.options.header_timeout_s);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = this->shared_from_this()](beast::error_code ec, size_t) {
                              self->on_header(ec);
                            });
  }

  void on_header(beast::error_code ec)
  {
    idle_ = false;
    started_ = std::chrono::steady_clock::now();
    if (ec)
      return refuse_read(ec);
    auto length = parser_->content_length();
    if (length && *length > shared_.options.max_body)
      return answer_and_close(413, "too_large", "A request body may hold at most 1 MiB.");
    // The body's room is taken before it is read (the parser reserves it at once) and given
    // back with the answer.
    size_t room = length ? (size_t)*length : parser_->chunked() ? shared_.options.max_body : 0;
    if (room) {
      auto got = shared_.shares.reserve_body(key_, room);
      if (got == AddressShares::address_full)
        return answer_and_close(429, "rate_limited",
                                "Too many unfinished requests from this address.", 2);
      if (got == AddressShares::server_full)
        return answer_and_close(503, "busy", "The server is receiving too much at once.", 2);
      body_reserved_ = room;
    }
    arm(shared_.options.body_timeout_s);
    http::async_read(stream_, buffer_, *parser_,
                     [self = this->shared_from_this()](beast::error_code ec, size_t) {
                       self->on_body(ec);
                     });
  }

  // Turns a failed header or body read into an answer or a silent close. The timeout is tested
  // first because the cancelled read reports operation_aborted, which would otherwise just close.
  void refuse_read(beast::error_code ec)
  {
    deadline_.cancel();
    // Only a request that has begun gets a 408. A connection that sent nothing before the deadline
    // falls through to the plain close below.
    if (timed_out_ && (buffer_.size() > 0 || parser_->got_some()))
      return answer_and_close(408, "timeout", "The request did not arrive in time.");
    if (ec == http::error::header_limit)
      return answer_and_close(431, "header_too_large", "The request's header is too large.");
    if (ec == http::error::body_limit)
      return answer_and_close(413, "too_large", "A request body may hold at most 1 MiB.");
    // The peer has gone or never began a request, so nobody waits for an answer.
    if (ec == http::error::end_of_stream || ec == asio::error::operation_aborted || timed_out_ ||
        ec == asio::error::eof || ec == asio::error::connection_reset)
      return close();
    answer_and_close(400, "bad_request", "The request is not valid HTTP/1.1.");
  }

  void on_body(beast::error_code ec)
  {
    if (ec)
      return refuse_read(ec);
    deadline_.cancel();
    auto &m = parser_->get();
    keep_alive_ = m.keep_alive();
    Request r;
    r.method = std::string(m.method_string());
    r.target = std::string(m.target());
    r.authorization = std::string(m[http::field::authorization]);
    r.host = std::string(m[http::field::host]);
    r.body = std::move(m.body());
    // The rate limits count what the shares count: an IPv6 client by its /64, from any
    // address of which it may send.
    r.address = key_;
    method_ = r.method;
    target_ = r.target;
    if (shared_.metrics_only)
      return write(metrics_answer(r.method, r.target));
    // A page made since the last change goes out from here, without a worker.
    Response cached;
    if (shared_.service.answer_cached(r, &cached))
      return write(std::move(cached));
    // The reply lets go of the session as it hands the answer over: once the service has no
    // run in flight, nothing it still holds keeps a session (and so the I/O context) alive.
    auto held = std::make_shared<std::shared_ptr<Session>>(this->shared_from_this());
    asio::post(shared_.workers, [held, &service = shared_.service, r = std::move(r)]() {
      service.handle(r, [held](Response answer) {
        std::shared_ptr<Session> self = std::move(*held);
        if (!self)
          return;
        asio::post(self->stream_.get_executor(),
                   [self, answer = std::move(answer)]() mutable { self->write(std::move(answer)); });
      });
    });
  }

  void answer_and_close(int status, const char *code, const char *message, int retry_after = 0)
  {
    keep_alive_ = false;
    Response answer = error_response(status, code, message);
    answer.retry_after = retry_after;
    write(std::move(answer));
  }

  void release_body()
  {
    if (body_reserved_)
      shared_.shares.release_body(key_, body_reserved_);
    body_reserved_ = 0;
  }

  void write(Response answer)
  {
    release_body();
    if (!answer.file.empty()) {
      // Sent from the file as the connection takes it: memory stays one buffer however
      // large the file and however slowly it is read.
      http::file_body::value_type file;
      beast::error_code ec;
      file.open(answer.file.c_str(), beast::file_mode::scan, ec);
      if (!ec) {
        auto res = std::make_shared<http::response<http::file_body>>();
        res->body() = std::move(file);
        return send(std::move(res), answer);
      }
      answer = error_response(404, "not_found", "This file is gone.");
    }
    auto res = std::make_shared<http::response<http::string_body>>();
    res->body() = std::move(answer.body);
    send(std::move(res), answer);
  }

  template <class Body>
  void send(std::shared_ptr<http::response<Body>> res, const Response &answer)
  {
    res->version(11);
    res->result((unsigned)answer.status);
    res->set(http::field::server, "vantrel-server");
    res->set(http::field::content_type, answer.content_type);
    res->set("X-Content-Type-Options", "nosniff");
    if (answer.retry_after > 0)
      res->set(http::field::retry_after, std::to_string(answer.retry_after));
    if (!answer.disposition.empty())
      res->set(http::field::content_disposition, answer.disposition);
    if (!answer.cache_control.empty())
      res->set(http::field::cache_control, answer.cache_control);
    if (answer.content_type.rfind("text/html", 0) == 0)
      res->set("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; "
                                          "img-src 'self'; media-src 'self'");
    if (stopping)
      keep_alive_ = false;
    res->keep_alive(keep_alive_);
    res->prepare_payload();
    status_ = answer.status;
    bytes_ = (size_t)res->payload_size().value_or(0);
    beast::get_lowest_layer(stream_).expires_after(
      std::chrono::seconds(shared_.options.write_timeout_s));
    http::async_write(stream_, *res,
                      [self = this->shared_from_this(), res](beast::error_code ec, size_t) {
                        beast::get_lowest_layer(self->stream_).expires_never();
                        self->on_write(ec);
                      });
  }

  void on_write(beast::error_code ec)
  {
    if (!shared_.metrics_only) {
      double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                            started_)
                    .count();
      server_metrics().request(route_label(target_), status_, ms / 1000);
      if (!shared_.options.quiet)
        log_request(address_, method_, target_, status_, bytes_, ms);
    }
    method_.clear();
    target_.clear();
    if (ec || !keep_alive_)
      return close();
    read_header();
  }

  void close()
  {
    // A deadline still waiting would hold self, and with it the socket, until it expired.
    deadline_.cancel();
    beast::error_code ignored;
    if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
      // Ends only the sending side. The socket itself closes when the last handler lets go of the
      // session.
      stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    } else {
      // The TLS goodbye waits for the peer's part, so it is given two seconds at most.
      beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(2));
      stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) {});
    }
  }

  Stream stream_;
  Shared &shared_;
  uint64_t id_ = 0;
  bool registered_ = false;
  bool idle_ = false;  // waiting for a request (or the TLS handshake), none under way
  std::string address_, key_;
  size_t body_reserved_ = 0;
  asio::steady_timer deadline_;
  bool timed_out_ = false;
  beast::flat_buffer buffer_{8192};
  std::optional<http::request_parser<http::string_body>> parser_;
  bool keep_alive_ = false;
  std::string method_, target_;
  int status_ = 0;
  size_t bytes_ = 0;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

class Listener : public std::enable_shared_from_this<Listener> {
public:
  Listener(asio::io_context &io, tcp::endpoint at, Shared &shared, ssl::context *tls)
    : io_(io), acceptor_(io), shared_(shared), tls_(tls), pause_(io)
  {
    acceptor_.open(at.protocol());
    acceptor_.set_option(asio::socket_base::reuse_address(true));
    acceptor_.bind(at);
    acceptor_.listen(asio::socket_base::max_listen_connections);
  }

  unsigned short port() const { return acceptor_.local_endpoint().port(); }
  void start() { accept(); }
  void stop()
  {
    beast::error_code ignored;
    pause_.cancel();
    acceptor_.close(ignored);
  }

private:
  void accept()
  {
    acceptor_.async_accept(asio::make_strand(io_), [self = shared_from_this()](
                                                     beast::error_code ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted)
        return;
      if (!ec) {
        self->backoff_ms_ = 0;
        self->take(std::move(socket));
        return self->accept();
      }
      // Out of descriptors or memory: retrying at once would spin a core while nothing
      // frees. Wait, longer each time up to a second, with the connections left queued.
      if (ec == asio::error::no_descriptors || ec.value() == ENFILE ||
          ec == asio::error::no_buffer_space || ec == asio::error::no_memory) {
        if (!self->backoff_ms_)
          log_event("warning", "cannot accept: " + ec.message() + "; waiting");
        self->backoff_ms_ = std::min(1000, std::max(10, self->backoff_ms_ * 2));
        self->pause_.expires_after(std::chrono::milliseconds(self->backoff_ms_));
        return self->pause_.async_wait([self](beast::error_code ec) {
          if (!ec)
            self->accept();
        });
      }
      self->accept();
    });
  }

  void take(tcp::socket socket)
  {
    // Past the cap a connection is closed at once: every open one costs memory.
    if (stopping || open_connections >= shared_.options.max_connections)
      return;
    beast::error_code ec;
    auto peer = socket.remote_endpoint(ec);
    if (ec)
      return;
    std::string address = peer.address().to_string();
    std::string key = AddressShares::key_of(peer.address());
    // Past its share an address's new connection is closed at once, so one client holding
    // connections open leaves room for everyone else.
    if (!shared_.shares.add_connection(key))
      return;
    socket.set_option(tcp::no_delay(true), ec);
    if (tls_)
      std::make_shared<Session<beast::ssl_stream<beast::tcp_stream>>>(
        beast::ssl_stream<beast::tcp_stream>(beast::tcp_stream(std::move(socket)), *tls_),
        shared_, address, key)
        ->start();
    else
      std::make_shared<Session<beast::tcp_stream>>(beast::tcp_stream(std::move(socket)), shared_,
                                                   address, key)
        ->start();
  }

  asio::io_context &io_;
  tcp::acceptor acceptor_;
  Shared &shared_;
  ssl::context *tls_;
  asio::steady_timer pause_;
  int backoff_ms_ = 0;
};

bool wait_for(const std::function<bool()> &done, std::chrono::seconds most)
{
  auto end = std::chrono::steady_clock::now() + most;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace

// Every connection takes a descriptor: raise the soft limit as far as the connections need
// (the hard limit allows), else take fewer connections than asked, keeping some for the
// database and files.
static void fit_descriptors(HttpOptions &options)
{
  const rlim_t spare = 128;
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
    return;
  rlim_t need = (rlim_t)options.max_connections + spare;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < need) {
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? need : std::min(need, limit.rlim_max);
    setrlimit(RLIMIT_NOFILE, &limit);
    getrlimit(RLIMIT_NOFILE, &limit);
  }
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < need) {
    size_t room = limit.rlim_cur > 2 * spare ? (size_t)(limit.rlim_cur - spare) : 16;
    log_event("warning", "only " + std::to_string((unsigned long long)limit.rlim_cur) +
                           " descriptors may be open: at most " + std::to_string(room) +
                           " connections");
    options.max_connections = room;
  }
}

int serve(Service &service, const HttpOptions &asked)
{
  HttpOptions options = asked;
  fit_descriptors(options);
  asio::io_context io;
  std::optional<ssl::context> tls;
  bool secure = !options.tls_cert.empty();
  if (secure) {
    tls.emplace(ssl::context::tls_server);
    tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                     ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 |
                     ssl::context::single_dh_use);
    beast::error_code ec;
    tls->use_certificate_chain_file(options.tls_cert, ec);
    if (!ec)
      tls->use_private_key_file(options.tls_key, ssl::context::pem, ec);
    if (ec) {
      log_event("error", "cannot use the TLS certificate or key: " + ec.message());
      return 1;
    }
  }
  asio::thread_pool workers((size_t)std::max(1, options.workers));
  Shared shared{service, options, workers, {}, AddressShares(options), false};
  Shared metrics_shared{service, options, workers, {}, AddressShares(options), true};
  std::shared_ptr<Listener> listener, metrics_listener;
  auto open = [&](const std::string &address, unsigned short port, Shared &to,
                  ssl::context *with_tls) -> std::shared_ptr<Listener> {
    try {
      return std::make_shared<Listener>(
        io, tcp::endpoint(asio::ip::make_address(address), port), to, with_tls);
    } catch (const std::exception &e) {
      log_event("error", "cannot listen on " + address + " port " + std::to_string(port) + ": " +
                           e.what());
      return nullptr;
    }
  };
  auto bracketed = [](const std::string &address) {
    return address.find(':') != std::string::npos ? "[" + address + "]" : address;
  };
  listener = open(options.address, options.port, shared, secure ? &*tls : nullptr);
  if (!listener)
    return 1;
  if (!options.metrics_address.empty()) {
    metrics_listener = open(options.metrics_address, options.metrics_port, metrics_shared, nullptr);
    if (!metrics_listener)
      return 1;
  }
  listener->start();
  log_event("info", std::string("listening on ") + (secure ? "https" : "http") + "://" +
                      bracketed(options.address) + ":" + std::to_string(listener->port()));
  if (metrics_listener) {
    metrics_listener->start();
    log_event("info", "metrics on http://" + bracketed(options.metrics_address) + ":" +
                        std::to_string(metrics_listener->port()) + "/metrics");
  }

  // Old replays and challenges are dropped once an hour, on a worker.
  asio::steady_timer prune_timer(io);
  std::function<void()> schedule_prune = [&] {
    prune_timer.expires_after(std::chrono::hours(1));
    prune_timer.async_wait([&](beast::error_code ec) {
      if (ec)
        return;
      asio::post(workers, [&] {
        try {
          service.prune();
        } catch (const std::exception &e) {
          log_event("error", std::string("pruning failed: ") + e.what());
        }
      });
      schedule_prune();
    });
  };
  asio::post(workers, [&] {
    try {
      service.prune();
    } catch (const std::exception &) {
    }
  });
  schedule_prune();

  // The stop: nothing new is taken; the runs taken are finished and answered, those still
  // waiting at the stop timeout get 503; the answers are written (a few seconds more for
  // slow readers) and only then does the I/O end.
  asio::signal_set signals(io, SIGINT, SIGTERM);
  asio::steady_timer stop_timer(io);
  using clock = std::chrono::steady_clock;
  clock::time_point deadline;
  std::function<void()> watch_stop = [&] {
    auto now = clock::now();
    bool answered = service.in_flight() == 0;
    if (now >= deadline)
      service.abandon_waiting();
    if ((answered && (open_connections == 0 || now >= deadline + std::chrono::seconds(5))) ||
        now >= deadline + std::chrono::seconds(15))
      return io.stop();
    stop_timer.expires_after(std::chrono::milliseconds(20));
    stop_timer.async_wait([&](beast::error_code ec) {
      if (!ec)
        watch_stop();
    });
  };
  signals.async_wait([&](beast::error_code, int) {
    log_event("info", "stopping");
    stopping = true;
    listener->stop();
    if (metrics_listener)
      metrics_listener->stop();
    prune_timer.cancel();
    service.stop_taking();
    shared.sessions.close_idle();
    metrics_shared.sessions.close_idle();
    deadline = clock::now() + std::chrono::seconds(options.stop_timeout_s);
    watch_stop();
  });
  std::vector<std::thread> threads;
  for (int i = 1; i < options.io_threads; i++)
    threads.emplace_back([&] { io.run(); });
  io.run();
  for (auto &t : threads)
    t.join();
  workers.join();
  // A reply still pending would reach an I/O context that is gone: wait for it, or leave
  // without running any destructor when the database never answers.
  service.abandon_waiting();
  if (!wait_for([&] { return service.in_flight() == 0; }, std::chrono::seconds(10))) {
    log_event("error", "stopped with " + std::to_string(service.in_flight()) + " runs unanswered");
    fflush(stderr);
    _exit(1);
  }
  log_event("info", "stopped");
  return 0;
}

}  // namespace vantrel_server
