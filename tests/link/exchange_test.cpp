// The request/response transaction: its bridge calls, its answer window and
// its judgement of the answer by length.
#include "link/exchange.h"

#include "support/link_fixture.h"

namespace solvic::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

class ExchangeTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    ASSERT_TRUE(link::processLink().openConnection());
    bridge().clearCalls();
    response.fill(0xCC);
  }

  bool run(std::uint32_t minimumLength = 2) {
    return link::exchange(link::processLink(), response, frame, minimumLength, sizeof frame);
  }
  // The time-outs the bridge had before every exchange of the fixture.
  void expectTimeoutsRestored() {
    EXPECT_EQ(bridge().readTimeoutMs, 500u);
    EXPECT_EQ(bridge().writeTimeoutMs, 700u);
  }
  bool responseUntouched() {
    return std::all_of(response.begin(), response.end(), [](auto b) { return b == 0xCC; });
  }

  const std::uint8_t frame[5] = {0x10, 0x04, 0xE0, 0x38, 0x01};
  link::Response response{};
};

TEST_F(ExchangeTest, PromptAnswerMakesTheCallsInOrder) {
  bridge().queue(Bytes{0xE0, 0x07, 0x09});
  ASSERT_TRUE(run());

  EXPECT_THAT(
      bridge().ops(),
      ElementsAre(Op::FlushBuffers, Op::GetTimeouts, Op::SetTimeouts, Op::Write, Op::SetTimeouts,
                  Op::CheckRxQueue, Op::GetTimeouts, Op::SetTimeouts, Op::Read, Op::SetTimeouts));
  const auto& c = bridge().calls;
  const BridgeHandle handle = record().deviceHandle;
  EXPECT_EQ(c[0].handle, handle);
  EXPECT_EQ(c[0].first, 1u);   // flush transmit
  EXPECT_EQ(c[0].second, 1u);  // and receive
  EXPECT_EQ(std::make_pair(c[2].first, c[2].second), std::make_pair(0u, 4000u));
  EXPECT_THAT(c[3].frame, ElementsAreArray(frame));
  EXPECT_EQ(std::make_pair(c[4].first, c[4].second), std::make_pair(500u, 700u));
  EXPECT_EQ(std::make_pair(c[7].first, c[7].second), std::make_pair(4000u, 0u));
  EXPECT_EQ(c[8].option, 64u);  // the read always asks for 64 bytes
  EXPECT_EQ(c[8].handle, handle);
  EXPECT_EQ(std::make_pair(c[9].first, c[9].second), std::make_pair(500u, 700u));

  EXPECT_EQ(response[0], 0xE0);
  EXPECT_EQ(response[1], 0x07);
  EXPECT_EQ(response[2], 0x09);
  EXPECT_EQ(response[3], 0xCC);  // beyond the answer: untouched
  EXPECT_EQ(printed(), "");
}

TEST_F(ExchangeTest, AnswerLengthAgainstTheMinimum) {
  bridge().queue(Answer::echo(0xE0, 33));
  EXPECT_TRUE(run(33));

  bridge().queue(Answer::echo(0xE0, 32, 0x5A));
  response.fill(0xCC);
  EXPECT_FALSE(run(33));
  EXPECT_EQ(response[31], 0x5A);  // the short answer is still delivered
  EXPECT_EQ(response[32], 0xCC);
  expectTimeoutsRestored();
}

TEST_F(ExchangeTest, MinimumAbove64CanNeverBeMet) {
  bridge().queue(Answer::echo(0xE0, 64));
  EXPECT_FALSE(run(65));
}

TEST_F(ExchangeTest, LongAnswerIsReadAs64AndTheRestFlushedByTheNextExchange) {
  Bytes longAnswer(80, 0x11);
  longAnswer[0] = 0xE0;
  longAnswer[64] = 0x99;
  bridge().queue(longAnswer);
  ASSERT_TRUE(run());
  EXPECT_EQ(bridge().calls.back().op, Op::SetTimeouts);

  bridge().queue(Bytes{0xE0, 0x42});
  ASSERT_TRUE(run());
  EXPECT_EQ(response[0], 0xE0);
  EXPECT_EQ(response[1], 0x42);
}

TEST_F(ExchangeTest, WriteFailureEndsAtOnceWithoutWaitingOrReading) {
  bridge().failNext(Op::Write);
  EXPECT_FALSE(run());
  EXPECT_THAT(bridge().ops(), ElementsAre(Op::FlushBuffers, Op::GetTimeouts, Op::SetTimeouts,
                                          Op::Write, Op::SetTimeouts));
  EXPECT_TRUE(responseUntouched());
  expectTimeoutsRestored();
}

