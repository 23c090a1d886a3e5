/*
 * Reads the firmware version or one of the status blocks from the unit and prints the bytes. Both
 * commands take the same path: read into a buffer of the full size, offer the bytes to the chosen
 * sink, and print text or JSON only if the sink did not take them raw. A table of block readers
 * supplies the names, sizes, help and read functions.
 */
#include "solvic/commands/status.h"

#include <array>
#include <vector>

#include "common/decode/hex.h"
#include "common/unit_blocks.h"
#include "solvic.h"
#include "solvic/commands/command_support.h"

namespace solvic::cli {
namespace {

// The result serves as the value's type name and as part of its help, in the form a|b|c.
std::string blockNames() {
  std::string names;
  for (const BlockReader& b : statusBlocks()) {
    if (!names.empty()) names += '|';
    names += b.name;
  }
  return names;
}

// The firmware version is NUL-padded text.
std::string versionText(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (std::uint8_t b : bytes) {
    if (b == 0) break;
    // Bytes outside printable ASCII become question marks, so control codes from the unit cannot
    // reach the terminal: 56 31 0A 00 gives V1? and stops at the zero.
    text += (b >= 0x20 && b < 0x7F) ? static_cast<char>(b) : '?';
  }
  return text;
}

int runVersion(const GlobalOptions& options, const ByteSink& sink) {
  std::array<std::uint8_t, SOLVIC_VERSION_SIZE> bytes{};
  if (!getSolvicVersion(bytes.data())) return reportFailure("reading the firmware version");
  bool rawTaken = false;
  if (int status = emitBytes(options, sink, bytes, rawTaken); status != kExitSuccess) return status;
  if (rawTaken) return kExitSuccess;
  std::string firmware = versionText(bytes);
  // The text form drops the padding and replaces odd bytes, so the JSON also carries the whole
  // buffer as hex.
  printResult(
      options,
      {{"firmware", firmware}, {"library", solvicLibraryVersion()}, {"bytes", hexBytes(bytes)}},
      "firmware " + firmware + "\nlibrary  " + solvicLibraryVersion() + "\n");
  return kExitSuccess;
}

int runStatus(const GlobalOptions& options, const BlockReader& block, const ByteSink& sink) {
  // The block's read function gets no size, only a pointer, so the buffer must be sized from the
  // table first.
  std::vector<std::uint8_t> bytes(block.size);
  if (!block.read(bytes.data())) return reportFailure("reading status " + std::string(block.name));
  bool rawTaken = false;
  if (int status = emitBytes(options, sink, bytes, rawTaken); status != kExitSuccess) return status;
  if (rawTaken) return kExitSuccess;
  printResult(options, {{"block", block.name}, {"size", block.size}, {"bytes", hexBytes(bytes)}},
              "status " + std::string(block.name) + " (" + std::string(block.help) + "), " +
                  std::to_string(block.size) + " bytes\n" + hexDump(bytes));
  return kExitSuccess;
}

}  // namespace

void addStatusCommands(CLI::App& app, GlobalOptions& options) {
  auto* version = app.add_subcommand("version", "Read the unit's firmware version");
  version->group("Reading");
  auto versionSink = std::make_shared<ByteSink>();
  resetBeforeEachParse(version, versionSink);
  addByteSinkOptions(version, *versionSink);
  setAction(version, options,
            [&options, versionSink] { return runVersion(options, *versionSink); });

  // One line in the list of commands; the blocks in the command's own help.
  std::string blocks = "Blocks:";
  // Names are padded to twelve columns. The subtraction is unsigned, so a block's name must not be
  // longer than twelve.
  for (const BlockReader& b : statusBlocks())
    blocks += "\n  " + std::string(b.name) + std::string(12 - b.name.size(), ' ') +
              std::string(b.help) + " (" + std::to_string(b.size) + " bytes)";
  auto* status = app.add_subcommand("status", "Read a status block as a hex dump");
  status->footer(blocks);
  status->group("Reading");
  // Used when no block is given. The option's check does not run on this default, so general must
  // be a name in the table or findRow below has nothing to return.
  auto name = std::make_shared<std::string>("general");
  std::vector<std::string> names;
  for (const BlockReader& b : statusBlocks()) names.emplace_back(b.name);
  auto sink = std::make_shared<ByteSink>();
  resetBeforeEachParse(status, name, sink);
  status->add_option("block", *name, "The block: " + blockNames() + " (default general)")
      ->type_name(blockNames())
      ->transform(CLI::IsMember(names, CLI::ignore_case));
  addByteSinkOptions(status, *sink);
  setAction(status, options, [&options, name, sink] {
    return runStatus(options, *findRow(statusBlocks(), *name), *sink);
  });
}

}  // namespace solvic::cli
