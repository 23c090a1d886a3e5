#include "mqtt/mqtt_service.h"

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <utility>

#include "common/context.h"
#include "common/output/json_text.h"
#include "mqtt/entities.h"
#include "mqtt/failure_reason.h"
#include "mqtt/message_log.h"
#include "mqtt/payload.h"
#include "solvic.h"

namespace solvic::cli::mqtt {
namespace {

constexpr const char* kOnline = "online";
constexpr const char* kOffline = "offline";
// Commands waiting for the unit beyond this many are refused: a flood of
// messages must not pile up without end.
constexpr int kMaxCommandsInFlight = 32;
// Anyone on the broker may say "online" for Home Assistant: at most one
// republication per interval.
constexpr auto kRepublishInterval = std::chrono::seconds(5);

std::string signalName(int number) {
  switch (number) {
#if defined(_WIN32)
    // The console's events, as the signal watcher passes them on.
    case SIGINT:
      return "Ctrl-C";
    case SIGBREAK:
      return "Ctrl-Break";
    case SIGTERM:
      return "the console closing";
#else
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGUSR1:
      return "SIGUSR1";
    case SIGUSR2:
      return "SIGUSR2";
#endif
  }
  return "signal " + std::to_string(number);
}

bool stopsTheService(int number) {
#if defined(_WIN32)
  if (number == SIGBREAK) return true;
#endif
  return number == SIGTERM || number == SIGINT;
}

}  // namespace

MqttService::MqttService(ServiceSettings settings)
    : settings_(std::move(settings)),
      republish_(settings_.republishSpread, kRepublishInterval, systemRandom(),
                 [] { return std::chrono::steady_clock::now(); }) {
  settings_.client.will = {settings_.topics.availability(), kOffline, true};
}

void MqttService::unitConnectionChanged(bool connected, std::string reason) {
  events_.push(UnitLink{connected, std::move(reason)});
}

void MqttService::signalArrived(int signal) { events_.push(Signal{signal}); }

int MqttService::run(UnitAccess unit) {
  unit_ = std::move(unit);
  ClientEvents callbacks;
  callbacks.connected = [this] { events_.push(BrokerUp{}); };
  callbacks.disconnected = [this](const std::string& reason) { events_.push(BrokerDown{reason}); };
  callbacks.message = [this](const std::string& topic, std::string_view payload, bool retained) {
    // Keep one byte more than any valid payload: enough to refuse the rest.
    const std::size_t keep =
        (topic == settings_.topics.instance() ? kMaxRecordBytes : kMaxPayloadBytes) + 1;
    events_.push(Incoming{topic, std::string(payload.substr(0, keep)), payload.size(), retained});
  };
  callbacks.published = [this](int messageId) { events_.push(Published{messageId}); };
  callbacks.libraryLog = [this](const std::string& line) { events_.push(LibraryNote{line}); };

  client_.emplace(settings_.client, std::move(callbacks));
  // The client keeps its own copy of the password; ours goes.
  settings_.client.password.assign(settings_.client.password.size(), '\0');
  settings_.client.password.clear();
  std::string reason;
  if (!client_->start(reason)) {
    logEvent(reason);
    return kExitFailed;
  }
  logEvent("connecting to " + settings_.client.broker.text() + " as " +
           (settings_.client.username.empty() ? std::string("an anonymous client")
                                              : "user " + settings_.client.username) +
           ", client id " + settings_.client.clientId + ", unit id " + settings_.topics.id());

  auto nextPoll = std::chrono::steady_clock::now();
  while (!stopping_) {
    auto event = events_.popUntil(std::min(republish_.dueOr(nextPoll), claimDeadline()));
    if (republish_.takeDue()) publishEverything();
    if (!event) {
      if (std::chrono::steady_clock::now() >= claimDeadline()) {
        settleClaim();
        continue;
      }
      if (std::chrono::steady_clock::now() < nextPoll) continue;
      startPoll();
      nextPoll = std::chrono::steady_clock::now() + settings_.pollInterval;
      continue;
    }
    std::visit([this](auto& e) { handle(e); }, *event);
  }
  stopCleanly();
  return exitStatus_;
}

void MqttService::startPoll() {
  if (pollInFlight_) return;
  pollInFlight_ = true;
  unit_.submit([this] { events_.push(PollDone{readSensors()}); });
}

void MqttService::handle(BrokerUp&) {
  brokerReasons_.clear();
  // The connection made again for the last will once the id was ours is no
  // news.
  if (!std::exchange(reconnectingWithWill_, false)) {
    logEvent("connected to " + settings_.client.broker.text());
  }
  // Nothing of the unit goes out, nor does a command come in, before the id
  // is known to be ours.
  if (!startClaim()) brokerReady();
}

void MqttService::brokerReady() {
  brokerUp_ = true;
  client_->subscribe(settings_.topics.commandSubscription());
  client_->subscribe(settings_.topics.homeAssistantStatus());
  // The broker may have lost everything (a restart without persistence).
  configsFirmware_.reset();
  // After a loss every instance on the broker is back at about this moment:
  // each waits a random time of its own before its burst. The availability
  // alone is no burst: it goes now, so that the unit is back at once.
  if (!republish_.brokerConnected()) return publishEverything();
  logEvent("publishing everything again in " + std::to_string(republish_.waitLeft().count()) +
           " ms");
  if (const auto found = published_.find(settings_.topics.availability());
      found != published_.end()) {
    client_->publish({found->first, found->second, true});
  }
}

void MqttService::handle(BrokerDown& down) {
  // Each failed attempt is news only when it fails in a new way.
  if (brokerUp_) brokerReasons_.clear();
  if (brokerReasons_.insert(down.reason).second) {
    logEvent("broker " + settings_.client.broker.text() + ": " + down.reason +
             (brokerUp_ ? "; reconnecting with back-off" : "; trying again with back-off"));
  }
  brokerUp_ = false;
  reconnectingWithWill_ = false;
  claimDeadline_ = std::chrono::steady_clock::time_point::max();  // claimed again on reconnection
}

void MqttService::handle(LibraryNote& note) {
  // Told once per outage (or once while connected), like the broker's reasons.
  if (brokerReasons_.insert(note.line).second) {
    logEvent("broker " + settings_.client.broker.text() + ": " + note.line);
  }
}

void MqttService::handle(Incoming& message) {
  if (handleClaimTopics(message)) return;
  if (message.topic == settings_.topics.homeAssistantStatus()) {
    // Every unit hears it at once: each publishes after a random delay.
    if (message.payload == kOnline && republish_.homeAssistantOnline()) {
      logEvent("Home Assistant came online: publishing again in " +
               std::to_string(republish_.waitLeft().count()) + " ms");
    }
    return;
  }
  const auto object = settings_.topics.objectOfCommand(message.topic);
  if (!object) return;
  if (message.retained) {
    // A command kept by the broker would run again at every start and every
    // reconnection: someone published it with the retain flag by mistake.
    publishError(message.topic, message.payload,
                 "a retained command is ignored: publish commands without the retain flag, and "
                 "clear this one by publishing an empty retained message to " +
                     message.topic);
    return;
  }
  runCommand(message.topic, message.payload, message.size, *object);
}

void MqttService::runCommand(const std::string& topic, const std::string& payload, std::size_t size,
                             const std::string& object) {
  if (commandsInFlight_ >= kMaxCommandsInFlight) {
    publishError(topic, payload, "too many commands waiting for the unit; try again");
    return;
  }
  std::string reason;
  if (object == kHotPlugObject) {
    if (!parsePressPayload(payload, size, reason)) {
      publishError(topic, payload, reason);
      return;
    }
    ++commandsInFlight_;
    unit_.submit([this, topic, payload, object] {
      const bool ok = setHotPlug();
      events_.push(CommandDone{topic, payload, object, ok, "", solvicLastFailure(),
                               ok ? "" : lastFailureReason(), stateNotKept()});
    });
    return;
  }

  const SettingRow* row = findSettingEntity(object);
  if (row == nullptr) {
    publishError(topic, payload, "no setting or button named '" + printablePayload(object) + "'");
    return;
  }
  const auto value = parseSettingPayload(*row, payload, size, reason);
  if (!value) {
    publishError(topic, payload, reason);
    return;
  }
  ++commandsInFlight_;
  unit_.submit([this, topic, payload, object, row, value = *value] {
    bool ok = row->apply(value);
    // Some exports report success whatever happened: the failure reason tells.
    if (row->resultUnreliable) ok = solvicLastFailure() == SOLVIC_FAILURE_NONE;
    events_.push(CommandDone{topic, payload, object, ok, ok ? statePayload(*row, value) : "",
                             solvicLastFailure(), ok ? "" : lastFailureReason(), stateNotKept()});
  });
}

void MqttService::handle(CommandDone& done) {
  --commandsInFlight_;
  // The unit took it, but a restart would lose it: the retained state must
  // not say it is kept.
  if (!done.stateNotKept.empty()) {
    publishError(done.topic, done.payload,
                 "the unit took " + done.object + " " + printablePayload(done.payload) + ", but " +
                     done.stateNotKept);
    return;
  }
  if (!done.ok) {
    publishError(done.topic, done.payload,
                 commandFailureReason(done.failure, done.object, done.payload), done.libraryText);
    return;
  }
  if (done.state.empty()) {
    logEvent(done.object + ": " + printablePayload(done.payload) + " done");
    return;
  }
  logEvent(done.object + " set to " + done.state);
  publish(settings_.topics.state(done.object), done.state, true);
}

std::string MqttService::stateNotKept() const {
  return unit_.stateNotKept ? unit_.stateNotKept() : std::string();
}

void MqttService::handle(UnitLink& link) {
  // A loss without a reason: a reading tells why, and decides.
  if (!link.connected && link.reason.empty()) {
    startPoll();
    return;
  }
  setUnitOnline(link.connected, link.reason);
}

void MqttService::handle(PollDone& poll) {
  pollInFlight_ = false;
  firstReadingDone_ = true;
  auto& reading = poll.reading;
  if (!reading.answered) {
    publishDiscoveryIfDue();
    setUnitOnline(false, reading.reason);
    return;
  }
  if (const auto firmware = reading.values.find("firmware");
      firmware != reading.values.end() && firmware->second != firmware_) {
    firmware_ = firmware->second;
    logEvent("unit firmware " + firmware_);
  }
  publishDiscoveryIfDue();  // before the states of the entities it describes
  for (const auto& [object, value] : reading.values) {
    const std::string topic = settings_.topics.state(object);
    const auto known = published_.find(topic);
    if (known == published_.end() || known->second != value) publish(topic, value, true);
  }
  setUnitOnline(true, "");
}

void MqttService::handle(Signal& signal) {
  if (stopsTheService(signal.number)) {
    logEvent("stopping on " + signalName(signal.number));
    stopping_ = true;
    return;
  }
#if defined(_WIN32)
  // The console's other events; nothing unplugs the virtual unit here.
  logEvent(signalName(signal.number) + " ignored");
#else
  if (!unit_.virtualPlug) {
    logEvent(signalName(signal.number) + " ignored (it unplugs the unit with --virtual only)");
    return;
  }
  const bool plug = signal.number == SIGUSR2;
  logEvent(signalName(signal.number) + ": " +
           (plug ? "plugging the virtual unit back in" : "unplugging the virtual unit"));
  unit_.submit([this, plugFunction = unit_.virtualPlug, plug] {
    plugFunction(plug);
    if (std::string lost = stateNotKept(); !lost.empty())
      events_.push(PlugNotKept{plug, std::move(lost)});
  });
  startPoll();  // see the change now rather than at the next poll
#endif
}

void MqttService::handle(PlugNotKept& lost) {
  logEvent(std::string(lost.plugged ? "plugged the virtual unit back in"
                                    : "unplugged the virtual unit") +
           ", but " + lost.reason);
}

void MqttService::setUnitOnline(bool online, const std::string& reason) {
  if (unitOnline_ == online) return;
  unitOnline_ = online;
  if (online) {
    logEvent("unit online" + (firmware_.empty() ? std::string() : " (firmware " + firmware_ + ")"));
  } else {
    logEvent("unit offline" + (reason.empty() ? std::string() : ": " + reason));
  }
  publish(settings_.topics.availability(), online ? kOnline : kOffline, true);
}

void MqttService::publish(const std::string& topic, const std::string& payload, bool retain) {
  if (retain) published_[topic] = payload;
  if (!brokerUp_) return;  // sent with everything else on the next connection
  if (!client_->publish({topic, payload, retain})) {
    logEvent("cannot publish to " + topic + " now; it follows on reconnection");
  }
}

void MqttService::publishError(const std::string& topic, const std::string& payload,
                               const std::string& reason, const std::string& detail) {
  logEvent("refused " + printablePayload(payload) + " on " + topic + ": " + reason +
           (detail.empty() ? std::string() : " (library: " + detail + ")"));
  const nlohmann::json error = {
      {"topic", topic}, {"payload", printablePayload(payload)}, {"reason", reason}};
  // The topic comes from the broker: bytes that are not UTF-8 must not throw.
  publish(settings_.topics.error(), jsonText(error), false);
}

void MqttService::stopCleanly() {
  if (brokerUp_) {
    int messageId = -1;
    if (client_->publish({settings_.topics.availability(), kOffline, true}, &messageId)) {
      // Wait for the broker to take it before saying goodbye.
      const auto deadline = std::chrono::steady_clock::now() + settings_.stopWait;
      while (auto event = events_.popUntil(deadline)) {
        if (auto* published = std::get_if<Published>(&*event);
            published != nullptr && published->messageId == messageId) {
          break;
        }
      }
    }
  }
  const bool wasUp = brokerUp_;
  client_->stop();
  logEvent(wasUp ? "stopped: availability offline, disconnected" : "stopped");
}

}  // namespace solvic::cli::mqtt
