/*
 * solvic_status.c: a C program built against an installed libsolvic through
 * pkg-config. It reads the firmware version and the general status, turns CEC
 * the other way and reads the change back from the status, and reads the EDID
 * of the display on transmitter port 0. Build and run it against the virtual
 * unit:
 *
 *   cc solvic_status.c $(pkg-config --cflags --libs solvic) -o solvic_status
 *   LD_LIBRARY_PATH=$(pkg-config --variable=virtualdir solvic) ./solvic_status
 *
 * (with libsolvic installed outside the loader's search, add its libdir too:
 * pkg-config --variable=libdir solvic). Exits with 0 when every step worked.
 */
#include <solvic.h>
#include <stdio.h>
#include <string.h>

enum { kCecOffset = 5 }; /* CEC's byte in the general status */

static int edidLooksValid(const unsigned char* edid) {
  static const unsigned char header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  unsigned sum = 0;
  int i;
  for (i = 0; i < 128; ++i) sum += edid[i];
  return memcmp(edid, header, sizeof header) == 0 && sum % 256 == 0;
}

int main(void) {
  unsigned char version[SOLVIC_VERSION_SIZE + 1] = {0};
  unsigned char status[SOLVIC_STATUS_SIZE];
  unsigned char edid[SOLVIC_EDID_SIZE];
  SOLVIC_STATE cec;

  if (!getSolvicVersion(version)) {
    printf("no unit: is the bridge library (or the virtual drop-in) on the loader path?\n");
    return 1;
  }
  printf("firmware %s\n", (const char*)version);

  if (!getSolvicStatus(status)) return 1;
  printf("status: input port %u, CEC %s\n", status[0], status[kCecOffset] ? "on" : "off");

  cec = status[kCecOffset] ? SOLVIC_OFF : SOLVIC_ON;
  if (!setCec(cec) || !getSolvicStatus(status)) return 1;
  printf("CEC turned %s; the status reads %s\n", cec == SOLVIC_ON ? "on" : "off",
         status[kCecOffset] ? "on" : "off");
  if (status[kCecOffset] != (unsigned char)cec) return 1;

  if (!getEdidTx(false, edid)) return 1;
  printf("EDID of Tx0: %s, %u extension block(s)\n",
         edidLooksValid(edid) ? "valid base block" : "INVALID", edid[126]);
  return edidLooksValid(edid) ? 0 : 1;
}
