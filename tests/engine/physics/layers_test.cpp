/*
 * Covers the table of which layers collide, from direct edits through JSON parsing to the shipped
 * content, and the creation of physics components from JSON. Malformed input has one accepted
 * outcome throughout, a ContentError. The hand-written bad documents also pin the file and key it
 * reports, while the mutated ones only require that nothing else is thrown.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "engine/core/content.hpp"
#include "engine/physics/layers.hpp"
#include "engine/physics/physics_components.hpp"

namespace vorkan::engine {
namespace {

TEST(LayerMatrix, EveryPairCollidesUntilIgnored) {
  LayerMatrix m;
  EXPECT_TRUE(m.Collides(8, 9));
  // One call changes both directions, which is why the next check asks for the pair in reverse.
  m.Set(8, 9, false);
  EXPECT_FALSE(m.Collides(9, 8));
  EXPECT_EQ(m.Row(8) & LayerBit(9), 0);
  // Valid layers are 0 to 31; one outside that range collides with nothing.
  EXPECT_FALSE(m.Collides(32, 0));
  // Bits 8 and 9 are 256 and 512, together 768.
  EXPECT_EQ(LayerBit(8) | LayerBit(9), 768);
}

// An ignored pair may hold numbers or names. "Default" resolves to layer 0 although this document
// does not declare it.
TEST(LayerMatrix, ReadsNamesAndIgnoredPairs) {
  const auto j = nlohmann::json::parse(R"({"names": {"8": "Building", "31": "Top"},
                                           "ignore": [[8, 9], ["Top", "Default"]]})");
  const LayerMatrix m = LayerMatrix::FromJson(j, "layers.json");
  EXPECT_EQ(m.Layer("Building"), 8);
  EXPECT_FALSE(m.Collides(8, 9));
  EXPECT_FALSE(m.Collides(0, 31));
  EXPECT_TRUE(m.Collides(8, 8));
  EXPECT_EQ(m.Mask({"Building", "Top"}), LayerBit(8) | LayerBit(31));
}

TEST(LayerMatrix, BadDocumentsNameTheFileAndTheKey) {
  // The expected key is the path to the faulty entry: the offending name under "names", or the
  // pair's index under "ignore". The last case shows that an unknown top-level key is refused, so
  // a misspelt "ignore" cannot pass silently.
  struct Case {
    const char* text;
    const char* key;
  } cases[] = {
      {R"({"names": {"32": "Far"}})", "names.32"}, {R"({"names": {"x": "Far"}})", "names.x"},
      {R"({"ignore": [[8]]})", "ignore[0]"},       {R"({"ignore": [[8, "Nowhere"]]})", "ignore[0]"},
      {R"({"ignores": []})", "ignores"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      LayerMatrix::FromJson(nlohmann::json::parse(c.text), "layers.json");
      // Reached only when nothing was thrown. It records the failure without leaving the loop, so
      // the remaining cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const ContentError& e) {
      EXPECT_EQ(e.file, "layers.json");
      EXPECT_EQ(e.key, c.key);
    }
  }
}

TEST(LayerMatrix, TheShippedContentLoads) {
  const LayerMatrix m = LoadLayerMatrix(VORKAN_CONTENT_DIR);
  EXPECT_EQ(m.Layer("Default"), 0);
}

TEST(PhysicsComponents, LoadFromContent) {
  ComponentRegistry registry;
  RegisterPhysicsComponents(registry);
  const ComponentType* box = registry.Find("BoxCollider");
  ASSERT_NE(box, nullptr);
  auto c = MakeComponent(*box, nlohmann::json::parse(R"({"size": [2, 3, 4], "isTrigger": true})"),
                         "test.json");
  ASSERT_NE(c, nullptr);
  EXPECT_THROW(MakeComponent(*registry.Find("Rigidbody"),
                             nlohmann::json::parse(R"({"mass": "heavy"})"), "test.json"),
               ContentError);
}

}  // namespace
}  // namespace vorkan::engine

namespace vorkan::engine {
namespace {

// Deterministic mutations of a valid document: each loads or is refused with a ContentError.
TEST(LayerMatrix, MutatedDocumentsLoadOrAreRefused) {
  const std::string seed =
      R"({"names": {"0": "Default", "8": "Building", "9": "Tower"},
          "ignore": [[8, 9], ["Tower", "Default"], [2, 31]]})";
  const std::string alphabet = "{}[]\":,0123456789-. namesignoreDefaultTower";
  // This shift-and-xor generator needs a nonzero start, since zero would yield zero for ever. The
  // fixed value makes every run try the same mutants.
  uint64_t s = 0x2545f4914f6cdd1dull;
  auto next = [&] {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  };
  int loaded = 0, refused = 0;
  for (int i = 0; i < 2000; ++i) {
    std::string m = seed;
    for (int e = 0; e < 3; ++e) {
      const size_t at = next() % m.size();
      if (next() % 2) {
        m[at] = alphabet[next() % alphabet.size()];
      } else {
        // An erase near the end stops at the end of the string. Three edits remove at most 12
        // characters, far fewer than the seed has, so the modulo by m.size() above never divides
        // by zero.
        m.erase(at, 1 + next() % 4);
      }
    }
    const auto j = nlohmann::json::parse(m, nullptr, /*allow_exceptions=*/false);
    // Text that is no longer JSON never reaches the layer parser and counts as neither loaded nor
    // refused.
    if (j.is_discarded()) continue;
    try {
      LayerMatrix::FromJson(j, "mutant.json");
      ++loaded;
    } catch (const ContentError&) {
      // Only ContentError is caught; another exception type would escape the loop and fail the
      // test.
      ++refused;
    }
  }
  // Guards against an empty pass: if nearly every mutant broke the JSON syntax, the loop would
  // prove little.
  EXPECT_GT(loaded + refused, 100);
}

}  // namespace
}  // namespace vorkan::engine
