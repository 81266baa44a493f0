// Text helpers shared by the shell: UTF-8 checks for what goes into JSON, and hex digits.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velnor::fw {

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF).
bool is_utf8(std::string_view bytes);

// The bytes with each one that does not start a well-formed sequence replaced by U+FFFD, so the
// result is safe to put into JSON.
std::string lossy_utf8(std::string_view bytes);

// Appends the bytes as one JSON string literal (quotes included), made well-formed as lossy_utf8
// does: one pass, for payloads too large and too frequent to build as JSON values first.
void append_json_string(std::string& out, std::string_view bytes);

// Lowercase hex digits of the bytes, two per byte.
std::string hex_lower(const unsigned char* data, std::size_t size);

}  // namespace velnor::fw
