// What the unit shows: its status blocks and the info-frames of the source,
// read one block per request, and the live blocks re-read for the pages that
// listen (each change published as a "status" event).
#include <cstdint>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "common/decode/hex.h"
#include "common/decode/infoframe.h"
#include "common/output/json_text.h"
#include "common/unit_blocks.h"
#include "serve/unit_api.h"

namespace solvic::cli::serve {
namespace {

using nlohmann::json;

}  // namespace

// The name is checked before any job is made, and the refusal builds its list from the table
// itself, so a new row shows up in the message without a change here.
Reply UnitApi::status(std::string_view block) {
  const BlockReader* reader = findRow(statusBlocks(), block);
  if (reader == nullptr) {
    std::string names;
    for (const BlockReader& row : statusBlocks())
      names += (names.empty() ? "" : ", ") + std::string(row.name);
    return badInput("unknown status block \"" + std::string(block) + "\"; the blocks are " + names);
  }
  // The read gets a bare pointer and no length, so the buffer must have the row's full size first.
  std::vector<std::uint8_t> bytes(reader->size);
  auto outcome = run([&] { return reader->read(bytes.data()); });
  if (!outcome || !outcome->ok) return failed("reading status " + std::string(block), outcome);
  return {200, {{"block", reader->name}, {"size", reader->size}, {"bytes", hexBytes(bytes)}}};
}

Reply UnitApi::infoFrame(std::string_view kind) {
  const BlockReader* reader = findRow(infoFrameReaders(), kind);
  // Unlike status(), this list of names is written by hand: a row added to infoFrameReaders() must
  // be added to the text too.
  if (reader == nullptr)
    return badInput("unknown info-frame \"" + std::string(kind) +
                    "\"; the info-frames are spd, avi, audio, hdr, hvs, vsi");
  std::vector<std::uint8_t> bytes(reader->size);
  auto outcome = run([&] { return reader->read(bytes.data()); });
  if (!outcome || !outcome->ok)
    return failed("reading the " + std::string(kind) + " info-frame", outcome);
  json body = decode::toJson(decode::decodeInfoFrame(bytes));
  body["frame"] = reader->name;
  body["window"] = hexBytes(bytes);
  return {200, body};
}

void UnitApi::pollLiveBlocks() {
  // With no listener or no unit nothing is read and liveBlocks_ keeps its old values, so the first
  // poll after a pause publishes just the blocks that differ from them.
  if (!hub_.hasSubscribers() || !worker_.state().connected) return;
  std::vector<std::pair<std::string, std::string>> read;
  try {
    worker_
        .submit([&] {
          polling_ = true;
          for (const BlockReader& block : statusBlocks()) {
            if (!block.live) continue;
            std::vector<std::uint8_t> bytes(block.size);
            // The blocks read before the failure stay in `read` and are still compared and
            // published below.
            if (!block.read(bytes.data())) break;  // the worker notes a lost connection
            read.emplace_back(block.name, hexBytes(bytes));
          }
          polling_ = false;
        })
        .get();
  } catch (const std::future_error&) {
    return;
  }
  // Taken only after the job has finished, so that requests needing the lock don't wait behind the
  // unit's reads.
  std::lock_guard lock(mutex_);
  for (auto& [name, bytes] : read) {
    // A name met for the first time gets an empty string, so its first non-empty reading counts as
    // a change.
    std::string& last = liveBlocks_[name];
    if (last == bytes) continue;
    last = bytes;
    hub_.publish({"status", jsonText(json{{"block", name}, {"bytes", bytes}})});
  }
}

}  // namespace solvic::cli::serve
