/*
 * Draws a FrameData with OpenGL into an offscreen framebuffer and copies the result to the window.
 * Draw first renders shadow casters into a depth map, then runs each camera over the batches,
 * world quads, billboards and lines, and last lays the screen quads on top. Impl owns the GL
 * objects: it uploads meshes and textures on first use and refills one instance buffer and one
 * quad buffer for successive draws. Init must succeed before Draw does anything, and the GL
 * context must be current for construction, drawing and destruction alike.
 */
#include "engine/render/gl_renderer.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <epoxy/gl.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "engine/core/game_object.hpp"
#include "engine/core/log.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/light.hpp"
#include "engine/render/lsan_scope.hpp"
#include "engine/render/mesh.hpp"
#include "engine/render/render_math.hpp"
#include "engine/render/shaders.hpp"
#include "engine/render/texture.hpp"
#include "engine/render/window.hpp"

namespace vorkan::engine {

namespace {

// Returns the shader name, or 0 with the driver's log in `error`; on success `error` is left
// alone. Zero is never a valid shader name, so callers can test the result directly.
GLuint Compile(GLenum kind, const char* body, std::string& error, bool gles = false) {
  const std::string src = shaders::ShaderSource(body, gles);
  GLuint s = glCreateShader(kind);
  // `src` has to live until glShaderSource returns; GL copies the text, so it may go away after
  // that.
  const char* p = src.c_str();
  glShaderSource(s, 1, &p, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char buf[2048];
    glGetShaderInfoLog(s, sizeof buf, nullptr, buf);
    error = buf;
    glDeleteShader(s);
    return 0;
  }
  return s;
}

// Builds a program from two shader bodies and returns 0 on failure, after logging the reason and,
// if `message` is given, storing it there with the program's name in front.
GLuint Link(const char* vs_body, const char* fs_body, const char* name, bool gles = false,
            std::string* message = nullptr) {
  std::string error;
  GLuint vs = Compile(GL_VERTEX_SHADER, vs_body, error, gles);
  // A failed vertex shader skips the fragment compile, so `error` holds the log of the stage that
  // failed first.
  GLuint fs = vs ? Compile(GL_FRAGMENT_SHADER, fs_body, error, gles) : 0;
  if (!vs || !fs) {
    log::Error("shader {} does not compile: {}", name, error);
    if (message) *message = std::string(name) + ": " + error;
    // Here the fragment shader is 0 or was already deleted by Compile, so only the vertex shader
    // can be left over.
    if (vs) glDeleteShader(vs);
    return 0;
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, vs);
  glAttachShader(p, fs);
  glLinkProgram(p);
  // Attached shaders are only marked for deletion here; GL frees them together with the program,
  // so neither the success path nor the failure path below has to track them.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char buf[2048];
    glGetProgramInfoLog(p, sizeof buf, nullptr, buf);
    log::Error("shader {} does not link: {}", name, buf);
    if (message) *message = std::string(name) + ": " + buf;
    glDeleteProgram(p);
    return 0;
  }
  return p;
}

// One mesh as GL holds it. A non-zero `vao` is the sign that it has been uploaded; a zeroed entry
// is just a place in the list.
struct GpuMesh {
  GLuint vao = 0, vbo = 0, ebo = 0;
  GLsizei indexCount = 0;
};

// GL copy of a Texture, with the version and size it was last uploaded at, which BindTexture
// compares against the live object to decide how much to send.
struct GpuTexture {
  GLuint id = 0;
  uint64_t version = 0;
  int width = 0, height = 0;
  // The map key is a bare address that a new Texture may reuse after the old one dies; this weak
  // pointer tells the two apart without keeping the texture alive.
  std::weak_ptr<Texture> owner;
};

}  // namespace

// Compiles and links each program once as a check and throws the result away, stopping at the
// first failure. It needs a current GL context but no GlRenderer.
bool shaders::CompileAll(bool gles, std::string* error) {
  const struct {
    const char *vs, *fs, *name;
  } programs[] = {{shaders::kLitVertex, shaders::kLitFragment, "lit"},
                  {shaders::kDepthVertex, shaders::kDepthFragment, "depth"},
                  {shaders::kSpriteVertex, shaders::kSpriteFragment, "sprite"}};
  for (const auto& p : programs) {
    const GLuint id = Link(p.vs, p.fs, p.name, gles, error);
    if (!id) return false;
    glDeleteProgram(id);
  }
  return true;
}

