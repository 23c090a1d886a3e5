/* libsolvic loads with dlopen where a plain C library would: after another
 * library took most of the static TLS block's spare room. Its failure record
 * then works on the thread that loaded it and on a thread started later.
 * Exit status 0 when it does, 1 with the reason on standard error. */
#include <dlfcn.h>
#include <pthread.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

typedef bool UseBridgeLibrary(const char* path);
typedef const char* FailureText(void);

static const char kMissingBridge[] = "/nonexistent/libSiUSBXp.so";
static UseBridgeLibrary* useBridgeLibrary;
static FailureText* lastFailureText;

/* A call that fails without a unit, and the sentence it leaves. */
static int failAndReadWhy(const char* where) {
  if (useBridgeLibrary(kMissingBridge)) {
    fprintf(stderr, "%s: solvicUseBridgeLibrary took %s, which does not exist\n", where,
            kMissingBridge);
    return 1;
  }
  const char* text = lastFailureText();
  if (strstr(text, kMissingBridge) == NULL) {
    fprintf(stderr, "%s: the failure text does not name the path: \"%s\"\n", where, text);
    return 1;
  }
  return 0;
}

static void* onLaterThread(void* unused) {
  (void)unused;
  return (void*)(intptr_t)failAndReadWhy("a thread started after loading");
}

int main(void) {
  void* taker = dlopen(SOLVIC_TLS_TAKER_PATH, RTLD_NOW | RTLD_LOCAL);
  if (taker == NULL) {
    fprintf(stderr, "the library that takes static TLS did not load itself: %s\n", dlerror());
    return 1;
  }
  void* solvic = dlopen(SOLVIC_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  if (solvic == NULL) {
    fprintf(stderr, "libsolvic did not load after it: %s\n", dlerror());
    return 1;
  }
  useBridgeLibrary = (UseBridgeLibrary*)(uintptr_t)dlsym(solvic, "solvicUseBridgeLibrary");
  lastFailureText = (FailureText*)(uintptr_t)dlsym(solvic, "solvicLastFailureText");
  if (useBridgeLibrary == NULL || lastFailureText == NULL) {
    fprintf(stderr, "libsolvic lacks its host-integration exports\n");
    return 1;
  }
  if (failAndReadWhy("the loading thread") != 0) return 1;
  pthread_t thread;
  void* result = NULL;
  if (pthread_create(&thread, NULL, onLaterThread, NULL) != 0 ||
      pthread_join(thread, &result) != 0) {
    fprintf(stderr, "no thread could be started\n");
    return 1;
  }
  return result == NULL ? 0 : 1;
}
