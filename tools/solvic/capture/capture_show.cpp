/*
 * Renders a parsed capture as text. showCapture writes the header in words, then asks
 * operationLine for one line per operation, and closes with how the recording ended. Frames, opens
 * and closes go through formatTraceEvent, while device, queue, flush and time-out calls go through
 * wordsLine. The clock is a running sum of microseconds held in showCapture and handed down as
 * milliseconds, so operations must be visited in file order. Strings taken from the capture pass
 * through one of the two printable overloads before they join the output.
 */
#include "solvic/capture/capture_show.h"

#include <cstdio>

#include "common/trace.h"

namespace solvic::cli {
namespace {

using capture::Op;
using capture::Operation;

// A text of the capture as a terminal may show it: a control character (an
// escape sequence, a bell, a NUL that the JSON spelled out) as \xNN, and a
// backslash as \\, so that a capture cannot drive the terminal of whoever
// reads it.
std::string printable(const std::string& text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    // char may be signed: without the cast a byte such as 0xC3 would be negative, pass for a
    // control character and index before the start of kDigits.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F) {
      // ESC, 0x1B, becomes \x1B: the high half gives digit 1 and the low half, 11, gives B. Bytes
      // from 0x7F up are escaped too, so UTF-8 text beyond ASCII shows as its bytes.
      out += "\\x";
      out += kDigits[byte >> 4];
      out += kDigits[byte & 0x0F];
    } else if (c == '\\') {
      // Doubling keeps a literal \x1B in the text, shown as \\x1B, distinct from an escaped byte.
      out += "\\\\";
    } else {
      out += c;
    }
  }
  return out;
}

// The request's kind, from its first byte, and what its command code asks.
std::string requestKind(const std::vector<std::uint8_t>& frame) {
  // The command code is the third byte, so a shorter frame gets no label and its trace line simply
  // ends after the bytes.
  if (frame.size() < 3) return "";
  std::string kind = frame[0] == 0x10 ? "write request" : frame[0] == 0x11 ? "read request" : "";
  if (kind.empty()) return "";
  // Stays null for a code the switch does not list; the label then carries the code alone, as in
  // [write request 0x42].
  const char* what = nullptr;
  switch (frame[2]) {
    case 0xE0:
      // The direction matters for this code and for 0xB0: the same byte is worded differently in a
      // write and in a read.
      what = frame[0] == 0x10 ? "setting" : "settings block";
      break;
    case 0xE1:
      what = "status";
      break;
    case 0xB0:
      what = frame[0] == 0x10 ? "EDID chunk" : "EDID block";
      break;
    case 0xB1:
      what = "EDID commit";
      break;
    case 0xB5:
    case 0xB6:
      what = "EDID select Tx";
      break;
    case 0xB7:
    case 0xB8:
      what = "EDID select Rx";
      break;
    case 0xE5:
      what = "HDR info-frame";
      break;
    case 0xE6:
      what = "AVI info-frame";
      break;
    case 0xE7:
      what = "scaler port";
      break;
    case 0xE8:
      what = "VSI info-frame";
      break;
    case 0xEA:
      what = "CEC message";
      break;
    case 0xEB:
      what = "OSD parameters";
      break;
    case 0xEC:
      what = "OSD text";
      break;
    default:
      break;
  }
  char code[8];
  std::snprintf(code, sizeof code, "0x%02X", frame[2]);
  return "  [" + kind + " " + code + (what ? std::string(" ") + what : "") + "]";
}

// One character out for each byte in, with ? for whatever is not printable ASCII. Unlike the
// string overload it leaves a backslash alone, so the result cannot be turned back into the bytes.
std::string printable(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  for (std::uint8_t b : bytes) text += b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '?';
  return text;
}

// Callers pad `word` to ten characters so that the status column lines up. `rest` is appended
// outside the fixed buffer, so its length is not limited by it.
std::string wordsLine(double ms, const char* word, std::int32_t status, const std::string& rest) {
  char head[96];
  std::snprintf(head, sizeof head, "trace %10.3f ms  %s  status %d", ms, word,
                static_cast<int>(status));
  return std::string(head) + (rest.empty() ? "" : "  " + rest);
}

