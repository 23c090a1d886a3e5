#include "link/recording_bridge.h"

#include <cstring>
#include <ctime>

#include "link/capture_file.h"

namespace solvic::link {
namespace {

// Room kept for the line that says the limit was reached.
constexpr std::uint64_t kStopLineRoom = 160;
// In a ring of files, how far before its limit a file ends at the next
// request: room for the answer and the queue queries of the one in flight.
constexpr std::uint64_t kRingSlack = 64 * 1024;

std::size_t stringLength(const char* buffer, std::size_t capacity) noexcept {
  const void* nul = std::memchr(buffer, '\0', capacity);
  return nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - buffer) : capacity;
}

void copyText(char* to, std::size_t capacity, const char* from) noexcept {
  if (capacity == 0) return;
  std::size_t n = 0;
  for (; from[n] != '\0' && n + 1 < capacity; ++n) to[n] = from[n];
  to[n] = '\0';
}

}  // namespace

struct RecordingTrampolines {
  static RecordingBridge& self(void* context) { return *static_cast<RecordingBridge*>(context); }
  static const UsbBridge& inner(void* context) { return *self(context).inner_; }

  static CaptureLineBuilder& head(CaptureLineBuilder& line, const char* op, std::uint64_t us) {
    return line.text("op", op).number("us", us);
  }

