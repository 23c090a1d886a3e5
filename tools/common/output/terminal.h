// Whether a person is watching: progress bars and questions only then.
#pragma once

namespace solvic::cli {

bool standardInputIsTerminal();
bool standardErrorIsTerminal();

}  // namespace solvic::cli
