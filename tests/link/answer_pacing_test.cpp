// The gentle wait's decisions: how long to sleep after an empty query, and
// what each answer and each sleep teach it.
#include "link/answer_pacing.h"

#include <gtest/gtest.h>

#include <string>

namespace solvic::testing {
namespace {

using link::AnswerPacing;

constexpr std::uint8_t kCommand = 0xE0;
constexpr std::uint32_t kInterval = 200;

// A pacing that knows `command` answers after `usualUs` (found by back-to-back
// queries) and whose sleeps wake `lateUs` late.
AnswerPacing learned(std::uint32_t usualUs, std::uint32_t lateUs = 0) {
  AnswerPacing pacing;
  pacing.answered(kCommand, usualUs, usualUs);
  pacing.slept(100, 100 + lateUs);
  return pacing;
}

struct PauseCase {
  std::string name;
  std::uint32_t usualUs;
  std::uint32_t lateUs;
  std::uint64_t elapsedUs;
  std::uint32_t expectedUs;
};

class PauseTest : public ::testing::TestWithParam<PauseCase> {};

// With a usual answer time of 1000 us the margin is 15 us: the wait sleeps
// until 985 us, queries back to back until 1030 us, and after that sleeps a
// quarter of the delay, between 15 us and the interval.
const PauseCase kPauses[] = {
    {"SleepsUntilShortlyBeforeTheUsualAnswer", 1000, 0, 0, 985},
    {"SleepsOnlyTheRestAfterAnEarlyWake", 1000, 0, 600, 385},
    {"WakesEarlierBySleepsLateness", 1000, 48, 0, 937},
    {"SleepsNotAtAllWhenLatenessEatsTheRest", 1000, 48, 940, 0},
    {"PollsBackToBackJustBeforeTheUsualAnswer", 1000, 0, 985, 0},
    {"PollsBackToBackUntilTwoMarginsPastIt", 1000, 0, 1029, 0},
    {"SleepsTheMarginJustAfterThat", 1000, 0, 1030, 15},
    {"SleepsAQuarterOfTheDelayWhenLater", 1000, 0, 1400, 100},
    {"NeverSleepsLongerThanTheIntervalWhenLate", 1000, 0, 3'999'000, kInterval},
    {"KeepsAtLeastTenMicrosecondsOfMargin", 320, 0, 0, 310},
    {"PollsAtOnceForAUnitThatAnswersAtOnce", 0, 0, 5, 0},
    {"SleepsThroughALongUsualTimeInOneGo", 2'000'000, 0, 0, 1'968'750},
};

TEST_P(PauseTest, Decides) {
  const PauseCase& c = GetParam();
  EXPECT_EQ(learned(c.usualUs, c.lateUs).pauseUs(kCommand, c.elapsedUs, kInterval), c.expectedUs);
}

INSTANTIATE_TEST_SUITE_P(AnswerPacing, PauseTest, ::testing::ValuesIn(kPauses),
                         [](const auto& info) { return info.param.name; });

TEST(AnswerPacingTest, SleepsTheIntervalUntilACommandHasBeenAnswered) {
  AnswerPacing pacing = learned(1000);
  EXPECT_EQ(pacing.pauseUs(0xE1, 0, kInterval), kInterval);
  EXPECT_EQ(pacing.pauseUs(0xE1, 2500, kInterval), kInterval);
  pacing.forget();
  EXPECT_EQ(pacing.usualUs(kCommand), AnswerPacing::kUnknown);
  EXPECT_EQ(pacing.pauseUs(kCommand, 0, kInterval), kInterval);
  EXPECT_EQ(pacing.lateWakeUs(), 0u);
}

TEST(AnswerPacingTest, LearnsEachAnswerTime) {
  AnswerPacing pacing;
  // Between the two queries: the middle.
  pacing.answered(kCommand, 2800, 3000);
  EXPECT_EQ(pacing.usualUs(kCommand), 2900u);
  // An earlier answer is followed at once.
  pacing.answered(kCommand, 1000, 1000);
  EXPECT_EQ(pacing.usualUs(kCommand), 1000u);
  // A later one half-way.
  pacing.answered(kCommand, 3000, 3000);
  EXPECT_EQ(pacing.usualUs(kCommand), 2000u);
  // Other commands keep their own times.
  EXPECT_EQ(pacing.usualUs(0xE1), AnswerPacing::kUnknown);
}

TEST(AnswerPacingTest, SmoothsTheSleepsLatenessAndIgnoresPreemptedSleeps) {
  AnswerPacing pacing;
  pacing.slept(100, 180);
  EXPECT_EQ(pacing.lateWakeUs(), 80u);
  pacing.slept(100, 260);
  EXPECT_EQ(pacing.lateWakeUs(), 100u);
  // A sleep that woke more than a millisecond late was preempted.
  pacing.slept(100, 5000);
  EXPECT_EQ(pacing.lateWakeUs(), 100u);
  // Waking early counts as on time.
  pacing.slept(100, 90);
  EXPECT_EQ(pacing.lateWakeUs(), 75u);
}

}  // namespace
}  // namespace solvic::testing
