// Other programs' frames, as the worker hands them to the panel: the events
// the pages receive and the values the settings' API then shows, on the
// virtual unit's drop-in in this process (which, shared, would not be the
// one holding the unit).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "serve/unit_api.h"
#include "support/virtual_dropin.h"

namespace solvic::cli::serve {
namespace {

using nlohmann::json;
using solvic::testing::virtualDropin;

constexpr std::uint8_t kLogoLed = 0x32;

class UnitApiChanges : public ::testing::Test {
 protected:
  void SetUp() override {
    virtualDropin().reset();
    std::string error;
    controls_ = VirtualControls::open(SOLVIC_TEST_DROPIN, 0, error);
    ASSERT_TRUE(controls_) << error;
    api_.emplace(worker_, hub_, controls_);
    worker_.start();
    pages_ = hub_.subscribe(4);
  }
  void TearDown() override {
    worker_.stop();
    virtualDropin().reset();
  }

  // Every event published so far but the worker's news of the connection.
  std::vector<Event> events() {
    std::vector<Event> found;
    while (auto event = pages_->next(std::chrono::milliseconds(0)))
      if (event->name != "connection") found.push_back(*event);
    return found;
  }

  json unitValue(const std::string& name) {
    const Reply reply = api_->settings();
    for (const json& row : reply.body["settings"])
      if (row["name"] == name) return row.value("unit_value", json());
    return json();
  }

  static service::ForeignChanges frames(std::vector<std::vector<std::uint8_t>> written,
                                        std::uint32_t pid, bool lost = false) {
    service::ForeignChanges changes;
    for (auto& frame : written) changes.frames.push_back({std::move(frame), pid});
    changes.lost = lost;
    return changes;
  }

  service::Worker worker_;
  EventHub hub_;
  std::optional<VirtualControls> controls_;
  std::optional<UnitApi> api_;
  std::unique_ptr<EventHub::Subscription> pages_;
};

TEST_F(UnitApiChanges, AnotherProgramsSettingIsASettingEventAndTheUnitsValue) {
  // The opposite of what this process's drop-in holds: the API must show
  // what went over the wire.
  const std::int32_t held = virtualDropin().parameter(kLogoLed);
  const std::uint8_t other = held == 1 ? 0 : 1;
  api_->otherProgramsChanged(frames({{0x10, 0x04, 0xE0, kLogoLed, other}}, 4321));

  const std::vector<Event> seen = events();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].name, "setting");
  const json data = json::parse(seen[0].data);
  EXPECT_EQ(data["setting"], "logo-led");
  EXPECT_EQ(data["value"], other);
  EXPECT_EQ(data["word"], other == 1 ? "on" : "off");
  EXPECT_EQ(data["by_pid"], 4321);
  EXPECT_EQ(unitValue("logo-led"), other);

  // A factory reset elsewhere: the reset event, and the values are the
  // unit's own again.
  api_->otherProgramsChanged(frames({{0x10, 0x04, 0xE0, 0x3F, 0x00}}, 4321));
  const std::vector<Event> reset = events();
  ASSERT_EQ(reset.size(), 1u);
  EXPECT_EQ(reset[0].name, "reset");
  EXPECT_EQ(json::parse(reset[0].data)["by_pid"], 4321);
  EXPECT_EQ(unitValue("logo-led"), held);
}

TEST_F(UnitApiChanges, WhatThePageCannotFollowIsOneRereadPerKindAndBatch) {
  // A custom EDID is many chunks; a read request changes nothing.
  api_->otherProgramsChanged(frames({{0x10, 0x08, 0xB0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8},
                                     {0x10, 0x08, 0xB0, 0, 8, 1, 2, 3, 4, 5, 6, 7, 8},
                                     {0x10, 0x08, 0xB1, 0},
                                     {0x11, 0x40, 0xE1},
                                     {0x10, 0x07, 0xEA, 'c', 'e', 'c', 'i', 'f', 2, 0x40, 0x04}},
                                    77));
  std::vector<std::string> seen;
  for (const Event& event : events()) {
    EXPECT_EQ(event.name, "unit_changed");
    EXPECT_EQ(json::parse(event.data)["by_pid"], 77);
    seen.push_back(json::parse(event.data)["what"]);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"edid", "cec"}));

  api_->otherProgramsChanged(frames({}, 0, true));
  const std::vector<Event> lost = events();
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(json::parse(lost[0].data)["what"], "everything");
}

}  // namespace
}  // namespace solvic::cli::serve
