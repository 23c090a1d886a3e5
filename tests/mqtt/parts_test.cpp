// The parts of `solvic mqtt` that decide what is accepted and what is
// published, without a broker: broker addresses, topics, payloads and the
// discovery configs.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "mqtt/broker_url.h"
#include "mqtt/discovery.h"
#include "mqtt/entities.h"
#include "mqtt/failure_reason.h"
#include "mqtt/payload.h"
#include "mqtt/topics.h"
#include "solvic.h"

namespace solvic::cli::mqtt {
namespace {

TEST(BrokerUrl, TakesHostsPortsAndSchemes) {
  struct Case {
    const char* text;
    const char* host;
    int port;
    bool tls;
  };
  const Case cases[] = {
      {"mqtt://broker.lan", "broker.lan", 1883, false},
      {"mqtts://broker.lan", "broker.lan", 8883, true},
      {"mqtt://127.0.0.1:18830", "127.0.0.1", 18830, false},
      {"mqtts://[::1]:8884/", "::1", 8884, true},
  };
  for (const Case& c : cases) {
    std::string reason;
    const auto url = parseBrokerUrl(c.text, reason);
    ASSERT_TRUE(url) << c.text << ": " << reason;
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->port, c.port);
    EXPECT_EQ(url->tls, c.tls);
  }
  std::string reason;
  EXPECT_EQ(parseBrokerUrl("mqtts://[::1]:8884", reason)->text(), "mqtts://[::1]:8884");
}

TEST(BrokerUrl, RefusesWhatCannotBeAHostAndPort) {
  struct Case {
    const char* text;
    const char* reason;
  };
  const Case cases[] = {
      {"http://broker", "mqtt:// or mqtts://"},
      {"broker:1883", "mqtt:// or mqtts://"},
      {"mqtt://user:secret@broker", "credentials"},
      {"mqtt://", "no host"},
      {"mqtt://:1883", "no host"},
      {"mqtt://broker:", "empty port"},
      {"mqtt://broker:0", "1 to 65535"},
      {"mqtt://broker:65536", "1 to 65535"},
      {"mqtt://broker:12ab", "1 to 65535"},
      {"mqtt://broker/topic", "host and a port only"},
      {"mqtt://bro ker", "letters, digits"},
      {"mqtt://[::1", "unclosed"},
      {"mqtt://[::g]", "IPv6"},
  };
  for (const Case& c : cases) {
    std::string reason;
    EXPECT_FALSE(parseBrokerUrl(c.text, reason)) << c.text;
    EXPECT_NE(reason.find(c.reason), std::string::npos) << c.text << ": " << reason;
  }
}

TEST(Topics, LayOutOneUnitAndFindTheObjectOfACommand) {
  const TopicLayout topics("home/solvic", "homeassistant", "rack");
  EXPECT_EQ(topics.availability(), "home/solvic/rack/availability");
  EXPECT_EQ(topics.command("cec"), "home/solvic/rack/cec/set");
  EXPECT_EQ(topics.config("switch", "cec"), "homeassistant/switch/solvic_rack/cec/config");
  EXPECT_EQ(topics.objectOfCommand("home/solvic/rack/cec/set"), "cec");
  for (const char* other : {"home/solvic/rack/cec/state", "home/solvic/rack/a/b/set",
                            "home/solvic/rack//set", "home/solvic/other/cec/set", "cec/set"}) {
    EXPECT_FALSE(topics.objectOfCommand(other)) << other;
  }
}

TEST(Topics, PrefixesAndIdsMustBePlainLevels) {
  std::string reason;
  for (const char* good : {"solvic", "home/av/solvic", "a-b_c.d"}) {
    EXPECT_TRUE(isValidTopicPrefix(good, reason)) << good;
  }
  for (const char* bad : {"", "/solvic", "solvic/", "a//b", "a/+/b", "a/#", "with space"}) {
    EXPECT_FALSE(isValidTopicPrefix(bad, reason)) << bad;
  }
  EXPECT_TRUE(isValidId("2025"));
  EXPECT_TRUE(isValidId("living-room_1"));
  for (const char* bad : {"", "a/b", "a b", "a+", "123456789012345678901234567890123"}) {
    EXPECT_FALSE(isValidId(bad)) << bad;
  }
}

TEST(Payload, AcceptsWhatHomeAssistantAndPeopleSend) {
  struct Case {
    const char* setting;
    std::string payload;
    std::int32_t value;
  };
  const Case cases[] = {
      {"cec", "ON", 1},         {"cec", "off", 0},    {"input-port", "rx1", 1},
      {"input-port", "RX0", 0}, {"cec-la", "15", 15}, {"cec-la", "0x0f", 15},
      {"hdcp-level", "1", 1},  // the library refuses it, not we
  };
  for (const Case& c : cases) {
    std::string reason;
    const auto value =
        parseSettingPayload(*findSetting(c.setting), c.payload, c.payload.size(), reason);
    ASSERT_TRUE(value) << c.setting << " " << c.payload << ": " << reason;
    EXPECT_EQ(*value, c.value) << c.setting << " " << c.payload;
  }
}

TEST(Payload, RefusesWrongValuesTypesAndSizesWithAReason) {
  struct Case {
    const char* setting;
    std::string payload;
    const char* reason;
  };
  const Case cases[] = {
      {"cec", "maybe", "unknown value 'maybe' for cec (expected ON or OFF)"},
      {"cec", "1", "expected ON or OFF"},
      {"cec", "", "empty payload"},
      {"cec", " On\n", "white space around the payload"},
      {"cec", "ON\n", "white space around the payload"},
      {"cec", "\tON", "white space around the payload"},
      {"cec", "   ", "white space around the payload"},
      {"cec", "{\"state\":\"ON\"}", "not JSON"},
      {"cec", "\"ON\"", "not JSON"},
      {"cec", "ON OFF", "plain word or number"},
      {"cec", "1.5", "plain word or number"},
      {"cec", std::string("O\0N", 3), "plain word or number"},
      {"cec", std::string(65, 'O'), "65 bytes is longer than 64"},
      // A select's state is one of its options, so it takes nothing else.
      {"input-port", "7", "unknown value '7' for input-port (expected one of rx0, rx1)"},
      {"input-port", "1", "expected one of rx0, rx1"},
      {"input-port", "rx2", "expected one of rx0, rx1"},
      {"cec-la", "16", "from 0 to 15"},
  };
  for (const Case& c : cases) {
    std::string reason;
    EXPECT_FALSE(parseSettingPayload(*findSetting(c.setting), c.payload, c.payload.size(), reason))
        << c.payload;
    EXPECT_NE(reason.find(c.reason), std::string::npos) << c.payload << ": " << reason;
  }
  // What was kept of a long payload is judged by the size that arrived.
  std::string reason;
  EXPECT_FALSE(parseSettingPayload(*findSetting("cec"), "ON", 100000, reason));
  EXPECT_NE(reason.find("100000 bytes"), std::string::npos);
  EXPECT_TRUE(parsePressPayload("PRESS", 5, reason));
  EXPECT_FALSE(parsePressPayload("ON", 2, reason));
  EXPECT_EQ(printablePayload(std::string("a\x01") + std::string(40, 'b')),
            "a?" + std::string(30, 'b') + "...");
}

// The size bound at its edge: a payload of the longest size is judged by what
// it says, one byte more is refused for its size, whatever it says.
TEST(Payload, TheLongestPayloadIsReadAndOneByteMoreIsRefused) {
  const SettingRow& fade = *findSetting("oled-fade");
  std::string reason;
  const std::string longest = std::string(kMaxPayloadBytes - 1, '0') + "7";
  EXPECT_EQ(parseSettingPayload(fade, longest, longest.size(), reason), 7) << reason;
  EXPECT_FALSE(parseSettingPayload(fade, longest + "7", longest.size() + 1, reason));
  EXPECT_EQ(reason, "payload of 65 bytes is longer than 64");
  const std::string press = std::string(kMaxPayloadBytes - 5, 'x') + "PRESS";
  EXPECT_FALSE(parsePressPayload(press, press.size(), reason));
  EXPECT_NE(reason.find("expected PRESS"), std::string::npos) << reason;
  EXPECT_FALSE(parsePressPayload(press + "S", press.size() + 1, reason));
  EXPECT_EQ(reason, "payload of 65 bytes is longer than 64");
}

// What the error topic says for each failure the library reports.
TEST(FailureReason, EachFailureSaysWhatHappenedAndWhatToDo) {
  struct Case {
    std::int32_t failure;
    const char* reason;
  };
  const Case cases[] = {
      {SOLVIC_FAILURE_ARGUMENT, "the unit does not take cec ON; nothing was sent to it"},
      {SOLVIC_FAILURE_BRIDGE_LIBRARY,
       "the unit's USB bridge library cannot be loaded on the machine running the service; "
       "`solvic doctor` there says why"},
      {SOLVIC_FAILURE_NO_UNIT,
       "the unit is not connected: check its USB cable; commands work again as soon as it is "
       "back"},
      {SOLVIC_FAILURE_OPEN,
       "the unit is connected but cannot be opened: another program may be using it, or the "
       "service may lack access to its USB device"},
      {SOLVIC_FAILURE_WRITE,
       "the unit did not answer cec ON: check its USB cable and power; the service reconnects "
       "by itself"},
      {SOLVIC_FAILURE_NO_ANSWER, "the unit did not answer cec ON: check its USB cable"},
      {SOLVIC_FAILURE_SHORT_ANSWER, "the unit did not answer cec ON: check its USB cable"},
      {SOLVIC_FAILURE_READ, "the unit did not answer cec ON: check its USB cable"},
      {SOLVIC_FAILURE_REFUSED, "the unit refused cec ON"},
      {SOLVIC_FAILURE_NONE, "cec ON failed without a reason from the unit; try again"},
      {999, "cec ON failed without a reason from the unit; try again"},
  };
  for (const Case& c : cases) {
    const std::string reason = commandFailureReason(c.failure, "cec", "ON");
    EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << c.failure << ": " << reason;
  }
  // The payload appears as the log may show it.
  EXPECT_EQ(commandFailureReason(SOLVIC_FAILURE_REFUSED, "cec", "O\x01N"),
            "the unit refused cec O?N");
}

TEST(Payload, StateSaysWhatWasSetInTheEntitysWords) {
  EXPECT_EQ(statePayload(*findSetting("cec"), 1), "ON");
  EXPECT_EQ(statePayload(*findSetting("cec"), 0), "OFF");
  EXPECT_EQ(statePayload(*findSetting("input-port"), 1), "rx1");
  EXPECT_EQ(statePayload(*findSetting("input-port"), 9), "9");
  EXPECT_EQ(statePayload(*findSetting("hdcp-level"), 3), "3");
}

TEST(Discovery, DescribesEveryOfferedSettingAsOneDevice) {
  const TopicLayout topics("solvic", "homeassistant", "2025");
  const auto messages = discoveryMessages(topics, {"1.00 virtual"});
  std::set<std::string> uniqueIds;
  std::set<std::string> objects;
  for (const auto& message : messages) {
    EXPECT_TRUE(message.retain) << message.topic;
    const auto config = nlohmann::json::parse(message.payload);
    EXPECT_EQ(config["device"]["identifiers"], nlohmann::json::array({"solvic_2025"}));
    EXPECT_EQ(config["device"]["sw_version"], "1.00 virtual");
    EXPECT_EQ(config["availability_topic"], "solvic/2025/availability");
    EXPECT_EQ(config["origin"]["name"], "solvic");
    EXPECT_EQ(config["origin"]["sw_version"], solvicLibraryVersion());  // built together
    EXPECT_TRUE(uniqueIds.insert(config["unique_id"].get<std::string>()).second);
    objects.insert(message.topic);
  }
  for (const auto& row : settingsTable()) {
    const std::string topic = topics.config(componentName(componentOf(row)), objectIdOf(row));
    EXPECT_EQ(objects.count(topic), 1u) << topic;
  }
  EXPECT_EQ(objects.count("homeassistant/button/solvic_2025/hot_plug/config"), 1u);
  for (const auto& topic : objects) EXPECT_EQ(topic.find("factory"), std::string::npos) << topic;

  for (const auto& message : messages) {
    if (message.topic == "homeassistant/switch/solvic_2025/cec/config") {
      const auto cec = nlohmann::json::parse(message.payload);
      EXPECT_EQ(cec["payload_on"], "ON");
      EXPECT_EQ(cec["payload_off"], "OFF");
      EXPECT_EQ(cec["command_topic"], "solvic/2025/cec/set");
      EXPECT_EQ(cec["entity_category"], "config");
    }
    if (message.topic != "homeassistant/select/solvic_2025/input_port/config") continue;
    const auto input = nlohmann::json::parse(message.payload);
    EXPECT_EQ(input["options"], nlohmann::json::array({"rx0", "rx1"}));
    EXPECT_EQ(input["command_topic"], "solvic/2025/input_port/set");
    EXPECT_EQ(input["state_topic"], "solvic/2025/input_port/state");
    EXPECT_EQ(input["optimistic"], true);
    EXPECT_FALSE(input.contains("entity_category"));
  }
}

TEST(Discovery, NamesEntitiesAsPeopleWriteThem) {
  EXPECT_EQ(entityNameOf("input-port"), "Input port");
  EXPECT_EQ(entityNameOf("cec-la"), "CEC logical address");
  EXPECT_EQ(entityNameOf("autopreset-4k60-hdr"), "Auto preset 4K60 HDR");
  EXPECT_EQ(entityNameOf("edid-bt2020"), "EDID BT.2020");
}

TEST(Discovery, LeavesTheFirmwareOutUntilTheUnitHasAnswered) {
  const TopicLayout topics("solvic", "homeassistant", "rack");
  for (const auto& message : discoveryMessages(topics, {""})) {
    const auto config = nlohmann::json::parse(message.payload);
    EXPECT_FALSE(config["device"].contains("sw_version"));
    EXPECT_EQ(config["device"]["name"], "Solvic rack");
  }
}

}  // namespace
}  // namespace solvic::cli::mqtt
