// vorkan-bench-sockets: the connections wrk cannot make, for bench/server/run.
//   vorkan-bench-sockets idle COUNT PORT SECONDS   COUNT keep-alive connections from
//       127.0.0.1, each asking GET /healthz once every 5 s; prints
//       "IDLE held answered failed" (held: still open at the end).
//   vorkan-bench-sockets slow COUNT PORT SECONDS SOURCE   COUNT connections from the
//       loopback address SOURCE that send a request header one byte every 5 s and never
//       finish it; prints "SLOW open refused" (open: still open at the end).
// Loopback only: the port is always on 127.0.0.1.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Conn {
  int fd = -1;
  bool open = false;
  bool waiting = false;  // a request is out, its answer not yet in
  Clock::time_point next;
  size_t sent = 0;  // slow mode: header bytes sent so far
};

int Connect(int port, const char* source) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in src{};
  src.sin_family = AF_INET;
  inet_pton(AF_INET, source, &src.sin_addr);
  bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src);
  sockaddr_in dst{};
  dst.sin_family = AF_INET;
  dst.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &dst.sin_addr);
  // Not waited for: a server with a short listen queue would make each connect take
  // seconds. A connection that never completes shows as a failure later.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) != 0 && errno != EINPROGRESS) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s idle|slow COUNT PORT SECONDS [SOURCE]\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  const int count = std::atoi(argv[2]);
  const int port = std::atoi(argv[3]);
  const int seconds = std::atoi(argv[4]);
  const char* source = argc > 5 ? argv[5] : "127.0.0.1";
  const bool slow = mode == "slow";
  rlimit lim{};
  getrlimit(RLIMIT_NOFILE, &lim);
  lim.rlim_cur = lim.rlim_max;
  setrlimit(RLIMIT_NOFILE, &lim);

  const int ep = epoll_create1(0);
  std::vector<Conn> conns(static_cast<size_t>(count));
  const auto start = Clock::now();
  int refused = 0;
  for (int i = 0; i < count; ++i) {
    Conn& c = conns[static_cast<size_t>(i)];
    c.fd = Connect(port, source);
    if (c.fd < 0) {
      ++refused;
      continue;
    }
    c.open = true;
    // Spread over the period so the load is even.
    c.next = start + std::chrono::milliseconds(5000LL * i / std::max(1, count));
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP;
    ev.data.u32 = static_cast<uint32_t>(i);
    epoll_ctl(ep, EPOLL_CTL_ADD, c.fd, &ev);
  }
  static const std::string kHealthz = "GET /healthz HTTP/1.1\r\nHost: bench\r\n\r\n";
  static const std::string kSlow =
      "POST /manageuser.php HTTP/1.1\r\nHost: bench\r\nContent-Type: "
      "application/x-www-form-urlencoded\r\nX-Padding: "
      "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
  long answered = 0, failed = 0;
  const auto end = start + std::chrono::seconds(seconds);
  std::vector<epoll_event> events(1024);
  char buf[4096];
  while (Clock::now() < end) {
    const int n = epoll_wait(ep, events.data(), static_cast<int>(events.size()), 20);
    for (int k = 0; k < n; ++k) {
      Conn& c = conns[events[static_cast<size_t>(k)].data.u32];
      if (!c.open) continue;
      const ssize_t got = recv(c.fd, buf, sizeof buf, 0);
      if (got > 0) {
        if (c.waiting) {
          ++answered;
          c.waiting = false;
        }
        continue;
      }
      if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        c.open = false;
        ++failed;
        epoll_ctl(ep, EPOLL_CTL_DEL, c.fd, nullptr);
        close(c.fd);
      }
    }
    const auto now = Clock::now();
    for (auto& c : conns) {
      if (!c.open || now < c.next) continue;
      c.next = now + std::chrono::seconds(5);
      if (slow) {
        if (c.sent < kSlow.size()) c.sent += send(c.fd, kSlow.data() + c.sent, 1, MSG_NOSIGNAL) > 0;
      } else if (!c.waiting) {
        if (send(c.fd, kHealthz.data(), kHealthz.size(), MSG_NOSIGNAL) > 0) {
          c.waiting = true;
        } else {
          ++failed;
        }
      } else {
        ++failed;  // the last answer never came within 5 s
      }
    }
  }
  int open = 0;
  for (auto& c : conns) {
    if (c.open) {
      ++open;
      close(c.fd);
    }
  }
  if (slow) {
    std::printf("SLOW %d %d\n", open, refused);
  } else {
    std::printf("IDLE %d %ld %ld\n", open, answered, failed + refused);
  }
  return 0;
}
