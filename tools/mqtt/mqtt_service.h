// `solvic mqtt` at work: one loop on one thread that takes every event (the
// broker connecting or going, a command arriving, the unit answering or not,
// a signal) from a queue, hands library calls to the worker that owns the
// connection, and publishes what follows. Library calls never run here.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "common/service/worker.h"
#include "common/unit_change.h"
#include "mqtt/event_queue.h"
#include "mqtt/instance_claim.h"
#include "mqtt/mosquitto_client.h"
#include "mqtt/signal_sensors.h"
#include "mqtt/spread.h"
#include "mqtt/topics.h"

namespace solvic::cli::mqtt {

struct ServiceSettings {
  explicit ServiceSettings(TopicLayout layout) : topics(std::move(layout)) {}

  ClientSettings client;  // the will is filled in by the service
  TopicLayout topics;
  std::chrono::milliseconds pollInterval{5000};
  std::chrono::milliseconds stopWait{3000};  // for the offline message to reach the broker
  // The longest random delay before everything is published again after
  // Home Assistant's "online" or a reconnection (docs/mqtt.md gives the sum).
  std::chrono::milliseconds republishSpread{30000};
};

// What the service needs of the worker that owns the unit's connection.
struct UnitAccess {
  // Runs `job` on the worker's thread, after the jobs submitted before it.
  std::function<void(std::function<void()> job)> submit;
  // --virtual only: unplugs (false) or plugs back (true) the virtual unit;
  // run through submit like any call of the drop-in.
  std::function<void(bool plugged)> virtualPlug;
  // --virtual only: the drop-in's sentence on a change that its state file
  // could not keep since it was last asked, else ""; asked on the worker's
  // thread after each command.
  std::function<std::string()> stateNotKept;
};

class MqttService {
 public:
  explicit MqttService(ServiceSettings settings);

  // Thread-safe: may be called from any thread, e.g. the worker's listener
  // or the signal watcher.
  void unitConnectionChanged(bool connected, std::string reason);
  void signalArrived(int signal);
  // Frames that other programs sharing the unit wrote (the worker's change
  // listener): their settings go out on the state topics as the service's
  // own commands do, and anything else is read again (mqtt_service_changes.cpp).
  void otherProgramsChanged(const service::ForeignChanges& changes);

  // Runs until SIGTERM or SIGINT (Windows: Ctrl-C, Ctrl-Break or the
  // console closing); returns the exit status.
  int run(UnitAccess unit);

 private:
  struct BrokerUp {};
  struct BrokerDown {
    std::string reason;
  };
  struct LibraryNote {  // a warning or error line of libmosquitto
    std::string line;
  };
  struct Incoming {
    std::string topic;
    std::string payload;  // at most one byte beyond the limit is kept
    std::size_t size;
    bool retained;  // kept by the broker, not published just now
  };
  struct Published {
    int messageId;
  };
  struct UnitLink {
    bool connected;
    std::string reason;
  };
  struct CommandDone {
    std::string topic, payload, object;
    bool ok;
    std::string state;         // the new state payload, empty for the button
    std::int32_t failure;      // the library's SOLVIC_FAILURE when not ok
    std::string libraryText;   // and its own sentence, for the log
    std::string stateNotKept;  // the unit took it, but its state file lost it
  };
  struct PollDone {
    SensorReading reading;
  };
  struct PlugNotKept {  // a plug or unplug of the virtual unit its state file lost
    bool plugged;
    std::string reason;
  };
  struct Signal {
    int number;
  };
  struct ChangedElsewhere {  // by another program sharing the unit
    std::vector<UnitChange> changes;
  };
  using Event = std::variant<BrokerUp, BrokerDown, LibraryNote, Incoming, Published, UnitLink,
                             CommandDone, PollDone, Signal, PlugNotKept, ChangedElsewhere>;

  void handle(BrokerUp&);
  void handle(BrokerDown&);
  void handle(LibraryNote&);
  void handle(Incoming&);
  void handle(Published&) {}
  void handle(UnitLink&);
  void handle(CommandDone&);
  void handle(PollDone&);
  void handle(Signal&);
  void handle(PlugNotKept&);
  void handle(ChangedElsewhere&);

  // One id, one instance (mqtt_service_claim.cpp): claim the id at each
  // connection, settle it after the claim window, answer another instance.
  bool startClaim();  // true while the claim is still open
  void settleClaim();
  bool handleClaimTopics(const Incoming&);  // true for the instance or availability topic
  void yieldTo(const InstanceRecord& other);
  std::chrono::steady_clock::time_point claimDeadline() const { return claimDeadline_; }
  void brokerReady();  // the id is ours: subscribe and publish everything

  void startPoll();
  void setUnitOnline(bool online, const std::string& reason);
  void publish(const std::string& topic, const std::string& payload, bool retain);
  void publishDiscovery();
  void publishDiscoveryIfDue();
  void publishEverything();  // configs (again), states and availability
  void publishError(const std::string& topic, const std::string& payload, const std::string& reason,
                    const std::string& detail = {});
  void runCommand(const std::string& topic, const std::string& payload, std::size_t size,
                  const std::string& object);
  void stopCleanly();
  std::string stateNotKept() const;  // on the worker's thread

  ServiceSettings settings_;
  EventQueue<Event> events_;
  std::optional<MosquittoClient> client_;
  UnitAccess unit_;

  bool brokerUp_ = false;
  std::set<std::string> brokerReasons_;  // told since the broker was last up
  std::optional<bool> unitOnline_;
  std::string firmware_;
  bool firstReadingDone_ = false;  // the firmware is known, or known to be unknown
  // The firmware named in the configs published on this connection; nothing
  // while none are. Configs go out once per connection, and again only when
  // what they say changes.
  std::optional<std::string> configsFirmware_;
  std::map<std::string, std::string> published_;  // state topic -> the payload last published
  bool pollInFlight_ = false;
  int commandsInFlight_ = 0;
  RepublishTimer republish_;
  bool stopping_ = false;
  int exitStatus_ = 0;

  InstanceRecord self_ = thisInstance();
  std::optional<InstanceRecord> previous_;  // the record the broker kept before ours
  std::optional<InstanceRecord> lostTo_;    // a newcomer that started before us
  bool reconnectingWithWill_ = false;       // the claim settled; the client connects again
  std::chrono::steady_clock::time_point claimDeadline_ =
      std::chrono::steady_clock::time_point::max();
};

}  // namespace solvic::cli::mqtt
