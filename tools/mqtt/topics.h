// Where everything of one unit lives on the broker.
//
//   <topic-prefix>/<id>/availability        online / offline (retained, also the last will)
//   <topic-prefix>/<id>/error               one JSON object per refused command (not retained)
//   <topic-prefix>/<id>/<object>/set        commands to a setting or the hot-plug button
//   <topic-prefix>/<id>/<object>/state      the setting last set, or a sensor's value (retained)
//   <discovery-prefix>/<component>/solvic_<id>/<object>/config   Home Assistant discovery
//   <discovery-prefix>/status               Home Assistant's own online message (we listen)
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace solvic::cli::mqtt {

class TopicLayout {
 public:
  TopicLayout(const std::string& topicPrefix, std::string discoveryPrefix, std::string id);

  const std::string& id() const { return id_; }
  std::string availability() const;
  std::string error() const;
  std::string command(std::string_view object) const;
  std::string state(std::string_view object) const;
  std::string config(std::string_view component, std::string_view object) const;
  std::string commandSubscription() const;  // <topic-prefix>/<id>/+/set
  std::string homeAssistantStatus() const;

  // The object a command topic addresses, or nothing when `topic` is not one.
  std::optional<std::string> objectOfCommand(std::string_view topic) const;

 private:
  std::string base_;  // <topic-prefix>/<id>
  std::string discoveryPrefix_;
  std::string id_;
};

// A topic prefix: one or more levels separated by '/', no empty level, no
// wildcard, printable ASCII. On failure says why in `reason`.
bool isValidTopicPrefix(std::string_view prefix, std::string& reason);

// A unit id or object id as Home Assistant takes them: 1 to 32 of [A-Za-z0-9_-].
bool isValidId(std::string_view id);

}  // namespace solvic::cli::mqtt
