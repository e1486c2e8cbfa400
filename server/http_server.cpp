/*
 * Puts the Service behind libmicrohttpd, whose polling threads call the static callbacks of Impl.
 * For one request Access runs several times: on the headers, where Begin finds the route and may
 * already settle the answer, then for pieces of the body, and last with no data, when the answer
 * is queued. A RequestState hung on the request carries what was learned from call to call, and
 * OnCompleted frees it. The threads share the server's service, clock and metrics between Start
 * and Stop, so these must outlive the running daemon.
 */
#include "server/http_server.hpp"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netdb.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <thread>

#include "engine/core/log.hpp"
#include "server/rules.hpp"
#include "server/store.hpp"

namespace vorkan::server {

namespace log = engine::log;

// Converts clock ticks to Unix seconds and then to seconds since the service's own epoch. The
// division drops the fraction: 10.9 seconds after that epoch reads as 10.
int64_t ServiceNow(const engine::Clock& clock) {
  return (clock.UtcTicks() - engine::kUnixEpochTicks) / engine::kTicksPerSecond -
         kServiceEpochUnixSeconds;
}

namespace {

// Gives the path a slash at both ends: "" becomes "/", "api" becomes "/api/". The closing slash
// makes the prefix test in Begin stop at a whole path segment, so "/apix" does not pass for
// "/api/".
std::string NormalizeBase(std::string base) {
  if (base.empty() || base.front() != '/') base.insert(base.begin(), '/');
  if (base.back() != '/') base.push_back('/');
  return base;
}

// A missing header is accepted as a form. The test is on the lower-cased start of the value, so a
// trailing "; charset=utf-8" passes too. The unsigned char cast is needed because tolower is
// undefined for negative values.
bool FormContentType(const char* type) {
  if (!type) return true;
  std::string t(type);
  for (char& ch : t) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return t.rfind("application/x-www-form-urlencoded", 0) == 0;
}

// The address as text without the port, so that connections from one host give the same string. It
// is empty when the address is unknown or of another family, since the buffer starts zeroed.
std::string PeerAddress(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  if (!info || !info->client_addr) return {};
  char text[INET6_ADDRSTRLEN] = {};
  const sockaddr* sa = info->client_addr;
  if (sa->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, text, sizeof text);
  } else if (sa->sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, text, sizeof text);
  }
  return text;
}

// Each connection costs a descriptor: let the process use what the system allows.
void RaiseDescriptorLimit(int wanted) {
  // Raises the soft limit up to the hard one and does not lower it. For 1000 connections 1256
  // descriptors are needed; with a hard limit of 1024 the result is 1024. A failure is ignored and
  // the old limit stays.
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return;
  const rlim_t need = static_cast<rlim_t>(wanted) + 256;
  if (lim.rlim_cur >= need) return;
  lim.rlim_cur = std::min(need, lim.rlim_max);
  setrlimit(RLIMIT_NOFILE, &lim);
}

}  // namespace

// One request in flight on a connection: its route, its body so far and when it started.
struct RequestState {
  // Stays kOther until Begin recognises the path, so requests for unknown paths are still counted.
  int route = HttpMetrics::kOther;
  std::optional<Endpoint> endpoint;
  std::string body;
  double started = 0;
  // An answer decided from the headers alone. It is sent once the request (body included)
  // is in: an answer queued earlier would cost the connection, and with it the requests
  // pipelined behind this one.
  int status = 0;
  std::string answer;
  const char* type = kPlainText;
  bool healthz = false;

  static constexpr const char* kPlainText = "text/plain; charset=utf-8";
};

// The library's handles and callbacks. Start makes healthz before the daemon and Stop frees it
// after the daemon, so handlers on any thread can read it without a lock.
struct HttpServer::Impl {
  HttpServer& server;
  MHD_Daemon* daemon = nullptr;
  MHD_Response* healthz = nullptr;  // the same answer every time: made once

  explicit Impl(HttpServer& s) : server(s) {}

  // The kind comes from a fixed set of texts; whatever the sender chose, such as the path, belongs
  // in the message.
  void Warn(std::string_view kind, std::string_view message) {
    server.service_.warnings().Warn(kind, ServiceNow(server.clock_), message);
  }

  // Charges one refusal to the sender's address. False means its allowance is used up: Begin then
  // answers 429 and writes no warning.
  bool AllowRefusal(MHD_Connection* c) {
    return server.service_.AllowRefusal(PeerAddress(c), ServiceNow(server.clock_));
  }

