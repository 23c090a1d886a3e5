#include "solvic/capture/capture_redact.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace solvic::cli {
namespace {

using capture::Op;
using capture::Operation;

constexpr std::string_view kUnitSerial = "2025";
constexpr std::uint32_t kSerialOption = 0;
constexpr std::uint32_t kDescriptionOption = 1;

// An EDID block read: request kind 0x11, 16 bytes, EDID code 0xB0, offset.
constexpr std::uint8_t kReadRequest = 0x11;
constexpr std::uint8_t kEdidCode = 0xB0;
constexpr std::size_t kBlock = 16;
constexpr std::size_t kBaseSize = 128;

// The serial number of the base block, and the tags of the text descriptors
// that may name the display itself: its serial text, and the free text a
// maker may put a serial or an owner's asset tag in.
constexpr std::size_t kSerialOffset = 12;
constexpr std::size_t kSerialLength = 4;
constexpr std::array<std::size_t, 4> kDescriptors{54, 72, 90, 108};
constexpr std::array<std::uint8_t, 2> kTextTags{0xFF, 0xFE};
constexpr std::size_t kDescriptorSize = 18;
constexpr std::string_view kRedactedText = "REDACTED\n";
// The extensions that carry serials: CTA (detailed descriptors from the
// offset in its byte 2) and DisplayID (a product identification block).
constexpr std::uint8_t kCtaTag = 0x02;
constexpr std::uint8_t kDisplayIdTag = 0x70;
constexpr std::array<std::uint8_t, 2> kDisplayIdProductTags{0x00, 0x20};

std::optional<std::size_t> edidBlockOffset(const Operation& op) {
  if (op.op != Op::kWrite || op.bytes.size() != 4 || op.bytes[0] != kReadRequest ||
      op.bytes[1] != kBlock || op.bytes[2] != kEdidCode)
    return std::nullopt;
  return op.bytes[3];
}

using Block = std::array<std::uint8_t, kBaseSize>;

// The checksum byte at `last` that makes bytes `first` to `last` sum to 0.
void fixChecksum(Block& block, std::size_t first, std::size_t last) {
  std::uint8_t sum = 0;
  for (std::size_t i = first; i < last; ++i) sum = static_cast<std::uint8_t>(sum + block[i]);
  block[last] = static_cast<std::uint8_t>(0x100 - sum);
}

// The display descriptor at `at`, when it is a serial or free text: its
// thirteen characters replaced.
void redactTextDescriptor(Block& block, std::size_t at) {
  if (at + kDescriptorSize > kBaseSize || block[at] != 0 || block[at + 1] != 0 ||
      block[at + 2] != 0 ||
      std::find(kTextTags.begin(), kTextTags.end(), block[at + 3]) == kTextTags.end())
    return;
  for (std::size_t i = 0; i < 13; ++i)
    block[at + 5 + i] =
        i < kRedactedText.size() ? static_cast<std::uint8_t>(kRedactedText[i]) : std::uint8_t{0x20};
}

void redactBase(Block& block) {
  for (std::size_t i = 0; i < kSerialLength; ++i) block[kSerialOffset + i] = 0;
  for (std::size_t at : kDescriptors) redactTextDescriptor(block, at);
}

// A CTA extension's detailed descriptors, from the offset in its byte 2 to
// the padding before the checksum.
void redactCta(Block& block) {
  const std::size_t first = block[2];
  if (first < 4) return;
  for (std::size_t at = first; at + kDescriptorSize < kBaseSize; at += kDescriptorSize)
    redactTextDescriptor(block, at);
}

// A DisplayID extension: its product identification block's serial number
// and product string, and the section's own checksum.
void redactDisplayId(Block& block) {
  const std::size_t sectionEnd = 5 + static_cast<std::size_t>(block[2]);  // its checksum
  if (sectionEnd >= kBaseSize - 1) return;
  for (std::size_t at = 5; at + 3 <= sectionEnd;) {
    const std::uint8_t tag = block[at];
    const std::size_t payload = block[at + 2];
    if (at + 3 + payload > sectionEnd) break;
    const bool product = std::find(kDisplayIdProductTags.begin(), kDisplayIdProductTags.end(),
                                   tag) != kDisplayIdProductTags.end();
    if (product && payload >= 12) {
      const std::size_t data = at + 3;
      for (std::size_t i = 5; i < 9; ++i) block[data + i] = 0;  // the serial number
      const std::size_t length = std::min<std::size_t>(block[data + 11], payload - 12);
      for (std::size_t i = 0; i < length; ++i)
        block[data + 12 + i] = i < 8 ? static_cast<std::uint8_t>(kRedactedText[i]) : ' ';
    }
    at += 3 + payload;
  }
  fixChecksum(block, 1, sectionEnd);
}

// Redacts one 128-byte block (`index` 0: the base block, else an
// extension) in place; true when anything changed.
bool redactBlock(Block& block, std::size_t index) {
  const std::array<std::uint8_t, 8> kHeader{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  const auto before = block;
  if (index == 0) {
    if (!std::equal(kHeader.begin(), kHeader.end(), block.begin())) return false;
    redactBase(block);
  } else if (block[0] == kCtaTag) {
    redactCta(block);
  } else if (block[0] == kDisplayIdTag) {
    redactDisplayId(block);
  } else {
    return false;
  }
  fixChecksum(block, 0, kBaseSize - 1);
  return block != before;
}

// The EDID reads: each block request is answered by the next read; the
// eight chunks of a 128-byte block (the base block at offsets 0 to 112, the
// first extension at 128 to 240) are put together, redacted and put back in
// their answers.
std::size_t redactEdids(std::vector<Operation>& ops) {
  constexpr std::size_t kReadable = 2 * kBaseSize;  // what a one-byte offset reaches
  constexpr std::size_t kChunks = kBaseSize / kBlock;
  std::size_t redacted = 0;
  Block block{};
  std::array<Operation*, kReadable / kBlock> answers{};
  std::size_t pendingOffset = SIZE_MAX;
  bool counted = false;  // this EDID among the redacted ones
  for (Operation& op : ops) {
    if (const std::optional<std::size_t> offset = edidBlockOffset(op)) {
      pendingOffset = *offset;
      if (pendingOffset == 0) {
        answers.fill(nullptr);
        counted = false;
      }
      continue;
    }
    if (op.op == Op::kWrite) pendingOffset = SIZE_MAX;
    if (op.op != Op::kRead || pendingOffset == SIZE_MAX) continue;
    const std::size_t offset = pendingOffset;
    pendingOffset = SIZE_MAX;
    if (op.status != 0 || op.bytes.size() < kBlock || offset % kBlock != 0 || offset >= kReadable)
      continue;
    answers[offset / kBlock] = &op;
    if ((offset + kBlock) % kBaseSize != 0) continue;
    const std::size_t index = offset / kBaseSize;
    const auto first = answers.begin() + static_cast<std::ptrdiff_t>(index * kChunks);
    if (std::find(first, first + kChunks, nullptr) != first + kChunks) continue;
    for (std::size_t k = 0; k < kChunks; ++k)
      std::copy_n(first[k]->bytes.begin(), kBlock,
                  block.begin() + static_cast<std::ptrdiff_t>(k * kBlock));
    if (!redactBlock(block, index)) continue;
    if (!counted) ++redacted;
    counted = true;
    for (std::size_t k = 0; k < kChunks; ++k)
      std::copy_n(block.begin() + static_cast<std::ptrdiff_t>(k * kBlock), kBlock,
                  first[k]->bytes.begin());
  }
  return redacted;
}

std::string replacement(std::uint32_t option, std::uint32_t index) {
  return (option == kSerialOption ? "serial-" : "device-") + std::to_string(index);
}

// Which devices are not the unit, by the serial strings recorded.
bool isOtherDevice(std::string_view serial) { return !serial.empty() && serial != kUnitSerial; }

}  // namespace

RedactionCount redactCapture(capture::Capture& capture) {
  RedactionCount count;
  count.edids = redactEdids(capture.operations);
  std::vector<bool> other(64, false);
  for (capture::Device& device : capture.header.devices) {
    if (!isOtherDevice(device.serial)) continue;
    if (device.index < other.size()) other[device.index] = true;
    device.serial = replacement(kSerialOption, device.index);
    device.description = replacement(kDescriptionOption, device.index);
    count.strings += 2;
  }
  for (Operation& op : capture.operations) {
    if (op.op != Op::kGetProductString || op.status != 0) continue;
    const std::string_view text(reinterpret_cast<const char*>(op.bytes.data()), op.bytes.size());
    const bool otherBySerial = op.option == kSerialOption && isOtherDevice(text);
    const bool otherByIndex =
        op.option == kDescriptionOption && op.index < other.size() && other[op.index];
    if (op.option == kSerialOption && op.index < other.size() && otherBySerial)
      other[op.index] = true;
    if (!otherBySerial && !otherByIndex) continue;
    const std::string text2 = replacement(op.option, op.index);
    op.bytes.assign(text2.begin(), text2.end());
    ++count.strings;
  }
  return count;
}

std::string describeRedaction(const RedactionCount& count) {
  return "replaced the serials of " + std::to_string(count.edids) + " EDID" +
         (count.edids == 1 ? "" : "s") + " and " + std::to_string(count.strings) +
         " device string" + (count.strings == 1 ? "" : "s");
}

}  // namespace solvic::cli