TEST_F(ExchangeTest, NoAnswerFailsWhenTheWindowCloses) {
  bridge().queue(Answer::none());
  const std::uint32_t start = unit.clock.now();
  EXPECT_FALSE(run());
  EXPECT_EQ(unit.clock.now() - start, 4000u);
  EXPECT_EQ(bridge().count(Op::CheckRxQueue), 4000u);
  EXPECT_EQ(bridge().count(Op::Read), 0u);
  EXPECT_TRUE(responseUntouched());
  expectTimeoutsRestored();
}

TEST_F(ExchangeTest, LateAnswerWithinTheWindowIsTaken) {
  Answer late = Answer::echo(0xE0);
  late.delayMs = 3998;
  bridge().queue(late);
  EXPECT_TRUE(run());
}

TEST_F(ExchangeTest, WindowCountsFromTheStartNotFromTheWrite) {
  bridge().writeDurationMs = 3000;
  Answer late = Answer::echo(0xE0);
  late.delayMs = 1000;  // 4000 ms after the start: too late
  bridge().queue(late);
  EXPECT_FALSE(run());
  EXPECT_EQ(bridge().count(Op::CheckRxQueue), 1000u);
}

TEST_F(ExchangeTest, WriteThatTakesTheWholeWindowMakesNoQuery) {
  bridge().writeDurationMs = 4000;
  EXPECT_FALSE(run());
  EXPECT_EQ(bridge().count(Op::CheckRxQueue), 0u);
  EXPECT_EQ(bridge().count(Op::Read), 0u);
  expectTimeoutsRestored();
}

TEST_F(ExchangeTest, TickWrappingDuringTheWait) {
  unit.clock.set(0xFFFFFFFFu - 1500);
  bridge().queue(Answer::none());
  const std::uint32_t start = unit.clock.now();
  EXPECT_FALSE(run());
  EXPECT_EQ(static_cast<std::uint32_t>(unit.clock.now() - start), 4000u);

  unit.clock.set(0xFFFFFFFFu - 10);
  Answer late = Answer::echo(0xE0);
  late.delayMs = 2000;
  bridge().queue(late);
  EXPECT_TRUE(run());
}

TEST_F(ExchangeTest, FailedQueueQueryFailsTheExchangeWithoutARead) {
  bridge().failNext(Op::CheckRxQueue);
  Answer late = Answer::echo(0xE0);
  late.delayMs = 5;
  bridge().queue(late);
  EXPECT_FALSE(run());
  EXPECT_EQ(bridge().count(Op::Read), 0u);
  EXPECT_TRUE(responseUntouched());
}

TEST_F(ExchangeTest, FailedReadStillDeliversItsBytes) {
  Answer answer = Answer::echo(0xE0, 10, 0x33);
  answer.readStatus = 0x07;
  bridge().queue(answer);
  EXPECT_FALSE(run());
  EXPECT_EQ(response[0], 0xE0);
  EXPECT_EQ(response[9], 0x33);
  EXPECT_EQ(response[10], 0xCC);
  expectTimeoutsRestored();
}

TEST_F(ExchangeTest, StatusOfFlushAndTimeoutCallsNeverDecides) {
  bridge().failNext(Op::FlushBuffers);
  bridge().failNext(Op::SetTimeouts, 4);
  EXPECT_TRUE(run());
}

// The wait ends at the first byte: a one-byte answer is read at once, not
// when the window closes.
TEST_F(ExchangeTest, WaitEndsAtTheFirstByte) {
  Answer oneByte = Answer::of({0xE0});
  oneByte.delayMs = 7;
  bridge().queue(oneByte);
  const std::uint32_t written = unit.clock.now();
  EXPECT_TRUE(run(1));

  // Queries at +0 .. +7 (each costs a millisecond); the one at +7 finds it.
  EXPECT_EQ(bridge().count(Op::CheckRxQueue), 8u);
  const auto read = std::find_if(bridge().calls.begin(), bridge().calls.end(),
                                 [](const BridgeCall& c) { return c.op == Op::Read; });
  ASSERT_NE(read, bridge().calls.end());
  EXPECT_EQ(read->tick, written + 8);
}

