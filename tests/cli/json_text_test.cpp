// JSON text from fields that hold bytes that are not UTF-8: valid JSON, the
// bad bytes replaced, and no exception.
#include <gtest/gtest.h>

#include "common/output/json_text.h"

namespace solvic::cli {
namespace {

TEST(JsonText, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  const nlohmann::json record{{"text", std::string("a\xff\xc3z")}, {"ok", true}};
  std::string text;
  ASSERT_NO_THROW(text = jsonText(record));
  const auto parsed = nlohmann::json::parse(text);
  EXPECT_EQ(parsed["text"], "a\xef\xbf\xbd\xef\xbf\xbdz");
  EXPECT_EQ(nlohmann::json::parse(jsonText(record, 2)), parsed);
}

}  // namespace
}  // namespace solvic::cli
