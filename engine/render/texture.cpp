/*
 * Keeps images on the CPU and tracks which rectangle of them has changed, so that a renderer can
 * upload little. Pixel writes widen a dirty rectangle, and Apply turns it into the published
 * region and raises the version. TextureLibrary hands out shared textures by name, from procedural
 * built-ins, its cache or PNG files, with white as the fallback. Rows run bottom-up in memory, so
 * both PNG reading and writing flip them.
 */
#include "engine/render/texture.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include "engine/core/engine.hpp"
#include "engine/core/log.hpp"

namespace vorkan::engine {

// Sizes below 1 become 1, so there is at least one pixel. The dirty rectangle starts empty while
// applied_ covers the whole image, so the initial contents count as published without an Apply.
Texture::Texture(int width, int height, Rgba8 fill)
    : width_(std::max(width, 1)),
      height_(std::max(height, 1)),
      pixels_(static_cast<size_t>(width_) * static_cast<size_t>(height_), fill),
      dirty_min_x_(std::numeric_limits<int>::max()),
      dirty_min_y_(std::numeric_limits<int>::max()),
      dirty_max_x_(-1),
      dirty_max_y_(-1),
      applied_{0, 0, width_, height_} {}

std::shared_ptr<Texture> Texture::Copy() const {
  auto t = std::make_shared<Texture>(width_, height_);
  // Includes writes the source has not applied yet; they count as published in the copy, whose
  // region starts as the full image.
  t->pixels_ = pixels_;
  t->filter = filter;
  t->repeat = repeat;
  return t;
}

std::shared_ptr<Texture> Texture::Load(const std::filesystem::path& file) {
  int w = 0, h = 0, n = 0;
  stbi_set_flip_vertically_on_load(1);  // rows bottom-up, like the GPU copy
  // The final 4 forces four channels whatever the file holds, which the cast to Rgba8 below
  // depends on; n receives the file's own count.
  unsigned char* data = stbi_load(file.string().c_str(), &w, &h, &n, 4);
  if (!data) {
    log::Error("texture {} cannot be read: {}", file.string(), stbi_failure_reason());
    return nullptr;
  }
  auto t = std::make_shared<Texture>(w, h);
  std::copy_n(reinterpret_cast<const Rgba8*>(data), static_cast<size_t>(w) * static_cast<size_t>(h),
              t->pixels_.begin());
  stbi_image_free(data);
  return t;
}

void Texture::SetPixel(int x, int y, Rgba8 c) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  auto& p = pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
  // Rewriting the same colour leaves the dirty rectangle alone, so it causes no upload.
  if (p == c) return;
  p = c;
  dirty_min_x_ = std::min(dirty_min_x_, x);
  dirty_min_y_ = std::min(dirty_min_y_, y);
  dirty_max_x_ = std::max(dirty_max_x_, x);
  dirty_max_y_ = std::max(dirty_max_y_, y);
}

Rgba8 Texture::GetPixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return {};
  return pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
}

void Texture::Fill(Rgba8 c) {
  std::fill(pixels_.begin(), pixels_.end(), c);
  MarkAllChanged();
}

void Texture::MarkAllChanged() {
  dirty_min_x_ = 0;
  dirty_min_y_ = 0;
  dirty_max_x_ = width_ - 1;
  dirty_max_y_ = height_ - 1;
}

void Texture::Apply() {
  if (dirty_max_x_ < dirty_min_x_) return;
  // The bounds are inclusive, hence the + 1: changes at (2, 3) and (5, 1) publish x 2, y 1, width
  // 4, height 3.
  applied_ = {dirty_min_x_, dirty_min_y_, dirty_max_x_ - dirty_min_x_ + 1,
              dirty_max_y_ - dirty_min_y_ + 1};
  dirty_min_x_ = dirty_min_y_ = std::numeric_limits<int>::max();
  dirty_max_x_ = dirty_max_y_ = -1;
  ++version_;
}

namespace {

// Procedural sprites so that panels look finished without art files.
std::shared_ptr<Texture> MakeCircle(int size, float edge) {
  // Transparent pixels are white too, so bilinear filtering doesn't blend a dark fringe into the
  // edge.
  auto t = std::make_shared<Texture>(size, size, Rgba8{255, 255, 255, 0});
  const float r = static_cast<float>(size) / 2;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const float dx = static_cast<float>(x) + 0.5f - r, dy = static_cast<float>(y) + 0.5f - r;
      const float d = std::sqrt(dx * dx + dy * dy);
      // Alpha falls to 0 over the last `edge` pixels: with r = 32 and edge = 1.5, a distance of
      // 31.25 gives 0.5.
      const float a = std::clamp((r - d) / edge, 0.0f, 1.0f);
      t->SetPixel(x, y, Rgba8{255, 255, 255, static_cast<uint8_t>(a * 255)});
    }
  }
  t->Apply();
  return t;
}

