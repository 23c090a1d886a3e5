// A small owner of one libmosquitto client: connects in the background,
// reconnects with back-off, and reports what happens through callbacks that
// run on libmosquitto's network thread (keep them short: queue and return).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "mqtt/broker_url.h"

struct mosquitto;
struct mosquitto_message;

namespace solvic::cli::mqtt {

struct OutgoingMessage {
  std::string topic;
  std::string payload;
  bool retain = false;
};

struct ClientSettings {
  BrokerUrl broker;
  std::string caFile;    // mqtts:// only; empty: the system's certificates
  std::string username;  // empty: no credentials
  std::string password;  // never logged
  std::string clientId;
  OutgoingMessage will;  // sent by the broker when we vanish
  int keepAliveSeconds = 30;
  int reconnectMinSeconds = 1;
  int reconnectMaxSeconds = 30;
};

struct ClientEvents {
  std::function<void()> connected;
  // The broker refused us or the connection ended; `reason` is one line.
  std::function<void(const std::string& reason)> disconnected;
  // `payload` is valid during the call only: copy what is kept.
  std::function<void(const std::string& topic, std::string_view payload)> message;
  std::function<void(int messageId)> published;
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

  // Sends a clean disconnect (no last will) and stops the network thread.
  void stop();

 private:
  static void onConnect(struct mosquitto*, void* self, int code);
  static void onDisconnect(struct mosquitto*, void* self, int code);
  static void onMessage(struct mosquitto*, void* self, const ::mosquitto_message* message);
  static void onPublish(struct mosquitto*, void* self, int messageId);

  ClientSettings settings_;
  ClientEvents events_;
  struct mosquitto* handle_ = nullptr;
  bool running_ = false;
};

}  // namespace solvic::cli::mqtt
