/* With SOLVIC_STATIC the header declares the functions without dllimport, so
 * that a program can link the library's code statically: the calls below
 * must resolve to plain symbols, not to __imp_ entries of an import library.
 * Without a platform installed every call fails quietly. */
#include <stdio.h>

#include "solvic.h"

#ifndef SOLVIC_STATIC
#error "this test is built with SOLVIC_STATIC"
#endif

int main(void) {
  unsigned char version[SOLVIC_VERSION_SIZE];
  if (usbOpen() || checkSolvicUsb() || getSolvicVersion(version)) {
    fprintf(stderr, "a unit was found without a platform\n");
    return 1;
  }
  if (!usbClose()) return 1;
  puts("linked statically: calls fail");
  return 0;
}
