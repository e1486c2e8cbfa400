// Cost of one request through Service::Handle without HTTP: the user-data poll of 1000
// players, a placement, and the form parser alone. SQLite file store in a temp directory.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <filesystem>
#include <string>

#include "engine/core/log.hpp"
#include "game/net/wire_form.hpp"
#include "server/content.hpp"
#include "server/service.hpp"
#include "server/store.hpp"

namespace {

using namespace vorkan;

std::string Poll(int player) {
  return "localID=bench-" + std::to_string(player) +
         "&version=20200408&nickname=P&buypower=0&buymetal=0&buyunit=-1&email=e&tuto=0"
         "&devicemodel=d&playedTime=0&fps=60";
}

// Members are destroyed in reverse order, so service goes before the store it was built on.
struct Fixture {
  std::filesystem::path dir;
  server::Content content;
  std::unique_ptr<server::Store> store;
  std::unique_ptr<server::Service> service;
  Fixture() {
    engine::log::SetStderrEnabled(false);
    char tmpl[] = "/tmp/vorkan-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    content = server::LoadContent(VORKAN_CONTENT_DIR);
    // Set before the service gets the content: 2^30 requests a second is far beyond what the loops
    // below can reach, so a rate limit does not distort the timings.
    content.requests_per_second = 1 << 30;
    store = server::OpenStore("sqlite:" + (dir / "s.db").string(), 16);
    service = std::make_unique<server::Service>(*store, content);
    // Each of the 1000 players polls once here, at time 1000, so first-contact work stays out of
    // the timed loops, which pass 2000.
    for (int p = 0; p < 1000; ++p) service->Handle(server::Endpoint::ManageUser, Poll(p), 1000);
  }
  ~Fixture() { std::filesystem::remove_all(dir); }
};

Fixture& Shared() {
  // Built on the first call, and only once even when the poll benchmark's threads arrive together,
  // since C++ guards the initialization of a local static.
  static Fixture f;
  return f;
}

void BM_PollOf1000Players(benchmark::State& state) {
  auto& f = Shared();
  std::vector<std::string> bodies;
  for (int p = 0; p < 1000; ++p) bodies.push_back(Poll(p));
  // Threads start 131 players apart, thread 7 at 917, so they do not walk the same players in
  // step; the modulo below wraps i past 999.
  size_t i = static_cast<size_t>(state.thread_index()) * 131;
  for (auto _ : state) {
    auto r = f.service->Handle(server::Endpoint::ManageUser, bodies[i++ % bodies.size()], 2000);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_PollOf1000Players)->ThreadRange(1, 8)->UseRealTime();

void BM_RefusedPlacement(benchmark::State& state) {
  auto& f = Shared();
  // On the command center: checked, refused, answered with the whole list.
  const std::string body = "localID=bench-1&building=B%3B0&posx=0&posz=0";
  for (auto _ : state) {
    auto r = f.service->Handle(server::Endpoint::Building, body, 2000);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_RefusedPlacement);

void BM_ArmyUpload(benchmark::State& state) {
  auto& f = Shared();
  // %3B decodes to a semicolon, so units holds 0;20;-60* and 1;-60;-60*, two records each closed
  // by a star.
  const std::string body = "units=0%3B20%3B-60*1%3B-60%3B-60*&localID=bench-2";
  for (auto _ : state) {
    auto r = f.service->Handle(server::Endpoint::Units, body, 2000);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ArmyUpload);

void BM_DecodeForm(benchmark::State& state) {
  const std::string body = Poll(7);
  std::vector<wire::FormField> fields;
  std::string error;
  for (auto _ : state) {
    benchmark::DoNotOptimize(wire::DecodeForm(body, fields, error));
  }
}
BENCHMARK(BM_DecodeForm);

}  // namespace

BENCHMARK_MAIN();
