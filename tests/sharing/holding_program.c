/* A C program that holds its connection to the unit (usbOpen) for its whole
 * run, as a long-running program linked to the library does, while other
 * programs use the same unit: until `seconds` have passed it reads the
 * firmware version and sets the OLED fade value, over and over. At the end
 * it prints how many calls it made, how many failed and the last fade value
 * it set, and exits 1 when any call failed.
 *
 *   solvic_holding_program DROP-IN SECONDS
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "solvic.h"

static double nowSeconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

static unsigned failed = 0;

static void note(bool ok, const char* call) {
  if (ok) return;
  /* The first few are enough to tell why. */
  if (++failed <= 5) fprintf(stderr, "%s failed: %s\n", call, solvicLastFailureText());
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s DROP-IN SECONDS\n", argv[0]);
    return 2;
  }
  const double seconds = strtod(argv[2], NULL);
  if (!(seconds > 0 && seconds < 86400)) {
    fprintf(stderr, "SECONDS must be a number of seconds above 0\n");
    return 2;
  }
  if (!solvicUseBridgeLibrary(argv[1])) {
    fprintf(stderr, "cannot use the drop-in: %s\n", solvicLastFailureText());
    return 2;
  }
  note(usbOpen(), "usbOpen");
  const struct timespec pause = {0, 20 * 1000 * 1000};
  const double end = nowSeconds() + seconds;
  unsigned calls = 0;
  unsigned char fade = 0;
  while (nowSeconds() < end) {
    unsigned char version[SOLVIC_VERSION_SIZE];
    note(getSolvicVersion(version), "getSolvicVersion");
    fade = (unsigned char)(fade + 1);
    note(setOledFadeValue(fade), "setOledFadeValue");
    calls += 2;
    nanosleep(&pause, NULL);
  }
  usbClose();
  printf("calls %u failed %u fade %u\n", calls, failed, (unsigned)fade);
  return failed == 0 ? 0 : 1;
}
