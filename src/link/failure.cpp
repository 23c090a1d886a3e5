#include "link/failure.h"

#include <cstring>

namespace solvic::link {

// What every call touches: kept apart from the sentence, so that a call that
// succeeds touches these few bytes alone (looked up once per call, by
// beginCall()).
struct ThreadRecord {
  bool insideCall;
  SOLVIC_FAILURE kind;
};

namespace {

// The sentence of the failure, touched only when a call fails or the text is
// asked for.
struct FailureSentence {
  std::size_t length;
  bool cut;
  char text[kFailureTextCapacity];
};

constexpr std::string_view kCut = "...";

// Both in the dynamic TLS model that the compiler gives a shared library by
// default. No initial-exec access, not even for the small record: one such
// access marks the whole library as needing static TLS (DF_STATIC_TLS), and
// the loader then has to find room for all of this library's thread-locals,
// sentence included, in the small surplus that it keeps for libraries loaded
// late, which another library loaded earlier (Python's ctypes loads many) may
// have used up, so that dlopen fails. Reaching them costs one call into the
// loader per function that touches them. This code allocates nothing; for a
// library loaded late, the loader makes each thread's block when the thread
// first reaches it.
thread_local ThreadRecord tRecord{};
thread_local FailureSentence tSentence{};
// The builder has no state of its own: it appends to this thread's sentence.
FailureText gBuilder;

}  // namespace

FailureText& FailureText::text(std::string_view piece) noexcept {
  FailureSentence& record = tSentence;
  if (record.cut) return *this;
  // Room for the cut mark and the terminator is always kept.
  constexpr std::size_t kLimit = kFailureTextCapacity - 1 - kCut.size();
  const std::size_t room = kLimit - record.length;
  const std::size_t taken = piece.size() < room ? piece.size() : room;
  std::memcpy(record.text + record.length, piece.data(), taken);
  record.length += taken;
  if (taken < piece.size()) {
    std::memcpy(record.text + record.length, kCut.data(), kCut.size());
    record.length += kCut.size();
    record.cut = true;
  }
  record.text[record.length] = '\0';
  return *this;
}

FailureText& FailureText::hex(std::uint8_t byte) noexcept {
  constexpr char kDigits[] = "0123456789ABCDEF";
  const char digits[] = {'0', 'x', kDigits[byte >> 4], kDigits[byte & 0x0F]};
  return text({digits, sizeof digits});
}

FailureText& FailureText::status(std::int32_t status) noexcept {
  if (status >= 0 && status <= 0xFF) return hex(static_cast<std::uint8_t>(status));
  if (status < 0) {
    text("-");
    return decimal(0u - static_cast<std::uint32_t>(status));
  }
  return decimal(static_cast<std::uint32_t>(status));
}

FailureText& FailureText::decimal(std::uint32_t value) noexcept {
  char digits[10];
  std::size_t count = 0;
  do {
    digits[sizeof digits - 1 - count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return text({digits + sizeof digits - count, count});
}

FailureText& fail(SOLVIC_FAILURE kind) noexcept {
  tRecord.kind = kind;
  FailureSentence& sentence = tSentence;
  sentence.length = 0;
  sentence.cut = false;
  sentence.text[0] = '\0';
  return gBuilder;
}

// The sentence is only read while a failure stands, so clearing the kind
// clears the record.
void clearFailure() noexcept { tRecord.kind = SOLVIC_FAILURE_NONE; }

SOLVIC_FAILURE lastFailure() noexcept { return tRecord.kind; }
const char* lastFailureText() noexcept {
  return tRecord.kind == SOLVIC_FAILURE_NONE ? "" : tSentence.text;
}

ThreadRecord* beginCall() noexcept {
  ThreadRecord& record = tRecord;
  if (record.insideCall) return nullptr;
  record.insideCall = true;
  record.kind = SOLVIC_FAILURE_NONE;
  return &record;
}

void endCall(ThreadRecord& record, bool succeeded) noexcept {
  record.insideCall = false;
  if (succeeded) record.kind = SOLVIC_FAILURE_NONE;
}

}  // namespace solvic::link
