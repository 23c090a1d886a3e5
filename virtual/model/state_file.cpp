#include "model/state_file.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <vector>

#include "model/info_frames.h"
#include "model/parameters.h"
#include "virtual_unit.h"

namespace solvic::virtual_unit {
namespace {

constexpr std::string_view kMagic = "solvic-virtual-state 1";
// Far more than a state ever takes; a larger file is not read.
constexpr std::uintmax_t kMaxFileSize = 1u << 20;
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

// One line of the file; unknown or malformed lines change nothing.
void applyLine(const std::vector<std::string>& f, VirtualUnit& unit) {
  UnitState& state = unit.state();
  const std::string& key = f[0];
  if (key == "plugged" && f.size() == 2 && (f[1] == "0" || f[1] == "1")) {
    f[1] == "1" ? unit.plug() : unit.unplug();
  } else if (key == "parameter" && f.size() == 3) {
    const auto id = parseByte(f[1]);
    const auto value = parseByte(f[2]);
    if (id && value && findParameter(*id) != nullptr) state.parameters[*id] = *value;
  } else if (key == "edid" && f.size() == 3) {
    const auto slot = parseByte(f[1]);
    if (slot && *slot < kEdidSlots) {
      EdidImage image{};
      if (assign(image, parseHex(f[2], kEdidSize, kEdidSize))) state.edids[*slot] = image;
    }
  } else if (key == "infoframe" && f.size() == 3) {
    const auto command = parseByte(f[1]);
    const auto packet = parseHex(f[2], kInfoFrameHeader, kMaxInfoFrame);
    if (command && packet && isWholePacket(*packet)) {
      if (auto* slot = injectedFrame(state, *command)) *slot = *packet;
    }
  } else if (key == "injection" && f.size() == 3) {
    const auto command = parseByte(f[1]);
    const auto payload = parseHex(f[2], 1, kMaxInfoFrame);
    if (command && payload && isInjectionCommand(*command)) {
      state.injections.push_back({*command, *payload});
      while (state.injections.size() > kInjectionLogSize) state.injections.pop_front();
    }
  } else if (key == "osd-text" && f.size() == 5) {
    const auto first = parse16(f[1]);
    const auto second = parse16(f[2]);
    const auto textState = parseByte(f[3]);
    const auto text = parseHex(f[4], 1, kMaxOsdTextLength);
    if (first && second && textState && text)
      state.osdText = OsdText{*first, *second, *textState, std::string(text->begin(), text->end())};
  } else if (key == "osd-param" && f.size() == 2) {
    std::array<std::uint8_t, kOsdParameterBytes> bytes{};
    if (assign(bytes, parseHex(f[1], kOsdParameterBytes, kOsdParameterBytes)))
      state.osdParameters = bytes;
  } else if (key == "scaler" && f.size() == 3) {
    const auto port = parseByte(f[1]);
    std::array<std::uint8_t, kScalerParameterBytes> bytes{};
    if (port && *port < 2 &&
        assign(bytes, parseHex(f[2], kScalerParameterBytes, kScalerParameterBytes)))
      state.scalerPorts[*port] = bytes;
  } else if (key == "firmware" && f.size() == 2) {
    if (const auto text = parseHex(f[1], 1, kMaxFirmwareText))
      state.firmwareVersion.assign(text->begin(), text->end());
  }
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

bool loadState(std::string_view text, VirtualUnit& unit) {
  std::istringstream in{std::string(text)};
  std::string line;
  if (!std::getline(in, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line != kMagic) return false;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    const std::vector<std::string> fields{std::istream_iterator<std::string>(words),
                                          std::istream_iterator<std::string>()};
    if (!fields.empty()) applyLine(fields, unit);
  }
  return true;
}

bool writeStateFile(const std::string& path, const VirtualUnit& unit) {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << saveState(unit);
    if (!out.flush()) return false;
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (!error) return true;
  std::error_code ignored;
  std::filesystem::remove(temporary, ignored);
  return false;
}

bool readStateFile(const std::string& path, VirtualUnit& unit) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error || size > kMaxFileSize) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return loadState(text, unit);
}

}  // namespace solvic::virtual_unit
