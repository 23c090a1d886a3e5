/*
 * Turns hex words or a file into one CEC message, sends it through the library and prints the
 * bytes that went out. The options write into a shared CecArguments, which the action reads after
 * addCecCommands has returned, so both closures keep it alive. The length is tested before the
 * library is called: a message of 1 or 17 bytes is a usage error, and nothing is sent.
 */
#include "solvic/commands/cec.h"

#include "common/decode/hex.h"
#include "solvic.h"
#include "solvic/commands/command_support.h"

namespace solvic::cli {
namespace {

constexpr std::size_t kMinCec = 2, kMaxCec = 16;

struct CecArguments {
  std::vector<std::string> hex;
  std::string file;
};

int runSend(const GlobalOptions& options, const CecArguments& args) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (!bytesFromHexOrFile(args.hex, args.file, bytes, error)) return usageError(error);
  if (bytes.size() < kMinCec || bytes.size() > kMaxCec)
    return usageError("a CEC message has 2 to 16 bytes, not " + std::to_string(bytes.size()));
  // setCecCommand takes plain char, so the message is copied and `bytes` stays as it was for
  // printing. The count fits unsigned char because it is at most 16 here.
  std::vector<char> values(bytes.begin(), bytes.end());
  if (!setCecCommand(static_cast<unsigned char>(values.size()), values.data()))
    return reportFailure("cec send");
  printResult(options, {{"bytes", hexBytes(bytes)}, {"sent", true}},
              "CEC message sent: " + hexBytes(bytes, " ") + "\n");
  return kExitSuccess;
}

}  // namespace

void addCecCommands(CLI::App& app, GlobalOptions& options) {
  auto* group = app.add_subcommand("cec", "Send raw CEC messages");
  group->group("Output");
  group->require_subcommand(1);
  auto* send = group->add_subcommand(
      "send", "Send a CEC message of 2 to 16 bytes, e.g. solvic cec send 40 04 (image view on)");
  auto args = std::make_shared<CecArguments>();
  resetBeforeEachParse(send, args);
  send->add_option("bytes", args->hex, "The message as hex bytes")->type_name("HEX...");
  send->add_option("-f,--file", args->file, "Read the message from FILE (raw bytes or hex text)")
      ->type_name("FILE");
  setAction(send, options, [&options, args] { return runSend(options, *args); });
}

}  // namespace solvic::cli
