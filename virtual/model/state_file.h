// The unit's state as text, so that successive programs that use the drop-in
// bridge library see one unit. One record per line, a keyword and its fields
// separated by spaces, byte strings in hexadecimal:
//
//   solvic-virtual-state 1
//   plugged 1
//   parameter 19 01
//   edid 02 00ffffffffffff00...       (slot, then 512 hex digits)
//   infoframe e5 87011a...            (injected HDR, AVI (e6), VSI (e8) packet)
//   injection ea 4004                 (the injection log, oldest first)
//   osd-text 0102 0304 01 4869        (first, second, state, text)
//   osd-param <56 hex digits>
//   scaler 00 <32 hex digits>
//   firmware 312e3030                 (the version text)
//
// Reading is defensive: a file without the first line is ignored as a whole,
// and a line that is unknown or malformed in any way is skipped.
#pragma once

#include <string>
#include <string_view>

namespace solvic::virtual_unit {

class VirtualUnit;

std::string saveState(const VirtualUnit& unit);
// Applies what `text` holds to `unit`; false when it is no state text at all.
bool loadState(std::string_view text, VirtualUnit& unit);

// The same through a file. Writing goes to a temporary file first that then
// replaces `path`, so that a reader never sees half a state.
bool writeStateFile(const std::string& path, const VirtualUnit& unit);
bool readStateFile(const std::string& path, VirtualUnit& unit);

}  // namespace solvic::virtual_unit
