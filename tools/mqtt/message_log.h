// The library's messages in a service's log: a unit that is held by another
// program makes every poll print the same message, which is one event, not
// one a poll. The same message again within ten minutes is left out.
#pragma once

#include <string>

namespace solvic::cli::mqtt {

// Sends the library's messages to standard error from now on, one line
// each, as "solvic: library: TEXT", without repeats.
void logLibraryMessagesOnce();

// One line of the service's own on standard error, as "solvic mqtt: LINE".
void logEvent(const std::string& line);

}  // namespace solvic::cli::mqtt
