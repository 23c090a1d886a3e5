/* A plain C program that embeds the library as a GUI would: it sets a message
 * handler and a trace handler, chooses the virtual unit's drop-in bridge
 * library by path, and tells the failures apart. Nothing may reach standard
 * output. Exits 0 when every check holds. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "solvic.h"
#include "solvic_virtual_control.h"

static int failures = 0;

#define CHECK(condition)                                                            \
  do {                                                                              \
    if (!(condition)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      ++failures;                                                                   \
    }                                                                               \
  } while (0)

struct Log {
  char messages[256];
  size_t messageLength;
  int cecFrameSent;
};

static void onMessage(void* context, const char* text, size_t length) {
  struct Log* log = context;
  if (log->messageLength + length < sizeof log->messages) {
    memcpy(log->messages + log->messageLength, text, length);
    log->messageLength += length;
    log->messages[log->messageLength] = '\0';
  }
}

static void onTrace(void* context, SOLVIC_TRACE_DIRECTION direction, const uint8_t* bytes,
                    uint32_t length, int32_t bridgeStatus) {
  static const uint8_t cecOff[] = {0x10, 0x04, 0xE0, 0x38, 0x00};
  struct Log* log = context;
  if (direction == SOLVIC_TRACE_SENT && bridgeStatus == 0 && length == sizeof cecOff &&
      memcmp(bytes, cecOff, sizeof cecOff) == 0)
    ++log->cecFrameSent;
}

static void showFailure(const char* what) {
  fprintf(stderr, "%s: failure %d: %s\n", what, (int)solvicLastFailure(), solvicLastFailureText());
}

int main(void) {
  struct Log log = {{0}, 0, 0};

  /* Standard output goes to a file of its own, which must stay empty. */
  FILE* captured = tmpfile();
  if (captured == NULL) return 2;
  fflush(stdout);
  if (dup2(fileno(captured), STDOUT_FILENO) < 0) return 2;

  solvicSetMessageHandler(onMessage, &log);
  solvicSetTraceHandler(onTrace, &log);
  solvicSetAnswerWait(200); /* the lost answer below waits 4 s: gently */

  /* A missing library path: BRIDGE_LIBRARY, with the path in the text. */
  CHECK(!solvicUseBridgeLibrary("/nonexistent/solvic-test/libSiUSBXp.so"));
  showFailure("missing library");
  CHECK(solvicLastFailure() == SOLVIC_FAILURE_BRIDGE_LIBRARY);
  CHECK(strstr(solvicLastFailureText(), "/nonexistent/solvic-test/libSiUSBXp.so") != NULL);

  /* The drop-in by path, and its control functions from the same instance. */
  CHECK(solvicUseBridgeLibrary(SOLVIC_DROPIN_PATH));
  CHECK(solvicLastFailure() == SOLVIC_FAILURE_NONE);
  void* dropIn = dlopen(SOLVIC_DROPIN_PATH, RTLD_NOW | RTLD_LOCAL);
  if (dropIn == NULL) return 2;
  int (*faultAnswer)(uint32_t, uint32_t, uint32_t) =
      (int (*)(uint32_t, uint32_t, uint32_t))dlsym(dropIn, "solvicVirtualFaultAnswer");
  void (*unplug)(void) = (void (*)(void))dlsym(dropIn, "solvicVirtualUnplug");
  if (faultAnswer == NULL || unplug == NULL) return 2;

  /* The setting's frame, traced as sent. */
  CHECK(setCec(SOLVIC_OFF));
  CHECK(log.cecFrameSent == 1);
  CHECK(log.messageLength == 0);

  /* A wrong echo: REFUSED, and its message in the handler only. */
  CHECK(faultAnswer(0, SOLVIC_VIRTUAL_WRONG_ECHO, 0));
  CHECK(!setCec(SOLVIC_OFF));
  showFailure("wrong echo");
  CHECK(solvicLastFailure() == SOLVIC_FAILURE_REFUSED);
  CHECK(strcmp(log.messages, "Error Writing values\n") == 0);

  /* A lost answer: NO_ANSWER. */
  CHECK(faultAnswer(0, SOLVIC_VIRTUAL_NO_ANSWER, 0));
  CHECK(!setCec(SOLVIC_OFF));
  showFailure("lost answer");
  CHECK(solvicLastFailure() == SOLVIC_FAILURE_NO_ANSWER);

  /* An unplugged unit: NO_UNIT. */
  unplug();
  CHECK(!setCec(SOLVIC_OFF));
  showFailure("unplugged");
  CHECK(solvicLastFailure() == SOLVIC_FAILURE_NO_UNIT);

  /* A null buffer: ARGUMENT. */
  CHECK(!getSolvicStatus(NULL));
  showFailure("null buffer");
  CHECK(solvicLastFailure() == SOLVIC_FAILURE_ARGUMENT);

  fflush(stdout);
  CHECK(ftell(captured) == 0);
  CHECK(strcmp(solvicLibraryVersion(), "1.2.0") == 0);

  solvicSetMessageHandler(NULL, NULL);
  solvicSetTraceHandler(NULL, NULL);
  CHECK(usbClose());
  dlclose(dropIn);
  return failures == 0 ? 0 : 1;
}
