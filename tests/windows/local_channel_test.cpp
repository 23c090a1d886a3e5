// The channel to a shared unit's owner on Windows, a named pipe, driven
// through its interface in one process: who may listen, who connects, the
// access list, the transfers and their deadlines, a shut-down channel, many
// clients at once, and the start of a program with awkward arguments (this
// program itself, which reports what it received).
#include <windows.h>

#include <aclapi.h>
#include <gtest/gtest.h>
#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "share/local_channel.h"
#include "share/windows_command_line.h"

namespace solvic::share {
namespace {

// As the started copy of this program: writes the arguments it received
// (after its name), one a line, and whether it has standard handles, to the
// file named by the environment variable the parent set.
constexpr char kReportVariable[] = "SOLVIC_CHANNEL_TEST_REPORT";

// The length -1 makes the conversion include the terminating null, so `out` is a complete C
// string. Text that needs more than 4096 bytes with its null makes the call return 0 and comes
// back as an empty string.
std::string utf8Of(const wchar_t* text) {
  char out[4096];
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, out, sizeof out, nullptr, nullptr);
  return n > 0 ? std::string(out) : std::string();
}

// Splits the raw UTF-16 command line instead of using main's argv, which has passed through the
// ANSI code page and could lose characters. The result becomes the process's exit status: 1 if the
// report cannot be opened or the line cannot be split.
int reportArguments(const char* reportPath) {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  FILE* report = std::fopen(reportPath, "wb");
  if (report == nullptr || arguments == nullptr) return 1;
  // GetStdHandle answers null when the process has no such handle and INVALID_HANDLE_VALUE when
  // the call fails; both count as having none.
  const bool handles = GetStdHandle(STD_OUTPUT_HANDLE) != nullptr &&
                       GetStdHandle(STD_OUTPUT_HANDLE) != INVALID_HANDLE_VALUE;
  std::fprintf(report, "handles %d\n", handles ? 1 : 0);
  // The brackets make an empty argument or a trailing space visible in the report, and the parent
  // looks for the closing one while it waits.
  for (int i = 1; i < count; ++i) std::fprintf(report, "[%s]\n", utf8Of(arguments[i]).c_str());
  std::fclose(report);
  // The array and its strings are one allocation, so a single LocalFree releases both.
  LocalFree(arguments);
  return 0;
}

// A fresh unit key per test, so that no two tests (nor two runs at once)
// meet at one pipe.
std::string uniqueKey(const char* name) {
  return std::string("channel test ") + name + " " + std::to_string(GetCurrentProcessId());
}

// A failure here is recorded but does not stop the caller, since gtest's fatal assertions cannot
// be used in a function that returns a value.
Rendezvous rendezvousOf(const std::string& key) {
  Rendezvous rendezvous;
  char reason[kReasonCapacity] = {};
  EXPECT_EQ(rendezvousFor(key.data(), key.size(), true, rendezvous, reason, sizeof reason),
            ChannelResult::ok)
      << reason;
  return rendezvous;
}

// An owner listening at `key`'s rendezvous, and a connected pair of ends.
struct Pair {
  Listener listener;
  ChannelHandle client = kNoChannel;
  ChannelHandle server = kNoChannel;
  // Runs also when an assertion leaves the test early. A test that closes an end itself must set
  // that field to kNoChannel, or the same handle would be closed twice.
  ~Pair() {
    closeChannel(client);
    closeChannel(server);
    closeListener(listener);
  }
};

// Runs on one thread, so the client has to connect to the instance that the claim created before
// anyone accepts it. A fatal assertion leaves only this function, which is why callers wrap it in
// ASSERT_NO_FATAL_FAILURE.
void connectPair(const char* name, Pair& pair) {
  const Rendezvous rendezvous = rendezvousOf(uniqueKey(name));
  char reason[kReasonCapacity] = {};
  ASSERT_EQ(claimRendezvous(rendezvous, pair.listener, reason, sizeof reason), ClaimResult::claimed)
      << reason;
  ASSERT_EQ(connectOwner(rendezvous, 2000, pair.client, reason, sizeof reason), ChannelResult::ok)
      << reason;
  ASSERT_EQ(acceptClient(pair.listener, 2000, pair.server), ChannelResult::ok);
}

TEST(LocalChannelTest, RendezvousNamesThisUsersPipeAndTheKeysHash) {
  const std::string key = "C:\\units\\rack.state";
  const Rendezvous rendezvous = rendezvousOf(key);
  // Sixteen hex digits and the terminating null.
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx",
                static_cast<unsigned long long>(keyHash(key.data(), key.size())));
  const std::string address = rendezvous.address;
  // Only the two ends of the address are compared, because the rest of the security identifier in
  // the middle depends on who runs the test.
  EXPECT_EQ(address.rfind("\\\\.\\pipe\\solvic-S-1-", 0), 0u) << address;
  EXPECT_EQ(address.substr(address.size() - 17), std::string("-") + hash);
  // The nine characters skipped are the pipe prefix `\\.\pipe\`, so the lock carries the same name
  // as the pipe, in the session's Local namespace.
  EXPECT_EQ(std::string(rendezvous.lock), "Local\\" + address.substr(9));
  // Another key, another pipe.
  EXPECT_STRNE(rendezvousOf(key + "2").address, rendezvous.address);
}

