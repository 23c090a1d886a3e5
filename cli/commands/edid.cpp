/*
 * Builds the "edid" command group and the actions behind it: reading an EDID from the unit,
 * writing one, summarizing a file and setting two kinds of EDID switches. Parsing only fills
 * argument structs held by shared pointers; the chosen action runs later and reads them. Bytes
 * from the unit and bytes from a file meet in one printing routine, while a write first passes
 * through a size check and padding. Each argument set is snapshotted before its options are bound,
 * so batch lines start from the defaults.
 */
#include "commands/edid.h"

#include <array>

#include "commands/command_support.h"
#include "decode/edid.h"
#include "decode/edid_decode_tool.h"
#include "output/progress.h"
#include "settings_table.h"
#include "solvic.h"

namespace solvic::cli {
namespace {

// An EDID write sends 32 chunks of 8 bytes and one commit.
constexpr int kEdidWriteFrames = SOLVIC_EDID_SIZE / 8 + 1;
constexpr std::size_t kEdidBlock = 128;

struct GetArguments {
  std::string side;
  int which = 0;
  ByteSink sink;
  bool decode = false;
};

struct SummaryArguments {
  std::string file;
  bool decode = false;
};

// The summary, and with --decode the text of edid-decode, as one result.
int printEdid(const GlobalOptions& options, std::string_view heading,
              std::span<const std::uint8_t> bytes, bool withDecode) {
  // The summary stands on its own: when edid-decode cannot run, the reason goes to standard error,
  // the JSON carries null under "edid_decode", and the result is still success. A run that ends
  // with a nonzero status still has its output included, with the status in the JSON only.
  decode::EdidSummary summary = decode::summarizeEdid(bytes);
  nlohmann::json json = decode::toJson(summary);
  std::string text = std::string(heading) + "\n" + decode::toText(summary);
  if (withDecode) {
    decode::EdidDecodeResult decoded = decode::runEdidDecode(bytes);
    if (!decoded.ran) {
      std::fprintf(stderr, "solvic: %s\n", decoded.error.c_str());
      json["edid_decode"] = nullptr;
    } else {
      json["edid_decode"] = {{"exit_status", decoded.exitStatus}, {"text", decoded.output}};
      text += "\n" + decoded.output;
    }
  }
  printResult(options, json, text);
  return kExitSuccess;
}

// The parser has already limited side to tx or rx and which to 0 or 1, so whatever is not "tx" is
// taken as rx here.
int runGet(const GlobalOptions& options, const GetArguments& args) {
  std::array<std::uint8_t, SOLVIC_EDID_SIZE> edid{};
  bool which = args.which == 1;
  bool ok = args.side == "tx" ? getEdidTx(which, edid.data()) : getEdidRx(which, edid.data());
  std::string name = args.side + " " + std::to_string(args.which);
  if (!ok) return reportFailure("reading the EDID " + name);
  bool rawTaken = false;
  if (int status = emitBytes(options, args.sink, edid, rawTaken); status != kExitSuccess)
    return status;
  // With raw output the EDID bytes are already on standard output, and a summary after them would
  // corrupt the stream. With only a file as sink, the summary still follows.
  if (rawTaken) return kExitSuccess;
  return printEdid(options, "EDID " + name + ":", edid, args.decode);
}

// A 256-byte E-EDID, or a 128-byte base block without extensions (sent with
// an empty second block).
bool loadEdid(const std::string& file, std::array<std::uint8_t, SOLVIC_EDID_SIZE>& edid,
              std::string& error) {
  std::vector<std::uint8_t> bytes;
  // The limit turns away files above 256 bytes, so the size test below catches the shorter ones:
  // 200 bytes can be read but are refused, while 128 and 256 pass.
  if (!readInputFile(file, SOLVIC_EDID_SIZE, bytes, error)) return false;
  if (bytes.size() != SOLVIC_EDID_SIZE && bytes.size() != kEdidBlock) {
    error = file + " holds " + std::to_string(bytes.size()) +
            " bytes; an EDID for the unit has 256 (or 128 without extension)";
    return false;
  }
  // Clearing first makes the second block zeros when only 128 bytes are copied, whatever the
  // caller's array held before.
  edid.fill(0);
  std::copy(bytes.begin(), bytes.end(), edid.begin());
  return true;
}

int runPut(const GlobalOptions& options, int target, const std::string& file) {
  std::array<std::uint8_t, SOLVIC_EDID_SIZE> edid{};
  std::string error;
  if (!loadEdid(file, edid, error)) return usageError(error);
  // A bad header or checksum only earns a note, and the write goes ahead, so unusual EDIDs can be
  // sent on purpose. If both are bad, the note names the header alone.
  decode::EdidSummary summary = decode::summarizeEdid(edid);
  if (!summary.headerValid || !summary.checksumValid)
    std::fprintf(stderr, "solvic: note: %s is not a valid EDID (%s); sending it as it is\n",
                 file.c_str(), !summary.headerValid ? "header" : "checksum");
  bool ok;
  {
    // The inner block ends the progress object's lifetime before the failure or result is printed.
    // Its total is 256 / 8 + 1 = 33 frames.
    TransferProgress progress("writing EDID", kEdidWriteFrames, !options.trace);
    ok = writeCustomEdid(static_cast<unsigned char>(target), edid.data());
  }
  if (!ok) return reportFailure("writing the EDID to target " + std::to_string(target));
  printResult(options,
              {{"target", target}, {"written", true}, {"monitor_name", summary.monitorName}},
              "EDID written to target " + std::to_string(target) +
                  (summary.monitorName.empty() ? "" : " (" + summary.monitorName + ")") + "\n");
  return kExitSuccess;
}

// Unlike a write, this accepts other lengths than 128 and 256; 32768 bytes make room for 256
// blocks of 128.
int runSummary(const GlobalOptions& options, const SummaryArguments& args) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  // Larger EDIDs than the unit's have more extension blocks: up to 32 KiB.
  if (!readInputFile(args.file, 32768, bytes, error)) return usageError(error);
  return printEdid(options, "EDID " + args.file + ":", bytes, args.decode);
}

// Borrows the "cec" row of the settings table as the pattern for on/off words, so these switches
// accept the same spellings as that setting. The row must exist, since the lookup result is
// dereferenced unchecked; it is looked up once and kept.
std::optional<std::int32_t> switchValue(const std::string& text) {
  static const SettingRow& anySwitch = *findSetting("cec");
  return parseSettingValue(anySwitch, text);
}

// CLI11 takes an empty string as acceptance and anything else as the error text.
CLI::Validator switchValidator() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        return switchValue(text) ? std::string() : "'" + text + "' is not on or off";
      },
      "on|off");
}

}  // namespace

