// Exported host-integration functions: where messages go, the trace of the
// wire, why a call failed, which bridge library is used, the attached
// devices, the choice of unit, the library's version and the answer wait.
#include <cstdio>
#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "api/call_guard.h"
#include "link/device_link.h"
#include "link/failure.h"
#include "link/guarded_environment.h"
#include "solvic.h"

namespace {

using solvic::api::serve;
using solvic::link::fail;
using solvic::link::ListedDevice;
using solvic::link::processLink;

#define SOLVIC_STRINGIFY_VALUE(x) #x
#define SOLVIC_STRINGIFY(x) SOLVIC_STRINGIFY_VALUE(x)
constexpr char kVersion[] = SOLVIC_STRINGIFY(SOLVIC_VERSION_MAJOR) "." SOLVIC_STRINGIFY(
    SOLVIC_VERSION_MINOR) "." SOLVIC_STRINGIFY(SOLVIC_VERSION_PATCH);
#undef SOLVIC_STRINGIFY
#undef SOLVIC_STRINGIFY_VALUE

// Room for the loader's own words about a library that it would not load.
constexpr std::size_t kReasonCapacity = 768;

bool useBridgeLibrary(const char* path) noexcept {
  solvic::link::DeviceLink& link = processLink();
  const solvic::link::DeviceConnection& connection = link.connection();
  if (connection.deviceHandle != solvic::link::kNoHandle || connection.keepOpen) {
    fail(SOLVIC_FAILURE_ARGUMENT)
        .text(
            "The bridge library cannot be changed while the connection is open or held open; "
            "call usbClose() first.");
    return false;
  }
  const solvic::link::BridgeLibrary& library = link.platform().library;
  if (library.choose == nullptr) {
    fail(SOLVIC_FAILURE_BRIDGE_LIBRARY)
        .text("This platform's bridge is built in, so no bridge library can be chosen.");
    return false;
  }
  char reason[kReasonCapacity] = {};
  if (library.choose(library.context, path, reason, sizeof reason)) {
    // Another bridge may lead to another unit, with answer times of its own,
    // and to another owner.
    link.pacing().forget();
    link.sharing().forget();
    return true;
  }
  fail(SOLVIC_FAILURE_BRIDGE_LIBRARY)
      .text("The bridge library ")
      .text(path ? path : "of the default search")
      .text(" could not be used: ")
      .text(reason)
      .text(".");
  return false;
}

// SOLVIC_RECORD_MAX_MB, or the default when it is unset or not a whole
// number of megabytes from 1 to 4096, and in a set-user-ID or set-group-ID
// program, whose invoker could otherwise make it fill the disk.
std::uint64_t recordLimitBytes() noexcept {
  constexpr std::uint64_t kMaxMb = 4096;
  std::uint64_t megabytes = 0;
  const char* given = solvic::link::guardedEnvironment("SOLVIC_RECORD_MAX_MB");
  for (const char* c = given; c != nullptr && *c != '\0' && megabytes <= kMaxMb; ++c) {
    if (*c < '0' || *c > '9') {
      megabytes = 0;
      break;
    }
    megabytes = megabytes * 10 + static_cast<std::uint64_t>(*c - '0');
  }
  if (megabytes == 0 || megabytes > kMaxMb) megabytes = solvic::link::kDefaultCaptureLimitMb;
  return megabytes * 1024u * 1024u;
}

// SOLVIC_RECORD_KEEP: how many files of a ring a recording keeps (1 to
// 1000), or 0 (unset, or anything else): it stops at its limit. Ignored in
// a set-user-ID or set-group-ID program, as the limit is.
std::uint32_t recordKeep() noexcept {
  constexpr std::uint32_t kMost = 1000;
  std::uint32_t last = 0;
  const char* given = solvic::link::guardedEnvironment("SOLVIC_RECORD_KEEP");
  for (const char* c = given; c != nullptr && *c != '\0'; ++c) {
    if (*c < '0' || *c > '9' || last > kMost) return 0;
    last = last * 10 + static_cast<std::uint32_t>(*c - '0');
  }
  return last <= kMost ? last : 0;
}

// A program that never ends its recording (one that SOLVIC_RECORD started,
// or that does not call solvicRecordTo(NULL)) ends it as it exits, so that
// its capture has its closing line: only a killed or crashed program leaves
// a capture cut. A static object's destructor rather than atexit(): it is
// run as the library is unloaded too (dlclose), never after, when a handler
// registered with atexit() would point into unmapped code.
struct RecordingEndedAtExit {
  ~RecordingEndedAtExit() { (void)solvicRecordTo(nullptr); }
};

void endRecordingAtExit() noexcept { static const RecordingEndedAtExit ender; }

}  // namespace

