// The HTTP layer under hostile and careless clients: slow and silent sockets, many
// connections from one address, pipelined requests, bodies over the limit, and what
// /metrics reports. Raw sockets, so every byte on the wire is the test's choice.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "engine/core/clock.hpp"
#include "server/content.hpp"
#include "server/http_server.hpp"
#include "server/service.hpp"
#include "server/store.hpp"

namespace vorkan::server {
namespace {

// A TCP connection to 127.0.0.1:port from the loopback address `from`, with a receive
// time-out so that a test never hangs on a server that does not answer.
class Socket {
 public:
  Socket(int port, const char* from = "127.0.0.1") {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in src{};
    src.sin_family = AF_INET;
    inet_pton(AF_INET, from, &src.sin_addr);
    bind(fd_, reinterpret_cast<sockaddr*>(&src), sizeof src);
    timeval tv{10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &dst.sin_addr);
    // Success means the kernel finished the handshake, not that the server took the connection on,
    // so tests of limits must look at Read() or ClosedByServer() instead.
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&dst), sizeof dst) == 0;
  }
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  // The descriptor has one owner; a copy would close it twice. Tests that hold many sockets keep
  // them in unique_ptrs.
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  bool connected() const { return connected_; }
  bool Send(std::string_view data) {
    while (!data.empty()) {
      // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
      // closed connection into a false result instead of a SIGPIPE that would end the test
      // program.
      const ssize_t n = send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  struct Response {
    int status = 0;
    std::string body;
  };
  // The next whole response (headers and Content-Length body); nullopt when the server
  // closed the connection or said nothing within the time-out.
  std::optional<Response> Read() {
    // The buffer is examined before the socket is read, so a pipelined answer that arrived
    // together with the previous one is returned without waiting.
    for (;;) {
      const size_t end = buffer_.find("\r\n\r\n");
      if (end != std::string::npos) {
        const std::string head = buffer_.substr(0, end);
        size_t length = 0;
        std::string lower = head;
        // Header names are case-insensitive. Lowering a copy keeps the offsets, so a position
        // found in lower is valid in head.
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // 15 is the length of "content-length:", and strtoul skips the space after it. Without the
        // header the body counts as empty.
        if (const size_t at = lower.find("content-length:"); at != std::string::npos)
          length = std::strtoul(head.c_str() + at + 15, nullptr, 10);
        // The 4 is the blank line's "\r\n\r\n": with 100 bytes of head and a length of 5, 109
        // bytes must have arrived.
        if (buffer_.size() >= end + 4 + length) {
          Response r;
          // The status code follows the nine characters of "HTTP/1.1 ".
          r.status = std::atoi(head.c_str() + 9);
          r.body = buffer_.substr(end + 4, length);
          // Removes just this response; whatever follows belongs to the next Read().
          buffer_.erase(0, end + 4 + length);
          return r;
        }
      }
      if (!Fill()) return std::nullopt;
    }
  }
  // True when the server closes the connection (within the time-out).
  bool ClosedByServer() {
    // Drains what still arrives. A receive time-out also ends the loop but leaves closed_ false,
    // so silence is not mistaken for a close.
    while (Fill()) {
    }
    return closed_;
  }

 private:
  bool Fill() {
    char chunk[4096];
    const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    // Zero is an orderly close. A reset counts as a close too, since that is what a peer sends
    // when it closes with unread data pending.
    if (n == 0 || (n < 0 && errno == ECONNRESET)) closed_ = true;
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
  }
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
  std::string buffer_;
};

// Content-Length is taken from the body, so the request is always well framed. There is no
// Connection header, so HTTP/1.1 keeps the connection open for the next request.
std::string PostText(const std::string& script, const std::string& body) {
  return "POST /" + script +
         "?tick=1 HTTP/1.1\r\nHost: t\r\n"
         "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A poll with all its fields; the metrics test sends "localID=p" alone to the same script to get a
// 400.
const std::string kPoll =
    "localID=p&version=20200408&nickname=P&buypower=0&buymetal=0&buyunit=-1&email=e&tuto=0"
    "&devicemodel=d&playedTime=0&fps=60";

class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vorkan-http-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    content_ = LoadContent(DefaultContentDir());
    // High enough that the rate limit stays out of the way, as nearly all requests here come from
    // one address. The test of that limit lowers it and builds a new Service.
    content_.requests_per_second = 1'000'000;
    store_ = OpenStore("sqlite:" + (dir_ / "service.db").string(), 2);
    service_ = std::make_unique<Service>(*store_, content_);
  }
  void TearDown() override {
    // The server uses the service and the service uses the store, so they go in that order, before
    // the files are deleted. http_ is null when the test never called Start.
    if (http_) http_->Stop();
    http_.reset();
    service_.reset();
    store_.reset();
    std::filesystem::remove_all(dir_);
  }
  void Start(HttpOptions options) {
    // The kernel picks a free port whatever the caller asked for, so port() is usable only after
    // Start.
    options.port = 0;
    http_ = std::make_unique<HttpServer>(*service_, clock_, options, store_.get());
    http_->Start();
  }
  int port() const { return http_->port(); }

  // Moves only on Advance, so a slow test run does not slip into a new second of the rate limit.
  engine::ManualClock clock_;
  std::filesystem::path dir_;
  Content content_;
  std::unique_ptr<Store> store_;
  std::unique_ptr<Service> service_;
  std::unique_ptr<HttpServer> http_;
};

TEST_F(HttpTest, PipelinedRequestsAreEachAnsweredInOrder) {
  Start({});
  Socket s(port());
  ASSERT_TRUE(s.connected());
  // All three requests leave in one Send, so the server has to find the boundaries between them
  // itself.
  ASSERT_TRUE(s.Send(PostText("version.php", "localID=a") +
                     "GET /healthz HTTP/1.1\r\nHost: t\r\n\r\n" +
                     PostText("manageuser.php", kPoll)));
  const auto first = s.Read();
  ASSERT_TRUE(first);
  const auto second = s.Read();
  ASSERT_TRUE(second);
  const auto third = s.Read();
  ASSERT_TRUE(third);
  EXPECT_EQ(first->body, "20200408");
  EXPECT_EQ(second->body, "ok");
  EXPECT_EQ(third->status, 200);
  EXPECT_EQ(std::count(third->body.begin(), third->body.end(), ';'), 4) << third->body;
}

TEST_F(HttpTest, BodyOverTheLimitIsRefusedBeforeItIsRead) {
  Start({});
  {
    // 100 MB declared, nothing sent: the answer comes at once.
    Socket s(port());
    ASSERT_TRUE(
        s.Send("POST /units.php HTTP/1.1\r\nHost: t\r\n"
               "Content-Type: application/x-www-form-urlencoded\r\n"
               "Content-Length: 100000000\r\n\r\n"));
    // A server that waited for the declared body would say nothing, and Read would give up after
    // its time-out.
    const auto r = s.Read();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 413);
    EXPECT_EQ(r->body, "body over 64 KiB");
  }
  {
    // A chunked body has no length up front: the connection is closed at the limit.
    Socket s(port());
    ASSERT_TRUE(
        s.Send("POST /units.php HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n"
               "Content-Type: application/x-www-form-urlencoded\r\n\r\n"));
    // Five chunks make 81920 bytes. Four are exactly 65536, the 64 KiB limit, so the fifth crosses
    // it.
    const std::string chunk(16384, 'a');
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
    // The size line is "4000", hexadecimal for 16384. No closing zero chunk is sent, so the body
    // never ends by itself. Send results are ignored because the server may close midway.
    for (int i = 0; i < 5; ++i) s.Send(size + chunk + "\r\n");
    EXPECT_FALSE(s.Read());
    EXPECT_TRUE(s.ClosedByServer());
  }
  // The service is still there for everyone else.
  Socket s(port());
  ASSERT_TRUE(s.Send(PostText("version.php", "localID=a")));
  ASSERT_TRUE(s.Read());
}

