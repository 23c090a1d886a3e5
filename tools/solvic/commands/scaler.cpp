/*
 * Sets the scaler parameters of either port through one shared command builder. For each port a
 * table gives the name, range and position of its fourteen values, and a send function passes them
 * to the library in that same order. Parsing writes the values into an array by position, so a
 * table and its send function must be changed together. All values are required, and each is held
 * to its kind's range before anything is sent.
 */
#include "solvic/commands/scaler.h"

#include <array>

#include "common/number_check.h"
#include "solvic.h"
#include "solvic/commands/command_support.h"

namespace solvic::cli {
namespace {

// The four kinds of value and the range the library takes for each.
struct ValueKind {
  // Joined with the entry number to make the argument's name, which is also its key in the JSON
  // output.
  std::string_view prefix;
  // The minimum is 0 for every kind, so only the upper limit is kept.
  int maximum;
  std::string_view help;
};
constexpr ValueKind kPort{"port", 255, "port value (0-255, the unit's)"};
constexpr ValueKind kReso{"reso", 1, "resolution (0-1)"};
constexpr ValueKind kCs{"cs", 8, "CS code (0-8)"};
constexpr ValueKind kDc{"dc", 4, "DC code (0-4)"};

// One position on the command line. The kind points at one of the constants above, which last as
// long as the program.
struct Argument {
  const ValueKind* kind;
  int entry;  // 1 to 4
};

using Arguments = std::array<Argument, 14>;
using Values = std::array<int, 14>;

// The arguments in the order the exports take them: port 0 has a
// resolution in entries 3 and 4, port 1 in entries 1 and 2.
constexpr Arguments kPort0{{{&kPort, 1},
                            {&kCs, 1},
                            {&kDc, 1},
                            {&kPort, 2},
                            {&kCs, 2},
                            {&kDc, 2},
                            {&kPort, 3},
                            {&kReso, 3},
                            {&kCs, 3},
                            {&kDc, 3},
                            {&kPort, 4},
                            {&kReso, 4},
                            {&kCs, 4},
                            {&kDc, 4}}};
// The same four entries as port 0, with the resolutions moved: position 1 is reso1 here but cs1
// there, so a value list for one port does not fit the other.
constexpr Arguments kPort1{{{&kPort, 1},
                            {&kReso, 1},
                            {&kCs, 1},
                            {&kDc, 1},
                            {&kPort, 2},
                            {&kReso, 2},
                            {&kCs, 2},
                            {&kDc, 2},
                            {&kPort, 3},
                            {&kCs, 3},
                            {&kDc, 3},
                            {&kPort, 4},
                            {&kCs, 4},
                            {&kDc, 4}}};

// The casts must follow kPort0 position by position. For example, kPort0[7] is reso3, so v[7] is
// cast to the resolution type.
bool sendPort0(const Values& v) {
  using P = SOLVIC_SCALEPORT;
  using C = SOLVIC_SCALEPORT_CS;
  using D = SOLVIC_SCALEPORT_DC;
  using R = SOLVIC_SCALEPORT_RESO;
  return setPort0ScalePara(P(v[0]), C(v[1]), D(v[2]), P(v[3]), C(v[4]), D(v[5]), P(v[6]), R(v[7]),
                           C(v[8]), D(v[9]), P(v[10]), R(v[11]), C(v[12]), D(v[13]));
}

// Follows kPort1 in the same way: v[1] and v[5] are the resolutions of entries 1 and 2.
bool sendPort1(const Values& v) {
  using P = SOLVIC_SCALEPORT;
  using C = SOLVIC_SCALEPORT_CS;
  using D = SOLVIC_SCALEPORT_DC;
  using R = SOLVIC_SCALEPORT_RESO;
  return setPort1ScalePara(P(v[0]), R(v[1]), C(v[2]), D(v[3]), P(v[4]), R(v[5]), C(v[6]), D(v[7]),
                           P(v[8]), C(v[9]), D(v[10]), P(v[11]), C(v[12]), D(v[13]));
}

std::string argumentName(const Argument& a) {
  // The kind kCs with entry 2 gives cs2.
  return std::string(a.kind->prefix) + std::to_string(a.entry);
}

void addPort(CLI::App& group, GlobalOptions& options, std::string_view name,
             const Arguments& arguments, bool (*send)(const Values&)) {
  std::string usage;
  for (const Argument& a : arguments) usage += " " + argumentName(a);
  auto* command = group.add_subcommand(
      std::string(name), "Set the scaler parameters of " + std::string(name) + ":" + usage);
  auto values = std::make_shared<Values>();
  resetBeforeEachParse(command, values);
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const Argument& a = arguments[i];
    command
        ->add_option(argumentName(a), (*values)[i],
                     "entry " + std::to_string(a.entry) + " " + std::string(a.kind->help))
        ->required()
        ->transform(wholeNumberFrom(0, a.kind->maximum));
  }
  // The name is copied into a string because the action runs after this function has returned. The
  // table is captured by reference, so it must outlive the command, as the two constants at
  // namespace scope do.
  setAction(command, options, [&options, values, send, name = std::string(name), &arguments] {
    if (!send(*values)) return reportFailure("scaler " + name);
    nlohmann::json json{{"port", name}, {"ok", true}};
    for (std::size_t i = 0; i < arguments.size(); ++i)
      json[argumentName(arguments[i])] = (*values)[i];
    printResult(options, json, "scaler " + name + " parameters sent\n");
    return int(kExitSuccess);
  });
}

}  // namespace

void addScalerCommands(CLI::App& app, GlobalOptions& options) {
  auto* group = app.add_subcommand("scaler", "Set the scaler parameters of port 0 or port 1");
  group->group("Output");
  group->require_subcommand(1);
  addPort(*group, options, "port0", kPort0, &sendPort0);
  addPort(*group, options, "port1", kPort1, &sendPort1);
}

}  // namespace solvic::cli