extern "C" {

SOLVIC_API void solvicSetMessageHandler(SolvicMessageHandler handler, void* context) noexcept {
  serve(__func__, [&] {
    processLink().setMessageHandler(handler, context);
    return true;
  });
}

SOLVIC_API void solvicSetTraceHandler(SolvicTraceHandler handler, void* context) noexcept {
  serve(__func__, [&] {
    processLink().setTraceHandler(handler, context);
    return true;
  });
}

// These two read only this thread's record: they take no lock, and may be
// called from inside a handler.
SOLVIC_API SOLVIC_FAILURE solvicLastFailure(void) noexcept { return solvic::link::lastFailure(); }

SOLVIC_API const char* solvicLastFailureText(void) noexcept {
  return solvic::link::lastFailureText();
}

SOLVIC_API bool solvicUseBridgeLibrary(const char* path) noexcept {
  return serve(__func__, [&] { return useBridgeLibrary(path); });
}

SOLVIC_API bool solvicListDevices(SolvicDeviceVisitor visit, void* context) noexcept {
  return serve(__func__, [&] {
    if (visit == nullptr) return solvic::api::refuseNull("device visitor");
    struct Caller {
      SolvicDeviceVisitor visit;
      void* context;
    } caller{visit, context};
    return processLink().listDevices(
        [](void* self, const ListedDevice& device) noexcept {
          const Caller& to = *static_cast<const Caller*>(self);
          to.visit(to.context, device.index, device.serial, device.isChosen);
        },
        &caller, false);
  });
}

// A constant: no lock, no record, allowed anywhere.
SOLVIC_API const char* solvicLibraryVersion(void) noexcept { return kVersion; }

SOLVIC_API bool solvicSetAnswerWait(uint32_t pollIntervalUs) noexcept {
  return serve(__func__, [&] {
    processLink().setAnswerWait(pollIntervalUs);
    return true;
  });
}

SOLVIC_API bool solvicSelectUnit(uint32_t ordinal) noexcept {
  return serve(__func__, [&] { return processLink().selectUnit(ordinal); });
}

SOLVIC_API bool solvicSelectUnitByLink(const char* link) noexcept {
  return serve(__func__, [&] { return processLink().selectUnitByLink(link); });
}

SOLVIC_API bool solvicListDeviceDetails(SolvicDeviceDetailsVisitor visit, void* context) noexcept {
  return serve(__func__, [&] {
    if (visit == nullptr) return solvic::api::refuseNull("device visitor");
    struct Caller {
      SolvicDeviceDetailsVisitor visit;
      void* context;
    } caller{visit, context};
    return processLink().listDevices(
        [](void* self, const ListedDevice& device) noexcept {
          const Caller& to = *static_cast<const Caller*>(self);
          const SolvicDeviceDetails details{device.index,       device.serial,
                                            device.link,        device.description,
                                            device.unitOrdinal, device.isChosen};
          to.visit(to.context, &details);
        },
        &caller, true);
  });
}

}  // extern "C"

namespace solvic::api {

#if defined(_WIN32)
namespace {

// SOLVIC_RECORD in UTF-8 in `utf8`, read from the wide environment: getenv's
// copy is in the host program's ANSI code page, where a character outside it
// has become '?' and one inside it (é in Windows-1252) is no UTF-8. Empty
// when it is not set; false for a value that is too long for a capture's
// name (capture_file.cpp takes 1023 UTF-16 units) or no valid UTF-16.
bool recordPathFromEnvironment(char* utf8, int capacity) noexcept {
  utf8[0] = '\0';
  wchar_t wide[1024];
  const DWORD length = GetEnvironmentVariableW(L"SOLVIC_RECORD", wide, 1024);
  if (length == 0) return true;
  if (length >= 1024) return false;
  if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, -1, utf8, capacity, nullptr,
                          nullptr) > 0)
    return true;
  utf8[0] = '\0';
  return false;
}

}  // namespace
#endif

void recordFromEnvironment() noexcept {
  constexpr const char* kVariable = "SOLVIC_RECORD";
  if (solvic::link::ignoredInEnvironment(kVariable)) {
    std::fprintf(stderr,
                 "solvic: SOLVIC_RECORD is ignored in a set-user-ID or set-group-ID program, "
                 "so nothing is recorded\n");
    return;
  }
#if defined(_WIN32)
  char utf8[3 * 1024];
  if (!recordPathFromEnvironment(utf8, sizeof utf8)) {
    std::fprintf(stderr,
                 "solvic: SOLVIC_RECORD is too long or no valid text, so nothing is recorded\n");
    return;
  }
  const char* path = utf8;
#else
  const char* path = solvic::link::guardedEnvironment(kVariable);
#endif
  if (path == nullptr || path[0] == '\0') return;
  // Emptied at the first operation, not now: a program that turns the
  // recording off before it makes one (the tool's capture commands, which
  // may be reading that very file) leaves the file as it was.
  if (!processLink().record(path, recordLimitBytes(), kVersion, false, recordKeep())) {
    std::fprintf(stderr, "solvic: SOLVIC_RECORD: %s\n", solvic::link::lastFailureText());
    return;
  }
  endRecordingAtExit();
}

}  // namespace solvic::api

extern "C" SOLVIC_API bool solvicRecordTo(const char* path) noexcept {
  return serve(__func__, [&] {
    if (!processLink().record(path, recordLimitBytes(), kVersion, true, recordKeep())) return false;
    if (path != nullptr) endRecordingAtExit();
    return true;
  });
}

extern "C" SOLVIC_API bool solvicRecordEnd(int32_t exitStatus) noexcept {
  return serve(__func__, [&] {
    // A negative status is no exit status a program returns: none is named.
    return processLink().endRecording(exitStatus < 0 ? solvic::link::RecordingBridge::kNoExitStatus
                                                     : exitStatus);
  });
}
