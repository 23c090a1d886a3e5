#include "capture_format.h"

#include <array>
#include <fstream>
#include <istream>

#include "json_line.h"

namespace solvic::capture {
namespace {

constexpr std::array<std::string_view, 10> kOpNames{
    "getNumDevices", "getProductString", "open",        "close",       "read",
    "write",         "flushBuffers",     "setTimeouts", "getTimeouts", "checkRxQueue"};

// Reads the fields of one object, each at most once, and knows which were
// read, so that a field no reader asked for is refused.
class Fields {
 public:
  explicit Fields(const JsonObject& object) : object_(object), used_(object.fields.size()) {}

  const JsonValue* get(std::string_view key) {
    for (std::size_t i = 0; i < object_.fields.size(); ++i) {
      if (object_.fields[i].first == key) {
        used_[i] = true;
        return &object_.fields[i].second;
      }
    }
    return nullptr;
  }

  bool unsignedField(std::string_view key, std::uint64_t max, std::uint64_t& out,
                     bool required = true) {
    const JsonValue* value = get(key);
    if (value == nullptr) return required ? missing(key) : true;
    if (value->kind != JsonValue::Kind::kInteger || value->negative || value->magnitude > max)
      return wrong(key, "a whole number from 0 to " + std::to_string(max));
    out = value->magnitude;
    return true;
  }
  bool u32(std::string_view key, std::uint32_t& out, bool required = true) {
    std::uint64_t wide = out;
    if (!unsignedField(key, UINT32_MAX, wide, required)) return false;
    out = static_cast<std::uint32_t>(wide);
    return true;
  }
  bool status(std::int32_t& out) {
    const JsonValue* value = get("status");
    if (value == nullptr) return missing("status");
    const std::uint64_t limit = value->negative ? 0x80000000u : 0x7FFFFFFFu;
    if (value->kind != JsonValue::Kind::kInteger || value->magnitude > limit)
      return wrong("status", "a 32-bit signed whole number");
    out = value->negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(value->magnitude))
                          : static_cast<std::int32_t>(value->magnitude);
    return true;
  }
  bool text(std::string_view key, std::string& out, bool required = true) {
    const JsonValue* value = get(key);
    if (value == nullptr) return required ? missing(key) : true;
    if (value->kind != JsonValue::Kind::kString) return wrong(key, "a string");
    out = value->text;
    return true;
  }
  bool hex(std::string_view key, std::size_t maxBytes, std::vector<std::uint8_t>& out) {
    std::string digits;
    if (!text(key, digits)) return false;
    if (digits.size() % 2 != 0) return wrong(key, "hex digits in pairs");
    if (digits.size() / 2 > maxBytes)
      return wrong(key, "at most " + std::to_string(maxBytes) + " bytes");
    out.clear();
    for (std::size_t i = 0; i < digits.size(); i += 2) {
      int high = digit(digits[i]);
      int low = digit(digits[i + 1]);
      if (high < 0 || low < 0) return wrong(key, "hex digits only");
      out.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return true;
  }

  // The first field nobody read, as an error.
  bool allUsed() {
    for (std::size_t i = 0; i < used_.size(); ++i)
      if (!used_[i]) return fault("unknown field \"" + object_.fields[i].first + "\"");
    return true;
  }

  bool fault(std::string message) {
    if (error.empty()) error = std::move(message);
    return false;
  }
  std::string error;

 private:
  static int digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  bool missing(std::string_view key) {
    return fault("the field \"" + std::string(key) + "\" is missing");
  }
  bool wrong(std::string_view key, const std::string& what) {
    return fault("the field \"" + std::string(key) + "\" must be " + what);
  }

  const JsonObject& object_;
  std::vector<bool> used_;
};

bool readHeader(const JsonObject& object, Header& header, std::string& error) {
  Fields fields(object);
  std::string format;
  bool ok = fields.text("format", format);
  if (ok && format != "solvic-capture") {
    error = "this is no solvic capture (its first line's \"format\" is not \"solvic-capture\")";
    return false;
  }
  ok = ok && fields.u32("version", header.version);
  if (ok && header.version != kFormatVersion) {
    error = "capture format version " + std::to_string(header.version) +
            " is not known here (this reader knows version " + std::to_string(kFormatVersion) + ")";
    return false;
  }
  ok = ok && fields.text("library", header.library) && fields.text("platform", header.platform) &&
       fields.text("date", header.date);
  const JsonValue* devices = ok ? fields.get("devices") : nullptr;
  if (ok && (devices == nullptr || devices->kind != JsonValue::Kind::kArray))
    ok = fields.fault("the field \"devices\" must be a list");
  for (std::size_t i = 0; ok && devices && i < devices->items.size(); ++i) {
    Fields each(*devices->items[i]);
    Device device;
    ok = each.u32("index", device.index) && each.text("serial", device.serial) &&
         each.text("description", device.description) && each.text("link", device.link) &&
         each.allUsed();
    if (!ok) fields.fault("device " + std::to_string(i) + ": " + each.error);
    header.devices.push_back(std::move(device));
  }
  ok = ok && fields.u32("devicesLeftOut", header.devicesLeftOut, false);
  ok = ok && fields.text("bridgeNotLoaded", header.bridgeNotLoaded, false);
  if (const JsonValue* command = ok ? fields.get("command") : nullptr; command != nullptr) {
    if (command->kind != JsonValue::Kind::kArray || !command->items.empty())
      ok = fields.fault("the field \"command\" must be a list of strings");
    header.command = command->words;
  }
  ok = ok && fields.allUsed();
  if (!ok) error = fields.error;
  return ok;
}

bool readOperation(Fields& fields, Operation& op) {
  std::string name;
  if (!fields.text("op", name)) return false;
  std::size_t kind = 0;
  while (kind < kOpNames.size() && kOpNames[kind] != name) ++kind;
  if (kind == kOpNames.size()) return fields.fault("unknown operation \"" + name + "\"");
  op.op = static_cast<Op>(kind);
  if (!fields.unsignedField("us", kMaxPauseUs, op.us) || !fields.status(op.status)) return false;
  constexpr std::uint64_t kHandleMax = UINT64_MAX;
  switch (op.op) {
    case Op::kGetNumDevices:
      return fields.u32("count", op.count) &&
             (op.count <= kMaxDevices || fields.fault("\"count\" must be at most " +
                                                      std::to_string(kMaxDevices) + " devices"));
    case Op::kGetProductString:
      return fields.u32("index", op.index) && fields.u32("option", op.option) &&
             fields.hex("bytes", kDeviceStringSize, op.bytes);
    case Op::kOpen:
      return fields.u32("index", op.index) && fields.unsignedField("handle", kHandleMax, op.handle);
    case Op::kClose:
      return fields.unsignedField("handle", kHandleMax, op.handle);
    case Op::kRead: {
      if (!fields.unsignedField("handle", kHandleMax, op.handle) ||
          !fields.u32("wanted", op.wanted) || !fields.u32("got", op.got) ||
          !fields.hex("bytes", kMaxReadLength, op.bytes))
        return false;
      const std::uint32_t delivered = op.got < op.wanted ? op.got : op.wanted;
      if (op.bytes.size() != delivered && delivered <= kMaxReadLength)
        return fields.fault("the read delivered " + std::to_string(delivered) +
                            " bytes (\"got\", at most \"wanted\") but \"bytes\" holds " +
                            std::to_string(op.bytes.size()));
      return true;
    }
    case Op::kWrite: {
      if (fields.get("length") != nullptr)
        return fields.fault("a frame longer than " + std::to_string(kMaxFrameLength) +
                            " bytes was recorded by its length alone, so it cannot be replayed");
      return fields.unsignedField("handle", kHandleMax, op.handle) &&
             fields.hex("bytes", kMaxFrameLength, op.bytes) && fields.u32("written", op.written);
    }
    case Op::kFlushBuffers:
      return fields.unsignedField("handle", kHandleMax, op.handle) &&
             fields.u32("transmit", op.transmit) && fields.u32("receive", op.receive) &&
             ((op.transmit <= 255 && op.receive <= 255) ||
              fields.fault("\"transmit\" and \"receive\" are bytes (0 to 255)"));
    case Op::kSetTimeouts:
    case Op::kGetTimeouts:
      return fields.u32("readMs", op.readMs) && fields.u32("writeMs", op.writeMs);
    case Op::kCheckRxQueue: {
      if (!fields.unsignedField("handle", kHandleMax, op.handle) ||
          !fields.u32("waiting", op.waiting) || !fields.u32("queueStatus", op.queueStatus) ||
          !fields.unsignedField("times", UINT64_MAX, op.times, false) ||
          !fields.unsignedField("spanUs", kMaxPauseUs, op.spanUs, false))
        return false;
      if (op.times == 0) return fields.fault("\"times\" must be at least 1");
      if (op.times > 1 && op.waiting != 0)
        return fields.fault("only queries that found nothing waiting repeat (\"times\")");
      return true;
    }
  }
  return false;
}

}  // namespace

std::string_view opName(Op op) { return kOpNames[static_cast<std::size_t>(op)]; }

std::string ReadError::describe(std::string_view file) const {
  std::string text(file);
  if (line != 0) {
    text += ':';
    text += std::to_string(line);
  }
  return text + ": " + message;
}

std::string toHex(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 0x0F]);
  }
  return text;
}

