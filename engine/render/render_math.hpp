#pragma once
// GLM helpers shared by the renderers (internal to engine/render): world matrices of scene
// transforms and the view/projection of a camera in OpenGL's clip space.
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/core/math.hpp"

namespace vorkan::engine {

class Transform;
struct CameraView;
class Camera;

inline glm::vec3 ToGlm(Vector3 v) {
  return {v.x, v.y, v.z};
}
inline glm::quat ToGlm(Quaternion q) {
  return glm::quat(q.w, q.x, q.y, q.z);
}

// Translation x rotation x scale of the transform alone (relative to its parent).
glm::mat4 LocalMatrix(const Transform& t);
// Translation x rotation x scale of the whole parent chain.
glm::mat4 WorldMatrix(const Transform& t);
// World (left-handed, camera looks along +z) to OpenGL eye space (right-handed, looks along -z):
// the inverse camera pose followed by a flip of z. This is the only handedness change.
glm::mat4 ViewMatrix(Vector3 position, Quaternion rotation);
glm::mat4 ProjectionMatrix(const Camera& camera, float aspect);

}  // namespace vorkan::engine
