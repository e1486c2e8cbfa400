#pragma once
// The game's rules as plain functions over rows and content tables: no store, no clock, no
// I/O, so tests call them directly and the request handlers stay short.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "game/net/wire_records.hpp"
#include "server/content.hpp"
#include "server/store.hpp"

namespace vorkan::server {

// Service clock: seconds since 2020-01-01T00:00:00Z (fits the client's 32-bit fields).
inline constexpr int64_t kServiceEpochUnixSeconds = 1'577'836'800;

// "YYYY-MM-DD HH:MM" in UTC of a service time (the attack report's date).
std::string FormatServiceDate(int64_t now);

// Adds the production of finished generators and extractors from account.res_at to `now`
// and moves res_at to `now`. Resources never go below 0.
void ApplyProduction(const Content& content, Account& account,
                     const std::vector<Building>& buildings, int64_t now);

// The lattice positions the client's clamp-then-snap can produce for a model lie between
// SnapLow and SnapHigh; a position is placeable only there and on the lattice.
bool OnPlacementLattice(const BuildingModel& model, int64_t x, int64_t z);
// Footprints (squares of half_size) overlap, touching edges allowed.
bool OverlapsAny(const Content& content, const BuildingModel& model, int64_t x, int64_t z,
                 const std::vector<Building>& buildings);

// Gems to finish a building now: ceiling(seconds left × rate); 0 when already finished.
int64_t FinishPrice(const Content& content, int64_t ready_at, int64_t now);

// Army places: the base capacity plus every parking's (finished or not).
int Capacity(const Content& content, const std::vector<Building>& buildings);

// Units owned but not yet fielded.
struct PendingUnit {
  int model = 0;
  int64_t ready_at = 0;
};
std::vector<PendingUnit> DecodePending(std::string_view text);
std::string EncodePending(const std::vector<PendingUnit>& pending);

// Places taken by the fielded army and the pending units.
int PlacesTaken(const Content& content, const std::vector<wire::UnitRecord>& army,
                const std::vector<PendingUnit>& pending);

// Applies an own-army upload: a unit of model m is kept while the stored army had one more of
// m, or while a pending unit of m is ready (ready_at <= now + grace; it is then consumed).
// Everything else is dropped: an upload can shrink the army, never grow it past ownership.
// Positions are clamped to the field. Returns the number of dropped records.
size_t ApplyOwnUpload(const Content& content, Account& account,
                      const std::vector<wire::UnitRecord>& upload, int64_t now);

// Applies an attacker's report of which defender units survived: per model, the first
// min(stored, reported) units of the defender's own record are kept, with their own positions.
// Returns the number of units removed.
size_t ApplySurvivors(Account& defender, const std::vector<wire::UnitRecord>& survivors);

// The army record of an enemy-base answer: positions clamped so that the base, placed at a
// corner of the field, keeps its units on the field.
std::string EnemyAnswerArmy(const Content& content, std::string_view army);

// The shortest time (whole seconds) in which a battle against `buildings` could have been
// won: the attacker's fastest unit reaching fire distance of the nearest enemy building,
// with the base at whichever of the field's corners is nearest, and halved because the game
// may run at double speed. 0 when it cannot be told (no units, no buildings, no speeds).
inline constexpr int64_t kEnemyBaseCorner = 700;
int64_t EarliestWinSeconds(const Content& content, const std::vector<wire::UnitRecord>& army,
                           const std::vector<Building>& buildings);

// Bots of graded strength (level 1 = weakest).
std::vector<wire::UnitRecord> BotArmy(const Content& content, int level);
std::vector<Building> BotBuildings(int level);
// Brings back missing template units, one per rebuild interval since rebuilt_at.
void RebuildBot(const Content& content, Account& bot, int64_t now);

// Removes control characters (C0, DEL, C1) from valid UTF-8 text.
std::string RemoveControls(std::string_view text);

}  // namespace vorkan::server
