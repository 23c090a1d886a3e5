// The solvic tool: the command groups, assembled into one command line.
#include "command_groups.h"
#include "run.h"

int main(int argc, char** argv) {
  using namespace solvic::cli;
  return runTool(argc, argv, &addAllCommands, commandsFor(argc, argv));
}
