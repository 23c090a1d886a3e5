/*
 * Looks up decoded fields by key and renders a whole list as a JSON object or as aligned text.
 * fieldCode and fieldName inspect the shape of a field's JSON value, so callers read coded objects
 * and plain values through the same calls.
 */
#include "common/decode/field.h"

#include <algorithm>

namespace solvic::cli::decode {

const Field* findField(const Fields& fields, std::string_view key) {
  for (const Field& field : fields)
    if (field.key == key) return &field;
  return nullptr;
}

nlohmann::json fieldsToJson(const Fields& fields) {
  nlohmann::json object = nlohmann::json::object();
  // With a repeated key the last value stays here, whereas findField returns the first.
  for (const Field& field : fields) object[field.key] = field.value;
  return object;
}

std::string fieldsToText(const Fields& fields) {
  std::size_t width = 0;
  for (const Field& field : fields) width = std::max(width, field.label.size());
  std::string out;
  for (const Field& field : fields) {
    // Labels of 3 and 6 characters get four spaces and one after their colons, so both values
    // start in the same column.
    out += "  " + field.label + ":" + std::string(width - field.label.size() + 1, ' ') +
           field.text + "\n";
  }
  return out;
}

std::optional<std::int64_t> fieldCode(const Field& field) {
  if (field.value.is_number_integer()) return field.value.get<std::int64_t>();
  // contains comes first because operator[] on a const object requires the key to exist.
  if (field.value.is_object() && field.value.contains("code") &&
      field.value["code"].is_number_integer())
    return field.value["code"].get<std::int64_t>();
  return std::nullopt;
}

std::string fieldName(const Field& field) {
  if (field.value.is_object() && field.value.contains("name") && field.value["name"].is_string())
    return field.value["name"].get<std::string>();
  if (field.value.is_string()) return field.value.get<std::string>();
  return field.text;
}

}  // namespace solvic::cli::decode