TEST(LocalChannelTest, OneOwnerAtATimeAndTheNextOnceItLeaves) {
  const Rendezvous rendezvous = rendezvousOf(uniqueKey("one owner"));
  char reason[kReasonCapacity] = {};
  ChannelHandle client = kNoChannel;
  // A missing owner is reported as closed, not as timedOut, which lets a caller tell it from an
  // owner that is slow to answer.
  EXPECT_EQ(connectOwner(rendezvous, 200, client, reason, sizeof reason), ChannelResult::closed);
  EXPECT_NE(std::strstr(reason, "no owner listens at"), nullptr) << reason;

  Listener first;
  ASSERT_EQ(claimRendezvous(rendezvous, first, reason, sizeof reason), ClaimResult::claimed)
      << reason;
  Listener second;
  EXPECT_EQ(claimRendezvous(rendezvous, second, reason, sizeof reason), ClaimResult::taken);
  // The refused claim leaves no handle behind, so the same Listener can be used for the claim that
  // succeeds below.
  EXPECT_EQ(second.listening, kNoChannel);
  closeListener(first);
  EXPECT_EQ(connectOwner(rendezvous, 200, client, reason, sizeof reason), ChannelResult::closed);
  ASSERT_EQ(claimRendezvous(rendezvous, second, reason, sizeof reason), ClaimResult::claimed)
      << reason;
  closeListener(second);
}

// The pipe's access list holds one entry: this user, allowed.
TEST(LocalChannelTest, PipeIsOpenToThisUserAlone) {
  Pair pair;
  ASSERT_NO_FATAL_FAILURE(connectPair("access list", pair));
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // `acl` points into the memory of `descriptor`: only the descriptor is freed, and not before the
  // last use of the entry.
  ASSERT_EQ(
      GetSecurityInfo(reinterpret_cast<HANDLE>(pair.server), SE_KERNEL_OBJECT,
                      DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl, nullptr, &descriptor),
      static_cast<DWORD>(ERROR_SUCCESS));
  // A null list would mean that everybody has full access, the opposite of an empty one, so it is
  // ruled out before the entries are counted.
  ASSERT_NE(acl, nullptr);
  ASSERT_EQ(acl->AceCount, 1);
  void* entry = nullptr;
  ASSERT_TRUE(GetAce(acl, 0, &entry));
  const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
  EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  // TOKEN_USER begins with a pointer, hence the alignment; the identifier it points to is stored
  // behind it in the same buffer.
  alignas(8) unsigned char user[256];
  DWORD length = 0;
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, user, sizeof user, &length));
  CloseHandle(token);
  // SidStart is the first word of the identifier embedded in the entry, so its address serves as
  // the SID. EqualSid takes non-const pointers but changes nothing.
  EXPECT_TRUE(EqualSid(const_cast<DWORD*>(&allowed->SidStart),
                       reinterpret_cast<TOKEN_USER*>(user)->User.Sid));
  LocalFree(descriptor);
}

TEST(LocalChannelTest, BothEndsSeeThisUserAndThisProcess) {
  Pair pair;
  ASSERT_NO_FATAL_FAILURE(connectPair("peers", pair));
  std::uint32_t pid = 0;
  EXPECT_TRUE(peerIsThisUser(pair.server, pid));
  EXPECT_EQ(pid, thisProcessId());
  // Cleared so that the second check cannot pass on the first one's value.
  pid = 0;
  EXPECT_TRUE(peerIsThisUser(pair.client, pid));
  EXPECT_EQ(pid, GetCurrentProcessId());
}

