/*
 * Turns the number a broker connection ended with into one sentence for the log. Two library codes
 * are handled first because their sentences need more than the code: the keep-alive length or the
 * system's error text. Other codes go to one of two tables, split at 128, since the library's
 * codes and MQTT 5 reason codes share one int. A code that its table does not list still gives a
 * sentence, with the number in it, so the result is never empty.
 */
#include "mqtt/connection_words.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <system_error>

namespace solvic::cli::mqtt {
namespace {

// Covers the codes below kFirstReasonCode. It returns string literals, which nobody has to free,
// and nullptr for a code not listed, which connectionEndText turns into a sentence with the
// number. MOSQ_ERR_KEEPALIVE is absent because connectionEndText answers it before it looks here.
const char* libraryCodeText(int code) {
  switch (code) {
    case MOSQ_ERR_AUTH_CONTINUE:
      return "the broker asked for further authentication steps, which this tool does not take";
    case MOSQ_ERR_NO_SUBSCRIBERS:
      return "the broker has no subscriber for a message";
    case MOSQ_ERR_SUB_EXISTS:
      return "the broker has that subscription already";
    case MOSQ_ERR_CONN_PENDING:
      return "the connection to the broker was still being set up";
    // Code 0 has a sentence too, so that a connection that ended normally does not read as a
    // failure with an unknown code.
    case MOSQ_ERR_SUCCESS:
      return "the connection ended without an error";
    case MOSQ_ERR_NOMEM:
      return "this computer ran out of memory for the connection";
    case MOSQ_ERR_PROTOCOL:
      return "the broker sent something that breaks the MQTT protocol";
    case MOSQ_ERR_INVAL:
      return "the MQTT library refused a setting of the connection as invalid";
    case MOSQ_ERR_NO_CONN:
      return "there was no connection to the broker";
    case MOSQ_ERR_CONN_REFUSED:
      return "the broker refused the connection";
    case MOSQ_ERR_NOT_FOUND:
      return "the MQTT library lost track of a message (an error of its own)";
    case MOSQ_ERR_CONN_LOST:
      return "the connection to the broker was lost (the broker closed it or the network failed)";
    case MOSQ_ERR_TLS:
      return "the TLS connection to the broker failed";
    case MOSQ_ERR_PAYLOAD_SIZE:
      return "a message was too large for MQTT";
    case MOSQ_ERR_NOT_SUPPORTED:
      return "the connection needs a feature that this build's MQTT library lacks";
    case MOSQ_ERR_AUTH:
      // Worded as for MQTT_RC_BAD_USERNAME_OR_PASSWORD below, so the user reads the same sentence
      // whichever kind of code reports it. The sentences on quality of service, packet size,
      // retained messages and the administrator are paired in the same way; change both sides
      // together.
      return "the broker did not accept the user name or password";
    case MOSQ_ERR_ACL_DENIED:
      return "the broker's access control list denied it";
    case MOSQ_ERR_UNKNOWN:
      return "the MQTT library failed without saying why";
    // Reached when the system error is 0, as connectionEndText words the other case itself with
    // the system's text.
    case MOSQ_ERR_ERRNO:
      return "the network failed";
    case MOSQ_ERR_EAI:
      return "the broker's host name could not be resolved";
    case MOSQ_ERR_PROXY:
      return "the SOCKS proxy to the broker failed";
    case MOSQ_ERR_PLUGIN_DEFER:
      return "a plugin of the broker put the request off";
    case MOSQ_ERR_MALFORMED_UTF8:
      return "a topic or text was not valid UTF-8";
    case MOSQ_ERR_LOOKUP:
      return "the broker's host name could not be looked up";
    case MOSQ_ERR_MALFORMED_PACKET:
      return "the broker sent a malformed packet";
    case MOSQ_ERR_DUPLICATE_PROPERTY:
      return "a packet carried one MQTT 5 property twice";
    case MOSQ_ERR_TLS_HANDSHAKE:
      return "the TLS handshake with the broker failed (its certificate, or --ca-file)";
    case MOSQ_ERR_QOS_NOT_SUPPORTED:
      return "the broker does not take the quality of service asked for";
    case MOSQ_ERR_OVERSIZE_PACKET:
      return "a packet was larger than the broker takes";
    case MOSQ_ERR_OCSP:
      return "the broker's certificate failed its revocation (OCSP) check";
    case MOSQ_ERR_TIMEOUT:
      return "the broker did not answer in time";
    case MOSQ_ERR_RETAIN_NOT_SUPPORTED:
      // The discovery configs are sent as retained messages, so a broker without them cannot serve
      // this tool.
      return "the broker keeps no retained messages, which the service needs";
    case MOSQ_ERR_TOPIC_ALIAS_INVALID:
      return "the broker used a topic alias that is not valid";
    case MOSQ_ERR_ADMINISTRATIVE_ACTION:
      return "the broker's administrator ended the connection";
    case MOSQ_ERR_ALREADY_EXISTS:
      return "the MQTT library found something that exists already";
  }
  return nullptr;
}

// MQTT 5 reason codes, from a broker's DISCONNECT or CONNACK.
const char* reasonCodeText(int code) {
  // The switch has no default: an unlisted code, such as one added by a later MQTT version, falls
  // through to nullptr and is reported by its number.
  switch (code) {
    case MQTT_RC_UNSPECIFIED:
      return "the broker ended the connection without a reason";
    case MQTT_RC_MALFORMED_PACKET:
      return "the broker found a packet of ours malformed";
    case MQTT_RC_PROTOCOL_ERROR:
      return "the broker found a breach of the MQTT protocol";
    case MQTT_RC_IMPLEMENTATION_SPECIFIC:
      return "the broker refused for a reason of its own";
    case MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION:
      return "the broker does not speak this version of MQTT";
    case MQTT_RC_CLIENTID_NOT_VALID:
      return "the broker does not take the client id";
    case MQTT_RC_BAD_USERNAME_OR_PASSWORD:
      return "the broker did not accept the user name or password";
    case MQTT_RC_NOT_AUTHORIZED:
      return "the broker does not allow this client";
    case MQTT_RC_SERVER_UNAVAILABLE:
      return "the broker is unavailable";
    case MQTT_RC_SERVER_BUSY:
      return "the broker is busy";
    case MQTT_RC_BANNED:
      return "the broker has banned this client";
    case MQTT_RC_SERVER_SHUTTING_DOWN:
      return "the broker is shutting down";
    case MQTT_RC_BAD_AUTHENTICATION_METHOD:
      return "the broker does not take this way of authenticating";
    // The opposite direction of MOSQ_ERR_KEEPALIVE: here the broker missed the client's packets,
    // there the client missed the broker's answer.
    case MQTT_RC_KEEP_ALIVE_TIMEOUT:
      return "the broker heard nothing from this client within the keep-alive";
    // MQTT allows one connection per client id, so two clients set up with the same id put each
    // other out; the sentence names the id to point the user there.
    case MQTT_RC_SESSION_TAKEN_OVER:
      return "another client connected with this client id and took the session over";
    case MQTT_RC_TOPIC_FILTER_INVALID:
      return "the broker found a subscription's topic filter not valid";
    case MQTT_RC_TOPIC_NAME_INVALID:
      return "the broker found a topic name not valid";
    case MQTT_RC_PACKET_ID_IN_USE:
      return "the broker found a packet id in use already";
    case MQTT_RC_PACKET_ID_NOT_FOUND:
      return "the broker did not know a packet id";
    case MQTT_RC_RECEIVE_MAXIMUM_EXCEEDED:
      return "this client sent more unacknowledged messages than the broker takes";
    case MQTT_RC_TOPIC_ALIAS_INVALID:
      return "the broker found a topic alias not valid";
    case MQTT_RC_PACKET_TOO_LARGE:
      return "a packet was larger than the broker takes";
    case MQTT_RC_MESSAGE_RATE_TOO_HIGH:
      return "this client published faster than the broker allows";
    case MQTT_RC_QUOTA_EXCEEDED:
      return "this client went over its quota at the broker";
    case MQTT_RC_ADMINISTRATIVE_ACTION:
      return "the broker's administrator ended the connection";
    case MQTT_RC_PAYLOAD_FORMAT_INVALID:
      return "the broker found a payload's format not valid";
    case MQTT_RC_RETAIN_NOT_SUPPORTED:
      return "the broker keeps no retained messages, which the service needs";
    case MQTT_RC_QOS_NOT_SUPPORTED:
      return "the broker does not take the quality of service asked for";
    case MQTT_RC_USE_ANOTHER_SERVER:
      return "the broker asks this client to use another broker";
    case MQTT_RC_SERVER_MOVED:
      return "the broker has moved elsewhere";
    case MQTT_RC_SHARED_SUBS_NOT_SUPPORTED:
      return "the broker takes no shared subscriptions";
    case MQTT_RC_CONNECTION_RATE_EXCEEDED:
      return "this client connected more often than the broker allows";
    case MQTT_RC_MAXIMUM_CONNECT_TIME:
      return "the connection reached the longest time the broker allows";
    case MQTT_RC_SUBSCRIPTION_IDS_NOT_SUPPORTED:
      return "the broker takes no subscription identifiers";
    case MQTT_RC_WILDCARD_SUBS_NOT_SUPPORTED:
      return "the broker takes no subscriptions with wildcards";
  }
  return nullptr;
}

// MQTT 5's first reason code that is a failure; libmosquitto's codes are smaller.
constexpr int kFirstReasonCode = 128;

// The two platforms number their errors differently. On Windows the value is a socket error such
// as 10054, which the system category knows and the generic one, made for errno values, does not.
// Elsewhere it is an errno value, so ECONNREFUSED gives the text for a refused connection.
std::string systemErrorText(int systemError) {
#if defined(_WIN32)
  return std::system_category().message(systemError);
#else
  return std::generic_category().message(systemError);
#endif
}

}  // namespace

// The order of the tests matters: the two special cases must come before the tables, which cannot
// see systemError or keepAliveSeconds.
std::string connectionEndText(int code, int systemError, int keepAliveSeconds) {
  // With a keep-alive of 60 this ends in "(60 s)", which tells the user how long the silence
  // lasted before the connection was given up.
  if (code == MOSQ_ERR_KEEPALIVE) {
    return "the broker stopped answering within the keep-alive (" +
           std::to_string(keepAliveSeconds) + " s)";
  }
  // A system error of 0 would add a text that speaks of success, so that case goes on to the
  // table's plain "the network failed".
  if (code == MOSQ_ERR_ERRNO && systemError != 0) {
    return "the network failed: " + systemErrorText(systemError);
  }
  // The comparison includes 128 itself, which is MQTT_RC_UNSPECIFIED. 135, for example, is looked
  // up as MQTT_RC_NOT_AUTHORIZED, while a small or negative code goes to the library's table.
  const char* text = code >= kFirstReasonCode ? reasonCodeText(code) : libraryCodeText(code);
  // A null pointer must not reach the std::string that is returned, so unlisted codes are worded
  // below: 200 gives "the broker ended the connection with MQTT 5 reason code 200".
  if (text != nullptr) return text;
  return code >= kFirstReasonCode
             ? "the broker ended the connection with MQTT 5 reason code " + std::to_string(code)
             : "the MQTT library failed with its code " + std::to_string(code);
}

}  // namespace solvic::cli::mqtt
