// The ring of files of a recording that goes on past its limit
// (RecordingBridge::keepLast()).
#include <cstdio>
#include <cstring>

#include "link/capture_file.h"
#include "link/recording_bridge.h"

namespace solvic::link {

bool RecordingBridge::rotate() noexcept {
  CaptureLine line;
  line.text("stopped", "the size limit was reached; the recording goes on in a new file");
  line.number("limitMb", limitBytes_ / (1024u * 1024u));
  const std::string_view bytes = line.finish();
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    failWriting("its last line could not be written");
    return false;
  }
  closeFile();
  if (failed_) return false;
  // PATH.(last - 2) to PATH.(last - 1), ..., PATH to PATH.1.
  const auto nameOf = [this](char(&name)[sizeof path_ + 12], std::uint32_t k) {
    const std::size_t length = std::strlen(path_);  // under 512, as start() checked
    std::memcpy(name, path_, length + 1);
    if (k == 0) return;
    char digits[11];
    std::size_t count = 0;
    do {
      digits[count++] = static_cast<char>('0' + k % 10);
      k /= 10;
    } while (k != 0);
    std::size_t at = std::strlen(name);
    name[at++] = '.';
    while (count > 0) name[at++] = digits[--count];
    name[at] = '\0';
  };
  char from[sizeof path_ + 12];
  char to[sizeof path_ + 12];
  for (std::uint32_t k = keep_ - 1; k >= 1; --k) {
    nameOf(from, k - 1);
    nameOf(to, k);
    if (!renameCaptureFile(from, to) && k == 1) {
      failed_ = true;
      failure_ = "the full file could not be renamed to make room for the next one";
      std::fprintf(stderr, "solvic: recording to %s stopped: %s\n", path_, failure_);
      return false;
    }
  }
  char reason[128] = {};
  file_ = createCaptureFile(path_, true, reason, sizeof reason);
  if (file_ == nullptr) {
    failed_ = true;
    failure_ = "the next file of the ring could not be created";
    std::fprintf(stderr, "solvic: recording to %s stopped: %s (%s)\n", path_, failure_, reason);
    return false;
  }
  writtenBytes_ = 0;
  headerWritten_ = false;
  emptied_ = true;
  return true;
}

}  // namespace solvic::link
