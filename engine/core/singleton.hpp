#pragma once
// The long-lived component pattern: the first instance registers itself in its class's
// `singleton` and survives scene loads; any later copy destroys itself at creation.
#include "engine/core/engine.hpp"

namespace vorkan::engine {

// Call from Awake. Returns false when `self` is a later copy (it is then being destroyed).
template <class T>
bool ClaimSingleton(T& self, Ref<T>& singleton) {
  if (singleton && singleton.get() != &self) {
    self.scene().Destroy(self.gameObject());
    return false;
  }
  singleton = Ref<T>(std::static_pointer_cast<T>(self.shared_from_this()));
  self.engine().DontDestroyOnLoad(self.gameObject());
  return true;
}

}  // namespace vorkan::engine
