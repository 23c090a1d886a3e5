// solvic_status.cpp: a C++ program against libsolvic, through find_package(Solvic)
// (see CMakeLists.txt). It reads the firmware version and the general status,
// turns HTPC mode the other way and reads the change back from the status, and
// reads the EDID of the display on transmitter port 0. Exits with 0 when every
// step worked.
#include <solvic.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <numeric>

namespace {

constexpr std::size_t kHtpcModeOffset = 8;  // HTPC mode's byte in the general status

bool edidLooksValid(const std::array<unsigned char, SOLVIC_EDID_SIZE>& edid) {
  constexpr std::array<unsigned char, 8> header{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  const unsigned sum = std::accumulate(edid.begin(), edid.begin() + 128, 0u);
  return std::equal(header.begin(), header.end(), edid.begin()) && sum % 256 == 0;
}

const char* onOff(unsigned value) { return value ? "on" : "off"; }

}  // namespace

int main() {
  std::array<unsigned char, SOLVIC_VERSION_SIZE + 1> version{};
  if (!getSolvicVersion(version.data())) {
    std::puts("no unit: is the bridge library (or the virtual drop-in) on the loader path?");
    return 1;
  }
  std::printf("firmware %s (library %d.%d.%d)\n", reinterpret_cast<const char*>(version.data()),
              SOLVIC_VERSION_MAJOR, SOLVIC_VERSION_MINOR, SOLVIC_VERSION_PATCH);

  std::array<unsigned char, SOLVIC_STATUS_SIZE> status{};
  if (!getSolvicStatus(status.data())) return 1;
  std::printf("status: input port %u, HTPC mode %s\n", status[0], onOff(status[kHtpcModeOffset]));

  const SOLVIC_STATE wanted = status[kHtpcModeOffset] ? SOLVIC_OFF : SOLVIC_ON;
  if (!setHtpcMode(wanted) || !getSolvicStatus(status.data())) return 1;
  std::printf("HTPC mode turned %s; the status reads %s\n", onOff(wanted),
              onOff(status[kHtpcModeOffset]));
  if (status[kHtpcModeOffset] != static_cast<unsigned char>(wanted)) return 1;

  std::array<unsigned char, SOLVIC_EDID_SIZE> edid{};
  if (!getEdidTx(false, edid.data())) return 1;
  const bool valid = edidLooksValid(edid);
  std::printf("EDID of Tx0: %s, %u extension block(s)\n", valid ? "valid base block" : "INVALID",
              edid[126]);
  return valid ? 0 : 1;
}
