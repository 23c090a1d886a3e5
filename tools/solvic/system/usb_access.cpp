#include "solvic/system/usb_access.h"

#include <cstdio>
#include <fstream>

#if defined(__linux__)
#include <unistd.h>
#endif

namespace solvic::cli {
namespace {

namespace fs = std::filesystem;

// A sysfs attribute: one short line. Anything longer is not what we look for.
std::string readAttribute(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  char buffer[64];
  in.read(buffer, sizeof buffer);
  std::string text(buffer, static_cast<std::size_t>(in.gcount()));
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

std::optional<int> readNumber(const fs::path& file) {
  const std::string text = readAttribute(file);
  if (text.empty() || text.size() > 3) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

std::optional<fs::path> findBlockedUnit(const fs::path& devices, const fs::path& nodes,
                                        const std::function<bool(const fs::path&)>& canOpen) {
  std::error_code ec;
  for (fs::directory_iterator it(devices, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path device = it->path();
    if (readAttribute(device / "idVendor") != kBridgeVendorId) continue;
    if (readAttribute(device / "serial") != kUnitSerial) continue;
    const auto bus = readNumber(device / "busnum");
    const auto number = readNumber(device / "devnum");
    if (!bus || !number) continue;
    char busName[8], numberName[8];
    std::snprintf(busName, sizeof busName, "%03d", *bus);
    std::snprintf(numberName, sizeof numberName, "%03d", *number);
    const fs::path node = nodes / busName / numberName;
    std::error_code exists;
    if (!fs::exists(node, exists) || canOpen(node)) continue;
    return node;
  }
  return std::nullopt;
}

std::optional<fs::path> findBlockedUnit() {
#if defined(__linux__)
  return findBlockedUnit("/sys/bus/usb/devices", "/dev/bus/usb", [](const fs::path& node) {
    return access(node.c_str(), R_OK | W_OK) == 0;
  });
#else
  return std::nullopt;
#endif
}

}  // namespace solvic::cli
