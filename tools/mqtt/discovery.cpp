/*
 * Builds the config messages from which Home Assistant creates the unit's entities; it returns
 * them and sends nothing itself. Each entity starts from the same base of name, id, availability
 * and device, to which its kind adds topics and options. The order is settings, hot-plug button,
 * sensors, last error. Object ids come from the same functions that the topics use, so config,
 * command and state of a setting agree.
 */
#include "mqtt/discovery.h"

#include <nlohmann/json.hpp>

#include "common/output/json_text.h"
#include "mqtt/entities.h"
#include "mqtt/payload.h"
#include "solvic.h"

namespace solvic::cli::mqtt {
namespace {

using nlohmann::json;

// Affects the display name alone; identifiers and topics carry the id even when it is this one.
constexpr std::string_view kDefaultId = "2025";
// The one setting that belongs on a dashboard; the others configure the unit.
constexpr std::string_view kPrimarySetting = "input-port";

// Home Assistant groups entities by the identifiers, so they must be equal in all messages of a
// unit and differ between units: id "7" gives "solvic_7".
json deviceBlock(const TopicLayout& topics, const DeviceDescription& device) {
  json block = {
      {"identifiers", json::array({"solvic_" + topics.id()})},
      {"name", deviceName(topics.id())},
      {"model", "Solvic HDMI processor"},
  };
  // Left out while unknown rather than sent empty. The messages hold a copy, so they must be built
  // again once the version is known.
  if (!device.firmware.empty()) block["sw_version"] = device.firmware;
  return block;
}

// Who publishes the configs, as Home Assistant shows it beside the device.
json originBlock() {
  return {
      {"name", "solvic"},
      {"sw_version", std::to_string(SOLVIC_VERSION_MAJOR) + "." +
                         std::to_string(SOLVIC_VERSION_MINOR) + "." +
                         std::to_string(SOLVIC_VERSION_PATCH)},
  };
}

// The unique_id, such as "solvic_2025_input_port", is how Home Assistant recognises an entity
// again. Changing its form would make new entities and leave the old ones behind. The two
// availability words must match what is published on that topic.
json entityBase(const TopicLayout& topics, const DeviceDescription& device, std::string_view object,
                std::string_view name) {
  return {
      {"name", name},
      {"unique_id", "solvic_" + topics.id() + "_" + std::string(object)},
      {"availability_topic", topics.availability()},
      {"payload_available", "online"},
      {"payload_not_available", "offline"},
      {"device", deviceBlock(topics, device)},
      {"origin", originBlock()},
  };
}

// The final true marks the message as retained, so a Home Assistant that starts later still
// receives it from the broker.
OutgoingMessage configMessage(const TopicLayout& topics, std::string_view component,
                              std::string_view object, const json& config) {
  return {topics.config(component, object), jsonText(config), true};
}

json settingConfig(const TopicLayout& topics, const DeviceDescription& device,
                   const SettingRow& row) {
  const std::string object = objectIdOf(row);
  json config = entityBase(topics, device, object, entityNameOf(row.name));
  config["command_topic"] = topics.command(object);
  config["state_topic"] = topics.state(object);
  // The unit does not report its settings: the state shown is the one last
  // set, which Home Assistant marks as assumed.
  config["optimistic"] = true;
  // An entity without a category counts as a main control; "config" moves it to the device's
  // configuration section.
  if (row.name != kPrimarySetting) config["entity_category"] = "config";
  switch (componentOf(row)) {
    case Component::Switch:
      config["payload_on"] = "ON";
      config["payload_off"] = "OFF";
      break;
    case Component::Select: {
      // Starts as an array because a default json is null, which a row without words would leave
      // in the config.
      json options = json::array();
      for (const auto& word : row.words) options.push_back(word.word);
      config["options"] = options;
      break;
    }
    case Component::Number:
      // The limits come from the table row, and step 1 admits whole numbers. "box" asks for a
      // typed field instead of a slider.
      config["min"] = row.minimum;
      config["max"] = row.maximum;
      config["step"] = 1;
      config["mode"] = "box";
      break;
  }
  return config;
}

}  // namespace

std::string deviceName(const std::string& id) {
  return id == kDefaultId ? std::string("Solvic") : "Solvic " + id;
}

std::vector<OutgoingMessage> discoveryMessages(const TopicLayout& topics,
                                               const DeviceDescription& device) {
  std::vector<OutgoingMessage> messages;
  for (const auto& row : settingsTable()) {
    // Skips the hot-plug row too, which is offered as a button further down.
    if (!isSettingEntity(row)) continue;
    messages.push_back(configMessage(topics, componentName(componentOf(row)), objectIdOf(row),
                                     settingConfig(topics, device, row)));
  }

  // A button has no state, so it gets a command topic and no state topic.
  json button = entityBase(topics, device, kHotPlugObject, "Hot plug");
  button["command_topic"] = topics.command(kHotPlugObject);
  button["payload_press"] = "PRESS";
  button["entity_category"] = "config";
  messages.push_back(configMessage(topics, "button", kHotPlugObject, button));

  for (const auto& sensor : sensorEntities()) {
    json config = entityBase(topics, device, sensor.object, sensor.name);
    config["state_topic"] = topics.state(sensor.object);
    config["icon"] = sensor.icon;
    if (sensor.diagnostic) config["entity_category"] = "diagnostic";
    messages.push_back(configMessage(topics, "sensor", sensor.object, config));
  }

  // The reason of the latest refused command, from the error topic.
  json error = entityBase(topics, device, kLastErrorObject, "Last error");
  error["state_topic"] = topics.error();
  // Picks one field out of the error topic's payload, which therefore has to be a JSON object with
  // a "reason".
  error["value_template"] = "{{ value_json.reason }}";
  error["entity_category"] = "diagnostic";
  error["icon"] = "mdi:alert-circle-outline";
  messages.push_back(configMessage(topics, "sensor", kLastErrorObject, error));
  return messages;
}

}  // namespace solvic::cli::mqtt