// When the time-outs cannot be read, none are put back: the bridge keeps
// those the exchange set rather than values that were never read.
TEST_F(ExchangeTest, TimeoutsThatCouldNotBeReadAreNotWrittenBack) {
  bridge().failNext(Op::GetTimeouts);
  ASSERT_TRUE(run());
  EXPECT_THAT(bridge().ops(), ElementsAre(Op::FlushBuffers, Op::GetTimeouts, Op::SetTimeouts,
                                          Op::Write, Op::CheckRxQueue, Op::GetTimeouts,
                                          Op::SetTimeouts, Op::Read, Op::SetTimeouts));
  // The read phase found the write phase's time-outs and put those back.
  EXPECT_EQ(bridge().readTimeoutMs, 0u);
  EXPECT_EQ(bridge().writeTimeoutMs, 4000u);
}

// ---- the gentle answer wait

class GentleWaitTest : public ExchangeTest {
 protected:
  void SetUp() override {
    ExchangeTest::SetUp();
    bridge().queryCostMs = 0;  // only the sleeps move the clock
  }
};

TEST_F(GentleWaitTest, BackToBackByDefault) {
  Answer late = Answer::echo(0xE0);
  late.delayMs = 3;
  bridge().queue(late);
  bridge().queryCostMs = 1;
  EXPECT_TRUE(run());
  EXPECT_TRUE(unit.clock.sleepsUs().empty());
  EXPECT_EQ(bridge().count(Op::CheckRxQueue), 4u);
}

TEST_F(GentleWaitTest, SleepsBetweenQueriesUntilTheAnswerIsThere) {
  link::processLink().setAnswerWait(200);
  Answer late = Answer::echo(0xE0);
  late.delayMs = 3;
  bridge().queue(late);
  EXPECT_TRUE(run());
  // 3 ms in sleeps of 200 us: 15 sleeps, and a query after each.
  EXPECT_EQ(bridge().count(Op::CheckRxQueue), 16u);
  EXPECT_EQ(unit.clock.sleepsUs(), std::vector<std::uint32_t>(15, 200));
  // The calls around the wait are those of the busy poll.
  EXPECT_EQ(bridge().calls.back().op, Op::SetTimeouts);
  EXPECT_EQ(bridge().count(Op::Read), 1u);
}

TEST_F(GentleWaitTest, WindowStillEndsAfter4000Ms) {
  link::processLink().setAnswerWait(1500);
  bridge().queue(Answer::none());
  const std::uint32_t start = unit.clock.now();
  EXPECT_FALSE(run());
  EXPECT_EQ(unit.clock.now() - start, 4000u);
  // The last sleep is cut short at the window's end.
  const std::vector<std::uint32_t>& sleeps = unit.clock.sleepsUs();
  ASSERT_EQ(sleeps.size(), 2667u);
  EXPECT_EQ(sleeps.back(), 1000u);
  EXPECT_EQ(bridge().count(Op::CheckRxQueue), 2667u);
  EXPECT_EQ(bridge().count(Op::Read), 0u);
}

// After one answer the wait knows when this request is answered: it sleeps
// once, until shortly before that, and then queries back to back.
class LearningWaitTest : public GentleWaitTest {
 protected:
  void SetUp() override {
    GentleWaitTest::SetUp();
    bridge().queryCostUs = 1;
    link::processLink().setAnswerWait(200);
    // The first answer, after 3 ms, found by the query after 15 sleeps of
    // 200 us: its time is taken as 2915 us, the middle of the last two
    // queries.
    bridge().queue(answerAfter(3000));
    EXPECT_TRUE(run());
    EXPECT_EQ(unit.clock.sleepsUs(), std::vector<std::uint32_t>(15, 200));
  }

  static Answer answerAfter(std::uint32_t microseconds) {
    Answer answer = Answer::echo(0xE0);
    answer.delayMs = microseconds / 1000;
    answer.delayUs = microseconds % 1000;
    return answer;
  }
  // The sleeps made since the clock had recorded `before` of them.
  std::vector<std::uint32_t> sleepsSince(std::size_t before) const {
    const std::vector<std::uint32_t>& all = unit.clock.sleepsUs();
    return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
  }
};

TEST_F(LearningWaitTest, SleepsOnceAndCatchesTheAnswerAsItArrives) {
  const std::size_t before = unit.clock.sleepsUs().size();
  const std::uint64_t begun = unit.clock.nowUs();
  bridge().queue(answerAfter(3000));
  EXPECT_TRUE(run());
  // Up to 2870 us (2915 less its margin of 45 us), then back to back.
  EXPECT_EQ(sleepsSince(before), std::vector<std::uint32_t>{2869});
  EXPECT_LE(unit.clock.nowUs() - begun, 3001u);
  EXPECT_EQ(bridge().count(Op::Read), 2u);
}