TEST(LocalChannelTest, TransfersKeepTheirBytesAndDeadlines) {
  Pair pair;
  ASSERT_NO_FATAL_FAILURE(connectPair("transfers", pair));
  std::uint8_t buffer[2048] = {};
  // A value no call below should give, so that the 0 expected later must have been written by
  // receiveAvailable.
  std::size_t got = 99;
  // Nothing there: a receive waits out its deadline, a look finds nothing.
  const ULONGLONG start = GetTickCount64();
  EXPECT_EQ(receiveExact(pair.server, buffer, 4, 100), ChannelResult::timedOut);
  // The tick count advances in steps of some 10 to 16 ms, so a full wait of 100 ms can measure
  // slightly less.
  EXPECT_GE(GetTickCount64() - start, 90u);
  EXPECT_EQ(receiveAvailable(pair.server, buffer, sizeof buffer, got), ChannelResult::ok);
  EXPECT_EQ(got, 0u);

  // More than a pipe buffer's worth, in both directions.
  std::vector<std::uint8_t> message(6000);
  // The values wrap at 256 (byte 37 is 259 - 256 = 3) and differ within each run of 256, so lost
  // or swapped bytes show up in the comparison.
  for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<std::uint8_t>(i * 7);
  // The send has its own thread because it may be unable to finish until the other end reads; on
  // one thread it could wait until its deadline. No fatal assertion may stand before the join,
  // since destroying a joinable thread ends the program.
  std::thread sender([&] {
    EXPECT_EQ(sendAll(pair.client, message.data(), message.size(), 2000), ChannelResult::ok);
  });
  std::vector<std::uint8_t> received(message.size());
  EXPECT_EQ(receiveExact(pair.server, received.data(), received.size(), 2000), ChannelResult::ok);
  sender.join();
  EXPECT_EQ(received, message);

  const std::uint8_t answer[] = {1, 2, 3};
  ASSERT_EQ(sendAll(pair.server, answer, sizeof answer, 1000), ChannelResult::ok);
  // receiveAvailable does not wait, so the bytes get a moment to arrive.
  Sleep(20);
  // There is room for two of the three bytes; the third must stay in the pipe for the next call
  // instead of being dropped with the rest of the message.
  EXPECT_EQ(receiveAvailable(pair.client, buffer, 2, got), ChannelResult::ok);
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(receiveAvailable(pair.client, buffer + 2, sizeof buffer, got), ChannelResult::ok);
  EXPECT_EQ(got, 1u);
  EXPECT_EQ(std::memcmp(buffer, answer, 3), 0);

  // What was sent before the close still arrives, then the end is closed.
  ASSERT_EQ(sendAll(pair.server, answer, sizeof answer, 1000), ChannelResult::ok);
  closeChannel(pair.server);
  pair.server = kNoChannel;
  EXPECT_EQ(receiveExact(pair.client, buffer, 3, 1000), ChannelResult::ok);
  EXPECT_EQ(receiveExact(pair.client, buffer, 1, 1000), ChannelResult::closed);
  EXPECT_EQ(receiveAvailable(pair.client, buffer, sizeof buffer, got), ChannelResult::closed);
  EXPECT_EQ(sendAll(pair.client, answer, sizeof answer, 1000), ChannelResult::closed);
}

TEST(LocalChannelTest, ShutDownWakesAWaitingReceiveAndRefusesTheNext) {
  Pair pair;
  ASSERT_NO_FATAL_FAILURE(connectPair("shut down", pair));
  std::atomic<int> result{-1};
  // Without a deadline, only the shutdown can end this receive; if it did not, the join below
  // would hang.
  std::thread waiting([&] {
    std::uint8_t byte = 0;
    result = static_cast<int>(receiveExact(pair.server, &byte, 1, kNoDeadline));
  });
  // Gives the thread time to block in its receive. A shutdown that came first would test only the
  // refusal of a later receive.
  Sleep(100);
  shutDownChannel(pair.server);
  waiting.join();
  EXPECT_EQ(result.load(), static_cast<int>(ChannelResult::closed));
  std::uint8_t byte = 0;
  EXPECT_EQ(receiveExact(pair.server, &byte, 1, 2000), ChannelResult::closed);
  // The other end still works until the owner closes its end.
  EXPECT_EQ(receiveExact(pair.client, &byte, 1, 50), ChannelResult::timedOut);
}

