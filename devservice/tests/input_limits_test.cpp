// What the service refuses before any route reads it: bodies too deep, too large or not JSON,
// text that is not UTF-8, malformed HTTP; and that it keeps serving at the descriptor limit.
// Every API route is swept, so a route added later is held to the same limits.
#include <sys/resource.h>
#include <sys/socket.h>

#include <filesystem>
#include <sstream>

#include "test_support.hpp"

using namespace velnor::ds;
using namespace velnor::ds::testing;

namespace {

namespace beast = boost::beast;
namespace asio = boost::asio;

// Writes `bytes` as they are and reads one reply (the server may close after it).
Reply raw_call(uint16_t port, const std::string& bytes) {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), port});
    beast::error_code wec;
    asio::write(socket, asio::buffer(bytes), wec);  // the server may refuse before it all went
    beast::flat_buffer buf;
    beast::http::response<beast::http::string_body> res;
    beast::error_code ec;
    beast::http::read(socket, buf, res, ec);
    Reply r;
    if (ec) return r;  // status 0: no reply before the close
    r.status = res.result_int();
    r.body = res.body();
    r.json_body = json::parse(r.body, nullptr, false);
    return r;
}

std::string nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }
std::string deep_object(size_t depth) {
    return "{\"a\":" + nested(depth - 1) + "}";  // the object itself is one level
}

// A pattern's ":name" segments filled with `value`.
std::string fill_params(const std::string& pattern, const std::string& value) {
    std::string out;
    for (const auto& seg : split_path(pattern)) out += "/" + (seg[0] == ':' ? value : seg);
    return out;
}

std::string error_code(const Reply& r) { return r.json_body["meta"].value("errorCode", ""); }

class InputLimits : public ::testing::Test {
  protected:
    void SetUp() override {
        svc.create_user({{"username", "alice"}, {"password", "abc123"}});
        alice = svc.sign_in("alice");
    }
    Reply send(const std::string& method, const std::string& target, const std::string& body,
               const std::string& type = "application/json") {
        return http_call(svc.port(), method, target, body,
                         {{"Content-Type", type}, {"Authorization", "Bearer " + alice.token}});
    }
    TestService svc;
    User alice;
};

}  // namespace

