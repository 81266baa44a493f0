// Field checks shared by the account routes, and the typed readers of body fields that refuse
// a field of the wrong type with 400 naming it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "http_types.hpp"

namespace velnor::ds {

std::string trim(const std::string& s);
// A text field of a JSON body; anything that is not a text reads as empty.
std::string text_field(const json& body, const char* key);

// Limits of the user fields every view of a user carries.
constexpr size_t kAvatarMaxChars = 2048;  // a URL or an object key, never the image itself
constexpr size_t kSignatureMaxChars = 500;
constexpr size_t kSettingValueMaxBytes = 16 * 1024;  // one settings key, as JSON
constexpr size_t kSettingsMaxBytes = 64 * 1024;      // all of a user's settings, as JSON
constexpr size_t kProfileMaxBytes = 16 * 1024;       // the free profile fields, as JSON

// Characters (code points) of UTF-8 text.
size_t utf8_length(std::string_view utf8);
// A text field: nothing when absent (or null); 400 naming the field when it is not text, 413 when
// it is longer than `max_chars` characters.
std::optional<std::string> bounded_text(const json& body, const char* key, size_t max_chars);
// A true/false field: `fallback` when absent; 400 naming the field when it is another type.
bool bool_field(const json& body, const char* key, bool fallback);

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
