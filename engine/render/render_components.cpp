/*
 * Ties the names used in content to public members of the render components, and loads the models
 * folder as templates. The strings are separate from the C++ names, so renaming a member leaves
 * content valid, while changing a string breaks the files that use it.
 */
#include "engine/render/render_components.hpp"

#include <algorithm>
#include <vector>

#include "engine/core/content.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/light.hpp"
#include "engine/render/mesh_renderer.hpp"

namespace vorkan::engine {

void RegisterRenderComponents(ComponentRegistry& registry) {
  registry.Add<Camera>("Camera")
      .Field("fieldOfView", &Camera::fieldOfView)
      .Field("nearClipPlane", &Camera::nearClipPlane)
      .Field("farClipPlane", &Camera::farClipPlane)
      .Field("orthographic", &Camera::orthographic)
      .Field("orthographicSize", &Camera::orthographicSize)
      .Field("backgroundColor", &Camera::backgroundColor)
      .Field("clearFlags", &Camera::clearFlags)
      .Field("viewportPosition", &Camera::viewportPosition)
      .Field("viewportSize", &Camera::viewportSize)
      .Field("depth", &Camera::depth)
      .Field("cullingMask", &Camera::cullingMask);
  registry.Add<Light>("Light")
      .Field("color", &Light::color)
      .Field("intensity", &Light::intensity)
      .Field("ambientColor", &Light::ambientColor)
      .Field("shadows", &Light::shadows)
      .Field("shadowStrength", &Light::shadowStrength)
      .Field("shadowDistance", &Light::shadowDistance);
  // The look is registered as flat fields, not as a nested Material. Mesh and texture are plain
  // names here; meshId() and mainTexture() resolve them when first asked.
  registry.Add<MeshRenderer>("MeshRenderer")
      .Field("mesh", &MeshRenderer::mesh)
      .Field("color", &MeshRenderer::color)
      .Field("emissive", &MeshRenderer::emissive)
      .Field("texture", &MeshRenderer::texture)
      .Field("transparent", &MeshRenderer::transparent)
      .Field("unlit", &MeshRenderer::unlit)
      .Field("castShadows", &MeshRenderer::castShadows);
  // The private lookup cache is left out, since texture() fills it from sprite.
  registry.Add<BillboardRenderer>("BillboardRenderer")
      .Field("size", &BillboardRenderer::size)
      .Field("color", &BillboardRenderer::color)
      .Field("sprite", &BillboardRenderer::sprite);
}

void LoadModelTemplates(ContentLibrary& library, const std::filesystem::path& root) {
  library.LoadTemplateFolder(root / "models");
}

}  // namespace vorkan::engine
