// Who keeps an id when two instances meet on its instance topic, and which
// records from the broker are taken at all.
#include "mqtt/instance_claim.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace solvic::cli::mqtt {
namespace {

InstanceRecord record(std::string started, std::string token, bool holding) {
  return {"host", 1, std::move(started), std::move(token), holding};
}

const char* kEarly = "2027-01-04T10:00:00.000Z";
const char* kLate = "2027-01-04T10:00:00.001Z";

TEST(InstanceClaim, ExactlyOneOfTwoKeepsTheId) {
  struct Case {
    const char* what;
    InstanceRecord a, b;
    bool aKeeps;
  };
  const std::vector<Case> cases = {
      {"two newcomers: the earlier start", record(kEarly, "ff", false), record(kLate, "00", false),
       true},
      {"two newcomers, one start: the smaller token", record(kLate, "0a", false),
       record(kLate, "0b", false), true},
      // A newcomer whose host's clock is behind must not throw out the one
      // serving.
      {"the holder against a newcomer that says it started earlier", record(kLate, "ff", true),
       record(kEarly, "00", false), true},
      {"two holders (the broker kept them apart): the earlier start", record(kLate, "00", true),
       record(kEarly, "ff", true), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto a = judge(c.a, c.b);
    const auto b = judge(c.b, c.a);
    EXPECT_EQ(a, c.aKeeps ? ClaimVerdict::kKeep : ClaimVerdict::kYield);
    EXPECT_EQ(b, c.aKeeps ? ClaimVerdict::kYield : ClaimVerdict::kKeep);
  }
  const auto self = record(kEarly, "aa", false);
  EXPECT_EQ(judge(self, self), ClaimVerdict::kIgnore);  // our own, back from the broker
}

TEST(InstanceClaim, RecordsRoundTripAndAnythingElseIsNoRecord) {
  InstanceRecord mine = thisInstance();
  mine.holding = true;
  const auto back = parseRecord(recordPayload(mine));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->host, mine.host);
  EXPECT_EQ(back->pid, mine.pid);
  EXPECT_EQ(back->started, mine.started);
  EXPECT_EQ(back->token, mine.token);
  EXPECT_TRUE(back->holding);
  EXPECT_EQ(mine.token.size(), 16u);
  EXPECT_NE(thisInstance().token, mine.token);  // new at every start
  EXPECT_EQ(mine.started.size(), std::string(kEarly).size());

  const std::string good = R"("host":"h","pid":1,"started":"t","token":"k","state":"holding")";
  EXPECT_TRUE(parseRecord("{" + good + "}"));
  const std::vector<std::string> refused = {
      "",
      "offline",
      "[1]",
      "{" + good,
      R"({"host":"h","pid":1,"started":"t","token":"k"})",
      R"({"host":"h","pid":"1","started":"t","token":"k","state":"holding"})",
      R"({"host":"h","pid":1.5,"started":"t","token":"k","state":"holding"})",
      R"({"host":"","pid":1,"started":"t","token":"k","state":"holding"})",
      R"({"host":"h","pid":1,"started":"t","token":7,"state":"holding"})",
      R"({"host":"h","pid":1,"started":"t","token":"k","state":"gone"})",
      R"({"host":")" + std::string(256, 'h') +
          R"(","pid":1,"started":"t","token":"k","state":"holding"})",
      "{" + good + R"(,"pad":")" + std::string(kMaxRecordBytes, ' ') + "\"}",
  };
  for (const auto& payload : refused) EXPECT_FALSE(parseRecord(payload)) << payload.substr(0, 80);
}

TEST(InstanceClaim, TheLogLineKeepsControlCharactersOut) {
  auto other = record(kEarly, "k", true);
  other.host = "evil\nsolvic mqtt: forged";
  EXPECT_EQ(describeInstance(other),
            "host evil?solvic mqtt: forged, pid 1, started 2027-01-04T10:00:00.000Z");
}

TEST(InstanceClaim, TheSuggestedIdIsTheHostsOwnName) {
  EXPECT_EQ(idForHost("studio"), "studio");
  EXPECT_EQ(idForHost("hall.venue.lan"), "hall");
  EXPECT_EQ(idForHost("Front Desk_2"), "Front-Desk_2");
  EXPECT_EQ(idForHost(std::string(40, 'x')), std::string(32, 'x'));
  EXPECT_EQ(idForHost(".lan"), "unit");
  EXPECT_EQ(idForHost(""), "unit");
}

}  // namespace
}  // namespace solvic::cli::mqtt
