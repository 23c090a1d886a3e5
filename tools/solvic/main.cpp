// The solvic tool: the command groups, assembled into one command line.
#include "common/run.h"
#include "solvic/command_groups.h"

int main(int argc, char** argv) {
  using namespace solvic::cli;
  return runTool(argc, argv, &addAllCommands, commandsFor(argc, argv));
}
