/*
 * Plays a recorded capture of device-library calls back to a program, answering from the recording
 * as long as the program makes the same calls. An entry point packs its arguments into an
 * Operation and hands it to match(), which compares it with the recorded operation at next_, may
 * wait to keep the recorded rhythm, and returns the operation whose results are copied out. Runs
 * of empty queue queries are matched loosely, because the number of polls depends on timing. The
 * first call that does not fit sets outcome_ and is reported; from then on match() returns null
 * and callers get fixed "gone" answers. State shared between calls is guarded by mutex_.
 */
#include "capture_replay.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

#include "bridge_status.h"

namespace solvic::virtual_unit {
namespace {

using capture::Op;
using capture::Operation;

// A pause shorter than this is not slept: a sleep costs about as much.
constexpr auto kShortestPause = std::chrono::microseconds(200);

// Splits the hex text into pairs of digits, so "102030" becomes "10 20 30". hexDiff() relies on
// this width of two digits and one blank per byte to place its carets.
std::string spaced(const std::vector<std::uint8_t>& bytes) {
  std::string hex = capture::toHex(bytes);
  std::string text;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    if (i != 0) text += ' ';
    text += hex.substr(i, 2);
  }
  return text;
}

}  // namespace

// The operation and the arguments that a call must match.
std::string describe(const Operation& op) {
  // The arguments listed per operation are the ones that sameCall() compares; keep the two
  // switches in step, or a report can show two calls that look alike. A read with handle 1 and 62
  // bytes wanted gives the operation name followed by " (handle 1, wanted 62)".
  std::string text(capture::opName(op.op));
  const auto number = [](std::string_view name, std::uint64_t value) {
    return std::string(name) + " " + std::to_string(value);
  };
  std::vector<std::string> parts;
  switch (op.op) {
    case Op::kGetProductString:
      parts = {number("index", op.index), number("option", op.option)};
      break;
    case Op::kOpen:
      parts = {number("index", op.index)};
      break;
    case Op::kClose:
    case Op::kCheckRxQueue:
      parts = {number("handle", op.handle)};
      break;
    case Op::kRead:
      parts = {number("handle", op.handle), number("wanted", op.wanted)};
      break;
    case Op::kWrite:
      parts = {number("handle", op.handle), "bytes " + spaced(op.bytes)};
      break;
    case Op::kFlushBuffers:
      parts = {number("handle", op.handle), number("transmit", op.transmit),
               number("receive", op.receive)};
      break;
    case Op::kSetTimeouts:
      parts = {number("readMs", op.readMs), number("writeMs", op.writeMs)};
      break;
    default:
      break;
  }
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? " (" : ", ") + parts[i];
  if (!parts.empty()) text += ")";
  return text;
}

namespace {

// A handle recorded on a 64-bit system and replayed on a 32-bit one comes
// back from the library as its low half: it is the same handle.
bool sameHandle(std::uint64_t recorded, std::uint64_t call) {
  // With a 32-bit uintptr_t, a recorded 0x100000005 and a call with 5 both become 5 and match.
  // With a 64-bit one the casts drop nothing, and the full values must agree.
  return static_cast<std::uintptr_t>(recorded) == static_cast<std::uintptr_t>(call);
}

// Compares only what the caller passes in. Bytes count for a write, where they are input, but not
// for a read or a product string, where they are the recorded answer. Operations without arguments
// to compare match on the operation alone.
bool sameCall(const Operation& recorded, const Operation& call) {
  if (recorded.op != call.op) return false;
  switch (call.op) {
    case Op::kGetProductString:
      return recorded.index == call.index && recorded.option == call.option;
    case Op::kOpen:
      return recorded.index == call.index;
    case Op::kClose:
    case Op::kCheckRxQueue:
      return sameHandle(recorded.handle, call.handle);
    case Op::kRead:
      return sameHandle(recorded.handle, call.handle) && recorded.wanted == call.wanted;
    case Op::kWrite:
      return sameHandle(recorded.handle, call.handle) && recorded.bytes == call.bytes;
    case Op::kFlushBuffers:
      return sameHandle(recorded.handle, call.handle) && recorded.transmit == call.transmit &&
             recorded.receive == call.receive;
    case Op::kSetTimeouts:
      return recorded.readMs == call.readMs && recorded.writeMs == call.writeMs;
    default:
      return true;
  }
}

// The entry point must fill in the arguments that sameCall() checks for this operation before it
// calls match().
Operation callOf(Op op) {
  Operation call;
  call.op = op;
  return call;
}

}  // namespace