struct GlRenderer::Impl {
  // Not owned; the window must outlive the renderer, since width() and height() ask it each time.
  Window* window;
  const MeshLibrary* meshLibrary = nullptr;
  int shadowSize;
  bool ok = false;
  GLuint lit = 0, depth = 0, sprite = 0;
  // One buffer shared by the vertex arrays of all meshes; DrawBatch replaces its contents before
  // each draw. It must exist before Mesh() first runs, because that call records its name in the
  // vertex array.
  GLuint instanceVbo = 0;
  GLuint spriteVao = 0, spriteVbo = 0, spriteEbo = 0;
  // Counted in quads, not vertices: how many quads the index buffer in spriteEbo can serve.
  size_t spriteQuadCapacity = 0;
  GLuint fbo = 0, colorRb = 0, depthRb = 0;
  int fboW = 0, fboH = 0;
  GLuint shadowFbo = 0, shadowTex = 0;
  GLuint whiteTex = 0;
  std::vector<GpuMesh> meshes;
  std::unordered_map<const Texture*, GpuTexture> textures;
  std::vector<float> filtered;  // instance data of a batch limited by a culling mask
  int64_t frames = 0;
  bool errorReported = false;

  // Points into the owning renderer's stats, so the draw helpers can count without knowing
  // GlRenderer.
  int* drawCalls = nullptr;

  // Looks the name up on each call. A name the program lacks gives -1, which the glUniform calls
  // silently ignore.
  GLint U(GLuint prog, const char* name) const { return glGetUniformLocation(prog, name); }

  // Creates the objects that don't depend on frame content. `ok` is set on the last line, so any
  // early return leaves the renderer switched off, and Draw and ReadPixels then do nothing.
  void Init() {
    [[maybe_unused]] DriverAllocationScope driver_caches;  // shader compiler caches
    lit = Link(shaders::kLitVertex, shaders::kLitFragment, "lit");
    depth = Link(shaders::kDepthVertex, shaders::kDepthFragment, "depth");
    sprite = Link(shaders::kSpriteVertex, shaders::kSpriteFragment, "sprite");
    if (!lit || !depth || !sprite) return;
    glGenBuffers(1, &instanceVbo);
    glGenVertexArrays(1, &spriteVao);
    glGenBuffers(1, &spriteVbo);
    glGenBuffers(1, &spriteEbo);
    glBindVertexArray(spriteVao);
    glBindBuffer(GL_ARRAY_BUFFER, spriteVbo);
    // The element buffer binding is stored in the bound vertex array, so this must follow
    // glBindVertexArray. The array buffer binding is not stored; each glVertexAttribPointer call
    // captures it instead.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, spriteEbo);
    const auto stride = static_cast<GLsizei>(sizeof(QuadVertex));
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(QuadVertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(QuadVertex, uv)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(QuadVertex, color)));
    glBindVertexArray(0);

    glGenTextures(1, &shadowTex);
    glBindTexture(GL_TEXTURE_2D, shadowTex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, shadowSize, shadowSize, 0,
                 GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
    // With the compare mode set below, a sample returns the result of a depth comparison, and
    // linear filtering blends neighbouring results, which softens shadow edges slightly.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glGenFramebuffers(1, &shadowFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowTex, 0);
    // This framebuffer has depth only, so colour drawing and reading are both turned off.
    const GLenum none = GL_NONE;
    glDrawBuffers(1, &none);
    glReadBuffer(GL_NONE);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      log::Error("the shadow framebuffer is incomplete");
      return;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    const unsigned char white[4] = {255, 255, 255, 255};
    glGenTextures(1, &whiteTex);
    glBindTexture(GL_TEXTURE_2D, whiteTex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    ok = true;
  }

  // Also runs after an Init that stopped halfway: names not yet created are still 0, and the
  // glDelete calls ignore 0. The GL context must still be current.
  ~Impl() {
    for (auto& m : meshes) {
      glDeleteVertexArrays(1, &m.vao);
      glDeleteBuffers(1, &m.vbo);
      glDeleteBuffers(1, &m.ebo);
    }
    for (auto& [_, t] : textures) glDeleteTextures(1, &t.id);
    glDeleteTextures(1, &whiteTex);
    glDeleteTextures(1, &shadowTex);
    glDeleteFramebuffers(1, &shadowFbo);
    glDeleteFramebuffers(1, &fbo);
    glDeleteRenderbuffers(1, &colorRb);
    glDeleteRenderbuffers(1, &depthRb);
    glDeleteBuffers(1, &instanceVbo);
    glDeleteBuffers(1, &spriteVbo);
    glDeleteBuffers(1, &spriteEbo);
    glDeleteVertexArrays(1, &spriteVao);
    glDeleteProgram(lit);
    glDeleteProgram(depth);
    glDeleteProgram(sprite);
  }

  // Makes the offscreen target match the given size. The names are created once; a new size only
  // reallocates the storage behind them, which discards the previous picture.
  void EnsureFramebuffer(int w, int h) {
    if (fbo && w == fboW && h == fboH) return;
    if (!fbo) {
      glGenFramebuffers(1, &fbo);
      glGenRenderbuffers(1, &colorRb);
      glGenRenderbuffers(1, &depthRb);
    }
    glBindRenderbuffer(GL_RENDERBUFFER, colorRb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
    glBindRenderbuffer(GL_RENDERBUFFER, depthRb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorRb);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                              depthRb);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      log::Error("the frame buffer of {}x{} pixels is incomplete", w, h);
    }
    fboW = w;
    fboH = h;
  }

