// Fuzzes every exported function against a bridge whose every answer comes
// from the fuzz input (fuzz_bridge.cpp). The input picks the calls, one byte
// each from the table in fuzz_calls.cpp (device functions and host-integration
// functions in any order, handlers that call back into the library included),
// and their arguments. Nothing the bridge, the unit or the caller's arguments
// say may crash the library, make it touch memory it does not own, or leave
// the unit's handle open after usbClose().
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_bridge.h"
#include "fuzz_calls.h"
#include "fuzz_input.h"
#include "link/device_link.h"
#include "solvic.h"

namespace solvic::fuzz {
namespace {
Input* gInput = nullptr;
}  // namespace

Input& input() { return *gInput; }

}  // namespace solvic::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace solvic::fuzz;
  constexpr int kMostCalls = 16;
  Input in(data, size);
  gInput = &in;
  solvic::link::processLink().resetRecord();
  solvic::link::processLink().usePlatform(fuzzPlatform());
  resetFuzzBridge();
  resetHostIntegration();
  // Some inputs run recorded: the recorder sees every odd answer the bridge
  // gives (lengths beyond the buffer, strings without their end). Chosen by
  // the input's size, so that no byte of it changes its meaning.
  if (size % 4 == 3) solvicRecordTo(SOLVIC_FUZZ_BUILD_DIR "/fuzz-recorded.jsonl");

  for (int call = 0; call < kMostCalls && !in.empty(); ++call) {
    const Call& chosen = calls()[in.byte() % callCount()];
    const int result = chosen.run(in);
    // A call that failed says why; one that succeeded leaves no failure.
    if (result != kUnchecked && (result != 0) != (solvicLastFailure() == SOLVIC_FAILURE_NONE))
      std::abort();
  }
  // Whatever happened, usbClose() leaves nothing open.
  resetHostIntegration();
  if (!usbClose() || solvic::link::processLink().handle() != solvic::link::kNoHandle) std::abort();
  return 0;
}
