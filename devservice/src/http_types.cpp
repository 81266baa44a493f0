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
    auto it = headers.find(lower(name));
    return it == headers.end() ? std::string{} : it->second;
}

std::string Request::query_value(std::string_view name, std::string fallback) const {
    auto it = query.find(std::string(name));
    return it == query.end() ? fallback : it->second;
}

int64_t Request::query_int(std::string_view name, int64_t fallback, int64_t lo, int64_t hi) const {
    std::string text = query_value(name);
    if (text.empty()) return std::clamp(fallback, lo, hi);
    size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size() || text.size() > 18) throw ApiError{400, "请求参数错误", "INVALID_QUERY"};
    for (size_t j = i; j < text.size(); ++j) {
        if (text[j] < '0' || text[j] > '9') throw ApiError{400, "请求参数错误", "INVALID_QUERY"};
    }
    return std::clamp<int64_t>(std::stoll(text), lo, hi);
}

json Request::json_body() const {
    if (body.empty()) return json::object();
    json parsed = json::parse(body, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        throw ApiError{400, "请求体格式错误", "INVALID_BODY"};
    }
    return parsed;
}

Response ok(json data, std::string message, unsigned code) {
    json env = {{"code", code},
                {"success", true},
                {"message", std::move(message)},
                {"data", std::move(data)}};
    Response r;
    r.status = code == 201 ? 201 : 200;
    r.body = env.dump();
    return r;
}

Response fail(unsigned status, const std::string& message, const std::string& error_code,
              json data) {
    json env = {{"code", status},
                {"success", false},
                {"message", message},
                {"data", std::move(data)},
                {"error", {{"message", message}}}};
    if (!error_code.empty()) {
        env["meta"] = {{"errorCode", error_code}};
        env["error"]["details"] = {{"errorCode", error_code}};
    }
    Response r;
    r.status = status;
    r.body = env.dump();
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

std::string percent_decode(std::string_view in, bool plus_is_space) {
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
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
