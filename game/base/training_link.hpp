#pragma once
// The training queue's link to the game service: an order is reported with the user-data
// request (buyunit = type + 1) and judged by the service's answer. The answer format carries
// no verdict: a refused purchase answers with the account unchanged, an accepted one with the
// price taken off. So an order counts as accepted when the answer's energy and metal fell by
// at least half of the unit's price since the order was sent (production between two answers
// is far below any unit's price); otherwise the answer tells whether the price was missing or
// the army full. A request given up is a failure. Nothing is paid or queued before this verdict.
//
// Main thread only; the engine-wide TrainingService of the game (game/app registers it).
#include "game/base/building.hpp"
#include "game/tables/unit_table.hpp"

namespace vorkan {

class InternetTrainingService final : public TrainingService {
 public:
  explicit InternetTrainingService(const UnitTable& units) : units_(&units) {}
  void ReportPurchase(int type, std::function<void(Verdict)> done) override;

  // The verdict on an answer of energy e1 and metal m1 to an order of `unit` sent when the
  // account held e0 and m0.
  static Verdict Judge(const UnitDef& unit, double e0, double m0, double e1, double m1);

 private:
  const UnitTable* units_;
};

}  // namespace vorkan
