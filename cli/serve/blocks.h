// The unit's readable blocks by the names the panel uses: the status blocks
// and the six info-frames, each with its reader and its size, and the three
// info-frames that can be sent. One row each; the routes and the live status
// feed work from these tables.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace solvic::cli::serve {

struct BlockReader {
  std::string_view name;  // "general", "rx0", "rx0-audio", "tx1-sink"; "spd", "hdr", ...
  bool (*read)(unsigned char* buffer);
  std::size_t size;
  bool live;  // re-read while a page is open, to push its changes
};

struct InfoFrameSender {
  std::string_view name;  // "hdr", "avi", "vsi"
  bool (*send)(const char* packet);
  std::size_t maxPayload;  // the largest payload length L the export takes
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

}  // namespace solvic::cli::serve
