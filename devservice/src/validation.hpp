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
// Phone numbers travel as "<dialling code> <number>" (a bare number is accepted too).
// The value as stored: trimmed, one leading "+" dropped, inner white space one space.
std::string normalize_phone(const std::string& phone);
// The digits alone.
std::string phone_digits(const std::string& phone);
// Digits and spaces only (after one leading "+"), `min_digits` to 15 digits.
bool phone_valid(const std::string& phone, size_t min_digits = 5);
// A number typed to prove the account's phone: the whole number with its code, or the number
// without the code.
bool phone_matches(const std::string& stored, const std::string& typed);

// Display width of a nickname: CJK ideographs count 2, everything else 1.
size_t nickname_width(const std::string& utf8);

// Merges `incoming` into `current` one level deep: object sections field by field, other values
// replaced. Returns the merged record.
json merge_settings(const json& current, const json& incoming);

}  // namespace velnor::ds
