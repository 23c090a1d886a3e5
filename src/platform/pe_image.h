// Reading the two things the Windows binding checks in a bridge library
// before it trusts it: the processor a PE file was built for, and the names
// exported at given ordinals. Plain byte parsing with every offset checked,
// so that it runs on any system and a truncated or hostile file yields "not
// known" rather than a read out of bounds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace solvic::platform {

// The COFF machine field of a PE file, 0 when the bytes are not the start of
// one (too short, no "MZ", no "PE\0\0" where e_lfanew points).
std::uint16_t peMachine(const unsigned char* file, std::size_t size) noexcept;

// "32-bit", "64-bit", "ARM64", ... for a machine field, or nullptr for an
// unknown one.
const char* peMachineName(std::uint16_t machine) noexcept;

// The machine field this code was built for.
std::uint16_t ownPeMachine() noexcept;

// An image as the Windows loader lays it out in memory (relative virtual
// addresses are offsets into it), `size` bytes long.
struct PeImage {
  const unsigned char* base;
  std::size_t size;
};

// The name exported at `ordinal` (as GetProcAddress counts them), or nullptr
// when the ordinal carries no name or the export table cannot be read. The
// name lies inside the image and is NUL-terminated there.
const char* peExportName(PeImage image, std::uint32_t ordinal) noexcept;

// The module name that the export table gives (the name the library was
// linked as, such as "KERNEL32.dll"), or nullptr when it has none or the
// table cannot be read. NUL-terminated inside the image.
const char* peExportModuleName(PeImage image) noexcept;

// Whether `name` is the bridge library's own module name, "SiUSBXp.dll" (or
// "SiUSBXp") in any case.
bool isBridgeModuleName(const char* name) noexcept;

// Whether `exported` names the function `expected`, also in the decorated
// forms that 32-bit __stdcall exports take ("_SI_Open@8", "SI_Open@8").
bool peNameMatches(const char* exported, const char* expected) noexcept;

}  // namespace solvic::platform
