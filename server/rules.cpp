/*
 * Computes the game rules over an account, its buildings and the content tables: production,
 * placement, prices, army changes, bots and the shortest plausible battle. Nothing here locks or
 * stores; functions that change an account edit the one passed in, and saving it is left to the
 * caller. Armies and pending units live in the account as text, so changes decode it, edit the
 * list and encode it again. Per-model tallies are arrays of 64, hence the range checks before
 * indexing.
 */
#include "server/rules.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>

#include "game/net/wire_number.hpp"

namespace vorkan::server {

// `now` counts from the service epoch, so it is shifted to Unix time first; the result is in UTC.
std::string FormatServiceDate(int64_t now) {
  const std::time_t t = static_cast<std::time_t>(now + kServiceEpochUnixSeconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
  return buf;
}

// Credits the time since `res_at` and moves that mark, so a second call with the same `now` adds
// nothing, and neither does a clock that went back.
void ApplyProduction(const Content& content, Account& a, const std::vector<Building>& buildings,
                     int64_t now) {
  if (now > a.res_at) {
    for (const auto& b : buildings) {
      const BuildingModel* m = content.Building(b.model);
      if (!m || (m->energy_per_hour == 0 && m->metal_per_hour == 0)) continue;
      // A building finished partway earns only from then on: with `res_at` 1000, `ready_at` 2800
      // and `now` 4600, a rate of 120 per hour adds 60.
      const int64_t start = std::max(a.res_at, b.ready_at);
      if (now <= start) continue;
      const double hours = static_cast<double>(now - start) / 3600.0;
      a.energy += m->energy_per_hour * hours;
      a.metal += m->metal_per_hour * hours;
    }
    a.res_at = now;
  }
  // Runs even when no time has passed. With 0.0 as the first argument, a NaN also becomes 0.
  a.energy = std::max(0.0, a.energy);
  a.metal = std::max(0.0, a.metal);
}

namespace {
// The client's snap: step × nearest(v / step) + offset, halves to even.
int64_t Snap(const BuildingModel& m, double v) {
  return m.snap_step * static_cast<int64_t>(std::nearbyint(v / static_cast<double>(m.snap_step))) +
         m.snap_offset;
}

// The limits are snapped as well, so the last allowed point can lie past `hi`: with step 20 and
// offset 10, a `hi` of 95 snaps to 110, and 110 is accepted.
bool OnAxis(const BuildingModel& m, int64_t p, int64_t lo, int64_t hi) {
  if (((p - m.snap_offset) % m.snap_step) != 0) return false;
  return p >= Snap(m, static_cast<double>(lo)) && p <= Snap(m, static_cast<double>(hi));
}

bool Overlap(int64_t x1, int64_t z1, int64_t h1, int64_t x2, int64_t z2, int64_t h2) {
  const int64_t d = h1 + h2;
  // Strict comparison lets squares touch: two of half size 10 may stand 20 apart, but not 19.
  return std::llabs(x1 - x2) < d && std::llabs(z1 - z2) < d;
}
}  // namespace

bool OnPlacementLattice(const BuildingModel& m, int64_t x, int64_t z) {
  return OnAxis(m, x, m.min_x, m.max_x) && OnAxis(m, z, m.min_z, m.max_z);
}

bool OverlapsAny(const Content& content, const BuildingModel& m, int64_t x, int64_t z,
                 const std::vector<Building>& buildings) {
  if (Overlap(x, z, m.half_size, content.center_x, content.center_z, content.center_half_size))
    return true;
  for (const auto& b : buildings) {
    const BuildingModel* other = content.Building(b.model);
    // A building of unknown model counts as a point, which still blocks a square laid over it.
    const int64_t h = other ? other->half_size : 0;
    if (Overlap(x, z, m.half_size, b.x, b.z, h)) return true;
  }
  return false;
}

// Any started gem is charged whole: at 0.003 per second, 1001 s costs 4.
int64_t FinishPrice(const Content& content, int64_t ready_at, int64_t now) {
  if (ready_at <= now) return 0;
  // The small bias keeps products that are whole in decimal (1000 s × 0.003 = 3) from
  // rounding up through binary noise.
  const double gems = static_cast<double>(ready_at - now) * content.finish_gems_per_second;
  return static_cast<int64_t>(std::ceil(gems - 1e-9));
}

// Looks at no clock, so buildings still under construction count as well.
int Capacity(const Content& content, const std::vector<Building>& buildings) {
  int cap = content.base_capacity;
  for (const auto& b : buildings) {
    if (const BuildingModel* m = content.Building(b.model)) cap += m->capacity;
  }
  return cap;
}

std::vector<PendingUnit> DecodePending(std::string_view text) {
  std::vector<PendingUnit> out;
  auto pieces = wire::Split(text, '*');
  // Each entry ends in '*', so the piece after the last one is no entry. Text cut short, such as
  // "3;500*4;6", gives only the first unit.
  pieces.pop_back();
  for (auto piece : pieces) {
    const auto f = wire::Split(piece, ';');
    if (f.size() != 2) continue;
    out.push_back({static_cast<int>(wire::ParseLenientInt(f[0])), wire::ParseLenientInt(f[1])});
  }
  return out;
}

std::string EncodePending(const std::vector<PendingUnit>& pending) {
  std::string out;
  for (const auto& p : pending) {
    out += wire::FormatInt(p.model);
    out += ';';
    out += wire::FormatInt(p.ready_at);
    out += '*';
  }
  return out;
}

int PlacesTaken(const Content& content, const std::vector<wire::UnitRecord>& army,
                const std::vector<PendingUnit>& pending) {
  int places = 0;
  for (const auto& u : army) {
    const UnitModel* m = content.Unit(u.model);
    // An unknown model still takes one place rather than none.
    places += m ? m->size : 1;
  }
  for (const auto& p : pending) {
    const UnitModel* m = content.Unit(p.model);
    places += m ? m->size : 1;
  }
  return places;
}

// Accepts an uploaded unit only if the stored army or a finished pending unit of its model backs
// it. With two of a model fielded and one pending at 100, a grace of 5 and `now` 96, an upload of
// four keeps three and drops one. Stored units absent from the upload leave the army.
size_t ApplyOwnUpload(const Content& content, Account& a,
                      const std::vector<wire::UnitRecord>& upload, int64_t now) {
  std::array<int, 64> fielded{};
  for (const auto& u : wire::DecodeArmy(a.army)) {
    if (u.model >= 0 && u.model < 64) ++fielded[static_cast<size_t>(u.model)];
  }
  std::vector<PendingUnit> pending = DecodePending(a.pending);
  // Stable: an upload that consumes nothing must give back the same text, or every such
  // upload would be written.
  std::stable_sort(pending.begin(), pending.end(), [](const PendingUnit& x, const PendingUnit& y) {
    return x.ready_at < y.ready_at;
  });
  std::vector<bool> consumed(pending.size(), false);
  std::array<int, 64> kept{};
  std::vector<wire::UnitRecord> army;
  size_t dropped = 0;
  const int64_t lim = content.field_half_extent;
  for (const auto& u : upload) {
    if (u.model < 0 || u.model >= 64) {
      ++dropped;
      continue;
    }
    const size_t m = static_cast<size_t>(u.model);
    bool own = kept[m] < fielded[m];
    if (!own) {
      // The list is sorted by time, so the unit ready earliest is used up first.
      for (size_t i = 0; i < pending.size(); ++i) {
        if (!consumed[i] && pending[i].model == u.model &&
            pending[i].ready_at <= now + content.training_grace_seconds) {
          consumed[i] = true;
          own = true;
          break;
        }
      }
    }
    if (!own) {
      ++dropped;
      continue;
    }
    ++kept[m];
    army.push_back(
        {u.model, std::clamp<int64_t>(u.x, -lim, lim), std::clamp<int64_t>(u.z, -lim, lim)});
  }
  std::vector<PendingUnit> left;
  for (size_t i = 0; i < pending.size(); ++i)
    if (!consumed[i]) left.push_back(pending[i]);
  a.army = wire::EncodeArmy(army);
  a.pending = EncodePending(left);
  return dropped;
}

// Survivors serve only as counts per model; the units kept, with their positions, come from the
// stored army. A report can therefore shrink the army but not add to it or move it. Three stored
// and one alive keeps the first and returns 2.
size_t ApplySurvivors(Account& defender, const std::vector<wire::UnitRecord>& survivors) {
  std::array<int, 64> alive{};
  for (const auto& u : survivors) {
    if (u.model >= 0 && u.model < 64) ++alive[static_cast<size_t>(u.model)];
  }
  std::vector<wire::UnitRecord> army;
  size_t removed = 0;
  for (const auto& u : wire::DecodeArmy(defender.army)) {
    if (u.model >= 0 && u.model < 64 && alive[static_cast<size_t>(u.model)] > 0) {
      --alive[static_cast<size_t>(u.model)];
      army.push_back(u);
    } else {
      ++removed;
    }
  }
  defender.army = wire::EncodeArmy(army);
  return removed;
}

std::string EnemyAnswerArmy(const Content& content, std::string_view text) {
  auto army = wire::DecodeArmy(text);
  const int64_t lim = content.enemy_answer_half_extent;
  for (auto& u : army) {
    u.x = std::clamp<int64_t>(u.x, -lim, lim);
    u.z = std::clamp<int64_t>(u.z, -lim, lim);
  }
  return wire::EncodeArmy(army);
}

std::vector<wire::UnitRecord> BotArmy(const Content& content, int level) {
  // Light units first; every level adds heavier ones.
  static constexpr int kLadder[] = {0, 1, 0, 2, 3, 1, 4, 8, 5, 6, 3, 9, 7};
  const int n = std::max(1, level) * content.bots.units_per_level;
  const int ladder_len = static_cast<int>(sizeof kLadder / sizeof kLadder[0]);
  // Level 1 cycles through the first five rungs; from level 5 on, all thirteen are in use.
  const int reach = std::min(ladder_len, 3 + 2 * level);
  std::vector<wire::UnitRecord> army;
  for (int i = 0; i < n && static_cast<size_t>(i) < content.max_units; ++i) {
    int model = kLadder[i % reach];
    if (!content.Unit(model)) model = 0;
    const int64_t x = -90 + 20 * (i % 10);
    // Rows of ten run back from z 120; from the ninetieth unit on, further rows would pass 280 and
    // are stacked on it.
    const int64_t z = 120 + 20 * (i / 10);
    army.push_back({model, x, std::min<int64_t>(z, 280)});
  }
  return army;
}

std::vector<Building> BotBuildings(int level) {
  std::vector<Building> out;
  out.push_back({0, 0, 0, -40, 40, 0});  // generator
  out.push_back({0, 0, 1, 40, 40, 0});   // extractor
  // Level 5 gives five turrets and two cannons; each row stops growing at twelve.
  const int turrets = std::min(level, 12);
  for (int i = 0; i < turrets; ++i) out.push_back({0, 0, 6, -60 + 10 * i, -60, 0});
  const int cannons = std::min(level / 2, 12);
  for (int i = 0; i < cannons; ++i) out.push_back({0, 0, 7, -60 + 10 * i, 80, 0});
  return out;
}

// Returns lost units one per rebuild step, in the order BotArmy lists them. Units beyond the
// target are left alone.
void RebuildBot(const Content& content, Account& bot, int64_t now) {
  const auto target = BotArmy(content, bot.bot_level);
  auto army = wire::DecodeArmy(bot.army);
  std::array<int, 64> have{};
  for (const auto& u : army)
    if (u.model >= 0 && u.model < 64) ++have[static_cast<size_t>(u.model)];
  std::vector<wire::UnitRecord> missing;
  for (const auto& u : target) {
    auto& h = have[static_cast<size_t>(u.model)];
    if (h > 0) {
      --h;
    } else {
      missing.push_back(u);
    }
  }
  if (missing.empty()) {
    // A complete army keeps moving the mark, so idle time is not saved up to replace later losses
    // at once.
    bot.rebuilt_at = now;
    return;
  }
  const int64_t step = content.bots.rebuild_seconds_per_unit;
  const int64_t steps = now > bot.rebuilt_at ? (now - bot.rebuilt_at) / step : 0;
  const size_t add =
      static_cast<size_t>(std::min<int64_t>(steps, static_cast<int64_t>(missing.size())));
  for (size_t i = 0; i < add; ++i) army.push_back(missing[i]);
  // Carries the unused part of a step over: with a step of 60, a mark of 1000 and `now` 1150, two
  // units return and the mark becomes 1120, leaving 30 s towards the next.
  bot.rebuilt_at = add == missing.size() ? now : bot.rebuilt_at + static_cast<int64_t>(add) * step;
  bot.army = wire::EncodeArmy(army);
}

// Works on bytes. In valid UTF-8, C2 occurs only as a lead byte, so the pair test cannot hit the
// middle of another character. Tabs and line breaks go too.
std::string RemoveControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) continue;
    // U+0080..U+009F are encoded as C2 80..C2 9F.
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto n = static_cast<unsigned char>(text[i + 1]);
      if (n >= 0x80 && n <= 0x9F) {
        ++i;
        continue;
      }
    }
    out.push_back(static_cast<char>(c));
  }
  return out;
}

