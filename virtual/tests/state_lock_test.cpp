// The state file's lock and its replacement on disk, as programs sharing one
// file see them: one writer at a time, also when the lock file is replaced
// under a waiter, and every replacement on the disk before it takes the
// file's name. These run on Windows too (under wine in the cross build).
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "model/parameters.h"
#include "model/state_file.h"
#include "model/state_file_io.h"
#include "unit_clock.h"
#include "virtual_unit.h"

namespace solvic::virtual_unit::testing {
namespace {

class StateLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = std::filesystem::temp_directory_path() /
          (std::string("solvic-lock-test-") + test->name() + "-" +
           std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    path = (dir / "unit.state").string();
  }
  void TearDown() override {
    lockOpenedHookForTests = nullptr;
    beforeRenameHookForTests = nullptr;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  std::filesystem::path dir;
  std::string path;
};

TEST_F(StateLockTest, ASecondLockWaitsForTheFirstAndGetsItOnceReleased) {
  auto first = std::make_unique<FileLock>(path, 0);
  ASSERT_EQ(first->result().outcome, FileOutcome::kOk) << first->result().reason;
  {
    const FileLock second(path, 30);
    EXPECT_EQ(second.result().outcome, FileOutcome::kBusy);
    EXPECT_EQ(second.result().reason, lockPathOf(path));
  }
  first.reset();
  const FileLock third(path, 0);
  EXPECT_EQ(third.result().outcome, FileOutcome::kOk) << third.result().reason;
}

// Six programs' worth of writers, each with its own unit and its own view of
// the file, all changing their own setting again and again: every last value
// must be in the file, which a lock that lets two in at once loses.
TEST_F(StateLockTest, WritersAtOnceEachKeepTheirOwnSetting) {
  constexpr std::array<std::uint8_t, 6> kSettings = {parameter::kInputPort, parameter::kCec,
                                                     parameter::kScale,     parameter::kHtpcMode,
                                                     parameter::kLogoLed,   parameter::kOled};
  constexpr int kRounds = 25;
  std::atomic<int> ready{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> writers;
  for (std::uint8_t id : kSettings) {
    writers.emplace_back([&, id] {
      ManualClock clock;
      VirtualUnit unit(clock);
      StateFile file(path);
      if (!file.load(unit).ok()) ++failures;
      ++ready;
      while (ready.load() < static_cast<int>(kSettings.size())) std::this_thread::yield();
      for (int round = 1; round <= kRounds; ++round) {
        unit.state().parameters[id] = static_cast<std::uint8_t>(round % 2);
        // A save that waited out the lock says so and keeps its change for
        // the next: under valgrind, which runs one thread at a time, a
        // writer may wait that long. It is made again; anything else fails.
        StateFileResult saved = file.save(unit);
        for (int again = 0; again < 5 && saved.message.find(" is in use: ") != std::string::npos;
             ++again)
          saved = file.save(unit);
        if (!saved.ok()) ++failures;
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  ASSERT_EQ(failures.load(), 0);

  ManualClock clock;
  VirtualUnit reader(clock);
  ASSERT_TRUE(StateFile(path).load(reader).ok());
  for (std::uint8_t id : kSettings)
    EXPECT_EQ(reader.state().parameter(id), kRounds % 2) << "setting " << int(id);
}

TEST_F(StateLockTest, EveryReplacementIsFlushedToTheDiskBeforeItTakesTheName) {
  ManualClock clock;
  VirtualUnit unit(clock);
  StateFile file(path);
  ASSERT_TRUE(file.load(unit).ok());
  const std::uint64_t before = dataSyncsForTests.load();
  unit.state().parameters[parameter::kCec] = 1;
  ASSERT_TRUE(file.save(unit).ok());
  ASSERT_TRUE(file.replace(unit).ok());
  EXPECT_EQ(dataSyncsForTests.load(), before + 2);
}

#if !defined(_WIN32)

// While a writer has opened the lock file and not yet locked it, another
// program removes the file and makes a new one, which a third locks. The
// writer's lock on the old file keeps nobody out: it must wait for the new
// one instead.
std::unique_ptr<FileLock> newHolder;
bool replaced = false;

void replaceTheLockFileAndHoldTheNewOne(const std::string& lockPath) {
  if (std::exchange(replaced, true)) return;  // the new holder's own opening, or a retry
  std::filesystem::remove(lockPath);
  std::ofstream(lockPath).put('\n');
  const std::string statePath = lockPath.substr(0, lockPath.size() - 5);  // less ".lock"
  newHolder = std::make_unique<FileLock>(statePath, 0);
}

TEST_F(StateLockTest, ALockFileReplacedUnderAWaiterIsLockedAnew) {
  replaced = false;
  lockOpenedHookForTests = &replaceTheLockFileAndHoldTheNewOne;
  {
    const FileLock waiter(path, 40);
    ASSERT_TRUE(newHolder);
    ASSERT_EQ(newHolder->result().outcome, FileOutcome::kOk) << newHolder->result().reason;
    EXPECT_EQ(waiter.result().outcome, FileOutcome::kBusy) << "two writers held the lock";
  }
  newHolder.reset();
  lockOpenedHookForTests = nullptr;
  const FileLock after(path, 0);
  EXPECT_EQ(after.result().outcome, FileOutcome::kOk) << after.result().reason;
}

// While a writer holds the lock and is about to rename its new text into
// place, another program replaces the lock file, and a second writer, let in
// by it, changes the file. The first must not write over that change: it
// writes again, merged into what the file holds then, under the new lock.
void replaceTheLockFileAndChangeTheState(const std::string& statePath) {
  if (std::exchange(replaced, true)) return;
  const std::string lockPath = lockPathOf(statePath);
  std::filesystem::remove(lockPath);
  std::ofstream(lockPath).put('\n');
  ManualClock clock;
  VirtualUnit other(clock);
  StateFile second(statePath);
  ASSERT_TRUE(second.load(other).ok());
  other.state().parameters[parameter::kInputPort] = 1;
  ASSERT_TRUE(second.save(other).ok());
}

TEST_F(StateLockTest, AWriteWhoseLockFileWasReplacedIsMadeAgainUnderTheNewLock) {
  ManualClock clock;
  VirtualUnit unit(clock);
  StateFile file(path);
  ASSERT_TRUE(file.load(unit).ok());
  unit.state().parameters[parameter::kCec] = 1;
  ASSERT_TRUE(file.save(unit).ok());  // the file exists: the next save merges

  replaced = false;
  beforeRenameHookForTests = &replaceTheLockFileAndChangeTheState;
  unit.state().parameters[parameter::kHtpcMode] = 1;
  const StateFileResult saved = file.save(unit);
  beforeRenameHookForTests = nullptr;
  ASSERT_TRUE(replaced);
  ASSERT_TRUE(saved.ok()) << saved.message;

  ManualClock readerClock;
  VirtualUnit reader(readerClock);
  ASSERT_TRUE(StateFile(path).load(reader).ok());
  EXPECT_EQ(reader.state().parameter(parameter::kInputPort), 1) << "the other writer's change";
  EXPECT_EQ(reader.state().parameter(parameter::kHtpcMode), 1);
  EXPECT_EQ(reader.state().parameter(parameter::kCec), 1);
}

#endif

}  // namespace
}  // namespace solvic::virtual_unit::testing
