// Request and reply records shared by the router, the server and every route area.
#pragma once

#include <boost/beast/http.hpp>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velnor::ds {

namespace http = boost::beast::http;
using json = nlohmann::json;

// The signed-in caller, filled by the router for routes that need a bearer token.
struct Caller {
    std::string user_id;
    std::string session_id;
};

// Limits every body of outside JSON passes at parsing.
constexpr size_t kJsonDepthLimit = 64;
// A route's body limit unless it names its own.
constexpr size_t kDefaultBodyLimit = 1024 * 1024;

struct Request {
    std::string method;    // upper case, e.g. "GET"
    std::string path;      // percent-decoded path without the query
    std::string raw_path;  // path as it arrived (still encoded)
    std::map<std::string, std::string> query;
    std::map<std::string, std::string> params;   // captured ":name" segments
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
    bool loopback = false;
    std::optional<Caller> caller;

    std::string header(std::string_view name) const;
    std::string query_value(std::string_view name, std::string fallback = {}) const;
    // A whole-number query value, `fallback` when absent, kept within [lo, hi]; 400 when it is
    // not a number.
    int64_t query_int(std::string_view name, int64_t fallback, int64_t lo, int64_t hi) const;
    // The body as a JSON object; an empty body is an empty object. Throws ApiError 415 when the
    // body is not sent as JSON, 400 when it is not an object, nests too deep or is no JSON at all.
    // Parsed once: the router's dispatch may already have parsed it (parse_body).
    json json_body() const;
    // Checks and parses a JSON-typed body ahead of the handler; bodies of other types wait for
    // json_body (routes that read raw bytes never call it).
    void parse_body();

  private:
    mutable std::optional<json> parsed_;
};

bool is_json_content_type(std::string_view content_type);
// Whether `text` nests arrays and objects deeper than `limit` (strings are skipped).
bool json_nesting_exceeds(std::string_view text, size_t limit);
// Outside JSON text with the depth limit: nothing when it is too deep or not JSON.
std::optional<json> parse_json_limited(std::string_view text, size_t max_depth = kJsonDepthLimit);
bool valid_utf8(std::string_view text);

// One file of a body made of files read in order (its size as recorded).
struct FilePiece {
    std::string path;
    uint64_t size = 0;
};

struct Response {
    unsigned status = 200;
    std::string content_type = "application/json; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<FilePiece> body_files;  // when set, the body is these files' bytes in order, streamed
};

// Thrown by handlers to refuse a request; becomes an error envelope.
struct ApiError {
    unsigned status;
    std::string message;
    std::string error_code;
    json data = nullptr;
};

// Success envelope: {code, success:true, message, data}.
Response ok(json data = nullptr, std::string message = "OK", unsigned code = 200);
// Refusal envelope: {code, success:false, message, data, error:{message}, meta:{errorCode}}.
Response fail(unsigned status, const std::string& message, const std::string& error_code = {},
              json data = nullptr);
// The service's text for a status when a refusal carries none.
const char* default_text_for(unsigned status);
Response text_reply(unsigned status, std::string content_type, std::string body);

// The request as the routes read it: percent-decoded path, parsed query, lower-case header names.
Request request_from(const http::request<http::string_body>& raw, bool loopback);
// The same without a body, for requests whose body is streamed elsewhere.
Request request_from_head(const http::request_header<>& raw, bool loopback);
// The status a read error of a request answers before the connection closes: 400 for a malformed
// request, 413 past the route's body limit, 431 past the header limit; nothing for a peer that
// went away or stopped sending.
std::optional<unsigned> refusal_status(const boost::system::error_code& ec);
const char* refusal_code(unsigned status);

std::string percent_decode(std::string_view in, bool plus_is_space);
std::map<std::string, std::string> parse_query(std::string_view query);

}  // namespace velnor::ds
