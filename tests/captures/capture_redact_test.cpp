// Redaction on a capture made for it: an EDID read in its sixteen blocks,
// with a serial number and a serial-number text, and another bridge device.
#include <gtest/gtest.h>

#include <functional>
#include <numeric>

#include "solvic/capture/capture_redact.h"

namespace solvic::cli {
namespace {

using capture::Op;
using capture::Operation;

// Redaction is tested from end to end on a 256-byte EDID: baseBlock() makes it, a case may add to
// it, and edidCapture() cuts it into write and read operations behind two device strings.
// redactCapture() then changes that capture in place, and edidOf() joins the reads again so that
// bytes can be checked at their EDID offsets. A change to an EDID has to come before its checksum
// is computed, and the checksum before the capture is built.
Operation operation(Op op, std::uint32_t index = 0, std::uint32_t option = 0) {
  Operation made;
  made.op = op;
  made.index = index;
  made.option = option;
  return made;
}

// Returns both 128-byte blocks: the base block filled in, and an extension block left all zero,
// whose sum is therefore already 0.
std::vector<std::uint8_t> baseBlock() {
  std::vector<std::uint8_t> edid(256, 0);
  const std::uint8_t header[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  std::copy(std::begin(header), std::end(header), edid.begin());
  // Bytes 12 to 15 are the binary serial number, which redaction must set to zero.
  edid[12] = 0x12, edid[13] = 0x34, edid[14] = 0x56, edid[15] = 0x78;
  // Descriptor 2 (bytes 72 to 89): the serial-number text "SN4711".
  edid[75] = 0xFF;
  // Twelve characters and the closing NUL make up the 13 bytes copied, so the field ends in 0
  // here, not in a space.
  const char text[] = "SN4711\n     ";
  std::copy(text, text + 13, edid.begin() + 77);
  // Descriptor 3: the name, which stays.
  edid[93] = 0xFC;
  const char name[] = "Living room\n ";
  std::copy(name, name + 13, edid.begin() + 95);
  // Makes bytes 0 to 127 add up to 0 modulo 256. When the sum is already 0, 0x100 is cut to 0 by
  // the cast.
  edid[127] =
      static_cast<std::uint8_t>(0x100 - std::accumulate(edid.begin(), edid.begin() + 127, 0) % 256);
  return edid;
}

// The library's EDID read: per block, the request and the answer that
// carries the block in its first sixteen bytes.
capture::Capture edidCapture(const std::vector<std::uint8_t>& edid) {
  capture::Capture c;
  // Device 0 is the other adapter, whose strings get replaced; device 1 is the unit, whose serial
  // must stay.
  c.header.devices = {{0, "4711", "Other adapter", "usb:1"}, {1, "2025", "Solvic", "usb:2"}};
  Operation serial = operation(Op::kGetProductString);
  serial.bytes = {'4', '7', '1', '1'};
  c.operations.push_back(serial);
  Operation description = operation(Op::kGetProductString, 0, 1);
  description.bytes = {'O', 't', 'h', 'e', 'r'};
  c.operations.push_back(description);
  for (std::size_t offset = 0; offset < 256; offset += 16) {
    Operation request = operation(Op::kWrite);
    // The last byte of the request is the offset of the block wanted; the highest, 240, still fits
    // in it.
    request.bytes = {0x11, 0x10, 0xB0, static_cast<std::uint8_t>(offset)};
    Operation answer = operation(Op::kRead);
    answer.wanted = 64;
    answer.got = 16;
    answer.bytes.assign(edid.begin() + static_cast<std::ptrdiff_t>(offset),
                        edid.begin() + static_cast<std::ptrdiff_t>(offset + 16));
    c.operations.push_back(request);
    c.operations.push_back(answer);
  }
  return c;
}

// Joins the bytes of the reads in the order recorded, so an index into the result is an EDID
// offset as long as the reads run upwards from 0.
std::vector<std::uint8_t> edidOf(const capture::Capture& c) {
  std::vector<std::uint8_t> edid;
  for (const Operation& op : c.operations)
    if (op.op == Op::kRead) edid.insert(edid.end(), op.bytes.begin(), op.bytes.end());
  return edid;
}

TEST(CaptureRedaction, ReplacesTheSerialsAndKeepsTheBlockValid) {
  const std::vector<std::uint8_t> original = baseBlock();
  capture::Capture c = edidCapture(original);
  const RedactionCount count = redactCapture(c);
  EXPECT_EQ(count.edids, 1u);
  const std::vector<std::uint8_t> redacted = edidOf(c);
  ASSERT_EQ(redacted.size(), original.size());
  EXPECT_EQ(std::vector<std::uint8_t>(redacted.begin() + 12, redacted.begin() + 16),
            std::vector<std::uint8_t>(4, 0));
  EXPECT_EQ(std::string(redacted.begin() + 77, redacted.begin() + 90), "REDACTED\n    ");
  EXPECT_EQ(std::accumulate(redacted.begin(), redacted.begin() + 128, 0) % 256, 0);
  // Everything else is as it was: the name, the extension block.
  for (std::size_t i = 0; i < original.size(); ++i) {
    // Byte 127 is left out as well: the checksum has to change with the bytes replaced, and the
    // sum above has already checked it.
    if ((i >= 12 && i < 16) || (i >= 77 && i < 90) || i == 127) continue;
    EXPECT_EQ(redacted[i], original[i]) << "byte " << i;
  }
  EXPECT_EQ(c.header.devices[0].serial, "serial-0");
  EXPECT_EQ(c.header.devices[0].description, "device-0");
  EXPECT_EQ(c.header.devices[1].serial, "2025");  // the unit's own stays
  EXPECT_EQ(std::string(c.operations[0].bytes.begin(), c.operations[0].bytes.end()), "serial-0");
  EXPECT_EQ(std::string(c.operations[1].bytes.begin(), c.operations[1].bytes.end()), "device-0");
}

// `end` is exclusive: a range checked for a sum of 0 must reach one past its checksum byte.
int sumOf(const std::vector<std::uint8_t>& bytes, std::size_t first, std::size_t end) {
  return std::accumulate(bytes.begin() + static_cast<std::ptrdiff_t>(first),
                         bytes.begin() + static_cast<std::ptrdiff_t>(end), 0) %
         256;
}

// Here `last` is the checksum's own place and is not summed. The final modulo turns 0x100 into 0
// when the sum is already 0.
void checksum(std::vector<std::uint8_t>& edid, std::size_t first, std::size_t last) {
  edid[last] = static_cast<std::uint8_t>((0x100 - sumOf(edid, first, last)) % 256);
}

// `at` is the start of an 18-byte descriptor: the tag goes to byte 3, the text to bytes 5 to 17.
// `text` must supply 13 characters, as that many are copied whatever its length.
void putText(std::vector<std::uint8_t>& edid, std::size_t at, std::uint8_t tag, const char* text) {
  edid[at + 3] = tag;
  std::copy(text, text + 13, edid.begin() + static_cast<std::ptrdiff_t>(at + 5));
}

// Every place an EDID may carry what names the display: the free text of
// the base block (0xFE), a CTA extension's descriptors, a DisplayID
// extension's product block; every checksum still holds.
TEST(CaptureRedaction, CoversEverySerialAnEdidCarries) {
  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> arrange;
    std::vector<std::pair<std::size_t, std::string>> redacted;  // offset, text now there
  };
  const std::vector<Case> cases = {
      {"free text of the base block",
       [](auto& e) { putText(e, 108, 0xFE, "ASSET 0042\n  "); },
       {{113, "REDACTED\n    "}}},
      {"CTA extension descriptor",
       [](auto& e) {
         // Byte 130 says where the descriptors start, counted from the extension's own start: 128
         // + 40 = 168, with the text at 173. The next descriptor follows 18 bytes on.
         e[128] = 0x02, e[129] = 0x03, e[130] = 40;
         putText(e, 128 + 40, 0xFF, "CTA-SN-99\n   ");
         putText(e, 128 + 58, 0xFE, "FREE TEXT\n   ");
         checksum(e, 128, 255);
       },
       {{128 + 45, "REDACTED\n    "}, {128 + 63, "REDACTED\n    "}}},
      {"DisplayID product block",
       [](auto& e) {
         // The section holds 21 bytes: a 3-byte block header, 12 fixed bytes and 6 of text. From
         // 133 they run to 153, which puts the section's checksum at 154.
         e[128] = 0x70, e[129] = 0x12, e[130] = 3 + 12 + 6, e[131] = 0x03;
         const std::uint8_t block[] = {0x00, 0x00, 12 + 6, 'A',  'B', 'C', 0x34, 0x12,
                                       0x11, 0x22, 0x33,   0x44, 1,   30,  6};
         std::copy(std::begin(block), std::end(block), e.begin() + 133);
         const char text[] = "SN4242";
         std::copy(text, text + 6, e.begin() + 148);
         // The section's checksum comes first, because byte 154 is itself part of the sum that
         // byte 255 completes.
         checksum(e, 129, 133 + 21);
         checksum(e, 128, 255);
       },
       {{133 + 8, std::string(4, '\0')}, {148, "REDACT"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> original = baseBlock();
    c.arrange(original);
    // Repeated after arrange(), since the free-text case writes into the base block.
    checksum(original, 0, 127);
    capture::Capture capture = edidCapture(original);
    // Sixteen reads count as one EDID.
    EXPECT_EQ(redactCapture(capture).edids, 1u);
    const std::vector<std::uint8_t> redacted = edidOf(capture);
    for (const auto& [at, text] : c.redacted)
      EXPECT_EQ(std::string(redacted.begin() + static_cast<std::ptrdiff_t>(at),
                            redacted.begin() + static_cast<std::ptrdiff_t>(at + text.size())),
                text);
    EXPECT_EQ(sumOf(redacted, 0, 128), 0);
    EXPECT_EQ(sumOf(redacted, 128, 256), 0);
    if (original[128] == 0x70) {
      // The end, 155, takes in the section's checksum at 154, which must hold apart from the one
      // of the whole extension.
      EXPECT_EQ(sumOf(redacted, 129, 133 + 22), 0);
    }
  }
}

// Without the EDID header at the start, the same sixteen reads must neither be counted nor
// changed.
TEST(CaptureRedaction, LeavesBytesThatAreNoEdidAlone) {
  std::vector<std::uint8_t> notEdid(256, 0x5A);
  capture::Capture c = edidCapture(notEdid);
  EXPECT_EQ(redactCapture(c).edids, 0u);
  EXPECT_EQ(edidOf(c), notEdid);
}

}  // namespace
}  // namespace solvic::cli