  static BridgeStatus getNumDevices(void* c, std::uint32_t* count) {
    const std::uint64_t us = self(c).beginOperation();
    const BridgeStatus status = inner(c).getNumDevices(inner(c).context, count);
    CaptureLine line;
    head(line, "getNumDevices", us).signedNumber("status", status).number("count", *count);
    self(c).emit(line);
    return status;
  }
  static BridgeStatus getProductString(void* c, std::uint32_t index, char* buffer,
                                       std::uint32_t option) {
    const std::uint64_t us = self(c).beginOperation();
    const BridgeStatus status = inner(c).getProductString(inner(c).context, index, buffer, option);
    CaptureLine line;
    head(line, "getProductString", us).number("index", index).number("option", option);
    line.signedNumber("status", status)
        .hex("bytes", reinterpret_cast<const std::uint8_t*>(buffer),
             stringLength(buffer, kDeviceStringSize));
    self(c).emit(line);
    return status;
  }
  static BridgeStatus open(void* c, std::uint32_t index, BridgeHandle* handle) {
    const std::uint64_t us = self(c).beginOperation();
    const BridgeStatus status = inner(c).open(inner(c).context, index, handle);
    CaptureLine line;
    head(line, "open", us).number("index", index).signedNumber("status", status);
    line.number("handle", *handle);
    self(c).emit(line);
    return status;
  }
  static BridgeStatus close(void* c, BridgeHandle handle) {
    const std::uint64_t us = self(c).beginOperation();
    const BridgeStatus status = inner(c).close(inner(c).context, handle);
    CaptureLine line;
    head(line, "close", us).number("handle", handle).signedNumber("status", status);
    self(c).emit(line);
    return status;
  }
  static BridgeStatus read(void* c, BridgeHandle handle, std::uint8_t* buffer, std::uint32_t wanted,
                           std::uint32_t* got) {
    const std::uint64_t us = self(c).beginOperation();
    const BridgeStatus status = inner(c).read(inner(c).context, handle, buffer, wanted, got);
    // A bridge that claims more than was asked for delivered `wanted` at most.
    const std::uint32_t delivered = *got < wanted ? *got : wanted;
    CaptureLine line;
    head(line, "read", us).number("handle", handle).number("wanted", wanted);
    line.signedNumber("status", status).number("got", *got).hex("bytes", buffer, delivered);
    self(c).emit(line);
    return status;
  }
  static BridgeStatus write(void* c, BridgeHandle handle, const std::uint8_t* frame,
                            std::uint32_t length, std::uint32_t* written) {
    const std::uint64_t us = self(c).beginOperation();
    const BridgeStatus status = inner(c).write(inner(c).context, handle, frame, length, written);
    CaptureLine line;
    head(line, "write", us).number("handle", handle);
    if (length <= kCaptureMaxFrame) {
      line.hex("bytes", frame, length);
    } else {
      // Longer than any request: the length alone, which replay refuses.
      line.number("length", length);
    }
    line.signedNumber("status", status).number("written", *written);
    self(c).startsRequest_ = true;
    self(c).emit(line);
    self(c).startsRequest_ = false;
    return status;
  }
  static BridgeStatus flushBuffers(void* c, BridgeHandle handle, std::uint8_t transmit,
                                   std::uint8_t receive) {
    const std::uint64_t us = self(c).beginOperation();
    const BridgeStatus status = inner(c).flushBuffers(inner(c).context, handle, transmit, receive);
    CaptureLine line;
    head(line, "flushBuffers", us).number("handle", handle).number("transmit", transmit);
    line.number("receive", receive).signedNumber("status", status);
    self(c).emit(line);
    return status;
  }
  static BridgeStatus setTimeouts(void* c, std::uint32_t readMs, std::uint32_t writeMs) {
    const std::uint64_t us = self(c).beginOperation();
    const BridgeStatus status = inner(c).setTimeouts(inner(c).context, readMs, writeMs);
    CaptureLine line;
    head(line, "setTimeouts", us).number("readMs", readMs).number("writeMs", writeMs);
    line.signedNumber("status", status);
    self(c).emit(line);
    return status;
  }
  static BridgeStatus getTimeouts(void* c, std::uint32_t* readMs, std::uint32_t* writeMs) {
    const std::uint64_t us = self(c).beginOperation();
    const BridgeStatus status = inner(c).getTimeouts(inner(c).context, readMs, writeMs);
    CaptureLine line;
    head(line, "getTimeouts", us).signedNumber("status", status).number("readMs", *readMs);
    line.number("writeMs", *writeMs);
    self(c).emit(line);
    return status;
  }
  static BridgeStatus checkRxQueue(void* c, BridgeHandle handle, std::uint32_t* waiting,
                                   std::uint32_t* queueStatus) {
    RecordingBridge& r = self(c);
    if (r.file_ != nullptr && !r.headerWritten_) r.writeHeader();
    const std::uint64_t startUs = r.file_ != nullptr ? r.nowUs() : 0;
    const BridgeStatus status =
        inner(c).checkRxQueue(inner(c).context, handle, waiting, queueStatus);
    if (r.file_ == nullptr) return status;
    RecordingBridge::QueueRun& run = r.run_;
    if (*waiting == 0 && run.pending && run.handle == handle && run.status == status &&
        run.queueStatus == *queueStatus) {
      ++run.times;
      run.lastUs = startUs;
      r.previousUs_ = startUs;
      return status;
    }
    r.flushRun();
    const std::uint64_t us = r.sinceAt(startUs);
    if (*waiting == 0) {
      run = {true, handle, status, *queueStatus, us, startUs, startUs, 1};
      return status;
    }
    CaptureLine line;
    head(line, "checkRxQueue", us).number("handle", handle).signedNumber("status", status);
    line.number("waiting", *waiting).number("queueStatus", *queueStatus);
    r.emit(line);
    return status;
  }
};

bool RecordingBridge::start(const UsbBridge& inner, const Clock& clock, const char* path,
                            std::uint64_t limitBytes, const char* libraryVersion, char* reason,
                            std::size_t capacity, bool emptyNow) noexcept {
  stop();
  using T = RecordingTrampolines;
  inner_ = &inner;
  clock_ = &clock;
  table_ = {this,           T::getNumDevices, T::getProductString, T::open,        T::close,
            T::read,        T::write,         T::flushBuffers,     T::setTimeouts, T::getTimeouts,
            T::checkRxQueue};
  if (path == nullptr || path[0] == '\0' || std::strlen(path) >= sizeof path_) {
    copyText(reason, capacity, "no file name was given, or one over 511 bytes");
    return false;
  }
  file_ = createCaptureFile(path, emptyNow, reason, capacity);
  if (file_ == nullptr) return false;
  emptied_ = emptyNow;
  copyText(path_, sizeof path_, path);
  libraryVersion_ = libraryVersion;
  limitBytes_ = limitBytes;
  writtenBytes_ = 0;
  headerWritten_ = false;
  run_ = {};
  previousUs_ = nowUs();
  return true;
}