// For expected 01 02 03 and got 01 05, carets stand under the second and third columns: 02 differs
// from 05, and 03 has no counterpart. The labels of both lines and the caret indent have the same
// width, so the columns line up.
std::string hexDiff(const std::vector<std::uint8_t>& expected,
                    const std::vector<std::uint8_t>& got) {
  std::string carets;
  const std::size_t longest = std::max(expected.size(), got.size());
  for (std::size_t i = 0; i < longest; ++i) {
    const bool differs = i >= expected.size() || i >= got.size() || expected[i] != got[i];
    carets += i == 0 ? "" : " ";
    carets += differs ? "^^" : "  ";
  }
  while (!carets.empty() && carets.back() == ' ') carets.pop_back();
  std::string text = "  expected " + spaced(expected) + "\n  got      " + spaced(got) +
                     "\n           " + carets + "\n";
  if (expected.size() != got.size())
    text += "  (" + std::to_string(expected.size()) + " bytes expected, " +
            std::to_string(got.size()) + " came)\n";
  return text;
}

// The capture is taken over by value because run_ and the results of match() point into its
// operations; the list must not change while a replay is under way.
CaptureReplay::CaptureReplay(capture::Capture capture, std::string name, bool paced, Report report,
                             bool byRequests, std::uint64_t pauseCapUs)
    : capture_(std::move(capture)),
      name_(std::move(name)),
      paced_(paced),
      report_(std::move(report)),
      byRequests_(byRequests),
      pauseCapUs_(pauseCapUs) {
  if (!report_) report_ = [](const std::string& text) { std::fputs(text.c_str(), stderr); };
}

// Setting outcome_ makes the stop permanent, since match() turns away later calls before looking
// at the capture. next_ stays on the operation that did not fit. The report callback runs while
// the entry point still holds mutex_.
void CaptureReplay::mismatch(const Operation& expected, const Operation& got) {
  outcome_ = Outcome::kMismatch;
  report_text_ = "solvic virtual replay: " + name_ + ":" + std::to_string(expected.line) +
                 ": the capture has " + describe(expected) + " here, but the library made " +
                 describe(got) + "; the replay stops, and the unit is gone from here on\n";
  // Writes can also differ in the handle alone; the two byte lines are then equal and the caret
  // line is empty.
  if (expected.op == got.op && expected.op == Op::kWrite)
    report_text_ += hexDiff(expected.bytes, got.bytes);
  report_(report_text_);
}

void CaptureReplay::endedEarly(const Operation& got) {
  outcome_ = Outcome::kEndedEarly;
  const std::size_t last = capture_.operations.empty() ? 1 : capture_.operations.back().line;
  report_text_ = "solvic virtual replay: " + name_ + ":" + std::to_string(last) +
                 (capture_.cut() ? ": the capture was cut here (its program ended without ending "
                                   "the recording: killed, or crashed)"
                                 : ": the capture ends here") +
                 ", but the library went on with " + describe(got) +
                 "; the unit is gone from here on\n";
  report_(report_text_);
}

// Waits until the recorded pause since the previous answer has passed, cut to pauseCapUs_. With
// 5000 us recorded and a cap of 2000, the call is due 2000 us after the last answer; if the
// program itself already used 1900, the remaining 100 is below kShortestPause and no sleep
// happens.
void CaptureReplay::pace(const Operation& recorded) {
  if (!paced_) return;
  const auto due = previousCall_ + std::chrono::microseconds(std::min(recorded.us, pauseCapUs_));
  if (due - Clock::now() >= kShortestPause) std::this_thread::sleep_until(due);
}

