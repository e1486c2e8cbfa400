/*
 * The constructor binds a loopback socket and starts one thread, which polls that socket beside a
 * wake pipe and handles connections one after another. A request is read, split into script, query
 * and form fields, recorded, then passed to the handler for its answer. Tests run on other threads
 * and get copies of the record, so they can inspect it while the server keeps going. Destruction
 * wakes the thread and joins it before closing descriptors.
 */
#include "tests/game/net/stand_in_service.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "game/net/wire_form.hpp"

namespace vorkan::test {

std::string StandInService::Request::Field(const std::string& name) const {
  for (const auto& [n, v] : fields)
    if (n == name) return v;
  // The marker tells an absent field from one sent empty; of duplicate names the first wins.
  return "<missing>";
}

std::vector<std::string> StandInService::Request::Names() const {
  std::vector<std::string> out;
  for (const auto& f : fields) out.push_back(f.first);
  return out;
}

StandInService::StandInService() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname reads the choice back for Url().
  addr.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 64) != 0 || ::pipe(wake_) != 0)
    throw std::runtime_error("stand-in service cannot listen");
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, because Serve reads the descriptors without a lock.
  thread_ = std::thread([this] { Serve(); });
}

StandInService::~StandInService() {
  const char c = 'x';
  (void)!::write(wake_[1], &c, 1);
  // The byte above ends a poll that has no time-out. After the join nothing else touches hung_ or
  // the sockets, so closing them needs no lock.
  thread_.join();
  for (int fd : hung_) ::close(fd);
  ::close(listen_fd_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

std::string StandInService::Url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

void StandInService::SetHandler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

std::vector<StandInService::Request> StandInService::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<StandInService::Request> StandInService::RequestsTo(const std::string& script) const {
  std::vector<Request> out;
  // Requests() takes the lock itself; holding the non-recursive mutex here as well would deadlock.
  for (auto& r : Requests())
    if (r.script == script) out.push_back(r);
  return out;
}

size_t StandInService::Count() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

void StandInService::Serve() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return;
    if (fds[0].revents & POLLIN) {
      const int fd = ::accept(listen_fd_, nullptr, nullptr);
      if (fd >= 0) HandleConnection(fd);
    }
  }
}

void StandInService::HandleConnection(int fd) {
  // Reads the head, then Content-Length bytes of body; curl sends both at once.
  std::string data;
  size_t head_end = std::string::npos, body_len = 0;
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // Two silent seconds end the read, so a stalled client does not block the only thread for
    // good. If the head is complete, the request is still handled with whatever body arrived.
    if (::poll(&p, 1, 2000) <= 0) break;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    data.append(buf, static_cast<size_t>(n));
    if (head_end == std::string::npos) {
      head_end = data.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        std::string lower = data.substr(0, head_end);
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto at = lower.find("content-length:");
        // 15 is the length of "content-length:", and strtoul skips the blank after it. Without the
        // header the body length stays 0.
        if (at != std::string::npos) body_len = std::strtoul(lower.c_str() + at + 15, nullptr, 10);
      }
    }
    if (head_end != std::string::npos && data.size() >= head_end + 4 + body_len) break;
  }
  if (head_end == std::string::npos) {
    ::close(fd);
    return;
  }
  Request r;
  const auto line_end = data.find("\r\n");
  const std::string line = data.substr(0, line_end);
  const auto sp1 = line.find(' '), sp2 = line.rfind(' ');
  // For "POST /manageuser.php?tick=815 HTTP/1.1", sp1 is 4 and sp2 is 29: 23 characters from index
  // 6, which skips the slash, give "manageuser.php?tick=815".
  std::string target = line.substr(sp1 + 2, sp2 - sp1 - 2);
  const auto q = target.find('?');
  r.script = target.substr(0, q);
  if (q != std::string::npos) r.query = target.substr(q + 1);
  r.body = data.substr(head_end + 4, body_len);
  std::vector<wire::FormField> fields;
  std::string error;
  // A body that does not decode leaves the fields empty, but the request is still recorded with
  // its raw body.
  if (wire::DecodeForm(r.body, fields, error))
    for (auto& f : fields) r.fields.emplace_back(f.name, f.value);
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(r);
    // Copied under the lock and called outside it, so a handler may itself call Requests() or
    // SetHandler(). It already finds its own request recorded.
    handler = handler_;
  }
  const Answer a = handler ? handler(r) : Answer{};
  if (a.hang) {
    std::lock_guard lock(mutex_);
    hung_.push_back(fd);
    return;
  }
  const std::string reply = "HTTP/1.1 " + std::to_string(a.status) +
                            " X\r\nContent-Type: text/plain\r\nConnection: close\r\n"
                            "Content-Length: " +
                            std::to_string(a.body.size()) + "\r\n\r\n" + a.body;
  size_t sent = 0;
  while (sent < reply.size()) {
    // MSG_NOSIGNAL turns a client that hung up into an error return instead of a SIGPIPE that
    // would end the test process. The loop is needed because send may take only part of the reply.
    const ssize_t n = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  ::close(fd);
}

}  // namespace vorkan::test
