/*
 * Turns a training order into a purchase request and its verdict. ReportPurchase notes the
 * balances before the request leaves; the answer handler decodes the new ones and gives both pairs
 * to Judge. An unknown model, a dead link, a missing answer or undecodable text ends in Failed
 * through the same callback.
 */
#include "game/base/training_link.hpp"

#include "engine/core/log.hpp"
#include "game/net/internet.hpp"
#include "game/net/wire_records.hpp"
#include "game/state/z.hpp"

namespace vorkan {

TrainingService::Verdict InternetTrainingService::Judge(const UnitDef& unit, double e0, double m0,
                                                        double e1, double m1) {
  // A price of 0 passes, as there is no fall to look for. With price 200, a balance going from 500
  // to 310 fell by 190, at least 100, so it counts as paid.
  const auto paid = [](double before, double after, int64_t price) {
    return price == 0 || before - after >= 0.5 * static_cast<double>(price);
  };
  if (paid(e0, e1, unit.energy) && paid(m0, m1, unit.metal)) return Verdict::Accepted;
  if (e1 < static_cast<double>(unit.energy) || m1 < static_cast<double>(unit.metal))
    return Verdict::NotEnoughResources;
  return Verdict::NoCapacity;
}

void InternetTrainingService::ReportPurchase(int type, std::function<void(Verdict)> done) {
  const UnitDef* unit = units_->Find(type);
  auto net = Internet::singleton;
  if (!unit || !net.alive()) {
    engine::log::Error("training order of unit model {}: {}", type,
                       unit ? "no link to the game service" : "no such model");
    done(Verdict::Failed);
    return;
  }
  const double e0 = Z::power, m0 = Z::metal;
  const UnitDef def = *unit;
  net->BuyUnit(type, [def, e0, m0, done](bool answered, const std::string& text) {
    if (!answered) {
      done(Verdict::Failed);
      return;
    }
    const auto d = wire::DecodeUserData(text);
    if (!d) {
      done(Verdict::Failed);
      return;
    }
    done(Judge(def, e0, m0, d->data.energy, d->data.metal));
  });
}

}  // namespace vorkan
