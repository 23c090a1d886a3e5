/*
 * Reads info-frames from the unit, sends custom ones to it and decodes bytes given by the user,
 * each as a subcommand of infoframe. Parsing fills argument objects held by shared pointers, and
 * the action lambdas copy those pointers, so the values are still there when an action runs. The
 * reader and sender tables supply both the kinds offered on the command line and the functions
 * called. Bytes to send must pass the length checks before they reach the library, while decoding
 * works on the given bytes alone.
 */
#include "solvic/commands/infoframes.h"

#include <array>
#include <cstdio>

#include "common/decode/infoframe.h"
#include "common/unit_blocks.h"
#include "solvic.h"
#include "solvic/commands/command_support.h"

namespace solvic::cli {
namespace {

// Needs only a name in each row, so the reader table and the sender table share it.
template <typename Row>
std::vector<std::string> kindsOf(std::span<const Row> rows) {
  std::vector<std::string> kinds;
  for (const Row& row : rows) kinds.emplace_back(row.name);
  return kinds;
}

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  // The bar is added only once out holds something: hdr and avi give hdr|avi, with no bar at
  // either end.
  for (const std::string& w : words) out += (out.empty() ? "" : "|") + w;
  return out;
}

void printFrame(const GlobalOptions& options, std::string_view frame,
                const decode::InfoFrameRecord& record) {
  nlohmann::json json = decode::toJson(record);
  json["frame"] = frame;
  std::string text = std::string(frame) + ": " + decode::toText(record);
  printResult(options, json, text);
}

int runGet(const GlobalOptions& options, const BlockReader& reader, const ByteSink& sink) {
  // The read function gets a bare pointer, so the vector must have the reader's full size before
  // the call.
  std::vector<std::uint8_t> bytes(reader.size);
  if (!reader.read(bytes.data()))
    return reportFailure("reading the " + std::string(reader.name) + " info-frame");
  bool rawTaken = false;
  if (int status = emitBytes(options, sink, bytes, rawTaken); status != kExitSuccess) return status;
  // When rawTaken comes back true the bytes have already gone out raw, and the decoded form is
  // left out.
  if (!rawTaken) printFrame(options, reader.name, decode::decodeInfoFrame(bytes));
  return kExitSuccess;
}

// Checks a packet to send: the header's length within the library's limit,
// and exactly L + 4 bytes given.
bool checkPacket(const InfoFrameSender& sender, std::vector<std::uint8_t>& packet, bool fixChecksum,
                 std::string& error) {
  // This test must come first, because the code below reads the length from byte 2 and the
  // checksum from byte 3.
  if (packet.size() < 4) {
    error = "an info-frame has at least 4 bytes: type, version, length, checksum";
    return false;
  }
  std::size_t length = packet[2];
  if (length > sender.maxPayload) {
    error = "the " + std::string(sender.name) + " info-frame's payload length " +
            std::to_string(length) + " is more than " + std::to_string(sender.maxPayload);
    return false;
  }
  // The header takes 3 bytes and the checksum 1, so a length byte of 26 needs exactly 30 bytes;
  // both a shorter and a longer packet are refused.
  if (packet.size() != length + 4) {
    error = std::to_string(packet.size()) + " bytes given, but the header's length " +
            std::to_string(length) + " makes " + std::to_string(length + 4);
    return false;
  }
  std::uint8_t expected = decode::infoFrameChecksum(packet);
  // Without the flag a wrong checksum is only noted on standard error, and the packet still goes
  // out as given.
  if (fixChecksum) {
    packet[3] = expected;
  } else if (packet[3] != expected) {
    std::fprintf(
        stderr,
        "solvic: note: the checksum is 0x%02x, 0x%02x would be right (--fix-checksum sets it)\n",
        packet[3], expected);
  }
  return true;
}

// Shared by send and decode; decode fills only the hex and file members.
struct SendArguments {
  std::string kind;
  std::vector<std::string> hex;
  std::string file;
  bool fixChecksum = false;
};

int runSend(const GlobalOptions& options, const SendArguments& args) {
  // The dereference relies on the option's IsMember check, which lets through only names from this
  // same table.
  const InfoFrameSender& sender = *findRow(infoFrameSenders(), args.kind);
  std::vector<std::uint8_t> packet;
  std::string error;
  if (!bytesFromHexOrFile(args.hex, args.file, packet, error) ||
      !checkPacket(sender, packet, args.fixChecksum, error))
    return usageError(error);
  // The library reads L + 4 bytes from a buffer of the largest size.
  std::array<char, SOLVIC_INFOFRAME_SIZE> buffer{};
  // The copy relies on checkPacket: the packet has at most maxPayload + 4 bytes, which must fit
  // the buffer. The bytes after it stay zero.
  std::copy(packet.begin(), packet.end(), buffer.begin());
  if (!sender.send(buffer.data()))
    return reportFailure("sending the " + std::string(sender.name) + " info-frame");
  // Decoded after checkPacket, so the output shows the checksum as sent, including one set by
  // --fix-checksum.
  nlohmann::json json = decode::toJson(decode::decodeInfoFrame(packet));
  json["frame"] = sender.name;
  json["sent"] = true;
  printResult(options, json,
              "sent " + std::string(sender.name) + " info-frame (" + std::to_string(packet.size()) +
                  " bytes)\n");
  return kExitSuccess;
}

// Skips checkPacket, so a packet with a wrong length or checksum still reaches the decoder.
int runDecode(const GlobalOptions& options, const SendArguments& args) {
  std::vector<std::uint8_t> packet;
  std::string error;
  if (!bytesFromHexOrFile(args.hex, args.file, packet, error)) return usageError(error);
  printFrame(options, "given", decode::decodeInfoFrame(packet));
  return kExitSuccess;
}

// The options keep references into args, so the caller must keep it alive until parsing is over.
void addBytesArguments(CLI::App* command, SendArguments& args) {
  command->add_option("bytes", args.hex, "The packet as hex: type version length checksum payload")
      ->type_name("HEX...");
  command->add_option("-f,--file", args.file, "Read the packet from FILE (raw bytes or hex text)")
      ->type_name("FILE");
}

}  // namespace