  // Returns the GL copy of a mesh, uploading it on first request. Later calls don't look at the
  // mesh data again. Growing the list can move its entries, so don't hold the returned reference
  // across another call with a larger id.
  GpuMesh& Mesh(int id) {
    while (static_cast<int>(meshes.size()) <= id) meshes.push_back({});
    GpuMesh& m = meshes[static_cast<size_t>(id)];
    if (m.vao) return m;
    const MeshData& data = meshLibrary->mesh(id);
    glGenVertexArrays(1, &m.vao);
    glGenBuffers(1, &m.vbo);
    glGenBuffers(1, &m.ebo);
    glBindVertexArray(m.vao);
    glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.vertices.size() * sizeof(Vertex)),
                 data.vertices.data(), GL_STATIC_DRAW);
    const auto stride = static_cast<GLsizei>(sizeof(Vertex));
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(Vertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(Vertex, normal)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(Vertex, uv)));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ebo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(data.indices.size() * sizeof(uint32_t)),
                 data.indices.data(), GL_STATIC_DRAW);
    // From here the attributes read from the shared instance buffer. The pointer calls below store
    // its name, not its contents, so refilling it later needs no change to this vertex array.
    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
    const auto istride = static_cast<GLsizei>(MeshBatch::kInstanceFloats * sizeof(float));
    // Six vec4 attributes at locations 3 to 8, starting 16 bytes apart: i = 0 at byte 0, i = 5 at
    // byte 80. They cover 24 floats of each instance record, the first 16 of which are the matrix
    // that Visible reads.
    for (GLuint i = 0; i < 6; ++i) {
      glEnableVertexAttribArray(3 + i);
      glVertexAttribPointer(3 + i, 4, GL_FLOAT, GL_FALSE, istride,
                            reinterpret_cast<void*>(static_cast<uintptr_t>(i * 4 * sizeof(float))));
      // A divisor of 1 advances the attribute once per instance instead of once per vertex.
      glVertexAttribDivisor(3 + i, 1);
    }
    glBindVertexArray(0);
    m.indexCount = static_cast<GLsizei>(data.indices.size());
    return m;
  }

  // Binds `t` to unit 0, uploading what changed since the last use (just the published region
  // when exactly one Apply happened in between: the fog of war's case).
  void BindTexture(const std::shared_ptr<Texture>& t) {
    glActiveTexture(GL_TEXTURE0);
    if (!t) {
      glBindTexture(GL_TEXTURE_2D, whiteTex);
      return;
    }
    GpuTexture& g = textures[t.get()];
    // True for a fresh entry, whose owner is empty, and for an entry left by a dead texture at the
    // same address. Either forces a full upload, whatever the version numbers say.
    const bool stale = g.owner.expired() || g.owner.lock() != t;
    if (!g.id) glGenTextures(1, &g.id);
    glBindTexture(GL_TEXTURE_2D, g.id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The applied region describes a single step, so it is enough only when the copy is one
    // version behind: a copy at 5 takes the region for 6, but at 7 the whole picture is sent
    // again.
    if (stale || g.width != t->width() || g.height != t->height() || t->version() > g.version + 1) {
      glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t->width(), t->height(), 0, GL_RGBA,
                   GL_UNSIGNED_BYTE, t->pixels().data());
      g.owner = t;
      g.width = t->width();
      g.height = t->height();
    } else if (t->version() == g.version + 1) {
      const PixelRegion r = t->appliedRegion();
      // The region's rows lie a full picture width apart in memory, so GL must be told the real
      // row length. In a picture 256 wide, a region at x 3, y 2 starts at pixel 2 * 256 + 3 = 515.
      glPixelStorei(GL_UNPACK_ROW_LENGTH, t->width());
      const Rgba8* first = t->pixels().data() +
                           static_cast<size_t>(r.y) * static_cast<size_t>(t->width()) +
                           static_cast<size_t>(r.x);
      glTexSubImage2D(GL_TEXTURE_2D, 0, r.x, r.y, r.width, r.height, GL_RGBA, GL_UNSIGNED_BYTE,
                      first);
      // Row length is global GL state; left set, it would skew later uploads that expect tightly
      // packed rows.
      glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }
    g.version = t->version();
    // Set on each bind because `filter` and `repeat` are plain fields that can change without a
    // new version. The filter must also be one without mipmaps, as only level 0 is uploaded.
    const GLint filter = t->filter == Texture::Filter::Point ? GL_NEAREST : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    const GLint wrap = t->repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  }

  // Frees the GL copies of textures that no longer exist. Only the weak pointer is consulted; the
  // key may dangle and must not be dereferenced.
  void ForgetDeadTextures() {
    for (auto it = textures.begin(); it != textures.end();) {
      if (it->second.owner.expired()) {
        glDeleteTextures(1, &it->second.id);
        it = textures.erase(it);
      } else {
        ++it;
      }
    }
  }

  // Instance data of `b` that `mask` lets through and that lies (by bounding sphere) inside
  // the clip volume of `vp`; `count` gets the number of instances. Culling here is what keeps
  // a large battlefield cheap: software GL pays per vertex, and most units are off screen.
  const std::vector<float>& Visible(const MeshBatch& b, int mask, const glm::mat4& vp, int& count) {
    // Frustum planes from the rows of the view-projection (Gribb and Hartmann).
    glm::vec4 planes[6];
    // glm stores columns, so after the transpose t[0] to t[3] are the rows of `vp`. Adding a row
    // to the last one, or subtracting it, gives the two opposite planes of an axis, with the
    // inside on the positive side.
    const glm::mat4 t = glm::transpose(vp);
    planes[0] = t[3] + t[0];
    planes[1] = t[3] - t[0];
    planes[2] = t[3] + t[1];
    planes[3] = t[3] - t[1];
    planes[4] = t[3] + t[2];
    planes[5] = t[3] - t[2];
    // Unit normals make the plane equation yield a distance in world units, which can then be
    // compared with the sphere's radius.
    for (auto& p : planes) p /= glm::length(glm::vec3(p));
    const float radius = meshLibrary->mesh(b.mesh).radius;
    // True when the batch has no layer outside `mask`, which saves the test per instance. With
    // layers 0101 and mask 0100, bit 0001 remains, so each instance is checked.
    const bool all_layers = (b.layerMask & ~mask) == 0;
    filtered.clear();
    count = 0;
    for (int i = 0; i < b.count(); ++i) {
      if (!all_layers && !(mask & (1 << (b.layers[static_cast<size_t>(i)] & 31)))) continue;
      const float* m = b.instanceData.data() + static_cast<size_t>(i) * MeshBatch::kInstanceFloats;
      const glm::vec3 centre(m[12], m[13], m[14]);
      // The longest of the three matrix columns is the largest axis scale. With column lengths 1,
      // 2 and 1 and a mesh radius of 0.5, the sphere gets radius 1, enough for uneven scaling.
      const float scale = std::sqrt(std::max({m[0] * m[0] + m[1] * m[1] + m[2] * m[2],
                                              m[4] * m[4] + m[5] * m[5] + m[6] * m[6],
                                              m[8] * m[8] + m[9] * m[9] + m[10] * m[10]}));
      const float r = radius * scale;
      bool inside = true;
      for (const auto& p : planes) {
        // Rejects only spheres that lie wholly behind one plane. A sphere near a corner of the
        // volume may pass although it is outside, which costs some drawing but never drops a
        // visible instance.
        if (glm::dot(glm::vec3(p), centre) + p.w < -r) {
          inside = false;
          break;
        }
      }
      if (!inside) continue;
      filtered.insert(filtered.end(), m, m + MeshBatch::kInstanceFloats);
      ++count;
    }
    // The result is the shared `filtered` buffer, valid only until the next call, so each batch
    // must be drawn before the next one is culled.
    return filtered;
  }

  // Draws `count` copies of the batch's mesh, with `data` holding one record for each.
  void DrawBatch(const MeshBatch& b, const std::vector<float>& data, int count) {
    GpuMesh& m = Mesh(b.mesh);
    // Bound explicitly after Mesh(), which leaves this buffer bound only when it has just uploaded
    // something. Respecifying the whole store with glBufferData lets earlier draws keep the data
    // they were issued with.
    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * sizeof(float)), data.data(),
                 GL_STREAM_DRAW);
    glBindVertexArray(m.vao);
    glDrawElementsInstanced(GL_TRIANGLES, m.indexCount, GL_UNSIGNED_INT, nullptr, count);
    ++*drawCalls;
  }

  // Draws quads of four consecutive vertices, given in order around the outline, with the program
  // and texture that are bound at the time.
  void DrawQuads(const std::vector<QuadVertex>& vertices) {
    const size_t quads = vertices.size() / 4;
    if (quads == 0) return;
    glBindVertexArray(spriteVao);
    // The index pattern depends only on the number of quads, so it is rebuilt only when more are
    // needed. Growth at least doubles: with room for 100, a request for 120 makes room for 200.
    if (quads > spriteQuadCapacity) {
      spriteQuadCapacity = std::max(quads, spriteQuadCapacity * 2);
      std::vector<uint32_t> idx;
      idx.reserve(spriteQuadCapacity * 6);
      for (uint32_t q = 0; q < spriteQuadCapacity; ++q) {
        const uint32_t b = q * 4;
        // Two triangles sharing the diagonal from the first to the third corner; quad 1 gets 4, 5,
        // 6 and 4, 6, 7.
        idx.insert(idx.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
      }
      // The sprite vertex array must already be bound, since this binding is recorded in whichever
      // one is current.
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, spriteEbo);
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(idx.size() * sizeof(uint32_t)),
                   idx.data(), GL_STATIC_DRAW);
    }
    glBindBuffer(GL_ARRAY_BUFFER, spriteVbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(QuadVertex)),
                 vertices.data(), GL_STREAM_DRAW);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(quads * 6), GL_UNSIGNED_INT, nullptr);
    ++*drawCalls;
  }

  // Takes two vertices per line and shares the quads' vertex array and buffer. It draws without
  // indices, so the quad capacity plays no part.
  void DrawLines(const std::vector<QuadVertex>& vertices) {
    if (vertices.empty()) return;
    glBindVertexArray(spriteVao);
    glBindBuffer(GL_ARRAY_BUFFER, spriteVbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(QuadVertex)),
                 vertices.data(), GL_STREAM_DRAW);
    glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(vertices.size()));
    ++*drawCalls;
  }

  // Light view-projection covering the first `distance` units of the camera's view.
  static glm::mat4 ShadowMatrix(const Camera& cam, float aspect, Vector3 light_dir, float distance,
                                int map_size) {
    const Vector3 pos = cam.transform().position();
    const Quaternion rot = cam.transform().rotation();
    const float far = std::min(distance, cam.farClipPlane);
    std::vector<glm::vec3> corners;
    // Collects the eight corners of the view volume between the near plane and the shadow
    // distance, the camera looking along +z. In perspective the half height grows with depth: a 60
    // degree field of view gives tan(30°) * 10, about 5.77, at depth 10.
    for (float d : {cam.nearClipPlane, far}) {
      const float h =
          cam.orthographic ? cam.orthographicSize : std::tan(cam.fieldOfView * kDeg2Rad / 2) * d;
      const float w = h * aspect;
      for (float sx : {-1.0f, 1.0f}) {
        for (float sy : {-1.0f, 1.0f})
          corners.push_back(ToGlm(pos + rot * Vector3{sx * w, sy * h, d}));
      }
    }
    // The light's view is anchored at the world origin, not at the camera, and the covered
    // box is snapped to whole shadow-map texels: a gliding camera then moves the box by whole
    // texels and the shadow edges stay still instead of shimmering.
    const glm::vec3 dir = glm::normalize(ToGlm(light_dir));
    // lookAt breaks down when the view direction is parallel to the up vector, so a nearly
    // vertical light uses z as up.
    const glm::vec3 up = std::fabs(dir.y) > 0.99f ? glm::vec3(0, 0, 1) : glm::vec3(0, 1, 0);
    const glm::mat4 view = glm::lookAt(glm::vec3(0) - dir, glm::vec3(0), up);
    // Starts as an inverted box, so the first corner sets both bounds.
    glm::vec3 lo(1e30f), hi(-1e30f);
    for (const auto& c : corners) {
      const glm::vec3 l = glm::vec3(view * glm::vec4(c, 1));
      lo = glm::min(lo, l);
      hi = glm::max(hi, l);
    }
    // The lower limit of 1 avoids a zero texel size. An extent of 64 units on a 1024 map gives
    // 0.0625 per texel, and a low edge of 3.1 then snaps down to 49 texels, or 3.0625.
    const float texel_x = std::max(hi.x - lo.x, 1.0f) / static_cast<float>(map_size);
    const float texel_y = std::max(hi.y - lo.y, 1.0f) / static_cast<float>(map_size);
    lo.x = std::floor(lo.x / texel_x) * texel_x;
    lo.y = std::floor(lo.y / texel_y) * texel_y;
    // Derived from the snapped low edge rather than from the corners, so the box stays exactly
    // map_size texels wide.
    hi.x = lo.x + texel_x * static_cast<float>(map_size);
    hi.y = lo.y + texel_y * static_cast<float>(map_size);
    // Casters up to 300 units towards the light still throw shadows into the covered area.
    return glm::ortho(lo.x, hi.x, lo.y, hi.y, -hi.z - 300.0f, -lo.z + 10.0f) * view;
  }
};

