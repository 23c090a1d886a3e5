// The unit's state as text: what one program leaves, the next one finds, and
// a damaged file changes nothing it cannot read.
#include <algorithm>
#include <filesystem>
#include <fstream>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include "model/state_file.h"
#include "unit_fixture.h"

namespace solvic::virtual_unit::testing {
namespace {

// A unit with something changed in every part of its state.
void changeEverything(UnitTest& test) {
  test.ask(setParameterFrame(0x19, 1));
  test.ask(setParameterFrame(0x36, 0xC8));
  EdidImage custom{};
  for (std::size_t i = 0; i < custom.size(); ++i) custom[i] = static_cast<std::uint8_t>(255 - i);
  for (std::size_t i = 0; i < 32; ++i)
    test.ask(edidChunkFrame(3, static_cast<std::uint8_t>(i * 8), custom.data() + i * 8));
  test.ask(edidCommitFrame(3));
  test.ask(taggedFrame(0xE5, "hdrif", {0x87, 0x01, 0x02, 0x00, 0x02, 0x00}));
  test.ask(taggedFrame(0xEA, "cecif", {0x40, 0x04}));
  test.ask(
      Bytes{0x10, 0x0F, 0xEC, 'o', 's', 'd', 't', 'e', 'x', 't', ' ', 1, 1, 0xFF, 0xFF, 0, 7, 'A'});
  Bytes osd{0x10, 0x25, 0xEB, 'o', 's', 'd', 'p', 'a', 'r', 'a', 'm', ' '};
  osd.resize(40, 0x33);
  test.ask(osd);
  Bytes scaler{0x10, 0x17, 0xE7, 'p', 'a', 'r', 'a', 'm', ' ', '0'};
  scaler.resize(26, 0x21);
  test.ask(scaler);
  test.unit.state().firmwareVersion = "9.99 saved";
}

class StateFileTest : public UnitTest {};

TEST_F(StateFileTest, WhatIsSavedIsWhatIsLoaded) {
  changeEverything(*this);
  unit.unplug();
  const std::string text = saveState(unit);

  ManualClock otherClock;
  VirtualUnit other(otherClock);
  ASSERT_TRUE(loadState(text, other).ok);
  const UnitState& a = unit.state();
  const UnitState& b = other.state();
  EXPECT_EQ(a.parameters, b.parameters);
  EXPECT_EQ(a.edids, b.edids);
  EXPECT_EQ(a.injectedHdr, b.injectedHdr);
  ASSERT_EQ(b.injections.size(), 2u);
  EXPECT_EQ(b.injections[1].command, 0xEA);
  EXPECT_EQ(b.injections[1].payload, a.injections[1].payload);
  ASSERT_TRUE(b.osdText.has_value());
  EXPECT_EQ(b.osdText->text, "A");
  EXPECT_EQ(b.osdText->first, 0xFFFF);
  EXPECT_EQ(b.osdText->second, 7);
  EXPECT_EQ(b.osdParameters, a.osdParameters);
  EXPECT_EQ(b.scalerPorts, a.scalerPorts);
  EXPECT_EQ(b.firmwareVersion, "9.99 saved");
  EXPECT_FALSE(other.plugged());
  EXPECT_EQ(saveState(other), text);
}

TEST_F(StateFileTest, TextWithoutTheFirstLineIsRefusedAtLineOne) {
  for (const char* text :
       {"", "plugged 0\n", "solvic-virtual-state 2\nplugged 0\n", "\x01\x02garbage"}) {
    const LoadResult loaded = loadState(text, unit);
    EXPECT_FALSE(loaded.ok) << text;
    EXPECT_EQ(loaded.wrongLine, 1u) << text;
  }
  EXPECT_TRUE(unit.plugged());
  EXPECT_TRUE(loadState("solvic-virtual-state 1\r\nplugged 0\r\n", unit).ok);  // written on Windows
  EXPECT_FALSE(unit.plugged());
}

// A damaged line is never skipped: the text is refused at that line, so that
// the file is not taken for a fresh unit and overwritten.
TEST_F(StateFileTest, AMalformedLineIsRefusedWithItsNumber) {
  const std::string edidOf255(510, 'a');
  const std::string malformed[] = {
      "parameter 19",                                   // missing value
      "parameter 31 01",                                // unknown id
      "parameter 1c 1g",                                // not hex
      "parameter 1c 0102",                              // too long
      "edid 04 " + std::string(512, '0'),               // no such slot
      "edid 00 " + edidOf255,                           // one byte short
      "infoframe e5 870109",                            // shorter than its length byte
      "infoframe ea 8701000000",                        // not an info-frame command
      "injection 99 0102",                              // not an injection command
      "osd-text 1 2 3 41",                              // fields of the wrong width
      "osd-text 0000 0000 00 " + std::string(82, '4'),  // 41 characters
      "scaler 2 " + std::string(32, '0'),               // no such port
      "firmware ",                                      // no text
      "unknown-key 1 2 3",
  };
  for (const std::string& line : malformed) {
    ManualClock otherClock;
    VirtualUnit other(otherClock);
    const LoadResult loaded =
        loadState("solvic-virtual-state 1\nparameter 1c 03\n\n" + line + "\nplugged 0\n", other);
    EXPECT_FALSE(loaded.ok) << line;
    EXPECT_EQ(loaded.wrongLine, 4u) << line;
  }
}

// Two processes that read one state and each change another setting: the
// later write keeps the earlier one's change, and what neither touched.
TEST_F(StateFileTest, AMergeTakesOnlyWhatThisProcessChanged) {
  const std::string before = saveState(unit);
  ManualClock clockA, clockB;
  VirtualUnit a(clockA), b(clockB);
  ASSERT_TRUE(loadState(before, a).ok && loadState(before, b).ok);
  a.state().parameters[0x19] = 1;
  b.state().parameters[0x38] = 1;
  b.state().injectedHdr = Bytes{0x87, 0x01, 0x01, 0x05, 0x02};
  const std::string afterA = saveState(a);
  const std::string merged = mergeState(afterA, before, saveState(b));

  ManualClock clockC;
  VirtualUnit c(clockC);
  ASSERT_TRUE(loadState(merged, c).ok) << merged;
  EXPECT_EQ(c.state().parameter(0x19), 1);
  EXPECT_EQ(c.state().parameter(0x38), 1);
  EXPECT_EQ(c.state().injectedHdr, b.state().injectedHdr);
  EXPECT_EQ(c.state().edids, unit.state().edids);
  // A record this process removed goes; one another process added stays.
  const std::string withFrame = saveState(c);
  c.state().injectedHdr.reset();
  ManualClock clockD;
  VirtualUnit d(clockD);
  ASSERT_TRUE(loadState(mergeState(withFrame, withFrame, saveState(c)), d).ok);
  EXPECT_FALSE(d.state().injectedHdr.has_value());
  EXPECT_EQ(d.state().parameter(0x38), 1);
}

#if !defined(_WIN32)

// A directory of its own for each test, removed afterwards.
class StateFileOnDisk : public UnitTest {
 protected:
  void SetUp() override {
    UnitTest::SetUp();
    dir = std::filesystem::temp_directory_path() /
          ("solvic-state-test-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    path = (dir / "unit.state").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::vector<std::string> namesInDir() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::filesystem::path dir;
  std::string path;
};

TEST_F(StateFileOnDisk, ASaveReplacesTheFileKeepingItsModeAndLeavesNoTemporaryFile) {
  StateFile file(path);
  ASSERT_TRUE(file.load(unit).ok());
  changeEverything(*this);
  ASSERT_TRUE(file.save(unit).ok());
  ::chmod(path.c_str(), 0640);
  ask(setParameterFrame(0x19, 0));
  ASSERT_TRUE(file.save(unit).ok());
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(namesInDir(), (std::vector<std::string>{"unit.state", "unit.state.lock"}));

  ManualClock otherClock;
  VirtualUnit other(otherClock);
  ASSERT_TRUE(StateFile(path).load(other).ok());
  EXPECT_EQ(saveState(other), saveState(unit));
}

TEST_F(StateFileOnDisk, NothingChangedIsNothingWritten) {
  ASSERT_TRUE(StateFile(path).replace(unit).ok());
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  StateFile file(path);
  ASSERT_TRUE(file.load(unit).ok());
  ASSERT_TRUE(file.save(unit).ok());
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);  // a write would have renamed a new file over it
}

TEST_F(StateFileOnDisk, APlantedLinkAtATemporaryNameIsNotFollowed) {
  const std::string victim = (dir / "victim").string();
  std::filesystem::create_symlink(victim, path + ".tmp");
  StateFile file(path);
  ASSERT_TRUE(file.load(unit).ok());
  ask(setParameterFrame(0x19, 1));
  ASSERT_TRUE(file.save(unit).ok());
  EXPECT_FALSE(std::filesystem::exists(victim));
  EXPECT_TRUE(std::filesystem::is_symlink(path + ".tmp"));
}

// Anything but a regular file or a free name is refused, by reading and by
// writing, and stays what it was.
TEST_F(StateFileOnDisk, WhatIsNoRegularFileIsRefusedAndLeftAlone) {
  const std::string fifo = (dir / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = (dir / "link").string();
  std::filesystem::create_symlink(path, link);
  // A device node of the test's own like /dev/null (where one can be made):
  // a fault that replaced it would harm no other program.
  const std::string device = (dir / "null").string();
  std::vector<std::string> targets{fifo, dir.string(), link};
  if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) targets.push_back(device);
  for (const std::string& target : targets) {
    StateFile file(target);
    const StateFileResult loaded = file.load(unit);
    EXPECT_EQ(loaded.outcome, StateFileOutcome::kRefused) << target;
    EXPECT_NE(loaded.message.find(target), std::string::npos) << loaded.message;
    EXPECT_EQ(file.replace(unit).outcome, StateFileOutcome::kRefused) << target;
  }
  if (targets.size() == 4) {
    EXPECT_TRUE(std::filesystem::is_character_file(device));
  }
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(StateFileOnDisk, ADamagedFileIsRefusedAtItsLineUntilReplaced) {
  const std::string damaged = "solvic-virtual-state 1\nplugged 1\nparameter 19 zz\n";
  std::ofstream(path) << damaged;
  StateFile file(path);
  const StateFileResult loaded = file.load(unit);
  EXPECT_EQ(loaded.outcome, StateFileOutcome::kRefused);
  EXPECT_NE(loaded.message.find("line 3"), std::string::npos) << loaded.message;
  std::ifstream in(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), damaged);

  ManualClock freshClock;
  VirtualUnit fresh(freshClock);
  ASSERT_TRUE(file.replace(fresh).ok());
  EXPECT_TRUE(StateFile(path).load(unit).ok());
}

TEST_F(StateFileOnDisk, AFileThatCannotBeWrittenIsAFailureNamingIt) {
  std::ofstream(dir / "plain") << "x";
  for (const std::string& target :
       {(dir / "no-such-dir" / "state").string(), (dir / "plain" / "state").string()}) {
    StateFile file(target);
    ASSERT_TRUE(file.load(unit).ok()) << target;  // nothing there: a fresh unit
    const StateFileResult saved = file.save(unit);
    EXPECT_EQ(saved.outcome, StateFileOutcome::kFailed) << target;
    EXPECT_NE(saved.message.find(target), std::string::npos) << saved.message;
  }
}

TEST_F(StateFileOnDisk, TwoWritersOfOneFileKeepEachOthersChanges) {
  StateFile first(path), second(path);
  ManualClock otherClock;
  VirtualUnit other(otherClock);
  ASSERT_TRUE(first.load(unit).ok() && second.load(other).ok());
  ask(setParameterFrame(0x19, 1));
  ASSERT_TRUE(first.save(unit).ok());
  other.state().parameters[0x38] = 1;
  ASSERT_TRUE(second.save(other).ok());

  ManualClock readerClock;
  VirtualUnit reader(readerClock);
  ASSERT_TRUE(StateFile(path).load(reader).ok());
  EXPECT_EQ(reader.state().parameter(0x19), 1);
  EXPECT_EQ(reader.state().parameter(0x38), 1);
}

#endif

}  // namespace
}  // namespace solvic::virtual_unit::testing
