// What other programs sharing the unit changed: a setting's new value goes
// out on its state topic as after the service's own command, and a change
// that the service cannot follow frame by frame (a factory reset, frames
// lost on the way, an EDID or info-frame written) makes it read the unit's
// sensors again at once.
#include "mqtt/entities.h"
#include "mqtt/message_log.h"
#include "mqtt/mqtt_service.h"
#include "mqtt/payload.h"

namespace solvic::cli::mqtt {

void MqttService::otherProgramsChanged(const service::ForeignChanges& changes) {
  std::vector<UnitChange> found = unitChangesOf(changes);
  if (!found.empty()) events_.push(ChangedElsewhere{std::move(found)});
}

void MqttService::handle(ChangedElsewhere& changed) {
  bool readAgain = false;
  for (const UnitChange& change : changed.changes) {
    if (change.kind != UnitChange::Kind::kSetting) {
      readAgain = true;
      continue;
    }
    if (!isSettingEntity(*change.row)) continue;
    const std::string object = objectIdOf(*change.row);
    const std::string state = statePayload(*change.row, change.value);
    const std::string topic = settings_.topics.state(object);
    if (const auto known = published_.find(topic);
        known != published_.end() && known->second == state)
      continue;
    logEvent(object + " set to " + state + " by another program (PID " +
             std::to_string(change.pid) + ")");
    publish(topic, state, true);
  }
  if (readAgain) startPoll();
}

}  // namespace solvic::cli::mqtt
