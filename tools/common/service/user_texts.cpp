#include "common/service/user_texts.h"

#include <vector>

#include "solvic.h"

namespace solvic::cli::service {
namespace {

bool namesAFunction(std::string_view piece) { return piece.find("()") != std::string_view::npos; }

// Splits at every `separator`, keeping each piece's text without it.
std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const std::size_t at = text.find(separator);
    if (at == std::string_view::npos) break;
    pieces.push_back(text.substr(0, at));
    text.remove_prefix(at + separator.size());
  }
  pieces.push_back(text);
  return pieces;
}

}  // namespace

std::string withoutCallAdvice(std::string_view text) {
  if (!namesAFunction(text)) return std::string(text);
  bool endsWithStop = !text.empty() && text.back() == '.';
  if (endsWithStop) text.remove_suffix(1);
  std::string kept;
  for (std::string_view sentence : split(text, ". ")) {
    std::string clauses;
    for (std::string_view clause : split(sentence, "; ")) {
      if (namesAFunction(clause)) continue;
      if (!clauses.empty()) clauses += "; ";
      clauses += clause;
    }
    if (clauses.empty()) continue;
    if (!kept.empty()) kept += ". ";
    kept += clauses;
  }
  if (endsWithStop && !kept.empty()) kept += '.';
  return kept;
}

std::string whatTheUserCanDo(std::int32_t failure) {
  switch (failure) {
    case SOLVIC_FAILURE_NO_UNIT:
      return "The unit is not connected: check its USB cable and that it has power.";
    case SOLVIC_FAILURE_OPEN:
      return "The unit is attached but could not be opened: close any other program that uses "
             "it, and check that this user may use the device.";
    case SOLVIC_FAILURE_WRITE:
    case SOLVIC_FAILURE_READ:
    case SOLVIC_FAILURE_NO_ANSWER:
      return "The unit stopped answering: check its USB cable and its power; it is connected "
             "again by itself as soon as it answers.";
    default:
      return {};
  }
}

}  // namespace solvic::cli::service
