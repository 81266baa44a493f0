// libFuzzer entry: raw bytes as one HTTP request through the parser set up as the server sets it
// up (header limit, a body limit), then into the request the routes read and its JSON body.
// Read errors must map to a refusal status or to "the peer went away", never crash.
#include <boost/beast/http.hpp>
#include <cstddef>
#include <cstdint>
#include <string>

#include "http_types.hpp"

using namespace velnor::ds;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    http::request_parser<http::string_body> parser;
    parser.header_limit(64 * 1024);
    parser.body_limit(256 * 1024);
    parser.eager(true);
    boost::beast::error_code ec;
    size_t used = 0;
    // Fed in two pieces, as a socket may deliver it.
    size_t cut = size / 2;
    used = parser.put(boost::asio::buffer(data, cut), ec);
    if (!ec || ec == http::error::need_more) {
        ec = {};
        used += parser.put(boost::asio::buffer(data + used, size - used), ec);
    }
    if (ec == http::error::need_more) parser.put_eof(ec);
    if (ec) {
        auto status = refusal_status(ec);
        if (status && *status != 400 && *status != 413 && *status != 431) __builtin_trap();
        return 0;
    }
    if (!parser.is_done()) return 0;
    Request req = request_from(parser.get(), true);
    try {
        bool text_ok = valid_utf8(req.path);
        for (const auto& [k, v] : req.query) text_ok = text_ok && valid_utf8(k) && valid_utf8(v);
        if (text_ok) (void)json(req.path).dump();
        req.parse_body();
        (void)req.json_body();
    } catch (const ApiError& e) {
        if (e.status != 400 && e.status != 415) __builtin_trap();
    }
    return 0;
}