TEST_F(HttpTest, SlowAndStalledSocketsDoNotStarveHonestPlayers) {
  HttpOptions options;
  // With two threads, a server that tied a thread to each connection would be used up by the first
  // two stalled sockets.
  options.threads = 2;
  options.max_connections_per_address = 1000;
  Start(options);
  std::vector<std::unique_ptr<Socket>> attackers;
  for (int i = 0; i < 300; ++i) {
    auto s = std::make_unique<Socket>(port());
    ASSERT_TRUE(s->connected());
    // Half a header, or a body declared and never sent.
    s->Send(i % 2 ? "POST /manageuser.php HTTP/1.1\r\nHost: t\r\nX-Slow: a"
                  : "POST /manageuser.php HTTP/1.1\r\nHost: t\r\nContent-Length: 1000\r\n\r\nlo");
    attackers.push_back(std::move(s));
  }
  httplib::Client honest("127.0.0.1", port());
  honest.set_keep_alive(true);
  honest.set_read_timeout(5, 0);
  for (int i = 0; i < 50; ++i) {
    auto r = honest.Post("/manageuser.php?tick=1", kPoll, "application/x-www-form-urlencoded");
    ASSERT_TRUE(r) << "poll " << i << " not answered";
    EXPECT_EQ(r->status, 200);
  }
  for (int i = 0; i < 5; ++i) attackers[static_cast<size_t>(i)]->Send("x");
  // The stalled sockets must still be held open; the honest client's connection may add one more,
  // hence at least 300.
  EXPECT_GE(http_->metrics().open_connections(), 300);
}

