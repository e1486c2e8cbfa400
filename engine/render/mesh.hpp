#pragma once
// Triangle meshes on the CPU side, the built-in primitives and the process-wide mesh list.
//
// Primitives are unit-sized and centred on the origin (world units, left-handed, y up):
//   box      1 x 1 x 1
//   cylinder radius 0.5, height 1 along y
//   cone     base radius 0.5 at y = -0.5, apex at y = +0.5
//   sphere   radius 0.5
//   plane    1 x 1 in x-z, facing +y
//   quad     1 x 1 in x-y, facing -z (towards a camera that looks along +z)
//   wedge    a ramp: 1 x 1 base, full height at z = -0.5 sloping to nothing at z = +0.5
// Models scale and combine them (content/models). Round meshes use few segments (12): software
// GL pays per vertex, and at battle distances more facets do not show. Main thread only.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/math.hpp"

namespace vorkan::engine {

struct Vertex {
  Vector3 position;
  Vector3 normal;
  Vector2 uv;
};

struct MeshData {
  std::vector<Vertex> vertices;
  std::vector<uint32_t> indices;  // triangles
  float radius = 0;               // bounding sphere around the origin

  void ComputeRadius();
};

MeshData MakeBox();
MeshData MakeCylinder(int segments = 12);
MeshData MakeCone(int segments = 12);
MeshData MakeSphere(int rings = 10, int segments = 16);
MeshData MakePlane();
MeshData MakeQuad();
MeshData MakeWedge();

// Meshes by id; the primitives hold ids 0..6 in the order above. A mesh keeps its id for the
// whole run, so renderers may cache GPU buffers by id.
// The meshes a renderer draws, by name: the primitives first. Each Renderer owns one and
// makes it the engine's MeshLibrary service.
class MeshLibrary {
 public:
  MeshLibrary();
  std::optional<int> Find(std::string_view name) const;
  int Add(std::string name, MeshData data);
  const MeshData& mesh(int id) const { return meshes_.at(static_cast<size_t>(id)).data; }
  const std::string& name(int id) const { return meshes_.at(static_cast<size_t>(id)).name; }
  int count() const { return static_cast<int>(meshes_.size()); }

 private:
  struct Entry {
    std::string name;
    MeshData data;
  };
  std::vector<Entry> meshes_;
};

}  // namespace vorkan::engine
