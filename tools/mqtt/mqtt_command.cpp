#include "mqtt/mqtt_command.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>

#include "common/context.h"
#include "common/number_check.h"
#include "common/record_toggle.h"
#include "common/service/worker.h"
#include "common/virtual_state.h"
#include "mqtt/broker_url.h"
#include "mqtt/credentials.h"
#include "mqtt/library_version.h"
#include "mqtt/message_log.h"
#include "mqtt/mqtt_service.h"
#include "mqtt/signal_watcher.h"
#include "mqtt/topics.h"
#include "mqtt/unit_id.h"
#if !defined(_WIN32)
#include "mqtt/virtual_plug.h"
#endif

namespace solvic::cli {
namespace {

constexpr double kMinPollSeconds = 0.05;
constexpr double kMaxPollSeconds = 86400;
constexpr int kMinKeepAliveSeconds = 5;
constexpr int kMaxKeepAliveSeconds = 600;
constexpr double kMaxRepublishSpreadSeconds = 600;

struct MqttOptions {
  std::string broker;
  std::string caFile;
  std::string username;
  std::string passwordFile;
  std::string topicPrefix = "solvic";
  std::string discoveryPrefix = "homeassistant";
  std::string id = "2025";
  std::string clientId;  // empty: made up from the id and a random suffix
  bool idGiven = false;  // else the id follows the choice of unit
  double pollSeconds = 5;
  int keepAliveSeconds = 30;
  double republishSpreadSeconds = 30;  // docs/mqtt.md: why 30
};

// The broker lets one client per client id in: a second one with the same id
// takes the first's place. Two instances started with one --id (by mistake,
// or an old one still running) must not throw each other off in turn, nor
// may any other client that knows the id: so the id gets a random suffix.
std::string uniqueClientId(const std::string& id) {
  std::random_device source;
  std::uniform_int_distribution<std::uint32_t> suffix;
  char hex[9] = {};
  std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(suffix(source)));
  return "solvic-mqtt-" + id + "-" + hex;
}

// A client id as every broker takes it and ACL patterns can hold: 1 to 64
// printable ASCII characters without white space, wildcards or '/'.
bool isValidClientId(std::string_view clientId) {
  constexpr std::size_t kMaxClientIdBytes = 64;
  if (clientId.empty() || clientId.size() > kMaxClientIdBytes) return false;
  for (char c : clientId) {
    if (c < 0x21 || c > 0x7E || c == '+' || c == '#' || c == '/') return false;
  }
  return true;
}

void warn(const std::string& line) {
  std::fprintf(stderr, "solvic mqtt: warning: %s\n", line.c_str());
}

// Every check of the command line, before anything is connected or loaded.
// Returns the service's settings, or nothing after printing a usage error.
std::unique_ptr<mqtt::ServiceSettings> checkOptions(const MqttOptions& given, int& status) {
  status = kExitUsage;
  const auto refuse = [](const std::string& message) {
    usageError(message);
    return std::unique_ptr<mqtt::ServiceSettings>();
  };
  std::string reason;
  const auto broker = mqtt::parseBrokerUrl(given.broker, reason);
  if (!broker) return refuse("--broker: " + reason);
  if (broker->tls && !mqtt::mosquittoHasTls()) {
    return refuse(
        "--broker: mqtts:// needs TLS, and the MQTT library of this build has none (it is built "
        "without OpenSSL, which Debian does not package for mingw-w64): use mqtt:// to a broker "
        "on this machine or a trusted network, or a TLS tunnel to the broker");
  }
  if (!given.caFile.empty()) {
    if (!broker->tls) return refuse("--ca-file needs an mqtts:// broker");
    if (!std::ifstream(given.caFile)) {
      return refuse("--ca-file: cannot read " + given.caFile);
    }
  }
  if (!mqtt::isValidTopicPrefix(given.topicPrefix, reason)) {
    return refuse("--topic-prefix: " + reason);
  }
  if (!mqtt::isValidTopicPrefix(given.discoveryPrefix, reason)) {
    return refuse("--discovery-prefix: " + reason);
  }
  if (!mqtt::isValidId(given.id)) {
    return refuse("--id: 1 to 32 letters, digits, '_' or '-'");
  }
  if (!given.clientId.empty() && !isValidClientId(given.clientId)) {
    return refuse("--client-id: 1 to 64 printable characters without spaces, '+', '#' or '/'");
  }
  if (!given.passwordFile.empty() && given.username.empty()) {
    return refuse("--password-file needs --username");
  }

  std::string warning;
  auto password = mqtt::readPassword({given.passwordFile}, reason, warning);
  if (!password) {
    status = kExitFailed;
    std::fprintf(stderr, "solvic mqtt: %s\n", reason.c_str());
    return nullptr;
  }
  if (!warning.empty()) warn(warning);
  if (given.username.empty() && !password->empty()) {
    warn(std::string(mqtt::kPasswordVariable) + " is ignored without --username");
    password->clear();
  }
  if (!given.username.empty() && !broker->tls && !mqtt::isLoopbackHost(broker->host)) {
    warn("the password travels unencrypted to " + broker->host +
         (mqtt::mosquittoHasTls()
              ? "; use mqtts:// to protect it"
              : " (this build has no TLS): keep the broker on a trusted network"));
  }

  auto settings = std::make_unique<mqtt::ServiceSettings>(
      mqtt::TopicLayout(given.topicPrefix, given.discoveryPrefix, given.id));
  settings->pollInterval = std::chrono::milliseconds(static_cast<long>(given.pollSeconds * 1000));
  settings->republishSpread =
      std::chrono::milliseconds(static_cast<long>(given.republishSpreadSeconds * 1000));
  settings->client.keepAliveSeconds = given.keepAliveSeconds;
  settings->client.broker = *broker;
  settings->client.caFile = given.caFile;
  settings->client.username = given.username;
  settings->client.password = std::move(*password);
  settings->client.clientId = given.clientId.empty() ? uniqueClientId(given.id) : given.clientId;
  status = kExitSuccess;
  return settings;
}

int runMqtt(const GlobalOptions& options, MqttOptions given) {
  if (options.insideBatch) return usageError("mqtt holds the connection itself: run it on its own");
  toggleRecordingOnSignal(options);
  if (!given.idGiven) {
    UnitChoice choice;
    std::string error;
    if (parseUnitChoice(options.unit, choice, error)) given.id = mqtt::defaultIdForUnit(choice);
  }
  int status = kExitSuccess;
  auto settings = checkOptions(given, status);
  if (!settings) return status;

  mqtt::MqttService service(std::move(*settings));
  // Before any other thread exists, so that every thread leaves the signals
  // to the watcher. (The library is prepared already, by the tool.)
  mqtt::SignalWatcher signals([&service](int signal) { service.signalArrived(signal); });

  mqtt::logLibraryMessagesOnce();
  mqtt::UnitAccess unit;
#if !defined(_WIN32)
  if (options.useVirtual) {
    std::string reason;
    unit.virtualPlug = mqtt::virtualPlugControl(chosenVirtualUnit(options.unit), reason);
    if (!unit.virtualPlug) warn("SIGUSR1 and SIGUSR2 will do nothing: " + reason);
  }
#endif
  if (options.useVirtual) unit.stateNotKept = [] { return virtualStateWriteFailure(); };
  service::Worker worker;
  worker.addListener([&service](const service::ConnectionState& state) {
    service.unitConnectionChanged(state.connected, state.reason);
  });
  worker.addChangeListener([&service](const service::ForeignChanges& changes) {
    service.otherProgramsChanged(changes);
  });
  unit.submit = [&worker](std::function<void()> job) { worker.post(std::move(job)); };
  worker.start();
  const int exitStatus = service.run(std::move(unit));
  worker.stop();  // closes the connection before the service goes
  return exitStatus;
}

}  // namespace

