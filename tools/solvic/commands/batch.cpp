/*
 * Runs a list of commands over one connection to the unit. runBatch picks the input, opens the
 * unit, wraps the input in a decoder and closes the unit at the end; between those, runLines reads
 * a line, splits it into words and hands them to runCommandWords. Failures travel back as exit
 * statuses, and the highest one becomes the status of the batch.
 */
#include "solvic/commands/batch.h"

#include <algorithm>
#include <fstream>
#include <iostream>

#include "common/input_text.h"
#include "common/run.h"
#include "common/system_text.h"
#include "solvic.h"
#include "solvic/commands/batch_input.h"
#include "solvic/commands/command_support.h"

namespace solvic::cli {
namespace {

struct BatchArguments {
  std::string file;
  bool keepGoing = false;
};

// The \r counts as blank here, so lines that end in CRLF leave no stray character on their last
// word.
std::string trimmed(const std::string& line) {
  std::size_t first = line.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  std::size_t last = line.find_last_not_of(" \t\r\n");
  return line.substr(first, last - first + 1);
}

int runLines(std::istream& input, const GlobalOptions& options, bool keepGoing) {
  int worst = kExitSuccess;
  std::string line;
  std::vector<std::string> words;
  // Blank and comment lines are counted too, so the numbers in messages match the file.
  for (int number = 1;; ++number) {
    // A line that is too long ends the batch even with --keep-going, because its unread tail would
    // otherwise be taken for the next command.
    const LineRead read = readBoundedLine(input, line);
    if (read == LineRead::kEnd) break;
    const std::string where = "line " + std::to_string(number) + ": ";
    if (read == LineRead::kTooLong) {
      // No file of commands has such lines: the rest is not read at all.
      return usageError(where + "longer than " + std::to_string(kMaxBatchLine) +
                        " bytes; the batch stops here");
    }
    std::string command = trimmed(line);
    // A # starts a comment only as the first character after the blanks; later in a line it is
    // part of a word.
    if (command.empty() || command[0] == '#') continue;
    int status;
    std::string error;
    if (!splitBatchLine(command, words, error)) {
      // Its NULs are no mistake of the line's but of how the file was saved.
      if (number == 1 && looksLikeUtf16WithoutMark(line))
        error = "the batch " + std::string(kUtf16WithoutMarkWords);
      status = usageError(where + error);
    } else if (words.empty()) {
      continue;
    } else if (isLongRunningCommand(words[0])) {
      status = usageError(where + words[0] + " cannot run inside a batch");
    } else {
      status = runCommandWords(words, options);
    }
    if (status == kExitSuccess) continue;
    // With --keep-going, statuses 0, 2 and 1 give 2: a later success or lower status does not hide
    // an earlier failure.
    worst = std::max(worst, status);
    if (!keepGoing) {
      std::fprintf(stderr, "solvic: batch stopped at line %d (--keep-going runs the rest)\n",
                   number);
      break;
    }
  }
  return worst;
}

int runBatch(const GlobalOptions& options, const BatchArguments& args) {
  // Declared ahead of the decoder further down, which reads through this stream's buffer and so
  // must be destroyed first.
  std::ifstream file;
  std::istream* input = &std::cin;
  if (!args.file.empty() && args.file != "-") {
    // The input is examined and opened before the unit is, so a mistyped file name is reported
    // without touching the connection.
    if (const std::string problem = inputFileProblem(args.file); !problem.empty())
      return usageError(problem);
    file.open(pathFromUtf8(args.file), std::ios::binary);
    if (!file) return usageError("cannot open " + args.file);
    input = &file;
  }
  // One connection for every line: opened by the first request, closed at
  // the end.
  if (!usbOpen()) return reportFailure("opening the unit for the batch");
  // Files saved by Windows editors (a UTF-8 mark, UTF-16) read as plain text.
  DecodingStreamBuffer decoded(input->rdbuf());
  std::istream text(&decoded);
  int status = runLines(text, options, args.keepGoing);
  if (input->bad())
    status = std::max(status,
                      usageError("cannot read " +
                                 (input == &std::cin ? std::string("standard input") : args.file)));
  // runLines returns on a failing line instead of exiting, so a batch that stopped early closes
  // the connection here too.
  usbClose();
  return status;
}

}  // namespace

bool isLongRunningCommand(const std::string& word) {
  return word == "batch" || word == "watch" || word == "serve" || word == "mqtt";
}

void addBatchCommand(CLI::App& app, GlobalOptions& options) {
  auto* batch = app.add_subcommand(
      "batch",
      "Run commands one a line from FILE or standard input over one connection; # starts a "
      "comment line. Stops at the first failure unless --keep-going.");
  batch->group("Several operations");
  // The options write into this object at parse time and the action reads it later, both after
  // this function has returned; the action's copy of the pointer keeps it alive.
  auto args = std::make_shared<BatchArguments>();
  batch->add_option("file", args->file, "The commands (default: standard input)")
      ->type_name("FILE");
  batch->add_flag("-k,--keep-going", args->keepGoing, "Run every line, also after a failure");
  setAction(batch, options, [&options, args] {
    if (options.insideBatch) return usageError("batch cannot run inside a batch");
    return runBatch(options, *args);
  });
}

}  // namespace solvic::cli