  double Elapsed(const RequestState& st) const {
    return server.clock_.RealtimeSeconds() - st.started;
  }

  // The body is copied because it may be gone before the library sends it. Queueing takes its own
  // reference to the response, so ours is dropped right after. The request is counted when its
  // answer is queued, not when it has been sent.
  MHD_Result Answer(MHD_Connection* c, RequestState& st, int status, const std::string& body,
                    const char* type = RequestState::kPlainText) {
    MHD_Response* r = MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()),
                                                      MHD_RESPMEM_MUST_COPY);
    if (!r) return MHD_NO;
    MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    const MHD_Result ok = MHD_queue_response(c, static_cast<unsigned>(status), r);
    MHD_destroy_response(r);
    server.metrics_.Count(st.route, status, Elapsed(st));
    return ok;
  }

  MHD_Result Access(MHD_Connection* c, const char* url, const char* method, const char* upload_data,
                    size_t* upload_size, void** con_cls) {
    auto* st = static_cast<RequestState*>(*con_cls);
    if (!st) {
      // The headers are in; nothing of the body has been read yet.
      st = new RequestState;
      *con_cls = st;
      st->started = server.clock_.RealtimeSeconds();
      return Begin(c, *st, url, method);
    }
    if (*upload_size > 0) {
      // A chunked body has no length up front: it is cut off at the limit here.
      const size_t limit = server.service_.content().max_body_bytes;
      // Tested before appending, so the stored body stays within the limit: with 65536 allowed and
      // 60000 held, a piece of 8000 is refused. A body of exactly the limit passes.
      if (st->body.size() + *upload_size > limit) {
        // An answer cannot be queued in the middle of a body: the connection is closed.
        AllowRefusal(c);
        Warn(std::string("bad request ") + ScriptName(st->endpoint.value_or(Endpoint::Version)),
             fmt::format("bad request {}: {}, connection closed", url, BodyOverLimit(limit)));
        server.metrics_.Count(st->route, MHD_HTTP_CONTENT_TOO_LARGE, Elapsed(*st));
        return MHD_NO;
      }
      // The body is gathered even if the answer is already settled. Setting the size to 0 tells
      // the library that the whole piece was taken.
      st->body.append(upload_data, *upload_size);
      *upload_size = 0;
      return MHD_YES;
    }
    // The shared response is queued without Answer, so it is counted here. It is not destroyed, as
    // later requests use it again.
    if (st->healthz) {
      server.metrics_.Count(st->route, 200, Elapsed(*st));
      return MHD_queue_response(c, MHD_HTTP_OK, healthz);
    }
    if (st->status != 0) return Answer(c, *st, st->status, st->answer, st->type);
    // Begin has either settled an answer or set the endpoint, so the endpoint is present here.
    const Reply reply =
        server.service_.Handle(*st->endpoint, st->body, ServiceNow(server.clock_), PeerAddress(c));
    return Answer(c, *st, reply.status, reply.body);
  }

  // Works from the headers alone. Most outcomes are noted in st and returned as MHD_YES, so the
  // library goes on to read the body; an endpoint with no status set is left for Service::Handle.
  MHD_Result Begin(MHD_Connection* c, RequestState& st, const char* url, const char* method) {
    const std::string_view path(url);
    const bool get = std::strcmp(method, MHD_HTTP_METHOD_GET) == 0;
    const bool post = std::strcmp(method, MHD_HTTP_METHOD_POST) == 0;
    auto decide = [&](int status, std::string answer) {
      st.status = status;
      st.answer = std::move(answer);
      return MHD_YES;
    };
    // A refusal costs the sender's address like a bad form: a flood of them gets 429.
    auto refuse = [&](int status, std::string answer) {
      // For refusals that write no warning. The branches that do warn call AllowRefusal
      // themselves, so that an exhausted allowance silences the log as well.
      if (!AllowRefusal(c)) return decide(429, "too many requests");
      return decide(status, std::move(answer));
    };
    if (path == "/healthz" || path == "/metrics") {
      st.route = path == "/healthz" ? HttpMetrics::kHealthz : HttpMetrics::kMetrics;
      if (!get) return refuse(405, "GET only");
      if (st.route == HttpMetrics::kHealthz) {
        st.healthz = true;
        return MHD_YES;
      }
      // Without a store there is no log size to report, and -1 is passed instead.
      const int64_t wal = server.store_ ? server.store_->WalBytes() : -1;
      st.type = "text/plain; version=0.0.4; charset=utf-8";
      return decide(200, server.metrics_.Render(server.service_.counters(), wal));
    }
    const std::string& base = server.options_.base_path;
    // The path must be longer than the base, so the base alone names no script. With base "/api/",
    // what follows it is looked up as the script name.
    if (path.size() > base.size() && path.compare(0, base.size(), base) == 0)
      st.endpoint = EndpointFromScript(path.substr(base.size()));
    if (!st.endpoint) {
      if (!AllowRefusal(c)) return decide(429, "too many requests");
      // At most 64 characters of the sender's path reach the log.
      Warn("bad request path", fmt::format("bad request {}: no such script", path.substr(0, 64)));
      return decide(404, "no such script");
    }
    st.route = static_cast<int>(*st.endpoint);
    if (!post) return refuse(405, "POST only");
    const char* type =
        MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_TYPE);
    if (!FormContentType(type)) {
      if (!AllowRefusal(c)) return decide(429, "too many requests");
      Warn(std::string("bad request ") + ScriptName(*st.endpoint),
           fmt::format("bad request {}: not a form post", ScriptName(*st.endpoint)));
      return decide(400, "not application/x-www-form-urlencoded");
    }
    const char* length =
        MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    const size_t limit = server.service_.content().max_body_bytes;
    // With a limit of 65536, a declared length of 65537 is refused. A number too large for
    // strtoull comes back as the largest value and is refused too. A chunked body has no length
    // header and is measured in Access. The answer is queued at once, since waiting like the
    // others would mean reading the oversized body.
    if (length && std::strtoull(length, nullptr, 10) > limit) {
      // Refused before a byte of the body is read; the connection closes after the answer.
      if (!AllowRefusal(c)) return Answer(c, st, 429, "too many requests");
      Warn(std::string("bad request ") + ScriptName(*st.endpoint),
           fmt::format("bad request {}: {}", ScriptName(*st.endpoint), BodyOverLimit(limit)));
      return Answer(c, st, MHD_HTTP_CONTENT_TOO_LARGE, BodyOverLimit(limit));
    }
    return MHD_YES;
  }

  static MHD_Result OnAccess(void* cls, MHD_Connection* c, const char* url, const char* method,
                             const char*, const char* upload_data, size_t* upload_size,
                             void** con_cls) {
    // An exception must not unwind into the C library, so it ends here as a logged error and a
    // closed connection.
    try {
      return static_cast<Impl*>(cls)->Access(c, url, method, upload_data, upload_size, con_cls);
    } catch (const std::exception& e) {
      log::Error("request {} failed: {}", url, e.what());
      return MHD_NO;  // closes the connection
    }
  }

  // Runs when a request ends, whether answered or cut off. Clearing the pointer lets Access see
  // the next request on a kept connection as new.
  static void OnCompleted(void*, MHD_Connection*, void** con_cls, MHD_RequestTerminationCode) {
    delete static_cast<RequestState*>(*con_cls);
    *con_cls = nullptr;
  }

  static void OnConnection(void* cls, MHD_Connection*, void**,
                           MHD_ConnectionNotificationCode code) {
    auto* self = static_cast<Impl*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      self->server.metrics_.Opened();
    } else {
      self->server.metrics_.Closed();
    }
  }

  // A longer message is cut to 511 characters. The library's closing line break is removed.
  static void OnError(void* cls, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    std::string line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // Refused connections (over a limit) come one per attempt: summed up like the rest.
    static_cast<Impl*>(cls)->Warn("http", "http: " + line);
  }
};

