// What watch prints when a reading changed: the lines of the new reading
// that differ from the one before.
#pragma once

#include <string>

namespace solvic::cli {

// The lines of `now` that differ from the line at the same place in
// `previous`, each with its line break, and a note when `now` has fewer
// lines. Empty when nothing changed.
std::string changedLines(const std::string& previous, const std::string& now);

}  // namespace solvic::cli
