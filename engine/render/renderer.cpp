/*
 * Collects what a frame needs and hands it to the backend's Draw. RenderFrame resets the stats,
 * runs the overlays, walks the scenes, draws, then empties the immediate queues, so anything
 * queued between two frames appears in the next one. The walk fills frame_ with cameras, the
 * light, billboards and one MeshBatch per look, found through batch_index_.
 */
#include "engine/render/renderer.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>

#include <glm/glm.hpp>

#include "engine/core/engine.hpp"
#include "engine/core/game_object.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/exact_type.hpp"
#include "engine/render/light.hpp"
#include "engine/render/mesh_renderer.hpp"
#include "engine/render/render_math.hpp"
#include "engine/render/texture.hpp"

namespace vorkan::engine {

void Renderer::Attach(Engine& engine) {
  engine.SetService<Renderer>(this);
  engine.SetService<MeshLibrary>(&meshes_);
  engine.SetService<TextureLibrary>(&textures_);
  // The hook keeps plain pointers to this renderer and the engine, so both must stay alive and in
  // place for as long as it can run.
  engine.AddRenderHook([this, &engine] { RenderFrame(engine); });
}

void Renderer::RenderFrame(Engine& engine) {
  stats_ = {};
  // This loops over overlays_ directly, so an overlay must not add or remove overlays while it
  // runs.
  for (auto& [id, overlay] : overlays_) overlay(*this);
  Gather(engine);
  for (const auto& b : frame_.screenQuads)
    stats_.screenQuads += static_cast<int>(b.vertices.size() / 4);
  Draw(frame_);
  frame_.lines.clear();
  frame_.billboards.clear();
  frame_.worldQuads.clear();
  frame_.screenQuads.clear();
}

int Renderer::AddOverlay(std::function<void(Renderer&)> overlay) {
  overlays_.emplace_back(next_overlay_, std::move(overlay));
  return next_overlay_++;
}

void Renderer::RemoveOverlay(int id) {
  std::erase_if(overlays_, [id](const auto& o) { return o.first == id; });
}

void Renderer::Gather(Engine& engine) {
  frame_.cameras.clear();
  frame_.light = nullptr;
  frame_.batches.clear();
  batch_index_.clear();
  // Top-down from each root: every world matrix is built once from its parent's, and an
  // inactive object hides its whole subtree without a per-object ancestor walk.
  for (Scene* scene : {&engine.activeScene(), &engine.persistentScene()}) {
    for (const auto& o : scene->objects()) {
      if (!o->transform().parent()) GatherObject(*o, glm::mat4(1));
    }
  }
  // Batches in key order: opaque before transparent, then by mesh (stable across frames).
  std::vector<MeshBatch> ordered;
  ordered.reserve(frame_.batches.size());
  // The map iterates in key order and false sorts before true, which puts opaque batches first.
  // Afterwards the indices in batch_index_ no longer match frame_.batches, so the map must not be
  // used until the next Gather clears it.
  for (const auto& [key, i] : batch_index_) ordered.push_back(std::move(frame_.batches[i]));
  frame_.batches = std::move(ordered);
  // Cameras of equal depth keep the order in which the scenes were walked.
  std::stable_sort(frame_.cameras.begin(), frame_.cameras.end(),
                   [](const Camera* a, const Camera* b) { return a->depth < b->depth; });
  stats_.batches = static_cast<int>(frame_.batches.size());
  for (const auto& b : frame_.batches) stats_.instances += b.count();
}

void Renderer::GatherObject(GameObject& o, const glm::mat4& parent) {
  if (o.IsDestroyed() || !o.activeSelf()) return;
  const Transform& t = o.transform();
  const glm::mat4 m = parent * LocalMatrix(t);
  for (const auto& c : o.components()) {
    if (c->IsDestroyed() || !c->enabled) continue;
    if (auto* mr = ExactCast<MeshRenderer>(c.get())) {
      const int mesh = mr->meshId();
      if (mesh < 0) continue;
      auto tex = mr->mainTexture();
      const BatchKey key{mr->transparent, mesh, tex.get(), mr->unlit, mr->castShadows};
      // A new look stores the position its batch is about to get, so the size must be read before
      // the push_back below.
      auto [it, inserted] = batch_index_.try_emplace(key, frame_.batches.size());
      if (inserted) {
        MeshBatch b;
        b.mesh = mesh;
        b.texture = tex;
        b.transparent = mr->transparent;
        b.unlit = mr->unlit;
        b.castShadows = mr->castShadows && !mr->transparent;
        frame_.batches.push_back(std::move(b));
      }
      MeshBatch& b = frame_.batches[it->second];
      const size_t at = b.instanceData.size();
      b.instanceData.resize(at + MeshBatch::kInstanceFloats);
      float* out = b.instanceData.data() + at;
      // The matrix goes in column by column, so the translation sits at floats 12 to 14 and the
      // colours at 16 to 23. The third instance of a batch starts at float 48.
      std::memcpy(out, &m[0][0], 16 * sizeof(float));
      const float colours[8] = {mr->color.r,    mr->color.g,    mr->color.b,    mr->color.a,
                                mr->emissive.r, mr->emissive.g, mr->emissive.b, mr->emissive.a};
      std::memcpy(out + 16, colours, sizeof(colours));
      b.layers.push_back(o.layer);
      // Masking keeps the shift within 32 bits: layer 33 sets bit 1.
      b.layerMask |= 1 << (o.layer & 31);
    } else if (auto* bb = ExactCast<BillboardRenderer>(c.get())) {
      // The length of a matrix column is the world scale along that axis; scales 2, 3 and 1 make a
      // billboard of size 1 three units wide.
      const float scale = std::max({glm::length(glm::vec3(m[0])), glm::length(glm::vec3(m[1])),
                                    glm::length(glm::vec3(m[2]))});
      frame_.billboards.push_back(
          {{m[3].x, m[3].y, m[3].z}, bb->size * scale, bb->color, bb->texture()});
    } else if (auto* cam = ExactCast<Camera>(c.get())) {
      frame_.cameras.push_back(cam);
    } else if (auto* light = ExactCast<Light>(c.get())) {
      if (!frame_.light) frame_.light = light;
    }
  }
  for (Transform* child : t.children()) GatherObject(child->gameObject(), m);
}

void Renderer::AddQuad(std::vector<QuadBatch>& list, const std::shared_ptr<Texture>& texture,
                       const std::array<QuadVertex, 4>& quad) {
  // A new batch starts only when both textures exist and differ, which keeps the call order. Quads
  // with textures A, none, A make one batch; A, B, A make three. An open solid batch takes on the
  // first texture that arrives.
  if (list.empty() || (texture && list.back().texture && list.back().texture != texture)) {
    list.push_back({texture, {}});
  } else if (texture && !list.back().texture) {
    list.back().texture = texture;
  }
  list.back().vertices.insert(list.back().vertices.end(), quad.begin(), quad.end());
}

void Renderer::DrawLine(Vector3 a, Vector3 b, Color c) {
  frame_.lines.push_back({a, b, c});
}

void Renderer::DrawBillboard(Vector3 centre, float size, Color c,
                             std::shared_ptr<Texture> texture) {
  frame_.billboards.push_back({centre, size, c, std::move(texture)});
}

void Renderer::DrawWorldQuad(const std::array<Vector3, 4>& corners, Color c,
                             std::shared_ptr<Texture> texture, PixelRect uv) {
  const bool solid = texture == nullptr;
  auto v = [&](int i, float u, float w) {
    return QuadVertex{corners[static_cast<size_t>(i)], solid ? Vector2{-1, -1} : Vector2{u, w}, c};
  };
  AddQuad(frame_.worldQuads, texture,
          {v(0, uv.x, uv.y), v(1, uv.x + uv.width, uv.y), v(2, uv.x + uv.width, uv.y + uv.height),
           v(3, uv.x, uv.y + uv.height)});
}

void Renderer::DrawScreenQuad(PixelRect r, Color c, std::shared_ptr<Texture> texture,
                              PixelRect uv) {
  // An empty or fully transparent quad would show nothing, and skipping it here also keeps it from
  // opening a batch.
  if (r.width <= 0 || r.height <= 0 || c.a <= 0) return;
  const bool solid = texture == nullptr;
  auto v = [&](float x, float y, float u, float w) {
    return QuadVertex{{x, y, 0}, solid ? Vector2{-1, -1} : Vector2{u, w}, c};
  };
  AddQuad(frame_.screenQuads, texture,
          {v(r.x, r.y, uv.x, uv.y), v(r.x + r.width, r.y, uv.x + uv.width, uv.y),
           v(r.x + r.width, r.y + r.height, uv.x + uv.width, uv.y + uv.height),
           v(r.x, r.y + r.height, uv.x, uv.y + uv.height)});
}

void Renderer::DrawScreenLine(Vector2 a, Vector2 b, Color c, float width) {
  // Integer coordinates name pixels; their centres lie half a pixel in.
  a += Vector2{0.5f, 0.5f};
  b += Vector2{0.5f, 0.5f};
  const Vector2 d = b - a;
  const float len = d.magnitude();
  // A zero-length line still covers its one pixel, as a dot.
  const Vector2 dir = len > 1e-4f ? d / len : Vector2{1, 0};
  const Vector2 n = Vector2{-dir.y, dir.x} * (width / 2);
  // From (2, 3) to (5, 3) with width 1, the centres are (2.5, 3.5) and (5.5, 3.5). Half a pixel
  // more at each end gives x 2 to 6 and y 3 to 4, which covers pixels 2 to 5.
  const Vector2 a0 = a - dir * 0.5f, b0 = b + dir * 0.5f;  // cover the end pixels
  auto v = [&](Vector2 p) { return QuadVertex{{p.x, p.y, 0}, {-1, -1}, c}; };
  AddQuad(frame_.screenQuads, nullptr, {v(a0 - n), v(b0 - n), v(b0 + n), v(a0 + n)});
}

bool Renderer::ShadowsOn(const FrameData& frame) const {
  return quality_ >= 2 && frame.light && frame.light->shadows && !frame.cameras.empty();
}

// Shadow casters count once, the scene once per camera, screen quads once. Three batches of which
// two cast shadows, two cameras that see them all, some lines and one screen batch give 2 + 2 x (3
// + 1) + 1 = 11.
int Renderer::CountDrawCalls(const FrameData& frame) const {
  int calls = 0;
  if (ShadowsOn(frame)) {
    for (const auto& b : frame.batches) calls += b.castShadows ? 1 : 0;
  }
  int billboard_batches = 0;
  {
    const Texture* last = nullptr;
    bool any = false;
    for (const auto& bb : frame.billboards) {
      // Follows the same rule as AddQuad: untextured billboards join the open batch, so textures
      // A, none, A, B count as 2.
      if (!any || (bb.texture.get() != last && bb.texture && last)) ++billboard_batches;
      if (bb.texture) last = bb.texture.get();
      any = true;
    }
  }
  for (const Camera* cam : frame.cameras) {
    // layerMask joins the layers of all instances, so one instance in a visible layer is enough
    // for the batch to count.
    for (const auto& b : frame.batches) calls += (b.layerMask & cam->cullingMask) ? 1 : 0;
    calls += static_cast<int>(frame.worldQuads.size()) + billboard_batches;
    calls += frame.lines.empty() ? 0 : 1;
  }
  calls += static_cast<int>(frame.screenQuads.size());
  return calls;
}

}  // namespace vorkan::engine