// Returns the operation to answer with, or null once the replay has stopped. The caller must hold
// mutex_ and keep it while it reads the result, which can be noAnswer_, a member that a later call
// overwrites.
const Operation* CaptureReplay::match(const Operation& call) {
  if (outcome_ != Outcome::kRunning) return nullptr;
  if (byRequests_) return matchRequest(call);
  const auto& ops = capture_.operations;
  const Operation* answer = nullptr;
  // Goes round again only after skipping an empty query; the other paths set an answer or return.
  while (answer == nullptr) {
    const bool asksQueue = call.op == Op::kCheckRxQueue;
    // The caller keeps asking where the capture has moved on (or ended):
    // the wait it recorded was shorter than this one.
    const auto extendsRun = [&] {
      return asksQueue && run_ != nullptr && sameHandle(run_->handle, call.handle);
    };
    if (next_ >= ops.size()) {
      // Tested before the cut and the early end, so a program that polls on after a final recorded
      // wait keeps getting that wait's empty answer instead of stopping the replay.
      if (extendsRun()) {
        answer = run_;
        break;
      }
      // A capture cut while its program waited for an answer (killed in the
      // wait, its run of queue queries never written): no answer came, for
      // as long as the program asks.
      if (asksQueue && capture_.cut()) {
        noAnswer_.op = Op::kCheckRxQueue;
        noAnswer_.handle = call.handle;
        answer = &noAnswer_;
        break;
      }
      endedEarly(call);
      return nullptr;
    }
    const Operation& recorded = ops[next_];
    const bool emptyQuery = recorded.op == Op::kCheckRxQueue && recorded.waiting == 0;
    // Only queries that found nothing may be skipped. One that recorded waiting bytes stays in
    // place, and a different call there is a mismatch.
    if (!asksQueue && emptyQuery) {
      ++next_;  // the caller stopped waiting sooner than the capture did
      continue;
    }
    if (asksQueue && emptyQuery && sameHandle(recorded.handle, call.handle)) {
      // The first query of a run starts its clock, after the recorded pause. Later queries find
      // run_ already set and are answered without a further wait.
      if (run_ != &recorded) {
        pace(recorded);
        run_ = &recorded;
        runBegan_ = Clock::now();
        runServed_ = 0;
      }
      ++runServed_;
      const auto lasted =
          std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - runBegan_);
      // One recorded run answers many queries until its span is over. With spanUs 30000 and a cap
      // of 10000, queries in the first 10 ms leave next_ alone; the first one after that still
      // gets the empty answer but moves next_ on. Unpaced, the first query moves on at once, and
      // extendsRun() covers extra polls if the next operation does not fit.
      if (!paced_ ||
          static_cast<std::uint64_t>(lasted.count()) >= std::min(recorded.spanUs, pauseCapUs_))
        ++next_;
      answer = &recorded;
      break;
    }
    if (!sameCall(recorded, call)) {
      // A query can arrive when the capture already holds, say, a read. If it continues the last
      // run on the same handle, it gets that run's answer again and next_ stays, so the read is
      // still expected.
      if (extendsRun()) {
        answer = run_;
        break;
      }
      mismatch(recorded, call);
      return nullptr;
    }
    pace(recorded);
    // Ends the run: without this, a query made after a later call could be answered from an old
    // wait instead of being reported as a mismatch.
    run_ = nullptr;
    ++next_;
    answer = &recorded;
  }
  // Taken after any sleep, so the next pause counts from this answer, repeated answers of a run
  // included.
  previousCall_ = Clock::now();
  return answer;
}

std::int32_t CaptureReplay::getNumDevices(std::uint32_t* count) {
  // Null pointers are refused before match(), here and in the other entry points that take them,
  // so such a call uses up no recorded operation.
  if (count == nullptr) return status::kInvalidParameter;
  const std::lock_guard held(mutex_);
  const Operation* recorded = match(callOf(Op::kGetNumDevices));
  *count = recorded ? recorded->count : 0;  // gone: no device attached
  return recorded ? recorded->status : status::kOk;
}

std::int32_t CaptureReplay::getProductString(std::uint32_t index, char* buffer,
                                             std::uint32_t option) {
  if (buffer == nullptr) return status::kInvalidParameter;
  const std::lock_guard held(mutex_);
  Operation call = callOf(Op::kGetProductString);
  call.index = index;
  call.option = option;
  const Operation* recorded = match(call);
  if (recorded == nullptr) return status::kDeviceNotFound;
  // An empty vector's data() may be null, which memcpy takes for no bytes
  // either.
  if (!recorded->bytes.empty()) std::memcpy(buffer, recorded->bytes.data(), recorded->bytes.size());
  // A string that fills all kDeviceStringSize bytes gets no terminator, because it would land one
  // past that size.
  if (recorded->bytes.size() < capture::kDeviceStringSize) buffer[recorded->bytes.size()] = '\0';
  return recorded->status;
}

std::int32_t CaptureReplay::open(std::uint32_t index, std::uintptr_t* handle) {
  if (handle == nullptr) return status::kInvalidParameter;
  const std::lock_guard held(mutex_);
  Operation call = callOf(Op::kOpen);
  call.index = index;
  const Operation* recorded = match(call);
  if (recorded == nullptr) return status::kDeviceNotFound;
  *handle = static_cast<std::uintptr_t>(recorded->handle);
  return recorded->status;
}

std::int32_t CaptureReplay::close(std::uintptr_t handle) {
  const std::lock_guard held(mutex_);
  Operation call = callOf(Op::kClose);
  call.handle = handle;
  const Operation* recorded = match(call);
  // Calls on an open handle report an invalid handle once the replay has stopped, while open() and
  // getProductString() report that no device was found.
  return recorded ? recorded->status : status::kInvalidHandle;
}

std::int32_t CaptureReplay::read(std::uintptr_t handle, std::uint8_t* buffer, std::uint32_t wanted,
                                 std::uint32_t* got) {
  if (buffer == nullptr || got == nullptr) return status::kInvalidParameter;
  const std::lock_guard held(mutex_);
  Operation call = callOf(Op::kRead);
  call.handle = handle;
  call.wanted = wanted;
  const Operation* recorded = match(call);
  if (recorded == nullptr) {
    *got = 0;
    return status::kInvalidHandle;
  }
  if (!recorded->bytes.empty()) std::memcpy(buffer, recorded->bytes.data(), recorded->bytes.size());
  *got = recorded->got;
  return recorded->status;
}

