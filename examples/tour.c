/*
 * tour.c: a short tour of the control library. It reads the unit's firmware
 * version and status, sums up the EDID of the display on transmitter port 0,
 * changes a setting and reads it back, and shows the AVI info-frame that the
 * unit receives. Run it against the virtual unit with the drop-in bridge
 * library on the loader path:
 *
 *   LD_LIBRARY_PATH=build/virtual/dropin build/examples/solvic_tour
 *
 * Exits with 0 when every call succeeded.
 */
#include <stdio.h>
#include <string.h>

#include "solvic.h"

static int failures = 0;

static int check(bool ok, const char* what) {
  if (!ok) {
    printf("%s failed\n", what);
    ++failures;
  }
  return ok;
}

static void printHex(const unsigned char* bytes, size_t count) {
  size_t i;
  for (i = 0; i < count; ++i)
    printf("%02x%s", bytes[i], (i % 16 == 15 || i + 1 == count) ? "\n" : " ");
}

/* The first display descriptor with tag `tag` of the base block, as text. */
static void descriptorText(const unsigned char* edid, unsigned char tag, char* text) {
  size_t at, i;
  text[0] = '\0';
  for (at = 54; at + 18 <= 126; at += 18) {
    if (edid[at] != 0 || edid[at + 1] != 0 || edid[at + 3] != tag) continue;
    for (i = 0; i < 13 && edid[at + 5 + i] != 0x0A; ++i) text[i] = (char)edid[at + 5 + i];
    text[i] = '\0';
    return;
  }
}

static void summariseEdid(const unsigned char* edid) {
  const unsigned id = (unsigned)edid[8] << 8 | edid[9];
  const unsigned product = (unsigned)edid[11] << 8 | edid[10];
  const unsigned char* dtd = edid + 54; /* the preferred timing */
  const unsigned long clockKhz = ((unsigned long)dtd[1] << 8 | dtd[0]) * 10ul;
  const unsigned hActive = dtd[2] | (unsigned)(dtd[4] >> 4) << 8;
  const unsigned hBlank = dtd[3] | (unsigned)(dtd[4] & 0x0F) << 8;
  const unsigned vActive = dtd[5] | (unsigned)(dtd[7] >> 4) << 8;
  const unsigned vBlank = dtd[6] | (unsigned)(dtd[7] & 0x0F) << 8;
  const unsigned long pixelsPerFrame = (unsigned long)(hActive + hBlank) * (vActive + vBlank);
  char name[14];

  descriptorText(edid, 0xFC, name);
  printf("  manufacturer  %c%c%c\n", '@' + (id >> 10 & 31), '@' + (id >> 5 & 31), '@' + (id & 31));
  printf("  product code  0x%04x\n", product);
  printf("  name          %s\n", name);
  if (pixelsPerFrame != 0)
    printf("  preferred     %ux%u at %lu Hz, %lu.%02lu MHz pixel clock\n", hActive, vActive,
           (clockKhz * 1000ul + pixelsPerFrame / 2) / pixelsPerFrame, clockKhz / 1000ul,
           clockKhz % 1000ul / 10ul);
  printf("  extensions    %u\n", edid[126]);
}

int main(void) {
  unsigned char version[SOLVIC_VERSION_SIZE + 1];
  unsigned char status[SOLVIC_STATUS_SIZE];
  unsigned char edid[SOLVIC_EDID_SIZE];
  unsigned char avi[SOLVIC_AVI_INFOFRAME_SIZE];
  unsigned sum = 0;
  size_t i;

  if (!checkSolvicUsb()) {
    printf("No unit found: is the drop-in bridge library on the loader path?\n");
    return 1;
  }

  memset(version, 0, sizeof version);
  if (check(getSolvicVersion(version), "getSolvicVersion"))
    printf("Firmware version: %s\n", (const char*)version);

  if (check(getSolvicStatus(status), "getSolvicStatus")) {
    printf("General status (%d bytes):\n", SOLVIC_STATUS_SIZE);
    printHex(status, sizeof status);
  }

  if (check(getEdidTx(false, edid), "getEdidTx")) {
    printf("EDID of the display on Tx0:\n");
    summariseEdid(edid);
  }

  if (check(setInputPort((SOLVIC_INPORT)1), "setInputPort") &&
      check(getSolvicStatus(status), "getSolvicStatus"))
    printf("Input port set to 1; the status now shows input port %u\n", status[0]);

  if (check(getAviInfoFrame(avi), "getAviInfoFrame")) {
    for (i = 0; i < (size_t)avi[2] + 4 && i < sizeof avi; ++i) sum += avi[i];
    printf("AVI info-frame (type 0x%02x, version %u, %u payload bytes, checksum %s, VIC %u):\n",
           avi[0], avi[1], avi[2], sum % 256 == 0 ? "ok" : "WRONG", avi[7]);
    printHex(avi, sizeof avi);
  }

  printf("%s\n", failures == 0 ? "Tour complete." : "Tour had failures.");
  return failures == 0 ? 0 : 1;
}
