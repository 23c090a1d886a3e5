// Hooks that the benchmark binary puts in front of the C library for every
// library loaded into the process, the control library included: a count of
// heap allocations, and a sleep that can be replaced by a note.
#pragma once

#include <cstdint>

namespace bench {

// Allocations (malloc, calloc, realloc, the aligned forms and operator new,
// which goes through malloc) made since the process started, by any thread.
std::uint64_t allocationCount() noexcept;

// While replaced, nanosleep() and clock_nanosleep() return at once and hand
// the sleep, in whole milliseconds, to `replacement`; otherwise they sleep.
using SleepReplacement = void (*)(std::uint32_t milliseconds);
void replaceSleep(SleepReplacement replacement) noexcept;
void restoreSleep() noexcept;

// The real sleep, for the code of the benchmark itself.
void realSleepUs(std::uint32_t microseconds) noexcept;

}  // namespace bench
