#pragma once
// Exact-type test of a component, for the per-frame walks of the renderer and the UI over
// thousands of objects: a type_info address comparison instead of dynamic_cast, which with
// GCC compares mangled names by strcmp. Valid for the `final` engine component types in one
// statically linked program (every type has one type_info object).
#include <typeinfo>

#include "engine/core/component.hpp"

namespace vorkan::engine {

template <class T>
T* ExactCast(Component* c) {
  static_assert(std::is_final_v<T>, "exact-type tests are only sound for final types");
  return &typeid(*c) == &typeid(T) ? static_cast<T*>(c) : nullptr;
}

}  // namespace vorkan::engine
