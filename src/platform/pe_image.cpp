#include "platform/pe_image.h"

#include <cstring>

namespace solvic::platform {
namespace {

// Little-endian reads that fail instead of reading past the end.
bool read16(const unsigned char* bytes, std::size_t size, std::size_t offset,
            std::uint16_t& value) noexcept {
  // Testing the offset first keeps the subtraction from wrapping: with size 10, offset 8 still
  // fits, while offset 12 would otherwise leave a huge remainder and pass.
  if (offset > size || size - offset < 2) return false;
  value = static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
  return true;
}

bool read32(const unsigned char* bytes, std::size_t size, std::size_t offset,
            std::uint32_t& value) noexcept {
  if (offset > size || size - offset < 4) return false;
  // Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would not
  // fit a signed int.
  value = static_cast<std::uint32_t>(bytes[offset]) |
          static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
          static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
          static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
  return true;
}

constexpr std::size_t kNewHeaderPointer = 0x3C;  // e_lfanew in the DOS header
constexpr std::size_t kFileHeaderSize = 20;      // the COFF header after "PE\0\0"
constexpr std::uint16_t kOptional32 = 0x10B;
constexpr std::uint16_t kOptional64 = 0x20B;
// Where the data directories start in each optional header, and the number of
// directories' field just before them.
constexpr std::size_t kDirectories32 = 96;
constexpr std::size_t kDirectories64 = 112;
// The export directory's fields.
constexpr std::size_t kExportModuleName = 12;
// The export directory's fields.
constexpr std::size_t kExportOrdinalBase = 16;
constexpr std::size_t kExportNameCount = 24;
constexpr std::size_t kExportNames = 32;
constexpr std::size_t kExportNameOrdinals = 36;

// The offset of the COFF header, after a checked signature.
bool fileHeader(const unsigned char* bytes, std::size_t size, std::size_t& offset) noexcept {
  if (size < 2 || bytes[0] != 'M' || bytes[1] != 'Z') return false;
  std::uint32_t signature = 0;
  std::uint32_t pointer = 0;
  if (!read32(bytes, size, kNewHeaderPointer, pointer)) return false;
  if (!read32(bytes, size, pointer, signature) || signature != 0x00004550) return false;
  offset = static_cast<std::size_t>(pointer) + 4;
  // The signature read has already shown that pointer + 4 lies within `size`. `offset` is set even
  // when this test fails, so callers use it only after true.
  return offset + kFileHeaderSize <= size;
}

// A NUL-terminated string that starts at `offset` and ends inside the image.
const char* stringAt(PeImage image, std::uint32_t offset) noexcept {
  if (offset >= image.size) return nullptr;
  // The search stops at the image's end, so a name with no NUL before it gives nullptr.
  const void* end = std::memchr(image.base + offset, 0, image.size - offset);
  return end ? reinterpret_cast<const char*>(image.base + offset) : nullptr;
}

}  // namespace

std::uint16_t peMachine(const unsigned char* file, std::size_t size) noexcept {
  std::size_t header = 0;
  std::uint16_t machine = 0;
  if (!fileHeader(file, size, header) || !read16(file, size, header, machine)) return 0;
  return machine;
}

const char* peMachineName(std::uint16_t machine) noexcept {
  switch (machine) {
    case 0x014C:
      return "32-bit";
    case 0x8664:
      return "64-bit";
    case 0xAA64:
      return "ARM64";
    case 0x01C4:
      return "ARM";
    default:
      return nullptr;
  }
}

// These values must stay among those peMachineName() knows: the Windows loader compares the two
// names to explain a library built for another processor.
std::uint16_t ownPeMachine() noexcept {
#if defined(__x86_64__) || defined(_M_X64)
  return 0x8664;
#elif defined(__i386__) || defined(_M_IX86)
  return 0x014C;
#elif defined(__aarch64__) || defined(_M_ARM64)
  return 0xAA64;
#elif defined(__arm__) || defined(_M_ARM)
  return 0x01C4;
#else
  return 0;
#endif
}

namespace {

// Where the export table of `image` starts, when it has one.
bool exportTableOf(PeImage image, std::uint32_t& exportTable) noexcept {
  const unsigned char* bytes = image.base;
  const std::size_t size = image.size;
  std::size_t header = 0;
  std::uint16_t optionalSize = 0;
  std::uint16_t magic = 0;
  if (!fileHeader(bytes, size, header) || !read16(bytes, size, header + 16, optionalSize))
    return false;
  const std::size_t optional = header + kFileHeaderSize;
  if (!read16(bytes, size, optional, magic)) return false;
  std::size_t directories = 0;
  if (magic == kOptional32) {
    directories = kDirectories32;
  } else if (magic == kOptional64) {
    directories = kDirectories64;
  } else {
    return false;
  }
  std::uint32_t directoryCount = 0;
  std::uint32_t exportSize = 0;
  // The export table is data directory 0.
  if (optionalSize < directories + 8 ||
      !read32(bytes, size, optional + directories - 4, directoryCount) || directoryCount < 1 ||
      !read32(bytes, size, optional + directories, exportTable) ||
      !read32(bytes, size, optional + directories + 4, exportSize) || exportTable == 0 ||
      exportSize == 0)
    return false;
  return true;
}

}  // namespace

const char* peExportModuleName(PeImage image) noexcept {
  std::uint32_t exportTable = 0;
  std::uint32_t name = 0;
  if (!exportTableOf(image, exportTable) ||
      !read32(image.base, image.size, exportTable + kExportModuleName, name) || name == 0)
    return nullptr;
  return stringAt(image, name);
}

const char* peExportName(PeImage image, std::uint32_t ordinal) noexcept {
  const unsigned char* bytes = image.base;
  const std::size_t size = image.size;
  std::uint32_t exportTable = 0;
  if (!exportTableOf(image, exportTable)) return nullptr;

  std::uint32_t base = 0;
  std::uint32_t nameCount = 0;
  std::uint32_t names = 0;
  std::uint32_t nameOrdinals = 0;
  if (!read32(bytes, size, exportTable + kExportOrdinalBase, base) ||
      !read32(bytes, size, exportTable + kExportNameCount, nameCount) ||
      !read32(bytes, size, exportTable + kExportNames, names) ||
      !read32(bytes, size, exportTable + kExportNameOrdinals, nameOrdinals))
    return nullptr;
  if (ordinal < base) return nullptr;
  const std::uint32_t index = ordinal - base;
  // Each name has its index into the address table beside it.
  for (std::uint32_t i = 0; i < nameCount; ++i) {
    std::uint16_t named = 0;
    std::uint32_t name = 0;
    if (!read16(bytes, size, nameOrdinals + std::size_t{2} * i, named) ||
        !read32(bytes, size, names + std::size_t{4} * i, name))
      return nullptr;
    if (named == index) return stringAt(image, name);
  }
  return nullptr;
}

bool isBridgeModuleName(const char* name) noexcept {
  const auto same = [](const char* text, const char* lower) {
    for (; *lower != '\0'; ++text, ++lower) {
      const char c = *text >= 'A' && *text <= 'Z' ? static_cast<char>(*text - 'A' + 'a') : *text;
      if (c != *lower) return false;
    }
    return *text == '\0';
  };
  return same(name, "siusbxp.dll") || same(name, "siusbxp");
}

bool peNameMatches(const char* exported, const char* expected) noexcept {
  // The underscore is skipped only when the expected name follows it.
  if (exported[0] == '_' && std::strncmp(exported + 1, expected, std::strlen(expected)) == 0)
    ++exported;
  const std::size_t length = std::strlen(expected);
  if (std::strncmp(exported, expected, length) != 0) return false;
  const char* rest = exported + length;
  // For "SI_Open", the rest of "_SI_Open@8" is "@8" and matches; "SI_OpenEx" leaves "Ex" and is
  // refused.
  if (*rest == '\0') return true;
  // "@" and the decimal size of the arguments.
  if (*rest != '@' || rest[1] == '\0') return false;
  for (++rest; *rest != '\0'; ++rest)
    if (*rest < '0' || *rest > '9') return false;
  return true;
}

}  // namespace solvic::platform
