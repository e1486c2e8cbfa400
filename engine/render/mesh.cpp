/*
 * Builds the primitive shapes in code and keeps the named list of meshes that renderers draw from.
 * Each Make function appends its faces, then computes the bounding radius last, once the vertices
 * are in place. Flat faces get their own vertices so their edges stay hard, while curved sides
 * repeat equal normals and shade smoothly. The library builds the shapes in its constructor, and a
 * mesh id is simply a position in its list.
 */
#include "engine/render/mesh.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vorkan::engine {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Adds a flat quad a-b-c-d (in order around the face) with one normal.
void AddQuad(MeshData& m, Vector3 a, Vector3 b, Vector3 c, Vector3 d, Vector3 n) {
  // Indices count from the start of the whole mesh, so the size before the pushes is this face's
  // offset. The second box face has base 4 and gets triangles 4-5-6 and 4-6-7.
  const auto base = static_cast<uint32_t>(m.vertices.size());
  m.vertices.push_back({a, n, {0, 0}});
  m.vertices.push_back({b, n, {1, 0}});
  m.vertices.push_back({c, n, {1, 1}});
  m.vertices.push_back({d, n, {0, 1}});
  m.indices.insert(m.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

void AddTriangle(MeshData& m, Vector3 a, Vector3 b, Vector3 c, Vector3 n) {
  const auto base = static_cast<uint32_t>(m.vertices.size());
  m.vertices.push_back({a, n, {0, 0}});
  m.vertices.push_back({b, n, {1, 0}});
  m.vertices.push_back({c, n, {0.5f, 1}});
  m.indices.insert(m.indices.end(), {base, base + 1, base + 2});
}

// A disc of radius 0.5 at height y facing `ny` (+1 or -1).
void AddDisc(MeshData& m, float y, float ny, int segments) {
  const auto centre = static_cast<uint32_t>(m.vertices.size());
  const Vector3 n{0, ny, 0};
  m.vertices.push_back({{0, y, 0}, n, {0.5f, 0.5f}});
  // The last rim vertex repeats the first position, so the fan below closes without wrapping its
  // index. With 12 segments the last triangle uses centre, centre + 12 and centre + 13. segments
  // is a divisor and must be above zero.
  for (int i = 0; i <= segments; ++i) {
    const float a = 2 * kPi * static_cast<float>(i) / static_cast<float>(segments);
    const float x = 0.5f * std::sin(a), z = 0.5f * std::cos(a);
    m.vertices.push_back({{x, y, z}, n, {0.5f + x, 0.5f + z}});
  }
  for (int i = 0; i < segments; ++i) {
    m.indices.insert(m.indices.end(), {centre, centre + 1 + static_cast<uint32_t>(i),
                                       centre + 2 + static_cast<uint32_t>(i)});
  }
}

}  // namespace

// Measures from the origin, not from the mesh's own middle. A unit box gives sqrt(0.75), about
// 0.866; a mesh without vertices gives 0.
void MeshData::ComputeRadius() {
  radius = 0;
  for (const auto& v : vertices) radius = std::max(radius, v.position.magnitude());
}

MeshData MakeBox() {
  MeshData m;
  const float h = 0.5f;
  AddQuad(m, {-h, -h, -h}, {h, -h, -h}, {h, h, -h}, {-h, h, -h}, {0, 0, -1});  // back (-z)
  AddQuad(m, {h, -h, h}, {-h, -h, h}, {-h, h, h}, {h, h, h}, {0, 0, 1});       // front (+z)
  AddQuad(m, {-h, -h, h}, {-h, -h, -h}, {-h, h, -h}, {-h, h, h}, {-1, 0, 0});  // left
  AddQuad(m, {h, -h, -h}, {h, -h, h}, {h, h, h}, {h, h, -h}, {1, 0, 0});       // right
  AddQuad(m, {-h, h, -h}, {h, h, -h}, {h, h, h}, {-h, h, h}, {0, 1, 0});       // top
  AddQuad(m, {-h, -h, h}, {h, -h, h}, {h, -h, -h}, {-h, -h, -h}, {0, -1, 0});  // bottom
  m.ComputeRadius();
  return m;
}

MeshData MakeCylinder(int segments) {
  MeshData m;
  // Segments do not share vertices, but neighbours use the same normal at their common edge, so
  // the side looks round. Points lie 0.5 from the axis, so doubling them gives unit normals.
  for (int i = 0; i < segments; ++i) {
    const float a0 = 2 * kPi * static_cast<float>(i) / static_cast<float>(segments);
    const float a1 = 2 * kPi * static_cast<float>(i + 1) / static_cast<float>(segments);
    const Vector3 p0{0.5f * std::sin(a0), 0, 0.5f * std::cos(a0)};
    const Vector3 p1{0.5f * std::sin(a1), 0, 0.5f * std::cos(a1)};
    const auto base = static_cast<uint32_t>(m.vertices.size());
    const float u0 = static_cast<float>(i) / static_cast<float>(segments);
    const float u1 = static_cast<float>(i + 1) / static_cast<float>(segments);
    m.vertices.push_back({{p0.x, -0.5f, p0.z}, p0 * 2, {u0, 0}});
    m.vertices.push_back({{p1.x, -0.5f, p1.z}, p1 * 2, {u1, 0}});
    m.vertices.push_back({{p1.x, 0.5f, p1.z}, p1 * 2, {u1, 1}});
    m.vertices.push_back({{p0.x, 0.5f, p0.z}, p0 * 2, {u0, 1}});
    m.indices.insert(m.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
  }
  AddDisc(m, 0.5f, 1, segments);
  AddDisc(m, -0.5f, -1, segments);
  m.ComputeRadius();
  return m;
}

MeshData MakeCone(int segments) {
  MeshData m;
  // Side normals lean up by the slope (radius 0.5 over height 1).
  const float ny = 0.5f / std::sqrt(1.25f), nr = 1.0f / std::sqrt(1.25f);
  for (int i = 0; i < segments; ++i) {
    const float a0 = 2 * kPi * static_cast<float>(i) / static_cast<float>(segments);
    const float a1 = 2 * kPi * static_cast<float>(i + 1) / static_cast<float>(segments);
    const float am = (a0 + a1) / 2;
    const auto base = static_cast<uint32_t>(m.vertices.size());
    m.vertices.push_back({{0.5f * std::sin(a0), -0.5f, 0.5f * std::cos(a0)},
                          {nr * std::sin(a0), ny, nr * std::cos(a0)},
                          {0, 0}});
    m.vertices.push_back({{0.5f * std::sin(a1), -0.5f, 0.5f * std::cos(a1)},
                          {nr * std::sin(a1), ny, nr * std::cos(a1)},
                          {1, 0}});
    // The tip has no single normal, so each segment adds its own copy with the normal of its
    // middle angle.
    m.vertices.push_back({{0, 0.5f, 0}, {nr * std::sin(am), ny, nr * std::cos(am)}, {0.5f, 1}});
    m.indices.insert(m.indices.end(), {base, base + 1, base + 2});
  }
  AddDisc(m, -0.5f, -1, segments);
  m.ComputeRadius();
  return m;
}

MeshData MakeSphere(int rings, int segments) {
  MeshData m;
  // Rows run from the top pole (v = 1) to the bottom (v = 0). The seam needs both u = 0 and u = 1
  // at one place, hence segments + 1 columns; the defaults give 11 x 17 = 187 vertices.
  for (int r = 0; r <= rings; ++r) {
    const float theta = kPi * static_cast<float>(r) / static_cast<float>(rings);
    for (int s = 0; s <= segments; ++s) {
      const float phi = 2 * kPi * static_cast<float>(s) / static_cast<float>(segments);
      const Vector3 n{std::sin(theta) * std::sin(phi), std::cos(theta),
                      std::sin(theta) * std::cos(phi)};
      m.vertices.push_back({n * 0.5f,
                            n,
                            {static_cast<float>(s) / static_cast<float>(segments),
                             1 - static_cast<float>(r) / static_cast<float>(rings)}});
    }
  }
  const auto stride = static_cast<uint32_t>(segments + 1);
  for (uint32_t r = 0; r < static_cast<uint32_t>(rings); ++r) {
    for (uint32_t s = 0; s < static_cast<uint32_t>(segments); ++s) {
      // b lies straight below a, one row on. With the default stride of 17, r = 1 and s = 0 give a
      // = 17 and b = 34, so the triangles are 17-34-18 and 18-34-35.
      const uint32_t a = r * stride + s, b = a + stride;
      m.indices.insert(m.indices.end(), {a, b, a + 1, a + 1, b, b + 1});
    }
  }
  m.ComputeRadius();
  return m;
}

MeshData MakePlane() {
  MeshData m;
  AddQuad(m, {-0.5f, 0, -0.5f}, {0.5f, 0, -0.5f}, {0.5f, 0, 0.5f}, {-0.5f, 0, 0.5f}, {0, 1, 0});
  m.ComputeRadius();
  return m;
}

MeshData MakeQuad() {
  MeshData m;
  AddQuad(m, {-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}, {0, 0, -1});
  m.ComputeRadius();
  return m;
}

MeshData MakeWedge() {
  MeshData m;
  const float h = 0.5f;
  // The ramp drops 1 in y over 1 in z, so its normal is (0, 0.707, 0.707). The height reaches zero
  // at z = +0.5, so no front wall is needed.
  const Vector3 slope = Vector3{0, 1, 1}.normalized();
  AddQuad(m, {-h, -h, -h}, {h, -h, -h}, {h, h, -h}, {-h, h, -h}, {0, 0, -1});  // back wall
  AddQuad(m, {-h, -h, h}, {h, -h, h}, {h, -h, -h}, {-h, -h, -h}, {0, -1, 0});  // bottom
  AddQuad(m, {-h, h, -h}, {h, h, -h}, {h, -h, h}, {-h, -h, h}, slope);         // ramp
  AddTriangle(m, {-h, -h, -h}, {-h, -h, h}, {-h, h, -h}, {-1, 0, 0});
  AddTriangle(m, {h, -h, h}, {h, -h, -h}, {h, h, -h}, {1, 0, 0});
  m.ComputeRadius();
  return m;
}

// Ids follow the order of these calls; a primitive inserted before the end would shift the ids
// after it.
MeshLibrary::MeshLibrary() {
  Add("box", MakeBox());
  Add("cylinder", MakeCylinder());
  Add("cone", MakeCone());
  Add("sphere", MakeSphere());
  Add("plane", MakePlane());
  Add("quad", MakeQuad());
  Add("wedge", MakeWedge());
}

// With duplicate names the earliest entry wins; a later one is reachable only by the id that Add
// returned.
std::optional<int> MeshLibrary::Find(std::string_view name) const {
  for (size_t i = 0; i < meshes_.size(); ++i) {
    if (meshes_[i].name == name) return static_cast<int>(i);
  }
  return std::nullopt;
}

// A radius of 0 is taken as not yet computed; any other value is kept. Growing the list can move
// its entries, so references from mesh() or name() must not be held across this call.
int MeshLibrary::Add(std::string name, MeshData data) {
  if (data.radius == 0) data.ComputeRadius();
  meshes_.push_back({std::move(name), std::move(data)});
  return static_cast<int>(meshes_.size()) - 1;
}

}  // namespace vorkan::engine
