/*
 * Turns raw HTTP requests into Request objects, reads their query and JSON body, and builds the
 * replies. request_from_head splits and decodes the target and lowercases header names, which
 * Request::header relies on; request_from adds the body. The body is parsed on demand, after its
 * content type and nesting have been checked, and the result is kept for later calls. Bad input
 * throws ApiError, while ok and fail wrap results in the common JSON envelope. The rest are
 * byte-level helpers for UTF-8, percent escapes and query strings.
 */
#include "http_types.hpp"

#include <algorithm>
#include <cctype>

namespace velnor::ds {

namespace {
std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::string Request::header(std::string_view name) const {
    // Works only because the map's keys are stored in lower case; code that fills headers itself
    // must do the same.
    auto it = headers.find(lower(name));
    return it == headers.end() ? std::string{} : it->second;
}

std::string Request::query_value(std::string_view name, std::string fallback) const {
    auto it = query.find(std::string(name));
    // The fallback is for an absent name only. "?q=" is present and returns an empty string.
    return it == query.end() ? fallback : it->second;
}

int64_t Request::query_int(std::string_view name, int64_t fallback, int64_t lo, int64_t hi) const {
    std::string text = query_value(name);
    // Absent and empty are treated alike here, and even the fallback is clamped to the range.
    if (text.empty()) return std::clamp(fallback, lo, hi);
    size_t i = text[0] == '-' ? 1 : 0;
    // Refuses a lone "-" and anything over 18 characters. An int64_t holds every 18-digit number,
    // so stoll below cannot overflow.
    if (i == text.size() || text.size() > 18) throw ApiError{400, "请求参数错误", "INVALID_QUERY"};
    for (size_t j = i; j < text.size(); ++j) {
        if (text[j] < '0' || text[j] > '9') throw ApiError{400, "请求参数错误", "INVALID_QUERY"};
    }
    // Out-of-range numbers are pulled in, not refused: "500" with hi 100 gives 100.
    return std::clamp<int64_t>(std::stoll(text), lo, hi);
}

json Request::json_body() const {
    // Later calls return a copy of the first result. Failures are not kept, so a bad body throws
    // again on each call.
    if (parsed_) return *parsed_;
    // An empty body counts as {} whatever its content type, so routes with optional fields need no
    // special case.
    if (body.empty()) return json::object();
    if (!is_json_content_type(header("content-type"))) {
        throw ApiError{415, "请求体须为 JSON（Content-Type: application/json）",
                       "UNSUPPORTED_MEDIA_TYPE"};
    }
    // Measured on the raw text, so an overly deep body is refused before any tree is built from
    // it.
    if (json_nesting_exceeds(body, kJsonDepthLimit)) {
        throw ApiError{400, "请求体嵌套过深", "BODY_TOO_DEEP"};
    }
    json parsed = json::parse(body, nullptr, false);
    // Arrays, strings and numbers are refused too; callers can rely on getting an object.
    if (parsed.is_discarded() || !parsed.is_object()) {
        throw ApiError{400, "请求体格式错误", "INVALID_BODY"};
    }
    parsed_ = std::move(parsed);
    return *parsed_;
}

void Request::parse_body() {
    // Parses ahead of use, so that a bad JSON body throws here. Other content types are left
    // alone; they get their 415 only if json_body is called.
    if (body.empty() || parsed_ || !is_json_content_type(header("content-type"))) return;
    json_body();
}

bool is_json_content_type(std::string_view content_type) {
    // Parameters after ";" are cut off and case is ignored: "Application/JSON; charset=utf-8" is
    // compared as "application/json".
    std::string type = lower(content_type.substr(0, content_type.find(';')));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.pop_back();
    auto b = type.find_first_not_of(" \t");
    if (b == std::string::npos) return false;
    type.erase(0, b);
    // Structured suffixes count as well, such as "application/problem+json"; "text/json" does not.
    return type == "application/json" || (type.starts_with("application/") && type.ends_with("+json"));
}

// One pass that counts open brackets without parsing. With a limit of 2, "[[1]]" passes and "[[["
// stops at the third bracket. Whether the brackets match is left to the parser.
bool json_nesting_exceeds(std::string_view text, size_t limit) {
    size_t depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            // Skips the escaped character, so that \" does not end the string; brackets inside
            // strings must not count.
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // The depth > 0 test below keeps stray closing brackets from wrapping the unsigned
            // counter.
            if (++depth > limit) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

// Unlike json_body it takes any JSON value, not just objects, and reports failure as nullopt
// instead of throwing. A JSON null is a value, not a failure.
std::optional<json> parse_json_limited(std::string_view text, size_t max_depth) {
    if (json_nesting_exceeds(text, max_depth)) return std::nullopt;
    json parsed = json::parse(text, nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

bool valid_utf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        size_t len;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused before its missing bytes are read.
        if (i + len > s.size()) return false;
        for (size_t k = 1; k < len; ++k) {
            auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E4 BD A0 goes from 0x4 to 0x13D to 0x4F60.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static const uint32_t min_for_len[] = {0, 0, 0x80, 0x800, 0x10000};
        // The table is indexed by length: C0 AF decodes to 0x2F, below the 0x80 a two-byte form
        // must reach, so it is refused.
        if (cp < min_for_len[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

Response ok(json data, std::string message, unsigned code) {
    json env = {{"code", code},
                {"success", true},
                {"message", std::move(message)},
                {"data", std::move(data)}};
    Response r;
    // The HTTP status is only ever 200 or 201; any other code, such as 202, appears in the
    // envelope alone.
    r.status = code == 201 ? 201 : 200;
    // The replace handler swaps invalid UTF-8 for U+FFFD; the default handler would throw while
    // the reply is being built.
    r.body = env.dump(-1, ' ', false, json::error_handler_t::replace);
    return r;
}

Response fail(unsigned status, const std::string& message, const std::string& error_code,
              json data) {
    json env = {{"code", status},
                {"success", false},
                {"message", message},
                {"data", std::move(data)},
                {"error", {{"message", message}}}};
    // The error code is written in two places, and both are left out when it is empty.
    if (!error_code.empty()) {
        env["meta"] = {{"errorCode", error_code}};
        env["error"]["details"] = {{"errorCode", error_code}};
    }
    Response r;
    r.status = status;
    r.body = env.dump(-1, ' ', false, json::error_handler_t::replace);
    return r;
}

const char* default_text_for(unsigned status) {
    switch (status) {
        case 400:
            return "请求参数错误";
        case 401:
            return "登录已过期，请重新登录";
        case 403:
            return "权限不足，无法访问该资源";
        case 404:
            return "请求的资源不存在";
        case 413:
            return "请求体过大";
        case 415:
            return "不支持的请求体类型";
        case 431:
            return "请求头过大";
        case 422:
            return "请求参数错误";
        case 429:
            return "请求过于频繁，请稍后再试";
        case 500:
            return "服务器内部错误，请稍后重试";
        case 502:
            return "网关错误，请检查网络连接";
        case 503:
            return "服务暂时不可用，请稍后重试";
        default:
            return "请求失败";
    }
}

Response text_reply(unsigned status, std::string content_type, std::string body) {
    Response r;
    r.status = status;
    r.content_type = std::move(content_type);
    r.body = std::move(body);
    return r;
}

Request request_from(const http::request<http::string_body>& raw, bool loopback) {
    Request req = request_from_head(raw, loopback);
    req.body = raw.body();
    return req;
}

// Needs only the header, so it can run before the body has been read; body stays empty.
Request request_from_head(const http::request_header<>& raw, bool loopback) {
    Request req;
    req.method = std::string(raw.method_string());
    std::string target(raw.target());
    auto q = target.find('?');
    req.raw_path = target.substr(0, q);
    // The split at "?" comes before decoding: "/a%3Fb?x=1" gives the path "/a?b" and the query
    // x=1. A "+" stays a plus in a path.
    req.path = percent_decode(req.raw_path, false);
    if (q != std::string::npos) req.query = parse_query(std::string_view(target).substr(q + 1));
    // If a header is repeated, the last one wins, the opposite of parse_query.
    for (const auto& field : raw) req.headers[lower(std::string_view(field.name_string().data(), field.name_string().size()))] = std::string(field.value());
    req.loopback = loopback;
    return req;
}

std::optional<unsigned> refusal_status(const boost::system::error_code& ec) {
    // Every HTTP parser error shares one category, fetched here through bad_method. Errors from
    // elsewhere, such as the socket, get no status.
    if (ec.category() != http::make_error_code(http::error::bad_method).category())
        return std::nullopt;
    switch (static_cast<http::error>(ec.value())) {
        case http::error::body_limit:
            return 413;
        case http::error::header_limit:
            return 431;
        case http::error::end_of_stream:
        case http::error::partial_message:
        case http::error::need_more:
        case http::error::need_buffer:
        case http::error::buffer_overflow:
            // These mean the stream ended or the parser needs more data or room, not that the
            // request was malformed, so no status is given.
            return std::nullopt;
        default:
            // Bad request line, method, target, version, field, Content-Length or chunk.
            return 400;
    }
}

const char* refusal_code(unsigned status) {
    switch (status) {
        case 413:
            return "PAYLOAD_TOO_LARGE";
        case 431:
            return "HEADERS_TOO_LARGE";
        default:
            return "MALFORMED_REQUEST";
    }
}

std::string percent_decode(std::string_view in, bool plus_is_space) {
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        // Both hex digits must exist and be valid, or the "%" is kept as it stands: "%41" becomes
        // "A", while "100%" and "%zz" are unchanged. Decoding is a single pass, so "%2541" gives
        // "%41".
        if (c == '%' && i + 2 < in.size()) {
            int hi = hex_value(in[i + 1]);
            int lo = hex_value(in[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        if (c == '+' && plus_is_space) {
            out.push_back(' ');
            continue;
        }
        out.push_back(c);
    }
    return out;
}

// "a=1&&b&a=2" gives a="1" and b="". Pairs are split before decoding, so an encoded "%26" stays
// inside its value, and only the first "=" separates key from value.
std::map<std::string, std::string> parse_query(std::string_view query) {
    std::map<std::string, std::string> out;
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view part = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (part.empty()) continue;
        auto eq = part.find('=');
        std::string key = percent_decode(part.substr(0, eq), true);
        std::string value = eq == std::string_view::npos
                                ? std::string{}
                                : percent_decode(part.substr(eq + 1), true);
        out.emplace(std::move(key), std::move(value));  // first value wins
    }
    return out;
}

}  // namespace velnor::ds
