#include "solvic/capture/doctor_capture.h"

#include <cstdio>
#include <fstream>

#include "capture_format.h"
#include "capture_writer.h"
#include "common/context.h"
#include "common/system_text.h"
#include "solvic.h"
#include "solvic/capture/capture_redact.h"

namespace solvic::cli {

int withRedactedCapture(const std::string& file, const std::function<int()>& checks) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path target = pathFromUtf8(file);
  if (fs::exists(fs::symlink_status(target, ec)))
    return usageError("doctor --capture: " + file + " exists already; give a new file");
  // The unredacted capture lives only beside the target, and only as long as
  // this command.
  fs::path raw = target;
  raw += ".unredacted";
  if (fs::exists(fs::symlink_status(raw, ec)))
    return usageError("doctor --capture: " + utf8FromPath(raw) + " is in the way; remove it");
  if (!solvicRecordTo(utf8FromPath(raw).c_str())) {
    std::fprintf(stderr, "solvic: doctor --capture: %s\n", solvicLastFailureText());
    return kExitFailed;
  }
  int status = checks();
  // The recorder said why, as it stopped; the capture goes out all the same,
  // as far as it reached, and the run fails.
  if (!solvicRecordTo(nullptr) && status == kExitSuccess) status = kExitFailed;

  capture::ReadError error;
  std::optional<capture::Capture> read = capture::readCaptureFile(raw, error);
  fs::remove(raw, ec);
  if (!read) {
    std::fprintf(stderr, "solvic: doctor --capture: the capture came out unreadable: %s\n",
                 error.describe(file).c_str());
    return kExitFailed;
  }
  const RedactionCount count = redactCapture(*read);
  std::ofstream out(target, std::ios::binary);
  capture::writeCapture(*read, out);
  out.flush();
  if (!out) {
    std::fprintf(stderr, "solvic: doctor --capture: %s could not be written\n", file.c_str());
    return kExitFailed;
  }
  std::fprintf(stderr,
               "solvic: the capture of these checks is in %s (%s); attach it to the report\n",
               file.c_str(), describeRedaction(count).c_str());
  return status;
}

}  // namespace solvic::cli
