// Caller memory with nothing around it: one readable and writable page
// between two pages that may not be touched at all. A window of n bytes at
// the very end of the page, or at its very start, is exactly what a caller
// passes; a single byte read or written outside it stops the process with a
// segmentation fault.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace solvic::testing {

class GuardedPage {
 public:
  GuardedPage() {
    pageSize_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* mapping = mmap(nullptr, 3 * pageSize_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return;
    base_ = static_cast<std::uint8_t*>(mapping);
    if (mprotect(base_ + pageSize_, pageSize_, PROT_READ | PROT_WRITE) != 0) {
      munmap(base_, 3 * pageSize_);
      base_ = nullptr;
    }
  }
  ~GuardedPage() {
    if (base_) munmap(base_, 3 * pageSize_);
  }
  GuardedPage(const GuardedPage&) = delete;
  GuardedPage& operator=(const GuardedPage&) = delete;

  bool ready() const { return base_ != nullptr; }
  std::size_t pageSize() const { return pageSize_; }

  // `size` bytes that end where the inaccessible page after them begins.
  std::uint8_t* atEnd(std::size_t size) { return base_ + 2 * pageSize_ - size; }
  // `size` bytes that begin where the inaccessible page before them ends.
  std::uint8_t* afterGuard(std::size_t) { return base_ + pageSize_; }

  // Fills the whole usable page, so that what a window leaves alone is known.
  void fill(std::uint8_t value) { std::memset(base_ + pageSize_, value, pageSize_); }

 private:
  std::uint8_t* base_ = nullptr;
  std::size_t pageSize_ = 0;
};

}  // namespace solvic::testing
