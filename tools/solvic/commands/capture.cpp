/*
 * Implements the `capture` subcommands, which work on a capture file instead of a unit.
 * addCaptureCommands declares show, check, replay and redact, and setOfflineAction stores the
 * chosen one to be run after parsing. Each of them begins with readOrReport, which prints the
 * reason when a file cannot be read, so its callers just return a failure. After that the parsed
 * capture is printed, summed up, rewritten without its private strings, or turned into a new run
 * of the tool.
 */
#include "solvic/commands/capture.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "capture_format.h"
#include "capture_writer.h"
#include "common/system_text.h"
#include "solvic/capture/capture_redact.h"
#include "solvic/capture/capture_rerun.h"
#include "solvic/capture/capture_show.h"
#include "solvic/commands/command_support.h"

namespace solvic::cli {
namespace {

// The capture at `file`, or nullopt with the error printed ("FILE:LINE: ...").
std::optional<capture::Capture> readOrReport(const std::string& file) {
  capture::ReadError error;
  std::optional<capture::Capture> read = capture::readCaptureFile(pathFromUtf8(file), error);
  if (!read) std::fprintf(stderr, "solvic: %s\n", error.describe(file).c_str());
  return read;
}

int showFile(const GlobalOptions& options, const std::string& file) {
  const std::optional<capture::Capture> read = readOrReport(file);
  if (!read) return kExitFailed;
  // The JSON is the capture itself: its first line, its operations and its
  // closing line (null for a cut capture), written one line at a time, so
  // that a capture of millions of operations takes no more memory here than
  // it took to read.
  if (options.json && options.capture == nullptr) {
    // The pieces are set inside one larger JSON object, so a line break at their end is dropped;
    // at most one is removed.
    const auto chomped = [](std::string line) {
      if (!line.empty() && line.back() == '\n') line.pop_back();
      return line;
    };
    std::fputs(("{\"header\":" + chomped(capture::headerLine(read->header)) + ",\n\"operations\":[")
                   .c_str(),
               stdout);
    // The separator goes before each element and changes after the first, so no comma trails and
    // an empty capture gives [].
    const char* separator = "\n";
    for (const capture::Operation& op : read->operations) {
      std::fputs(separator, stdout);
      std::fputs(chomped(capture::operationLine(op)).c_str(), stdout);
      separator = ",\n";
    }
    const std::string closing = chomped(capture::closingLine(*read));
    std::fputs(("],\n\"end\":" + (closing.empty() ? "null" : closing) + "}\n").c_str(), stdout);
    return kExitSuccess;
  }
  // Reached for plain text, and also when options.capture is set, since the branch above writes
  // straight to stdout.
  printResult(options, nlohmann::json::object(), showCapture(*read));
  return kExitSuccess;
}

// Reading is the check itself: a file that readCaptureFile accepts is reported as well formed, and
// the rest only describes it. A cut capture or one stopped at its limit still succeeds, with a
// remark in the text.
int checkFile(const GlobalOptions& options, const std::string& file) {
  const std::optional<capture::Capture> read = readOrReport(file);
  if (!read) return kExitFailed;
  const capture::Header& h = read->header;
  const std::size_t count = read->operations.size();
  std::string text = file + ": a well-formed capture of " + std::to_string(count) +
                     (count == 1 ? " operation" : " operations") + ", recorded by library " +
                     h.library + " on " + h.platform + " at " + h.date;
  if (read->stoppedAtLimit) text += " (recording stopped at its size limit)";
  if (read->cut()) text += " (cut: its program ended without ending the recording)";
  // A pause longer than a replay waits: the replay is shorter there.
  std::size_t longPauses = 0;
  std::size_t firstLongPause = 0;
  for (const capture::Operation& op : read->operations) {
    // A pause is either the gap before an operation or the operation's own span. One that equals
    // the cap is not counted, and an operation over the cap in both counts once.
    if (op.us <= capture::kReplayPauseCapUs && op.spanUs <= capture::kReplayPauseCapUs) continue;
    if (longPauses++ == 0) firstLongPause = op.line;
  }
  if (longPauses != 0)
    text += "; line " + std::to_string(firstLongPause) + " pauses longer than " +
            std::to_string(capture::kReplayPauseCapUs / 1'000'000) + " s" +
            (longPauses > 1 ? " (and " + std::to_string(longPauses - 1) + " more)" : "") +
            ", which a paced replay cuts to that";
  if (read->exitStatus)
    text += "; the program exited with status " + std::to_string(*read->exitStatus);
  // exitStatus becomes null in the JSON when the capture holds none, so a script can tell that
  // from a status of 0.
  printResult(
      options,
      {{"file", file},
       {"operations", count},
       {"library", h.library},
       {"platform", h.platform},
       {"date", h.date},
       {"stoppedAtLimit", read->stoppedAtLimit},
       {"cut", read->cut()},
       {"longPauses", longPauses},
       {"exitStatus", read->exitStatus ? nlohmann::json(*read->exitStatus) : nlohmann::json()}},
      text + "\n");
  return kExitSuccess;
}

int redactFile(const GlobalOptions& options, const std::string& in, const std::string& out) {
  std::error_code ec;
  const std::filesystem::path target = pathFromUtf8(out);
  // symlink_status looks at the link itself, so a link that leads nowhere also counts as existing.
  // Following it would find no file, and the write below would then create one wherever the link
  // points.
  if (std::filesystem::exists(std::filesystem::symlink_status(target, ec)))
    return usageError("capture redact: " + out +
                      " exists already; give a new file for the redacted capture");
  std::optional<capture::Capture> read = readOrReport(in);
  if (!read) return kExitFailed;
  // Changes the capture in memory; the input file is only read. The counts are kept for the report
  // at the end.
  const RedactionCount count = redactCapture(*read);
  {
    // The inner scope closes the file before success is printed.
    std::ofstream file(target, std::ios::binary);
    capture::writeCapture(*read, file);
    // Pushes buffered bytes out before the test, since a full disk might otherwise show only when
    // the stream closes, too late to be reported.
    file.flush();
    if (!file) {
      std::fprintf(stderr, "solvic: capture redact: %s could not be written\n", out.c_str());
      // Closed first because Windows does not remove a file that is still open this way; the
      // removal keeps a partial copy from being taken for a finished one.
      file.close();
      std::filesystem::remove(target, ec);
      return kExitFailed;
    }
  }
  printResult(options, {{"file", out}, {"edids", count.edids}, {"strings", count.strings}},
              out + ": " + describeRedaction(count) + "\n");
  return kExitSuccess;
}

int replayFile(const std::string& file) {
  const std::optional<capture::Capture> read = readOrReport(file);
  if (!read) return kExitFailed;
  std::string error;
  const std::optional<std::vector<std::string>> arguments = rerunArguments(*read, file, error);
  if (!arguments) {
    std::fprintf(stderr, "solvic: capture replay: %s\n", error.c_str());
    return kExitFailed;
  }
  // On success control does not come back, so clean-up placed after this call would be skipped; a
  // value returned from here is the status of a failure.
  return rerunTool(*arguments);
}

// As setAction, for a command that talks to no unit: the library is left
// alone (no bridge library chosen or loaded, nothing recorded).
void setOfflineAction(CLI::App* command, GlobalOptions& options, std::function<int()> run) {
  // Parsing only stores the flags and the action; the work waits until options.action is called.
  // `run` is copied out, not moved, so the callback still has it if the command is parsed again.
  // `options` is held by reference and must outlive the app.
  command->callback([&options, run = std::move(run)] {
    options.handsOver = true;
    options.talksToNoUnit = true;
    options.action = run;
  });
}

}  // namespace

void addCaptureCommands(CLI::App& app, GlobalOptions& options) {
  auto* group = app.add_subcommand(
      "capture", "Show, check or redact a capture that --record (or SOLVIC_RECORD) wrote");
  group->group("Diagnosis");
  // Exactly one subcommand must follow, so a bare `capture` is an error.
  group->require_subcommand(1);

  // One string serves all four subcommands, which cannot clash because a parse accepts just one of
  // them. It is shared because the options and the actions use it after this function has
  // returned.
  auto file = std::make_shared<std::string>();
  auto* show = group->add_subcommand("show", "Print a capture as --trace prints the wire");
  show->add_option("FILE", *file, "The capture")->required();
  setOfflineAction(show, options, [&options, file] { return showFile(options, *file); });
  resetBeforeEachParse(show, file);

  auto* check =
      group->add_subcommand("check", "Check a capture, naming the line of its first error");
  check->add_option("FILE", *file, "The capture")->required();
  setOfflineAction(check, options, [&options, file] { return checkFile(options, *file); });
  resetBeforeEachParse(check, file);

  auto* replay = group->add_subcommand(
      "replay", "Run the command a capture recorded again, against the capture");
  replay->add_option("FILE", *file, "The capture")->required();
  setOfflineAction(replay, options, [&options, file] {
    // It becomes the command it runs: a batch would end there.
    if (options.insideBatch)
      return usageError("capture replay runs a command of its own: run it on its own");
    return replayFile(*file);
  });
  resetBeforeEachParse(replay, file);

  auto out = std::make_shared<std::string>();
  auto* redact = group->add_subcommand(
      "redact",
      "Write a copy of a capture safe to share: EDID serials and other devices' strings replaced");
  // Positional words are filled in the order of these calls: swapping the two would make the
  // command read from OUT and write to IN.
  redact->add_option("IN", *file, "The capture")->required();
  redact->add_option("OUT", *out, "The redacted copy (a new file)")->required();
  setOfflineAction(redact, options,
                   [&options, file, out] { return redactFile(options, *file, *out); });
  resetBeforeEachParse(redact, file, out);
}

}  // namespace solvic::cli
