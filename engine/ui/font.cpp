/*
 * Turns a font file into glyph atlases and metrics, and converts text between UTF-8 and code
 * points. Load reads the file into data_ and sets up info_ for the metric calls; the first Atlas
 * or Quad at a pixel size runs Bake, which packs fixed code point ranges into one texture and
 * caches it in baked_. Quad looks up a glyph's packed box and moves the pen, while Advance, Ascent
 * and LineHeight read the font's own metrics and bake nothing. Code points outside the ranges
 * become "?" in both Quad and Advance, so measuring and drawing agree on the glyph.
 */
#include "engine/ui/font.hpp"

#include <fstream>
#include <iterator>

#include <stb/stb_rect_pack.h>
#include <stb/stb_truetype.h>

#include "engine/core/log.hpp"
#include "engine/render/texture.hpp"

namespace vorkan::engine {

namespace {
// Code point ranges baked into every atlas: ASCII, Latin-1, Latin Extended-A (names such as
// "Łukasz" or "Dvořák"), general punctuation (dashes, quotes, ellipsis) and the euro sign.
struct Range {
  int first, count;
};
constexpr Range kRanges[] = {{32, 95}, {160, 96}, {256, 128}, {0x2010, 24}, {0x20AC, 1}};
constexpr int kRangeCount = static_cast<int>(std::size(kRanges));
// Must stay the sum of the counts in kRanges: Bake fills Baked::glyphs range by range, and a
// longer range table would write past its end.
constexpr int kGlyphs = 95 + 96 + 128 + 24 + 1;

// Index of `code` among the baked glyphs, or -1.
int GlyphIndex(uint32_t code) {
  // Slots follow the order of kRanges, and `base` counts the glyphs in the ranges already passed:
  // U+00E9 (233) misses the first range and gets 95 + 233 - 160 = 168; the euro sign gets the last
  // slot, 343.
  int base = 0;
  for (const Range& r : kRanges) {
    if (code >= static_cast<uint32_t>(r.first) && code < static_cast<uint32_t>(r.first + r.count)) {
      return base + static_cast<int>(code) - r.first;
    }
    base += r.count;
  }
  return -1;
}

uint32_t Printable(uint32_t code) {
  return GlyphIndex(code) >= 0 ? code : '?';
}
}  // namespace

struct Font::Info {
  stbtt_fontinfo font;
};

struct Font::Baked {
  std::shared_ptr<Texture> atlas;
  int size = 0;
  int width = 0, height = 0;
  stbtt_packedchar glyphs[kGlyphs];
  const stbtt_packedchar& Char(uint32_t code) const { return glyphs[GlyphIndex(Printable(code))]; }
};

// Defined here, where Info and Baked are complete types, because the unique_ptr members need that
// to delete them.
Font::~Font() = default;

std::shared_ptr<Font> Font::Load(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    log::Error("font {} cannot be read (is fonts-dejavu-core installed?)", file.string());
    return nullptr;
  }
  std::shared_ptr<Font> f(new Font());
  f->data_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  f->info_ = std::make_unique<Info>();
  // stb_truetype keeps a pointer into data_, not a copy, so data_ must not change while info_ is
  // in use. The empty test comes first so that the offset lookup has bytes to read.
  if (f->data_.empty() || !stbtt_InitFont(&f->info_->font, f->data_.data(),
                                          stbtt_GetFontOffsetForIndex(f->data_.data(), 0))) {
    log::Error("font {} is not a TrueType font", file.string());
    return nullptr;
  }
  return f;
}

std::shared_ptr<Font> Font::Default() {
  return Load(kDefaultPath);
}

