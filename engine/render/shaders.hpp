#pragma once
// GLSL sources of the renderer. Each body is written to compile both as GLSL 3.30 core and
// as GLSL ES 3.00 (explicit attribute locations, one `out` colour, precision statements, no
// desktop-only built-ins); ShaderSource prepends the matching #version line.
#include <string>

namespace vorkan::engine::shaders {

extern const char* const kLitVertex;
extern const char* const kLitFragment;
extern const char* const kDepthVertex;
extern const char* const kDepthFragment;
extern const char* const kSpriteVertex;
extern const char* const kSpriteFragment;

std::string ShaderSource(const char* body, bool gles);
// Compiles and links every program in the current context (GLSL ES 3.00 when `gles`); false
// with the compiler's message in `error` when one fails.
bool CompileAll(bool gles, std::string* error);

}  // namespace vorkan::engine::shaders
