// The decoders on the shared vectors of tests/data: real-world info-frames
// and EDIDs built by hand from the CTA-861 and E-EDID layouts, and the
// virtual unit's. The Python binding's decoders read the same files.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "common/decode/edid.h"
#include "common/decode/hex.h"
#include "common/decode/infoframe.h"

namespace solvic::cli {
namespace {

// A file that does not open is reported by name, but the check does not stop the function: parsing
// the unread stream then throws, which ends the test.
nlohmann::json loadVectors(const std::string& name) {
  std::ifstream file(std::string(SOLVIC_TEST_DATA_DIR) + "/" + name);
  EXPECT_TRUE(file) << name;
  return nlohmann::json::parse(file);
}

// Text that is no hex fails the test without stopping it, and the caller goes on with no bytes. An
// ASSERT cannot stand here, as it needs a function that returns void.
std::vector<std::uint8_t> bytesOf(const nlohmann::json& vector) {
  auto bytes = parseHex(vector.at("bytes").get<std::string>());
  EXPECT_TRUE(bytes.has_value());
  return bytes.value_or(std::vector<std::uint8_t>{});
}

// Every key the vector names must match: a coded field by its code, numbers
// within `tolerance`, objects and arrays member by member.
void expectMatches(const nlohmann::json& expected, const nlohmann::json& actual,
                   const std::string& where, double tolerance) {
  // This case has to come first: a vector may give a plain 2 where the decoder gives an object
  // with "code": 2, and the cases below would compare the number with the whole object.
  if (expected.is_number() && actual.is_object() && actual.contains("code")) {
    EXPECT_EQ(expected, actual["code"]) << where;
  } else if (expected.is_number_float() || (expected.is_number() && actual.is_number_float())) {
    // An ASSERT leaves only this call of the recursion, so the remaining members of the enclosing
    // object or array are still compared.
    ASSERT_TRUE(actual.is_number()) << where << ": " << actual;
    EXPECT_NEAR(expected.get<double>(), actual.get<double>(), tolerance) << where;
  } else if (expected.is_object()) {
    // Only the keys of the vector are walked, so the decoder may give more keys than the vector
    // names.
    ASSERT_TRUE(actual.is_object()) << where << ": " << actual;
    for (auto& [key, value] : expected.items()) {
      ASSERT_TRUE(actual.contains(key)) << where << "." << key << " missing in " << actual;
      expectMatches(value, actual[key], where + "." + key, tolerance);
    }
  } else if (expected.is_array()) {
    ASSERT_TRUE(actual.is_array()) << where;
    // Arrays, unlike objects, must match in full. Equal sizes also keep the index below within the
    // actual array.
    ASSERT_EQ(expected.size(), actual.size()) << where;
    for (std::size_t i = 0; i < expected.size(); ++i)
      expectMatches(expected[i], actual[i], where + "[" + std::to_string(i) + "]", tolerance);
  } else {
    // Strings, booleans, nulls and whole numbers must be equal; the tolerance does not apply to
    // them.
    EXPECT_EQ(expected, actual) << where;
  }
}

TEST(InfoFrameVectors, EveryFrameDecodesAsExpected) {
  nlohmann::json vectors = loadVectors("infoframes.json");
  // A lower bound, so that vectors can be added freely while an empty or shortened list does not
  // pass for want of cases.
  ASSERT_GE(vectors["frames"].size(), 20u);
  for (const nlohmann::json& vector : vectors["frames"]) {
    decode::InfoFrameRecord record = decode::decodeInfoFrame(bytesOf(vector));
    nlohmann::json json = decode::toJson(record);
    expectMatches(vector["expect"], json, vector["name"], 1e-4);
    // expectMatches ignores keys that the vector does not name, so a field that must not be
    // decoded needs this check of its own. The list is optional, and a vector without it checks
    // nothing here.
    for (const nlohmann::json& key : vector.value("absent_fields", nlohmann::json::array()))
      EXPECT_FALSE(json["fields"].contains(key)) << vector["name"] << ": " << key;
  }
}

TEST(InfoFrameVectors, EveryCompleteFrameKeepsItsBytesAndNamesItsFieldsInText) {
  const nlohmann::json vectors = loadVectors("infoframes.json");
  for (const nlohmann::json& vector : vectors["frames"]) {
    std::vector<std::uint8_t> bytes = bytesOf(vector);
    decode::InfoFrameRecord record = decode::decodeInfoFrame(bytes);
    // A frame cut short cannot hold length + 4 bytes, so the size check below is for complete
    // frames alone.
    if (!record.complete || record.kind == "none") continue;
    // Only the packet (L + 4 bytes) is kept, never the reader's padding.
    EXPECT_EQ(record.bytes.size(), record.length + 4u) << vector["name"];
    EXPECT_TRUE(std::equal(record.bytes.begin(), record.bytes.end(), bytes.begin()));
    std::string text = decode::toText(record);
    for (const decode::Field& field : record.fields)
      EXPECT_NE(text.find(field.label), std::string::npos) << vector["name"] << " " << field.key;
  }
}

TEST(InfoFrameDecoder, ChecksumThatItComputesMakesTheFrameValid) {
  std::vector<std::uint8_t> frame{0x82, 0x02, 0x0D, 0x00, 0x30, 0xA8, 0x00, 32};
  // The header announces 0x0D = 13 payload bytes, and 13 + 4 = 17; the bytes not listed above
  // become zero.
  frame.resize(17);
  frame[3] = decode::infoFrameChecksum(frame);
  EXPECT_TRUE(decode::decodeInfoFrame(frame).checksumValid);
  // One flipped payload bit changes the sum by one while the stored checksum stays, so the frame
  // must turn invalid.
  frame[8] ^= 1;
  EXPECT_FALSE(decode::decodeInfoFrame(frame).checksumValid);
}

TEST(InfoFrameDecoder, ShortInputsGiveARecordWithoutReadingBeyondThem) {
  for (std::size_t size = 0; size < 6; ++size) {
    // The length byte 0x1A announces 26 payload bytes, 30 in all, so none of the sizes 0 to 5 can
    // be complete.
    std::vector<std::uint8_t> frame{0x87, 0x01, 0x1A, 0x00, 0x02, 0x00};
    frame.resize(size);
    decode::InfoFrameRecord record = decode::decodeInfoFrame(frame);
    EXPECT_FALSE(record.complete);
    EXPECT_FALSE(record.checksumValid);
  }
}

TEST(EdidVectors, EveryEdidSummarizesAsExpected) {
  nlohmann::json vectors = loadVectors("edids.json");
  ASSERT_GE(vectors["edids"].size(), 8u);
  for (const nlohmann::json& vector : vectors["edids"]) {
    decode::EdidSummary summary = decode::summarizeEdid(bytesOf(vector));
    expectMatches(vector["expect"], decode::toJson(summary), vector["name"], 0.01);
  }
}

// Every prefix of every vector: the decoders look only at the bytes given.
TEST(DecoderVectors, EveryTruncationDecodesWithinTheBytesGiven) {
  const nlohmann::json frames = loadVectors("infoframes.json");
  for (const nlohmann::json& vector : frames["frames"]) {
    std::vector<std::uint8_t> bytes = bytesOf(vector);
    for (std::size_t size = 0; size < bytes.size(); ++size) {
      // The copy ends at the cut, so a read past it leaves the vector instead of landing unnoticed
      // on the rest of the frame.
      std::vector<std::uint8_t> prefix(bytes.begin(), bytes.begin() + size);
      decode::InfoFrameRecord record = decode::decodeInfoFrame(prefix);
      EXPECT_LE(record.bytes.size(), size);
      // The text is not looked at; the call only has to cope with a partial record.
      decode::toText(record);
    }
  }
  const nlohmann::json edids = loadVectors("edids.json");
  for (const nlohmann::json& vector : edids["edids"]) {
    std::vector<std::uint8_t> bytes = bytesOf(vector);
    // Steps of 7 keep the run short: an EDID of 256 bytes is cut at 37 sizes from 0 to 252, among
    // them 126 and 133 on either side of the block border at 128.
    for (std::size_t size = 0; size < bytes.size(); size += 7) {
      std::vector<std::uint8_t> prefix(bytes.begin(), bytes.begin() + size);
      decode::toText(decode::summarizeEdid(prefix));
    }
  }
}

TEST(EdidDecoder, ExtensionBlocksCutShortAreMissingNotWrong) {
  nlohmann::json vectors = loadVectors("edids.json");
  std::vector<std::uint8_t> tv;
  for (const nlohmann::json& vector : vectors["edids"])
    if (vector["name"] == "tv-2160p60-cta") tv = bytesOf(vector);
  // Stops here if no vector has the name, since tv would then be empty and resizing would make up
  // an EDID of zeros.
  ASSERT_EQ(tv.size(), 256u);
  tv.resize(128);  // the base block alone, still announcing one extension
  decode::EdidSummary summary = decode::summarizeEdid(tv);
  EXPECT_TRUE(summary.checksumValid);
  EXPECT_EQ(summary.extensionCount, 1u);
  // One entry for the announced extension. It is nullopt, not false, because there is no whole
  // block whose checksum could be judged.
  EXPECT_EQ(summary.extensionChecksumsValid, std::vector<std::optional<bool>>{std::nullopt});
  tv.resize(200);  // part of the extension only
  EXPECT_EQ(decode::summarizeEdid(tv).extensionChecksumsValid,
            std::vector<std::optional<bool>>{std::nullopt});
  EXPECT_NE(decode::toText(decode::summarizeEdid(tv)).find("1 missing"), std::string::npos);
  // Fewer than the 128 bytes of the base block: the header does not count as valid, and no
  // preferred timing is given.
  tv.resize(100);
  EXPECT_FALSE(decode::summarizeEdid(tv).headerValid);
  EXPECT_EQ(decode::toJson(decode::summarizeEdid(tv))["preferred_timing"], nullptr);
}

}  // namespace
}  // namespace solvic::cli
