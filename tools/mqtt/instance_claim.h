// One id, one instance: how `solvic mqtt` makes sure that no two instances
// (on two hosts, or two processes on one) publish under the same id.
//
// Each instance keeps a record of itself retained on <base>/instance. At
// every connection it subscribes to that topic and publishes its record;
// while it is new (its first seconds) it claims the id, later it holds it.
// A record that the broker hands over as retained says who had the id last,
// not that it is still there: a crashed or stopped instance leaves its
// record behind. A record published live by another instance is the proof
// that one is there, and judge() decides which of the two goes on. A holder
// always keeps the id against a newcomer and publishes its record again, so
// the newcomer sees it and stops; two newcomers at once (or two holders after
// the broker kept them apart) leave it to the one started first, and on an
// equal start to the smaller token. Both sides judge the same pair of records
// the same way, so exactly one stays.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace solvic::cli::mqtt {

struct InstanceRecord {
  std::string host;
  long long pid = 0;
  std::string started;   // UTC, "2027-01-04T21:40:00.123Z": its order is the time's
  std::string token;     // random, new at every start: tells two instances apart
  bool holding = false;  // false while the instance is new and claims the id
};

// A record is a few dozen bytes; a host name at most 255.
constexpr std::size_t kMaxRecordBytes = 1024;

// This process: its host name, pid, the time now and a random token. The
// host name is that of the machine; SOLVIC_MQTT_HOST_NAME stands in for it
// (the tests run "other hosts" on one machine).
InstanceRecord thisInstance();

// The record as the retained JSON object, and back. A payload that is not
// such an object (empty, too long, other fields' types) gives nothing.
std::string recordPayload(const InstanceRecord& record);
std::optional<InstanceRecord> parseRecord(std::string_view payload);

enum class ClaimVerdict {
  kIgnore,  // our own record
  kKeep,    // we go on: publish our record again, so the other sees it
  kYield,   // the other goes on: we stop
};

// What `mine` does on seeing `other` published live on its instance topic.
ClaimVerdict judge(const InstanceRecord& mine, const InstanceRecord& other);

// "host studio, pid 4242, started 2027-01-04T21:40:00.123Z" for the log.
std::string describeInstance(const InstanceRecord& record);

// An --id to suggest for `host`: the host name with every character that
// cannot be in an id as '-', at most 32 of them ("unit" when nothing is left).
std::string idForHost(std::string_view host);

}  // namespace solvic::cli::mqtt
