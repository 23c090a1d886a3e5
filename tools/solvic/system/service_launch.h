// Running a service program (solvic-serve, solvic-mqtt) that is installed
// beside the tool, with the tool's own command line, as `solvic serve` and
// `solvic mqtt` do. The plain tool then never loads what only the services
// need (an HTTP server, an MQTT client, TLS).
#pragma once

#include <filesystem>
#include <string>

namespace solvic::cli {

// Where `program` (with .exe on Windows) would be: in the directory of the
// running executable. Empty, with `error` set, when that directory cannot be
// told; the program itself may still be missing.
std::filesystem::path besideTool(const std::string& program, std::string& error);

struct ServiceProgram {
  std::string name;     // solvic-serve
  std::string command;  // serve, as the user typed it
  std::string missing;  // what to do when the program is not there
  // An environment variable that may hold a secret for the program: where
  // the program runs as a child (Windows), this process forgets it once the
  // child has its copy. Empty: none.
  std::string secretVariable;
};

// Runs the program from beside the tool with the arguments that the tool was
// given (argv[1] onwards), never from PATH or the current directory. On
// POSIX the program replaces this process, so that its signals and exit
// status are the user's own; on Windows it runs as a child whose exit code is
// returned, and this process outlives it whatever the console's events
// (Ctrl-C, Ctrl-Break, closing), which the child handles. When it cannot be
// run: one line on standard error, and kExitFailed.
int runBesideTool(const ServiceProgram& program, char** argv);

}  // namespace solvic::cli
