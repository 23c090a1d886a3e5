#include "mqtt/mosquitto_client.h"

#include <mosquitto.h>

#include <algorithm>
#include <chrono>

namespace solvic::cli::mqtt {
namespace {

// libmosquitto wants one process-wide initialisation before the first client.
void initialiseLibraryOnce() {
  static std::once_flag once;
  std::call_once(once, [] { mosquitto_lib_init(); });
}

constexpr const char* kSystemCertificates = "/etc/ssl/certs";

std::string describe(int code) { return mosquitto_strerror(code); }

}  // namespace

MosquittoClient::MosquittoClient(ClientSettings settings, ClientEvents events)
    : settings_(std::move(settings)), events_(std::move(events)) {}

MosquittoClient::~MosquittoClient() {
  stop();
  if (handle_ != nullptr) mosquitto_destroy(handle_);
  // The password lives on in the library's own copy until mosquitto_destroy;
  // ours is cleared here.
  settings_.password.assign(settings_.password.size(), '\0');
}

bool MosquittoClient::start(std::string& reason) {
  initialiseLibraryOnce();
  handle_ = mosquitto_new(settings_.clientId.c_str(), true, this);
  if (handle_ == nullptr) {
    reason = "cannot create an MQTT client";
    return false;
  }
  mosquitto_connect_callback_set(handle_, &MosquittoClient::onConnect);
  mosquitto_disconnect_callback_set(handle_, &MosquittoClient::onDisconnect);
  mosquitto_message_callback_set(handle_, &MosquittoClient::onMessage);
  mosquitto_publish_callback_set(handle_, &MosquittoClient::onPublish);
  mosquitto_log_callback_set(handle_, &MosquittoClient::onLog);

  const auto& will = settings_.will;
  int code = mosquitto_will_set(handle_, will.topic.c_str(), static_cast<int>(will.payload.size()),
                                will.payload.data(), 1, will.retain);
  if (code != MOSQ_ERR_SUCCESS) {
    reason = "cannot set the last will: " + describe(code);
    return false;
  }
  if (!settings_.username.empty()) {
    code = mosquitto_username_pw_set(
        handle_, settings_.username.c_str(),
        settings_.password.empty() ? nullptr : settings_.password.c_str());
    if (code != MOSQ_ERR_SUCCESS) {
      reason = "cannot set the credentials: " + describe(code);
      return false;
    }
  }
  if (settings_.broker.tls) {
    // The system's authorities by their directory: libmosquitto forgets its
    // use-the-system's option after the first failed handshake.
    const char* caFile = settings_.caFile.empty() ? nullptr : settings_.caFile.c_str();
    const char* caPath = caFile == nullptr ? kSystemCertificates : nullptr;
    code = mosquitto_tls_set(handle_, caFile, caPath, nullptr, nullptr, nullptr);
    if (code != MOSQ_ERR_SUCCESS) {
      reason = "cannot set up TLS: " + describe(code);
      return false;
    }
  }
  // A command's acknowledgement and the state that follows it are two small
  // writes: with Nagle's algorithm the second waits for the broker's delayed
  // ACK of the first (some 40 ms).
  code = mosquitto_int_option(handle_, MOSQ_OPT_TCP_NODELAY, 1);
  if (code != MOSQ_ERR_SUCCESS) {
    reason = "cannot turn off Nagle's algorithm: " + describe(code);
    return false;
  }
  // Our own thread calls the library: it must lock its state.
  mosquitto_threaded_set(handle_, true);
  thread_ = std::thread([this] { networkLoop(); });
  return true;
}

void MosquittoClient::networkLoop() {
  // Short rounds, so that a stop() is seen soon; publishing from another
  // thread wakes a round at once.
  constexpr int kRoundMilliseconds = 100;
  int delay = settings_.reconnectMinSeconds;
  int code = mosquitto_connect_async(handle_, settings_.broker.host.c_str(), settings_.broker.port,
                                     settings_.keepAliveSeconds);
  for (;;) {
    if (code == MOSQ_ERR_SUCCESS) {
      code = mosquitto_loop(handle_, kRoundMilliseconds, 1);
      if (connected_.exchange(false)) delay = settings_.reconnectMinSeconds;
      bool stopping;
      {
        std::lock_guard lock(mutex_);
        stopping = stopping_;
      }
      if (stopping) {
        // Let the DISCONNECT that stop() queued go out, briefly.
        for (int round = 0; round < 10 && mosquitto_socket(handle_) >= 0; ++round) {
          if (mosquitto_loop(handle_, kRoundMilliseconds, 1) != MOSQ_ERR_SUCCESS) break;
        }
        return;
      }
      if (code == MOSQ_ERR_SUCCESS) continue;
    }
    report(code);
    if (pause(delay)) return;
    delay = std::min(delay * 2, settings_.reconnectMaxSeconds);
    code = mosquitto_reconnect_async(handle_);
  }
}

void MosquittoClient::report(int code) {
  // A lost connection is told by onDisconnect already, a refusal by onConnect.
  if (code == MOSQ_ERR_CONN_LOST || code == MOSQ_ERR_NO_CONN || code == MOSQ_ERR_CONN_REFUSED) {
    return;
  }
  if (events_.disconnected) events_.disconnected(describe(code));
}

bool MosquittoClient::pause(int seconds) {
  std::unique_lock lock(mutex_);
  return wake_.wait_for(lock, std::chrono::seconds(seconds), [this] { return stopping_; });
}

bool MosquittoClient::publish(const OutgoingMessage& message, int* messageId) {
  if (handle_ == nullptr) return false;
  return mosquitto_publish(handle_, messageId, message.topic.c_str(),
                           static_cast<int>(message.payload.size()), message.payload.data(), 1,
                           message.retain) == MOSQ_ERR_SUCCESS;
}

bool MosquittoClient::subscribe(const std::string& pattern) {
  if (handle_ == nullptr) return false;
  return mosquitto_subscribe(handle_, nullptr, pattern.c_str(), 1) == MOSQ_ERR_SUCCESS;
}

void MosquittoClient::stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  mosquitto_disconnect(handle_);
  wake_.notify_all();
  thread_.join();
}

