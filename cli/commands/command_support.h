// What the command files share: recording the chosen action, and printing a
// result as text or JSON.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "context.h"

namespace solvic::cli {

// When `command` is chosen, `run` becomes the tool's action; it runs after
// every argument has been parsed and checked.
inline void setAction(CLI::App* command, GlobalOptions& options, std::function<int()> run) {
  command->callback([&options, run = std::move(run)] { options.action = run; });
}

// A batch builds its command tree once and parses every line with it: each
// of `values` (what `command`'s options write to) goes back to what it holds
// now before `command` parses, so that a line never inherits the arguments
// of an earlier one.
template <typename... Values>
void resetBeforeEachParse(CLI::App* command, std::shared_ptr<Values>... values) {
  command->preparse_callback([values..., initial = std::make_tuple(*values...)](std::size_t) {
    std::apply([&](const auto&... first) { ((*values = first), ...); }, initial);
  });
}

// Prints one result on standard output: `json` with --json, else `text`
// (which ends in a line break, or is empty).
void printResult(const GlobalOptions& options, const nlohmann::json& json, const std::string& text);

}  // namespace solvic::cli

namespace solvic::cli {

// --raw (the bytes on standard output, nothing else) and -o FILE (the bytes
// to a file, the usual output as well).
struct ByteSink {
  bool raw = false;
  std::string file;
};

void addByteSinkOptions(CLI::App* command, ByteSink& sink);

// Writes `bytes` where `sink` asks. Returns kExitSuccess, or kExitFailed
// with a message when the file cannot be written. `rawTaken` tells the caller
// that standard output got the bytes and must get nothing else.
int emitBytes(const GlobalOptions& options, const ByteSink& sink,
              std::span<const std::uint8_t> bytes, bool& rawTaken);

// Empty when FILE can be read as the input it stands for; else why not: a
// directory or a device (whose reading would never end, or fail) is no file.
// A FIFO is taken, as a shell's process substitution makes one.
std::string inputFileProblem(const std::string& path);

// The bytes of FILE ("-" for standard input): false with `error` set when it
// is a directory or a device, cannot be read or is larger than `limit`.
bool readInputFile(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& bytes,
                   std::string& error);

// An info-frame or a CEC message as the user gives it: hex text on the
// command line, or a file of raw bytes or of hex text.
bool bytesFromHexOrFile(const std::vector<std::string>& hex, const std::string& file,
                        std::vector<std::uint8_t>& bytes, std::string& error);

}  // namespace solvic::cli
