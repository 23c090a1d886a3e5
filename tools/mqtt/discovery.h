// Home Assistant discovery: one retained config message per entity, all
// naming the same device, built from the settings table and the sensor list.
#pragma once

#include <string>
#include <vector>

#include "mqtt/mosquitto_client.h"
#include "mqtt/topics.h"

namespace solvic::cli::mqtt {

struct DeviceDescription {
  std::string firmware;  // sw_version; empty while the unit has not answered yet
};

std::vector<OutgoingMessage> discoveryMessages(const TopicLayout& topics,
                                               const DeviceDescription& device);

// The device's display name: "Solvic", or "Solvic <id>" for another id than
// the default, so that two units are told apart.
std::string deviceName(const std::string& id);

}  // namespace solvic::cli::mqtt