void addEdidCommands(CLI::App& app, GlobalOptions& options) {
  auto* group = app.add_subcommand("edid", "Read, write and summarize EDIDs");
  group->group("EDID");
  group->require_subcommand(1);

  auto* get = group->add_subcommand(
      "get",
      "Read an EDID: tx 0|1 (the sinks on Tx0, Tx1) or rx 0|1 (what the unit shows the sources)");
  // Shared ownership keeps the arguments alive after this function returns: the options write
  // through references into them, and the action reads them later. The reset must be registered
  // while they still hold their defaults, since it copies the values at that moment.
  auto getArgs = std::make_shared<GetArguments>();
  resetBeforeEachParse(get, getArgs);
  get->add_option("side", getArgs->side, "tx or rx")
      ->required()
      ->check(CLI::IsMember({"tx", "rx"}))
      ->type_name("tx|rx");
  get->add_option("which", getArgs->which, "0 or 1")
      ->required()
      ->check(CLI::Range(0, 1))
      ->type_name("0|1");
  addByteSinkOptions(get, getArgs->sink);
  get->add_flag("--decode", getArgs->decode, "Also show the text of edid-decode (when installed)");
  setAction(get, options, [&options, getArgs] { return runGet(options, *getArgs); });

  auto* put = group->add_subcommand("put", "Write a custom EDID from FILE (256 bytes) to TARGET");
  auto target = std::make_shared<int>(0);
  auto file = std::make_shared<std::string>();
  resetBeforeEachParse(put, target, file);
  put->add_option("target", *target, "The unit's EDID target number (0-255)")
      ->required()
      ->check(CLI::Range(0, 255))
      ->type_name("TARGET");
  put->add_option("file", *file, "The EDID file (\"-\" for standard input)")
      ->required()
      ->type_name("FILE");
  setAction(put, options, [&options, target, file] { return runPut(options, *target, *file); });

  auto* summary =
      group->add_subcommand("decode", "Summarize an EDID file (nothing is sent to the unit)");
  auto summaryArgs = std::make_shared<SummaryArguments>();
  resetBeforeEachParse(summary, summaryArgs);
  summary->add_option("file", summaryArgs->file, "The EDID file (\"-\" for standard input)")
      ->required()
      ->type_name("FILE");
  summary->add_flag("--decode", summaryArgs->decode,
                    "Also show the text of edid-decode (when installed)");
  setAction(summary, options,
            [&options, summaryArgs] { return runSummary(options, *summaryArgs); });

  auto* table = group->add_subcommand("custom-table", "Choose the custom EDID table (two values)");
  // The array is value-initialized, so the snapshot taken next holds two zeros. Its elements never
  // move, which keeps the references given to the options valid.
  auto values = std::make_shared<std::array<int, 2>>();
  resetBeforeEachParse(table, values);
  table->add_option("first", (*values)[0], "First value (0-255), parameter 0x21")
      ->required()
      ->check(CLI::Range(0, 255));
  table->add_option("second", (*values)[1], "Second value (0-255), parameter 0x20")
      ->required()
      ->check(CLI::Range(0, 255));
  setAction(table, options, [&options, values] {
    // The library's result is that of the second request; the first one's
    // failure shows in its message only.
    if (!setEdidCustomTable((*values)[0], (*values)[1])) return reportFailure("edid custom-table");
    printResult(options, {{"first", (*values)[0]}, {"second", (*values)[1]}, {"ok", true}},
                "custom table = " + std::to_string((*values)[0]) + " " +
                    std::to_string((*values)[1]) + "\n");
    return int(kExitSuccess);
  });

  auto* dolby =
      group->add_subcommand("dolby-vision", "The three Dolby Vision switches of the EDID");
  // The words are kept as typed: the validator checks them during parsing, the action converts
  // them, and the text result repeats them unchanged.
  auto switches = std::make_shared<std::array<std::string, 3>>();
  resetBeforeEachParse(dolby, switches);
  const char* names[] = {"first", "second", "third"};
  for (int i = 0; i < 3; ++i)
    dolby->add_option(names[i], (*switches)[i], std::string(names[i]) + " switch: on|off")
        ->required()
        ->check(switchValidator())
        ->type_name("on|off");
  setAction(dolby, options, [&options, switches] {
    std::array<std::int32_t, 3> v{};
    // Dereferencing is sound because the validator has already passed each word through the same
    // switchValue; an option added without that check would break this.
    for (int i = 0; i < 3; ++i) v[i] = *switchValue((*switches)[i]);
    if (!setEdidDolbyVision(static_cast<SOLVIC_STATE>(v[0]), static_cast<SOLVIC_STATE>(v[1]),
                            static_cast<SOLVIC_STATE>(v[2])))
      return reportFailure("edid dolby-vision");
    printResult(options,
                {{"first", v[0] == 1}, {"second", v[1] == 1}, {"third", v[2] == 1}, {"ok", true}},
                "dolby vision switches = " + (*switches)[0] + " " + (*switches)[1] + " " +
                    (*switches)[2] + "\n");
    return int(kExitSuccess);
  });
}

}  // namespace solvic::cli