bool RecordingBridge::stop(std::int64_t exitStatus) noexcept {
  if (file_ != nullptr) flushRun();
  if (file_ != nullptr && headerWritten_) {
    CaptureLine line;
    line.text("end", "the recording was stopped");
    if (exitStatus != kNoExitStatus) line.signedNumber("exit", exitStatus);
    emit(line);
  }
  if (file_ != nullptr) closeFile();
  const bool whole = !failed_;
  failed_ = false;
  return whole;
}

// A close that fails may have lost what was written last (a network file
// system may only say so then): the capture is not whole, which the program
// is told as it is of a write that fails.
void RecordingBridge::closeFile() noexcept {
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (closed) return;
  failed_ = true;
  failure_ = "the file could not be closed";
  std::fprintf(stderr, "solvic: recording to %s is incomplete: %s\n", path_, failure_);
}

void RecordingBridge::failWriting(const char* why) noexcept {
  failed_ = true;
  failure_ = why;
  run_.pending = false;
  std::fprintf(stderr, "solvic: recording to %s stopped: %s\n", path_, why);
  // A full disk may have taken part of the line: without it the capture
  // still reads, to its last whole line.
  (void)cutCaptureFile(file_, writtenBytes_);
  static_cast<void>(std::fclose(file_));
  file_ = nullptr;
}

std::uint64_t RecordingBridge::nowUs() const noexcept {
  if (clock_->nowUs != nullptr) return clock_->nowUs(clock_->context);
  return std::uint64_t{clock_->tickMs(clock_->context)} * 1000u;
}

std::uint64_t RecordingBridge::beginOperation() noexcept {
  if (file_ == nullptr) return 0;
  if (!headerWritten_) writeHeader();
  flushRun();
  return sinceAt(nowUs());
}

std::uint64_t RecordingBridge::sinceAt(std::uint64_t now) noexcept {
  const std::uint64_t since = now >= previousUs_ ? now - previousUs_ : 0;
  previousUs_ = now;
  return since;
}

void RecordingBridge::flushRun() noexcept {
  if (!run_.pending) return;
  run_.pending = false;
  CaptureLine line;
  line.text("op", "checkRxQueue").number("us", run_.us).number("handle", run_.handle);
  line.signedNumber("status", run_.status).number("waiting", 0);
  line.number("queueStatus", run_.queueStatus);
  if (run_.times > 1) line.number("times", run_.times).number("spanUs", run_.lastUs - run_.firstUs);
  emit(line);
}

