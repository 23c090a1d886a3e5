/*
 * Adds two reading commands: one for the firmware version, one for a status block picked from a
 * table. Both take the same path: a library call fills a fixed-size buffer, emitBytes gets the
 * first claim on it, and only when the bytes were not taken raw is a result printed, built both as
 * JSON fields and as text. The table kBlocks drives the help, the accepted names and the reader
 * that is called, so these cannot drift apart. Registration only records actions; the library is
 * called when a chosen action runs.
 */
#include "commands/status.h"

#include <array>
#include <vector>

#include "commands/command_support.h"
#include "output/hex.h"
#include "solvic.h"

namespace solvic::cli {
namespace {

struct StatusBlock {
  std::string_view name;
  std::string_view exportName;
  std::string_view help;
  // Must cover what `read` writes: runStatus allocates exactly this many bytes and passes the
  // reader no length.
  std::size_t size;
  bool (*read)(unsigned char*);
};

constexpr std::array<StatusBlock, 9> kBlocks{{
    {"general", "getSolvicStatus", "general status", SOLVIC_STATUS_SIZE, getSolvicStatus},
    {"rx0", "getStatusRx0", "receiver port Rx0", SOLVIC_STATUS_SIZE, getStatusRx0},
    {"rx1", "getStatusRx1", "receiver port Rx1", SOLVIC_STATUS_SIZE, getStatusRx1},
    {"rx0-audio", "getStatusRx0Audio", "audio on Rx0", SOLVIC_AUDIO_STATUS_SIZE, getStatusRx0Audio},
    {"rx1-audio", "getStatusRx1Audio", "audio on Rx1", SOLVIC_AUDIO_STATUS_SIZE, getStatusRx1Audio},
    {"tx0", "getStatusTx0", "transmitter port Tx0", SOLVIC_STATUS_SIZE, getStatusTx0},
    {"tx1", "getStatusTx1", "transmitter port Tx1", SOLVIC_STATUS_SIZE, getStatusTx1},
    {"tx0-sink", "getStatusTx0Sink", "the sink on Tx0", SOLVIC_STATUS_SIZE, getStatusTx0Sink},
    {"tx1-sink", "getStatusTx1Sink", "the sink on Tx1", SOLVIC_STATUS_SIZE, getStatusTx1Sink},
}};

std::string blockNames() {
  std::string names;
  for (const StatusBlock& b : kBlocks) names += (names.empty() ? "" : "|") + std::string(b.name);
  return names;
}

// The result points into the static table, so it stays valid for the whole run; nullptr means that
// no row has this name.
const StatusBlock* findBlock(std::string_view name) {
  for (const StatusBlock& b : kBlocks)
    if (b.name == name) return &b;
  return nullptr;
}

// The firmware version is NUL-padded text.
std::string versionText(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (std::uint8_t b : bytes) {
    if (b == 0) break;
    // Bytes outside printable ASCII become '?', so the unit cannot send control characters to the
    // terminal: 31 2E 07 32 00 gives "1.?2".
    text += (b >= 0x20 && b < 0x7F) ? static_cast<char>(b) : '?';
  }
  return text;
}

int runVersion(const GlobalOptions& options, const ByteSink& sink) {
  std::array<std::uint8_t, SOLVIC_VERSION_SIZE> bytes{};
  if (!getSolvicVersion(bytes.data())) return reportFailure("reading the firmware version");
  bool rawTaken = false;
  // The status comes first: a failed write must end the command with its own exit status, whatever
  // rawTaken says.
  if (int status = emitBytes(options, sink, bytes, rawTaken); status != kExitSuccess) return status;
  if (rawTaken) return kExitSuccess;
  std::string firmware = versionText(bytes);
  // The JSON result also carries the whole buffer in hex, so padding and bytes shown as '?' can
  // still be seen there.
  printResult(
      options,
      {{"firmware", firmware}, {"library", solvicLibraryVersion()}, {"bytes", hexBytes(bytes)}},
      "firmware " + firmware + "\nlibrary  " + solvicLibraryVersion() + "\n");
  return kExitSuccess;
}

int runStatus(const GlobalOptions& options, const StatusBlock& block, const ByteSink& sink) {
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
  // Shared, because the option parser fills it and the action reads it after this function has
  // returned.
  auto versionSink = std::make_shared<ByteSink>();
  addByteSinkOptions(version, *versionSink);
  setAction(version, options,
            [&options, versionSink] { return runVersion(options, *versionSink); });

  std::string help = "Read a status block as a hex dump. Blocks:";
  // Pads names to a column of 12: "general" (7) gets 5 spaces. A name longer than 12 would wrap
  // the unsigned subtraction around to a huge count.
  for (const StatusBlock& b : kBlocks)
    help += "\n  " + std::string(b.name) + std::string(12 - b.name.size(), ' ') +
            std::string(b.help) + " (" + std::to_string(b.size) + " bytes)";
  auto* status = app.add_subcommand("status", help);
  status->group("Reading");
  // Holds the default when the argument is left out, so it must be the name of a row in kBlocks.
  auto name = std::make_shared<std::string>("general");
  std::vector<std::string> names;
  for (const StatusBlock& b : kBlocks) names.emplace_back(b.name);
  auto sink = std::make_shared<ByteSink>();
  status->add_option("block", *name, "The block: " + blockNames() + " (default general)")
      ->type_name(blockNames())
      ->check(CLI::IsMember(names));
  addByteSinkOptions(status, *sink);
  // findBlock cannot give nullptr here: IsMember lets only table names through, and the default is
  // one of them. `options` is captured by reference and must outlive the action.
  setAction(status, options,
            [&options, name, sink] { return runStatus(options, *findBlock(*name), *sink); });
}

}  // namespace solvic::cli
