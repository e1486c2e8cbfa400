#pragma once
// An RGBA8 image kept on the CPU and mirrored to the GPU by the renderer.
//
// Pixel (0, 0) is the lower-left corner (as OpenGL samples it and as the fog grid indexes it).
// SetPixel only writes the CPU copy and widens the changed region; Apply() publishes the
// region, and the renderer uploads just that region before the next draw that uses it.
// Main thread only.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/color.hpp"

namespace vorkan::engine {

struct PixelRegion {
  int x = 0, y = 0, width = 0, height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
};

class Texture {
 public:
  enum class Filter { Point, Bilinear };

  Texture(int width, int height, Rgba8 fill = {255, 255, 255, 255});
  // A separate texture with the same pixels and settings (the fog keeps the template intact).
  std::shared_ptr<Texture> Copy() const;
  // Reads a PNG (or any format stb_image reads); nullptr and a logged error naming it on failure.
  static std::shared_ptr<Texture> Load(const std::filesystem::path& file);

  int width() const { return width_; }
  int height() const { return height_; }
  // Out-of-range writes are ignored and reads give transparent black.
  void SetPixel(int x, int y, Rgba8 c);
  void SetPixel(int x, int y, Color c) { SetPixel(x, y, ToRgba8(c)); }
  Rgba8 GetPixel(int x, int y) const;
  void Fill(Rgba8 c);
  // Publishes what changed since the last Apply (the renderer uploads it at its next draw).
  void Apply();

  const std::vector<Rgba8>& pixels() const { return pixels_; }
  std::vector<Rgba8>& mutablePixels() { return pixels_; }  // then MarkAllChanged()
  void MarkAllChanged();

  Filter filter = Filter::Bilinear;
  bool repeat = false;  // wrap mode; clamp to edge otherwise

  // For renderers: bumped by every Apply that published a change.
  uint64_t version() const { return version_; }
  // Region published by the last Apply; a renderer that missed several versions uploads all.
  PixelRegion appliedRegion() const { return applied_; }

 private:
  int width_, height_;
  std::vector<Rgba8> pixels_;
  int dirty_min_x_, dirty_min_y_, dirty_max_x_, dirty_max_y_;  // inclusive; min > max = clean
  PixelRegion applied_;
  uint64_t version_ = 1;
};

// Sprites by name: built-ins ("white", "circle", "rounded", "frame", "vgradient") and PNG files
// under <content>/ui/sprites/NAME.png. A missing sprite logs one error naming it and reads as
// white. Each Renderer owns one and makes it the engine's TextureLibrary service.
class TextureLibrary {
 public:
  TextureLibrary();
  void SetContentRoot(std::filesystem::path root) { root_ = std::move(root); }
  std::shared_ptr<Texture> Find(const std::string& name);
  void Add(const std::string& name, std::shared_ptr<Texture> texture);

 private:
  std::filesystem::path root_;
  std::vector<std::pair<std::string, std::shared_ptr<Texture>>> textures_;
};

// Writes RGBA8 rows (bottom row first, as OpenGL reads them) as a PNG; false on failure.
bool WritePng(const std::filesystem::path& file, int width, int height,
              const std::vector<Rgba8>& bottom_up_pixels);

class Component;
// The texture named `name` from the engine's TextureLibrary (the attached renderer's); nullptr,
// with one logged error, when no renderer is attached.
std::shared_ptr<Texture> FindTexture(const Component& user, const std::string& name);

}  // namespace vorkan::engine