Font::Baked& Font::Bake(int pixel_size) {
  pixel_size = std::clamp(pixel_size, 4, 160);
  auto it = baked_.find(pixel_size);
  if (it != baked_.end()) return *it->second;
  auto b = std::make_unique<Baked>();
  b->size = pixel_size;
  // Grow the atlas until every glyph fits.
  for (int side = 256;; side *= 2) {
    std::vector<unsigned char> bitmap(static_cast<size_t>(side) * static_cast<size_t>(side));
    stbtt_pack_context pc;
    stbtt_PackBegin(&pc, bitmap.data(), side, side, 0, 1, nullptr);
    stbtt_PackSetOversampling(&pc, 1, 1);
    stbtt_pack_range ranges[kRangeCount] = {};
    int base = 0;
    for (int i = 0; i < kRangeCount; ++i) {
      ranges[i].font_size = static_cast<float>(pixel_size);
      ranges[i].first_unicode_codepoint_in_range = kRanges[i].first;
      ranges[i].num_chars = kRanges[i].count;
      ranges[i].chardata_for_range = b->glyphs + base;
      base += kRanges[i].count;
    }
    const int ok = stbtt_PackFontRanges(&pc, data_.data(), 0, ranges, kRangeCount);
    stbtt_PackEnd(&pc);
    // Sides run 256, 512, 1024, 2048, 4096; the last is accepted whatever the packer reports,
    // which ends the loop.
    if (!ok && side < 4096) continue;
    // White glyphs whose alpha is the coverage; rows flipped so that v grows upwards.
    b->atlas = std::make_shared<Texture>(side, side, Rgba8{255, 255, 255, 0});
    auto& px = b->atlas->mutablePixels();
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        px[static_cast<size_t>(side - 1 - y) * static_cast<size_t>(side) + static_cast<size_t>(x)]
            .a =
            bitmap[static_cast<size_t>(y) * static_cast<size_t>(side) + static_cast<size_t>(x)];
      }
    }
    b->atlas->MarkAllChanged();
    b->atlas->Apply();
    b->width = b->height = side;
    break;
  }
  // Taken before the move; the map holds pointers, so the reference stays valid as more sizes are
  // added.
  auto& ref = *b;
  baked_.emplace(pixel_size, std::move(b));
  return ref;
}

std::shared_ptr<Texture> Font::Atlas(int pixel_size) {
  return Bake(pixel_size).atlas;
}

// The size is not clamped here, so the result matches Quad's pen step only from 4 to 160 pixels.
// Neither adds kerning, so summed advances give the distance Quad moves the pen.
float Font::Advance(int pixel_size, uint32_t code) const {
  const float scale = stbtt_ScaleForPixelHeight(&info_->font, static_cast<float>(pixel_size));
  int advance = 0, lsb = 0;
  stbtt_GetCodepointHMetrics(&info_->font, static_cast<int>(Printable(code)), &advance, &lsb);
  return static_cast<float>(advance) * scale;
}

GlyphQuad Font::Quad(int pixel_size, uint32_t code, float& x, float baseline) {
  Baked& b = Bake(pixel_size);
  const stbtt_packedchar& c = b.Char(code);
  GlyphQuad q;
  q.x0 = x + c.xoff;
  q.x1 = x + c.xoff2;
  q.y0 = baseline - c.yoff2;  // stb measures y downwards from the baseline
  q.y1 = baseline - c.yoff;
  const float w = static_cast<float>(b.width), h = static_cast<float>(b.height);
  q.u0 = c.x0 / w;
  q.u1 = c.x1 / w;
  // The atlas rows were flipped in Bake, so a box from row 32 to row 64 of 256 becomes v 0.75 to
  // 0.875.
  q.v0 = 1.0f - c.y1 / h;
  q.v1 = 1.0f - c.y0 / h;
  x += c.xadvance;
  return q;
}

float Font::Ascent(int pixel_size) const {
  int ascent = 0, descent = 0, gap = 0;
  stbtt_GetFontVMetrics(&info_->font, &ascent, &descent, &gap);
  return static_cast<float>(ascent) *
         stbtt_ScaleForPixelHeight(&info_->font, static_cast<float>(pixel_size));
}

float Font::LineHeight(int pixel_size) const {
  int ascent = 0, descent = 0, gap = 0;
  stbtt_GetFontVMetrics(&info_->font, &ascent, &descent, &gap);
  return static_cast<float>(ascent - descent + gap) *
         stbtt_ScaleForPixelHeight(&info_->font, static_cast<float>(pixel_size));
}

std::vector<uint32_t> DecodeUtf8(std::string_view s) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0 || (extra > 0 && i + static_cast<size_t>(extra) >= s.size())) {
      out.push_back('?');
      ++i;
      continue;
    }
    // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07. For C3 A9 that leaves 3,
    // and 3 << 6 | 0x29 gives 0xE9.
    uint32_t code = extra == 0 ? c : c & (0x3F >> extra);
    bool bad = false;
    for (int k = 1; k <= extra; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
      if ((cc >> 6) != 2) bad = true;
      code = (code << 6) | (cc & 0x3F);
    }
    out.push_back(bad ? '?' : code);
    // After a bad sequence only its lead byte is consumed, so C3 41 reads as "?" and then "A".
    i += bad ? 1 : static_cast<size_t>(extra) + 1;
  }
  return out;
}

size_t Utf8Length(std::string_view text) {
  return DecodeUtf8(text).size();
}

void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace vorkan::engine