TEST_F(InputLimits, EveryRouteRefusesABodyNestedPastTheLimit) {
    // 64 levels are taken by the parsing layer; 65 are not, whichever route is called.
    size_t swept = 0;
    for (const auto& [method, pattern] : svc.app().api_routes()) {
        if (method == "GET") continue;
        SCOPED_TRACE(method + " " + pattern);
        auto r = send(method, fill_params(pattern, "x"), deep_object(kJsonDepthLimit + 1));
        EXPECT_EQ(r.status, 400u) << r.body;
        EXPECT_EQ(error_code(r), "BODY_TOO_DEEP");
        ++swept;
    }
    EXPECT_GT(swept, 60u);
    // The depth the report describes (100,000 levels, no sign-in needed) costs only a refusal.
    auto r = http_call(svc.port(), "POST", "/api/v1/debug-report", deep_object(100'000));
    EXPECT_EQ(r.status, 400u);
    EXPECT_EQ(error_code(r), "BODY_TOO_DEEP");
    // Brackets inside strings are text, not depth.
    r = http_call(svc.port(), "POST", "/api/v1/debug-report",
                  json{{"log", std::string(1000, '[')}}.dump());
    EXPECT_EQ(r.status, 200u) << r.body;
    r = http_call(svc.port(), "POST", "/api/v1/debug-report", deep_object(kJsonDepthLimit));
    EXPECT_EQ(r.status, 200u) << r.body;
}

TEST_F(InputLimits, EveryRouteRefusesABodyPastItsLimitBeforeReadingIt) {
    for (const auto& [method, pattern] : svc.app().api_routes()) {
        std::string path = fill_params(pattern, "x");
        size_t limit = svc.app().body_limit(method, path);
        SCOPED_TRACE(method + " " + pattern + " limit " + std::to_string(limit));
        // The largest is a send carrying a full chat record.
        EXPECT_LE(limit, method + " " + pattern == "POST /api/v1/messages/send" ? 2 * kDefaultBodyLimit
                                                                               : kDefaultBodyLimit);
        // Only the head is sent: the refusal comes from the declared length alone.
        auto r = raw_call(svc.port(), method + " " + path + " HTTP/1.1\r\nHost: a\r\n" +
                                          "Content-Type: application/json\r\nContent-Length: " +
                                          std::to_string(limit + 1) + "\r\n\r\n");
        EXPECT_EQ(r.status, 413u) << r.body;
        EXPECT_EQ(error_code(r), "PAYLOAD_TOO_LARGE");
    }
    // A chunked body is counted as it arrives.
    std::string chunk(600 * 1024, 'x');
    std::ostringstream hex;
    hex << std::hex << chunk.size();
    auto r = raw_call(svc.port(),
                      "POST /api/v1/debug-report HTTP/1.1\r\nHost: a\r\nContent-Type: "
                      "application/json\r\nTransfer-Encoding: chunked\r\n\r\n" +
                          hex.str() + "\r\n" + chunk + "\r\n0\r\n\r\n");
    EXPECT_EQ(r.status, 413u);
}

TEST_F(InputLimits, JsonBodiesOnlyWithAJsonType) {
    struct Case {
        const char* type;
        unsigned status;
    } cases[] = {
        {"text/plain", 415},
        {"application/x-www-form-urlencoded", 415},
        {"multipart/form-data; boundary=x", 415},
        {"", 415},
        {"application/json", 200},
        {"application/json; charset=utf-8", 200},
        {"Application/JSON", 200},
        {"application/merge-patch+json", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        auto r = send("PUT", "/api/v1/users/me/settings", R"({"general":{"theme":"dark"}})", c.type);
        EXPECT_EQ(r.status, c.status) << r.body;
        if (c.status == 415) {
            EXPECT_EQ(error_code(r), "UNSUPPORTED_MEDIA_TYPE");
            EXPECT_EQ(r.json_body["success"], false);
        }
    }
    // Without a body there is nothing to type.
    EXPECT_EQ(send("POST", "/api/v1/ws/ticket", "", "").status, 200u);
}

TEST_F(InputLimits, TextThatIsNotUtf8IsRefusedNotEchoed) {
    struct Case {
        const char* target;
    } cases[] = {
        {"/repos/orvane/stickers/contents/packs/faces?ref=%FF"},
        {"/repos/orvane/stickers/contents/packs/faces?ref=%C0%AF"},    // overlong '/'
        {"/repos/orvane/stickers/contents/packs/faces?ref=%ED%A0%80"},  // a lone surrogate
        {"/api/v1/messages/history?conversationId=%FF"},
        {"/api/v1/users/contacts?%FE=1"},
        {"/api/v1/messages/%FF/readers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        auto r = svc.get(c.target, alice.token);
        EXPECT_EQ(r.status, 400u) << r.body;
        EXPECT_EQ(error_code(r), "INVALID_ENCODING");
        EXPECT_FALSE(r.json_body.is_discarded());
    }
    // Every route refuses a query value, and a path parameter, that is not UTF-8.
    for (const auto& [method, pattern] : svc.app().api_routes()) {
        SCOPED_TRACE(method + " " + pattern);
        auto r = http_call(svc.port(), method, fill_params(pattern, "x") + "?q=%FF", {},
                           {{"Authorization", "Bearer " + alice.token}});
        EXPECT_EQ(r.status, 400u) << r.body;
        if (pattern.find(':') == std::string::npos) continue;
        r = http_call(svc.port(), method, fill_params(pattern, "%FF%FE"), {},
                      {{"Authorization", "Bearer " + alice.token}});
        EXPECT_EQ(r.status, 400u) << r.body;
    }
    // Valid UTF-8 in the same place reaches the route.
    auto r = svc.get("/repos/orvane/stickers/contents/packs/faces?ref=%E4%BD%A0");
    EXPECT_EQ(r.status, 404u);
    EXPECT_EQ(r.json_body["message"], "No commit found for the ref 你");
    // A JSON body with bytes that are not UTF-8 is no JSON.
    auto bad = send("PUT", "/api/v1/users/me/settings", "{\"general\":{\"theme\":\"\xff\"}}");
    EXPECT_EQ(bad.status, 400u);
    EXPECT_EQ(error_code(bad), "INVALID_BODY");
}

TEST_F(InputLimits, MalformedHttpIsAnsweredBeforeTheClose) {
    struct Case {
        const char* name;
        std::string bytes;
        unsigned status;
    } cases[] = {
        {"garbage request line", "\x01\x02 garbage\r\n\r\n", 400},
        {"no version", "GET /api/v1/\r\n\r\n", 400},
        {"duplicate Content-Length",
         "POST /api/v1/debug-report HTTP/1.1\r\nHost: a\r\nContent-Type: application/json\r\n"
         "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}",
         400},
        {"Content-Length not a number",
         "POST /api/v1/debug-report HTTP/1.1\r\nHost: a\r\nContent-Length: 2x\r\n\r\n{}", 400},
        {"bad chunk size",
         "POST /api/v1/debug-report HTTP/1.1\r\nHost: a\r\nContent-Type: application/json\r\n"
         "Transfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n",
         400},
        {"header field without a colon", "GET /api/v1/ HTTP/1.1\r\nHost a\r\n\r\n", 400},
        {"100 KiB header",
         "GET /api/v1/ HTTP/1.1\r\nHost: a\r\nX-Pad: " + std::string(100 * 1024, 'p') + "\r\n\r\n",
         431},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = raw_call(svc.port(), c.bytes);
        EXPECT_EQ(r.status, c.status) << r.body;
        EXPECT_EQ(r.json_body["success"], false) << r.body;
        EXPECT_EQ(r.json_body["code"], c.status);
    }
    // The service is still there for everyone else.
    EXPECT_EQ(svc.get("/api/v1/").status, 200u);
}

TEST_F(InputLimits, ARealtimeFrameNestedTooDeepCostsOnlyItself) {
    auto ticket = svc.post("/api/v1/ws/ticket", json::object(), alice.token);
    ASSERT_EQ(ticket.status, 200u) << ticket.body;
    asio::io_context io;
    beast::websocket::stream<asio::ip::tcp::socket> ws(io);
    ws.next_layer().connect({asio::ip::make_address("127.0.0.1"), svc.port()});
    ws.handshake("127.0.0.1", "/ws?ticket=" + ticket.json_body["data"]["ticket"].get<std::string>());
    auto read_frame = [&] {
        beast::flat_buffer buf;
        ws.read(buf);
        return json::parse(beast::buffers_to_string(buf.data()), nullptr, false);
    };
    EXPECT_EQ(read_frame()["type"], "connected");
    ws.text(true);
    ws.write(asio::buffer("{\"type\":\"ping\",\"data\":" + nested(200'000) + "}"));
    ws.write(asio::buffer(std::string(R"({"type":"ping","data":{"n":2}})")));
    // The deep frame is dropped; the next one on the same socket is answered.
    EXPECT_EQ(read_frame()["type"], "pong");
    EXPECT_EQ(svc.get("/api/v1/").status, 200u);
}

TEST(AcceptBackoff, GrowsToASecondAndResetsOnSuccess) {
    EXPECT_EQ(accept_backoff(0).count(), 0);
    EXPECT_EQ(accept_backoff(1).count(), 50);
    EXPECT_EQ(accept_backoff(2).count(), 100);
    EXPECT_EQ(accept_backoff(5).count(), 800);
    EXPECT_EQ(accept_backoff(6).count(), 1000);
    EXPECT_EQ(accept_backoff(1000).count(), 1000);
}

TEST(AcceptBackoff, AtTheDescriptorLimitOpenConnectionsAreStillServed) {
    TestService svc;
    namespace http = beast::http;
    asio::io_context io;
    // A keep-alive connection opened before the limit is reached.
    asio::ip::tcp::socket kept(io);
    kept.connect({asio::ip::make_address("127.0.0.1"), svc.port()});
    auto ask = [&] {
        http::request<http::string_body> req{http::verb::get, "/api/v1/", 11};
        req.set(http::field::host, "a");
        req.keep_alive(true);
        http::write(kept, req);
        beast::flat_buffer buf;
        http::response<http::string_body> res;
        http::read(kept, buf, res);
        return res.result_int();
    };
    ASSERT_EQ(ask(), 200u);

    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    size_t open_now = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        ++open_now;
    rlimit low = old;
    low.rlim_cur = open_now + 16;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    // Connections until this process has no descriptor left: the kernel completes them in the
    // listen queue, the server cannot take them.
    std::vector<std::unique_ptr<asio::ip::tcp::socket>> crowd;
    for (int i = 0; i < 64; ++i) {
        auto s = std::make_unique<asio::ip::tcp::socket>(io);
        beast::error_code ec;
        s->connect({asio::ip::make_address("127.0.0.1"), svc.port()}, ec);
        if (ec) break;
        crowd.push_back(std::move(s));
    }
    unsigned served = ask();
    setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_EQ(served, 200u);
    EXPECT_FALSE(crowd.empty());
    // Once descriptors are free again, waiting connections are taken and served.
    crowd.clear();
    EXPECT_EQ(svc.get("/api/v1/").status, 200u);
    EXPECT_EQ(ask(), 200u);
}
