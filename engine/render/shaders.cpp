/*
 * Supplies the GLSL for three vertex and fragment pairs and completes a body with its version and
 * precision header. The depth pair projects instanced meshes with the light's matrix, and the lit
 * pair uses that same matrix to look up the shadow map. The sprite pair draws vertices that need
 * no model matrix. Within a pair, the vertex outputs and fragment inputs must keep matching names
 * and types, or the program won't link.
 */
#include "engine/render/shaders.hpp"

namespace vorkan::engine::shaders {

std::string ShaderSource(const char* body, bool gles) {
  // GLSL accepts nothing but comments and blanks before #version, so it goes first and a body must
  // not bring its own.
  std::string s = gles ? "#version 300 es\n" : "#version 330 core\n";
  // GLSL ES has no default precision for floats in fragment shaders, nor for sampler2DShadow, so
  // the bodies rely on these lines to compile there.
  s += "precision highp float;\nprecision highp int;\nprecision highp sampler2D;\n"
       "precision highp sampler2DShadow;\n";
  return s + body;
}

// Instanced, lit: per-instance model matrix (locations 3..6), colour and emissive.
const char* const kLitVertex = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
layout(location = 3) in vec4 aModel0;
layout(location = 4) in vec4 aModel1;
layout(location = 5) in vec4 aModel2;
layout(location = 6) in vec4 aModel3;
layout(location = 7) in vec4 aColor;
layout(location = 8) in vec4 aEmissive;
uniform mat4 uViewProj;
uniform mat4 uLightViewProj;
out vec3 vNormal;
out vec2 vUv;
out vec4 vColor;
out vec3 vEmissive;
out vec4 vShadowPos;
void main() {
  mat4 model = mat4(aModel0, aModel1, aModel2, aModel3);
  vec4 world = model * vec4(aPosition, 1.0);
  // Inverse-transpose of rotation x scale without a matrix inverse: divide by scale squared.
  vec3 s2 = vec3(dot(aModel0.xyz, aModel0.xyz), dot(aModel1.xyz, aModel1.xyz),
                 dot(aModel2.xyz, aModel2.xyz));
  vNormal = mat3(model) * (aNormal / max(s2, vec3(1e-8)));
  vUv = aUv;
  vColor = aColor;
  vEmissive = aEmissive.rgb * aEmissive.a;
  vShadowPos = uLightViewProj * world;
  gl_Position = uViewProj * world;
}
)";

// ShadowFactor averages four comparisons half a texel around the point; three lit and one blocked
// give 0.75, which a strength of 0.6 softens to 0.85. Points outside the map count as lit, and the
// 0.0015 bias keeps surfaces from shadowing themselves. Shadow dims the directional term but not
// ambient or emissive. uLightDir points away from the light and must have unit length, since it
// isn't normalized here.
const char* const kLitFragment = R"(
in vec3 vNormal;
in vec2 vUv;
in vec4 vColor;
in vec3 vEmissive;
in vec4 vShadowPos;
uniform sampler2D uTexture;
uniform sampler2DShadow uShadowMap;
uniform int uTextured;
uniform int uUnlit;
uniform int uShadows;
uniform float uShadowStrength;
uniform vec3 uLightDir;
uniform vec3 uLightColor;
uniform vec3 uAmbient;
out vec4 fragColor;
float ShadowFactor() {
  vec3 p = vShadowPos.xyz / vShadowPos.w * 0.5 + 0.5;
  if (p.x < 0.0 || p.x > 1.0 || p.y < 0.0 || p.y > 1.0 || p.z > 1.0) return 1.0;
  vec2 texel = 1.0 / vec2(textureSize(uShadowMap, 0));
  float sum = 0.0;
  for (int i = 0; i < 4; ++i) {
    vec2 o = vec2(float(i % 2) - 0.5, float(i / 2) - 0.5) * texel;
    sum += texture(uShadowMap, vec3(p.xy + o, p.z - 0.0015));
  }
  return sum * 0.25;
}
void main() {
  vec4 base = vColor;
  if (uTextured == 1) base *= texture(uTexture, vUv);
  if (uUnlit == 1) {
    fragColor = vec4(base.rgb + vEmissive, base.a);
    return;
  }
  vec3 n = normalize(vNormal);
  float ndl = max(dot(n, -uLightDir), 0.0);
  float shade = uShadows == 1 ? mix(1.0, ShadowFactor(), uShadowStrength) : 1.0;
  vec3 lit = base.rgb * (uAmbient + uLightColor * ndl * shade) + vEmissive;
  fragColor = vec4(lit, base.a);
}
)";

// Keeps the attribute locations and matrix order of kLitVertex; if the two transforms differed,
// shadows would shift away from their casters.
const char* const kDepthVertex = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 3) in vec4 aModel0;
layout(location = 4) in vec4 aModel1;
layout(location = 5) in vec4 aModel2;
layout(location = 6) in vec4 aModel3;
uniform mat4 uLightViewProj;
void main() {
  gl_Position = uLightViewProj * mat4(aModel0, aModel1, aModel2, aModel3) * vec4(aPosition, 1.0);
}
)";

const char* const kDepthFragment = R"(
out vec4 fragColor;
void main() { fragColor = vec4(1.0); }
)";

// Screen quads, world quads, billboards and lines: uv.x < 0 marks a solid-colour vertex.
const char* const kSpriteVertex = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform mat4 uViewProj;
out vec2 vUv;
out vec4 vColor;
void main() {
  vUv = aUv;
  vColor = aColor;
  gl_Position = uViewProj * vec4(aPosition, 1.0);
}
)";

// Give all vertices of a primitive the same kind of uv: interpolating x from -1 to 1 would turn
// half of it solid and half textured.
const char* const kSpriteFragment = R"(
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uTexture;
out vec4 fragColor;
void main() {
  fragColor = vUv.x < 0.0 ? vColor : vColor * texture(uTexture, vUv);
}
)";

}  // namespace vorkan::engine::shaders
