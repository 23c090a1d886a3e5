#include "common/capture_options.h"

#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "common/number_check.h"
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
  app.add_option("--record-keep", options.recordKeep,
                 "Record in a ring of files: at the size limit go on in a new FILE, and keep the "
                 "last LAST files (FILE, FILE.1 the newest full one, ...)")
      ->check(CLI::Range(1, 1000))
      ->type_name("LAST");
  app.add_option("--replay-match", options.replayMatch,
                 "How --replay matches the run to the capture: strict (every bridge operation, "
                 "the default) or requests (the frames and answers alone; docs/capture.md)")
      ->check(CLI::IsMember({"strict", "requests"}))
      ->type_name("HOW");
}

namespace {

// The option or variable that names a file, and the file it names (empty when
// neither does).
struct NamedFile {
  std::string source;
  std::string path;
};

NamedFile givenOrInEnvironment(const std::string& given, const char* option, const char* variable) {
  if (!given.empty()) return {option, given};
  return {variable, environmentUtf8(variable).value_or("")};
}

// Whether two names lead to one file: the same device and inode, whatever
// the names (a hard link, a relative and an absolute path).
bool sameFile(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  std::error_code ec;
  return std::filesystem::equivalent(pathFromUtf8(a), pathFromUtf8(b), ec);
}

// Why the recording must not go where it was asked to, or empty: onto the
// capture being replayed, or onto the virtual unit's state.
std::string refusedRecording(const GlobalOptions& options) {
  const NamedFile record = givenOrInEnvironment(options.recordFile, "--record", "SOLVIC_RECORD");
  const NamedFile replay =
      givenOrInEnvironment(options.replayFile, "--replay", "SOLVIC_VIRTUAL_REPLAY");
  const NamedFile state =
      givenOrInEnvironment(options.stateFile, "--state", "SOLVIC_VIRTUAL_STATE");
  for (const NamedFile* other : {&replay, &state}) {
    if (!sameFile(record.path, other->path)) continue;
    return record.source + ": " + record.path + " is the file that " + other->source +
           " names, which a recording never writes over; record to another file";
  }
  return {};
}

// Says so when the capture to replay was recorded by another version of the
// library: a difference may then come from the library, not from the unit.
void warnOfAnotherLibrary(const std::string& file) {
  std::FILE* in = openFile(file, "rb");
  if (in == nullptr) return;  // the drop-in says why it cannot be read
  // The first line, bounded as a capture's lines are.
  std::string first;
  for (int c; first.size() < 16 * 1024 && (c = std::fgetc(in)) != EOF && c != '\n';)
    first.push_back(static_cast<char>(c));
  std::fclose(in);
  const nlohmann::json header = nlohmann::json::parse(first, nullptr, false);
  if (!header.is_object() || !header.contains("library") || !header["library"].is_string()) return;
  const std::string recorded = header["library"].get<std::string>();
  if (recorded == solvicLibraryVersion()) return;
  std::fprintf(stderr,
               "solvic: %s was recorded by library %s, and this is library %s: where the run "
               "differs, the library may have changed, not the unit\n",
               utf8FromPath(pathFromUtf8(file).filename()).c_str(),
               quotedForMessage(recorded).c_str(), solvicLibraryVersion());
}

}  // namespace

bool prepareCapture(const GlobalOptions& options, std::string& error) {
  if (std::string refused = refusedRecording(options); !refused.empty()) {
    // A recording that SOLVIC_RECORD began has not touched the file yet.
    solvicRecordTo(nullptr);
    error = std::move(refused);
    return false;
  }
  if (!options.replayMatch.empty())
    setEnvironmentUtf8("SOLVIC_VIRTUAL_REPLAY_MATCH", options.replayMatch);
  if (!options.replayFile.empty()) {
    warnOfAnotherLibrary(options.replayFile);
    std::error_code ec;
    setEnvironmentUtf8("SOLVIC_VIRTUAL_REPLAY", utf8FromPath(std::filesystem::absolute(
                                                    pathFromUtf8(options.replayFile), ec)));
  }
  if (options.recordFile.empty()) return true;
  if (!options.recordKeep.empty()) setEnvironmentUtf8("SOLVIC_RECORD_KEEP", options.recordKeep);
  if (solvicRecordTo(options.recordFile.c_str())) return true;
  error = std::string("--record: ") + solvicLastFailureText();
  return false;
}

int withRecordingEnded(int status) {
  // The recorder said on standard error why it stopped, as it stopped.
  if (solvicRecordEnd(status)) return status;
  return status == kExitSuccess ? kExitFailed : status;
}

int withReplayChecked(const GlobalOptions& options, int status) {
  if (options.replayFile.empty()) return status;
  using Outcome = std::int32_t (*)(char*, std::uint32_t);
  const auto outcome =
      reinterpret_cast<Outcome>(virtualDropinControl("solvicVirtualReplayOutcome"));
  if (outcome == nullptr) return status;
  char text[2048] = {};
  const std::int32_t kind = outcome(text, sizeof text);
  // The drop-in said what went wrong as it happened; a reading error too.
  if (kind == SOLVIC_VIRTUAL_REPLAY_MISMATCH || kind == SOLVIC_VIRTUAL_REPLAY_UNREADABLE)
    return status == kExitSuccess ? kExitFailed : status;
  // Operations left over: this run is not the one recorded (a call fewer),
  // which a test replaying the capture must not take for a success.
  if (kind == SOLVIC_VIRTUAL_REPLAY_UNFINISHED) {
    std::fputs(text, stderr);
    return status == kExitSuccess ? kExitFailed : status;
  }
  return status;
}

}  // namespace solvic::cli