void addInfoFrameCommands(CLI::App& app, GlobalOptions& options) {
  auto* group = app.add_subcommand("infoframe", "Read, send and decode CTA-861 info-frames");
  group->group("Reading");
  group->require_subcommand(1);

  std::string getHelp = "Read and decode an info-frame the source sends. Kinds:";
  // Pads each name to a column of six characters. The subtraction is unsigned, so a reader's name
  // must not be longer than six.
  for (const BlockReader& r : infoFrameReaders())
    getHelp +=
        "\n  " + std::string(r.name) + std::string(6 - r.name.size(), ' ') + std::string(r.help);
  auto* get = group->add_subcommand("get", getHelp);
  auto kind = std::make_shared<std::string>();
  auto sink = std::make_shared<ByteSink>();
  resetBeforeEachParse(get, kind, sink);
  // The transform replaces what was typed with the table's own spelling, so HDR becomes hdr if the
  // table has it so, and the later findRow can match it.
  get->add_option("kind", *kind, "The info-frame: " + joined(kindsOf(infoFrameReaders())))
      ->required()
      ->type_name(joined(kindsOf(infoFrameReaders())))
      ->transform(CLI::IsMember(kindsOf(infoFrameReaders()), CLI::ignore_case));
  addByteSinkOptions(get, *sink);
  setAction(get, options, [&options, kind, sink] {
    return runGet(options, *findRow(infoFrameReaders(), *kind), *sink);
  });

  auto* send = group->add_subcommand(
      "send", "Send a custom info-frame (hdr, avi or vsi) to the unit, from hex or a file");
  auto sendArgs = std::make_shared<SendArguments>();
  resetBeforeEachParse(send, sendArgs);
  send->add_option("kind", sendArgs->kind, "The info-frame: " + joined(kindsOf(infoFrameSenders())))
      ->required()
      ->type_name(joined(kindsOf(infoFrameSenders())))
      ->transform(CLI::IsMember(kindsOf(infoFrameSenders()), CLI::ignore_case));
  addBytesArguments(send, *sendArgs);
  send->add_flag("--fix-checksum", sendArgs->fixChecksum, "Compute the checksum byte");
  setAction(send, options, [&options, sendArgs] { return runSend(options, *sendArgs); });

  auto* decodeCommand = group->add_subcommand(
      "decode", "Decode an info-frame given as hex or in a file (nothing is sent to the unit)");
  auto decodeArgs = std::make_shared<SendArguments>();
  resetBeforeEachParse(decodeCommand, decodeArgs);
  addBytesArguments(decodeCommand, *decodeArgs);
  setAction(decodeCommand, options,
            [&options, decodeArgs] { return runDecode(options, *decodeArgs); });
}

}  // namespace solvic::cli
