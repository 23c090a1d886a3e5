// The unit's readable blocks by the names the tool and the panel use: the
// status blocks and the six info-frames, each with its export, its reader and
// its size, and the three info-frames that can be sent. One row each; the
// `status` and `infoframe` commands, the panel's routes and its live status
// feed all work from these tables.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace solvic::cli {

struct BlockReader {
  std::string_view name;        // "general", "rx0", "rx0-audio", "tx1-sink"; "spd", "hdr", ...
  std::string_view exportName;  // the library function, e.g. "getStatusRx0"
  std::string_view help;        // a few words for help texts
  std::size_t size;
  bool (*read)(unsigned char* buffer);
  bool live;  // the panel re-reads it while a page is open, to push its changes
};

struct InfoFrameSender {
  std::string_view name;        // "hdr", "avi", "vsi"
  std::string_view exportName;  // e.g. "setHdrInfoFrame"
  std::size_t maxPayload;       // the largest payload length L the export takes
  bool (*send)(const char* packet);
};

std::span<const BlockReader> statusBlocks();
std::span<const BlockReader> infoFrameReaders();
std::span<const InfoFrameSender> infoFrameSenders();

// The row named `name` in `rows`, or nullptr.
template <typename Row>
const Row* findRow(std::span<const Row> rows, std::string_view name) {
  for (const Row& row : rows)
    if (row.name == name) return &row;
  return nullptr;
}

}  // namespace solvic::cli