// Finds the least time any unit needs to bring any building into range, in a straight line and
// with the base at any of four corners, then halves it. A gap of 500 with fire distance 100 and
// speed 20 takes 20 s and gives 10. An empty army or building list gives 0, meaning no minimum.
int64_t EarliestWinSeconds(const Content& content, const std::vector<wire::UnitRecord>& army,
                           const std::vector<Building>& buildings) {
  double best = -1;
  for (const auto& u : army) {
    // Without reach data no minimum can be claimed for the whole army, so one such unit settles
    // the answer.
    if (u.model < 0 || static_cast<size_t>(u.model) >= content.reach.size()) return 0;
    const UnitReach* m = &content.reach[static_cast<size_t>(u.model)];
    if (m->speed <= 0) return 0;  // a unit of unknown speed could be anywhere at once
    for (const auto& b : buildings) {
      for (int64_t cx : {-kEnemyBaseCorner, kEnemyBaseCorner}) {
        for (int64_t cz : {-kEnemyBaseCorner, kEnemyBaseCorner}) {
          const double dx = static_cast<double>(cx + b.x - u.x);
          const double dz = static_cast<double>(cz + b.z - u.z);
          const double t = std::max(0.0, std::hypot(dx, dz) - m->fire_distance) / m->speed;
          if (best < 0 || t < best) best = t;
        }
      }
    }
  }
  return best <= 0 ? 0 : static_cast<int64_t>(std::floor(best / 2));
}

}  // namespace vorkan::server
