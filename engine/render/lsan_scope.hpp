#pragma once
// Under AddressSanitizer: allocations that SDL, D-Bus and the GL driver make while a window and
// a context are set up, and never free (process-lifetime caches), are not reported as leaks.
// Everything else stays checked. No effect in other builds.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
namespace vorkan::engine {
using DriverAllocationScope = __lsan::ScopedDisabler;
}
#else
namespace vorkan::engine {
struct DriverAllocationScope {};
}  // namespace vorkan::engine
#endif
