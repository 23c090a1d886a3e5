/* Compiles the public header as C and calls the shipped library on a machine
 * without the bridge library: every call fails quietly. */
#include <stdio.h>
#include <string.h>

#include "solvic.h"

#if __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(SOLVIC_STATE) == 4, "enum types are 32 bits");
_Static_assert(sizeof(SOLVIC_SCALEPORT_CS) == 4, "enum types are 32 bits");
_Static_assert(sizeof(SOLVIC_RESETLEVEL) == 4, "enum types are 32 bits");
#endif

int main(void) {
  unsigned char status[SOLVIC_STATUS_SIZE];
  memset(status, 0xAA, sizeof status);
  if (usbOpen() || checkSolvicUsb()) {
    fprintf(stderr, "a unit was found without a bridge library\n");
    return 1;
  }
  if (!usbClose()) return 1;
  puts("no bridge library: calls fail");
  return 0;
}
