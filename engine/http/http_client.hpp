#pragma once
// Form posts to a web service on one libcurl multi handle, driven from the main thread.
//
//   auto request = http.PostForm(url, "localID=abc&version=20200408");
//   co_await request->Completion();       // inside a routine; the owner pumps once per frame
//   if (request->ok()) Use(request->body);
//
// Pump() moves every transfer on without blocking and finishes the ones that are done; no
// other thread is involved (libcurl may resolve names on its own helper thread, which never
// sees a scene object). Each request has an overall time-out measured on the injected Clock
// (tests step it instead of waiting) and a connection time-out enforced by libcurl itself.
// Destroying the client, or Cancel/CancelAll, finishes what is in flight as cancelled.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/routine.hpp"

namespace vorkan::engine {

class Clock;

// One request and, once `done`, its outcome. Written only by the client's Pump/Cancel.
struct HttpRequest {
  std::string url;
  std::string body;  // the form as sent, application/x-www-form-urlencoded

  bool done = false;
  // The transfer never produced an HTTP answer: no connection, reset, time-out, cancel.
  bool networkError = false;
  bool timedOut = false;
  bool cancelled = false;
  long status = 0;       // HTTP status of the answer; 0 without one
  std::string error;     // one line for the log; empty on a 2xx answer
  std::string response;  // the answer's body as text

  bool ok() const { return done && !networkError && status >= 200 && status < 300; }
  // Waits (once per frame) until the request is done.
  Until Completion() const;

  // The client's own bookkeeping.
  double startedAt = 0;  // Clock::RealtimeSeconds when posted
  void* transfer = nullptr;
};

class HttpClient {
 public:
  struct Options {
    double timeoutSeconds = 30;         // whole request, on the injected clock
    double connectTimeoutSeconds = 10;  // until the connection stands, real time (libcurl)
    size_t maxResponseBytes = 4 << 20;  // a longer answer fails as a network error
  };

  explicit HttpClient(const Clock& clock);
  HttpClient(const Clock& clock, Options options);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Starts a POST of an encoded form. Never blocks; the request is done at a later Pump
  // (or at once, as a network error, when libcurl refuses it).
  std::shared_ptr<HttpRequest> PostForm(std::string url, std::string encodedForm);

  // Moves the transfers on and finishes those that completed or ran out of time. Non-blocking;
  // call once per frame on the thread that made the client.
  void Pump();
  // Waits up to `milliseconds` for network activity on the transfers in flight, then pumps.
  // For tests and the quit path, which have no frame loop to wait in.
  void PumpWaiting(int milliseconds);

  // Finishes the request (or every request) as cancelled; it is never sent again.
  void Cancel(const std::shared_ptr<HttpRequest>& request);
  void CancelAll();

  size_t inFlight() const { return active_.size(); }
  const Options& options() const { return options_; }

 private:
  void Finish(size_t index, bool timed_out, bool cancelled);

  const Clock* clock_;
  Options options_;
  void* multi_ = nullptr;
  struct Active;
  std::vector<std::unique_ptr<Active>> active_;
};

}  // namespace vorkan::engine
