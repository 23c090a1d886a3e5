// The service's bursts: the discovery configs and everything retained, sent
// again when the broker or Home Assistant may have lost them.
#include "mqtt/discovery.h"
#include "mqtt/mqtt_service.h"

namespace solvic::cli::mqtt {

void MqttService::publishDiscovery() {
  for (const auto& message : discoveryMessages(settings_.topics, {firmware_})) {
    client_->publish(message);
  }
  configsFirmware_ = firmware_;
}

void MqttService::publishDiscoveryIfDue() {
  // Until the first reading the firmware is not known: configs sent now would
  // be sent again a moment later, only to add it. A republication put off
  // sends them when it is due.
  if (!brokerUp_ || !firstReadingDone_ || republish_.pending()) return;
  if (configsFirmware_ == firmware_) return;
  publishDiscovery();
}

void MqttService::publishEverything() {
  if (!brokerUp_) return;
  configsFirmware_.reset();  // the configs too, whatever went out before
  publishDiscoveryIfDue();
  for (const auto& [topic, payload] : published_) client_->publish({topic, payload, true});
}

}  // namespace solvic::cli::mqtt