// Clients that come at once wait for the owner's next instance rather than
// finding the pipe busy.
TEST(LocalChannelTest, ManyClientsAtOnceAreAllTaken) {
  const Rendezvous rendezvous = rendezvousOf(uniqueKey("many"));
  Listener listener;
  char reason[kReasonCapacity] = {};
  ASSERT_EQ(claimRendezvous(rendezvous, listener, reason, sizeof reason), ClaimResult::claimed);
  constexpr int kClients = 40;
  // Sized before the threads start and not resized while they run, so each thread can write its
  // own element without a lock.
  std::vector<ChannelHandle> clients(kClients, kNoChannel);
  std::atomic<int> connected{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i) {
    threads.emplace_back([&, i] {
      char why[kReasonCapacity] = {};
      if (connectOwner(rendezvous, 5000, clients[i], why, sizeof why) == ChannelResult::ok)
        ++connected;
    });
  }
  std::vector<ChannelHandle> accepted;
  const ULONGLONG start = GetTickCount64();
  // The short accept timeout lets the loop check the overall limit often. That limit of 10 s
  // exceeds the clients' 5 s.
  while (accepted.size() < kClients && GetTickCount64() - start < 10000) {
    ChannelHandle server = kNoChannel;
    if (acceptClient(listener, 100, server) == ChannelResult::ok) accepted.push_back(server);
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(connected.load(), kClients);
  EXPECT_EQ(accepted.size(), static_cast<std::size_t>(kClients));
  for (ChannelHandle channel : clients) closeChannel(channel);
  for (ChannelHandle channel : accepted) closeChannel(channel);
  closeListener(listener);
}

// The command line, read back by the system's own splitter.
TEST(LocalChannelTest, CommandLineArgumentsComeBackWhole) {
  // A backslash counts as an escape only in a run before a quote. The third case's final backslash
  // needs care only if the argument is quoted; the last case has a space and must be quoted, so
  // its two final backslashes become four before the closing quote. The two before the inner quote
  // in the fifth case become five.
  const wchar_t* const cases[] = {
      L"C:\\plain\\SiUSBXp.dll",     L"C:\\with space\\x.dll", L"C:\\trailing\\",
      L"C:\\quote\"inside",          L"back\\\\\"slashes",     L"",
      L"\\\\server\\share\\a b\\\\",
  };
  for (const wchar_t* argument : cases) {
    wchar_t text[512];
    CommandLine<wchar_t> line(text, 512);
    ASSERT_TRUE(line.addProgram(L"C:\\Program Files\\solvic\\solvic-owner.exe"));
    ASSERT_TRUE(line.addArgument(argument));
    int count = 0;
    wchar_t** split = CommandLineToArgvW(text, &count);
    ASSERT_NE(split, nullptr);
    ASSERT_EQ(count, 2) << utf8Of(text);
    EXPECT_STREQ(split[0], L"C:\\Program Files\\solvic\\solvic-owner.exe");
    EXPECT_STREQ(split[1], argument) << utf8Of(text);
    LocalFree(split);
  }
  wchar_t text[16];
  CommandLine<wchar_t> tooLong(text, 16);
  EXPECT_FALSE(tooLong.addProgram(L"C:\\a\\much\\longer\\name.exe"));
  CommandLine<wchar_t> quoted(text, 16);
  // This path would fit in 16 characters. It is refused for its quote, which the splitter's rules
  // for the program name offer no way to escape.
  EXPECT_FALSE(quoted.addProgram(L"C:\\a\"b"));
}

std::wstring ownPath() {
  wchar_t path[4096];
  const DWORD length = GetModuleFileNameW(nullptr, path, 4096);
  return std::wstring(path, length);
}

// A file that cannot be opened reads as empty, which lets the caller poll for one that does not
// exist yet.
std::string readFile(const std::string& path) {
  std::string text;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    char chunk[512];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, n);
    std::fclose(file);
  }
  return text;
}