// Doesn't throw on GL trouble; callers learn of it through ok(). Init comes last because it reads
// shadowSize. Impl keeps pointers to this object's mesh library and stats, so it is tied to this
// object's address.
GlRenderer::GlRenderer(Window& window, int shadow_map_size) : impl_(std::make_unique<Impl>()) {
  impl_->window = &window;
  impl_->meshLibrary = &meshes_;
  impl_->shadowSize = shadow_map_size;
  impl_->drawCalls = &stats_.drawCalls;
  impl_->Init();
}

// Defined here because unique_ptr needs the complete Impl type to destroy it.
GlRenderer::~GlRenderer() = default;

bool GlRenderer::ok() const {
  return impl_->ok;
}
int GlRenderer::width() const {
  return impl_->window->width();
}
int GlRenderer::height() const {
  return impl_->window->height();
}

// Renders one frame into the offscreen target and copies it to the window's framebuffer without
// swapping buffers. The counters in stats_ are only added to here, not reset.
void GlRenderer::Draw(FrameData& frame) {
  Impl& g = *impl_;
  // The driver compiles pipeline variants on first use and keeps them for the process.
  [[maybe_unused]] DriverAllocationScope driver_caches;
  if (!g.ok) return;
  g.drawCalls = &stats_.drawCalls;
  // At least one pixel each way, so a window of zero size still yields a valid framebuffer and
  // aspect ratio.
  const int w = std::max(1, width()), h = std::max(1, height());
  g.EnsureFramebuffer(w, h);
  // Textures that have died are swept every 300 frames rather than on each one; until then their
  // GL copies stay allocated.
  if (++g.frames % 300 == 0) g.ForgetDeadTextures();

  // Shadow pass, fitted to the first camera.
  const Light* light = frame.light;
  // The code below dereferences `light` and takes the first camera when this is true, so ShadowsOn
  // may return true only if the frame has both.
  const bool shadows = ShadowsOn(frame);
  glm::mat4 light_vp(1);
  const Vector3 light_dir =
      light ? light->transform().forward() : Vector3{0.3f, -1, 0.5f}.normalized();
  if (shadows) {
    const Camera& cam = *frame.cameras.front();
    int vx, vy, vw, vh;
    cam.ViewportPixels(w, h, vx, vy, vw, vh);
    light_vp = Impl::ShadowMatrix(cam, static_cast<float>(vw) / static_cast<float>(vh), light_dir,
                                  light->shadowDistance, g.shadowSize);
    glBindFramebuffer(GL_FRAMEBUFFER, g.shadowFbo);
    glViewport(0, 0, g.shadowSize, g.shadowSize);
    // glClear obeys the scissor box and the depth mask, so both are put in a known state before
    // the clear.
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_POLYGON_OFFSET_FILL);
    // Pushes the stored depth slightly away from the light, more on slanted faces, so lit surfaces
    // don't shadow themselves through rounding.
    glPolygonOffset(2.0f, 4.0f);
    glUseProgram(g.depth);
    glUniformMatrix4fv(g.U(g.depth, "uLightViewProj"), 1, GL_FALSE, glm::value_ptr(light_vp));
    for (const auto& b : frame.batches) {
      if (!b.castShadows) continue;
      int count = 0;
      // A mask of -1 lets all layers through, so casters are culled only against the light's
      // volume, not against what a camera shows.
      const auto& data = g.Visible(b, -1, light_vp, count);
      if (count > 0) g.DrawBatch(b, data, count);
    }
    glDisable(GL_POLYGON_OFFSET_FILL);
  }

  glBindFramebuffer(GL_FRAMEBUFFER, g.fbo);
  glViewport(0, 0, w, h);
  glDisable(GL_SCISSOR_TEST);
  glDepthMask(GL_TRUE);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glDisable(GL_CULL_FACE);

  // Cameras draw in list order into the same target, so a later one covers an earlier one where
  // their viewports overlap.
  for (const Camera* cam : frame.cameras) {
    int vx, vy, vw, vh;
    cam->ViewportPixels(w, h, vx, vy, vw, vh);
    glViewport(vx, vy, vw, vh);
    // The viewport alone doesn't limit glClear; the scissor box keeps this camera's clear inside
    // its own rectangle.
    glScissor(vx, vy, vw, vh);
    glEnable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    if (cam->clearFlags == Camera::Clear::Color) {
      const Color c = cam->backgroundColor;
      glClearColor(c.r, c.g, c.b, c.a);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    } else if (cam->clearFlags == Camera::Clear::Depth) {
      // Keeps the colours drawn so far but lets this camera's objects appear in front of them.
      // With any other flag value, neither is cleared.
      glClear(GL_DEPTH_BUFFER_BIT);
    }
    const glm::mat4 view = ViewMatrix(cam->transform().position(), cam->transform().rotation());
    const glm::mat4 vp =
        ProjectionMatrix(*cam, static_cast<float>(vw) / static_cast<float>(vh)) * view;

    // Must be set again for each frame, as the screen pass at the end turns the depth test off.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glUseProgram(g.lit);
    glUniformMatrix4fv(g.U(g.lit, "uViewProj"), 1, GL_FALSE, glm::value_ptr(vp));
    glUniformMatrix4fv(g.U(g.lit, "uLightViewProj"), 1, GL_FALSE, glm::value_ptr(light_vp));
    // Without a light, the scene gets white light of intensity 1 from the fallback direction and
    // half-grey ambient, with no shadows.
    const Color lc = light ? light->color : Color{1, 1, 1, 1};
    const float li = light ? light->intensity : 1.0f;
    const Color amb = light ? light->ambientColor : Color{0.5f, 0.5f, 0.5f, 1};
    glUniform3f(g.U(g.lit, "uLightDir"), light_dir.x, light_dir.y, light_dir.z);
    glUniform3f(g.U(g.lit, "uLightColor"), lc.r * li, lc.g * li, lc.b * li);
    glUniform3f(g.U(g.lit, "uAmbient"), amb.r, amb.g, amb.b);
    glUniform1i(g.U(g.lit, "uShadows"), shadows ? 1 : 0);
    glUniform1f(g.U(g.lit, "uShadowStrength"), light ? light->shadowStrength : 0.0f);
    glUniform1i(g.U(g.lit, "uTexture"), 0);
    glUniform1i(g.U(g.lit, "uShadowMap"), 1);
    // The shadow map sits on unit 1 for the whole batch loop; BindTexture switches to unit 0 and
    // leaves this binding alone.
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, g.shadowTex);
    for (const auto& b : frame.batches) {
      if (!(b.layerMask & cam->cullingMask)) continue;
      if (b.transparent) {
        glEnable(GL_BLEND);
        // Alpha uses a source factor of 1 so that coverage adds up: alpha 0.5 over an opaque pixel
        // gives 0.5 + 0.5 = 1, where SRC_ALPHA would give 0.25 + 0.5 = 0.75.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        // Transparent surfaces are tested against depth but don't write it, so they can't hide
        // things drawn after them.
        glDepthMask(GL_FALSE);
      } else {
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
      }
      glUniform1i(g.U(g.lit, "uTextured"), b.texture ? 1 : 0);
      glUniform1i(g.U(g.lit, "uUnlit"), b.unlit ? 1 : 0);
      g.BindTexture(b.texture);
      int count = 0;
      const auto& data = g.Visible(b, cam->cullingMask, vp, count);
      if (count > 0) g.DrawBatch(b, data, count);
      // Counts an instance once for each camera that draws it; the shadow pass is left out here,
      // though its draw calls do count.
      stats_.instancesDrawn += count;
    }

    // World quads (life bars), billboards and lines: blended, depth-tested, no depth writes.
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    glUseProgram(g.sprite);
    glUniformMatrix4fv(g.U(g.sprite, "uViewProj"), 1, GL_FALSE, glm::value_ptr(vp));
    glUniform1i(g.U(g.sprite, "uTexture"), 0);
    for (const auto& q : frame.worldQuads) {
      g.BindTexture(q.texture);
      g.DrawQuads(q.vertices);
    }
    if (!frame.billboards.empty()) {
      const Vector3 right = cam->transform().right(), up = cam->transform().up();
      std::vector<QuadBatch> boards;
      for (const auto& bb : frame.billboards) {
        // Half the size along the camera's own axes, so the quad faces the camera and must be
        // rebuilt for each one.
        const Vector3 r = right * (bb.size / 2), u = up * (bb.size / 2);
        const bool solid = bb.texture == nullptr;
        auto v = [&](Vector3 p, float s, float t) {
          // Billboards without a texture carry the coordinate -1, -1 as a mark, which lets them
          // share a batch with textured ones.
          return QuadVertex{p, solid ? Vector2{-1, -1} : Vector2{s, t}, bb.color};
        };
        // Starts a new batch only when two different textures meet, so drawing order is kept. The
        // sequence plain, A, plain, B takes two draws: the first batch begins plain, adopts A and
        // takes the next plain one too; B opens the second.
        if (boards.empty() ||
            (bb.texture && boards.back().texture && boards.back().texture != bb.texture)) {
          boards.push_back({bb.texture, {}});
        } else if (bb.texture && !boards.back().texture) {
          boards.back().texture = bb.texture;
        }
        boards.back().vertices.insert(boards.back().vertices.end(),
                                      {v(bb.centre - r - u, 0, 0), v(bb.centre + r - u, 1, 0),
                                       v(bb.centre + r + u, 1, 1), v(bb.centre - r + u, 0, 1)});
      }
      for (const auto& q : boards) {
        g.BindTexture(q.texture);
        g.DrawQuads(q.vertices);
      }
    }
    if (!frame.lines.empty()) {
      std::vector<QuadVertex> lv;
      lv.reserve(frame.lines.size() * 2);
      for (const auto& l : frame.lines) {
        // Lines use the same -1, -1 coordinate as plain billboards, since no texture is bound for
        // them.
        lv.push_back({l.a, {-1, -1}, l.color});
        lv.push_back({l.b, {-1, -1}, l.color});
      }
      g.DrawLines(lv);
    }
    glDepthMask(GL_TRUE);
  }

  // Screen space on top: pixels from the lower-left corner.
  glDisable(GL_SCISSOR_TEST);
  // Back to the whole target, as the last camera may have left a smaller viewport.
  glViewport(0, 0, w, h);
  // Screen quads ignore depth, so their order in the list alone decides which one lies on top.
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glUseProgram(g.sprite);
  const glm::mat4 ortho =
      glm::ortho(0.0f, static_cast<float>(w), 0.0f, static_cast<float>(h), -1.0f, 1.0f);
  glUniformMatrix4fv(g.U(g.sprite, "uViewProj"), 1, GL_FALSE, glm::value_ptr(ortho));
  glUniform1i(g.U(g.sprite, "uTexture"), 0);
  for (const auto& q : frame.screenQuads) {
    g.BindTexture(q.texture);
    g.DrawQuads(q.vertices);
  }
  glDisable(GL_BLEND);
  glBindVertexArray(0);

  // Copy to the window.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, g.fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  // The blit obeys the scissor test, which was turned off before the screen pass. Source and
  // target rectangles are equal, so pixels are copied one to one.
  glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // One line for the first GL error, so a driver problem is named without flooding the log.
  if (const GLenum e = glGetError(); e != GL_NO_ERROR && !g.errorReported) {
    // Set once and never cleared, so a renderer logs at most one error. glGetError still runs on
    // every frame.
    g.errorReported = true;
    log::Error("OpenGL error 0x{:x} while drawing frame {}", static_cast<unsigned>(e), g.frames);
  }
}

