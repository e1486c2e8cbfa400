/*
 * Sends form posts through one libcurl multi handle that moves only when the owner pumps it.
 * PostForm pairs the caller's shared HttpRequest with an Active holding the libcurl side, and Pump
 * drives the transfers, fills in the outcomes and applies time-outs. Completion, time-out and
 * cancellation all end in Finish, which releases the libcurl resources and sets done. Without
 * further pumping a request neither completes nor times out.
 */
#include "engine/http/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

#include "engine/core/clock.hpp"
#include "engine/core/log.hpp"

namespace vorkan::engine {

namespace {
// curl_global_init is not thread-safe; every client of the process shares one initialisation.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}
}  // namespace

// The libcurl side of one transfer. libcurl keeps raw pointers to this object and its error
// buffer, so it is held by unique_ptr, whose target stays put when active_ grows, and must outlive
// the easy handle. The shared request keeps the posted body alive even if the caller drops its own
// pointer.
struct HttpClient::Active {
  std::shared_ptr<HttpRequest> request;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  char error[CURL_ERROR_SIZE] = {};
  size_t limit = 0;
  bool overflow = false;

  static size_t Write(char* data, size_t size, size_t count, void* self) {
    auto* a = static_cast<Active*>(self);
    const size_t n = size * count;
    // Checked before appending, so the response never exceeds the limit; an answer of exactly
    // limit bytes still passes.
    if (a->request->response.size() + n > a->limit) {
      a->overflow = true;
      return 0;  // libcurl stops the transfer with a write error
    }
    a->request->response.append(data, n);
    return n;
  }
};

Until HttpRequest::Completion() const {
  // Captures a raw this: the waiting routine must keep its shared_ptr until the wait ends.
  return Until([this] { return done; });
}

HttpClient::HttpClient(const Clock& clock) : HttpClient(clock, Options{}) {}

HttpClient::HttpClient(const Clock& clock, Options options) : clock_(&clock), options_(options) {
  GlobalInit();
  multi_ = curl_multi_init();
}

HttpClient::~HttpClient() {
  // The easy handles must leave the multi handle before it is cleaned up.
  CancelAll();
  curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

std::shared_ptr<HttpRequest> HttpClient::PostForm(std::string url, std::string encodedForm) {
  auto request = std::make_shared<HttpRequest>();
  request->url = std::move(url);
  request->body = std::move(encodedForm);
  request->startedAt = clock_->RealtimeSeconds();

  auto active = std::make_unique<Active>();
  active->request = request;
  active->limit = options_.maxResponseBytes;
  CURL* easy = curl_easy_init();
  if (!easy) {
    // Already done and never in active_, so a wait on Completion ends without a Pump.
    request->done = request->networkError = true;
    request->error = "cannot make an HTTP transfer";
    return request;
  }
  active->easy = easy;
  curl_easy_setopt(easy, CURLOPT_URL, request->url.c_str());
  curl_easy_setopt(easy, CURLOPT_POST, 1L);
  // libcurl does not copy this buffer; request->body must stay unchanged until the transfer ends.
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request->body.c_str());
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                   static_cast<curl_off_t>(request->body.size()));
  // No "Expect: 100-continue" round trip for longer forms; name the body's type.
  active->headers = curl_slist_append(nullptr, "Expect:");
  active->headers = curl_slist_append(
      active->headers, "Content-Type: application/x-www-form-urlencoded; charset=UTF-8");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, active->headers);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Active::Write);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, active.get());
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, active->error);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(options_.connectTimeoutSeconds * 1000));
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // Other schemes such as file: are refused. Redirects are not followed by default, so a 302 ends
  // as the error "HTTP 302".
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_PRIVATE, active.get());
  request->transfer = active.get();
  if (curl_multi_add_handle(static_cast<CURLM*>(multi_), easy) != CURLM_OK) {
    // Finish only handles entries of active_, and this one was not added, so its handle and
    // headers are freed here.
    request->done = request->networkError = true;
    request->error = "cannot start an HTTP transfer";
    request->transfer = nullptr;
    curl_slist_free_all(active->headers);
    curl_easy_cleanup(easy);
    return request;
  }
  active_.push_back(std::move(active));
  return request;
}