TEST_F(LearningWaitTest, ALaterAnswerIsStillFoundWithinTheInterval) {
  const std::size_t before = unit.clock.sleepsUs().size();
  const std::uint64_t begun = unit.clock.nowUs();
  bridge().queue(answerAfter(9000));
  EXPECT_TRUE(run());
  const std::vector<std::uint32_t> sleeps = sleepsSince(before);
  ASSERT_GT(sleeps.size(), 1u);
  // Past the usual time the sleeps grow with the delay, up to the interval.
  EXPECT_TRUE(std::is_sorted(sleeps.begin() + 1, sleeps.end()));
  EXPECT_EQ(sleeps.back(), 200u);
  EXPECT_LE(unit.clock.nowUs() - begun, 9000u + 200u + 1u);
}

TEST_F(LearningWaitTest, AnEarlierAnswerIsFollowedWithinAFewWaits) {
  // The first wait oversleeps the earlier answer; each later one narrows the
  // answer time down, and the seventh sleeps once and catches the answer as
  // it arrives.
  std::vector<std::uint64_t> waited;
  std::size_t lastSleeps = 0;
  for (int i = 0; i < 7; ++i) {
    const std::size_t before = unit.clock.sleepsUs().size();
    const std::uint64_t begun = unit.clock.nowUs();
    bridge().queue(answerAfter(1000));
    EXPECT_TRUE(run());
    waited.push_back(unit.clock.nowUs() - begun);
    lastSleeps = sleepsSince(before).size();
  }
  EXPECT_GT(waited[0], 2800u);
  EXPECT_LT(*std::max_element(waited.begin() + 1, waited.end()), 1500u);
  EXPECT_LE(waited.back(), 1001u);
  EXPECT_EQ(lastSleeps, 1u);
}

TEST_F(LearningWaitTest, WindowOfASilentUnitStillEndsAfter4000Ms) {
  const std::size_t before = unit.clock.sleepsUs().size();
  bridge().queue(Answer::none());
  const std::uint32_t start = unit.clock.now();
  EXPECT_FALSE(run());
  EXPECT_EQ(unit.clock.now() - start, 4000u);
  const std::vector<std::uint32_t> sleeps = sleepsSince(before);
  // No sleep beyond the interval once the usual time has passed, so the
  // window is not overslept, and no back-to-back querying through it.
  EXPECT_LE(*std::max_element(sleeps.begin() + 1, sleeps.end()), 200u);
  EXPECT_LT(bridge().count(Op::CheckRxQueue), 20000u + 1000u);
}

// A unit that stays silent teaches nothing: the next answer at the usual
// time is caught as before, not after the window's four seconds.
TEST_F(LearningWaitTest, ASilentWindowTeachesNoAnswerTime) {
  bridge().queue(Answer::none());
  EXPECT_FALSE(run());
  const std::size_t before = unit.clock.sleepsUs().size();
  const std::uint64_t begun = unit.clock.nowUs();
  bridge().queue(answerAfter(3000));
  EXPECT_TRUE(run());
  EXPECT_EQ(sleepsSince(before), std::vector<std::uint32_t>{2869});
  EXPECT_LE(unit.clock.nowUs() - begun, 3001u);
}

// The times are learned per command code: another write request (the same
// first byte, 0x10) that the unit answers at once is not slept through for
// the learned 3 ms.
TEST_F(LearningWaitTest, EachCommandCodeHasItsOwnAnswerTime) {
  const std::uint8_t other[5] = {0x10, 0x04, 0xE1, 0x38, 0x01};
  Answer prompt = Answer::echo(0xE1);
  prompt.delayUs = 500;
  bridge().queue(prompt);
  const std::uint64_t begun = unit.clock.nowUs();
  EXPECT_TRUE(link::exchange(link::processLink(), response, other, 2, sizeof other));
  EXPECT_LE(unit.clock.nowUs() - begun, 500u + 200u + 1u);
}

TEST_F(ExchangeTest, LeavesTheConnectionAsItWas) {
  const BridgeHandle handle = record().deviceHandle;
  bridge().queue(Answer::none());
  EXPECT_FALSE(run());
  EXPECT_EQ(record().deviceHandle, handle);
  EXPECT_FALSE(record().keepOpen);
  EXPECT_EQ(bridge().count(Op::Close), 0u);
}

}  // namespace
}  // namespace solvic::testing
