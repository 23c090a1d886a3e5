// EDIDs written as hex text, as people pass them around: the hex block of
// edid-decode, the EDID lines of `xrandr --verbose`, and dumps of the kernel's
// edid file by hexdump -C, xxd or od (offsets first, characters last).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace solvic::cli::decode {

// The bytes of `text`, or nothing with `error` saying which line is not hex.
// Headings ("EDID:", "edid-decode (hex):") and rules of dashes are skipped;
// an offset at the start of a line must be the count of bytes before it.
std::optional<std::vector<std::uint8_t>> parseEdidText(std::string_view text, std::string& error);

// True when `bytes` look like text (printable ASCII and white space only), so
// that a raw EDID, which starts with a zero byte, is never taken for text.
bool looksLikeText(const std::vector<std::uint8_t>& bytes);

}  // namespace solvic::cli::decode
