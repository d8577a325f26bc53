// Makes the allocation of a pass's frame fail, for tests of that failure.
#pragma once

namespace frame_allocation {

/// The next allocation of exactly one frame's size (65,536 16-bit samples,
/// through operator new[]) throws std::bad_alloc; later ones succeed.
void FailNext();

}  // namespace frame_allocation