void HttpClient::Finish(size_t index, bool timed_out, bool cancelled) {
  std::unique_ptr<Active> a = std::move(active_[index]);
  active_.erase(active_.begin() + static_cast<std::ptrdiff_t>(index));
  HttpRequest& r = *a->request;
  curl_multi_remove_handle(static_cast<CURLM*>(multi_), a->easy);
  // A normal completion skips this block and keeps the outcome Pump has written.
  if (timed_out || cancelled) {
    r.networkError = true;
    r.timedOut = timed_out;
    r.cancelled = cancelled;
    r.status = 0;
    r.response.clear();
    r.error = timed_out ? "no answer within " +
                              std::to_string(static_cast<int>(options_.timeoutSeconds)) + " s"
                        : "request cancelled";
  }
  r.transfer = nullptr;
  r.done = true;
  curl_slist_free_all(a->headers);
  curl_easy_cleanup(a->easy);
}

void HttpClient::Pump() {
  if (active_.empty()) return;
  auto* multi = static_cast<CURLM*>(multi_);
  int running = 0;
  curl_multi_perform(multi, &running);
  int queued = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
    if (msg->msg != CURLMSG_DONE) continue;
    Active* a = nullptr;
    curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &a);
    const auto it =
        std::find_if(active_.begin(), active_.end(), [a](const auto& p) { return p.get() == a; });
    if (it == active_.end()) continue;
    HttpRequest& r = *a->request;
    // Copy the result now: Finish removes the handle, after which msg is no longer valid.
    const CURLcode code = msg->data.result;
    if (code == CURLE_OK) {
      long status = 0;
      curl_easy_getinfo(a->easy, CURLINFO_RESPONSE_CODE, &status);
      r.status = status;
      // An HTTP error is still an answer: a 404 keeps its response text and leaves networkError
      // false, but ok() is false.
      if (status < 200 || status >= 300) r.error = "HTTP " + std::to_string(status);
    } else {
      r.networkError = true;
      r.response.clear();
      // Tested first because libcurl itself would report only a failed write.
      if (a->overflow)
        r.error = "answer longer than " + std::to_string(a->limit) + " bytes";
      else
        r.error = a->error[0] ? std::string(a->error) : std::string(curl_easy_strerror(code));
    }
    Finish(static_cast<size_t>(it - active_.begin()), false, false);
  }
  // Time-outs on the injected clock, so a test can run one out without waiting for it.
  const double now = clock_->RealtimeSeconds();
  // Runs after the completions, so an answer that arrives in this pump beats its time-out. Going
  // backwards, each erase in Finish shifts only entries already visited.
  for (size_t i = active_.size(); i-- > 0;) {
    if (now - active_[i]->request->startedAt >= options_.timeoutSeconds) Finish(i, true, false);
  }
}

void HttpClient::PumpWaiting(int milliseconds) {
  if (active_.empty()) return;
  int ready = 0;
  // Returns early on any activity, so one call may not finish a request; callers repeat it while
  // inFlight() is not zero.
  curl_multi_poll(static_cast<CURLM*>(multi_), nullptr, 0, milliseconds, &ready);
  Pump();
}

void HttpClient::Cancel(const std::shared_ptr<HttpRequest>& request) {
  if (!request || request->done) return;
  for (size_t i = 0; i < active_.size(); ++i) {
    if (active_[i]->request == request) {
      Finish(i, false, true);
      return;
    }
  }
}

// Each Finish removes one entry, so the loop ends; taking the last one shifts no others.
void HttpClient::CancelAll() {
  while (!active_.empty()) Finish(active_.size() - 1, false, true);
}

}  // namespace vorkan::engine
