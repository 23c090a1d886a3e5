#include "model/state_file.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "model/info_frames.h"
#include "model/parameters.h"
#include "model/state_file_io.h"
#include "unit_clock.h"
#include "virtual_unit.h"

namespace solvic::virtual_unit {
namespace {

constexpr std::string_view kMagic = "solvic-virtual-state 1";
// Far more than a state ever takes; a larger file is not read.
constexpr std::size_t kMaxFileSize = 1u << 20;
constexpr std::size_t kMaxInfoFrame = 31;
constexpr std::size_t kMaxFirmwareText = 24;

const char kDigits[] = "0123456789abcdef";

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
std::string hex16(unsigned value) {
  return hex(Bytes{static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
}

int digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes that `text` spells, when it spells from `minBytes` to `maxBytes`.
std::optional<Bytes> parseHex(std::string_view text, std::size_t minBytes, std::size_t maxBytes) {
  if (text.size() % 2 != 0 || text.size() / 2 < minBytes || text.size() / 2 > maxBytes)
    return std::nullopt;
  Bytes bytes;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = digit(text[i]);
    const int low = digit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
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
  return packet.size() >= kInfoFrameHeader && packet[2] + kInfoFrameHeader == packet.size();
}

template <std::size_t N>
bool assign(std::array<std::uint8_t, N>& to, const std::optional<Bytes>& from) {
  if (!from || from->size() != N) return false;
  std::copy(from->begin(), from->end(), to.begin());
  return true;
}

// One line of the file; false (and nothing changed) when it is unknown or
// malformed.
bool applyLine(const std::vector<std::string>& f, VirtualUnit& unit) {
  UnitState& state = unit.state();
  const std::string& key = f[0];
  if (key == "plugged" && f.size() == 2 && (f[1] == "0" || f[1] == "1")) {
    f[1] == "1" ? unit.plug() : unit.unplug();
    return true;
  } else if (key == "parameter" && f.size() == 3) {
    const auto id = parseByte(f[1]);
    const auto value = parseByte(f[2]);
    if (!id || !value || findParameter(*id) == nullptr) return false;
    state.parameters[*id] = *value;
    return true;
  } else if (key == "edid" && f.size() == 3) {
    const auto slot = parseByte(f[1]);
    EdidImage image{};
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
    const std::string key = keyed && words.size() > 1 ? words[0] + ' ' + words[1] : words[0];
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
  const std::pair<unsigned, const std::optional<Bytes>*> frames[] = {
      {0xE5, &state.injectedHdr}, {0xE6, &state.injectedAvi}, {0xE8, &state.injectedVsi}};
  for (const auto& [command, packet] : frames)
    if (*packet) out << "infoframe " << hex8(command) << ' ' << hex(**packet) << '\n';
  for (const Injection& injection : state.injections)
    out << "injection " << hex8(injection.command) << ' ' << hex(injection.payload) << '\n';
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

LoadResult loadState(std::string_view text, VirtualUnit& unit) {
  std::size_t number = 0;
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

std::string mergeState(std::string_view current, std::string_view before, std::string_view after) {
  const Records now = recordsOf(current);
  const Records was = recordsOf(before);
  const Records is = recordsOf(after);
  std::vector<std::string> order;  // the keys in the order a state is written
  for (const Records* records : {&is, &now})
    for (const auto& [key, lines] : records->entries)
      if (std::find(order.begin(), order.end(), key) == order.end()) order.push_back(key);
  std::string merged = std::string(kMagic) + '\n';
  for (const std::string& key : order) {
    const std::string* mine = is.find(key);
    const bool changedHere = (mine == nullptr) != (was.find(key) == nullptr) ||
                             (mine != nullptr && *mine != *was.find(key));
    const std::string* taken = changedHere ? mine : now.find(key);
    if (taken != nullptr) merged += *taken;
  }
  return merged;
}

namespace {

StateFileResult refused(const std::string& path, const std::string& why) {
  return {StateFileOutcome::kRefused, "the virtual unit's state file " + path + " " + why};
}

StateFileResult fromFile(const std::string& path, const FileResult& result, const char* doing) {
  switch (result.outcome) {
    case FileOutcome::kOk:
    case FileOutcome::kMissing:
      return {};
    case FileOutcome::kNotAFile:
      return refused(path, "is " + result.reason + ", not a regular file");
    case FileOutcome::kTooLarge:
      return refused(path, "is " + result.reason + ": it is no state of the virtual unit");
    case FileOutcome::kBusy:
    case FileOutcome::kFailed:
      break;
  }
  return {StateFileOutcome::kFailed, std::string("cannot ") + doing +
                                         " the virtual unit's state file " + path + ": " +
                                         result.reason};
}

// How long a writer waits for another to release the lock: a few seconds,
// or SOLVIC_VIRTUAL_STATE_LOCK_WAIT_MS milliseconds (0 to 600000).
std::uint32_t lockWaitMs() {
  constexpr std::uint32_t kDefault = 5000, kLongest = 600000;
  const char* given = std::getenv("SOLVIC_VIRTUAL_STATE_LOCK_WAIT_MS");
  if (given == nullptr || *given == '\0' || std::string_view(given).size() > 6) return kDefault;
  std::uint32_t value = 0;
  for (const char* c = given; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return kDefault;
    value = value * 10 + static_cast<std::uint32_t>(*c - '0');
  }
  return value > kLongest ? kDefault : value;
}

// What taking the lock of `path` found, as a result for the user.
StateFileResult fromLock(const std::string& path, const FileResult& lock, std::uint32_t waitMs) {
  switch (lock.outcome) {
    case FileOutcome::kOk:
      return {};
    case FileOutcome::kNotAFile:
      return refused(path, "has a lock file " + lockPathOf(path) + " that is " + lock.reason +
                               ", not a regular file");
    case FileOutcome::kBusy:
      return {StateFileOutcome::kFailed, "the virtual unit's state file " + path +
                                             " is in use: another program held " + lock.reason +
                                             " for more than " + std::to_string(waitMs) +
                                             " ms; this change was not written"};
    default:
      return {StateFileOutcome::kFailed,
              "cannot lock the virtual unit's state file " + path + ": " + lock.reason};
  }
}

}  // namespace

// Reading takes no lock: a writer replaces the file whole by a rename, so a
// reader sees one state or the next, never half of one, and a command that
// changes nothing never waits for one that does.
StateFileResult StateFile::load(VirtualUnit& unit) {
  std::string text;
  const FileResult read = readSmallFile(path_, kMaxFileSize, text);
  if (read.outcome != FileOutcome::kOk) {
    exists_ = false;
    known_ = saveState(unit);
    if (StateFileResult problem = fromFile(path_, read, "read"); !problem.ok()) return problem;
  }
  if (const FileResult lock = checkRegularFileOrFree(lockPathOf(path_));
      lock.outcome == FileOutcome::kNotAFile)
    return fromLock(path_, lock, 0);
  if (read.outcome != FileOutcome::kOk) return {};
  // An empty file is one that was just made: a fresh unit, as no file is.
  if (!text.empty()) {
    if (const LoadResult loaded = loadState(text, unit); !loaded.ok)
      return refused(path_, "is damaged at line " + std::to_string(loaded.wrongLine) +
                                " (reset starts the unit afresh and rewrites it)");
  }
  exists_ = !text.empty();
  known_ = saveState(unit);
  return {};
}

StateFileResult StateFile::save(const VirtualUnit& unit) {
  const std::string now = saveState(unit);
  if (exists_ && now == known_) return {};
  const std::uint32_t waitMs = lockWaitMs();
  const FileLock lock(path_, waitMs);
  if (lock.result().outcome != FileOutcome::kOk) return fromLock(path_, lock.result(), waitMs);
  sweepOnce();
  std::string current;
  const FileResult read = readSmallFile(path_, kMaxFileSize, current);
  if (read.outcome != FileOutcome::kOk && read.outcome != FileOutcome::kMissing)
    return fromFile(path_, read, "read");
  // What another program put there is checked as at the start: a file that
  // became something else (or was damaged) is left as it is.
  if (!current.empty()) {
    ManualClock clock;
    VirtualUnit scratch(clock);
    if (const LoadResult loaded = loadState(current, scratch); !loaded.ok)
      return {StateFileOutcome::kFailed,
              "the virtual unit's state file " + path_ + " was changed by another program and is " +
                  "no state now (line " + std::to_string(loaded.wrongLine) +
                  " is wrong); it was left as it is and this change was not written"};
  }
  // Without a file (or with one emptied meanwhile), the whole state is written.
  const std::string text = current.empty() ? now : mergeState(current, known_, now);
  return write(text, now);
}

StateFileResult StateFile::replace(const VirtualUnit& unit) {
  // A path that is refused gets no lock file beside it.
  if (const FileResult target = checkRegularFileOrFree(path_);
      target.outcome != FileOutcome::kOk && target.outcome != FileOutcome::kMissing)
    return fromFile(path_, target, "write");
  const std::uint32_t waitMs = lockWaitMs();
  const FileLock lock(path_, waitMs);
  if (lock.result().outcome != FileOutcome::kOk) return fromLock(path_, lock.result(), waitMs);
  sweepOnce();
  const std::string now = saveState(unit);
  return write(now, now);
}

// Once a process, at its first write: a batch of a thousand changes reads
// the directory once.
void StateFile::sweepOnce() {
  if (std::exchange(swept_, true)) return;
  removeStaleTemporaries(path_);
}

StateFileResult StateFile::write(const std::string& text, const std::string& now) {
  const FileResult written = replaceFile(path_, text);
  if (written.outcome != FileOutcome::kOk) return fromFile(path_, written, "write");
  known_ = now;
  exists_ = true;
  return {};
}

}  // namespace solvic::virtual_unit
