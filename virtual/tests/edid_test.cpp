// The unit's four EDIDs are valid E-EDIDs: a base block and one CTA-861
// extension with correct checksums, which edid-decode passes without any
// warning or failure.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "model/edid_catalogue.h"

namespace solvic::virtual_unit {
namespace {

constexpr const char* kEdidDecode = "/usr/bin/edid-decode";

struct Slot {
  EdidSlot slot;
  const char* name;
};
constexpr Slot kSlots[] = {{EdidSlot::Tx0Sink, "tx0"},
                           {EdidSlot::Tx1Sink, "tx1"},
                           {EdidSlot::Rx0Input, "rx0"},
                           {EdidSlot::Rx1Input, "rx1"}};

// Each test below runs once for every entry of kSlots.
class EdidCatalogue : public ::testing::TestWithParam<Slot> {};

TEST_P(EdidCatalogue, IsABaseBlockAndOneCtaExtensionWithCorrectChecksums) {
  const EdidImage edid = defaultEdid(GetParam().slot);
  // These eight bytes are the fixed pattern that opens every EDID base block.
  const std::uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  EXPECT_TRUE(std::equal(std::begin(header), std::end(header), edid.begin()));
  EXPECT_EQ(edid[18], 1);  // version 1.3
  EXPECT_EQ(edid[19], 3);
  EXPECT_EQ(edid[126], 1);     // one extension
  EXPECT_EQ(edid[128], 0x02);  // CTA-861
  EXPECT_EQ(edid[129], 0x03);
  // Each 128-byte block carries its own checksum byte that brings its sum to 0 modulo 256, so the
  // blocks are summed separately. One sum over both could hide two errors that cancel out.
  EXPECT_TRUE(sumsToZero(edid.data(), kEdidBlockSize));
  EXPECT_TRUE(sumsToZero(edid.data() + kEdidBlockSize, kEdidBlockSize));
}

TEST_P(EdidCatalogue, PassesTheConformityCheckOfEdidDecode) {
#ifdef _WIN32
  GTEST_SKIP() << "edid-decode is a tool of the build machine, not of Windows";
#endif
  // A missing tool skips the test and does not fail it, so the suite also runs on machines without
  // edid-decode.
  if (!std::filesystem::exists(kEdidDecode)) GTEST_SKIP() << "edid-decode is not installed";
  const EdidImage edid = defaultEdid(GetParam().slot);
  const std::filesystem::path dir = SOLVIC_EDID_DECODE_DIR;
  std::filesystem::create_directories(dir);
  // One file name for each slot keeps tests that run in parallel from overwriting each other's
  // image.
  const std::filesystem::path file = dir / (std::string(GetParam().name) + ".bin");
  {
    // The inner scope closes the stream, which writes out its buffer before the tool opens the
    // file.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(edid.data()),
              static_cast<std::streamsize>(edid.size()));
  }
  // The redirection adds the tool's error output to the pipe, so its messages appear in the
  // failure text.
  const std::string command = std::string(kEdidDecode) + " --check " + file.string() + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  std::array<char, 4096> chunk{};
  // fread returns 0 at the end of the output, which ends the loop. Reading everything before
  // pclose keeps the tool from being stopped by a full or closed pipe.
  while (std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe))
    output.append(chunk.data(), n);
  // pclose waits for the tool and returns its wait status, which is 0 only after a normal exit
  // with code 0.
  const int status = pclose(pipe);

  EXPECT_EQ(status, 0) << output;
  EXPECT_THAT(output, ::testing::HasSubstr("EDID conformity: PASS"));
  // Checked on its own, so that warnings fail the test even beside a passing verdict.
  EXPECT_THAT(output, ::testing::Not(::testing::HasSubstr("Warnings:"))) << output;
  EXPECT_THAT(output, ::testing::Not(::testing::HasSubstr("Failures:"))) << output;
}

// The slot name becomes the end of the test name, for which googletest accepts only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(AllSlots, EdidCatalogue, ::testing::ValuesIn(kSlots),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace solvic::virtual_unit
