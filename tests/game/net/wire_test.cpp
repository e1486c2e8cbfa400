// Wire codecs shared by the client and the service: forms, numbers, and the answer texts,
// read the way the client reads them.
#include <gtest/gtest.h>

#include <clocale>
#include <limits>

#include "game/net/wire_form.hpp"
#include "game/net/wire_number.hpp"
#include "game/net/wire_records.hpp"

namespace vorkan::wire {
namespace {

TEST(WireNumberTest, DecimalsUseAPointWhateverTheLocale) {
  // A comma locale, if this machine has one, must not change the text.
  std::setlocale(LC_ALL, "de_DE.UTF-8");
  EXPECT_EQ(FormatDecimal(1234.5), "1234.5");
  EXPECT_EQ(FormatDecimal(12.0), "12");
  // Rounds to zero at the default number of places, and the sign goes with it: "-0" must not
  // appear.
  EXPECT_EQ(FormatDecimal(-0.001), "0");
  EXPECT_EQ(FormatDecimal(0.126, 2), "0.13");
  // Infinity has no decimal text that a reader could parse, so it is written as zero.
  EXPECT_EQ(FormatDecimal(std::numeric_limits<double>::infinity()), "0");
  EXPECT_EQ(ParseLenientDouble("600.5"), 600.5);
  // The locale belongs to the whole process; left changed, it would reach the tests that run after
  // this one.
  std::setlocale(LC_ALL, "C");
}

// The strict parser takes only an optional minus and digits that fit. The lenient one also takes a
// leading plus or blank, but does not stop at a valid prefix: "7a" gives 0, not 7, and so does a
// number too large for 64 bits.
TEST(WireNumberTest, StrictAndLenientIntegers) {
  struct Case {
    const char* text;
    std::optional<int64_t> strict;
    int64_t lenient;
  } cases[] = {
      {"42", 42, 42},          {"-7", -7, -7},           {"+7", std::nullopt, 7},
      {" 7", std::nullopt, 7}, {"7a", std::nullopt, 0},  {"", std::nullopt, 0},
      {"-", std::nullopt, 0},  {"1.5", std::nullopt, 0}, {"99999999999999999999", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseStrictInt(c.text, INT64_MIN, INT64_MAX), c.strict) << c.text;
    EXPECT_EQ(ParseLenientInt(c.text), c.lenient) << c.text;
  }
  // A well-formed number outside the range is refused, not clamped to 10.
  EXPECT_EQ(ParseStrictInt("11", 0, 10), std::nullopt);
}

TEST(WireFormTest, EncodeThenDecodeGivesTheFieldsBack) {
  // The values hold the form's own separators, a percent sign and a non-ASCII letter, so a missed
  // escape would split or change a field.
  const std::vector<std::pair<std::string, std::string>> fields = {{"localID", "abc"},
                                                                   {"nickname", "Zoë & co = 100%"},
                                                                   {"units", "3;12;-40*8;-5;3*"},
                                                                   {"empty", ""}};
  std::vector<FormField> out;
  std::string error;
  ASSERT_TRUE(DecodeForm(EncodeForm(fields), out, error)) << error;
  ASSERT_EQ(out.size(), fields.size());
  for (size_t i = 0; i < fields.size(); ++i) {
    EXPECT_EQ(out[i].name, fields[i].first);
    EXPECT_EQ(out[i].value, fields[i].second);
  }
  // out still holds the four fields from above; reading "b c" at index 0 shows that decoding
  // replaces old contents. Lower-case hex digits in an escape are accepted too.
  ASSERT_TRUE(DecodeForm("a=b+c&d=%3b", out, error));
  EXPECT_EQ(out[0].value, "b c");
  EXPECT_EQ(out[1].value, ";");
}

TEST(WireFormTest, MalformedFormsAreRefusedWithAReason) {
  // UTF-8 is checked after the escapes are resolved, and in names as well as values, as the last
  // case shows.
  const std::pair<const char*, const char*> cases[] = {
      {"a=1&&b=2", "empty form field"}, {"a=1&", "empty form field"},
      {"a", "form field without '='"},  {"=1", "form field without a name"},
      {"a=%4", "bad percent escape"},   {"a=%zz", "bad percent escape"},
      {"a=%C0%AF", "invalid UTF-8"},    {"a=%ED%A0%80", "invalid UTF-8"},
      {"%FF=1", "invalid UTF-8"},
  };
  for (const auto& [body, reason] : cases) {
    std::vector<FormField> out;
    std::string error;
    EXPECT_FALSE(DecodeForm(body, out, error)) << body;
    EXPECT_EQ(error, reason) << body;
  }
  std::vector<FormField> out;
  std::string error;
  // An empty body is a valid form with no fields, whereas "a=1&" above fails for the empty field
  // after its separator.
  EXPECT_TRUE(DecodeForm("", out, error));
  EXPECT_TRUE(out.empty());
}

TEST(WireFormTest, Utf8Validity) {
  EXPECT_TRUE(IsValidUtf8("plain"));
  // One character each of two, three and four bytes.
  EXPECT_TRUE(IsValidUtf8("\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80"));
  EXPECT_FALSE(IsValidUtf8("\xc3"));
  EXPECT_FALSE(IsValidUtf8("\xe0\x80\xaf"));      // overlong
  EXPECT_FALSE(IsValidUtf8("\xf4\x90\x80\x80"));  // above U+10FFFF
  // The length counts characters, not bytes: three bytes here make two.
  EXPECT_EQ(Utf8Length("\xc3\xa4x"), 2u);
}

TEST(WireRecordsTest, UserDataAsTheClientReadsIt) {
  auto d = DecodeUserData("600.5;120;500;300;12");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->data.now, 600.5);
  EXPECT_EQ(d->data.gem, 120);
  EXPECT_EQ(d->data.energy, 500);
  EXPECT_EQ(d->data.metal, 300);
  EXPECT_TRUE(d->has_tutorial);
  EXPECT_EQ(d->data.tutorial, 12);
  // Four fields are enough: the unreadable energy becomes 0 and the absent tutorial is flagged.
  // Three fields, below, are refused outright.
  d = DecodeUserData("1;2;x;4");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->data.energy, 0);
  EXPECT_FALSE(d->has_tutorial);
  EXPECT_FALSE(DecodeUserData("1;2;3"));
  // Large whole values must stay plain digits, without an exponent or a trailing ".0".
  EXPECT_EQ(EncodeUserData({220000000, 2000, 5000.25, 8000, 1}), "220000000;2000;5000.25;8000;1");
}

