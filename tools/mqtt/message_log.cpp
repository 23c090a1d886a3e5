/*
 * Writes log lines to standard error, flushing after each so that they appear at once. Messages
 * from the library pass through logOnce(), which trims them and compares them with the last one
 * printed; the service's own lines are not filtered.
 */
#include "mqtt/message_log.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "solvic.h"

namespace solvic::cli::mqtt {
namespace {

constexpr auto kRepeatAfter = std::chrono::minutes(10);

struct LastMessage {
  std::mutex mutex;
  std::string text;
  std::chrono::steady_clock::time_point at{};
};

void logOnce(void* context, const char* text, size_t length) {
  auto& last = *static_cast<LastMessage*>(context);
  std::string_view message(text, length);
  while (!message.empty() && (message.front() == '\n' || message.front() == ' ')) {
    message.remove_prefix(1);
  }
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
    message.remove_suffix(1);
  }
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(last.mutex);
  // A skipped repeat leaves `at` alone, so a message that comes every minute is printed again
  // after ten. One text is remembered: A, B, A prints all three.
  if (message == last.text && now - last.at < kRepeatAfter) return;
  last.text = std::string(message);
  last.at = now;
  std::fprintf(stderr, "solvic: library: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
}

}  // namespace

void logLibraryMessagesOnce() {
  // Static because the handler receives this pointer on calls made after the function has
  // returned.
  static LastMessage last;
  solvicSetMessageHandler(&logOnce, &last);
}

void logEvent(const std::string& line) {
  std::fprintf(stderr, "solvic mqtt: %s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace solvic::cli::mqtt