TEST(LocalChannelTest, OwnerProgramIsBesideThisModuleOrTheOverride) {
  char path[1024];
  // A value inherited from the caller's environment would take the place of the lookup beside the
  // module.
  SetEnvironmentVariableW(L"SOLVIC_OWNER_PROGRAM", nullptr);
  std::wstring expected = ownPath();
  expected = expected.substr(0, expected.find_last_of(L"\\/") + 1) + L"solvic-owner.exe";
  DeleteFileW(expected.c_str());
  EXPECT_FALSE(ownerProgramPath(path, sizeof path));  // none there: no owner to start
  // An empty file is enough, as the program is only looked up here, not started. CREATE_NEW fails
  // if the deletion above left a file behind.
  const HANDLE file = CreateFileW(expected.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  EXPECT_TRUE(ownerProgramPath(path, sizeof path));
  EXPECT_EQ(std::string(path), utf8Of(expected.c_str()));
  // An empty string sets the variable to nothing, whereas null removes it; the two must lead to
  // different answers.
  SetEnvironmentVariableW(L"SOLVIC_OWNER_PROGRAM", L"");
  EXPECT_FALSE(ownerProgramPath(path, sizeof path));  // set and empty: start none
  DeleteFileW(expected.c_str());

  SetEnvironmentVariableW(L"SOLVIC_OWNER_PROGRAM", L"C:\\tests\\\u00e9t\u00e9\\owner.exe");
  ASSERT_TRUE(ownerProgramPath(path, sizeof path));
  EXPECT_STREQ(path, "C:\\tests\\\xc3\xa9t\xc3\xa9\\owner.exe");
  EXPECT_FALSE(ownerProgramPath(path, 8));  // does not fit
  SetEnvironmentVariableW(L"SOLVIC_OWNER_PROGRAM", nullptr);
}

// The started program gets the bridge library's path as one argument,
// whatever it holds, the caller's environment, and no standard handles.
TEST(LocalChannelTest, SpawnedOwnerGetsItsArgumentWholeAndNoHandles) {
  char temporary[MAX_PATH];
  ASSERT_GT(GetTempPathA(sizeof temporary, temporary), 0u);
  const std::string report =
      std::string(temporary) + "solvic-channel-test-" + std::to_string(GetCurrentProcessId());
  DeleteFileA(report.c_str());
  // Set before the start because the child receives a copy of the environment. The variable makes
  // main report its arguments; without it the child would run the tests itself.
  SetEnvironmentVariableA(kReportVariable, report.c_str());
  const std::string program = utf8Of(ownPath().c_str());
  const char bridge[] = "C:\\with space\\\"quoted\" \\\\ \xc3\xa9\\SiUSBXp.dll\\";
  char reason[kReasonCapacity] = {};
  ASSERT_TRUE(spawnOwner(program.c_str(), bridge, reason, sizeof reason)) << reason;
  SetEnvironmentVariableA(kReportVariable, nullptr);
  std::string text;
  // Waits up to 200 times 50 ms, 10 s in all, for a line end after the first closing bracket.
  // While there is no bracket, the inner search gives npos and the outer one finds nothing, so the
  // loop goes on.
  for (int i = 0; i < 200 && text.find('\n', text.find(']')) == std::string::npos; ++i) {
    Sleep(50);
    text = readFile(report);
  }
  EXPECT_EQ(text, std::string("handles 0\n[--bridge]\n[") + bridge + "]\n");
  DeleteFileA(report.c_str());

  EXPECT_FALSE(spawnOwner("solvic-owner.exe", nullptr, reason, sizeof reason));
  EXPECT_NE(std::strstr(reason, "is not a full path"), nullptr) << reason;
  EXPECT_FALSE(spawnOwner("C:\\nowhere\\solvic-owner.exe", nullptr, reason, sizeof reason));
  EXPECT_NE(std::strstr(reason, "cannot start the owner program C:\\nowhere"), nullptr) << reason;
}

}  // namespace
}  // namespace solvic::share

int main(int argc, char** argv) {
  char report[1024];
  // The call returns 0 for an unset or empty variable and the size needed for one that does not
  // fit, so both bounds are checked. This comes before gtest starts, so the child runs no tests.
  const DWORD length =
      GetEnvironmentVariableA(solvic::share::kReportVariable, report, sizeof report);
  if (length > 0 && length < sizeof report) return solvic::share::reportArguments(report);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
