// The EDIDs: the four the unit holds read back as summaries, a custom EDID
// written to one of its targets, the custom table and Dolby Vision switches
// that shape the EDID the source sees, and the hot-plug pulse that makes the
// source read it again.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/decode/edid.h"
#include "serve/json_input.h"
#include "serve/unit_api.h"
#include "solvic.h"

namespace solvic::cli::serve {
namespace {

using nlohmann::json;

}  // namespace

// Both names are checked before a job is submitted, so a typing error costs the worker nothing.
// They then pick a slot through edidSlot(): rx with index 1 gives 2 + 1 = 3, tx with index 0 gives
// 0. A kept EDID is answered within the job too, but without reading the unit.
Reply UnitApi::edid(std::string_view side, std::string_view index) {
  if (side != "tx" && side != "rx")
    return badInput("unknown EDID side \"" + std::string(side) + "\"; the sides are tx and rx");
  if (index != "0" && index != "1")
    return badInput("unknown EDID number \"" + std::string(index) + "\"; the numbers are 0 and 1");
  const bool which = index == "1";
  std::vector<std::uint8_t> bytes;
  // The job may fill the local `bytes` by reference because run() waits for it to end; a caller
  // that stops waiting would have to own the buffer jointly with the job.
  auto outcome = run([&] { return readEdidKept(edidSlot(side == "rx", which), bytes); });
  if (!outcome || !outcome->ok)
    return failed("reading the " + std::string(side) + std::string(index) + " EDID", outcome);
  json body = decode::toJson(decode::summarizeEdid(bytes));
  body["side"] = side;
  body["index"] = which ? 1 : 0;
  return {200, body};
}

Reply UnitApi::writeEdid(std::string_view target, const json& body) {
  std::string reason;
  // The length is tested first, so an empty target is refused before target[0] is looked at, and
  // "12" is not taken for 1.
  if (target.size() != 1 || target[0] < '0' || target[0] > '3')
    return badInput("unknown EDID target \"" + std::string(target) + "\"; the targets are 0 to 3");
  auto bytes = hexField(body, "bytes", 128, SOLVIC_EDID_SIZE, reason);
  if (!bytes) return badInput(reason);
  // The bounds above leave sizes between the two, such as 200, which are no whole number of
  // 128-byte blocks.
  if (bytes->size() != 128 && bytes->size() != SOLVIC_EDID_SIZE)
    return badInput("an EDID has 128 or 256 bytes, not " + std::to_string(bytes->size()));
  auto force = switchField(body, "force", false, reason);
  if (!force) return badInput(reason);
  bytes->resize(SOLVIC_EDID_SIZE, 0);  // one block: the unit takes 256 bytes
  const decode::EdidSummary summary = decode::summarizeEdid(*bytes);
  // `force` lifts just these two checks; the target, the hex and the size must be right either
  // way. When both are wrong, the header is the one named.
  if (!*force && (!summary.headerValid || !summary.checksumValid))
    return badInput(
        std::string("this is no valid EDID (") +
        (summary.headerValid ? "the base block's checksum is wrong" : "the header is wrong") +
        "); send \"force\": true to write it anyway");
  const auto number = static_cast<unsigned char>(target[0] - '0');
  auto outcome = run([&] { return writeCustomEdid(number, bytes->data()); });
  if (!outcome || !outcome->ok)
    return failed("writing the EDID to target " + std::string(target), outcome);
  // Raised after a successful write, this also drops the kept EDIDs, so the next edid() reads the
  // unit instead of answering with the old bytes.
  publishChange("edid", {{"target", number}, {"monitor_name", summary.monitorName}});
  return {200, {{"target", number}, {"ok", true}, {"summary", decode::toJson(summary)}}};
}

Reply UnitApi::edidCustomTable(const json& body) {
  std::string reason;
  auto first = integerField(body, "first", 0, 255, std::nullopt, reason);
  if (!first) return badInput(reason);
  auto second = integerField(body, "second", 0, 255, std::nullopt, reason);
  if (!second) return badInput(reason);
  auto outcome = run([&] { return setEdidCustomTable(int(*first), int(*second)); });
  if (!outcome || !outcome->ok) return failed("setting the EDID custom table", outcome);
  publishChange("edid-table", {{"first", *first}, {"second", *second}});
  return {200, {{"ok", true}, {"first", *first}, {"second", *second}}};
}

// All three switches are converted before the job is submitted, so a bad third one leaves the unit
// as it was.
Reply UnitApi::edidDolbyVision(const json& body) {
  auto values = body.find("values");
  if (values == body.end() || !values->is_array() || values->size() != 3)
    return badInput("\"values\" must be a list of three switches");
  std::array<SOLVIC_STATE, 3> states{};
  for (std::size_t i = 0; i < 3; ++i) {
    std::string reason;
    // Wrapping the element in an object of one field lets switchField() judge it by the same rules
    // as a named switch. The message counts from 1: element 0 is "switch 1".
    auto on = switchField(json{{"switch", (*values)[i]}}, "switch", std::nullopt, reason);
    if (!on) return badInput("switch " + std::to_string(i + 1) + ": " + reason);
    states[i] = *on ? SOLVIC_ON : SOLVIC_OFF;
  }
  auto outcome = run([&] { return setEdidDolbyVision(states[0], states[1], states[2]); });
  if (!outcome || !outcome->ok) return failed("setting the Dolby Vision switches", outcome);
  // Built from the states sent, not from the input, so the event and the reply hold plain booleans
  // whatever form the caller used.
  const json switches =
      json::array({states[0] == SOLVIC_ON, states[1] == SOLVIC_ON, states[2] == SOLVIC_ON});
  publishChange("dolby-vision", {{"values", switches}});
  return {200, {{"ok", true}, {"values", switches}}};
}

// The body is ignored. The event has no details of its own beyond the `by` and `at` that
// publishChange() adds, but it makes the kept EDIDs be read anew.
Reply UnitApi::hotPlug(const json&) {
  auto outcome = run([] { return setHotPlug(); });
  if (!outcome || !outcome->ok) return failed("the hot-plug pulse", outcome);
  publishChange("hotplug", json::object());
  return {200, {{"ok", true}}};
}

}  // namespace solvic::cli::serve
