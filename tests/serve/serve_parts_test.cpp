// The panel's access checks and its event fan-out, without a server.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "serve/access_guard.h"
#include "serve/event_hub.h"
#include "serve/json_input.h"

namespace solvic::cli::serve {
namespace {

using namespace std::chrono_literals;

// One row: the address the server listens on, the Host header a client sends, and the verdict. The
// port is not in the row, because the test builds each rule for 8025; a header with another port
// or with none is refused even when its address matches.
struct HostCase {
  const char* listen;
  const char* host;
  bool allowed;
};

class HostRuleTest : public ::testing::TestWithParam<HostCase> {};

TEST_P(HostRuleTest, TakesOnlyHeadersThatNameThisServer) {
  const HostCase& c = GetParam();
  EXPECT_EQ(HostRule(c.listen, 8025).allows(c.host), c.allowed) << c.listen << " / " << c.host;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostRuleTest,
    ::testing::Values(
        HostCase{"127.0.0.1", "127.0.0.1:8025", true},
        HostCase{"127.0.0.1", "localhost:8025", true},
        HostCase{"127.0.0.1", "LOCALHOST:8025", true}, HostCase{"127.0.0.1", "[::1]:8025", true},
        HostCase{"127.0.0.1", "127.0.0.1:8026", false},  // another port: another server
        HostCase{"127.0.0.1", "127.0.0.1", false}, HostCase{"127.0.0.1", "", false},
        HostCase{"127.0.0.1", "attacker.example:8025", false},  // a rebound name
        HostCase{"127.0.0.1", "192.168.1.5:8025", false},
        HostCase{"192.168.1.5", "192.168.1.5:8025", true},
        HostCase{"192.168.1.5", "localhost:8025", false},
        HostCase{"0.0.0.0", "192.168.1.5:8025", true},  // any numeric address of this machine
        HostCase{"0.0.0.0", "[fe80::1]:8025", true}, HostCase{"0.0.0.0", "localhost:8025", true},
        HostCase{"0.0.0.0", "nas.local:8025", false}, HostCase{"0.0.0.0", "192.168.1.5:80", false},
        HostCase{"0.0.0.0", "192.168.1.5:8025:1", false}),
    [](const ::testing::TestParamInfo<HostCase>& info) {
      // "taken_127_0_0_1_as_localhost_8025": the verdict, the listening
      // address and the Host header, in the characters a test name allows.
      std::string name = info.param.allowed ? "taken_" : "refused_";
      name += info.param.listen;
      name += "_as_";
      // An empty header would leave the name ending in "_as_". The check reads the first
      // character, so a row's host must not be null.
      name += *info.param.host ? info.param.host : "nothing";
      // GoogleTest needs unique names, so two rows must still differ once their punctuation is
      // gone: "[::1]:8025" becomes "___1__8025". The cast matters because isalnum is undefined for
      // negative char values.
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

TEST(HostRule, OriginIsTheAddressThePageIsOpenedAt) {
  EXPECT_EQ(HostRule("127.0.0.1", 8025).origin(), "http://127.0.0.1:8025");
  EXPECT_EQ(HostRule("0.0.0.0", 8025).origin(), "http://127.0.0.1:8025");
  EXPECT_EQ(HostRule("::1", 8025).origin(), "http://[::1]:8025");
  EXPECT_TRUE(HostRule("127.0.0.1", 8025).allowsOrigin("http://127.0.0.1:8025"));
  EXPECT_FALSE(HostRule("127.0.0.1", 8025).allowsOrigin("https://127.0.0.1:8025"));
  // Browsers send the literal text "null" for an opaque origin, such as a sandboxed frame's.
  EXPECT_FALSE(HostRule("127.0.0.1", 8025).allowsOrigin("null"));
}

TEST(AccessChecks, TokensAreRandomHexAndComparedWhole) {
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    std::optional<std::string> token = makeToken();
    ASSERT_TRUE(token);
    EXPECT_EQ(token->size(), 64u);
    EXPECT_EQ(token->find_first_not_of("0123456789abcdef"), std::string::npos);
    seen.insert(*token);
  }
  // The set drops duplicates, so eight entries mean that no two tokens were equal.
  EXPECT_EQ(seen.size(), 8u);

  // The mismatches cover a different last character, a secret cut short, one with extra characters
  // and an empty one, so neither a shared prefix nor a shared length is enough.
  EXPECT_TRUE(sameSecret("abc", "abc"));
  EXPECT_FALSE(sameSecret("abd", "abc"));
  EXPECT_FALSE(sameSecret("ab", "abc"));
  EXPECT_FALSE(sameSecret("abcd", "abc"));
  EXPECT_FALSE(sameSecret("", "abc"));
}

TEST(AccessChecks, BearerHeaderAndJsonContentType) {
  EXPECT_EQ(bearerToken("Bearer abc").value_or(""), "abc");
  // The scheme's case and the spaces around the token don't count. A header with nothing after the
  // scheme gives no token at all, not an empty one.
  EXPECT_EQ(bearerToken("bearer  abc ").value_or(""), "abc");
  EXPECT_FALSE(bearerToken("Bearer "));
  EXPECT_FALSE(bearerToken("Basic abc"));
  EXPECT_FALSE(bearerToken(""));

  EXPECT_TRUE(isJsonContentType("application/json"));
  EXPECT_TRUE(isJsonContentType("Application/JSON; charset=utf-8"));
  EXPECT_FALSE(isJsonContentType("text/plain"));
  EXPECT_FALSE(isJsonContentType("application/x-www-form-urlencoded"));
  EXPECT_FALSE(isJsonContentType(""));
}

// The API's own cases take ranges from 0 up; these reach the negative side,
// where a number past 64 signed bits must not pass as a small negative one.
TEST(JsonFields, AWholeNumberInARangeThatReachesBelowZero) {
  struct Case {
    nlohmann::json value;
    std::optional<std::int64_t> expected;
  };
  const Case cases[] = {
      {-5, -5},
      {"-5", -5},
      {5, 5},
      {-6, std::nullopt},
      {"-0x5", std::nullopt},
      {nlohmann::json::parse("18446744073709551615"), std::nullopt},  // -1 in 64 bits
      {nlohmann::json::parse("18446744073709551611"), std::nullopt},  // -5 in 64 bits
      {nlohmann::json::parse("-9223372036854775808"), std::nullopt},
      {"-9223372036854775809", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.dump());
    std::string reason;
    // The nullopt before the reason means there is no default, so the field is required. Both ends
    // of the range are allowed: -5 and 5 pass, -6 does not.
    const auto got = integerField({{"n", c.value}}, "n", -5, 5, std::nullopt, reason);
    EXPECT_EQ(got, c.expected);
    // The reason stays empty when the value is accepted.
    EXPECT_EQ(reason, c.expected ? "" : "\"n\" must be a whole number from -5 to 5");
  }
  std::string reason;
  EXPECT_EQ(integerField(nlohmann::json::object(), "n", -5, 5, 3, reason), 3) << "the default";
  EXPECT_EQ(integerField(nlohmann::json::object(), "n", -5, 5, std::nullopt, reason), std::nullopt);
  EXPECT_EQ(reason, "\"n\" is missing");
}

TEST(EventHub, AFullQueueLosesItsOldestEventsAndSaysHowMany) {
  EventHub hub(2);
  // The second argument asks for the trace; without it the "trace" events below would never reach
  // this queue.
  auto page = hub.subscribe(4, true);
  ASSERT_TRUE(page);
  for (int i = 0; i < 5; ++i) hub.publish({"trace", std::to_string(i)});
  // Five events into a queue of two drop 0, 1 and 2. The count comes out ahead of the survivors 3
  // and 4, and only once: the last call finds nothing.
  auto lost = page->next(0ms);
  ASSERT_TRUE(lost);
  EXPECT_EQ(lost->name, "lost");
  EXPECT_EQ(lost->data, "{\"events\":3}");
  EXPECT_EQ(page->next(0ms)->data, "3");
  EXPECT_EQ(page->next(0ms)->data, "4");
  EXPECT_FALSE(page->next(0ms));
}

TEST(EventHub, SubscribersAreLimitedAndCountedWhileOpen) {
  EventHub hub;
  EXPECT_FALSE(hub.hasSubscribers());
  // The limit is given with each subscription and compared with those open at that moment.
  // Resetting the pointer ends the subscription and frees its place.
  auto first = hub.subscribe(1);
  EXPECT_TRUE(first);
  EXPECT_FALSE(hub.subscribe(1)) << "one page at most";
  EXPECT_TRUE(hub.hasSubscribers());
  first.reset();
  EXPECT_FALSE(hub.hasSubscribers());
  EXPECT_TRUE(hub.subscribe(1));
}

TEST(EventHub, OnlyAPageThatShowsTheWireHearsTheTrace) {
  EventHub hub;
  auto plain = hub.subscribe(2);
  EXPECT_FALSE(hub.hasTraceSubscribers()) << "no page asked for the trace: nobody traces";
  auto wire = hub.subscribe(2, true);
  EXPECT_TRUE(hub.hasTraceSubscribers());
  hub.publish({"trace", "1"});
  hub.publish({"setting", "2"});
  // The trace event was never queued for this page, so the setting is the first thing it reads.
  EXPECT_EQ(plain->next(0ms)->name, "setting");
  EXPECT_EQ(wire->next(0ms)->name, "trace");
  EXPECT_EQ(wire->next(0ms)->name, "setting");
  wire.reset();
  // The plain page is still open here, so only pages that asked for the trace are counted.
  EXPECT_FALSE(hub.hasTraceSubscribers());
}

TEST(EventHub, ClosingWakesAWaitingPage) {
  EventHub hub;
  auto page = hub.subscribe(1);
  // The close may come before or after the wait begins, and the wait must end without an event
  // either way. A time-out also returns nothing, so closed() is what tells the two apart.
  std::thread closer([&] { hub.close(); });
  EXPECT_FALSE(page->next(10s));  // returns at the close, not after 10 s
  EXPECT_TRUE(page->closed());
  closer.join();
}

TEST(EventHub, EventsAreFramedAsServerSentEvents) {
  // The blank line at the end is what completes an event for the browser.
  EXPECT_EQ(formatServerSentEvent({"status", "{\"block\":\"rx0\"}"}),
            "event: status\ndata: {\"block\":\"rx0\"}\n\n");
}

}  // namespace
}  // namespace solvic::cli::serve
