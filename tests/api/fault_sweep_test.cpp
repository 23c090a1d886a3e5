// Every exported device operation, with each of its bridge calls failing in
// turn: none may crash, leak a handle, leave the connection open, or print
// anything but its own fixed messages.
#include <functional>

#include "solvic.h"
#include "support/fault_bridge.h"
#include "support/link_fixture.h"

namespace solvic::testing {
namespace {

// One row of the sweep, with the arguments already bound so that each operation runs as the same
// bool(). The name also becomes the test name, so it must be unique and hold nothing but letters,
// digits and underscores.
struct Operation {
  const char* name;
  std::function<bool()> call;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to print the parameter
// in its reports.
void PrintTo(const Operation& operation, std::ostream* os) { *os << operation.name; }

// Shared by the readers as their target and by writeCustomEdid as its source. At file scope the
// captureless lambdas below can name it.
unsigned char gBuffer[256];
const char kPacket[31] = {static_cast<char>(0x87), 0x01, 0x1A};
const char kCec[2] = {0x40, 0x04};

const std::vector<Operation>& operations() {
  static const std::vector<Operation> all = {
      {"usbOpen", [] { return usbOpen(); }},
      {"checkSolvicUsb", [] { return checkSolvicUsb(); }},
      {"setCec", [] { return setCec(SOLVIC_ON); }},
      {"setEdidCustomTable", [] { return setEdidCustomTable(1, 2); }},
      {"setAutoPreset4k60Hdr", [] { return setAutoPreset4k60Hdr(SOLVIC_AUTOPRESET4K60HDR_4); }},
      {"getSolvicVersion", [] { return getSolvicVersion(gBuffer); }},
      {"getSolvicStatus", [] { return getSolvicStatus(gBuffer); }},
      {"getAviInfoFrame", [] { return getAviInfoFrame(gBuffer); }},
      {"writeCustomEdid", [] { return writeCustomEdid(0, gBuffer); }},
      {"getEdidTx", [] { return getEdidTx(false, gBuffer); }},
      {"getEdidRx", [] { return getEdidRx(true, gBuffer); }},
      {"setPort0ScalePara",
       [] {
         return setPort0ScalePara({}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {});
       }},
      {"setOsdCustomText", [] { return setOsdCustomText(1, 2, "Hi", SOLVIC_ON); }},
      {"setOsdParam", [] { return setOsdParam(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15); }},
      {"setCecCommand", [] { return setCecCommand(2, kCec); }},
      {"setHdrInfoFrame", [] { return setHdrInfoFrame(kPacket); }},
  };
  return all;
}

// What is left of `text` once every fixed message of the library is taken out.
std::string withoutKnownMessages(std::string text) {
  // Order matters: a message with its line end comes before the same words without it. Were "Error
  // Writing values" taken out first, "Error Writing values\n" would leave a lone "\n" and the
  // sweep would report it as stray output.
  static const char* const kMessages[] = {
      "Cannot access SOLVIC - check USB connection - close other GUI\n",
      "Error Writing values\n", "Error Reading values\n", "\nErrorr Writing EDID values.\n",
      "\nError Populating EDID values.\n", "Error reading values", "Error Writing values",
      "Error Writing OSD custom text values", "Error Writing OSD values",
      "Error Writing CEC values.", "Error Writing Infoframe values.",
      "Infoframe values written..."};
  // Each message is searched again from the start after an erase, so repeats go too.
  for (const char* message : kMessages)
    for (auto at = text.find(message); at != std::string::npos; at = text.find(message))
      text.erase(at, std::string_view(message).size());
  return text;
}

class FaultSweepTest : public LinkTest, public ::testing::WithParamInterface<Operation> {
 protected:
  // Runs the operation on a fresh record with the fault bridge in between.
  bool runWith(FaultBridge& faults, bool heldOpen) {
    link::processLink().resetRecord();
    platform_ = unit.platform();
    platform_.bridge = faults.table();
    link::processLink().usePlatform(platform_);
    // This open already goes through the fault bridge, so its own bridge calls are among those
    // that can fail. Its result is ignored because a failed open is one of the outcomes under
    // test.
    if (heldOpen) usbOpen();
    return GetParam().call();
  }

  link::Platform platform_{};
};

TEST_P(FaultSweepTest, EveryFailingCallIsSurvived) {
  for (bool heldOpen : {false, true}) {
    FaultBridge probe(unit.bridge.table(), unit.clock);
    ASSERT_TRUE(runWith(probe, heldOpen)) << "the operation must succeed without faults";
    usbClose();
    // Read after usbClose(), so the sweep also reaches any bridge call which that close makes on a
    // held connection.
    const std::size_t calls = probe.calls();

    for (std::size_t k = 0; k < calls; ++k) {
      for (bool persistent : {false, true}) {
        unit.output.clear();
        FaultBridge faults(unit.bridge.table(), unit.clock);
        // Forgets the calls of earlier rounds, so the time-out check below judges this round
        // alone.
        unit.bridge.clearCalls();
        faults.failAt(k, persistent);
        runWith(faults, heldOpen);
        SCOPED_TRACE(::testing::Message() << "call " << k << (persistent ? "+" : "")
                                          << (heldOpen ? " held open" : ""));
        // Without a held connection the operation must have closed what it opened, whatever
        // failed. With one, a single handle may stay until usbClose().
        if (!heldOpen) {
          EXPECT_FALSE(handleOpen());
          EXPECT_EQ(unit.bridge.openHandles(), 0u);
        }
        EXPECT_LE(unit.bridge.openHandles(), 1u);
        EXPECT_EQ(withoutKnownMessages(printed()), "");
        // Time-outs are put back only when they were read: whatever call
        // failed, the bridge never gets values that no one read from it.
        for (const BridgeCall& call : unit.bridge.calls) {
          if (call.op == Op::SetTimeouts) {
            EXPECT_NE(std::make_pair(call.first, call.second), std::make_pair(0u, 0u));
          }
        }
        // Runs while the fault bridge is still in scope, since the platform in use took its bridge
        // table from it.
        usbClose();
        EXPECT_EQ(unit.bridge.openHandles(), 0u);
        EXPECT_FALSE(handleOpen());
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Exports, FaultSweepTest, ::testing::ValuesIn(operations()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace solvic::testing
