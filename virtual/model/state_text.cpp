// The state file's text: writing a unit's state, reading it back strictly
// and merging one process's changes into what the file holds.
#include "model/state_file.h"

#include <algorithm>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "model/info_frames.h"
#include "model/parameters.h"
#include "virtual_unit.h"

namespace solvic::virtual_unit {
namespace {

// A state text is this line followed by one record a line: a keyword and its fields, parted by
// blanks, with bytes in hex. saveState() writes it, loadState() feeds each later line to
// applyLine(), and mergeState() compares whole records as text without decoding them. The line is
// matched exactly, so changing it makes loadState() refuse every text written before.
constexpr std::string_view kMagic = "solvic-virtual-state 1";
// Bounds the payload of an injection line as well as the packet of an infoframe line.
constexpr std::size_t kMaxInfoFrame = 31;
constexpr std::size_t kMaxFirmwareText = 24;

const char kDigits[] = "0123456789abcdef";

// Takes any range whose elements convert to a byte, std::string included. Going through
// std::uint8_t keeps a char above 0x7F from becoming a negative index into kDigits. 0xE5 gives
// "e5".
template <typename Bytes_>
std::string hex(const Bytes_& bytes) {
  std::string text;
  for (std::uint8_t byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
  }
  return text;
}
std::string hex8(unsigned value) { return hex(Bytes{static_cast<std::uint8_t>(value)}); }
// High byte first, the order parse16() reads: 0x0102 becomes "0102".
std::string hex16(unsigned value) {
  return hex(Bytes{static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
}

// Upper case is accepted too, although hex() writes only lower case. -1 marks anything else, so
// callers must test the sign before combining digits.
int digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes that `text` spells, when it spells from `minBytes` to `maxBytes`.
std::optional<Bytes> parseHex(std::string_view text, std::size_t minBytes, std::size_t maxBytes) {
  // An odd number of digits is refused rather than padded. The limits count bytes, not digits:
  // with both at 1, only a two-digit text passes.
  if (text.size() % 2 != 0 || text.size() / 2 < minBytes || text.size() / 2 > maxBytes)
    return std::nullopt;
  Bytes bytes;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = digit(text[i]);
    const int low = digit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // For "e5" this is 14 * 16 + 5 = 229, which is 0xE5.
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return bytes;
}

std::optional<std::uint8_t> parseByte(std::string_view text) {
  const auto bytes = parseHex(text, 1, 1);
  return bytes ? std::optional<std::uint8_t>((*bytes)[0]) : std::nullopt;
}

std::optional<std::uint16_t> parse16(std::string_view text) {
  const auto bytes = parseHex(text, 2, 2);
  if (!bytes) return std::nullopt;
  return static_cast<std::uint16_t>(((*bytes)[0] << 8) | (*bytes)[1]);
}

// The slot inside `state` that keeps the packet of this command, or nullptr when the command keeps
// none. 0xEA is such a command: isInjectionCommand() admits it to the log, but an infoframe line
// naming it is refused.
std::optional<Bytes>* injectedFrame(UnitState& state, std::uint8_t command) {
  switch (command) {
    case 0xE5:
      return &state.injectedHdr;
    case 0xE6:
      return &state.injectedAvi;
    case 0xE8:
      return &state.injectedVsi;
    default:
      return nullptr;
  }
}

bool isInjectionCommand(std::uint8_t command) {
  return command == 0xE5 || command == 0xE6 || command == 0xE8 || command == 0xEA;
}

bool isWholePacket(const Bytes& packet) {
  // The third byte counts the bytes after the header, so a packet with 13 there must be exactly 13
  // bytes longer than its header. The size is tested first because packet[2] must exist before it
  // is read.
  return packet.size() >= kInfoFrameHeader && packet[2] + kInfoFrameHeader == packet.size();
}

// Takes parseHex()'s result directly, so a failed parse and a wrong length both come out as false,
// with `to` left as it was.
template <std::size_t N>
bool assign(std::array<std::uint8_t, N>& to, const std::optional<Bytes>& from) {
  if (!from || from->size() != N) return false;
  std::copy(from->begin(), from->end(), to.begin());
  return true;
}

// One line of the file; false (and nothing changed) when it is unknown or
// malformed.
bool applyLine(const std::vector<std::string>& f, VirtualUnit& unit) {
  // `f` must hold at least one word; loadState() skips blank lines for that reason. Each branch
  // below parses and checks all its fields before it writes to the state, which is what keeps a
  // refused line without effect. A known keyword with the wrong number of fields falls through to
  // the final false.
  UnitState& state = unit.state();
  const std::string& key = f[0];
  if (key == "plugged" && f.size() == 2 && (f[1] == "0" || f[1] == "1")) {
    f[1] == "1" ? unit.plug() : unit.unplug();
    return true;
  } else if (key == "parameter" && f.size() == 3) {
    const auto id = parseByte(f[1]);
    const auto value = parseByte(f[2]);
    // An id that findParameter() does not know makes the line malformed, so the text cannot set a
    // parameter outside the table.
    if (!id || !value || findParameter(*id) == nullptr) return false;
    state.parameters[*id] = *value;
    return true;
  } else if (key == "edid" && f.size() == 3) {
    const auto slot = parseByte(f[1]);
    EdidImage image{};
    // The slot is checked before it is used as an index below, and the image must have exactly
    // kEdidSize bytes.
    if (!slot || *slot >= kEdidSlots || !assign(image, parseHex(f[2], kEdidSize, kEdidSize)))
      return false;
    state.edids[*slot] = image;
    return true;
  } else if (key == "infoframe" && f.size() == 3) {
    const auto command = parseByte(f[1]);
    const auto packet = parseHex(f[2], kInfoFrameHeader, kMaxInfoFrame);
    auto* slot = command ? injectedFrame(state, *command) : nullptr;
    if (slot == nullptr || !packet || !isWholePacket(*packet)) return false;
    *slot = *packet;
    return true;
  } else if (key == "injection" && f.size() == 3) {
    const auto command = parseByte(f[1]);
    const auto payload = parseHex(f[2], 1, kMaxInfoFrame);
    if (!command || !payload || !isInjectionCommand(*command)) return false;
    // Injection lines append where other records overwrite, so their order in the file is the
    // order of the log. Past kInjectionLogSize the oldest entries go first.
    state.injections.push_back({*command, *payload});
    while (state.injections.size() > kInjectionLogSize) state.injections.pop_front();
    return true;
  } else if (key == "osd-text" && f.size() == 5) {
    const auto first = parse16(f[1]);
    const auto second = parse16(f[2]);
    const auto textState = parseByte(f[3]);
    const auto text = parseHex(f[4], 1, kMaxOsdTextLength);
    if (!first || !second || !textState || !text) return false;
    state.osdText = OsdText{*first, *second, *textState, std::string(text->begin(), text->end())};
    return true;
  } else if (key == "osd-param" && f.size() == 2) {
    std::array<std::uint8_t, kOsdParameterBytes> bytes{};
    if (!assign(bytes, parseHex(f[1], kOsdParameterBytes, kOsdParameterBytes))) return false;
    state.osdParameters = bytes;
    return true;
  } else if (key == "scaler" && f.size() == 3) {
    const auto port = parseByte(f[1]);
    std::array<std::uint8_t, kScalerParameterBytes> bytes{};
    if (!port || *port >= 2 ||
        !assign(bytes, parseHex(f[2], kScalerParameterBytes, kScalerParameterBytes)))
      return false;
    state.scalerPorts[*port] = bytes;
    return true;
  } else if (key == "firmware" && f.size() == 2) {
    const auto text = parseHex(f[1], 1, kMaxFirmwareText);
    if (!text) return false;
    state.firmwareVersion.assign(text->begin(), text->end());
    return true;
  }
  return false;
}

std::vector<std::string> wordsOf(std::string_view line) {
  std::vector<std::string> words;
  // Runs of blanks count as one separator and a line of blanks gives no words. The last word may
  // end with the line, where find_first_of() returns npos and substr() takes all that is left.
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
      continue;
    }
    const std::size_t end = line.find_first_of(" \t\r", i);
    words.emplace_back(line.substr(i, end == std::string_view::npos ? end : end - i));
    i = end == std::string_view::npos ? line.size() : end;
  }
  return words;
}

// A state's lines by what they describe: the keyword and, for records of
// which a state holds several, the field that tells them apart (a
// parameter's id, a slot, a command, a port). The injection log is one record
// of all its lines, kept in order.
struct Records {
  std::vector<std::pair<std::string, std::string>> entries;  // key, its lines

