#pragma once
// One fuzz input for the input-script reader: any bytes either load as a timeline that then
// replays into an Input for 120 frames, or are refused with a ContentError. Anything else
// (another exception, a crash, a broken invariant) is a defect.
#include <cstddef>
#include <cstdint>

namespace vorkan::engine {

void FuzzInputScript(const uint8_t* data, size_t size);

}  // namespace vorkan::engine
