/* A C program linked to the library that holds its connection open
 * (usbOpen) and makes a call for each line on standard input, answering one
 * line each:
 *   hold        usbOpen()
 *   cec N       setCec(N)
 *   owner       who owns the unit: "owner PID CLIENTS PROGRAM"
 *   watch       solvicWatchUnitChanges(true)
 *   changes     the frames other programs wrote since: "changes COUNT LOST"
 * Usage: holding_client DROPIN (the virtual unit's bridge library). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "solvic.h"

static void answer(bool ok) {
  if (ok) {
    puts("ok");
  } else {
    printf("fail %s\n", solvicLastFailureText());
  }
  fflush(stdout);
}

static void count(void* context, const uint8_t* frame, size_t length, uint32_t pid) {
  (void)frame;
  (void)length;
  (void)pid;
  ++*(unsigned*)context;
}

int main(int argc, char** argv) {
  if (argc != 2 || !solvicUseBridgeLibrary(argv[1])) {
    fprintf(stderr, "usage: holding_client DROPIN\n");
    return 2;
  }
  solvicSetMessageHandler(NULL, NULL);
  char line[128];
  while (fgets(line, sizeof line, stdin) != NULL) {
    if (strncmp(line, "hold", 4) == 0) {
      answer(usbOpen());
    } else if (strncmp(line, "cec ", 4) == 0) {
      answer(setCec((SOLVIC_STATE)atoi(line + 4)));
    } else if (strncmp(line, "owner", 5) == 0) {
      SolvicUnitOwner owner;
      if (solvicGetUnitOwner(&owner)) {
        printf("owner %u %u %s\n", owner.pid, owner.clients, owner.program);
        fflush(stdout);
      } else {
        answer(false);
      }
    } else if (strncmp(line, "watch", 5) == 0) {
      answer(solvicWatchUnitChanges(true));
    } else if (strncmp(line, "changes", 7) == 0) {
      unsigned seen = 0;
      bool lost = false;
      if (solvicTakeUnitChanges(count, &seen, &lost)) {
        printf("changes %u %d\n", seen, lost ? 1 : 0);
        fflush(stdout);
      } else {
        answer(false);
      }
    } else {
      puts("unknown");
      fflush(stdout);
    }
  }
  usbClose();
  return 0;
}
