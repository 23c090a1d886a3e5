/*
 * Reads the unit's EDIDs, writes a custom one, summarizes EDID files and sets the custom table and
 * Dolby Vision values. Each subcommand's options fill shared arguments, which its action later
 * hands to a run function or straight to the library. Files pass through loadEdidFile, which
 * settles format and size, so that the code after it works on plain bytes; get and decode both end
 * in printEdid. Ports and files are checked before the library call that reads or writes the unit,
 * so a usage error raised here comes before any transfer.
 */
#include "solvic/commands/edid.h"

#include <array>
#include <cctype>

#include "common/decode/edid.h"
#include "common/decode/edid_decode_tool.h"
#include "common/decode/edid_text.h"
#include "common/input_text.h"
#include "common/number_check.h"
#include "common/output/progress.h"
#include "common/settings_table.h"
#include "solvic.h"
#include "solvic/commands/command_support.h"

namespace solvic::cli {
namespace {

// An EDID write sends 32 chunks of 8 bytes and one commit.
constexpr int kEdidWriteFrames = SOLVIC_EDID_SIZE / 8 + 1;
constexpr std::size_t kEdidBlock = 128;

// The port may come as one word or two, so `side` and `which` hold what was typed until portOf
// joins and checks them.
struct GetArguments {
  std::string side;   // tx, rx, or the port itself: tx0, tx1, rx0, rx1
  std::string which;  // 0 or 1 after tx or rx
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
  decode::EdidSummary summary = decode::summarizeEdid(bytes);
  nlohmann::json json = decode::toJson(summary);
  std::string text = std::string(heading) + "\n" + decode::toText(summary);
  if (withDecode) {
    decode::EdidDecodeResult decoded = decode::runEdidDecode(bytes);
    // A decoder that did not run does not fail the command: the reason goes to stderr, the summary
    // is still printed and the exit code is success. The null in the JSON tells this case from a
    // run without --decode, where no such key is added here.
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

// "rx0", or "rx" and "0": the same port, as `status rx0` names it.
bool portOf(const GetArguments& args, std::string& side, bool& which, std::string& error) {
  // Joining first lets one test cover both spellings: "RX" and "1" become "RX1", then "rx1", which
  // gives side "rx" and which = true. The error message quotes the words as they were typed,
  // before lowercasing.
  std::string port = args.side + args.which;
  // tolower is undefined for negative values other than EOF, which a plain char above 0x7F can be,
  // hence the cast to unsigned char first.
  for (char& c : port) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (port.size() != 3 || (port.compare(0, 2, "tx") != 0 && port.compare(0, 2, "rx") != 0) ||
      (port[2] != '0' && port[2] != '1') || (args.side.size() == 3) == !args.which.empty()) {
    error = "\"" + args.side + (args.which.empty() ? "" : " " + args.which) +
            "\" is no EDID port; the ports are tx0, tx1, rx0 and rx1 (or tx 0 ... rx 1)";
    return false;
  }
  side = port.substr(0, 2);
  which = port[2] == '1';
  return true;
}

int runGet(const GlobalOptions& options, const GetArguments& args) {
  std::array<std::uint8_t, SOLVIC_EDID_SIZE> edid{};
  std::string side, error;
  bool which = false;
  if (!portOf(args, side, which, error)) return usageError(error);
  bool ok = side == "tx" ? getEdidTx(which, edid.data()) : getEdidRx(which, edid.data());
  std::string name = side + (which ? "1" : "0");
  if (!ok) return reportFailure("reading the EDID " + name);
  // Once the sink has taken the raw bytes, the run ends without a summary, and --decode then has
  // no effect. A status other than success is passed on unchanged as the exit code.
  bool rawTaken = false;
  if (int status = emitBytes(options, args.sink, edid, rawTaken); status != kExitSuccess)
    return status;
  if (rawTaken) return kExitSuccess;
  return printEdid(options, "EDID " + name + ":", edid, args.decode);
}

// An EDID file: raw bytes, or hex text as edid-decode, xrandr --verbose and
// hex dumps write it. `forUnit` takes 256 bytes or one 128-byte block;
// otherwise any whole number of blocks.
bool loadEdidFile(const std::string& file, bool forUnit, std::vector<std::uint8_t>& bytes,
                  std::string& error) {
  // Hex text takes about three characters a byte, with offsets and columns
  // more: 32 KiB of blocks fit in this.
  constexpr std::size_t kTextLimit = 256 * 1024;
  constexpr std::size_t kLargestEdid = 32768;
  if (!readInputFile(file, kTextLimit, bytes, error)) return false;
  // Zero is a multiple of 128, so without this test an empty file would pass the size rule that
  // decode uses further down.
  if (bytes.empty()) {
    error = file + " is empty; an EDID has 128 bytes a block";
    return false;
  }
  // Hex text as Windows editors save it: with a byte order mark, or UTF-16.
  const bool marked = decodeMarkedText(bytes, file, error);
  // The return value tells only whether the text was marked; a failure shows in `error` alone.
  // Callers must therefore pass `error` in empty, or a good file would be turned away here.
  if (!error.empty()) return false;
  if (marked || decode::looksLikeText(bytes)) {
    std::string text(bytes.begin(), bytes.end()), problem;
    std::optional<std::vector<std::uint8_t>> parsed = decode::parseEdidText(text, problem);
    if (!parsed) {
      error = file + " is neither a raw EDID nor hex text: " + problem;
      return false;
    }
    bytes = std::move(*parsed);
  }
  // The size is judged after hex text has become bytes, so both formats obey the same rule. A file
  // of 384 bytes, three blocks, is accepted for decode but not for the unit.
  bool fits = forUnit ? (bytes.size() == kEdidBlock || bytes.size() == SOLVIC_EDID_SIZE)
                      : (bytes.size() % kEdidBlock == 0 && bytes.size() <= kLargestEdid);
  if (!fits) {
    error = file + " holds " + std::to_string(bytes.size()) + " bytes; " +
            (forUnit ? "an EDID for the unit has 256 (or 128 without extension)"
                     : "an EDID has 128 bytes a block");
    return false;
  }
  return true;
}

// The checks run from cheap to final: the file's form and size, then header and checksum, then the
// transfer. --force lifts only the header and checksum test, never the size rule.
int runPut(const GlobalOptions& options, int target, const std::string& file, bool force) {
  std::vector<std::uint8_t> loaded;
  std::string error;
  if (!loadEdidFile(file, true, loaded, error)) return usageError(error);
  // The array starts as zeros and 256 bytes are always handed over: a file of 128 bytes fills the
  // first half and leaves bytes 128 to 255 zero. The copy cannot overrun, since loadEdidFile was
  // called with forUnit and lets through 128 or 256 bytes only.
  std::array<std::uint8_t, SOLVIC_EDID_SIZE> edid{};
  std::copy(loaded.begin(), loaded.end(), edid.begin());  // one block: an empty second
  decode::EdidSummary summary = decode::summarizeEdid(edid);
  if (!summary.headerValid || !summary.checksumValid) {
    std::string reason = !summary.headerValid ? "its header is not 00 ff ff ff ff ff ff 00"
                                              : "its base block's checksum is wrong";
    if (!force)
      return usageError(file + " is no valid EDID (" + reason +
                        "); nothing was sent (--force sends it as it is)");
    std::fprintf(stderr, "solvic: note: %s is no valid EDID (%s); sending it as it is\n",
                 file.c_str(), reason.c_str());
  }
  bool ok;
  {
    // The inner block destroys the progress display before the failure or the result is printed.
    // The cast below loses nothing, because the option accepts targets from 0 to 255 only.
    TransferProgress progress("writing EDID", kEdidWriteFrames, !options.trace);
    ok = writeCustomEdid(static_cast<unsigned char>(target), edid.data());
  }
  if (!ok) return reportFailure("writing the EDID to target " + std::to_string(target));
  // The monitor name is taken from the image that was sent; nothing is read back from the unit to
  // confirm it.
  printResult(options,
              {{"target", target}, {"written", true}, {"monitor_name", summary.monitorName}},
              "EDID written to target " + std::to_string(target) +
                  (summary.monitorName.empty() ? "" : " (" + summary.monitorName + ")") + "\n");
  return kExitSuccess;
}

int runSummary(const GlobalOptions& options, const SummaryArguments& args) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (!loadEdidFile(args.file, false, bytes, error)) return usageError(error);
  return printEdid(options, "EDID " + args.file + ":", bytes, args.decode);
}

// Borrows the parsing rules of the "cec" setting, so that on and off are read here as they are
// there. The row is looked up once and used without a null test: the settings table must keep a
// row of that name.
std::optional<std::int32_t> switchValue(const std::string& text) {
  static const SettingRow& anySwitch = *findSetting("cec");
  return parseSettingValue(anySwitch, text);
}

// In CLI11 an empty string means that the value is accepted. The validator leaves the text
// unchanged, so the switches stay strings and are printed later as the user typed them.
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
      "Read an EDID: tx0|tx1 (the sinks on Tx0, Tx1) or rx0|rx1 (what the unit shows the "
      "sources); tx 0 ... rx 1 too");
  // CLI11 keeps references to these fields and writes to them during parsing, after this function
  // has returned. The shared pointer captured by the action and the reset keeps them alive. The
  // reset is set up while the fields still hold their defaults, because it restores what it saw at
  // that moment.
  auto getArgs = std::make_shared<GetArguments>();
  resetBeforeEachParse(get, getArgs);
  get->add_option("port", getArgs->side, "tx0, tx1, rx0 or rx1 (or tx, rx and then 0 or 1)")
      ->required()
      ->type_name("tx0|tx1|rx0|rx1");
  get->add_option("which", getArgs->which, "0 or 1, after tx or rx")->type_name("0|1");
  addByteSinkOptions(get, getArgs->sink);
  get->add_flag("--decode", getArgs->decode, "Also show the text of edid-decode (when installed)");
  setAction(get, options, [&options, getArgs] { return runGet(options, *getArgs); });

