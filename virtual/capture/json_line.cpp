#include "json_line.h"

namespace solvic::capture {
namespace {

constexpr int kMaxDepth = 2;

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::optional<JsonObject> line(std::string& error) {
    JsonObject object;
    skipSpace();
    if (!parseObject(object, 0)) {
      error = "column " + std::to_string(at_ + 1) + ": " + error_;
      return std::nullopt;
    }
    skipSpace();
    if (at_ != text_.size()) {
      error = "column " + std::to_string(at_ + 1) + ": text after the object";
      return std::nullopt;
    }
    return object;
  }

 private:
  bool fail(const char* why) {
    if (error_.empty()) error_ = why;
    return false;
  }
  void skipSpace() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\r'))
      ++at_;
  }
  bool take(char c) {
    skipSpace();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  bool parseObject(JsonObject& object, int depth) {
    if (!take('{')) return fail("expected {");
    if (take('}')) return true;
    do {
      std::string key;
      skipSpace();
      if (!parseString(key)) return false;
      if (object.find(key) != nullptr) return fail("a key given twice");
      if (!take(':')) return fail("expected :");
      JsonValue value;
      if (!parseValue(value, depth)) return false;
      object.fields.emplace_back(std::move(key), std::move(value));
    } while (take(','));
    if (!take('}')) return fail("expected , or }");
    return true;
  }

  bool parseValue(JsonValue& value, int depth) {
    skipSpace();
    if (at_ >= text_.size()) return fail("a value is missing");
    const char c = text_[at_];
    if (c == '"') {
      value.kind = JsonValue::Kind::kString;
      return parseString(value.text);
    }
    if (c == '-' || (c >= '0' && c <= '9')) return parseInteger(value);
    if (c == '[') {
      if (depth >= kMaxDepth - 1) return fail("nested too deep");
      ++at_;
      value.kind = JsonValue::Kind::kArray;
      if (take(']')) return true;
      skipSpace();
      if (at_ < text_.size() && text_[at_] == '"') {
        do {
          skipSpace();
          if (at_ >= text_.size() || text_[at_] != '"') return fail("a list mixes strings");
          value.words.emplace_back();
          if (!parseString(value.words.back())) return false;
        } while (take(','));
        if (!take(']')) return fail("expected , or ]");
        return true;
      }
      do {
        auto item = std::make_unique<JsonObject>();
        if (!parseObject(*item, depth + 1)) return false;
        value.items.push_back(std::move(item));
      } while (take(','));
      if (!take(']')) return fail("expected , or ]");
      return true;
    }
    return fail("a value must be a whole number, a string or a list");
  }

  bool parseInteger(JsonValue& value) {
    value.kind = JsonValue::Kind::kInteger;
    if (text_[at_] == '-') {
      value.negative = true;
      ++at_;
    }
    const std::size_t first = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
      const auto digit = static_cast<std::uint64_t>(text_[at_] - '0');
      if (value.magnitude > (UINT64_MAX - digit) / 10) return fail("a number too large");
      value.magnitude = value.magnitude * 10 + digit;
      ++at_;
    }
    if (at_ == first) return fail("a number without digits");
    if (at_ < text_.size() && (text_[at_] == '.' || text_[at_] == 'e' || text_[at_] == 'E'))
      return fail("a number must be whole");
    return true;
  }

  // Strings of a capture are ASCII; the escapes of JSON are taken for the
  // characters below 0x80 only.
  bool parseString(std::string& out) {
    if (at_ >= text_.size() || text_[at_] != '"') return fail("expected a string");
    ++at_;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return fail("a control character in a string");
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (at_ >= text_.size()) break;
      const char e = text_[at_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out.push_back(e);
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          if (text_.size() - at_ < 4) return fail("a short \\u escape");
          unsigned code = 0;
          for (int k = 0; k < 4; ++k) {
            const char h = text_[at_++];
            code <<= 4;
            if (h >= '0' && h <= '9')
              code |= static_cast<unsigned>(h - '0');
            else if (h >= 'a' && h <= 'f')
              code |= static_cast<unsigned>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
              code |= static_cast<unsigned>(h - 'A' + 10);
            else
              return fail("a \\u escape that is not hex");
          }
          if (code >= 0x80) return fail("a \\u escape beyond ASCII");
          out.push_back(static_cast<char>(code));
          break;
        }
        default:
          return fail("an unknown escape in a string");
      }
    }
    return fail("a string without its closing quote");
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::string error_;
};

}  // namespace

const JsonValue* JsonObject::find(std::string_view key) const {
  for (const auto& [name, value] : fields)
    if (name == key) return &value;
  return nullptr;
}

std::optional<JsonObject> parseJsonLine(std::string_view line, std::string& error) {
  return Parser(line).line(error);
}

}  // namespace solvic::capture