TEST_F(HttpTest, ConnectionsPerAddressAreLimited) {
  HttpOptions options;
  options.max_connections_per_address = 4;
  Start(options);
  std::vector<std::unique_ptr<Socket>> held;
  for (int i = 0; i < 4; ++i) {
    held.push_back(std::make_unique<Socket>(port()));
    ASSERT_TRUE(held.back()->Send(PostText("version.php", "localID=a")));
    // Waiting for the answer proves the server has taken the connection on and counted it before
    // the next one is opened.
    ASSERT_TRUE(held.back()->Read()) << "connection " << i;
  }
  Socket fifth(port());
  // The result is ignored: the server may already have closed the connection. What matters is that
  // no answer comes.
  fifth.Send(PostText("version.php", "localID=a"));
  EXPECT_FALSE(fifth.Read());
  EXPECT_TRUE(fifth.ClosedByServer());
  // Another address is not affected.
  Socket other(port(), "127.0.0.2");
  ASSERT_TRUE(other.Send(PostText("version.php", "localID=a")));
  const auto r = other.Read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "20200408");
}

TEST_F(HttpTest, SilentConnectionIsClosedAfterTheTimeout) {
  HttpOptions options;
  // Far below the 10 seconds Socket waits, so the close is seen before the test's own time-out.
  // clock_ is not advanced, so the close must come from real time.
  options.timeout_seconds = 1;
  Start(options);
  Socket s(port());
  ASSERT_TRUE(s.Send("POST /manageuser.php HTTP/1.1\r\nHost: t\r\n"));
  EXPECT_TRUE(s.ClosedByServer());
}