  auto* put = group->add_subcommand(
      "put", "Write a custom EDID from FILE (256 bytes, or 128; raw or hex text) to TARGET");
  auto target = std::make_shared<int>(0);
  auto file = std::make_shared<std::string>();
  auto force = std::make_shared<bool>(false);
  resetBeforeEachParse(put, target, file, force);
  put->add_option("target", *target,
                  "The unit's EDID target number (0-255); on the virtual unit 0 and 1 are the "
                  "sinks on Tx0 and Tx1, 2 and 3 the EDIDs of Rx0 and Rx1")
      ->required()
      ->transform(wholeNumberFrom(0, 255))
      ->type_name("TARGET");
  put->add_option("file", *file, "The EDID file (\"-\" for standard input)")
      ->required()
      ->type_name("FILE");
  put->add_flag("--force", *force,
                "Send an image whose header or base checksum is wrong (refused otherwise)");
  setAction(put, options,
            [&options, target, file, force] { return runPut(options, *target, *file, *force); });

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
  auto values = std::make_shared<std::array<int, 2>>();
  // make_shared zeroes both numbers, so the reset puts back zeros before each parse.
  resetBeforeEachParse(table, values);
  table->add_option("first", (*values)[0], "First value (0-255), parameter 0x21")
      ->required()
      ->transform(wholeNumberFrom(0, 255));
  table->add_option("second", (*values)[1], "Second value (0-255), parameter 0x20")
      ->required()
      ->transform(wholeNumberFrom(0, 255));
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
  auto switches = std::make_shared<std::array<std::string, 3>>();
  resetBeforeEachParse(dolby, switches);
  // Names without a dash are positional in CLI11 and are filled in the order they are added. In
  // "on off on" the second word therefore lands in element 1, which becomes the second argument of
  // setEdidDolbyVision.
  const char* names[] = {"first", "second", "third"};
  for (int i = 0; i < 3; ++i)
    dolby->add_option(names[i], (*switches)[i], std::string(names[i]) + " switch: on|off")
        ->required()
        ->check(switchValidator())
        ->type_name("on|off");
  setAction(dolby, options, [&options, switches] {
    std::array<std::int32_t, 3> v{};
    // The optional is dereferenced without a test because switchValidator has already accepted the
    // same text through the same function. An option added without that check would break this.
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
