// The process-wide counter's generation: what a reader that keeps the
// counter's frequency checks at every reading, so that it reads the
// frequency again only when the counter was replaced.
#pragma once

#include <cstdint>

namespace tessaly
{

// Changes whenever the process-wide counter is replaced, and only then: a
// reader that keeps the frequency it read with this number may go on using
// it for as long as the number stays the same.
uint64_t CounterGeneration();

// PerformanceCounter and CounterGeneration in one call (the generation read
// first), for a reader that needs both at every reading.
uint64_t PerformanceCounterAndGeneration(uint64_t& generation);

} // namespace tessaly
