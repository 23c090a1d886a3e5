// Reading the fields of a request's JSON body. Each returns nothing and sets
// `reason` when the field is missing (and has no default), has the wrong
// type or is out of range: such a request is answered 400 and never reaches
// the library.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace solvic::cli::serve {

// Hex digits as the tool takes them ("87 01 1a", "87011a"), between
// `minimum` and `maximum` bytes.
std::optional<std::vector<std::uint8_t>> hexField(const nlohmann::json& body, std::string_view key,
                                                  std::size_t minimum, std::size_t maximum,
                                                  std::string& reason);

// An integer (JSON number, or a decimal or 0x text) within the range;
// `fallback` when the field is absent, if there is one.
std::optional<std::int64_t> integerField(const nlohmann::json& body, std::string_view key,
                                         std::int64_t minimum, std::int64_t maximum,
                                         std::optional<std::int64_t> fallback, std::string& reason);

// true/false, 1/0 or "on"/"off"; `fallback` when absent, if there is one.
std::optional<bool> switchField(const nlohmann::json& body, std::string_view key,
                                std::optional<bool> fallback, std::string& reason);

// A string of at most `maximum` bytes.
std::optional<std::string> textField(const nlohmann::json& body, std::string_view key,
                                     std::size_t maximum, std::string& reason);

}  // namespace solvic::cli::serve
