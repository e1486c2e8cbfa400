#include <gtest/gtest.h>

#include "engine/render/texture.hpp"
#include "engine/ui/font.hpp"

namespace vorkan::engine {
namespace {

TEST(Utf8, DecodesAndMarksMalformedBytes) {
  const struct {
    std::string text;
    std::vector<uint32_t> codes;
  } cases[] = {{"Ab", {'A', 'b'}},
               {"\xC3\xA9", {0xE9}},                // é
               {"\xC5\x81", {0x141}},               // Ł
               {"\xE2\x80\xA6", {0x2026}},          // …
               {"\xF0\x9F\x98\x80", {0x1F600}},     // outside the atlas, still decoded
               {"\xC3", {'?'}},                     // cut short
               {"\x80x", {'?', 'x'}},               // stray continuation byte
               {"\xE2\x28\xA1", {'?', '(', '?'}}};  // bad continuation
  for (const auto& c : cases) EXPECT_EQ(DecodeUtf8(c.text), c.codes) << c.text;
  std::string out;
  for (uint32_t c : {0x41u, 0xE9u, 0x2026u, 0x1F600u}) AppendUtf8(out, c);
  EXPECT_EQ(DecodeUtf8(out), (std::vector<uint32_t>{0x41, 0xE9, 0x2026, 0x1F600}));
  EXPECT_EQ(Utf8Length("Abéxy"), 5u);
}

TEST(FontTest, DefaultFaceHasLatinGlyphsAndAnAtlas) {
  auto font = Font::Default();
  ASSERT_TRUE(font) << "DejaVu Sans missing: install fonts-dejavu-core";
  const int px = 20;
  EXPECT_GT(font->Advance(px, 'W'), font->Advance(px, 'i'));
  // Extended Latin has its own glyph; a character outside the atlas falls back to "?".
  EXPECT_NE(font->Advance(px, 0x141), font->Advance(px, '?'));
  EXPECT_EQ(font->Advance(px, 0x1F600), font->Advance(px, '?'));
  EXPECT_NEAR(font->LineHeight(px), 20.0f, 1.0f);  // the size is ascent to descent
  auto atlas = font->Atlas(px);
  ASSERT_TRUE(atlas);
  EXPECT_EQ(atlas, font->Atlas(px));  // baked once per size
  float x = 0;
  const GlyphQuad q = font->Quad(px, 'H', x, 0);
  EXPECT_GT(x, 0);
  EXPECT_GT(q.y1, q.y0);  // y up: the top is above the bottom
  EXPECT_GE(q.y0, -1);    // 'H' sits on the baseline
  int covered = 0;
  for (const auto& p : atlas->pixels()) covered += p.a > 128 ? 1 : 0;
  EXPECT_GT(covered, 1000);
  EXPECT_FALSE(Font::Load("/nonexistent/font.ttf"));
}

}  // namespace
}  // namespace vorkan::engine
