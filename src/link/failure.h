// Why the last call of this thread failed: a kind and one English sentence,
// kept per thread like errno and written in place, without allocating.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "solvic.h"

namespace solvic::link {

// Long enough for a sentence around a loader message and a full path; a
// longer text is cut and ends in "...".
inline constexpr std::size_t kFailureTextCapacity = 1024;

// Builds the text of the failure just recorded. Every piece is appended in
// place; what does not fit is dropped.
class FailureText {
 public:
  FailureText& text(std::string_view piece) noexcept;
  // A byte as 0xNN.
  FailureText& hex(std::uint8_t byte) noexcept;
  // A bridge status: 0xNN for the small codes the bridge reports, in decimal
  // otherwise.
  FailureText& status(std::int32_t status) noexcept;
  FailureText& decimal(std::uint32_t value) noexcept;
};

// Starts a new failure of `kind` for this thread, replacing the last one, and
// returns the builder of its text (empty at first).
FailureText& fail(SOLVIC_FAILURE kind) noexcept;

// Back to SOLVIC_FAILURE_NONE with an empty text.
void clearFailure() noexcept;

SOLVIC_FAILURE lastFailure() noexcept;
const char* lastFailureText() noexcept;

// This thread's record, handed from the start of a call to its end so that a
// call looks its thread-local storage up once.
struct ThreadRecord;

// The start of a call into the library on this thread: null when the thread
// is inside one already (so calls from inside a handler); otherwise marks it
// inside, clears the last failure and returns the thread's record.
ThreadRecord* beginCall() noexcept;
// The end of that call: a call that succeeded leaves SOLVIC_FAILURE_NONE,
// whatever a step on the way recorded.
void endCall(ThreadRecord& record, bool succeeded) noexcept;

}  // namespace solvic::link
