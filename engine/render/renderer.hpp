#pragma once
// The renderer interface, shared by the OpenGL renderer and the null renderer (--headless).
//
// Attach(engine) adds a render hook: each frame it runs the overlays (the UI queues its quads
// there), gathers every enabled MeshRenderer of the active and persistent scenes into batches
// (one per mesh, texture and blend mode: instance data carries each object's matrix and
// colours), and draws every enabled Camera in ascending depth, then the screen-space quads and
// lines on top. Both renderers gather alike; the GL renderer also culls instances against
// each camera's (and the shadow map's) view volume.
//
// Immediate drawing (cleared after each frame): world lines and billboards (explosions,
// markers), screen quads and lines in pixels from the lower-left corner of the window.
// Main thread only.
#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include <glm/fwd.hpp>

#include "engine/core/math.hpp"
#include "engine/render/color.hpp"
#include "engine/render/mesh.hpp"
#include "engine/render/texture.hpp"

namespace vorkan::engine {

class Engine;
class GameObject;
class Texture;
class Camera;
class Light;

struct RenderStats {
  int drawCalls = 0;       // draw commands issued last frame (all passes)
  int batches = 0;         // mesh batches (opaque + transparent) last frame
  int instances = 0;       // mesh instances gathered last frame
  int instancesDrawn = 0;  // of those, drawn by cameras after culling (GL renderer only)
  int screenQuads = 0;     // UI quads last frame
};

// A rectangle in pixels, (x, y) its lower-left corner.
struct PixelRect {
  float x = 0, y = 0, width = 0, height = 0;
  bool Contains(Vector2 p) const {
    return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height;
  }
  constexpr bool operator==(const PixelRect&) const = default;
};

struct QuadVertex {
  Vector3 position;  // pixels (screen quads, z = 0) or world units (world quads)
  Vector2 uv;        // (-1, -1) marks a solid-colour vertex, which ignores the batch texture
  Color color;
};

// Per-frame geometry handed from the gather step to a backend.
struct MeshBatch {
  int mesh = -1;
  std::shared_ptr<Texture> texture;
  bool transparent = false;
  bool unlit = false;
  bool castShadows = true;
  int layerMask = 0;                          // union of the instances' layer bits
  std::vector<float> instanceData;            // kInstanceFloats per instance
  std::vector<int> layers;                    // layer per instance (camera culling masks)
  static constexpr int kInstanceFloats = 24;  // mat4 model, colour, emissive
  int count() const { return static_cast<int>(layers.size()); }
};

// Consecutive quads that share a texture; solid quads join whatever batch is open, so a
// panel of plain rectangles and text from one atlas costs one draw call.
struct QuadBatch {
  std::shared_ptr<Texture> texture;  // nullptr = only solid quads so far
  std::vector<QuadVertex> vertices;  // 4 per quad
};

class Renderer {
 public:
  virtual ~Renderer() = default;

  // Adds the render hook and makes this the engine's Renderer service, and its mesh and
  // texture libraries the MeshLibrary and TextureLibrary services.
  void Attach(Engine& engine);
  MeshLibrary& meshes() { return meshes_; }
  TextureLibrary& textures() { return textures_; }
  // Draws one frame of the engine's scenes (what the render hook calls).
  void RenderFrame(Engine& engine);

  // Framebuffer size in pixels.
  virtual int width() const = 0;
  virtual int height() const = 0;
  // Writes the last rendered frame as a PNG; false (and a logged line) when it cannot.
  virtual bool SaveScreenshot(const std::filesystem::path& file) = 0;
  // Reads back the last rendered frame (RGBA, bottom row first); empty when not available.
  virtual std::vector<Rgba8> ReadPixels() { return {}; }

  const RenderStats& stats() const { return stats_; }

  // Graphics quality presets, as the frame-rate monitor selects them: level 1 draws without
  // shadows (the cheap look for slow machines), level 2 (the default) and above with them.
  void SetQualityLevel(int level) { quality_ = level; }
  int qualityLevel() const { return quality_; }

  // Runs before the scene gather, every frame (the UI queues its quads here). The id removes it.
  int AddOverlay(std::function<void(Renderer&)> overlay);
  void RemoveOverlay(int id);
  // Expires when this renderer is destroyed (holders of overlay ids test it before removing).
  std::weak_ptr<const void> lifetime() const { return lifetime_; }

  void DrawLine(Vector3 a, Vector3 b, Color c);
  // A camera-facing square of `size` world units.
  void DrawBillboard(Vector3 centre, float size, Color c,
                     std::shared_ptr<Texture> texture = nullptr);
  // A quad in world space (corners counter-clockwise from lower-left), drawn blended with depth.
  void DrawWorldQuad(const std::array<Vector3, 4>& corners, Color c,
                     std::shared_ptr<Texture> texture = nullptr, PixelRect uv = {0, 0, 1, 1});
  // Screen space, pixels from the lower-left corner, drawn in call order over the scene.
  void DrawScreenQuad(PixelRect rect, Color c, std::shared_ptr<Texture> texture = nullptr,
                      PixelRect uv = {0, 0, 1, 1});
  // A screen line `width` pixels thick from a to b.
  void DrawScreenLine(Vector2 a, Vector2 b, Color c, float width = 1);

 protected:
  struct WorldLine {
    Vector3 a, b;
    Color color;
  };
  struct Billboard {
    Vector3 centre;
    float size;
    Color color;
    std::shared_ptr<Texture> texture;
  };
  struct FrameData {
    std::vector<Camera*> cameras;  // sorted by depth
    Light* light = nullptr;
    std::vector<MeshBatch> batches;  // opaque first, then transparent
    std::vector<WorldLine> lines;
    std::vector<Billboard> billboards;
    std::vector<QuadBatch> worldQuads;
    std::vector<QuadBatch> screenQuads;
  };
  // Backend: draw `frame`; add to stats_.drawCalls for each draw command.
  virtual void Draw(FrameData& frame) = 0;
  // Draw commands the OpenGL backend issues for `frame` when nothing is culled (the null
  // renderer reports this; the GL renderer skips batches whose instances are all culled).
  int CountDrawCalls(const FrameData& frame) const;

  RenderStats stats_;
  MeshLibrary meshes_;
  TextureLibrary textures_;
  int quality_ = 2;
  bool ShadowsOn(const FrameData& frame) const;

 private:
  void Gather(Engine& engine);
  void GatherObject(GameObject& object, const glm::mat4& parent);
  static void AddQuad(std::vector<QuadBatch>& list, const std::shared_ptr<Texture>& texture,
                      const std::array<QuadVertex, 4>& quad);

  FrameData frame_;
  // Batch of each look, keyed transparent-first so that opaque batches sort first.
  using BatchKey = std::tuple<bool, int, Texture*, bool, bool>;
  std::map<BatchKey, size_t> batch_index_;
  std::vector<std::pair<int, std::function<void(Renderer&)>>> overlays_;
  int next_overlay_ = 1;
  std::shared_ptr<const void> lifetime_ = std::make_shared<int>(0);
};

}  // namespace vorkan::engine