std::string operationLine(const Operation& op, double ms) {
  // The event only points into `b`, which lives until the formatted string has been returned; this
  // also holds for the empty temporary that open and close pass.
  const auto traced = [&](SOLVIC_TRACE_DIRECTION direction, const std::vector<std::uint8_t>& b) {
    return formatTraceEvent({direction, {b.data(), b.size()}, op.status, ms});
  };
  switch (op.op) {
    case Op::kWrite:
      return traced(SOLVIC_TRACE_SENT, op.bytes) + requestKind(op.bytes);
    case Op::kRead:
      return traced(SOLVIC_TRACE_RECEIVED, op.bytes);
    case Op::kOpen:
      return traced(SOLVIC_TRACE_OPENED, {}) + "  device " + std::to_string(op.index) +
             ", handle " + std::to_string(op.handle);
    case Op::kClose:
      return traced(SOLVIC_TRACE_CLOSED, {}) + "  handle " + std::to_string(op.handle);
    case Op::kGetNumDevices:
      return wordsLine(ms, "# devices ", op.status, std::to_string(op.count) + " attached");
    case Op::kGetProductString: {
      static const char* kOptions[] = {"serial", "description", "link"};
      // Only 0, 1 and 2 index the table; 3 would show as "option 3".
      const std::string option =
          op.option < 3 ? kOptions[op.option] : "option " + std::to_string(op.option);
      return wordsLine(
          ms, "# string  ", op.status,
          "device " + std::to_string(op.index) + " " + option + " \"" + printable(op.bytes) + "\"");
    }
    case Op::kFlushBuffers:
      // With both flags set this reads "transmit and receive"; with neither, the rest is empty and
      // wordsLine adds no trailing spaces.
      return wordsLine(ms, "# flush   ", op.status,
                       std::string(op.transmit ? "transmit" : "") +
                           (op.transmit && op.receive ? " and " : "") +
                           (op.receive ? "receive" : ""));
    case Op::kSetTimeouts:
      return wordsLine(ms, "# timeouts", op.status,
                       "set read " + std::to_string(op.readMs) + " ms, write " +
                           std::to_string(op.writeMs) + " ms");
    case Op::kGetTimeouts:
      return wordsLine(ms, "# timeouts", op.status,
                       "were read " + std::to_string(op.readMs) + " ms, write " +
                           std::to_string(op.writeMs) + " ms");
    case Op::kCheckRxQueue: {
      if (op.waiting != 0)
        return wordsLine(ms, "# queue   ", op.status, std::to_string(op.waiting) + " waiting");
      char span[64];
      // One operation can stand for a run of empty polls: times 40 and spanUs 12500 give "nothing
      // waiting, asked 40 times over 12.500 ms".
      std::snprintf(span, sizeof span, " over %.3f ms", static_cast<double>(op.spanUs) / 1000.0);
      return wordsLine(ms, "# queue   ", op.status,
                       "nothing waiting" +
                           (op.times > 1 ? ", asked " + std::to_string(op.times) + " times" + span
                                         : std::string()));
    }
  }
  return "";
}

}  // namespace

std::string showCapture(const capture::Capture& capture) {
  const capture::Header& h = capture.header;
  std::string text = "capture of library " + printable(h.library) + " on " + printable(h.platform) +
                     ", " + printable(h.date) + ", " + std::to_string(capture.operations.size()) +
                     " operations\n";
  if (!h.command.empty()) {
    text += "command:";
    // Appended piece by piece: gcc 12 takes `" " + std::string` for an
    // overlapping copy (-Wrestrict) in the optimized Windows build.
    for (const std::string& word : h.command) {
      text += ' ';
      text += printable(word);
    }
    text += "\n";
  }
  if (!h.bridgeNotLoaded.empty())
    text += "the bridge library was not loaded: " + printable(h.bridgeNotLoaded) + "\n";
  for (const capture::Device& d : h.devices)
    text += "device " + std::to_string(d.index) + ": serial \"" + printable(d.serial) +
            "\", link \"" + printable(d.link) + "\", \"" + printable(d.description) + "\"\n";
  // An empty list means that nothing was attached only if no device was left out either.
  if (h.devices.empty() && h.devicesLeftOut == 0) text += "no device was attached\n";
  if (h.devicesLeftOut != 0)
    text += std::to_string(h.devicesLeftOut) +
            " more attached device(s) left out of the capture's first line, which had no room "
            "for them\n";
  std::uint64_t us = 0;
  for (const Operation& op : capture.operations) {
    // The gap before an operation is added ahead of its line and its own span after it. With gaps
    // of 2000 and 1000 and a first span of 5000, the lines show 2.000 ms and 8.000 ms.
    us += op.us;
    text += operationLine(op, static_cast<double>(us) / 1000.0) + "\n";
    us += op.spanUs;
  }
  // Independent of the ending below, so a capture can show both lines; reaching the limit also
  // keeps the "cut here" line away.
  if (capture.stoppedAtLimit) text += "recording stopped here: the size limit was reached\n";
  if (capture.ended && capture.exitStatus)
    text += "recording ended here; the program exits with status " +
            std::to_string(*capture.exitStatus) + "\n";
  else if (capture.ended)
    text += "recording ended here\n";
  else if (!capture.stoppedAtLimit)
    text += "recording cut here: its program ended without ending it (killed, or crashed)\n";
  return text;
}

}  // namespace solvic::cli
