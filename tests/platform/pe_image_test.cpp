// The checks that the Windows binding makes of a bridge library before it
// trusts it, on images built here byte by byte: the processor a file was
// built for, and the names at its ordinals, with every truncation of the
// image read safely.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/pe_image.h"

namespace {

using solvic::platform::isBridgeModuleName;
using solvic::platform::peExportModuleName;
using solvic::platform::peExportName;
using solvic::platform::PeImage;
using solvic::platform::peMachine;
using solvic::platform::peNameMatches;

// A minimal image: DOS header, "PE\0\0", COFF header, a 64-bit or 32-bit
// optional header with one data directory (exports), and an export table
// naming the given (ordinal, name) pairs, ordinals counted from `base`.
struct ImageBuilder {
  std::uint16_t machine = 0x8664;
  bool sixtyFour = true;
  std::uint32_t base = 1;
  std::vector<std::pair<std::uint32_t, std::string>> names;
  std::string module;  // the export table's module name; none when empty

  static void put16(std::vector<unsigned char>& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<unsigned char>(v);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
  }
  static void put32(std::vector<unsigned char>& b, std::size_t at, std::uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
  }

  std::vector<unsigned char> build() const {
    std::vector<unsigned char> b(0x400, 0);
    b[0] = 'M';
    b[1] = 'Z';
    const std::size_t pe = 0x80;
    put32(b, 0x3C, pe);
    std::memcpy(&b[pe], "PE\0\0", 4);
    const std::size_t coff = pe + 4;
    put16(b, coff, machine);
    const std::size_t directories = sixtyFour ? 112 : 96;
    put16(b, coff + 16, static_cast<std::uint32_t>(directories + 8));
    const std::size_t optional = coff + 20;
    put16(b, optional, sixtyFour ? 0x20B : 0x10B);
    put32(b, optional + directories - 4, 1);
    const std::uint32_t exports = 0x200;
    put32(b, optional + directories, exports);
    put32(b, optional + directories + 4, 0x100);
    put32(b, exports + 16, base);
    put32(b, exports + 24, static_cast<std::uint32_t>(names.size()));
    const std::uint32_t nameTable = exports + 40;
    const std::uint32_t ordinalTable = nameTable + 4 * static_cast<std::uint32_t>(names.size());
    put32(b, exports + 32, nameTable);
    put32(b, exports + 36, ordinalTable);
    std::uint32_t text = 0x300;
    for (std::size_t i = 0; i < names.size(); ++i) {
      put32(b, nameTable + 4 * i, text);
      put16(b, ordinalTable + 2 * i, names[i].first - base);
      std::memcpy(&b[text], names[i].second.c_str(), names[i].second.size() + 1);
      text += static_cast<std::uint32_t>(names[i].second.size() + 1);
    }
    if (!module.empty()) {
      put32(b, exports + 12, text);
      std::memcpy(&b[text], module.c_str(), module.size() + 1);
    }
    return b;
  }
};

std::string nameAt(const std::vector<unsigned char>& image, std::uint32_t ordinal) {
  const char* name = peExportName(PeImage{image.data(), image.size()}, ordinal);
  return name ? name : "(none)";
}

TEST(PeImage, MachineOfEachKindAndOfWhatIsNoImage) {
  for (std::uint16_t machine : {0x014C, 0x8664, 0xAA64}) {
    ImageBuilder builder;
    builder.machine = machine;
    const auto image = builder.build();
    EXPECT_EQ(peMachine(image.data(), image.size()), machine);
  }
  EXPECT_STREQ(solvic::platform::peMachineName(0x014C), "32-bit");
  EXPECT_STREQ(solvic::platform::peMachineName(0x8664), "64-bit");
  EXPECT_EQ(solvic::platform::peMachineName(0x1234), nullptr);

  const unsigned char text[] = "not a library at all, just some text that is long enough";
  EXPECT_EQ(peMachine(text, sizeof text), 0);
  auto image = ImageBuilder{}.build();
  image[0x80] = 'X';  // no "PE" signature where e_lfanew points
  EXPECT_EQ(peMachine(image.data(), image.size()), 0);
  ImageBuilder::put32(image, 0x3C, 0xFFFFFFF0);  // e_lfanew far past the end
  EXPECT_EQ(peMachine(image.data(), image.size()), 0);
}

TEST(PeImage, NamesAtOrdinalsInBothOptionalHeaders) {
  for (bool sixtyFour : {true, false}) {
    ImageBuilder builder;
    builder.sixtyFour = sixtyFour;
    builder.base = 1;
    builder.names = {{1, "SI_GetNumDevices"}, {3, "SI_Open"}, {101, "solvicVirtualReset"}};
    const auto image = builder.build();
    EXPECT_EQ(nameAt(image, 1), "SI_GetNumDevices");
    EXPECT_EQ(nameAt(image, 2), "(none)");  // exported by ordinal only
    EXPECT_EQ(nameAt(image, 3), "SI_Open");
    EXPECT_EQ(nameAt(image, 101), "solvicVirtualReset");
    EXPECT_EQ(nameAt(image, 0), "(none)");  // below the ordinal base
  }
  ImageBuilder based;
  based.base = 5;
  based.names = {{6, "SI_Read"}};
  EXPECT_EQ(nameAt(based.build(), 6), "SI_Read");
  EXPECT_EQ(nameAt(based.build(), 1), "(none)");
}

TEST(PeImage, ModuleNameOfTheExportTable) {
  for (bool sixtyFour : {true, false}) {
    ImageBuilder builder;
    builder.sixtyFour = sixtyFour;
    builder.module = "KERNEL32.dll";
    const auto image = builder.build();
    EXPECT_STREQ(peExportModuleName(PeImage{image.data(), image.size()}), "KERNEL32.dll");
  }
  const auto unnamed = ImageBuilder{}.build();
  EXPECT_EQ(peExportModuleName(PeImage{unnamed.data(), unnamed.size()}), nullptr);
  for (const char* name : {"SiUSBXp.dll", "siusbxp.DLL", "SiUSBXp"})
    EXPECT_TRUE(isBridgeModuleName(name)) << name;
  for (const char* name : {"KERNEL32.dll", "solvic.dll", "SiUSBXp.dll.x", "SiUSBX", ""})
    EXPECT_FALSE(isBridgeModuleName(name)) << name;
}

// Every prefix of an image reads as "no name" or the right one, never past
// its end (AddressSanitizer watches the copies).
TEST(PeImage, EveryTruncationIsReadSafely) {
  ImageBuilder builder;
  builder.names = {{1, "SI_GetNumDevices"}};
  const auto whole = builder.build();
  for (std::size_t size = 0; size <= whole.size(); ++size) {
    const std::vector<unsigned char> cut(whole.begin(),
                                         whole.begin() + static_cast<std::ptrdiff_t>(size));
    const char* name = peExportName(PeImage{cut.data(), cut.size()}, 1);
    if (name != nullptr) {
      EXPECT_STREQ(name, "SI_GetNumDevices") << size;
    }
    peMachine(cut.data(), cut.size());
  }
  // A name that runs to the very end of the image without its NUL.
  auto unterminated = whole;
  unterminated.resize(0x300 + 4);
  EXPECT_EQ(peExportName(PeImage{unterminated.data(), unterminated.size()}, 1), nullptr);
}

TEST(PeImage, NamesMatchPlainAndDecorated) {
  struct Case {
    const char* exported;
    bool matches;
  };
  for (const Case& c : {Case{"SI_Open", true}, Case{"_SI_Open@8", true}, Case{"SI_Open@8", true},
                        Case{"SI_OpenX", false}, Case{"SI_Open@", false}, Case{"SI_Open@8x", false},
                        Case{"_SI_Close@4", false}, Case{"AcquireSRWLockExclusive", false}})
    EXPECT_EQ(peNameMatches(c.exported, "SI_Open"), c.matches) << c.exported;
}

}  // namespace
