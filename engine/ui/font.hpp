#pragma once
// TrueType text with stb_truetype: one font file, atlases baked per pixel size on first use
// (ASCII, Latin-1, Latin Extended-A, general punctuation and the euro sign; anything else
// draws as "?"). Positions are pixels with y up. Main thread only.
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/math.hpp"

namespace vorkan::engine {

class Texture;

struct GlyphQuad {
  float x0, y0, x1, y1;  // pixels, y up, relative to the line's pen origin
  float u0, v0, u1, v1;  // texture coordinates in the atlas (v up)
};

class Font {
 public:
  // The default face: DejaVu Sans from Debian's fonts-dejavu-core.
  static constexpr const char* kDefaultPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  // nullptr (and a logged error naming the file) when the file is missing or not a font.
  static std::shared_ptr<Font> Load(const std::filesystem::path& file);
  // A fresh copy of the default face (each Ui owns its own); nullptr when it cannot be read.
  static std::shared_ptr<Font> Default();

  ~Font();
  // Atlas for text of `pixel_size` pixels (ascent - descent), made on first request.
  std::shared_ptr<Texture> Atlas(int pixel_size);
  // Advance of one code point and the kerning with the previous one, in pixels.
  float Advance(int pixel_size, uint32_t code) const;
  // Quad of one code point at pen position (x, baseline); advances x.
  GlyphQuad Quad(int pixel_size, uint32_t code, float& x, float baseline);
  float Ascent(int pixel_size) const;
  float LineHeight(int pixel_size) const;

 private:
  Font() = default;
  struct Baked;
  Baked& Bake(int pixel_size);
  std::vector<unsigned char> data_;
  struct Info;
  std::unique_ptr<Info> info_;
  std::map<int, std::unique_ptr<Baked>> baked_;
};

// Decodes UTF-8 into code points; malformed bytes read as "?".
std::vector<uint32_t> DecodeUtf8(std::string_view text);
// Code points in a UTF-8 text (the input field's length limit counts these).
size_t Utf8Length(std::string_view text);
void AppendUtf8(std::string& out, uint32_t code);

}  // namespace vorkan::engine
