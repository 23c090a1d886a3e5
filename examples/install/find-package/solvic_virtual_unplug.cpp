// solvic_virtual_unplug.cpp: a test program's view of the virtual unit. Linked
// with Solvic::virtual, it reaches the drop-in's control functions: it unplugs
// the unit, sees libsolvic fail to find it, plugs it back in and sees a call
// succeed again. Linking the drop-in puts it in the process, so libsolvic uses
// this same instance without any loader path. Exits with 0 when all went as
// expected.
#include <solvic.h>
#include <solvic_virtual_control.h>

#include <cstdio>

int main() {
  if (!checkSolvicUsb()) {
    std::puts("the virtual unit is not found");
    return 1;
  }
  const unsigned before = solvicVirtualRequestCount();

  solvicVirtualUnplug();
  const bool foundUnplugged = checkSolvicUsb();
  std::printf("unplugged: checkSolvicUsb() %s\n", foundUnplugged ? "true" : "false");

  solvicVirtualPlug();
  const bool setAfterReplug = setCec(SOLVIC_ON);
  std::printf("plugged in again: setCec() %s, CEC parameter %d, %u request(s) in all\n",
              setAfterReplug ? "true" : "false", solvicVirtualParameter(0x38),
              solvicVirtualRequestCount() - before);
  return !foundUnplugged && setAfterReplug && solvicVirtualParameter(0x38) == 1 ? 0 : 1;
}
