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

// The serial number of the base block, and its text descriptor's tag.
constexpr std::size_t kSerialOffset = 12;
constexpr std::size_t kSerialLength = 4;
constexpr std::array<std::size_t, 4> kDescriptors{54, 72, 90, 108};
constexpr std::uint8_t kSerialTextTag = 0xFF;
constexpr std::string_view kRedactedText = "REDACTED\n";

std::optional<std::size_t> edidBlockOffset(const Operation& op) {
  if (op.op != Op::kWrite || op.bytes.size() != 4 || op.bytes[0] != kReadRequest ||
      op.bytes[1] != kBlock || op.bytes[2] != kEdidCode)
    return std::nullopt;
  return op.bytes[3];
}

// Redacts one base block in place; true when anything changed.
bool redactBaseBlock(std::array<std::uint8_t, kBaseSize>& block) {
  const std::array<std::uint8_t, 8> kHeader{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  if (!std::equal(kHeader.begin(), kHeader.end(), block.begin())) return false;
  const auto before = block;
  for (std::size_t i = 0; i < kSerialLength; ++i) block[kSerialOffset + i] = 0;
  for (std::size_t at : kDescriptors) {
    if (block[at] != 0 || block[at + 1] != 0 || block[at + 2] != 0 ||
        block[at + 3] != kSerialTextTag)
      continue;
    for (std::size_t i = 0; i < 13; ++i)
      block[at + 5 + i] = i < kRedactedText.size() ? static_cast<std::uint8_t>(kRedactedText[i])
                                                   : std::uint8_t{0x20};
  }
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i + 1 < kBaseSize; ++i) sum = static_cast<std::uint8_t>(sum + block[i]);
  block[kBaseSize - 1] = static_cast<std::uint8_t>(0x100 - sum);
  return block != before;
}

// The EDID reads: each block request is answered by the next read; the
// eight blocks of a base block (offsets 0 to 112) are put together,
// redacted and put back in their answers.
std::size_t redactEdids(std::vector<Operation>& ops) {
  std::size_t redacted = 0;
  std::array<std::uint8_t, kBaseSize> block{};
  std::array<Operation*, kBaseSize / kBlock> answers{};
  std::size_t pendingOffset = SIZE_MAX;
  for (Operation& op : ops) {
    if (const std::optional<std::size_t> offset = edidBlockOffset(op)) {
      pendingOffset = *offset;
      if (pendingOffset == 0) answers.fill(nullptr);
      continue;
    }
    if (op.op == Op::kWrite) pendingOffset = SIZE_MAX;
    if (op.op != Op::kRead || pendingOffset == SIZE_MAX) continue;
    const std::size_t offset = pendingOffset;
    pendingOffset = SIZE_MAX;
    if (op.status != 0 || op.bytes.size() < kBlock || offset % kBlock != 0 || offset >= kBaseSize)
      continue;
    std::copy_n(op.bytes.begin(), kBlock, block.begin() + static_cast<std::ptrdiff_t>(offset));
    answers[offset / kBlock] = &op;
    if (offset + kBlock != kBaseSize) continue;
    if (std::find(answers.begin(), answers.end(), nullptr) != answers.end()) continue;
    if (!redactBaseBlock(block)) continue;
    ++redacted;
    for (std::size_t k = 0; k < answers.size(); ++k)
      std::copy_n(block.begin() + static_cast<std::ptrdiff_t>(k * kBlock), kBlock,
                  answers[k]->bytes.begin());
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
