#include "common/capture_options.h"

#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdio>

#include "common/system_text.h"
#include "common/virtual_state.h"
#include "solvic.h"
#include "solvic_virtual_control.h"

namespace solvic::cli {

void addCaptureOptions(CLI::App& app, GlobalOptions& options) {
  app.add_option("--record", options.recordFile,
                 "Record every bridge operation of this run to the capture FILE "
                 "(docs/capture.md)")
      ->type_name("FILE");
  app.add_option("--replay", options.replayFile,
                 "Run against the virtual unit replaying the capture FILE instead of its model")
      ->type_name("FILE");
}

bool prepareCapture(const GlobalOptions& options, std::string& error) {
  if (!options.replayFile.empty()) {
    std::error_code ec;
    setEnvironmentUtf8("SOLVIC_VIRTUAL_REPLAY", utf8FromPath(std::filesystem::absolute(
                                                    pathFromUtf8(options.replayFile), ec)));
  }
  if (options.recordFile.empty()) return true;
  if (solvicRecordTo(options.recordFile.c_str())) return true;
  error = std::string("--record: ") + solvicLastFailureText();
  return false;
}

int withReplayChecked(const GlobalOptions& options, int status) {
  if (options.replayFile.empty()) return status;
  using Outcome = std::int32_t (*)(char*, std::uint32_t);
  using Remaining = std::uint32_t (*)();
  const auto outcome =
      reinterpret_cast<Outcome>(virtualDropinControl("solvicVirtualReplayOutcome"));
  const auto remaining =
      reinterpret_cast<Remaining>(virtualDropinControl("solvicVirtualReplayRemaining"));
  if (outcome == nullptr || remaining == nullptr) return status;
  char text[2048] = {};
  const std::int32_t kind = outcome(text, sizeof text);
  // The drop-in said what went wrong as it happened; a reading error too.
  if (kind == SOLVIC_VIRTUAL_REPLAY_MISMATCH || kind == SOLVIC_VIRTUAL_REPLAY_UNREADABLE)
    return status == kExitSuccess ? kExitFailed : status;
  if (kind == 0) {
    if (const std::uint32_t left = remaining(); left != 0)
      std::fprintf(stderr,
                   "solvic: --replay: the capture holds %u more operation%s than this run made\n",
                   static_cast<unsigned>(left), left == 1 ? "" : "s");
  }
  return status;
}

}  // namespace solvic::cli
