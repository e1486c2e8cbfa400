#include "engine/render/render_math.hpp"

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/transform.hpp"
#include "engine/render/camera.hpp"

namespace vorkan::engine {

glm::mat4 WorldMatrix(const Transform& t) {
  glm::mat4 local = glm::translate(glm::mat4(1), ToGlm(t.localPosition())) *
                    glm::mat4_cast(ToGlm(t.localRotation())) *
                    glm::scale(glm::mat4(1), ToGlm(t.localScale()));
  if (const Transform* p = t.parent()) return WorldMatrix(*p) * local;
  return local;
}

glm::mat4 ViewMatrix(Vector3 position, Quaternion rotation) {
  const glm::mat4 pose =
      glm::translate(glm::mat4(1), ToGlm(position)) * glm::mat4_cast(ToGlm(rotation));
  return glm::scale(glm::mat4(1), glm::vec3(1, 1, -1)) * glm::inverse(pose);
}

glm::mat4 ProjectionMatrix(const Camera& camera, float aspect) {
  if (camera.orthographic) {
    const float h = camera.orthographicSize, w = h * aspect;
    return glm::ortho(-w, w, -h, h, camera.nearClipPlane, camera.farClipPlane);
  }
  return glm::perspective(glm::radians(camera.fieldOfView), aspect, camera.nearClipPlane,
                          camera.farClipPlane);
}

}  // namespace vorkan::engine
