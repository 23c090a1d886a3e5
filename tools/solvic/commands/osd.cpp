/*
 * Sends a custom text or a block of fifteen numbers to the unit's on-screen display. Number ranges
 * are enforced while the command line is parsed, so the run functions can narrow the values
 * without checking them again. The text itself is checked only when its action runs, before the
 * library is called. Neither command reads anything back: the output repeats the values that were
 * sent.
 */
#include "solvic/commands/osd.h"

#include <array>

#include "common/number_check.h"
#include "common/osd_text.h"
#include "common/settings_table.h"
#include "solvic.h"
#include "solvic/commands/command_support.h"

namespace solvic::cli {
namespace {

// The initial values are the defaults for options left out: both numbers 0 and the text switched
// on.
struct TextArguments {
  std::string text;
  int first = 0;
  int second = 0;
  std::string state = "on";
};

// The fifteen parameters: bytes, except 2, 3 and 10 to 13, which are 16-bit.
constexpr std::array<int, 15> kParameterMaximum{255, 65535, 65535, 255,   255,   255, 255, 255,
                                                255, 65535, 65535, 65535, 65535, 255, 255};

int runText(const GlobalOptions& options, const TextArguments& args) {
  // An empty string means the text is acceptable; otherwise it holds the message for the user, and
  // nothing is sent.
  if (const std::string problem = osdTextProblem(args.text); !problem.empty())
    return usageError(problem);
  // The words on and off are turned into a number through the cec row of the settings table. The
  // option's own check has already refused other words, which the dereference below relies on.
  auto state = parseSettingValue(*findSetting("cec"), args.state);
  if (!setOsdCustomText(args.first, args.second, args.text.c_str(),
                        static_cast<SOLVIC_STATE>(*state)))
    return reportFailure("osd text");
  printResult(options,
              {{"text", args.text},
               {"first", args.first},
               {"second", args.second},
               {"state", *state == 1},
               {"ok", true}},
              "OSD text sent\n");
  return kExitSuccess;
}

int runParams(const GlobalOptions& options, const std::array<int, 15>& p) {
  // Takes the parameter's number counted from 1, while p counts from 0: b(4) reads p[3]. The
  // 16-bit parameters are passed by index instead, so p[1] is parameter 2 and p[9] is parameter
  // 10. The cast loses nothing, as parsing has held these values to 0 to 255.
  auto b = [&](int i) { return static_cast<unsigned char>(p[i - 1]); };
  if (!setOsdParam(b(1), p[1], p[2], b(4), b(5), b(6), b(7), b(8), b(9), p[9], p[10], p[11], p[12],
                   b(14), b(15)))
    return reportFailure("osd params");
  nlohmann::json json{{"ok", true}, {"params", p}};
  printResult(options, json, "OSD parameters sent\n");
  return kExitSuccess;
}

}  // namespace

void addOsdCommands(CLI::App& app, GlobalOptions& options) {
  auto* group = app.add_subcommand("osd", "The on-screen display: custom text and parameters");
  group->group("Output");
  group->require_subcommand(1);

  auto* text = group->add_subcommand(
      "text", "Show a custom text (1 to 35 printable ASCII characters) on the display");
  auto textArgs = std::make_shared<TextArguments>();
  resetBeforeEachParse(text, textArgs);
  text->add_option("text", textArgs->text, "The text, sent as it is")->required();
  text->add_option("--first", textArgs->first, "First 16-bit value (0-65535)")
      ->transform(wholeNumberFrom(0, 65535));
  text->add_option("--second", textArgs->second, "Second 16-bit value (0-65535)")
      ->transform(wholeNumberFrom(0, 65535));
  text->add_option("--state", textArgs->state, "The text's switch: on|off (default on)")
      ->check(CLI::IsMember({"on", "off"}, CLI::ignore_case))
      ->type_name("on|off");
  setAction(text, options, [&options, textArgs] { return runText(options, *textArgs); });

  auto* params = group->add_subcommand(
      "params",
      "Send the fifteen display parameters: p1 p4-p9 p14 p15 are bytes, p2 p3 p10-p13 16-bit");
  auto values = std::make_shared<std::array<int, 15>>();
  resetBeforeEachParse(params, values);
  // The option's name counts from 1 and the arrays from 0: i = 9 makes p10, whose maximum is
  // 65535. The options are positional, so the order in which they are added is the order on the
  // command line.
  for (int i = 0; i < 15; ++i) {
    int maximum = kParameterMaximum[static_cast<std::size_t>(i)];
    params
        ->add_option("p" + std::to_string(i + 1), (*values)[static_cast<std::size_t>(i)],
                     maximum == 255 ? "a byte (0-255)" : "16 bits (0-65535)")
        ->required()
        ->transform(wholeNumberFrom(0, maximum));
  }
  setAction(params, options, [&options, values] { return runParams(options, *values); });
}

}  // namespace solvic::cli