TEST_F(HttpTest, MetricsCountRequestsByRouteAndStatusOnlyOnTheirOwnPath) {
  Start({});
  Socket s(port());
  // Six requests on one connection are answered in order, so the last one, GET /metrics, reports
  // on exactly the five before it and sees one open connection.
  s.Send(PostText("manageuser.php", kPoll) + PostText("manageuser.php", kPoll) +
         PostText("manageuser.php", "localID=p") + PostText("metrics.php", "localID=p") +
         "POST /metrics HTTP/1.1\r\nHost: t\r\nContent-Length: 0\r\n\r\n" +
         "GET /metrics HTTP/1.1\r\nHost: t\r\n\r\n");
  std::vector<Socket::Response> answers;
  for (int i = 0; i < 6; ++i) {
    auto r = s.Read();
    ASSERT_TRUE(r) << i;
    answers.push_back(*r);
  }
  EXPECT_EQ(answers[2].status, 400);
  EXPECT_EQ(answers[3].status, 404) << "metrics are no form script";
  EXPECT_EQ(answers[4].status, 405);
  const std::string& m = answers[5].body;
  EXPECT_NE(m.find("vorkan_requests_total{route=\"manageuser.php\",status=\"200\"} 2\n"),
            std::string::npos)
      << m;
  EXPECT_NE(m.find("vorkan_requests_total{route=\"manageuser.php\",status=\"400\"} 1\n"),
            std::string::npos);
  // The five earlier requests; the one that asks for the metrics is not yet in its own answer.
  EXPECT_NE(m.find("vorkan_request_seconds_count 5\n"), std::string::npos);
  EXPECT_NE(m.find("vorkan_open_connections 1\n"), std::string::npos);
  EXPECT_NE(m.find("vorkan_bad_requests_total 1\n"), std::string::npos);
  // Only the presence is checked, as no fixed size can be expected.
  EXPECT_NE(m.find("vorkan_wal_bytes "), std::string::npos);
}

TEST_F(HttpTest, RefusalsOfTheHttpLayerCountAgainstTheAddressLimit) {
  content_.requests_per_second = 4;
  // Rebuilt so that the lower limit applies, and before Start, which hands *service_ to the
  // server.
  service_ = std::make_unique<Service>(*store_, content_);
  Start({});
  const std::string kNotAForm =
      "POST /version.php HTTP/1.1\r\nHost: t\r\nContent-Type: text/plain\r\n"
      "Content-Length: 9\r\n\r\nlocalID=a";
  const std::string kOverLimit =
      "POST /units.php HTTP/1.1\r\nHost: t\r\nContent-Type: application/x-www-form-urlencoded"
      "\r\nContent-Length: 100000000\r\n\r\n";
  // Four refusals are the address's allowance for this second; the fifth is 429, while a
  // good request still gets through.
  const struct {
    std::string request;
    int status;
  } kRequests[] = {
      {PostText("nothing.php", "localID=a"), 404},
      {"GET /version.php HTTP/1.1\r\nHost: t\r\n\r\n", 405},
      {"POST /healthz HTTP/1.1\r\nHost: t\r\nContent-Length: 0\r\n\r\n", 405},
      {kNotAForm, 400},
      {PostText("nothing.php", "localID=a"), 429},
      {PostText("version.php", "localID=a"), 200},
      {kOverLimit, 429},
  };
  Socket s(port());
  // The first four requests draw 404, 405, 405 and 400 and use up the allowance. The over-limit
  // request then gets 429 rather than 413. It has to be last: its declared body never follows, so
  // nothing sent after it on this socket could count as a new request.
  for (const auto& r : kRequests) {
    ASSERT_TRUE(s.Send(r.request));
    const auto answer = s.Read();
    ASSERT_TRUE(answer) << r.request;
    EXPECT_EQ(answer->status, r.status) << r.request;
  }
  Socket other(port(), "127.0.0.2");
  ASSERT_TRUE(other.Send(PostText("nothing.php", "localID=a")));
  EXPECT_EQ(other.Read()->status, 404) << "another address has its own allowance";
  // One second on, the allowance is fresh, and the same over-limit request gets its own 413. It
  // needs a new socket because s still owes a body.
  clock_.Advance(1);
  Socket later(port());
  ASSERT_TRUE(later.Send(kOverLimit));
  EXPECT_EQ(later.Read()->status, 413);
  EXPECT_EQ(service_->counters().rate_limited.load(), 2u);
  EXPECT_EQ(service_->counters().rate_limited_clients.load(), 1u);
}

}  // namespace
}  // namespace vorkan::server
