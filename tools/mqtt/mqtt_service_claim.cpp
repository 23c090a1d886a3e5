// The service's side of instance_claim.h: the claim at each connection, the
// claim window, and the answers to another instance with the same id.
#include <cstdio>

#include "common/context.h"
#include "mqtt/message_log.h"
#include "mqtt/mqtt_service.h"

namespace solvic::cli::mqtt {
namespace {

// How long a newcomer waits for an instance that has the id to answer its
// claim: a round trip through the broker and the other's event loop, with
// room for a busy broker.
constexpr auto kClaimWindow = std::chrono::seconds(2);

}  // namespace

bool MqttService::startClaim() {
  // Retained messages follow the subscription's acknowledgement, before
  // anything published after it: the record kept on the broker comes first.
  client_->subscribe(settings_.topics.instance());
  client_->subscribe(settings_.topics.availability());
  client_->publish({settings_.topics.instance(), recordPayload(self_), true});
  if (self_.holding) return false;  // a reconnection: the id is ours already
  claimDeadline_ = std::chrono::steady_clock::now() + kClaimWindow;
  return true;
}

void MqttService::settleClaim() {
  claimDeadline_ = std::chrono::steady_clock::time_point::max();
  if (lostTo_) {
    yieldTo(*lostTo_);
    return;
  }
  // Ours: from now on the connection carries the last will, which it could
  // not while the id might be another's. The client connects again with it,
  // and that connection publishes the holder's record and everything else.
  self_.holding = true;
  reconnectingWithWill_ = true;
  client_->connectWithWill();
  const std::string id = settings_.topics.id();
  if (previous_ && previous_->token != self_.token) {
    // It was told of this claim and did not answer: stopped, crashed, or
    // restarted as this very instance.
    logEvent("id " + id + " taken over from the instance that had it last (" +
             describeInstance(*previous_) + "), which did not answer: it is gone");
  } else {
    logEvent("id " + id + " claimed: no other instance uses it");
  }
  previous_.reset();
}

bool MqttService::handleClaimTopics(const Incoming& message) {
  const auto& topics = settings_.topics;
  if (message.topic == topics.availability()) {
    // A message kept from before is ours to replace anyway. One published
    // now that is not what this instance said (by another client, or by the
    // last will of an instance of an older version, which connected with it
    // while claiming) is put right.
    const auto mine = published_.find(message.topic);
    if (!message.retained && brokerUp_ && mine != published_.end() &&
        message.payload != mine->second) {
      client_->publish({message.topic, mine->second, true});
    }
    return true;
  }
  if (message.topic != topics.instance()) return false;
  const auto other = parseRecord(message.payload);
  if (!other) return true;  // not a record (cleared, say): nothing to answer
  if (message.retained) {
    if (!self_.holding) previous_ = other;
    return true;
  }
  switch (judge(self_, *other)) {
    case ClaimVerdict::kIgnore:
      break;
    case ClaimVerdict::kKeep:
      if (lostTo_) break;  // out already: the one it lost to answers
      logEvent("another instance (" + describeInstance(*other) + ") tried to use id " +
               topics.id() + "; this one keeps it and told it so");
      client_->publish({topics.instance(), recordPayload(self_), true});
      break;
    case ClaimVerdict::kYield:
      // Lost to another newcomer: one that holds the id may answer yet, and
      // is the one to name; so the claim window runs out first.
      if (!other->holding && !self_.holding) {
        if (!lostTo_) lostTo_ = other;
        break;
      }
      yieldTo(*other);
      break;
  }
  return true;
}

void MqttService::yieldTo(const InstanceRecord& other) {
  logEvent("id " + settings_.topics.id() + " is in use by another instance (" +
           describeInstance(other) +
           "): not starting. Give each instance on one broker an id "
           "of its own with --id, for example --id " +
           idForHost(self_.host));
  // Nothing of ours may replace the other's: no availability on the way out.
  brokerUp_ = false;
  claimDeadline_ = std::chrono::steady_clock::time_point::max();
  exitStatus_ = kExitUsage;
  stopping_ = true;
}

}  // namespace solvic::cli::mqtt
