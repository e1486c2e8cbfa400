// The form-post client against the recording stand-in service: answers, failures, the time-out
// on the injected clock, cancelling, and an over-long answer.
#include "engine/http/http_client.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "engine/core/clock.hpp"
#include "tests/game/net/stand_in_service.hpp"

namespace vorkan::engine {
namespace {

using test::StandInService;
using Answer = StandInService::Answer;

// Gives each test its own service, clock and client. Network traffic moves only when a test pumps
// the client, and request time only when it advances the clock.
class HttpClientTest : public testing::Test {
 protected:
  StandInService service;
  ManualClock clock;
  // Declared last, so it is destroyed first, while the clock it was given and the service still
  // exist.
  HttpClient http{clock};

  // Pumps until the request is done (bounded; waits only on network activity).
  bool Finish(const std::shared_ptr<HttpRequest>& r, int rounds = 200) {
    // The loop never advances the manual clock, so a slow machine uses up rounds here rather than
    // the request's time-out.
    for (int i = 0; i < rounds && !r->done; ++i) http.PumpWaiting(20);
    return r->done;
  }
};

// A loopback port with nothing listening.
int ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  // The port stays zero from the initializer, which asks the system to pick a free one;
  // getsockname then reads which it was, and closing the socket leaves no listener there.
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

TEST_F(HttpClientTest, PostsTheFormAndReadsStatusAndBody) {
  service.SetHandler([](const StandInService::Request& r) {
    return Answer{200, "got " + r.Field("a") + "," + r.Field("b")};
  });
  auto r = http.PostForm(service.Url() + "x.php?tick=5", "a=1&b=two%20words");
  // Posting only starts the request; it finishes during a later pump, so the count in flight is 1
  // here.
  EXPECT_FALSE(r->done);
  EXPECT_EQ(http.inFlight(), 1u);
  ASSERT_TRUE(Finish(r));
  EXPECT_TRUE(r->ok());
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->response, "got 1,two words");
  EXPECT_EQ(r->error, "");
  EXPECT_EQ(http.inFlight(), 0u);
  const auto seen = service.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].script, "x.php");
  EXPECT_EQ(seen[0].query, "tick=5");
  // The body arrives as it was posted, still escaped; the decoded space in the answer above comes
  // from the service's Field.
  EXPECT_EQ(seen[0].body, "a=1&b=two%20words");
}

TEST_F(HttpClientTest, AnErrorStatusIsAnAnswerNotANetworkError) {
  for (int status : {400, 429, 503}) {
    service.SetHandler([status](const StandInService::Request&) { return Answer{status, "no"}; });
    auto r = http.PostForm(service.Url(), "");
    ASSERT_TRUE(Finish(r));
    EXPECT_FALSE(r->ok());
    EXPECT_FALSE(r->networkError);
    EXPECT_EQ(r->status, status);
    // The error text is built from the status, not from the body "no".
    EXPECT_EQ(r->error, "HTTP " + std::to_string(status));
  }
}

TEST_F(HttpClientTest, NoServiceIsANetworkErrorWithItsReason) {
  auto r = http.PostForm("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/", "a=1");
  ASSERT_TRUE(Finish(r));
  EXPECT_TRUE(r->networkError);
  // Status 0 means that no HTTP answer came at all.
  EXPECT_EQ(r->status, 0);
  EXPECT_FALSE(r->error.empty());
  // An unsupported scheme is reported through the request object as well, so callers need no
  // separate path for a bad URL.
  auto bad = http.PostForm("ftp://127.0.0.1/", "");
  ASSERT_TRUE(Finish(bad));
  EXPECT_TRUE(bad->networkError);
}

TEST_F(HttpClientTest, ARequestTimesOutOnTheInjectedClock) {
  service.SetHandler([](const StandInService::Request&) { return Answer{200, "", true}; });
  auto r = http.PostForm(service.Url(), "a=1");
  // The service must have the request before the clock moves, so that what times out is a request
  // waiting for its answer.
  for (int i = 0; i < 200 && service.Count() == 0; ++i) http.PumpWaiting(10);
  ASSERT_EQ(service.Count(), 1u);
  clock.Advance(29.9);
  http.Pump();
  EXPECT_FALSE(r->done);
  // The total is now 30 s after 29.9 left the request open: reaching the limit is enough, it need
  // not be passed.
  clock.Advance(0.1);
  http.Pump();
  ASSERT_TRUE(r->done);
  EXPECT_TRUE(r->timedOut);
  EXPECT_TRUE(r->networkError);
  EXPECT_EQ(r->error, "no answer within 30 s");
  EXPECT_EQ(http.inFlight(), 0u);
}

TEST_F(HttpClientTest, CancellingFinishesWhatIsInFlight) {
  service.SetHandler([](const StandInService::Request&) { return Answer{200, "", true}; });
  auto a = http.PostForm(service.Url(), "a=1");
  auto b = http.PostForm(service.Url(), "b=2");
  // Cancelling takes effect within the call, with no pump needed, and leaves the other request
  // running.
  http.Cancel(a);
  EXPECT_TRUE(a->done);
  EXPECT_TRUE(a->cancelled);
  EXPECT_FALSE(b->done);
  // Destroying a client cancels its requests; the request objects stay readable.
  auto other = std::make_unique<HttpClient>(clock);
  auto c = other->PostForm(service.Url(), "c=3");
  other.reset();
  EXPECT_TRUE(c->done);
  EXPECT_TRUE(c->cancelled);
  http.CancelAll();
  EXPECT_TRUE(b->cancelled);
  EXPECT_EQ(http.inFlight(), 0u);
}

TEST_F(HttpClientTest, AnAnswerOverTheLimitFails) {
  // The third option is the answer limit in bytes, so the 5000-byte body below exceeds it.
  HttpClient small(clock, HttpClient::Options{30, 10, 1000});
  service.SetHandler([](const StandInService::Request&) {
    return Answer{200, std::string(5000, 'x')};
  });
  auto r = small.PostForm(service.Url(), "");
  // Finish pumps the fixture's client, which knows nothing of this request, so this client needs
  // its own loop.
  for (int i = 0; i < 200 && !r->done; ++i) small.PumpWaiting(20);
  ASSERT_TRUE(r->done);
  EXPECT_TRUE(r->networkError);
  // Nothing of the over-long body is handed out, not even the part within the limit.
  EXPECT_EQ(r->response, "");
  EXPECT_EQ(r->error, "answer longer than 1000 bytes");
}

}  // namespace
}  // namespace vorkan::engine