// The first line: what made the capture, where and when, and the devices
// attached as it began. The device queries for it go to the inner table
// alone: they are not operations of the program's.
void RecordingBridge::writeHeader() noexcept {
  headerWritten_ = true;
  if (!emptied_ && !cutCaptureFile(file_, 0)) {
    failWriting("the file could not be emptied");
    return;
  }
  emptied_ = true;
  char date[32] = "unknown";
  const std::time_t now = std::time(nullptr);
  // Into a buffer of our own: std::gmtime's is shared with every other
  // thread of the program.
  std::tm utc{};
#if defined(_WIN32)
  const bool known = gmtime_s(&utc, &now) == 0;
#else
  const bool known = gmtime_r(&now, &utc) != nullptr;
#endif
  if (known) (void)std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%SZ", &utc);  // always fits

  CaptureHeaderLine line;
  line.text("format", "solvic-capture").number("version", kCaptureFormatVersion);
  line.text("library", libraryVersion_).text("platform", capturePlatformName()).text("date", date);
  // What ran: the program and its arguments, for whoever replays it.
  char command[2048];
  const std::size_t commandLength = captureCommandLine(command, sizeof command);
  line.beginArray("command");
  for (std::size_t at = 0; at < commandLength;) {
    const std::size_t length = stringLength(command + at, commandLength - at);
    line.escapedItem({command + at, length});
    at += length + 1;
  }
  line.endArray();
  std::uint32_t count = 0;
  const UsbBridge& bridge = *inner_;
  const bool counted = bridge.getNumDevices(bridge.context, &count) == kBridgeOk;
  // A bridge library that could not be loaded: the loader's words, which the
  // failed count alone does not tell.
  const char* notLoaded = !counted && library_ != nullptr && library_->notLoadedReason != nullptr
                              ? library_->notLoadedReason(library_->context)
                              : nullptr;
  if (notLoaded != nullptr)
    line.escapedText("bridgeNotLoaded", {notLoaded, stringLength(notLoaded, 768)});
  line.beginArray("devices");
  // Devices whose strings do not fit the line are left out, and counted:
  // the line is whole, and says what it lacks.
  constexpr std::uint32_t kListedAtMost = 16;
  constexpr std::size_t kRoomForTheCount = 48;
  std::uint32_t listed = 0;
  for (std::uint32_t index = 0; counted && index < count && index < kListedAtMost; ++index) {
    const CaptureLineBuilder::Mark before = line.mark();
    line.beginObject().number("index", index);
    static constexpr struct {
      const char* key;
      std::uint32_t option;
    } kStrings[] = {{"serial", kSerialNumberString},
                    {"description", kDescriptionString},
                    {"link", kLinkNameString}};
    for (const auto& each : kStrings) {
      char buffer[kDeviceStringSize] = {};
      if (bridge.getProductString(bridge.context, index, buffer, each.option) != kBridgeOk)
        buffer[0] = '\0';
      line.text(each.key, {buffer, stringLength(buffer, kDeviceStringSize)});
    }
    line.endObject();
    if (line.overflowed() || line.size() + kRoomForTheCount > kCaptureHeaderCapacity) {
      line.rollBack(before);
      break;
    }
    ++listed;
  }
  line.endArray();
  if (counted && count > listed) line.number("devicesLeftOut", count - listed);
  emit(line);
  previousUs_ = nowUs();
}

void RecordingBridge::emit(CaptureLineBuilder& line) noexcept {
  if (file_ == nullptr) return;
  const std::string_view bytes = line.finish();
  if (line.overflowed()) {
    failWriting("a line was longer than a capture's line");
    return;
  }
  const bool ringTurns = keep_ != 0 && startsRequest_ && limitBytes_ > kRingSlack &&
                         writtenBytes_ + bytes.size() > limitBytes_ - kRingSlack;
  if (ringTurns) {
    startsRequest_ = false;
    if (!rotate()) return;
    writeHeader();
    if (file_ == nullptr) return;
  } else if (writtenBytes_ + bytes.size() + kStopLineRoom > limitBytes_) {
    stopAtLimit();
    return;
  }
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    // Said once: the capture is known to be incomplete, however the close goes.
    failWriting("the file could not be written");
    return;
  }
  writtenBytes_ += bytes.size();
}

void RecordingBridge::stopAtLimit() noexcept {
  const std::uint64_t megabytes = limitBytes_ / (1024u * 1024u);
  run_.pending = false;
  std::fprintf(stderr,
               "solvic: recording to %s stopped at its limit of %llu MB "
               "(SOLVIC_RECORD_MAX_MB); the program goes on unrecorded\n",
               path_, static_cast<unsigned long long>(megabytes));
  CaptureLine line;
  line.text("stopped", "the size limit was reached").number("limitMb", megabytes);
  const std::string_view bytes = line.finish();
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    failWriting("its last line could not be written");
    return;
  }
  closeFile();
}

}  // namespace solvic::link
