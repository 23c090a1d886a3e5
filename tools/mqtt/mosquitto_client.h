// A small owner of one libmosquitto client: connects in the background,
// reconnects with back-off, and reports what happens through callbacks that
// run on its network thread (keep them short: queue and return).
//
// The network thread is our own rather than mosquitto_loop_start()'s: that
// one gives up for good after a TLS failure or a host name that does not
// resolve (yet), while a service must keep trying until it is stopped.
//
// The client speaks MQTT 5 and asks the broker for packets of at most
// ClientSettings::maxIncomingPacketBytes: the broker drops a larger message
// for this client rather than send it, so that a huge payload published to a
// command topic never reaches (or fills) the service. A broker that refuses
// MQTT 5 as an unsupported protocol version is spoken to in MQTT 3.1.1
// instead, where there is no such bound: libmosquitto reads every incoming
// packet whole, up to the protocol's 256 MB, before the service sees it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "mqtt/broker_url.h"
#include "mqtt/spread.h"

struct mosquitto;
struct mosquitto_message;
// libmosquitto's own name for its MQTT 5 properties.
struct mqtt5__property;  // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

namespace solvic::cli::mqtt {

struct OutgoingMessage {
  std::string topic;
  std::string payload;
  bool retain = false;
};

struct ClientSettings {
  BrokerUrl broker;
  std::string caFile;    // mqtts:// only; empty: the system's (/etc/ssl/certs)
  std::string username;  // empty: no credentials
  std::string password;  // never logged
  std::string clientId;  // unique on the broker: a second client with it takes our place
  // Sent by the broker when we vanish, from the connection after
  // connectWithWill() on: none before.
  OutgoingMessage will;
  // The broker ends the connection (and sends the will) after 1.5 times this
  // without a packet from us; we give up on it after as long without its answer.
  int keepAliveSeconds = 30;
  // The wait before each attempt is random up to a bound that starts here,
  // doubles after each failure up to the maximum, and resets on a connection.
  int reconnectMinSeconds = 1;
  int reconnectMaxSeconds = 30;
  RandomSource random;  // empty: seeded from the system
  // The largest packet the broker may send us (MQTT 5 only): a command's
  // payload is at most a few dozen bytes, so this leaves some 4000 bytes for
  // a topic. A larger message never arrives: the broker drops it.
  std::uint32_t maxIncomingPacketBytes = 4096;
};

struct ClientEvents {
  std::function<void()> connected;
  // The broker refused us or the connection ended; `reason` is one line.
  std::function<void(const std::string& reason)> disconnected;
  // `payload` is valid during the call only: copy what is kept. `retained`:
  // the broker kept the message and hands it over because we subscribed,
  // rather than passing it on as it was published.
  std::function<void(const std::string& topic, std::string_view payload, bool retained)> message;
  std::function<void(int messageId)> published;
  // An error or warning line of libmosquitto itself (a TLS failure, say).
  std::function<void(const std::string& line)> libraryLog;
};

class MosquittoClient {
 public:
  MosquittoClient(ClientSettings settings, ClientEvents events);
  ~MosquittoClient();
  MosquittoClient(const MosquittoClient&) = delete;
  MosquittoClient& operator=(const MosquittoClient&) = delete;

  // Starts the network thread and the first connection attempt; later
  // attempts follow by themselves. false (with `reason`) only for a setting
  // that can never work, such as an unreadable CA file.
  bool start(std::string& reason);

  // Quality of service 1. false when not connected or the library refused.
  bool publish(const OutgoingMessage& message, int* messageId = nullptr);
  bool subscribe(const std::string& pattern);

  // From now on the connection carries the last will. A will is part of the
  // CONNECT packet and cannot be added to a connection: this one is ended
  // cleanly (nothing for the broker to send) and made again at once, with the
  // will; `connected` follows again. Until this call the client has none, so
  // that an instance which is not yet sure that its id is its own cannot,
  // by vanishing, make the broker publish its will over another's topic.
  void connectWithWill();

  // Sends a clean disconnect (no last will) and stops the network thread.
  void stop();

 private:
  static void onConnect(struct mosquitto*, void* self, int code);
  static void onDisconnect(struct mosquitto*, void* self, int code);
  static void onMessage(struct mosquitto*, void* self, const ::mosquitto_message* message);
  static void onPublish(struct mosquitto*, void* self, int messageId);
  static void onLog(struct mosquitto*, void* self, int level, const char* line);

  void networkLoop();
  void report(int code, int systemError);
  std::string describe(int code, int systemError) const;
  // Before the next attempt: when the broker refused MQTT 5, MQTT 3.1.1 from
  // now on (said once). True when the protocol changed.
  bool fallBackIfRefused();
  // Waits until `when` or stop(); true when stopping.
  bool pauseUntil(std::chrono::steady_clock::time_point when);
  // Gives the library the will once connectWithWill() asked for it; true
  // when it did so just now.
  bool armWillIfAsked();
  // Ends the connection cleanly and starts a new one (with the will now).
  int reconnectNow();

  ClientSettings settings_;
  ClientEvents events_;
  struct mosquitto* handle_ = nullptr;
  struct mqtt5__property* connectProperties_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;               // under mutex_
  std::atomic<bool> connected_{false};  // a CONNACK since the last failure
  std::atomic<bool> willAsked_{false};  // connectWithWill() was called
  bool willArmed_ = false;              // the library has it (network thread)
  // The broker answered our MQTT 5 CONNECT with "unsupported protocol
  // version" (network thread only, like the two below).
  bool protocolRefused_ = false;
  bool speaks311_ = false;
};

}  // namespace solvic::cli::mqtt
