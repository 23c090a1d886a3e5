// What a route answers: an HTTP status and a JSON body. Errors carry the
// reason in "error", so that the page can show it as it is.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace solvic::cli::serve {

struct Reply {
  int status = 200;
  nlohmann::json body;
};

// 400: the request itself is wrong; nothing reached the unit.
inline Reply badInput(const std::string& reason) {
  return {400, {{"error", reason}, {"failure", "bad_input"}}};
}

}  // namespace solvic::cli::serve
