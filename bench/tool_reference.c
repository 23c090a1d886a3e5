/* The references that the tool figures (bench/tool_figures.py) are measured
 * against: a plain C program making the tool's calls through libsolvic, with
 * nothing else around them.
 *
 *   solvic_bench_tool_reference version
 *       what `solvic --virtual version` does: the same answer wait, the
 *       virtual drop-in chosen by path, one firmware version read, printed
 *   solvic_bench_tool_reference held-rate THREADS SECONDS
 *       getSolvicVersion held open from THREADS threads for SECONDS: prints
 *       the calls per second (the calls take turns, as the panel's do)
 *   solvic_bench_tool_reference cpu-per-call CALLS
 *       CALLS setCec calls held open: prints the process's CPU microseconds
 *       per call
 *   solvic_bench_tool_reference answer-time CALLS
 *       CALLS setCec calls held open, each after a pause of random length
 *       under a millisecond, so that each falls at a random point of the
 *       unit's answer time: prints the median milliseconds of a call
 *
 * The drop-in is SOLVIC_VIRTUAL_LIBRARY, else the path built in. */
#define _POSIX_C_SOURCE 200809L

#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "solvic.h"

/* The tool's answer wait (tools/common/context.cpp). */
#define TOOL_ANSWER_POLL_US 200u
#define MOST_THREADS 64

static int prepare(void) {
  const char* dropin = getenv("SOLVIC_VIRTUAL_LIBRARY");
  if (dropin == NULL || *dropin == '\0') dropin = SOLVIC_BENCH_VIRTUAL_DROPIN_PATH;
  solvicSetAnswerWait(TOOL_ANSWER_POLL_US);
  if (!solvicUseBridgeLibrary(dropin)) {
    fprintf(stderr, "tool_reference: %s\n", solvicLastFailureText());
    return 0;
  }
  return 1;
}

static double seconds(clockid_t clock) {
  struct timespec now;
  clock_gettime(clock, &now);
  return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

static int version(void) {
  unsigned char bytes[SOLVIC_VERSION_SIZE];
  if (!prepare()) return 1;
  if (!getSolvicVersion(bytes)) {
    fprintf(stderr, "tool_reference: %s\n", solvicLastFailureText());
    return 1;
  }
  printf("%.*s\n", (int)strnlen((const char*)bytes, sizeof bytes), (const char*)bytes);
  return 0;
}

static double gUntil;
static atomic_long gCalls;
static atomic_int gFailed;

static void* readVersions(void* unused) {
  unsigned char bytes[SOLVIC_VERSION_SIZE];
  (void)unused;
  while (seconds(CLOCK_MONOTONIC) < gUntil) {
    if (!getSolvicVersion(bytes)) atomic_store(&gFailed, 1);
    atomic_fetch_add(&gCalls, 1);
  }
  return NULL;
}

static int heldRate(int threads, double duration) {
  pthread_t running[MOST_THREADS];
  if (threads < 1 || threads > MOST_THREADS || duration <= 0) return 2;
  if (!prepare() || !usbOpen()) return 1;
  /* The first call opens the unit and teaches the answer wait. */
  unsigned char bytes[SOLVIC_VERSION_SIZE];
  if (!getSolvicVersion(bytes)) return 1;
  const double begun = seconds(CLOCK_MONOTONIC);
  gUntil = begun + duration;
  for (int i = 0; i < threads; ++i) pthread_create(&running[i], NULL, readVersions, NULL);
  for (int i = 0; i < threads; ++i) pthread_join(running[i], NULL);
  const double took = seconds(CLOCK_MONOTONIC) - begun;
  usbClose();
  if (atomic_load(&gFailed)) {
    fprintf(stderr, "tool_reference: a call failed: %s\n", solvicLastFailureText());
    return 1;
  }
  printf("%.1f\n", (double)atomic_load(&gCalls) / took);
  return 0;
}

static int cpuPerCall(long calls) {
  if (calls < 1) return 2;
  if (!prepare() || !usbOpen() || !setCec(SOLVIC_ON)) return 1;
  const double begun = seconds(CLOCK_PROCESS_CPUTIME_ID);
  for (long i = 0; i < calls; ++i) {
    if (!setCec(i % 2 ? SOLVIC_ON : SOLVIC_OFF)) return 1;
  }
  const double took = seconds(CLOCK_PROCESS_CPUTIME_ID) - begun;
  usbClose();
  printf("%.3f\n", took * 1e6 / (double)calls);
  return 0;
}

static int compareDoubles(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

#define MOST_TIMED_CALLS 10000

static int answerTime(long calls) {
  static double took[MOST_TIMED_CALLS];
  if (calls < 1 || calls > MOST_TIMED_CALLS) return 2;
  if (!prepare() || !usbOpen() || !setCec(SOLVIC_ON)) return 1;
  srand(12345);
  for (long i = 0; i < calls; ++i) {
    const struct timespec pause = {0, (long)(rand() % 1000) * 1000};
    nanosleep(&pause, NULL);
    const double begun = seconds(CLOCK_MONOTONIC);
    if (!setCec(i % 2 ? SOLVIC_ON : SOLVIC_OFF)) return 1;
    took[i] = seconds(CLOCK_MONOTONIC) - begun;
  }
  usbClose();
  qsort(took, (size_t)calls, sizeof took[0], compareDoubles);
  printf("%.4f\n", took[calls / 2] * 1e3);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "version") == 0) return version();
  if (argc == 4 && strcmp(argv[1], "held-rate") == 0) return heldRate(atoi(argv[2]), atof(argv[3]));
  if (argc == 3 && strcmp(argv[1], "cpu-per-call") == 0) return cpuPerCall(atol(argv[2]));
  if (argc == 3 && strcmp(argv[1], "answer-time") == 0) return answerTime(atol(argv[2]));
  fprintf(stderr,
          "usage: %s version | held-rate THREADS SECONDS | cpu-per-call CALLS | answer-time CALLS\n",
          argv[0]);
  return 2;
}
