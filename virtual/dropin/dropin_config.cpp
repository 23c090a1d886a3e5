#include "dropin/dropin_config.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "link/guarded_environment.h"
#include "model/device_list.h"
#include "model/plain_number.h"

namespace solvic::virtual_unit {
namespace {

bool parseLatency(std::string_view text, std::uint32_t& latencyMs) {
  const std::optional<std::uint32_t> value = plainNumber(text, kMaxLatencyMs);
  if (value) latencyMs = *value;
  return value.has_value();
}

}  // namespace

bool parseDevices(std::string_view text, DeviceArrangement& arrangement) {
  std::vector<std::string_view> serials;
  for (std::size_t start = 0; !text.empty();) {
    const std::size_t comma = text.find(',', start);
    serials.push_back(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (serials.size() > kMaxDevices || serials.back().empty() ||
        serials.back().size() > kMaxSerialLength)
      return false;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  DeviceArrangement parsed;
  parsed.unitAttached = false;
  for (std::string_view serial : serials) {
    if (!parsed.unitAttached && serial == kUnitSerial) {
      parsed.unitAttached = true;
      parsed.unitIndex = parsed.others.size();
    } else {
      parsed.others.emplace_back(serial);
    }
  }
  if (!parsed.unitAttached) parsed.unitIndex = parsed.others.size();
  arrangement = std::move(parsed);
  return true;
}

DropInConfig parseConfig(const char* statePath, const char* latencyMs, const char* devices) {
  DropInConfig config;
  if (statePath != nullptr) config.statePath = statePath;
  if (latencyMs != nullptr) parseLatency(latencyMs, config.latencyMs);
  if (devices != nullptr) parseDevices(devices, config.devices);
  return config;
}

#if defined(_WIN32)
// The state file's path from the wide environment, in UTF-8: the ANSI one
// cannot carry a name outside its code page. Read as it is: Windows has no
// set-user-ID programs (link/guarded_environment.h).
static std::optional<std::string> statePathFromEnvironment() {
  const wchar_t* name = L"SOLVIC_VIRTUAL_STATE";
  // Without a buffer the call returns the length including the terminator, with one it returns the
  // length without; `written >= length` therefore means that the value grew in between.
  const DWORD length = GetEnvironmentVariableW(name, nullptr, 0);
  if (length == 0) return std::nullopt;
  std::wstring wide(length, L'\0');
  const DWORD written = GetEnvironmentVariableW(name, wide.data(), length);
  if (written == 0 || written >= length) return std::nullopt;
  wide.resize(written);
  const std::u8string utf8 = std::filesystem::path(wide).u8string();
  return std::string(utf8.begin(), utf8.end());
}
#endif

DropInConfig configFromEnvironment() {
#if defined(_WIN32)
  const std::optional<std::string> state = statePathFromEnvironment();
  return parseConfig(state ? state->c_str() : nullptr, std::getenv("SOLVIC_VIRTUAL_LATENCY_MS"),
                     std::getenv("SOLVIC_VIRTUAL_DEVICES"));
#else
  // The state file is written with the program's rights: a set-user-ID
  // program's invoker must not choose it.
  if (link::ignoredInEnvironment("SOLVIC_VIRTUAL_STATE"))
    std::fprintf(stderr,
                 "solvic virtual: SOLVIC_VIRTUAL_STATE is ignored in a set-user-ID or "
                 "set-group-ID program; the state lives as long as the process\n");
  return parseConfig(link::guardedEnvironment("SOLVIC_VIRTUAL_STATE"),
                     std::getenv("SOLVIC_VIRTUAL_LATENCY_MS"),
                     std::getenv("SOLVIC_VIRTUAL_DEVICES"));
#endif
}

}  // namespace solvic::virtual_unit
