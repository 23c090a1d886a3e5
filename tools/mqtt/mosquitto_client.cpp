#include "mqtt/mosquitto_client.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "mqtt/connection_words.h"

namespace solvic::cli::mqtt {
namespace {

// libmosquitto wants one process-wide initialisation before the first client.
void initialiseLibraryOnce() {
  static std::once_flag once;
  std::call_once(once, [] { mosquitto_lib_init(); });
}

constexpr const char* kSystemCertificates = "/etc/ssl/certs";

// The network thread's rounds are short, so that a stop() is seen soon;
// publishing from another thread wakes a round at once.
constexpr int kRoundMilliseconds = 100;

// libmosquitto's own error codes are small; an MQTT 5 reason code (a
// broker's CONNACK, say) is 128 or more.
constexpr int kFirstReasonCode = 128;

// How a broker that speaks no MQTT 5 answers a CONNECT of MQTT 5: the 3.1.1
// refusal, which libmosquitto passes on as MQTT 5's.
bool refusesTheProtocolVersion(int code) {
  return code == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION || code == CONNACK_REFUSED_PROTOCOL_VERSION;
}

}  // namespace

MosquittoClient::MosquittoClient(ClientSettings settings, ClientEvents events)
    : settings_(std::move(settings)), events_(std::move(events)) {}

std::string MosquittoClient::describe(int code, int systemError) const {
  return connectionEndText(code, systemError, settings_.keepAliveSeconds);
}

MosquittoClient::~MosquittoClient() {
  stop();
  if (handle_ != nullptr) mosquitto_destroy(handle_);
  mosquitto_property_free_all(&connectProperties_);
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
  int code = mosquitto_int_option(handle_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
  if (code == MOSQ_ERR_SUCCESS) {
    code = mosquitto_property_add_int32(&connectProperties_, MQTT_PROP_MAXIMUM_PACKET_SIZE,
                                        settings_.maxIncomingPacketBytes);
  }
  if (code != MOSQ_ERR_SUCCESS) {
    reason = "cannot ask for MQTT 5 with a maximum packet size: " + describe(code, errno);
    return false;
  }
  mosquitto_connect_callback_set(handle_, &MosquittoClient::onConnect);
  mosquitto_disconnect_callback_set(handle_, &MosquittoClient::onDisconnect);
  mosquitto_message_callback_set(handle_, &MosquittoClient::onMessage);
  mosquitto_publish_callback_set(handle_, &MosquittoClient::onPublish);
  mosquitto_log_callback_set(handle_, &MosquittoClient::onLog);

  // The will is checked now and given to the library later, by
  // connectWithWill().
  const auto& will = settings_.will;
  code = mosquitto_will_set(handle_, will.topic.c_str(), static_cast<int>(will.payload.size()),
                            will.payload.data(), 1, will.retain);
  if (code != MOSQ_ERR_SUCCESS) {
    reason = "cannot set the last will: " + describe(code, errno);
    return false;
  }
  mosquitto_will_clear(handle_);
  if (!settings_.username.empty()) {
    code = mosquitto_username_pw_set(
        handle_, settings_.username.c_str(),
        settings_.password.empty() ? nullptr : settings_.password.c_str());
    if (code != MOSQ_ERR_SUCCESS) {
      reason = "cannot set the credentials: " + describe(code, errno);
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
      reason = "cannot set up TLS: " + describe(code, errno);
      return false;
    }
  }
  // A command's acknowledgement and the state that follows it are two small
  // writes: with Nagle's algorithm the second waits for the broker's delayed
  // ACK of the first (some 40 ms).
  code = mosquitto_int_option(handle_, MOSQ_OPT_TCP_NODELAY, 1);
  if (code != MOSQ_ERR_SUCCESS) {
    reason = "cannot turn off Nagle's algorithm: " + describe(code, errno);
    return false;
  }
  // Our own thread calls the library: it must lock its state.
  mosquitto_threaded_set(handle_, true);
  thread_ = std::thread([this] { networkLoop(); });
  return true;
}

void MosquittoClient::networkLoop() {
  // Full jitter: instances that lost the broker together come back apart.
  ReconnectBackoff backoff(std::chrono::seconds(settings_.reconnectMinSeconds),
                           std::chrono::seconds(settings_.reconnectMaxSeconds),
                           settings_.random ? settings_.random : systemRandom(),
                           [] { return std::chrono::steady_clock::now(); });
  // The CONNECT properties go with this first call, which keeps them for
  // every reconnection. It waits for the TCP connection (not for the broker's
  // answer); the later attempts do not.
  int code =
      mosquitto_connect_bind_v5(handle_, settings_.broker.host.c_str(), settings_.broker.port,
                                settings_.keepAliveSeconds, nullptr, connectProperties_);
  for (;;) {
    if (code == MOSQ_ERR_SUCCESS) {
      code = mosquitto_loop(handle_, kRoundMilliseconds, 1);
      if (connected_.exchange(false)) backoff.connected();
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
      if (code == MOSQ_ERR_SUCCESS) {
        if (armWillIfAsked()) code = reconnectNow();
        continue;
      }
    }
    if (fallBackIfRefused()) {
      // Without the MQTT 5 properties, which MQTT 3.1.1 cannot carry.
      code =
          mosquitto_connect_bind_v5(handle_, settings_.broker.host.c_str(), settings_.broker.port,
                                    settings_.keepAliveSeconds, nullptr, nullptr);
      continue;
    }
    report(code, errno);
    if (pauseUntil(backoff.nextAttempt())) return;
    armWillIfAsked();
    code = mosquitto_reconnect_async(handle_);
  }
}

bool MosquittoClient::armWillIfAsked() {
  if (willArmed_ || !willAsked_) return false;
  willArmed_ = true;
  const auto& will = settings_.will;
  const int code =
      mosquitto_will_set(handle_, will.topic.c_str(), static_cast<int>(will.payload.size()),
                         will.payload.data(), 1, will.retain);
  if (code != MOSQ_ERR_SUCCESS && events_.libraryLog) {
    // start() set this very will once already: not expected.
    events_.libraryLog("cannot set the last will: " + describe(code, errno));
  }
  return true;
}

int MosquittoClient::reconnectNow() {
  // A clean DISCONNECT: the connection had no will to send anyway. The
  // library reports it as no loss (code 0).
  mosquitto_disconnect(handle_);
  for (int round = 0; round < 10 && mosquitto_socket(handle_) >= 0; ++round) {
    if (mosquitto_loop(handle_, kRoundMilliseconds, 1) != MOSQ_ERR_SUCCESS) break;
  }
  return mosquitto_reconnect_async(handle_);
}

void MosquittoClient::report(int code, int systemError) {
  // A lost connection is told by onDisconnect already, a refusal by onConnect.
  if (code == MOSQ_ERR_CONN_LOST || code == MOSQ_ERR_NO_CONN || code == MOSQ_ERR_CONN_REFUSED) {
    return;
  }
  if (events_.disconnected) events_.disconnected(describe(code, systemError));
}

bool MosquittoClient::fallBackIfRefused() {
  if (!protocolRefused_ || speaks311_) return false;
  speaks311_ = true;
  if (mosquitto_int_option(handle_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311) !=
      MOSQ_ERR_SUCCESS) {
    return false;
  }
  if (events_.libraryLog) {
    events_.libraryLog(
        "the broker does not speak MQTT 5: connecting with MQTT 3.1.1, where "
        "messages of any size reach the service (up to 256 MB each)");
  }
  return true;
}

bool MosquittoClient::pauseUntil(std::chrono::steady_clock::time_point when) {
  std::unique_lock lock(mutex_);
  return wake_.wait_until(lock, when, [this] { return stopping_; });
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

void MosquittoClient::connectWithWill() {
  willAsked_ = true;
  // The network thread sees it after its current round (at most 100 ms).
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
    return;
  }
  if (refusesTheProtocolVersion(code) && !client.speaks311_) {
    client.protocolRefused_ = true;  // told when the client falls back
    return;
  }
  if (client.events_.disconnected) {
    client.events_.disconnected(std::string("the broker refused the connection: ") +
                                (code >= kFirstReasonCode ? mosquitto_reason_string(code)
                                                          : mosquitto_connack_string(code)));
  }
}

void MosquittoClient::onDisconnect(struct mosquitto*, void* self, int code) {
  const int systemError = errno;
  auto& client = *static_cast<MosquittoClient*>(self);
  // The refusal of MQTT 5 ends the connection too: the fallback tells it.
  if (client.protocolRefused_ && !client.speaks311_) return;
  if (code != 0 && client.events_.disconnected) {
    client.events_.disconnected(client.describe(code, systemError));
  }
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