TEST(WireRecordsTest, BuildingListsAndArmies) {
  EXPECT_EQ(EncodeBuildingList({{17, 5, -40, 60, 0}}), "17;5;0;-40;60;0#");
  // The third field is not part of the record: it is written as 0 and ignored on reading, so "x"
  // there does no harm. The incomplete tail is dropped without losing the records before it.
  const auto list = DecodeBuildingList("5;3;x;100;-20;0#17;5;0;-40;60;0#tail");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], (BuildingRecord{5, 3, 100, -20, 0}));
  EXPECT_EQ(EncodeArmy({{3, 12, -40}, {8, -5, 3}}), "3;12;-40*8;-5;3*");
  const auto army = DecodeArmy("1;100;-60*9;0;0*5;1");
  ASSERT_EQ(army.size(), 2u);
  EXPECT_EQ(army[1], (UnitRecord{9, 0, 0}));
  EXPECT_TRUE(DecodeArmy("").empty());

  std::vector<UnitRecord> strict;
  std::string error;
  // The two numbers are the highest model and the most units allowed: below, model 11 fails
  // against 10, and two units fail against 1. Unlike DecodeArmy, which drops a broken record, this
  // parser refuses the whole text, even for a missing final "*".
  EXPECT_TRUE(ParseArmyStrict("3;12;-40*8;-5;3*", 10, 200, strict, error));
  EXPECT_EQ(strict.size(), 2u);
  EXPECT_FALSE(ParseArmyStrict("3;12*", 10, 200, strict, error));
  EXPECT_FALSE(ParseArmyStrict("3;12;4", 10, 200, strict, error));
  EXPECT_FALSE(ParseArmyStrict("11;0;0*", 10, 200, strict, error));
  EXPECT_FALSE(ParseArmyStrict("0;0;0*0;0;0*", 10, 1, strict, error));
}

TEST(WireRecordsTest, EnemyBaseAndAttackReport) {
  // "#" separates three parts: the head, the army and the buildings. The army is kept as undecoded
  // text, while the buildings become records.
  const auto base = DecodeEnemyBase("42*x*1000*301#3;-50;20*#0;20;20*6;-10;10*");
  EXPECT_EQ(base.id, 42);
  EXPECT_EQ(base.energy, 1000);
  EXPECT_EQ(base.metal, 301);
  EXPECT_EQ(base.army, "3;-50;20*");
  ASSERT_EQ(base.buildings.size(), 2u);
  EXPECT_EQ(base.buildings[1], (EnemyBuildingRecord{6, -10, 10}));
  EnemyBase b;
  b.id = 7;
  b.name = "A;b#c*d";
  b.energy = 10;
  b.metal = 2.5;
  b.army = "0;1;2*";
  b.buildings = {{5, 40, 0}};
  // Separators inside the name turn into blanks; otherwise "A;b#c*d" would shift the fields that
  // follow it.
  EXPECT_EQ(EncodeEnemyBase(b), "7*A b c d*10*2.5#0;1;2*#5;40;0*");
  // An empty base keeps both "#" marks, so a reader still finds three parts.
  EXPECT_EQ(EncodeEnemyBase({}), "0**0*0##");

  EXPECT_EQ(EncodeAttackReport({2500, 3750, "2026-12-22 23:00", "Bob;the#great"}),
            "2500;3750;2026-12-22 23:00;Bob the great");
  const auto r = DecodeAttackReport("2500;3750;2026-12-22 23:00;Bob");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->attacker, "Bob");
  // The attacker's name is the fourth field, and a report without it is refused.
  EXPECT_FALSE(DecodeAttackReport("1;2;3"));
}

}  // namespace
}  // namespace vorkan::wire
