/*
 * Turns scene transforms and camera settings into the matrices for drawing, from local to world to
 * eye to clip space.
 */
#include "engine/render/render_math.hpp"

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/transform.hpp"
#include "engine/render/camera.hpp"

namespace vorkan::engine {

glm::mat4 LocalMatrix(const Transform& t) {
  // Rotation columns scaled, translation in the last column: T x R x S without products.
  glm::mat4 m = glm::mat4_cast(ToGlm(t.localRotation()));
  const Vector3 s = t.localScale();
  m[0] *= s.x;
  m[1] *= s.y;
  m[2] *= s.z;
  const Vector3 p = t.localPosition();
  m[3] = glm::vec4(p.x, p.y, p.z, 1);
  return m;
}

// Recurses up to the root, so the cost grows with depth; the frame gather passes the parent's
// matrix down instead.
glm::mat4 WorldMatrix(const Transform& t) {
  const glm::mat4 local = LocalMatrix(t);
  if (const Transform* p = t.parent()) return WorldMatrix(*p) * local;
  return local;
}

glm::mat4 ViewMatrix(Vector3 position, Quaternion rotation) {
  const glm::mat4 pose =
      glm::translate(glm::mat4(1), ToGlm(position)) * glm::mat4_cast(ToGlm(rotation));
  // A point 5 units ahead of the camera has z = +5 after the inverse pose and -5 after the flip.
  return glm::scale(glm::mat4(1), glm::vec3(1, 1, -1)) * glm::inverse(pose);
}

glm::mat4 ProjectionMatrix(const Camera& camera, float aspect) {
  if (camera.orthographic) {
    // orthographicSize is half the view height: size 10 at aspect 2 shows 40 x 20 units.
    const float h = camera.orthographicSize, w = h * aspect;
    return glm::ortho(-w, w, -h, h, camera.nearClipPlane, camera.farClipPlane);
  }
  return glm::perspective(glm::radians(camera.fieldOfView), aspect, camera.nearClipPlane,
                          camera.farClipPlane);
}

}  // namespace vorkan::engine
