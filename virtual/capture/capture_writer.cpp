#include "capture_writer.h"

#include <ostream>
#include <string>

namespace solvic::capture {
namespace {

// Texts of a capture are printable ASCII without quotes or backslashes, as
// the library writes them; anything else becomes "?".
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') continue;
    out += c >= 0x20 && c < 0x7F ? c : '?';
  }
  return out + "\"";
}

// A text written whole, in JSON's escapes (the command line, the loader's
// words), as the recorder writes it.
std::string escaped(const std::string& text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      out += "\\u00";
      out += kDigits[byte >> 4];
      out += kDigits[byte & 0x0F];
    } else {
      out += byte < 0x80 ? c : '?';
    }
  }
  return out + "\"";
}

class Line {
 public:
  Line& number(const char* key, std::uint64_t value) { return field(key, std::to_string(value)); }
  Line& signedNumber(const char* key, std::int64_t value) {
    return field(key, std::to_string(value));
  }
  Line& text(const char* key, const std::string& value) { return field(key, quoted(value)); }
  Line& hex(const char* key, const std::vector<std::uint8_t>& bytes) {
    std::string quotedHex(1, '"');
    quotedHex += toHex(bytes);
    quotedHex += '"';
    return field(key, quotedHex);
  }
  Line& field(const char* key, const std::string& value) {
    text_ += (text_.size() > 1 ? ",\"" : "\"") + std::string(key) + "\":" + value;
    return *this;
  }
  std::string done() { return text_ + "}\n"; }

 private:
  std::string text_ = "{";
};

}  // namespace

std::string operationLine(const Operation& op) {
  Line line;
  line.text("op", std::string(opName(op.op))).number("us", op.us);
  switch (op.op) {
    case Op::kGetNumDevices:
      line.signedNumber("status", op.status).number("count", op.count);
      break;
    case Op::kGetProductString:
      line.number("index", op.index).number("option", op.option);
      line.signedNumber("status", op.status).hex("bytes", op.bytes);
      break;
    case Op::kOpen:
      line.number("index", op.index).signedNumber("status", op.status).number("handle", op.handle);
      break;
    case Op::kClose:
      line.number("handle", op.handle).signedNumber("status", op.status);
      break;
    case Op::kRead:
      line.number("handle", op.handle).number("wanted", op.wanted);
      line.signedNumber("status", op.status).number("got", op.got).hex("bytes", op.bytes);
      break;
    case Op::kWrite:
      line.number("handle", op.handle).hex("bytes", op.bytes);
      line.signedNumber("status", op.status).number("written", op.written);
      break;
    case Op::kFlushBuffers:
      line.number("handle", op.handle).number("transmit", op.transmit);
      line.number("receive", op.receive).signedNumber("status", op.status);
      break;
    case Op::kSetTimeouts:
      line.number("readMs", op.readMs).number("writeMs", op.writeMs);
      line.signedNumber("status", op.status);
      break;
    case Op::kGetTimeouts:
      line.signedNumber("status", op.status).number("readMs", op.readMs);
      line.number("writeMs", op.writeMs);
      break;
    case Op::kCheckRxQueue:
      line.number("handle", op.handle).signedNumber("status", op.status);
      line.number("waiting", op.waiting).number("queueStatus", op.queueStatus);
      if (op.times > 1) line.number("times", op.times).number("spanUs", op.spanUs);
      break;
  }
  return line.done();
}

std::string headerLine(const Header& h) {
  std::string header = "{\"format\":\"solvic-capture\",\"version\":" + std::to_string(h.version) +
                       ",\"library\":" + quoted(h.library) + ",\"platform\":" + quoted(h.platform) +
                       ",\"date\":" + quoted(h.date);
  if (!h.command.empty()) {
    header += ",\"command\":[";
    // Appended piece by piece: gcc 12 takes `"," + std::string` for an
    // overlapping copy (-Wrestrict) in the optimized Windows build.
    for (std::size_t i = 0; i < h.command.size(); ++i) {
      if (i != 0) header += ',';
      header += escaped(h.command[i]);
    }
    header += "]";
  }
  if (!h.bridgeNotLoaded.empty()) header += ",\"bridgeNotLoaded\":" + escaped(h.bridgeNotLoaded);
  header += ",\"devices\":[";
  for (std::size_t i = 0; i < h.devices.size(); ++i) {
    const Device& d = h.devices[i];
    header += (i ? ",{\"index\":" : "{\"index\":") + std::to_string(d.index) +
              ",\"serial\":" + quoted(d.serial) + ",\"description\":" + quoted(d.description) +
              ",\"link\":" + quoted(d.link) + "}";
  }
  header += "]";
  if (h.devicesLeftOut != 0) header += ",\"devicesLeftOut\":" + std::to_string(h.devicesLeftOut);
  return header + "}\n";
}

std::string closingLine(const Capture& capture) {
  if (capture.stoppedAtLimit) return "{\"stopped\":\"the size limit was reached\"}\n";
  if (!capture.ended) return "";
  std::string line = "{\"end\":\"the recording was stopped\"";
  if (capture.exitStatus) line += ",\"exit\":" + std::to_string(*capture.exitStatus);
  return line + "}\n";
}

void writeCapture(const Capture& capture, std::ostream& out) {
  out << headerLine(capture.header);
  for (const Operation& op : capture.operations) out << operationLine(op);
  out << closingLine(capture);
}

}  // namespace solvic::capture
