// The capture reader on any bytes, and on what it takes: a capture it reads
// is written back and must read back the same, and showing and redacting it
// must not fail. The kept captures of tests/captures are its corpus.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "capture_format.h"
#include "capture_writer.h"
#include "solvic/capture/capture_redact.h"
#include "solvic/capture/capture_show.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace solvic;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  capture::ReadError error;
  std::optional<capture::Capture> read = capture::readCapture(in, error);
  if (!read) {
    if (error.message.empty()) __builtin_trap();
    return 0;
  }
  std::ostringstream written;
  capture::writeCapture(*read, written);
  std::istringstream again(written.str());
  std::optional<capture::Capture> reread = capture::readCapture(again, error);
  if (!reread || reread->operations.size() != read->operations.size()) __builtin_trap();
  std::ostringstream rewritten;
  capture::writeCapture(*reread, rewritten);
  if (rewritten.str() != written.str()) __builtin_trap();
  (void)cli::showCapture(*read);
  (void)cli::redactCapture(*read);
  return 0;
}