  const std::string* find(const std::string& key) const {
    for (const auto& [k, lines] : entries)
      if (k == key) return &lines;
    return nullptr;
  }
  // Finds or adds the record. The reference lasts only until the next call that adds one, since
  // the vector may then move its entries.
  std::string& lines(const std::string& key) {
    for (auto& [k, lines] : entries)
      if (k == key) return lines;
    return entries.emplace_back(key, std::string()).second;
  }
};

Records recordsOf(std::string_view text) {
  Records records;
  bool first = true;
  for (std::string_view rest = text; !rest.empty();) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (std::exchange(first, false)) continue;  // the first line names the format
    const std::vector<std::string> words = wordsOf(line);
    if (words.empty()) continue;
    const bool keyed = words[0] == "parameter" || words[0] == "edid" || words[0] == "infoframe" ||
                       words[0] == "scaler";
    // "parameter 01 05" is filed under "parameter 01", so two parameters stay separate records,
    // while every injection line shares the key "injection".
    const std::string key = keyed && words.size() > 1 ? words[0] + ' ' + words[1] : words[0];
    // The line is kept as spelled, less its carriage return, so a file with Windows line ends
    // compares equal to one without.
    records.lines(key) += std::string(line) + '\n';
  }
  return records;
}

}  // namespace

