#include "server/http_server.hpp"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "engine/core/log.hpp"
#include "server/rules.hpp"

namespace vorkan::server {

namespace log = engine::log;

int64_t ServiceNow(const engine::Clock& clock) {
  return (clock.UtcTicks() - engine::kUnixEpochTicks) / engine::kTicksPerSecond -
         kServiceEpochUnixSeconds;
}

struct HttpServer::Impl {
  httplib::Server server;
  std::atomic<bool> ended{false};  // the accept loop has returned
};

namespace {
std::string NormalizeBase(std::string base) {
  if (base.empty() || base.front() != '/') base.insert(base.begin(), '/');
  if (base.back() != '/') base.push_back('/');
  return base;
}

std::string RegexEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

bool FormContentType(const httplib::Request& req) {
  if (!req.has_header("Content-Type")) return true;
  std::string type = req.get_header_value("Content-Type");
  for (char& ch : type) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return type.rfind("application/x-www-form-urlencoded", 0) == 0;
}
}  // namespace

HttpServer::HttpServer(Service& service, const engine::Clock& clock, HttpOptions options)
    : service_(service),
      clock_(clock),
      options_(std::move(options)),
      impl_(std::make_unique<Impl>()) {
  options_.base_path = NormalizeBase(options_.base_path);
}

HttpServer::~HttpServer() {
  Stop();
}

void HttpServer::Start() {
  auto& svr = impl_->server;
  const int threads = std::max(1, options_.threads);
  svr.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
  svr.set_payload_max_length(options_.max_payload);
  svr.set_keep_alive_max_count(100000);
  svr.set_keep_alive_timeout(options_.keep_alive_seconds);
  svr.set_read_timeout(10);
  svr.set_write_timeout(10);
  svr.set_tcp_nodelay(true);

  svr.Get("/healthz", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("ok", "text/plain; charset=utf-8");
  });
  // One route for every script: httplib tries its routes' regular expressions in turn, so
  // seven routes would cost up to seven matches per request. The content-reader form keeps
  // httplib from parsing (and size-capping) the form itself: the body goes to the service as
  // sent.
  svr.Post(RegexEscape(options_.base_path) + "([a-z]+\\.php)",
           [this](const httplib::Request& req, httplib::Response& res,
                  const httplib::ContentReader& reader) {
             const auto ep = EndpointFromScript(req.matches[1].str());
             if (!ep) {
               log::Warn("bad request {}: no such script", req.path.substr(0, 64));
               res.status = 404;
               res.set_content("no such script", "text/plain; charset=utf-8");
               return;
             }
             std::string body;
             const size_t cap = options_.max_payload;
             const bool read = reader([&](const char* data, size_t len) {
               if (body.size() + len > cap) return false;  // chunked bodies have no length up front
               body.append(data, len);
               return true;
             });
             Reply reply;
             if (!read) {
               // httplib stops reading at max_payload; anything that large is far over the limit.
               log::Warn("bad request {}: body not read", ScriptName(*ep));
               reply = {400, BodyOverLimit(service_.content().max_body_bytes)};
             } else if (!FormContentType(req)) {
               log::Warn("bad request {}: not a form post", ScriptName(*ep));
               reply = {400, "not application/x-www-form-urlencoded"};
             } else {
               reply = service_.Handle(*ep, body, ServiceNow(clock_), req.remote_addr);
             }
             res.status = reply.status;
             res.set_content(reply.body, "text/plain; charset=utf-8");
           });
  // httplib's own refusals (unknown path, body beyond max_payload) get a one-line reason too.
  svr.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    if (!res.body.empty()) return;
    const char* reason = res.status == 404   ? "no such script"
                         : res.status == 413 ? "body over 64 KiB"
                                             : "refused";
    log::Warn("bad request {}: {}", req.path.substr(0, 64), reason);
    res.set_content(reason, "text/plain; charset=utf-8");
  });
  svr.set_exception_handler(
      [](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
        std::string what = "unknown";
        try {
          if (ep) std::rethrow_exception(ep);
        } catch (const std::exception& e) {
          what = e.what();
        } catch (...) {
        }
        log::Error("request {} failed: {}", req.path, what);
        res.status = 500;
        res.set_content("internal error", "text/plain; charset=utf-8");
      });

  if (options_.port == 0) {
    port_ = svr.bind_to_any_port(options_.host);
    if (port_ <= 0) throw std::runtime_error("cannot bind " + options_.host);
  } else {
    if (!svr.bind_to_port(options_.host, options_.port))
      throw std::runtime_error("cannot listen on " + options_.host + ":" +
                               std::to_string(options_.port));
    port_ = options_.port;
  }
  thread_ = std::thread([this] {
    impl_->server.listen_after_bind();
    impl_->ended = true;
  });
  // httplib's stop() does nothing until the accept loop runs, so a Stop() right after Start()
  // would leave the listener blocked in accept for ever: wait for the loop to run.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!svr.is_running() && !impl_->ended && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!svr.is_running()) {
    svr.stop();
    thread_.join();
    throw std::runtime_error("the HTTP listener did not start on " + Url());
  }
  log::Info("game service listening on {}", Url());
}

void HttpServer::Stop() {
  if (thread_.joinable()) {
    impl_->server.stop();
    thread_.join();
    log::Info("game service stopped");
  }
}

std::string HttpServer::Url() const {
  return "http://" + options_.host + ":" + std::to_string(port_) + options_.base_path;
}

}  // namespace vorkan::server
