// The allocation count and the replaceable sleep. Both work by interposition:
// a function that the executable defines takes the place of the C library's
// for every shared library of the process, so the control library's calls
// arrive here without its knowing.
#include "hooks.h"

#include <dlfcn.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <new>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* pointer);
}

namespace {

std::atomic<std::uint64_t> gAllocations{0};
std::atomic<bench::SleepReplacement> gSleepReplacement{nullptr};

void counted() noexcept { gAllocations.fetch_add(1, std::memory_order_relaxed); }

using ClockNanosleep = int (*)(clockid_t, int, const timespec*, timespec*);

// The C library's own sleep, found once; the dynamic loader may allocate
// while it looks, which the count tolerates because it happens only once.
ClockNanosleep realClockNanosleep() noexcept {
  static const ClockNanosleep real =
      reinterpret_cast<ClockNanosleep>(dlsym(RTLD_NEXT, "clock_nanosleep"));
  return real;
}

std::uint32_t wholeMilliseconds(const timespec* duration) noexcept {
  return static_cast<std::uint32_t>(duration->tv_sec * 1000 + duration->tv_nsec / 1000000);
}

}  // namespace

namespace bench {

std::uint64_t allocationCount() noexcept { return gAllocations.load(std::memory_order_relaxed); }

void replaceSleep(SleepReplacement replacement) noexcept { gSleepReplacement.store(replacement); }
void restoreSleep() noexcept { gSleepReplacement.store(nullptr); }

void realSleepUs(std::uint32_t microseconds) noexcept {
  timespec duration{static_cast<time_t>(microseconds / 1000000u),
                    static_cast<long>(microseconds % 1000000u) * 1000L};
  realClockNanosleep()(CLOCK_MONOTONIC, 0, &duration, nullptr);
}

}  // namespace bench

// Visible to the dynamic linker, so that they take the C library's place for
// every shared library too.
#define HOOK __attribute__((visibility("default")))

extern "C" {

HOOK void* malloc(std::size_t size) {
  counted();
  return __libc_malloc(size);
}
HOOK void* calloc(std::size_t count, std::size_t size) {
  counted();
  return __libc_calloc(count, size);
}
HOOK void* realloc(void* pointer, std::size_t size) {
  counted();
  return __libc_realloc(pointer, size);
}
HOOK void* memalign(std::size_t alignment, std::size_t size) {
  counted();
  return __libc_memalign(alignment, size);
}
HOOK void* aligned_alloc(std::size_t alignment, std::size_t size) {
  counted();
  return __libc_memalign(alignment, size);
}
HOOK int posix_memalign(void** pointer, std::size_t alignment, std::size_t size) {
  counted();
  void* allocated = __libc_memalign(alignment, size);
  if (allocated == nullptr) return ENOMEM;
  *pointer = allocated;
  return 0;
}
HOOK void free(void* pointer) { __libc_free(pointer); }

HOOK int clock_nanosleep(clockid_t clock, int flags, const timespec* request, timespec* remaining) {
  if (bench::SleepReplacement replacement = gSleepReplacement.load()) {
    if (flags == 0 && request != nullptr) replacement(wholeMilliseconds(request));
    return 0;
  }
  return realClockNanosleep()(clock, flags, request, remaining);
}

HOOK int nanosleep(const timespec* request, timespec* remaining) {
  if (bench::SleepReplacement replacement = gSleepReplacement.load()) {
    if (request != nullptr) replacement(wholeMilliseconds(request));
    return 0;
  }
  const int error = realClockNanosleep()(CLOCK_MONOTONIC, 0, request, remaining);
  if (error == 0) return 0;
  errno = error;
  return -1;
}

}  // extern "C"

// operator new goes through malloc above and is counted there; these only
// make sure that every form of it does.
HOOK void* operator new(std::size_t size) {
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
HOOK void* operator new[](std::size_t size) { return operator new(size); }
HOOK void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size ? size : 1);
}
HOOK void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size ? size : 1);
}
HOOK void operator delete(void* p) noexcept { std::free(p); }
HOOK void operator delete[](void* p) noexcept { std::free(p); }
HOOK void operator delete(void* p, std::size_t) noexcept { std::free(p); }
HOOK void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