std::int32_t CaptureReplay::write(std::uintptr_t handle, const std::uint8_t* frame,
                                  std::uint32_t length, std::uint32_t* written) {
  if (frame == nullptr || written == nullptr) return status::kInvalidParameter;
  const std::lock_guard held(mutex_);
  Operation call = callOf(Op::kWrite);
  call.handle = handle;
  // The frame is copied so that sameCall() can compare its length and contents; a single different
  // byte stops the replay, and mismatch() then prints both frames.
  call.bytes.assign(frame, frame + length);
  const Operation* recorded = match(call);
  *written = recorded ? recorded->written : 0;
  return recorded ? recorded->status : status::kInvalidHandle;
}

std::int32_t CaptureReplay::flushBuffers(std::uintptr_t handle, std::uint8_t transmit,
                                         std::uint8_t receive) {
  const std::lock_guard held(mutex_);
  Operation call = callOf(Op::kFlushBuffers);
  call.handle = handle;
  call.transmit = transmit;
  call.receive = receive;
  const Operation* recorded = match(call);
  return recorded ? recorded->status : status::kInvalidHandle;
}

std::int32_t CaptureReplay::setTimeouts(std::uint32_t readMs, std::uint32_t writeMs) {
  const std::lock_guard held(mutex_);
  Operation call = callOf(Op::kSetTimeouts);
  call.readMs = readMs;
  call.writeMs = writeMs;
  const Operation* recorded = match(call);
  // The time-outs are the bridge's, not the unit's: they are kept when it is gone.
  timeoutRead_ = readMs;
  timeoutWrite_ = writeMs;
  return recorded ? recorded->status : status::kOk;
}

// While the replay runs, the recorded values are returned, even if they differ from those last
// set. The kept ones serve only when match() gives nothing, and the status is then kOk.
std::int32_t CaptureReplay::getTimeouts(std::uint32_t* readMs, std::uint32_t* writeMs) {
  if (readMs == nullptr || writeMs == nullptr) return status::kInvalidParameter;
  const std::lock_guard held(mutex_);
  const Operation* recorded = match(callOf(Op::kGetTimeouts));
  *readMs = recorded ? recorded->readMs : timeoutRead_;
  *writeMs = recorded ? recorded->writeMs : timeoutWrite_;
  return recorded ? recorded->status : status::kOk;
}

std::int32_t CaptureReplay::checkRxQueue(std::uintptr_t handle, std::uint32_t* waiting,
                                         std::uint32_t* queueStatus) {
  if (waiting == nullptr || queueStatus == nullptr) return status::kInvalidParameter;
  const std::lock_guard held(mutex_);
  Operation call = callOf(Op::kCheckRxQueue);
  call.handle = handle;
  const Operation* recorded = match(call);
  *waiting = recorded ? recorded->waiting : 0;
  *queueStatus = recorded ? recorded->queueStatus : 0;
  return recorded ? recorded->status : status::kInvalidHandle;
}

// match() does not change the outcome when it uses up the last operation; only a further call that
// cannot be answered does. To learn whether the whole capture was played, look at remaining() as
// well.
CaptureReplay::Outcome CaptureReplay::outcome(std::string* text) const {
  const std::lock_guard held(mutex_);
  if (text != nullptr) *text = report_text_;
  return outcome_;
}

// Starts at next_, so after a mismatch the operation that did not fit is still looked at. counts()
// decides which operations matter.
std::size_t CaptureReplay::remaining() const {
  const std::lock_guard held(mutex_);
  std::size_t left = 0;
  for (std::size_t i = next_; i < capture_.operations.size(); ++i)
    if (counts(capture_.operations[i])) ++left;
  return left;
}

std::string CaptureReplay::unfinishedReport() const {
  // remaining() locks mutex_ itself, so it is called before the lock below is taken.
  const std::size_t left = remaining();
  const std::lock_guard held(mutex_);
  const Operation* first = nullptr;
  for (std::size_t i = next_; i < capture_.operations.size() && first == nullptr; ++i)
    if (counts(capture_.operations[i])) first = &capture_.operations[i];
  // Another thread may use up operations between the two locks, so a count above zero does not
  // prove that one is still found.
  if (left == 0 || first == nullptr) return {};
  return "solvic virtual replay: " + name_ + ":" + std::to_string(first->line) + ": the capture " +
         "holds " + std::to_string(left) + (left == 1 ? " operation" : " operations") +
         " the program did not make, from " + describe(*first) + " here on\n";
}

}  // namespace solvic::virtual_unit
