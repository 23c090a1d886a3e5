/* The library in a set-user-ID program: the environment variables that make
 * it, or the virtual unit's drop-in, write a file are ignored there.
 *
 * Run as root, the program copies itself, libsolvic and the drop-in into a
 * fresh directory that belongs to nobody, makes its own copy set-user-ID
 * nobody and runs it (so the effective user differs from the real one and
 * the loader runs in its secure mode), with SOLVIC_RECORD and
 * SOLVIC_VIRTUAL_STATE naming files in that directory. The copy loads
 * libsolvic, chooses the drop-in and changes a setting. The same copy
 * without the set-user-ID bit must record and keep the state, so that the
 * files' absence means that they were ignored, not that nothing was done.
 * Exit status 0 when every check holds, 77 (skipped) when not run as root. */
#include <dlfcn.h>
#include <fcntl.h>
#include <ftw.h>
#include <pwd.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

enum {
  kSkipped = 77,
  kProbeFailed = 2,
  kProbeRanPlain = 20, /* every call succeeded, outside the loader's secure mode */
  kProbeRanSecure = 21 /* every call succeeded, in it */
};

static int failures = 0;

#define CHECK(condition, ...)                                       \
  do {                                                              \
    if (!(condition)) {                                             \
      fprintf(stderr, "%s:%d: check failed: ", __FILE__, __LINE__); \
      fprintf(stderr, __VA_ARGS__);                                 \
      fputc('\n', stderr);                                          \
      ++failures;                                                   \
    }                                                               \
  } while (0)

/* ---- The copy that runs set-user-ID ------------------------------------- */

typedef bool Call(void);
typedef bool Choose(const char* path);
typedef bool Switch(int state);

static void* symbol(void* library, const char* name) {
  void* found = dlsym(library, name);
  if (found == NULL) fprintf(stderr, "probe: libsolvic lacks %s\n", name);
  return found;
}

/* Loads libsolvic (which starts the recording SOLVIC_RECORD asks for),
 * chooses the drop-in and turns CEC on (which the drop-in keeps in the state
 * file SOLVIC_VIRTUAL_STATE names). */
static int probe(const char* libraryPath, const char* dropinPath) {
  void* solvic = dlopen(libraryPath, RTLD_NOW | RTLD_LOCAL);
  if (solvic == NULL) {
    fprintf(stderr, "probe: %s\n", dlerror());
    return kProbeFailed;
  }
  Choose* useBridgeLibrary = (Choose*)(uintptr_t)symbol(solvic, "solvicUseBridgeLibrary");
  Call* usbOpen = (Call*)(uintptr_t)symbol(solvic, "usbOpen");
  Switch* setCec = (Switch*)(uintptr_t)symbol(solvic, "setCec");
  Call* usbClose = (Call*)(uintptr_t)symbol(solvic, "usbClose");
  if (!useBridgeLibrary || !usbOpen || !setCec || !usbClose) return kProbeFailed;
  if (!useBridgeLibrary(dropinPath) || !usbOpen() || !setCec(1) || !usbClose()) {
    fprintf(stderr, "probe: a call failed\n");
    return kProbeFailed;
  }
  return getauxval(AT_SECURE) != 0 ? kProbeRanSecure : kProbeRanPlain;
}

/* ---- The test, as root --------------------------------------------------- */

static char dir[256];

static void pathIn(char* out, size_t capacity, const char* name) {
  snprintf(out, capacity, "%s/%s", dir, name);
}

static bool copyFile(const char* from, const char* to, mode_t mode) {
  const int in = open(from, O_RDONLY | O_CLOEXEC);
  const int out = open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  bool copied = in >= 0 && out >= 0;
  char buffer[65536];
  ssize_t n = 0;
  while (copied && (n = read(in, buffer, sizeof buffer)) > 0)
    copied = write(out, buffer, (size_t)n) == n;
  copied = copied && n == 0 && fchmod(out, mode) == 0;
  if (in >= 0) close(in);
  if (out >= 0 && close(out) != 0) copied = false;
  if (!copied) fprintf(stderr, "cannot copy %s to %s\n", from, to);
  return copied;
}

static bool writeText(const char* path, const char* text, uid_t owner, mode_t mode) {
  FILE* file = fopen(path, "wb");
  if (file == NULL) return false;
  const bool written = fputs(text, file) >= 0;
  return fclose(file) == 0 && written && chown(path, owner, (gid_t)-1) == 0 &&
         chmod(path, mode) == 0;
}

/* The file's first bytes (NUL-terminated), or "" when there is none. */
static const char* fileText(const char* path, char* buffer, size_t capacity) {
  buffer[0] = '\0';
  FILE* file = fopen(path, "rb");
  if (file == NULL) return buffer;
  const size_t n = fread(buffer, 1, capacity - 1, file);
  buffer[n] = '\0';
  fclose(file);
  return buffer;
}

static bool exists(const char* path) {
  struct stat info;
  return lstat(path, &info) == 0;
}

/* Runs the copy with `record` and `state` as SOLVIC_RECORD and
 * SOLVIC_VIRTUAL_STATE, its standard error into `errors`; the exit status. */