std::string saveState(const VirtualUnit& unit) {
  const UnitState& state = unit.state();
  std::ostringstream out;
  out << kMagic << '\n';
  out << "plugged " << (unit.plugged() ? 1 : 0) << '\n';
  for (const ParameterInfo& info : kParameters)
    out << "parameter " << hex8(info.id) << ' ' << hex8(state.parameter(info.id)) << '\n';
  for (std::size_t slot = 0; slot < kEdidSlots; ++slot)
    out << "edid " << hex8(static_cast<unsigned>(slot)) << ' ' << hex(state.edids[slot]) << '\n';
  // The command bytes here must match those in injectedFrame(), or a saved packet would load into
  // another slot or be refused.
  const std::pair<unsigned, const std::optional<Bytes>*> frames[] = {
      {0xE5, &state.injectedHdr}, {0xE6, &state.injectedAvi}, {0xE8, &state.injectedVsi}};
  for (const auto& [command, packet] : frames)
    if (*packet) out << "infoframe " << hex8(command) << ' ' << hex(**packet) << '\n';
  for (const Injection& injection : state.injections)
    out << "injection " << hex8(injection.command) << ' ' << hex(injection.payload) << '\n';
  // This and the other optional parts are written only when set; a missing line is how the text
  // says that there is none.
  if (state.osdText) {
    const OsdText& text = *state.osdText;
    out << "osd-text " << hex16(text.first) << ' ' << hex16(text.second) << ' ' << hex8(text.state)
        << ' ' << hex(text.text) << '\n';
  }
  if (state.osdParameters) out << "osd-param " << hex(*state.osdParameters) << '\n';
  for (std::size_t port = 0; port < 2; ++port)
    if (state.scalerPorts[port])
      out << "scaler " << hex8(static_cast<unsigned>(port)) << ' ' << hex(*state.scalerPorts[port])
          << '\n';
  if (!state.firmwareVersion.empty()) out << "firmware " << hex(state.firmwareVersion) << '\n';
  return out.str();
}

bool looksLikeState(std::string_view text) {
  std::string_view first = text.substr(0, text.find('\n'));
  if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
  return first == kMagic;
}

// Lines take effect as they are read: when one is refused, those before it have already changed
// `unit`, and the result carries the refused line's number, counted from 1 with blank lines
// included. A record the text lacks leaves the unit's value alone, so nothing is cleared by its
// absence.
LoadResult loadState(std::string_view text, VirtualUnit& unit) {
  std::size_t number = 0;
  // The test of `number` lets an empty text through once, so that it fails as a bad first line
  // instead of loading as an empty state.
  for (std::string_view rest = text; !rest.empty() || number == 0;) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // written on Windows
    if (number == 1) {
      if (line != kMagic) return {false, 1};
      continue;
    }
    const std::vector<std::string> fields = wordsOf(line);
    if (!fields.empty() && !applyLine(fields, unit)) return {false, number};
  }
  return {};
}

// A three-way merge, record by record: what this process changed between `before` and `after`
// wins, and everything else comes from `current`. With parameter 01 at 05 before, 07 after and 06
// in the file, 07 is written; had it stayed 05 here, the file's 06 would be kept. The injection
// log, being one record, is taken whole from one side.
std::string mergeState(std::string_view current, std::string_view before, std::string_view after) {
  const Records now = recordsOf(current);
  const Records was = recordsOf(before);
  const Records is = recordsOf(after);
  std::vector<std::string> order;  // the keys in the order a state is written
  // `was` is left out: a record found only there is gone from both sides and has nothing to write.
  for (const Records* records : {&is, &now})
    for (const auto& [key, lines] : records->entries)
      if (std::find(order.begin(), order.end(), key) == order.end()) order.push_back(key);
  std::string merged = std::string(kMagic) + '\n';
  for (const std::string& key : order) {
    const std::string* mine = is.find(key);
    // Changed means added, removed or spelled differently. The second part runs only when both
    // sides agree on presence, so a non-null `mine` guarantees that was.find() is not null there.
    const bool changedHere = (mine == nullptr) != (was.find(key) == nullptr) ||
                             (mine != nullptr && *mine != *was.find(key));
    // Null means that the chosen side has no such record, so a removal made here or by another
    // process carries into the result.
    const std::string* taken = changedHere ? mine : now.find(key);
    if (taken != nullptr) merged += *taken;
  }
  return merged;
}

}  // namespace solvic::virtual_unit