void addMqttCommand(CLI::App& app, GlobalOptions& options) {
  auto given = std::make_shared<MqttOptions>();
  CLI::App* command = app.add_subcommand(
      "mqtt",
#if defined(_WIN32)
      "Make the unit a Home Assistant device on an MQTT broker (discovery, commands, status); "
      "runs until Ctrl-C, Ctrl-Break or the console window closes");
#else
      "Make the unit a Home Assistant device on an MQTT broker (discovery, commands, status); "
      "runs until SIGTERM or Ctrl-C");
#endif
  command
      ->add_option("--broker", given->broker,
                   mqtt::mosquittoHasTls()
                       ? "The broker: mqtt://HOST[:PORT] (port 1883) or mqtts://HOST[:PORT] (8883)"
                       : "The broker: mqtt://HOST[:PORT] (port 1883); mqtts:// needs TLS, which "
                         "this build lacks")
      ->required()
      ->type_name("URL");
  command
      ->add_option("--ca-file", given->caFile,
                   "Certificate authority that signed an mqtts:// broker's certificate "
                   "(default: the system's)")
      ->type_name("FILE");
  command->add_option("--username", given->username, "User name at the broker")->type_name("NAME");
  command
      ->add_option("--password-file", given->passwordFile,
                   "File whose first line is the broker password (else the environment "
                   "variable SOLVIC_MQTT_PASSWORD; never on the command line)")
      ->type_name("FILE");
  command->add_option("--topic-prefix", given->topicPrefix, "First level of the unit's topics")
      ->capture_default_str()
      ->type_name("PREFIX");
  command
      ->add_option("--discovery-prefix", given->discoveryPrefix,
                   "Home Assistant's discovery prefix")
      ->capture_default_str()
      ->type_name("PREFIX");
  CLI::Option* id =
      command
          ->add_option("--id", given->id,
                       "The unit's id in topics and in Home Assistant (default: the unit's serial "
                       "2025 for the first unit, 2025-N for --unit N, 2025-LINK for --unit LINK); "
                       "one instance per id on a broker: another host needs an --id of its own, "
                       "and a second instance under an id in use stops with exit 2")
          ->capture_default_str()
          ->type_name("ID");
  command
      ->add_option("--client-id", given->clientId,
                   "The client id at the broker (default: solvic-mqtt-ID- and a random suffix, "
                   "new at every start); a second client with the same id takes this one's place")
      ->type_name("CLIENT-ID")
      ->check([](const std::string& text) {
        // Left out, the id is made up; given empty, it is a mistake.
        return text.empty()
                   ? std::string("1 to 64 printable characters without spaces, '+', '#' or '/'")
                   : std::string();
      });
  command
      ->add_option("--poll-interval", given->pollSeconds,
                   "Seconds between readings of the status sensors and the unit's presence")
      ->capture_default_str()
      ->type_name("SECONDS")
      ->transform(secondsFrom(kMinPollSeconds, kMaxPollSeconds));
  command
      ->add_option("--keepalive", given->keepAliveSeconds,
                   "Seconds between signs of life to the broker: the broker sends the last will "
                   "(availability offline) after 1.5 times this without one, and the tool "
                   "reconnects when the broker leaves a ping unanswered as long")
      ->capture_default_str()
      ->type_name("SECONDS")
      ->transform(wholeNumberFrom(kMinKeepAliveSeconds, kMaxKeepAliveSeconds));
  command
      ->add_option("--republish-spread", given->republishSpreadSeconds,
                   "Longest random delay before the configs and states are published again "
                   "after Home Assistant comes online or a reconnection (0: at once), so that "
                   "the units on one broker do not all publish at once")
      ->capture_default_str()
      ->type_name("SECONDS")
      ->transform(secondsFrom(0, kMaxRepublishSpreadSeconds));
  command->callback([&options, given, id] {
    given->idGiven = id->count() > 0;
    options.action = [&options, given] { return runMqtt(options, *given); };
  });
}

}  // namespace solvic::cli
