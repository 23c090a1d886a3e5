#include "solvic/commands/watch.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <limits>
#include <thread>

#include "common/exit_status.h"
#include "common/number_check.h"
#include "common/output/changes.h"
#include "common/output/json_text.h"
#include "common/run.h"
#include "common/stop_request.h"
#include "solvic.h"
#include "solvic/commands/batch.h"
#include "solvic/commands/command_support.h"

namespace solvic::cli {
namespace {

struct WatchArguments {
  double interval = 1.0;
  int count = 0;  // 0: until interrupted
};

// The commands that only read: watching anything else would repeat a change.
// Command words ignore case, as on the command line.
bool isReader(const std::vector<std::string>& words) {
  auto lower = [&words](std::size_t i) {
    std::string word = i < words.size() ? words[i] : std::string();
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return word;
  };
  const std::string first = lower(0);
  if (first == "version" || first == "status" || first == "devices" || first == "check")
    return true;
  return (first == "infoframe" || first == "edid") && lower(1) == "get";
}

std::string clockTime() {
  std::time_t now = std::time(nullptr);
  char text[16] = "";
  std::tm local{};
#ifdef _WIN32
  const bool known = localtime_s(&local, &now) == 0;
#else
  const bool known = localtime_r(&now, &local) != nullptr;
#endif
  // Eight characters always fit.
  if (known) (void)std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

// The first reading whole; later ones only the lines that differ from the
// reading before (JSON: the whole new reading on one line).
void printChange(bool json, const std::string& previous, const std::string& now, bool first) {
  std::string out;
  if (json) {
    nlohmann::json reading = nlohmann::json::parse(now, nullptr, false);
    out = jsonText(nlohmann::json{{"time", clockTime()}, {"reading", reading}}) + "\n";
  } else if (first) {
    out = "== " + clockTime() + "\n" + now;
  } else {
    out = "== " + clockTime() + " changed:\n" + changedLines(previous, now);
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  flushStandardOutput();
}

void sleepUnlessStopped(double seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!stopRequested() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

int runWatch(const GlobalOptions& options, const WatchArguments& args,
             const std::vector<std::string>& words) {
  if (!isReader(words))
    return usageError(
        "watch takes a reading command: version, status BLOCK, infoframe get KIND, "
        "edid get PORT, devices or check");
  // --json may come before watch or with the command it repeats.
  bool json = options.json || std::find(words.begin(), words.end(), "--json") != words.end();
  watchForStopRequest();
  if (!usbOpen()) return reportFailure("opening the unit for watch");
  std::string previous;
  int lastStatus = -1;
  for (int reading = 0; !stopRequested() && (args.count == 0 || reading < args.count); ++reading) {
    std::string now;
    int status = runCommandWords(words, options, &now);
    if (status == kExitUsage) {
      usbClose();
      stopCompleted();
      return status;
    }
    if (status == kExitSuccess && (now != previous || lastStatus != kExitSuccess))
      printChange(json, previous, now, lastStatus != kExitSuccess);
    if (status == kExitSuccess) previous = now;
    lastStatus = status;
    if (args.count == 0 || reading + 1 < args.count) sleepUnlessStopped(args.interval);
  }
  // Interrupted or done: the connection goes back.
  usbClose();
  stopCompleted();
  return kExitSuccess;
}

}  // namespace

void addWatchCommand(CLI::App& app, GlobalOptions& options) {
  auto* watch = app.add_subcommand(
      "watch",
      "Re-read every --interval seconds over one connection and print what changed, "
      "e.g. solvic watch status rx0 (Ctrl-C ends)");
  watch->group("Several operations");
  auto args = std::make_shared<WatchArguments>();
  watch->add_option("-i,--interval", args->interval, "Seconds between readings (default 1)")
      ->transform(secondsFrom(0.01, 3600));
  watch->add_option("-n,--count", args->count, "Stop after this many readings (default: never)")
      ->transform(wholeNumberFrom(0, std::numeric_limits<int>::max()));
  // Everything after the watch options is the command to repeat.
  watch->prefix_command();
  watch->allow_extras();
  watch->fallthrough(false);  // the words after it are all the command's
  watch->callback([&options, args, watch] {
    std::vector<std::string> words = watch->remaining();
    options.action = [&options, args, words] {
      if (options.insideBatch) return usageError("watch cannot run inside a batch");
      return runWatch(options, *args, words);
    };
  });
}

}  // namespace solvic::cli
