/*
 * Builds, serialises, checks and compares the records with which instances contend for an id.
 * thisInstance() gathers the host, process, time and token; recordPayload() writes a record as
 * JSON, parseRecord() turns another's payload back into one, and judge() weighs the two. Nothing
 * is stored between calls, so the caller keeps its own record, whose holding flag starts out
 * false.
 */
#include "mqtt/instance_claim.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>
#include <random>

#include "common/output/json_text.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace solvic::cli::mqtt {
namespace {

// Bounds both what hostName() takes from the environment and what text() accepts, so a name cut to
// this length passes the other side's length check.
constexpr std::size_t kMaxFieldBytes = 255;
constexpr std::size_t kMaxIdLength = 32;

std::string hostName() {
  if (const char* given = std::getenv("SOLVIC_MQTT_HOST_NAME"); given != nullptr && *given) {
    return std::string(given).substr(0, kMaxFieldBytes);
  }
#if defined(_WIN32)
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  // On input the size of the buffer, on success the length of the name without its terminator.
  DWORD size = sizeof name;
  if (GetComputerNameA(name, &size)) return std::string(name, size);
#else
  // The array is zeroed and gethostname() gets one byte less than its size, so even a name
  // truncated without a terminator ends in '\0'.
  char name[kMaxFieldBytes + 1] = {};
  if (gethostname(name, sizeof name - 1) == 0 && name[0] != '\0') return name;
#endif
  return "unknown";
}

long long processId() {
#if defined(_WIN32)
  return static_cast<long long>(GetCurrentProcessId());
#else
  return static_cast<long long>(getpid());
#endif
}

// Fixed-width, zero-padded fields make text order equal time order, which precedes() relies on:
// "21:40:09.050Z" sorts before "21:40:10.000Z".
std::string utcNow() {
  const auto now = std::chrono::system_clock::now();
  const auto milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm utc{};
#if defined(_WIN32)
  gmtime_s(&utc, &seconds);
#else
  gmtime_r(&seconds, &utc);
#endif
  char text[80];  // room for any int the fields could hold
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(milliseconds));
  return text;
}

std::string randomToken() {
  std::random_device source;
  std::uniform_int_distribution<std::uint32_t> half;
  // Two 32-bit halves of eight hex digits each, zero-padded, plus the terminator.
  char text[17];
  std::snprintf(text, sizeof text, "%08x%08x", static_cast<unsigned>(half(source)),
                static_cast<unsigned>(half(source)));
  return text;
}

// `into` may already be overwritten when this returns false, as with an overlong string, so the
// caller must then drop the record, as parseRecord() does.
bool text(const nlohmann::json& object, const char* key, std::string& into) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return false;
  into = found->get<std::string>();
  return !into.empty() && into.size() <= kMaxFieldBytes;
}

// Who goes on when two are equal in role: the earlier start, else the
// smaller token.
bool precedes(const InstanceRecord& a, const InstanceRecord& b) {
  if (a.started != b.started) return a.started < b.started;
  return a.token < b.token;
}

}  // namespace

InstanceRecord thisInstance() { return {hostName(), processId(), utcNow(), randomToken(), false}; }

std::string recordPayload(const InstanceRecord& record) {
  const nlohmann::json object = {{"host", record.host},
                                 {"pid", record.pid},
                                 {"started", record.started},
                                 {"token", record.token},
                                 {"state", record.holding ? "holding" : "claiming"}};
  return jsonText(object);
}

std::optional<InstanceRecord> parseRecord(std::string_view payload) {
  if (payload.empty() || payload.size() > kMaxRecordBytes) return std::nullopt;
  // With exceptions turned off, malformed JSON gives a discarded value, which is_object() rejects
  // below.
  const auto object = nlohmann::json::parse(payload, nullptr, false);
  if (!object.is_object()) return std::nullopt;
  InstanceRecord record;
  std::string state;
  if (!text(object, "host", record.host) || !text(object, "started", record.started) ||
      !text(object, "token", record.token) || !text(object, "state", state)) {
    return std::nullopt;
  }
  if (state != "holding" && state != "claiming") return std::nullopt;
  record.holding = state == "holding";
  const auto pid = object.find("pid");
  if (pid == object.end() || !pid->is_number_integer()) return std::nullopt;
  record.pid = pid->get<long long>();
  return record;
}

ClaimVerdict judge(const InstanceRecord& mine, const InstanceRecord& other) {
  // Tokens are compared rather than host and pid, since a restarted process may get the same pid
  // again.
  if (other.token == mine.token) return ClaimVerdict::kIgnore;
  // The one already serving is not disturbed by a newcomer, whatever the
  // clocks of the two hosts say.
  if (mine.holding != other.holding) {
    return mine.holding ? ClaimVerdict::kKeep : ClaimVerdict::kYield;
  }
  // Both have the same role here and their tokens differ, so swapping the arguments swaps the
  // verdict: a start at 21:40:00.123Z keeps against 21:40:05.000Z, while the other side yields.
  return precedes(mine, other) ? ClaimVerdict::kKeep : ClaimVerdict::kYield;
}

std::string describeInstance(const InstanceRecord& record) {
  // The fields come from the broker: nothing in them may break the log line.
  const auto printable = [](std::string field) {
    for (char& c : field) {
      // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
      // letters would turn into '?'.
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    return field;
  };
  return "host " + printable(record.host) + ", pid " + std::to_string(record.pid) + ", started " +
         printable(record.started);
}

// "studio 2.example" gives "studio-2". Without a dot, find() returns npos and the whole name is
// used; a name that starts with a dot leaves nothing and gives "unit".
std::string idForHost(std::string_view host) {
  // A domain name's first label is the host's own name.
  host = host.substr(0, host.find('.'));
  std::string id;
  for (char c : host) {
    if (id.size() == kMaxIdLength) break;
    const bool fits = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '-';
    id += fits ? c : '-';
  }
  return id.empty() ? "unit" : id;
}

}  // namespace solvic::cli::mqtt
