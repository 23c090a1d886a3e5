// Every code that libmosquitto 2.0 defines, and the MQTT 5 reason codes a
// broker ends a connection with, told in words of the tool's own: never the
// library's "Unknown error.", and no two codes alike.
#include <gtest/gtest.h>
#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <cerrno>
#include <iterator>
#include <map>
#include <string>
#include <system_error>

#include "mqtt/connection_words.h"

namespace solvic::cli::mqtt {
namespace {

// Each sentence is kept in a map with the first code that gave it, so a second code with the same
// sentence is caught and both numbers are printed.
TEST(ConnectionWords, EveryLibraryCodeHasWordsOfItsOwn) {
  // The size check only counts entries. A value listed twice in place of another would keep the
  // count at 36 (-4 to 31), but its repeated sentence fails in the loop unless it is one of the
  // two exempt codes.
  const int codes[] = {
      MOSQ_ERR_AUTH_CONTINUE,
      MOSQ_ERR_NO_SUBSCRIBERS,
      MOSQ_ERR_SUB_EXISTS,
      MOSQ_ERR_CONN_PENDING,
      MOSQ_ERR_SUCCESS,
      MOSQ_ERR_NOMEM,
      MOSQ_ERR_PROTOCOL,
      MOSQ_ERR_INVAL,
      MOSQ_ERR_NO_CONN,
      MOSQ_ERR_CONN_REFUSED,
      MOSQ_ERR_NOT_FOUND,
      MOSQ_ERR_CONN_LOST,
      MOSQ_ERR_TLS,
      MOSQ_ERR_PAYLOAD_SIZE,
      MOSQ_ERR_NOT_SUPPORTED,
      MOSQ_ERR_AUTH,
      MOSQ_ERR_ACL_DENIED,
      MOSQ_ERR_UNKNOWN,
      MOSQ_ERR_ERRNO,
      MOSQ_ERR_EAI,
      MOSQ_ERR_PROXY,
      MOSQ_ERR_PLUGIN_DEFER,
      MOSQ_ERR_MALFORMED_UTF8,
      MOSQ_ERR_KEEPALIVE,
      MOSQ_ERR_LOOKUP,
      MOSQ_ERR_MALFORMED_PACKET,
      MOSQ_ERR_DUPLICATE_PROPERTY,
      MOSQ_ERR_TLS_HANDSHAKE,
      MOSQ_ERR_QOS_NOT_SUPPORTED,
      MOSQ_ERR_OVERSIZE_PACKET,
      MOSQ_ERR_OCSP,
      MOSQ_ERR_TIMEOUT,
      MOSQ_ERR_RETAIN_NOT_SUPPORTED,
      MOSQ_ERR_TOPIC_ALIAS_INVALID,
      MOSQ_ERR_ADMINISTRATIVE_ACTION,
      MOSQ_ERR_ALREADY_EXISTS,
  };
  // Every value from the first to the last, so that none is left out above.
  ASSERT_EQ(std::size(codes), std::size_t{MOSQ_ERR_ALREADY_EXISTS - MOSQ_ERR_AUTH_CONTINUE + 1});
  std::map<std::string, int> seen;
  for (const int code : codes) {
    // The error number is 0, so MOSQ_ERR_ERRNO gives its bare sentence here and no system message
    // gets into the word searches below.
    const std::string text = connectionEndText(code, 0, 30);
    EXPECT_FALSE(text.empty()) << code;
    EXPECT_EQ(text.find("Unknown"), std::string::npos) << code << ": " << text;
    // The fallback sentence contains the word "code" (see the text for 32 in the next test), so
    // finding it means the value has no sentence of its own. A proper sentence must therefore
    // avoid that word.
    EXPECT_EQ(text.find("code"), std::string::npos) << code << " has no words: " << text;
    const auto [where, added] = seen.emplace(text, code);
    // Only the later of two equal codes is tested for the exemption, so the order of the list
    // matters: MOSQ_ERR_LOOKUP may repeat MOSQ_ERR_EAI, which stands before it.
    EXPECT_TRUE(added || (code == MOSQ_ERR_EAI) || (code == MOSQ_ERR_LOOKUP))
        << code << " and " << where->second << " say the same: " << text;
  }
}

TEST(ConnectionWords, TheKeepAliveAndTheNetworkSayWhatHappened) {
  EXPECT_EQ(connectionEndText(MOSQ_ERR_KEEPALIVE, 0, 5),
            "the broker stopped answering within the keep-alive (5 s)");
  // The system's own sentence for it (on Windows, for a socket error).
#if defined(_WIN32)
  constexpr int kRefused = 10061;  // WSAECONNREFUSED
  // Winsock numbers belong to the system category; the generic one would read 10061 as an errno
  // value. The sentence is fetched at run time because its wording depends on the system.
  const std::string refused = std::system_category().message(kRefused);
#else
  constexpr int kRefused = ECONNREFUSED;
  const std::string refused = std::generic_category().message(kRefused);
#endif
  EXPECT_EQ(connectionEndText(MOSQ_ERR_ERRNO, kRefused, 30), "the network failed: " + refused);
  // With no error number the colon and the system's sentence are both dropped.
  EXPECT_EQ(connectionEndText(MOSQ_ERR_ERRNO, 0, 30), "the network failed");
  // Searching backwards from position 0 matches only at the start, so the words after this opening
  // may change freely.
  EXPECT_EQ(connectionEndText(MOSQ_ERR_CONN_LOST, 0, 30)
                .rfind("the connection to the broker was lost", 0),
            0u);
  EXPECT_EQ(connectionEndText(MOSQ_ERR_ALREADY_EXISTS + 1, 0, 30),
            "the MQTT library failed with its code 32");
}

TEST(ConnectionWords, EveryMqtt5ReasonCodeHasWords) {
  std::map<std::string, int> seen;
  for (int code = MQTT_RC_UNSPECIFIED; code <= MQTT_RC_WILDCARD_SUBS_NOT_SUPPORTED; ++code) {
    const std::string text = connectionEndText(code, 0, 30);
    EXPECT_EQ(text.find("code"), std::string::npos) << code << " has no words: " << text;
    // The emplace stands first so that it runs for exempt codes too; otherwise a later code
    // repeating one of their sentences would go unnoticed.
    EXPECT_TRUE(seen.emplace(text, code).second || code == MQTT_RC_ADMINISTRATIVE_ACTION ||
                code == MQTT_RC_RETAIN_NOT_SUPPORTED || code == MQTT_RC_QOS_NOT_SUPPORTED ||
                code == MQTT_RC_PACKET_TOO_LARGE || code == MQTT_RC_BAD_USERNAME_OR_PASSWORD)
        << code << ": " << text;
  }
  EXPECT_EQ(connectionEndText(MQTT_RC_SESSION_TAKEN_OVER, 0, 30),
            "another client connected with this client id and took the session over");
  // 200 lies above the last reason code of the loop, 162, so the fallback for broker codes
  // answers, not the library's.
  EXPECT_EQ(connectionEndText(200, 0, 30),
            "the broker ended the connection with MQTT 5 reason code 200");
}

}  // namespace
}  // namespace solvic::cli::mqtt