// The service, clock and store are kept by reference or pointer and must outlive the server. Impl
// merely stores its reference to *this, so it can be built before construction ends.
HttpServer::HttpServer(Service& service, const engine::Clock& clock, HttpOptions options,
                       const Store* store)
    : service_(service),
      clock_(clock),
      options_(std::move(options)),
      store_(store),
      impl_(std::make_unique<Impl>(*this)) {
  options_.base_path = NormalizeBase(options_.base_path);
}

// The polling threads use this object, so they must be gone before its members are destroyed.
HttpServer::~HttpServer() {
  Stop();
}

// Does nothing while running and can be called again after Stop. It throws std::runtime_error if
// the address is not numeric or the daemon cannot start.
void HttpServer::Start() {
  if (impl_->daemon) return;
  addrinfo hints{};
  // Numeric input alone is accepted, so no name lookup takes place; that is why "localhost" is
  // replaced below.
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string host = options_.host == "localhost" ? "127.0.0.1" : options_.host;
  const std::string port = std::to_string(options_.port);
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || !found)
    throw std::runtime_error("cannot listen on " + options_.host + ": not a numeric address");
  // Copied into storage large enough for either address family, because the found list is freed
  // before the daemon reads the address.
  sockaddr_storage address{};
  std::memcpy(&address, found->ai_addr, found->ai_addrlen);
  const bool v6 = found->ai_family == AF_INET6;
  freeaddrinfo(found);

  // With no thread count set, one thread per hardware thread is used, and at least one, as
  // hardware_concurrency may return 0.
  const unsigned threads = options_.threads > 0 ? static_cast<unsigned>(options_.threads)
                                                : std::max(1u, std::thread::hardware_concurrency());
  RaiseDescriptorLimit(options_.max_connections);
  // Made before the daemon, since a request can arrive as soon as that starts. The text is static
  // because a persistent buffer is not copied; 2 is its length without the terminator.
  if (!impl_->healthz) {
    static const char kOk[] = "ok";
    impl_->healthz =
        MHD_create_response_from_buffer(2, const_cast<char*>(kOk), MHD_RESPMEM_PERSISTENT);
    MHD_add_response_header(impl_->healthz, MHD_HTTP_HEADER_CONTENT_TYPE,
                            "text/plain; charset=utf-8");
  }
  // One thread polls many connections, so a slow handler holds up the others on its thread.
  // MHD_USE_ITC is required by the quiesce call in Stop.
  unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_ERROR_LOG | MHD_USE_ITC;
  if (v6) flags |= MHD_USE_IPv6;
  // The options are variadic: the compiler checks neither their number nor their types, hence the
  // casts and the closing MHD_OPTION_END. The lower bound of 1 matters because 0 would turn off
  // the time-out and the per-address limit.
  impl_->daemon = MHD_start_daemon(
      flags, static_cast<uint16_t>(options_.port), nullptr, nullptr, &Impl::OnAccess, impl_.get(),
      MHD_OPTION_EXTERNAL_LOGGER, &Impl::OnError, impl_.get(),      // first: it covers the rest
      MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&address),  //
      MHD_OPTION_THREAD_POOL_SIZE, threads,                         //
      MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(std::max(1, options_.max_connections)),
      MHD_OPTION_PER_IP_CONNECTION_LIMIT,
      static_cast<unsigned>(std::max(1, options_.max_connections_per_address)),
      MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(std::max(1, options_.timeout_seconds)),
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, options_.connection_memory,  //
      MHD_OPTION_LISTEN_BACKLOG_SIZE, static_cast<unsigned>(options_.listen_backlog),
      MHD_OPTION_NOTIFY_COMPLETED, &Impl::OnCompleted, nullptr,        //
      MHD_OPTION_NOTIFY_CONNECTION, &Impl::OnConnection, impl_.get(),  //
                                                                       //
      MHD_OPTION_END);
  if (!impl_->daemon)
    throw std::runtime_error("cannot listen on " + options_.host + ":" + port + ": " +
                             std::strerror(errno));
  // With port 0 the system picks a free port; the real one is read back so that Url can name it.
  const MHD_DaemonInfo* info = MHD_get_daemon_info(impl_->daemon, MHD_DAEMON_INFO_BIND_PORT);
  port_ = info && info->port ? info->port : options_.port;
  log::Info(
      "game service listening on {} ({} threads, {} connections, {} per address, {} s "
      "time-out)",
      Url(), threads, options_.max_connections, options_.max_connections_per_address,
      options_.timeout_seconds);
}

void HttpServer::Stop() {
  if (impl_->daemon) {
    // No new connections from here; the polling threads finish the handler they are in,
    // then every connection closes.
    const MHD_socket listener = MHD_quiesce_daemon(impl_->daemon);
    MHD_stop_daemon(impl_->daemon);
    if (listener != MHD_INVALID_SOCKET) close(listener);  // quiesced: ours to close
    impl_->daemon = nullptr;
    log::Info("game service stopped");
  }
  // Freed once the threads have stopped, because a handler could still queue it before that.
  if (impl_->healthz) {
    MHD_destroy_response(impl_->healthz);
    impl_->healthz = nullptr;
  }
}

// The port is the one read back in Start. The base path ends in a slash, so a script name can be
// appended directly.
std::string HttpServer::Url() const {
  return "http://" + options_.host + ":" + std::to_string(port_) + options_.base_path;
}

}  // namespace vorkan::server
