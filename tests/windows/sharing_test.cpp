// Two programs on one virtual unit under Windows, as a user runs them: this
// program holds its connection open (usbOpen) while the tool, solvic.exe
// --virtual --state FILE, runs beside it on the same state file. Both
// succeed, this program's calls while the tool runs too, and both see one
// unit: what the tool sets, this program reads back from the unit. Then the
// owner program is killed, and the next call of each succeeds.
//
// The directory holds this program, solvic.dll, solvic-owner.exe, solvic.exe
// and the virtual unit's SiUSBXp.dll, as the Windows zip lays them out.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "solvic.h"

namespace {

constexpr std::size_t kHtpcModeOffset = 8;  // HTPC mode's byte in the general status
constexpr DWORD kToolWaitMs = 60000;        // wine starts a program in seconds at worst

std::wstring directory() {
  wchar_t path[4096];
  const DWORD length = GetModuleFileNameW(nullptr, path, 4096);
  std::wstring text(path, length < 4096 ? length : 0);
  return text.substr(0, text.find_last_of(L"\\/") + 1);
}

// Starts solvic.exe with `arguments` and the same state file.
HANDLE startTool(const std::wstring& state, const std::wstring& arguments) {
  const std::wstring tool = directory() + L"solvic.exe";
  std::wstring line = L"\"" + tool + L"\" --virtual --state \"" + state + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(tool.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &started))
    return nullptr;
  CloseHandle(started.hThread);
  return started.hProcess;
}

DWORD exitStatus(HANDLE process) {
  DWORD status = 0xFFFFFFFF;
  if (WaitForSingleObject(process, kToolWaitMs) == WAIT_OBJECT_0)
    GetExitCodeProcess(process, &status);
  CloseHandle(process);
  return status;
}

int htpcMode() {
  unsigned char status[SOLVIC_STATUS_SIZE] = {};
  if (!getSolvicStatus(status)) return -1;
  return status[kHtpcModeOffset];
}

std::string lastFailure() { return solvicLastFailureText(); }

// Opens and closes the virtual unit through the drop-in that solvic.dll
// loaded into this program, past the library and its owner, by the
// bridge's ordinals 3 and 4. The bridge's status of the open.
constexpr std::int32_t kDeviceBusy = 0x03;
std::int32_t openDirectly() {
  using Open = std::int32_t(__stdcall*)(std::uint32_t, void**);
  using Close = std::int32_t(__stdcall*)(void*);
  const HMODULE dropin = GetModuleHandleW(L"SiUSBXp.dll");
  if (dropin == nullptr) return -1;
  const auto open = reinterpret_cast<Open>(
      reinterpret_cast<void (*)()>(GetProcAddress(dropin, MAKEINTRESOURCEA(3))));
  const auto close = reinterpret_cast<Close>(
      reinterpret_cast<void (*)()>(GetProcAddress(dropin, MAKEINTRESOURCEA(4))));
  if (open == nullptr || close == nullptr) return -1;
  void* handle = nullptr;
  const std::int32_t status = open(0, &handle);
  if (status == 0) close(handle);
  return status;
}

class SharingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temporary[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, temporary), 0u);
    state_ = std::wstring(temporary) + L"solvic-sharing-" + std::to_wstring(GetCurrentProcessId()) +
             L".state";
    DeleteFileW(state_.c_str());
    // This program's bridge library (the drop-in beside solvic.dll) keeps
    // its unit in the same file as the tool's.
    SetEnvironmentVariableW(L"SOLVIC_VIRTUAL_STATE", state_.c_str());
    // An owner left over from this test ends soon after it.
    SetEnvironmentVariableW(L"SOLVIC_OWNER_IDLE_MS", L"2000");
  }
  void TearDown() override {
    usbClose();
    // The owner holds the state file's lock until it has no client.
    for (int i = 0; i < 100 && !DeleteFileW(state_.c_str()); ++i) Sleep(50);
    DeleteFileW((state_ + L".open").c_str());
  }

  // The tool sets HTPC mode to `on` while this program keeps calling.
  void toolSetsHtpcMode(bool on) {
    const HANDLE tool = startTool(state_, on ? L"set htpc-mode on" : L"set htpc-mode off");
    ASSERT_NE(tool, nullptr);
    int calls = 0;
    int failed = 0;
    while (WaitForSingleObject(tool, 0) == WAIT_TIMEOUT && calls < 100000) {
      ++calls;
      if (htpcMode() < 0) {
        ++failed;
        ADD_FAILURE() << "a call while the tool ran: " << lastFailure();
      }
    }
    EXPECT_EQ(exitStatus(tool), 0u) << "solvic.exe set htpc-mode";
    EXPECT_EQ(failed, 0) << "of " << calls << " calls while the tool ran";
    EXPECT_EQ(htpcMode(), on ? 1 : 0) << "the tool's setting, read here: one unit";
  }

  std::wstring state_;
};

TEST_F(SharingTest, ToolAndProgramShareOneUnitAndOutliveTheOwner) {
  ASSERT_TRUE(usbOpen()) << lastFailure();
  ASSERT_TRUE(setHtpcMode(SOLVIC_OFF)) << lastFailure();
  // The owner holds the unit open for this program's connection: a second
  // process's open of the state file's unit (this one's, past the owner) is
  // refused as the bridge refuses a device that another program holds.
  EXPECT_EQ(openDirectly(), kDeviceBusy);
  SolvicUnitOwner owner{};
  EXPECT_TRUE(solvicGetUnitOwner(&owner)) << lastFailure();
  EXPECT_NE(owner.pid, GetCurrentProcessId());
  EXPECT_EQ(owner.clients, 1u);
  EXPECT_STREQ(owner.program, "solvic-owner");

  ASSERT_NO_FATAL_FAILURE(toolSetsHtpcMode(true));
  ASSERT_NE(owner.pid, 0u) << "no owner to kill";

  // The owner killed: this program's next call goes on, with a new owner.
  const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, owner.pid);
  ASSERT_NE(process, nullptr);
  ASSERT_TRUE(TerminateProcess(process, 9));
  ASSERT_EQ(WaitForSingleObject(process, 10000), WAIT_OBJECT_0);
  CloseHandle(process);
  const ULONGLONG start = GetTickCount64();
  EXPECT_EQ(htpcMode(), 1) << lastFailure();
  const ULONGLONG tookMs = GetTickCount64() - start;
  std::printf("the first call after the owner was killed took %llu ms\n",
              static_cast<unsigned long long>(tookMs));
  SolvicUnitOwner next{};
  ASSERT_TRUE(solvicGetUnitOwner(&next)) << lastFailure();
  EXPECT_NE(next.pid, owner.pid);

  // And the tool's too.
  ASSERT_NO_FATAL_FAILURE(toolSetsHtpcMode(false));
  ASSERT_TRUE(usbClose());
  // With no program connected, the owner closes the unit, and it may be
  // opened directly again.
  std::int32_t status = -1;
  for (int i = 0; i < 100 && status != 0; ++i, Sleep(20)) status = openDirectly();
  EXPECT_EQ(status, 0);
}

}  // namespace
