// Calls that overlap: three threads call exports of every family at once,
// with the connection held open (each thread asks for it) and not. The
// library serves them one at a time, so each one succeeds, the unit's handle
// is never open twice, and nothing stays open after usbClose(). Built with
// ThreadSanitizer, this is also the test that finds a race.
#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "solvic.h"
#include "support/link_fixture.h"

namespace solvic::testing {
namespace {

constexpr int kThreads = 3;
constexpr int kCallsPerThread = 150;

// Forwards every call to the scripted bridge and counts the handles open at
// each moment, so that a second open while one is still open shows.
class OpenCounter {
 public:
  explicit OpenCounter(const link::UsbBridge& inner) : inner_(inner) {}

  link::UsbBridge table() {
    link::UsbBridge decorated = inner_;
    decorated.context = this;
    decorated.getNumDevices = [](void* c, std::uint32_t* n) {
      return self(c).inner_.getNumDevices(self(c).inner_.context, n);
    };
    decorated.getProductString = [](void* c, std::uint32_t i, char* b, std::uint32_t o) {
      return self(c).inner_.getProductString(self(c).inner_.context, i, b, o);
    };
    decorated.open = [](void* c, std::uint32_t i, BridgeHandle* h) {
      const BridgeStatus status = self(c).inner_.open(self(c).inner_.context, i, h);
      if (status == link::kBridgeOk) self(c).opened();
      return status;
    };
    decorated.close = [](void* c, BridgeHandle h) {
      self(c).open_.fetch_sub(1);
      return self(c).inner_.close(self(c).inner_.context, h);
    };
    decorated.read = [](void* c, BridgeHandle h, std::uint8_t* b, std::uint32_t w,
                        std::uint32_t* g) {
      return self(c).inner_.read(self(c).inner_.context, h, b, w, g);
    };
    decorated.write = [](void* c, BridgeHandle h, const std::uint8_t* f, std::uint32_t l,
                         std::uint32_t* w) {
      return self(c).inner_.write(self(c).inner_.context, h, f, l, w);
    };
    decorated.flushBuffers = [](void* c, BridgeHandle h, std::uint8_t t, std::uint8_t r) {
      return self(c).inner_.flushBuffers(self(c).inner_.context, h, t, r);
    };
    decorated.setTimeouts = [](void* c, std::uint32_t r, std::uint32_t w) {
      return self(c).inner_.setTimeouts(self(c).inner_.context, r, w);
    };
    decorated.getTimeouts = [](void* c, std::uint32_t* r, std::uint32_t* w) {
      return self(c).inner_.getTimeouts(self(c).inner_.context, r, w);
    };
    decorated.checkRxQueue = [](void* c, BridgeHandle h, std::uint32_t* n, std::uint32_t* s) {
      return self(c).inner_.checkRxQueue(self(c).inner_.context, h, n, s);
    };
    return decorated;
  }

  int mostOpenAtOnce() const { return most_.load(); }

 private:
  static OpenCounter& self(void* context) { return *static_cast<OpenCounter*>(context); }
  void opened() {
    const int now = open_.fetch_add(1) + 1;
    int most = most_.load();
    while (now > most && !most_.compare_exchange_weak(most, now)) {
    }
  }

  link::UsbBridge inner_;
  std::atomic<int> open_{0};
  std::atomic<int> most_{0};
};

const char kAvi[17] = {static_cast<char>(0x82), 0x02, 0x0D};
const char kCecMessage[2] = {0x40, 0x04};

// One call of each family in turn; `turn` picks which.
bool callOne(int turn) {
  unsigned char buffer[SOLVIC_EDID_SIZE];
  switch (turn % 7) {
    case 0:
      return setCec(SOLVIC_ON);
    case 1:
      return getSolvicStatus(buffer);
    case 2:
      return checkSolvicUsb();
    case 3:
      return setPort1ScalePara({}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {});
    case 4:
      return setOsdCustomText(1, 2, "Hi", SOLVIC_ON);
    case 5:
      return setCecCommand(2, kCecMessage) && setAviInfoFrame(kAvi);
    default:
      return turn % 21 == 6 ? getEdidRx(false, buffer) : getAviInfoFrame(buffer);
  }
}

class OverlapTest : public LinkTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    counter_.emplace(unit.bridge.table());
    platform_ = unit.platform();
    platform_.bridge = counter_->table();
    link::processLink().usePlatform(platform_);
  }

  // Runs the threads; each one first asks for the connection to be held
  // open when `held`. Returns the number of calls that failed.
  int runThreads(bool held) {
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&failures, held, t] {
        if (held && !usbOpen()) ++failures;
        for (int call = 0; call < kCallsPerThread; ++call)
          if (!callOne(call + t)) ++failures;
      });
    }
    for (std::thread& thread : threads) thread.join();
    return failures.load();
  }

  std::optional<OpenCounter> counter_;
  link::Platform platform_{};
};

TEST_P(OverlapTest, EveryCallSucceedsAndTheHandleIsOpenAtMostOnce) {
  const bool held = GetParam();
  EXPECT_EQ(runThreads(held), 0) << printed();
  EXPECT_EQ(counter_->mostOpenAtOnce(), 1);
  if (held) {
    EXPECT_TRUE(handleOpen());
    EXPECT_EQ(unit.bridge.count(Op::Open), 1u) << "one open serves every held call";
  }
  EXPECT_TRUE(usbClose());
  EXPECT_FALSE(handleOpen());
  EXPECT_EQ(unit.bridge.openHandles(), 0u);
  // Every call succeeded, and the only message is the info-frame's report of
  // its success.
  std::string text = printed();
  for (auto at = text.find("AVI values written..."); at != std::string::npos;
       at = text.find("AVI values written..."))
    text.erase(at, std::string_view("AVI values written...").size());
  EXPECT_EQ(text, "");
}

INSTANTIATE_TEST_SUITE_P(HeldOpenOrNot, OverlapTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "HeldOpen" : "OpenPerCall"; });

}  // namespace
}  // namespace solvic::testing
