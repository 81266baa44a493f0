/*
 * Reads, checks and normalises the values that arrive in JSON bodies. The typed readers throw
 * ApiError with a status, an error code and the field name, while the user name, e-mail and phone
 * checks return a verdict that the caller turns into a reply. The phone functions build on each
 * other: the text is normalised first, then reduced to digits for counting or comparing. Nothing
 * here keeps state between calls except the compiled e-mail pattern.
 */
#include "validation.hpp"

#include <regex>

namespace velnor::ds {

std::string trim(const std::string& s) {
    auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::string text_field(const json& body, const char* key) {
    // For a body that is not an object, find returns end(), so an array or a bare number reads
    // like a missing field.
    auto it = body.find(key);
    if (it == body.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

size_t utf8_length(std::string_view s) {
    size_t n = 0;
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so "工作" has 6 bytes and
    // length 2.
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

std::optional<std::string> bounded_text(const json& body, const char* key, size_t max_chars) {
    auto it = body.find(key);
    if (it == body.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) {
        throw ApiError{400, std::string("字段 ") + key + " 须为文本", "INVALID_FIELD_TYPE",
                       json{{"field", key}}};
    }
    std::string value = it->get<std::string>();
    if (utf8_length(value) > max_chars) {
        throw ApiError{413, std::string("字段 ") + key + " 过长（最多 " + std::to_string(max_chars) + " 个字符）",
                       "FIELD_TOO_LONG", json{{"field", key}, {"maxLength", max_chars}}};
    }
    return value;
}

bool bool_field(const json& body, const char* key, bool fallback) {
    auto it = body.find(key);
    if (it == body.end()) return fallback;
    if (!it->is_boolean()) {
        throw ApiError{400, std::string("字段 ") + key + " 须为布尔值（true 或 false）",
                       "INVALID_FIELD_TYPE", json{{"field", key}}};
    }
    return it->get<bool>();
}

std::string username_problem(const std::string& username) {
    // Counts bytes, which equal characters for the names that pass, since the loop below lets only
    // ASCII through.
    if (username.size() < 3 || username.size() > 20) return "用户名需要3-20个字符";
    bool all_digits = true;
    for (char c : username) {
        bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return "用户名只能包含字母、数字和下划线";
        if (c < '0' || c > '9') all_digits = false;
    }
    if (all_digits) return "用户名不能全是数字";
    return {};
}

bool email_valid(const std::string& email) {
    static const std::regex re(R"(^[^\s@]+@[^\s@]+\.[^\s@]+$)");
    return email.size() <= 254 && std::regex_match(email, re);
}

std::string normalize_phone(const std::string& phone) {
    std::string t = trim(phone);
    if (!t.empty() && t[0] == '+') t.erase(0, 1);
    std::string out;
    bool gap = false;
    for (char c : t) {
        if (c == ' ' || c == '\t') {
            // A gap is only remembered here and written before the next character, so "+86  138
            // 1234" becomes "86 138 1234". While `out` is empty no gap is kept, which drops spaces
            // after the plus sign.
            gap = !out.empty();
            continue;
        }
        if (gap) out += ' ';
        gap = false;
        out += c;
    }
    return out;
}

std::string phone_digits(const std::string& phone) {
    std::string out;
    for (char c : phone)
        if (c >= '0' && c <= '9') out += c;
    return out;
}

bool phone_valid(const std::string& phone, size_t min_digits) {
    std::string t = normalize_phone(phone);
    for (char c : t)
        if (!(c >= '0' && c <= '9') && c != ' ') return false;
    size_t n = phone_digits(t).size();
    return n >= min_digits && n <= 15;
}

bool phone_matches(const std::string& stored, const std::string& typed) {
    std::string want = phone_digits(typed);
    // Without this test, typed text with no digits would equal a stored phone that has none.
    if (want.empty()) return false;
    std::string full = phone_digits(stored);
    if (want == full) return true;
    std::string norm = normalize_phone(stored);
    auto space = norm.find(' ');
    // For the stored "86 13912345678", the typed "139 1234 5678" fails the full comparison but
    // equals the digits after the first space.
    return space != std::string::npos && phone_digits(norm.substr(space + 1)) == want;
}

size_t nickname_width(const std::string& s) {
    size_t width = 0;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp = c;
        size_t len = 1;
        // The index tests keep a sequence cut off at the end from being read past the string.
        // "ab工" gives 1 + 1 + 2 = 4.
        if (c >= 0xF0 && i + 3 < s.size()) {
            cp = ((c & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) |
                 (s[i + 3] & 0x3Fu);
            len = 4;
        } else if (c >= 0xE0 && i + 2 < s.size()) {
            cp = ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
            len = 3;
        } else if (c >= 0xC0 && i + 1 < s.size()) {
            cp = ((c & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu);
            len = 2;
        }
        bool cjk = (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0x3400 && cp <= 0x4DBF);
        width += cjk ? 2 : 1;
        i += len;
    }
    return width;
}

json merge_settings(const json& current, const json& incoming) {
    json out = current.is_object() ? current : json::object();
    for (const auto& [key, value] : incoming.items()) {
        // Fields missing from `incoming` survive: {"a":{"x":1,"y":2}} merged with {"a":{"x":5}}
        // gives {"a":{"x":5,"y":2}}. Objects nested deeper are replaced whole.
        if (value.is_object() && out.contains(key) && out[key].is_object()) {
            for (const auto& [field, v] : value.items()) out[key][field] = v;
        } else {
            out[key] = value;
        }
    }
    return out;
}

}  // namespace velnor::ds