void MosquittoClient::onConnect(struct mosquitto*, void* self, int code) {
  auto& client = *static_cast<MosquittoClient*>(self);
  if (code == 0) {
    client.connected_ = true;
    if (client.events_.connected) client.events_.connected();
  } else if (client.events_.disconnected) {
    client.events_.disconnected(std::string("the broker refused the connection: ") +
                                mosquitto_connack_string(code));
  }
}

void MosquittoClient::onDisconnect(struct mosquitto*, void* self, int code) {
  auto& client = *static_cast<MosquittoClient*>(self);
  if (code != 0 && client.events_.disconnected) client.events_.disconnected(describe(code));
}

void MosquittoClient::onMessage(struct mosquitto*, void* self, const ::mosquitto_message* message) {
  auto& client = *static_cast<MosquittoClient*>(self);
  if (!client.events_.message) return;
  const auto* bytes = static_cast<const char*>(message->payload);
  const auto length = bytes == nullptr ? 0 : static_cast<size_t>(message->payloadlen);
  client.events_.message(message->topic, std::string_view(bytes, length), message->retain);
}

void MosquittoClient::onPublish(struct mosquitto*, void* self, int messageId) {
  auto& client = *static_cast<MosquittoClient*>(self);
  if (client.events_.published) client.events_.published(messageId);
}

void MosquittoClient::onLog(struct mosquitto*, void* self, int level, const char* line) {
  auto& client = *static_cast<MosquittoClient*>(self);
  if ((level & (MOSQ_LOG_ERR | MOSQ_LOG_WARNING)) != 0 && line != nullptr &&
      client.events_.libraryLog) {
    client.events_.libraryLog(line);
  }
}

}  // namespace solvic::cli::mqtt
