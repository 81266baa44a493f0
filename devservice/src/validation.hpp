// Field checks shared by the account routes.
#pragma once

#include <string>

#include "http_types.hpp"

namespace velnor::ds {

std::string trim(const std::string& s);
// A text field of a JSON body; anything that is not a text reads as empty.
std::string text_field(const json& body, const char* key);

// Empty when valid, else the refusal text.
std::string username_problem(const std::string& username);
bool email_valid(const std::string& email);
// Display width of a nickname: CJK ideographs count 2, everything else 1.
size_t nickname_width(const std::string& utf8);

// Merges `incoming` into `current` one level deep: object sections field by field, other values
// replaced. Returns the merged record.
json merge_settings(const json& current, const json& incoming);

}  // namespace velnor::ds
