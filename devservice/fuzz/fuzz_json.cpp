// libFuzzer entry: outside JSON as a request body and as a realtime frame, through the same
// checks the routes rely on (content type, depth limit, object shape), and the text readers of
// paths and queries. A crash, a sanitizer report or an exception that escapes is a finding.
#include <cstddef>
#include <cstdint>
#include <string>

#include "http_types.hpp"

using namespace velnor::ds;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);

    Request req;
    req.method = "POST";
    req.headers["content-type"] = "application/json";
    req.body = text;
    try {
        req.parse_body();
        json body = req.json_body();
        // What a route answers is dumped; within the depth limit that must never fail.
        (void)ok(body).body;
    } catch (const ApiError& e) {
        if (e.status != 400 && e.status != 415) __builtin_trap();
    }

    if (auto frame = parse_json_limited(text)) {
        (void)frame->dump(-1, ' ', false, json::error_handler_t::replace);
    }
    if (valid_utf8(text)) (void)json(text).dump();
    auto query = parse_query(text);
    for (const auto& [k, v] : query) (void)(valid_utf8(k) && valid_utf8(v));
    (void)percent_decode(text, false);
    return 0;
}