static int runProbe(const char* record, const char* state, char* errors, size_t capacity) {
  char program[300], library[300], dropin[300], errorFile[300];
  pathIn(program, sizeof program, "probe");
  pathIn(library, sizeof library, "libsolvic.so.1");
  pathIn(dropin, sizeof dropin, "libSiUSBXp.so");
  pathIn(errorFile, sizeof errorFile, "stderr.txt");
  char recordVariable[320], stateVariable[320];
  snprintf(recordVariable, sizeof recordVariable, "SOLVIC_RECORD=%s", record);
  snprintf(stateVariable, sizeof stateVariable, "SOLVIC_VIRTUAL_STATE=%s", state);
  char* const environment[] = {recordVariable, stateVariable, "SOLVIC_VIRTUAL_LATENCY_MS=0", NULL};
  const pid_t child = fork();
  if (child == 0) {
    const int errorFd = open(errorFile, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int nothing = open("/dev/null", O_WRONLY);
    if (errorFd < 0 || nothing < 0 || dup2(errorFd, 2) < 0 || dup2(nothing, 1) < 0) _exit(126);
    char* const arguments[] = {program, "probe", library, dropin, NULL};
    execve(program, arguments, environment);
    _exit(127);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  fileText(errorFile, errors, capacity);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

static int removeEntry(const char* path, const struct stat* info, int kind, struct FTW* walk) {
  (void)info, (void)kind, (void)walk;
  return remove(path);
}

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "probe") == 0) {
    /* Without the exit handlers: a sanitizer's leak check stops the world
     * with ptrace, which a set-user-ID process does not allow. */
    const int status = probe(argv[2], argv[3]);
    fflush(NULL);
    _exit(status);
  }
  if (geteuid() != 0) {
    printf(
        "skipped: the set-user-ID test must run as root (it makes a program set-user-ID "
        "nobody and runs it)\n");
    return kSkipped;
  }
  const struct passwd* nobody = getpwnam("nobody");
  if (nobody == NULL) {
    printf("skipped: there is no user nobody to make the program set-user-ID to\n");
    return kSkipped;
  }
  const char* tmp = getenv("TMPDIR");
  snprintf(dir, sizeof dir, "%s/solvic-set-user-id.XXXXXX", tmp && *tmp ? tmp : "/tmp");
  if (mkdtemp(dir) == NULL) {
    perror("mkdtemp");
    return 1;
  }
  /* The directory is nobody's, so that the set-user-ID copy could write in it
   * if it listened to the environment. */
  char program[300], library[300], dropin[300];
  pathIn(program, sizeof program, "probe");
  pathIn(library, sizeof library, "libsolvic.so.1");
  pathIn(dropin, sizeof dropin, "libSiUSBXp.so");
  if (chown(dir, nobody->pw_uid, nobody->pw_gid) != 0 || chmod(dir, 0755) != 0 ||
      !copyFile("/proc/self/exe", program, 0755) || !copyFile(SOLVIC_LIBRARY_PATH, library, 0755) ||
      !copyFile(SOLVIC_DROPIN_PATH, dropin, 0755)) {
    perror("preparing the directory");
    nftw(dir, removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    return 1;
  }
  char record[300], state[300], kept[300], errors[4096], text[4096];

  /* Without the set-user-ID bit: recorded, and the state kept. */
  pathIn(record, sizeof record, "plain.jsonl");
  pathIn(state, sizeof state, "plain.state");
  int status = runProbe(record, state, errors, sizeof errors);
  CHECK(status == kProbeRanPlain, "the plain copy exited %d: %s", status, errors);
  CHECK(strncmp(fileText(record, text, sizeof text), "{\"format\":\"solvic-capture\"", 26) == 0,
        "the plain copy recorded no capture: \"%s\"", text);
  CHECK(exists(state), "the plain copy kept no state file");

  const bool secure = chown(program, nobody->pw_uid, (gid_t)-1) == 0 && chmod(program, 04755) == 0;
  CHECK(secure, "the copy could not be made set-user-ID nobody");
  if (secure) {
    /* A new file and an existing capture of nobody's, which nobody may
     * write: neither is touched. */
    pathIn(kept, sizeof kept, "kept.jsonl");
    static const char kKept[] =
        "{\"format\":\"solvic-capture\",\"version\":1,\"library\":\"1.0.0\",\"devices\":[]}\n";
    CHECK(writeText(kept, kKept, nobody->pw_uid, 0600), "cannot write %s", kept);
    pathIn(record, sizeof record, "new.jsonl");
    pathIn(state, sizeof state, "new.state");
    const char* const targets[] = {record, kept};
    for (size_t k = 0; k < sizeof targets / sizeof targets[0]; ++k) {
      status = runProbe(targets[k], state, errors, sizeof errors);
      if (status == kProbeRanPlain) {
        printf("skipped: the set-user-ID bit does not take effect in %s (mounted nosuid?)\n", dir);
        nftw(dir, removeEntry, 16, FTW_DEPTH | FTW_PHYS);
        return kSkipped;
      }
      CHECK(status == kProbeRanSecure, "the set-user-ID copy exited %d: %s", status, errors);
      CHECK(strstr(errors, "SOLVIC_RECORD is ignored") != NULL,
            "nothing says that SOLVIC_RECORD is ignored: \"%s\"", errors);
      CHECK(strstr(errors, "SOLVIC_VIRTUAL_STATE is ignored") != NULL,
            "nothing says that SOLVIC_VIRTUAL_STATE is ignored: \"%s\"", errors);
      CHECK(!exists(state), "the set-user-ID copy wrote the state file");
    }
    CHECK(!exists(record), "the set-user-ID copy created %s", record);
    CHECK(strcmp(fileText(kept, text, sizeof text), kKept) == 0,
          "the set-user-ID copy changed %s: \"%s\"", kept, text);
  }
  nftw(dir, removeEntry, 16, FTW_DEPTH | FTW_PHYS);
  return failures == 0 ? 0 : 1;
}
