#pragma once
// A recording stand-in for the game service in tests: a real HTTP/1.1 server on 127.0.0.1 (its
// own small socket loop, independent of the service's HTTP layer) that records every request
// and answers through a handler the test sets. An answer may also hang (never sent until the
// server stops), for time-out tests. The server runs on its own thread; the recorded requests
// and the handler are guarded by one lock.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vorkan::test {

class StandInService {
 public:
  struct Request {
    std::string script;  // path without the leading "/", e.g. "manageuser.php"
    std::string query;   // after "?", e.g. "tick=815"
    std::string body;
    std::vector<std::pair<std::string, std::string>> fields;  // the decoded form, in order
    std::string Field(const std::string& name) const;
    std::vector<std::string> Names() const;
  };
  struct Answer {
    int status = 200;
    std::string body;
    bool hang = false;
  };
  using Handler = std::function<Answer(const Request&)>;

  StandInService();  // every request answered 200 with an empty body until SetHandler
  ~StandInService();
  StandInService(const StandInService&) = delete;
  StandInService& operator=(const StandInService&) = delete;

  std::string Url() const;  // "http://127.0.0.1:PORT/"
  void SetHandler(Handler handler);
  std::vector<Request> Requests() const;
  std::vector<Request> RequestsTo(const std::string& script) const;
  size_t Count() const;

 private:
  void Serve();
  void HandleConnection(int fd);

  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  mutable std::mutex mutex_;
  Handler handler_;
  std::vector<Request> requests_;
  std::vector<int> hung_;
  std::thread thread_;
};

}  // namespace vorkan::test