std::shared_ptr<Texture> MakeRounded(int size, int radius, bool frame_only) {
  auto t = std::make_shared<Texture>(size, size, Rgba8{255, 255, 255, 0});
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // Finds the nearest point of the square inset by `radius`; the distance to it rounds the
      // corners and fades the straight sides alike. `radius` must not exceed half of `size`, or
      // clamp's bounds would cross.
      const float cx = std::clamp(static_cast<float>(x) + 0.5f, static_cast<float>(radius),
                                  static_cast<float>(size - radius));
      const float cy = std::clamp(static_cast<float>(y) + 0.5f, static_cast<float>(radius),
                                  static_cast<float>(size - radius));
      const float dx = static_cast<float>(x) + 0.5f - cx, dy = static_cast<float>(y) + 0.5f - cy;
      const float d = std::sqrt(dx * dx + dy * dy);
      float a = std::clamp(static_cast<float>(radius) - d, 0.0f, 1.0f);
      // Cuts out the middle: with radius 8, alpha is 0 up to distance 5, full from 6 to 7 and back
      // to 0 at 8.
      if (frame_only) a *= std::clamp(d - static_cast<float>(radius) + 3.0f, 0.0f, 1.0f);
      t->SetPixel(x, y, Rgba8{255, 255, 255, static_cast<uint8_t>(a * 255)});
    }
  }
  t->Apply();
  return t;
}

// Opaque white at the top fading to 35 % grey at the bottom: tinted, a sky or panel shade.
std::shared_ptr<Texture> MakeVerticalGradient(int height) {
  auto t = std::make_shared<Texture>(4, height);
  for (int y = 0; y < height; ++y) {
    // Row 0 is the bottom: 90 there, 173 at row 64 of 128 and 255 at the top. `height` must be at
    // least 2 because of the divisor.
    const auto v = static_cast<uint8_t>(90 + 165 * y / (height - 1));
    for (int x = 0; x < 4; ++x) t->SetPixel(x, y, Rgba8{v, v, v, 255});
  }
  t->Apply();
  return t;
}

}  // namespace

TextureLibrary::TextureLibrary() {
  Add("vgradient", MakeVerticalGradient(128));
  // Find falls back to this entry, so it must exist before any lookup can miss.
  Add("white", std::make_shared<Texture>(4, 4));
  Add("circle", MakeCircle(64, 1.5f));
  Add("rounded", MakeRounded(32, 8, false));
  Add("frame", MakeRounded(32, 8, true));
}

std::shared_ptr<Texture> FindTexture(const Component& user, const std::string& name) {
  TextureLibrary* library = user.hasOwner() ? user.engine().Service<TextureLibrary>() : nullptr;
  if (!library) {
    log::Error("texture \"{}\" asked for with no renderer attached", name);
    return nullptr;
  }
  return library->Find(name);
}

// Replacing a name affects later lookups; holders of the old pointer keep the old texture.
void TextureLibrary::Add(const std::string& name, std::shared_ptr<Texture> texture) {
  for (auto& [n, t] : textures_) {
    if (n == name) {
      t = std::move(texture);
      return;
    }
  }
  textures_.emplace_back(name, std::move(texture));
}

std::shared_ptr<Texture> TextureLibrary::Find(const std::string& name) {
  if (name.empty()) return nullptr;
  for (const auto& [n, t] : textures_) {
    if (n == name) return t;
  }
  std::shared_ptr<Texture> loaded;
  const auto file = root_ / "ui" / "sprites" / (name + ".png");
  // With no content root set, the disk is not searched, rather than trying a path relative to the
  // working directory.
  if (!root_.empty() && std::filesystem::exists(file)) loaded = Texture::Load(file);
  if (!loaded) {
    log::Error("sprite \"{}\" not found (looked for {}); drawing it plain white", name,
               file.string());
    loaded = Find("white");
  }
  // A fallback is cached under the missing name as well, so the error isn't repeated and a file
  // added later isn't noticed. It is the same object as "white", so drawing into it changes both.
  textures_.emplace_back(name, loaded);
  return loaded;
}

bool WritePng(const std::filesystem::path& file, int width, int height,
              const std::vector<Rgba8>& bottom_up_pixels) {
  // A buffer larger than the image is accepted; the extra pixels are ignored.
  if (width <= 0 || height <= 0 ||
      bottom_up_pixels.size() < static_cast<size_t>(width) * static_cast<size_t>(height)) {
    return false;
  }
  stbi_flip_vertically_on_write(1);
  return stbi_write_png(file.string().c_str(), width, height, 4, bottom_up_pixels.data(),
                        width * 4) != 0;
}

}  // namespace vorkan::engine
