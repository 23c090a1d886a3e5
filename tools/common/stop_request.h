// The user's request to end a command that runs until then (watch): Ctrl-C
// or SIGTERM on POSIX systems; on Windows Ctrl-C, Ctrl-Break, closing the
// console window, logging off and shutting down. The command then closes its
// connection and returns as on any other end.
#pragma once

namespace solvic::cli {

// From now on, such a request sets the flag below instead of ending the
// process at once.
void watchForStopRequest();

// Whether the user has asked to stop.
bool stopRequested();

// Says that the command has closed its connection. Windows ends a process
// whose console closes as soon as its handler returns: the handler waits for
// this (a few seconds at most) first.
void stopCompleted();

}  // namespace solvic::cli
