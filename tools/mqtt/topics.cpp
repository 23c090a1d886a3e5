/*
 * Builds an instance's topic names from the prefixes and the id, and gets the object back out of a
 * command topic. TopicLayout joins its parts unchecked; isValidTopicPrefix and isValidId hold the
 * rules that keep wildcards and empty levels out of the result.
 */
#include "mqtt/topics.h"

namespace solvic::cli::mqtt {

// base_ reads id before id_ moves from it, so the class must declare base_ ahead of id_: members
// are initialised in the order of declaration, not of this list.
TopicLayout::TopicLayout(const std::string& topicPrefix, std::string discoveryPrefix,
                         std::string id)
    : base_(topicPrefix + "/" + id),
      discoveryPrefix_(std::move(discoveryPrefix)),
      id_(std::move(id)) {}

std::string TopicLayout::availability() const { return base_ + "/availability"; }
std::string TopicLayout::error() const { return base_ + "/error"; }
std::string TopicLayout::command(std::string_view object) const {
  return base_ + "/" + std::string(object) + "/set";
}
std::string TopicLayout::state(std::string_view object) const {
  return base_ + "/" + std::string(object) + "/state";
}
// For example, prefix "ha", component "switch", id "hall" and object "x" give
// "ha/switch/solvic_hall/x/config".
std::string TopicLayout::config(std::string_view component, std::string_view object) const {
  return discoveryPrefix_ + "/" + std::string(component) + "/solvic_" + id_ + "/" +
         std::string(object) + "/config";
}
// '+' stands for exactly one level, which matches objectOfCommand's refusal of an object with a
// '/' in it.
std::string TopicLayout::commandSubscription() const { return base_ + "/+/set"; }
std::string TopicLayout::homeAssistantStatus() const { return discoveryPrefix_ + "/status"; }

std::optional<std::string> TopicLayout::objectOfCommand(std::string_view topic) const {
  const std::string head = base_ + "/";
  constexpr std::string_view tail = "/set";
  if (!topic.starts_with(head) || !topic.ends_with(tail)) return std::nullopt;
  topic.remove_prefix(head.size());
  // The head and the tail may share a slash: with base "a/b", the topic "a/b/set" passes both
  // tests and leaves "set", shorter than the tail, where remove_suffix would be undefined. An
  // empty object, "a/b//set", leaves just "/set" and is refused here too.
  if (topic.size() <= tail.size()) return std::nullopt;
  topic.remove_suffix(tail.size());
  if (topic.find('/') != std::string_view::npos) return std::nullopt;
  return std::string(topic);
}

bool isValidTopicPrefix(std::string_view prefix, std::string& reason) {
  if (prefix.empty() || prefix.size() > 128) {
    reason = "a topic prefix must hold 1 to 128 characters";
    return false;
  }
  if (prefix.front() == '/' || prefix.back() == '/' ||
      prefix.find("//") != std::string_view::npos) {
    reason = "a topic prefix must not start or end with '/' or hold an empty level";
    return false;
  }
  for (char c : prefix) {
    if (c == '+' || c == '#') {
      reason = "a topic prefix must not hold the wildcards + and #";
      return false;
    }
    // Bytes above 0x7E are refused whether char is signed or not: as negative values they fail the
    // first comparison, otherwise the second.
    if (c < 0x21 || c > 0x7E) {
      reason = "a topic prefix must hold printable ASCII without spaces";
      return false;
    }
  }
  return true;
}

// With '/' excluded the id stays a single topic level, and with '+' and '#' excluded it cannot
// widen a subscription built from it.
bool isValidId(std::string_view id) {
  if (id.empty() || id.size() > 32) return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace solvic::cli::mqtt
