// "Did you mean": the known name closest to what a user typed, so that a
// typing slip gets an answer instead of a generic usage error.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace solvic::cli {

// The edit distance (insertions, deletions, substitutions and swaps of two
// neighbours), ignoring case.
std::size_t editDistance(std::string_view a, std::string_view b);

// The candidate nearest to `typed`, when it is near enough to be a slip
// (about a third of the word's letters, at least one); nothing otherwise.
std::optional<std::string> closestName(std::string_view typed,
                                       const std::vector<std::string>& candidates);

// `unknown KIND "TYPED"; did you mean "NAME"?`, or `unknown KIND "TYPED"`
// followed by `hint` when nothing is near.
std::string unknownNameMessage(std::string_view kind, std::string_view typed,
                               const std::vector<std::string>& candidates, std::string_view hint);

}  // namespace solvic::cli