// Blocks until the GL has completed all commands issued so far.
void GlRenderer::Finish() {
  glFinish();
}

// Reads the last frame from the offscreen target, not the window, so it doesn't depend on buffer
// swaps. Rows come bottom first, as GL delivers them. The result is empty if Init failed or
// nothing has been drawn yet.
std::vector<Rgba8> GlRenderer::ReadPixels() {
  Impl& g = *impl_;
  if (!g.ok || !g.fbo) return {};
  std::vector<Rgba8> px(static_cast<size_t>(g.fboW) * static_cast<size_t>(g.fboH));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, g.fbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, g.fboW, g.fboH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  for (auto& p : px) p.a = 255;  // the picture is opaque whatever alpha the blending left
  return px;
}

// Writes the last frame as a PNG and returns false, with a log line, when there is no frame or the
// file can't be written. The size comes from the framebuffer, because the window may have been
// resized since that frame.
bool GlRenderer::SaveScreenshot(const std::filesystem::path& file) {
  const auto px = ReadPixels();
  if (px.empty()) {
    log::Error("no frame has been rendered; screenshot {} not written", file.string());
    return false;
  }
  if (!WritePng(file, impl_->fboW, impl_->fboH, px)) {
    log::Error("cannot write screenshot {}", file.string());
    return false;
  }
  log::Info("screenshot {} ({}x{})", file.string(), impl_->fboW, impl_->fboH);
  return true;
}

}  // namespace vorkan::engine
