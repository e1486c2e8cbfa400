#include "game/net/internet.hpp"

#include "engine/core/engine.hpp"
#include "engine/core/log.hpp"
#include "engine/core/singleton.hpp"
#include "engine/http/http_client.hpp"
#include "game/net/service_link.hpp"
#include "game/net/wire_records.hpp"

namespace vorkan {

engine::Ref<Internet> Internet::singleton;
std::function<float()> Internet::averageFps;

struct Internet::Pending {};
struct Internet::Channel {};

AttackReportFields ReadAttackReport(std::string_view report) {
  AttackReportFields out;
  const auto f = wire::Split(report, ';');
  if (f.size() > 0) out.energyLost = std::string(f[0]);
  if (f.size() > 1) out.metalLost = std::string(f[1]);
  if (f.size() > 2) out.date = std::string(f[2]);
  if (f.size() > 3) out.attacker = std::string(f[3]);
  out.complete = f.size() >= 4;
  return out;
}

Internet::Internet(const Internet& other)
    : ComponentOf<Internet>(other), serviceUrl(other.serviceUrl) {}
Internet::Internet() = default;
Internet::~Internet() = default;

void Internet::Awake() {
  if (!engine::ClaimSingleton(*this, singleton)) return;
  if (serviceUrl.empty()) {
    if (auto* link = engine().Service<ServiceLink>()) serviceUrl = link->url;
  }
  http_ = std::make_unique<engine::HttpClient>(engine().clock());
}
void Internet::Update() {
  if (http_) http_->Pump();
}
void Internet::OnDestroy() {
  if (http_) http_->CancelAll();
}
void Internet::OnApplicationQuit() {}

void Internet::GetUserData() {
  RoutineUser(0, 0, -1);
}
void Internet::BuyPower(int amount) {
  RoutineUser(amount, 0, -1);
}
void Internet::BuyMetal(int amount) {
  RoutineUser(0, amount, -1);
}
void Internet::BuyUnit(int typeunit) {
  RoutineUser(0, 0, typeunit + 1);
}
void Internet::GetUserBuilding() {
  RoutineBulding("L", 0, 0);
}
void Internet::BuyBuilding(const std::string& building, float posx, float posz) {
  RoutineBulding(building, posx, posz);
}
void Internet::GetBaseEnemy() {
  RoutineBaseEnemy();
}
void Internet::GetBaseAttacked() {
  RoutineBaseAttacked();
}
void Internet::GetMyUnits() {
  RoutineGetUnits();
}
void Internet::EndBattle(int energy, int metal) {
  RoutineEndBattle(energy, metal);
}
void Internet::SaveUnit(bool) {}
void Internet::GetValues() {}
void Internet::RoutineUser(int, int, int) {}
void Internet::RoutineGEM(int, const std::string&) {}
void Internet::RoutineBulding(const std::string&, float, float) {}
void Internet::RoutineBaseEnemy() {}
void Internet::RoutineEndBattle(int, int) {}
void Internet::RoutineSaveUnits(bool) {}
void Internet::RoutineBaseAttacked() {}
void Internet::RoutineGetUnits() {}
void Internet::RoutineVersion(std::function<void(bool, const std::string&)>) {}
void Internet::SetServiceUrl(std::string url) {
  serviceUrl = std::move(url);
}
void Internet::FlushUploads(double) {}
int Internet::pendingRequests() const {
  return 0;
}
std::optional<Internet::RetryState> Internet::retrying() const {
  return std::nullopt;
}
engine::HttpClient& Internet::http() {
  return *http_;
}
double Internet::BackoffSeconds(int attempt) {
  double s = 1;
  for (int i = 1; i < attempt && s < 30; ++i) s *= 2;
  return s < 30 ? s : 30;
}

}  // namespace vorkan