std::optional<Capture> readCapture(std::istream& in, ReadError& error) {
  Capture capture;
  std::string line;
  std::size_t number = 0;
  bool headerRead = false;
  const auto fault = [&](std::string message) {
    error = {number, std::move(message)};
    return std::nullopt;
  };
  // Reads one line of at most kMaxLineLength bytes, never more into memory.
  const auto nextLine = [&](bool& tooLong) {
    line.clear();
    tooLong = false;
    char c;
    bool any = false;
    while (in.get(c)) {
      any = true;
      if (c == '\n') return true;
      if (line.size() >= kMaxLineLength) {
        tooLong = true;
        return true;
      }
      line.push_back(c);
    }
    return any;
  };
  bool tooLong = false;
  while (nextLine(tooLong)) {
    ++number;
    if (tooLong) return fault("a line longer than " + std::to_string(kMaxLineLength) + " bytes");
    if (capture.stoppedAtLimit || capture.ended)
      return fault("a line after the one that ends the capture");
    std::string parseError;
    std::optional<JsonObject> object = parseJsonLine(line, parseError);
    if (!object) return fault(parseError);
    if (!headerRead) {
      std::string headerError;
      if (!readHeader(*object, capture.header, headerError)) return fault(headerError);
      headerRead = true;
      continue;
    }
    if (object->find("stopped") != nullptr) {
      capture.stoppedAtLimit = true;
      continue;
    }
    if (object->find("end") != nullptr) {
      Fields fields(*object);
      std::string said;
      std::uint32_t exit = 0;
      if (!fields.text("end", said)) return fault(fields.error);
      if (object->find("exit") != nullptr) {
        if (!fields.u32("exit", exit)) return fault(fields.error);
        capture.exitStatus = exit;
      }
      if (!fields.allUsed()) return fault(fields.error);
      capture.ended = true;
      continue;
    }
    if (capture.operations.size() >= kMaxOperations)
      return fault("more than " + std::to_string(kMaxOperations) + " operations");
    Fields fields(*object);
    Operation op;
    op.line = number;
    if (!readOperation(fields, op) || !fields.allUsed()) return fault(fields.error);
    capture.operations.push_back(std::move(op));
  }
  if (in.bad()) return fault("the file could not be read to its end");
  if (!headerRead) {
    error = {0, "the capture is empty: it holds no first line (nothing was recorded)"};
    return std::nullopt;
  }
  return capture;
}

std::optional<Capture> readCaptureFile(const std::filesystem::path& path, ReadError& error) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    error = {0, "not a regular file (or it does not exist)"};
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = {0, "cannot be opened for reading"};
    return std::nullopt;
  }
  return readCapture(in, error);
}

}  // namespace solvic::capture
