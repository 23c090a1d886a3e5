// The frame every operation of the unit API runs in: one job on the worker,
// the library's messages and trace passed on to the pages, and a failed
// call's reply. Here too: the version and the connection, which say whether
// there is a unit at all (and, with --virtual, plugging it in and out). The
// operations by area are in unit_api_*.cpp.
#include "serve/unit_api.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/context.h"
#include "common/decode/hex.h"
#include "common/output/json_text.h"
#include "common/service/user_texts.h"
#include "common/trace.h"
#include "common/virtual_state.h"
#include "serve/json_input.h"
#include "solvic.h"

namespace solvic::cli::serve {
namespace {

using nlohmann::json;

std::string_view failureName(std::int32_t failure) {
  switch (failure) {
    case SOLVIC_FAILURE_NONE:
      return "unknown";
    case SOLVIC_FAILURE_ARGUMENT:
      return "argument";
    case SOLVIC_FAILURE_BRIDGE_LIBRARY:
      return "bridge_library";
    case SOLVIC_FAILURE_NO_UNIT:
      return "no_unit";
    case SOLVIC_FAILURE_OPEN:
      return "open";
    case SOLVIC_FAILURE_WRITE:
      return "write";
    case SOLVIC_FAILURE_NO_ANSWER:
      return "no_answer";
    case SOLVIC_FAILURE_SHORT_ANSWER:
      return "short_answer";
    case SOLVIC_FAILURE_REFUSED:
      return "refused";
    case SOLVIC_FAILURE_READ:
      return "read";
    default:
      return "unknown";
  }
}

// The HTTP status that fits a failure: the caller's fault, the unit's
// refusal, or the unit (or its bridge library) out of reach.
int httpStatusOf(std::int32_t failure, bool connected) {
  switch (failure) {
    case SOLVIC_FAILURE_ARGUMENT:
      return 400;
    case SOLVIC_FAILURE_SHORT_ANSWER:
    case SOLVIC_FAILURE_REFUSED:
      return 409;
    case SOLVIC_FAILURE_NONE:
      return connected ? 409 : 503;  // a library that gives no reason
    default:
      return 503;
  }
}

std::string_view directionName(SOLVIC_TRACE_DIRECTION direction) {
  switch (direction) {
    case SOLVIC_TRACE_SENT:
      return "sent";
    case SOLVIC_TRACE_RECEIVED:
      return "received";
    case SOLVIC_TRACE_OPENED:
      return "opened";
    case SOLVIC_TRACE_CLOSED:
      return "closed";
    default:
      return "unknown";
  }
}

std::string firmwareText(const std::array<unsigned char, SOLVIC_VERSION_SIZE>& bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    if (c == 0) break;
    text += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// How long a read of the version may take before the one kept answers.
constexpr std::chrono::milliseconds kVersionPatience{50};

std::string trimmedMessage(const char* text, std::size_t length) {
  std::string_view message(text, length);
  while (!message.empty() && (message.front() == '\n' || message.front() == ' '))
    message.remove_prefix(1);
  while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
    message.remove_suffix(1);
  return std::string(message);
}

}  // namespace

UnitApi::UnitApi(service::Worker& worker, EventHub& hub, std::optional<VirtualControls> virtualUnit)
    : worker_(worker), hub_(hub), virtual_(virtualUnit) {
  worker_.addListener([this](const service::ConnectionState& state) {
    // Another unit may be back, or the same one changed while away.
    forgetKept(true);
    hub_.publish({"connection", jsonText(json{{"connected", state.connected},
                                              {"reason", state.reason},
                                              {"detail", state.detail}})});
  });
}

UnitApi::~UnitApi() {
  try {
    worker_
        .submit([this] {
          solvicSetMessageHandler(nullptr, nullptr);
          if (traceListener_ >= 0) removeTraceListener(traceListener_);
        })
        .get();
  } catch (const std::future_error&) {
    // The worker has stopped: no call will reach the handlers any more.
  }
}

void UnitApi::attach() {
  worker_
      .submit([this] {
        solvicSetMessageHandler(&UnitApi::onMessage, this);
        traceListener_ = addTraceListener([this](const TraceEvent& event) {
          if (!hub_.hasTraceSubscribers()) return;
          hub_.publish({"trace", jsonText(json{{"direction", directionName(event.direction)},
                                               {"bytes", hexBytes(event.bytes, " ")},
                                               {"status", event.bridgeStatus},
                                               {"ms", event.millisecondsSinceStart},
                                               {"poll", polling_.load() || worker_.checking()}})});
        });
        // The version, kept from the start: the page's first call.
        std::array<unsigned char, SOLVIC_VERSION_SIZE> bytes{};
        if (getSolvicVersion(bytes.data())) {
          std::lock_guard lock(mutex_);
          firmware_.emplace(bytes.begin(), bytes.end());
        }
      })
      .get();
}

void UnitApi::forgetKept(bool firmwareToo) {
  std::lock_guard lock(mutex_);
  for (auto& kept : edids_) kept.reset();
  if (firmwareToo) firmware_.reset();
  ++keptGeneration_;
}

bool UnitApi::readEdidKept(int slot, std::vector<std::uint8_t>& bytes) {
  std::uint64_t generation;
  {
    std::lock_guard lock(mutex_);
    if (edids_[slot]) {
      bytes = *edids_[slot];
      return true;
    }
    generation = keptGeneration_;
  }
  bytes.assign(SOLVIC_EDID_SIZE, 0);
  const bool second = (slot & 1) != 0;
  const bool ok = slot < 2 ? getEdidTx(second, bytes.data()) : getEdidRx(second, bytes.data());
  if (!ok) return false;
  std::lock_guard lock(mutex_);
  if (generation == keptGeneration_) edids_[slot] = bytes;
  return true;
}

void UnitApi::publishChange(const std::string& name, json what, const std::string& by) {
  // What a change can alter of the EDIDs kept is not worth working out: the
  // next read reads them all again.
  if (name != "osd" && name != "osd-params" && name != "cec") forgetKept(false);
  const std::int64_t at = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
  what["by"] = by;
  what["at"] = at;
  {
    std::lock_guard lock(mutex_);
    if (name == "reset") lastSet_.clear();  // every setting is back to its power-on value
    const auto setting = what.find("setting");
    const auto value = what.find("value");
    if (name == "setting" && setting != what.end() && setting->is_string() && value != what.end() &&
        value->is_number_integer())
      lastSet_[setting->get<std::string>()] = {value->get<std::int32_t>(), at, by};
  }
  hub_.publish({name, jsonText(what)});
}

void UnitApi::onMessage(void* self, const char* text, std::size_t length) {
  auto& api = *static_cast<UnitApi*>(self);
  std::string message = trimmedMessage(text, length);
  std::fprintf(stderr, "solvic: library: %s\n", message.c_str());
  api.hub_.publish({"message", jsonText(json{{"text", message}})});
  api.messages_.push_back(std::move(message));
}

std::optional<UnitApi::Outcome> UnitApi::run(std::function<bool()> call, bool unreliableResult) {
  try {
    return submitCall(std::move(call), unreliableResult).get();
  } catch (const std::future_error&) {
    return std::nullopt;  // the worker is stopping
  }
}

std::future<UnitApi::Outcome> UnitApi::submitCall(std::function<bool()> call,
                                                  bool unreliableResult) {
  return worker_.submit([this, call = std::move(call), unreliableResult] {
    messages_.clear();
    Outcome outcome;
    outcome.ok = call();
    outcome.failure = solvicLastFailure();
    // Some exports report success whatever happened; their failure
    // reason tells the truth.
    if (unreliableResult && outcome.failure != SOLVIC_FAILURE_NONE) outcome.ok = false;
    if (!outcome.ok) outcome.reason = lastFailureReason();
    // Asked after every call: a change that the state file lost must
    // not be answered as kept (nor wait for the panel to stop).
    if (virtual_) outcome.stateNotKept = virtualStateWriteFailure();
    if (!outcome.stateNotKept.empty()) {
      outcome.ok = false;
      std::fprintf(stderr, "solvic: %s\n", outcome.stateNotKept.c_str());
      hub_.publish({"message", jsonText(json{{"text", outcome.stateNotKept}})});
    }
    outcome.messages = std::move(messages_);
    messages_.clear();
    return outcome;
  });
}

Reply UnitApi::failed(const std::string& what, const std::optional<Outcome>& outcome) const {
  if (!outcome) return {503, {{"error", "the server is stopping"}, {"failure", "stopping"}}};
  const bool connected = worker_.state().connected;
  if (!outcome->stateNotKept.empty())
    return {500,
            {{"error", what + ": the unit took it, but " + outcome->stateNotKept},
             {"detail", outcome->stateNotKept},
             {"failure", "state_file"},
             {"messages", outcome->messages},
             {"connected", connected}}};
  // The library's words, without its advice to programs (the worker takes
  // it); for a unit out of reach, what the user can do instead.
  const std::string detail = service::withoutCallAdvice(outcome->reason);
  std::string advice = service::whatTheUserCanDo(outcome->failure);
  return {httpStatusOf(outcome->failure, connected),
          {{"error", what + " failed: " + (advice.empty() ? detail : advice)},
           {"detail", detail},
           {"failure", failureName(outcome->failure)},
           {"messages", outcome->messages},
           {"connected", connected}}};
}

Reply UnitApi::version() {
  // Kept while the unit stays: the page asks at every start and every return.
  // Read every time, so that it says whether the unit answers; but beside a
  // slow read of the unit the version kept answers (it is the page's first
  // call at every start and every return, and does not change while the
  // unit stays). The late read fills what it was given, which it owns.
  auto read = std::make_shared<std::array<unsigned char, SOLVIC_VERSION_SIZE>>();
  std::optional<std::vector<unsigned char>> kept;
  std::uint64_t generation;
  {
    std::lock_guard lock(mutex_);
    kept = firmware_;
    generation = keptGeneration_;
  }
  std::array<unsigned char, SOLVIC_VERSION_SIZE> bytes{};
  std::optional<Outcome> outcome;
  try {
    std::future<Outcome> reading =
        submitCall([read] { return getSolvicVersion(read->data()); }, false);
    if (kept && kept->size() == bytes.size() &&
        reading.wait_for(kVersionPatience) != std::future_status::ready) {
      std::copy(kept->begin(), kept->end(), bytes.begin());
      outcome = Outcome{};
      outcome->ok = true;
    } else {
      outcome = reading.get();
      bytes = *read;
    }
  } catch (const std::future_error&) {
    // the worker is stopping: answered below
  }
  if (!outcome || !outcome->ok) return failed("reading the firmware version", outcome);
  {
    std::lock_guard lock(mutex_);
    if (generation == keptGeneration_) firmware_.emplace(bytes.begin(), bytes.end());
  }
  return {
      200,
      {{"firmware", firmwareText(bytes)},
       {"bytes", hexBytes(bytes)},
       {"library", solvicLibraryVersion()},
       {"tool", std::to_string(SOLVIC_VERSION_MAJOR) + "." + std::to_string(SOLVIC_VERSION_MINOR) +
                    "." + std::to_string(SOLVIC_VERSION_PATCH)},
       {"virtual", virtual_.has_value()},
       {"connected", worker_.state().connected}}};
}

Reply UnitApi::connection() {
  const service::ConnectionState state = worker_.state();
  return {200,
          {{"connected", state.connected},
           {"reason", state.reason},
           {"detail", state.detail},
           {"virtual", virtual_.has_value()}}};
}

Reply UnitApi::plugVirtual(const json& body) {
  if (!virtual_)
    return {
        404,
        {{"error", "only the virtual unit can be unplugged from here"}, {"failure", "not_found"}}};
  std::string reason;
  auto plugged = switchField(body, "plugged", std::nullopt, reason);
  if (!plugged) return badInput(reason);
  const bool wanted = *plugged;
  auto outcome = run([&] {
    virtual_->setPlugged(wanted);
    return true;
  });
  if (!outcome || !outcome->ok) return failed("plugging the virtual unit", outcome);
  return {200, {{"plugged", wanted}}};
}

}  // namespace solvic::cli::serve
