// What the panel puts on the unit's outputs: an info-frame packet or a raw
// CEC message as the user wrote it, and the on-screen display's text and its
// fifteen parameters.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/decode/hex.h"
#include "common/decode/infoframe.h"
#include "common/osd_text.h"
#include "common/unit_blocks.h"
#include "serve/json_input.h"
#include "serve/unit_api.h"
#include "serve/unit_api_support.h"
#include "solvic.h"

namespace solvic::cli::serve {
namespace {

using nlohmann::json;
using unit_api_support::valueList;

// The kinds of the OSD parameters, in the order the export takes them.
constexpr std::string_view kOsdParameters = "BWWBBBBBBWWWWBB";

}  // namespace

// The row found for `kind` supplies both the payload limit and the function that sends. The
// packet's own length byte is then held against the limit and against the number of bytes given.
Reply UnitApi::sendInfoFrame(std::string_view kind, const json& body) {
  const InfoFrameSender* sender = findRow(infoFrameSenders(), kind);
  if (sender == nullptr)
    return badInput("info-frame \"" + std::string(kind) +
                    "\" cannot be sent; hdr, avi and vsi can");
  std::string reason;
  // The minimum of 4 covers the three header bytes and the checksum, so that bytes 2 and 3 can be
  // used below without a further test.
  auto packet = hexField(body, "bytes", 4, sender->maxPayload + 4, reason);
  if (!packet) return badInput(reason);
  const std::size_t length = (*packet)[2];
  if (length > sender->maxPayload)
    return badInput("the payload length (byte 2) is " + std::to_string(length) + "; at most " +
                    std::to_string(sender->maxPayload) + " is allowed");
  // Byte 2 counts the payload without header and checksum: a value of 13 needs 17 bytes in all.
  // The two must agree because send() gets a pointer and no size.
  if (packet->size() != length + 4)
    return badInput("the packet has " + std::to_string(packet->size()) +
                    " bytes, but its header (byte 2 = " + std::to_string(length) + ") says " +
                    std::to_string(length + 4));
  auto fixChecksum = switchField(body, "fix_checksum", false, reason);
  if (!fixChecksum) return badInput(reason);
  // Done before the copy below, so that the bytes sent, the event and the reply carry the same
  // checksum. Without `fix_checksum` the packet goes out as given, even with a wrong one.
  if (*fixChecksum) (*packet)[3] = decode::infoFrameChecksum(*packet);
  std::vector<char> bytes(packet->begin(), packet->end());
  auto outcome = run([&] { return sender->send(bytes.data()); });
  if (!outcome || !outcome->ok)
    return failed("sending the " + std::string(kind) + " info-frame", outcome);
  json decoded = decode::toJson(decode::decodeInfoFrame(*packet));
  publishChange("infoframe", {{"frame", sender->name}, {"bytes", hexBytes(*packet)}});
  return {200, {{"frame", sender->name}, {"ok", true}, {"sent", decoded}}};
}

// The bytes are passed on undecoded; the upper bound of 16 also keeps the count well within the
// unsigned char the export takes. A "cec" event leaves the kept EDIDs in place.
Reply UnitApi::sendCec(const json& body) {
  std::string reason;
  auto message = hexField(body, "bytes", 2, 16, reason);
  if (!message) return badInput(reason);
  std::vector<char> bytes(message->begin(), message->end());
  auto outcome =
      run([&] { return setCecCommand(static_cast<unsigned char>(bytes.size()), bytes.data()); });
  if (!outcome || !outcome->ok) return failed("sending the CEC message", outcome);
  publishChange("cec", {{"bytes", hexBytes(*message, " ")}});
  return {200, {{"ok", true}, {"bytes", hexBytes(*message, " ")}}};
}

// Only `text` has no default: {"text": "Hi"} alone sends 0, 0, "Hi" and SOLVIC_ON. The text passes
// two checks, the length limit given to textField() and then osdTextProblem(), before a job is
// submitted.
Reply UnitApi::osdText(const json& body) {
  std::string reason;
  auto text = textField(body, "text", kMaxOsdText, reason);
  if (!text) return badInput(reason);
  if (const std::string problem = osdTextProblem(*text); !problem.empty()) return badInput(problem);
  auto first = integerField(body, "first", 0, 0xFFFF, 0, reason);
  if (!first) return badInput(reason);
  auto second = integerField(body, "second", 0, 0xFFFF, 0, reason);
  if (!second) return badInput(reason);
  auto shown = switchField(body, "state", true, reason);
  if (!shown) return badInput(reason);
  auto outcome = run([&] {
    return setOsdCustomText(static_cast<int>(*first), static_cast<int>(*second), text->c_str(),
                            *shown ? SOLVIC_ON : SOLVIC_OFF);
  });
  if (!outcome || !outcome->ok) return failed("setting the OSD text", outcome);
  // The event and the reply repeat the text and the state, but not `first` and `second`.
  publishChange("osd", {{"text", *text}, {"state", *shown}});
  return {200, {{"ok", true}, {"text", *text}, {"state", *shown}}};
}

Reply UnitApi::osdParameters(const json& body) {
  std::string reason;
  auto v = valueList<15>(body, kOsdParameters, reason);
  if (!v) return badInput(reason);
  const std::array<int, 15>& p = *v;
  // Narrows to one byte, which would turn 256 into 0, so it belongs at the B positions of
  // kOsdParameters alone: 0, 3 to 8, 13 and 14. The W positions, 1, 2 and 9 to 12, are passed as
  // int. A change to the letters and one to the call below must go together.
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(p[i]); };
  auto outcome = run([&] {
    return setOsdParam(b(0), p[1], p[2], b(3), b(4), b(5), b(6), b(7), b(8), p[9], p[10], p[11],
                       p[12], b(13), b(14));
  });
  if (!outcome || !outcome->ok) return failed("setting the OSD parameters", outcome);
  publishChange("osd-params", {{"values", p}});
  return {200, {{"ok", true}, {"values", p}}};
}

}  // namespace solvic::cli::serve
