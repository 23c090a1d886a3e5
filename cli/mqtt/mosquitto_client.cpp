/*
 * Wraps one libmosquitto client whose network thread does the connecting, reconnecting and
 * receiving. start() creates the handle, applies every setting and then starts the thread; static
 * callbacks find their object again through the pointer given to mosquitto_new and pass each event
 * to the matching function in events_, if one is set. Publishing and subscribing need the handle
 * that start() creates. stop() ends the thread, and the destructor calls it before freeing the
 * handle.
 */
#include "mqtt/mosquitto_client.h"

#include <mosquitto.h>

#include <mutex>

namespace solvic::cli::mqtt {
namespace {

// libmosquitto wants one process-wide initialisation before the first client.
void initialiseLibraryOnce() {
  // Shared by all clients in the process; call_once also makes a concurrent start() wait until the
  // initialisation is complete.
  static std::once_flag once;
  std::call_once(once, [] { mosquitto_lib_init(); });
}

std::string describe(int code) { return mosquitto_strerror(code); }

}  // namespace

MosquittoClient::MosquittoClient(ClientSettings settings, ClientEvents events)
    : settings_(std::move(settings)), events_(std::move(events)) {}

MosquittoClient::~MosquittoClient() {
  // The thread must have ended before the handle goes, as its callbacks use this object. If
  // start() failed halfway, stop() does nothing and the handle is still freed below.
  stop();
  if (handle_ != nullptr) mosquitto_destroy(handle_);
  // The password lives on in the library's own copy until mosquitto_destroy;
  // ours is cleared here.
  settings_.password.assign(settings_.password.size(), '\0');
}

bool MosquittoClient::start(std::string& reason) {
  initialiseLibraryOnce();
  // `true` asks for a clean session: the broker forgets subscriptions when the connection ends, so
  // they have to be made again after each `connected` event. `this` comes back as `self` in the
  // callbacks, so the object must stay at its address.
  handle_ = mosquitto_new(settings_.clientId.c_str(), true, this);
  if (handle_ == nullptr) {
    reason = "cannot create an MQTT client";
    return false;
  }
  mosquitto_connect_callback_set(handle_, &MosquittoClient::onConnect);
  mosquitto_disconnect_callback_set(handle_, &MosquittoClient::onDisconnect);
  mosquitto_message_callback_set(handle_, &MosquittoClient::onMessage);
  mosquitto_publish_callback_set(handle_, &MosquittoClient::onPublish);

  const auto& will = settings_.will;
  // The will travels in the connect request, so it has to be set before connecting. The 1 is its
  // quality of service.
  int code = mosquitto_will_set(handle_, will.topic.c_str(), static_cast<int>(will.payload.size()),
                                will.payload.data(), 1, will.retain);
  if (code != MOSQ_ERR_SUCCESS) {
    reason = "cannot set the last will: " + describe(code);
    return false;
  }
  // Without a username the password is not used; with a username and no password, only the name is
  // sent.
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
    // The system's certificates serve only when no CA file is named; a named file is used instead
    // of them.
    if (settings_.caFile.empty()) {
      code = mosquitto_int_option(handle_, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
    } else {
      code =
          mosquitto_tls_set(handle_, settings_.caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
    }
    if (code != MOSQ_ERR_SUCCESS) {
      reason = "cannot set up TLS: " + describe(code);
      return false;
    }
  }
  // The final `true` makes the delay grow with repeated failures, by default from 1 second up to
  // 30.
  mosquitto_reconnect_delay_set(handle_, static_cast<unsigned>(settings_.reconnectMinSeconds),
                                static_cast<unsigned>(settings_.reconnectMaxSeconds), true);

  code = mosquitto_loop_start(handle_);
  if (code != MOSQ_ERR_SUCCESS) {
    reason = "cannot start the MQTT network thread: " + describe(code);
    return false;
  }
  // Set as soon as the thread runs, before the connection attempt, so that stop() ends the thread
  // even if that attempt fails.
  running_ = true;
  code = mosquitto_connect_async(handle_, settings_.broker.host.c_str(), settings_.broker.port,
                                 settings_.keepAliveSeconds);
  if (code != MOSQ_ERR_SUCCESS && events_.disconnected) {
    // The network thread keeps trying with back-off; this is only news.
    events_.disconnected(describe(code));
  }
  return true;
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
  if (!running_) return;
  running_ = false;
  // Must precede mosquitto_loop_stop: without force, that call waits for the thread, which ends
  // only once a disconnect has been asked for.
  mosquitto_disconnect(handle_);
  mosquitto_loop_stop(handle_, false);
}

void MosquittoClient::onConnect(struct mosquitto*, void* self, int code) {
  auto& client = *static_cast<MosquittoClient*>(self);
  if (code == 0) {
    if (client.events_.connected) client.events_.connected();
  } else if (client.events_.disconnected) {
    client.events_.disconnected(std::string("the broker refused the connection: ") +
                                mosquitto_connack_string(code));
  }
}

void MosquittoClient::onDisconnect(struct mosquitto*, void* self, int code) {
  auto& client = *static_cast<MosquittoClient*>(self);
  // Code 0 means that we asked for the disconnect, as stop() does, so it is not reported.
  if (code != 0 && client.events_.disconnected) client.events_.disconnected(describe(code));
}

void MosquittoClient::onMessage(struct mosquitto*, void* self, const ::mosquitto_message* message) {
  auto& client = *static_cast<MosquittoClient*>(self);
  if (!client.events_.message) return;
  const auto* bytes = static_cast<const char*>(message->payload);
  // An empty message may come with a null payload, which becomes an empty view. The view points
  // into the library's memory and nothing is copied here.
  const auto length = bytes == nullptr ? 0 : static_cast<size_t>(message->payloadlen);
  client.events_.message(message->topic, std::string_view(bytes, length));
}

void MosquittoClient::onPublish(struct mosquitto*, void* self, int messageId) {
  auto& client = *static_cast<MosquittoClient*>(self);
  // At quality of service 1 this comes once the broker has acknowledged the message; the id is the
  // one that publish() stored through `messageId`.
  if (client.events_.published) client.events_.published(messageId);
}

}  // namespace solvic::cli::mqtt
