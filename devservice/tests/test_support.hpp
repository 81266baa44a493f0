// An in-process devservice on 127.0.0.1 port 0 with a controllable clock, and a small Beast client.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app.hpp"
#include "crypto.hpp"
#include "server.hpp"

namespace velnor::ds::testing {

// `body` holds the raw bytes and `json_body` the same bytes parsed, so one reply type serves JSON
// answers, file downloads and empty 204 answers alike.
struct Reply {
    unsigned status = 0;
    std::string body;
    // A discarded value when the body is not JSON, since the parse runs with exceptions off; check
    // `status` before indexing into it.
    json json_body;
    std::map<std::string, std::string> headers;  // lower-case names
};

// mkdtemp overwrites the six X's in place and creates the folder, which is why the template sits
// in a writable string. Removing the folder is the caller's job.
inline std::filesystem::path make_temp_dir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "velnor-ds-test-XXXXXX").string();
    char* made = mkdtemp(tmpl.data());
    if (!made) throw std::runtime_error("mkdtemp failed");
    return made;
}

// Sends one request over a fresh connection; the target is sent exactly as given.
inline Reply http_call(uint16_t port, const std::string& method, const std::string& target,
                       const std::string& body = {},
                       const std::map<std::string, std::string>& headers = {}) {
    namespace beast = boost::beast;
    namespace http = beast::http;
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
    http::request<http::string_body> req{http::string_to_verb(method), target, 11};
    req.set(http::field::host, "127.0.0.1");
    // string_to_verb gives `unknown` for a method Beast has no constant for; its text must then be
    // set by hand to reach the wire.
    if (req.method() == http::verb::unknown) req.method_string(method);
    for (const auto& [k, v] : headers) req.set(k, v);
    if (!body.empty()) {
        // JSON is the default type for a body. The lookup compares exact spelling, so a caller
        // that overrides the type must write "Content-Type", as the image upload in the wallet
        // tests does.
        if (headers.find("Content-Type") == headers.end())
            req.set(http::field::content_type, "application/json");
        req.body() = body;
    }
    // Sets Content-Length from the body, so it has to come after the body is in place and before
    // the write.
    req.prepare_payload();
    http::write(socket, req);
    beast::flat_buffer buf;
    http::response<http::string_body> res;
    http::read(socket, buf, res);
    Reply r;
    r.status = res.result_int();
    r.body = res.body();
    // With the last argument false, malformed or empty text gives a discarded value instead of an
    // exception, so a zip or a 204 still comes back as a Reply.
    r.json_body = json::parse(r.body, nullptr, false);
    for (const auto& f : res) {
        std::string name(f.name_string());
        // tolower is undefined for negative values, hence the detour through unsigned char. If a
        // header is repeated, the last value wins in the map.
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        r.headers[name] = std::string(f.value());
    }
    // The reply is complete by now, so an error from shutdown, such as the peer having closed
    // first, is ignored rather than thrown.
    beast::error_code ec;
    socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
    return r;
}

// A realtime socket on its own I/O thread; frames it receives queue up for `next`.
class WsClient {
  public:
    // Connects to /ws with `target`'s query (e.g. "?ticket=…"); the handshake completes before
    // this returns.
    WsClient(uint16_t port, const std::string& query) : ws_(io_) {
        namespace asio = boost::asio;
        // Connecting and the handshake run synchronously on the caller's thread, so a failure
        // throws here, before there is a thread to join.
        ws_.next_layer().connect({asio::ip::make_address("127.0.0.1"), port});
        ws_.handshake("127.0.0.1", "/ws" + query);
        // Queues the first read before the thread starts: run() returns as soon as it has no work,
        // so with the order reversed the I/O thread could end at once.
        read();
        thread_ = std::thread([this] { io_.run(); });
    }
    ~WsClient() {
        // Closing the TCP socket on the I/O thread makes the pending read finish with an error. It
        // is not queued again, run() runs out of work and the join returns. If the server closed
        // first, run() has already ended, this handler is never executed and the join returns
        // straight away.
        boost::asio::post(io_, [this] {
            boost::beast::error_code ec;
            ws_.next_layer().close(ec);
        });
        thread_.join();
    }
    // The thread and the handlers capture `this`, so a client must stay at one address;
    // TestService::socket hands it out in a unique_ptr for that reason.
    WsClient(const WsClient&) = delete;
    WsClient& operator=(const WsClient&) = delete;

    void send(const json& frame) {
        // The posted write runs after send() may have returned, so the text is kept alive by the
        // shared_ptr the handler holds. Posting keeps stream operations on the I/O thread; a write
        // error is dropped, and send() itself reports nothing.
        auto text = std::make_shared<std::string>(frame.dump());
        boost::asio::post(io_, [this, text] {
            boost::beast::error_code ec;
            ws_.text(true);
            ws_.write(boost::asio::buffer(*text), ec);
        });
    }

    // The next frame, or nothing once `wait` passes (or the socket closed).
    std::optional<json> next(std::chrono::milliseconds wait = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, wait, [this] { return !frames_.empty() || closed_; });
        // Looks at the queue and not at `closed_`, so frames that arrived before a close are still
        // handed out, and nothing is returned only once they are used up.
        if (frames_.empty()) return std::nullopt;
        json f = std::move(frames_.front());
        frames_.pop_front();
        return f;
    }
    // The next frame of that type, skipping others.
    std::optional<json> next_of(const std::string& type,
                                std::chrono::milliseconds wait = std::chrono::seconds(5)) {
        // The deadline is fixed once, so skipped frames do not extend it: with 5 s to wait and
        // another type arriving after 2 s, the following next() gets 3 s. Skipped frames are gone
        // for later calls.
        auto until = std::chrono::steady_clock::now() + wait;
        while (true) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            auto f = next(left);
            if (!f) return std::nullopt;
            if ((*f)["type"] == type) return f;
        }
    }
    // Waits for the server to close the socket; gives its close code (0 when it did not).
    int close_code(std::chrono::milliseconds wait = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, wait, [this] { return closed_; });
        return closed_ ? close_code_ : 0;
    }

  private:
    void read() {
        // Each successful read queues the next one, so one read is pending at a time; an error
        // ends the chain and with it the thread's run().
        ws_.async_read(buffer_, [this](boost::beast::error_code ec, size_t) {
            std::lock_guard lock(mutex_);
            if (ec) {
                closed_ = true;
                // Taken from the server's close frame; a connection dropped without one leaves 0.
                close_code_ = ws_.reason().code;
                cv_.notify_all();
                return;
            }
            frames_.push_back(
                json::parse(boost::beast::buffers_to_string(buffer_.data()), nullptr, false));
            // The buffer would otherwise keep the old message, and the next frame would be parsed
            // as both texts run together.
            buffer_.consume(buffer_.size());
            cv_.notify_all();
            read();
        });
    }

    // Declared before `ws_`, which is built on it and must be destroyed first.
    boost::asio::io_context io_;
    boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_;
    boost::beast::flat_buffer buffer_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<json> frames_;
    bool closed_ = false;
    int close_code_ = 0;
};

// A signed-in account of a test.
struct User {
    std::string name;
    std::string token;
    std::string id;
};

// Runs App and Server in the test's own process, over a new temporary folder, with the server on
// its own thread. Tests talk to it over HTTP, or reach into it through app(). Folder, options and
// clock belong to this object, so they outlast a restart, while App and Server are rebuilt.
class TestService {
  public:
    explicit TestService(bool hooks = true,
                         std::optional<std::filesystem::path> web = std::nullopt) {
        crypto_init();
        dir_ = make_temp_dir();
        opts_.data_dir = dir_ / "data";
        opts_.test_hooks = hooks;
        opts_.web_dir = web;
        start();
    }
    // Stops and starts again on the same folder (on a new port), as a service restart does.
    void restart() {
        // The order matters: stop lets run() return, the join waits for that, and the server goes
        // before the App it holds a reference to.
        server_->stop();
        thread_.join();
        server_.reset();
        app_.reset();
        start();
    }
    ~TestService() {
        server_->stop();
        thread_.join();
        server_.reset();
        app_.reset();
        // Last, once the service that uses the folder is gone.
        std::filesystem::remove_all(dir_);
    }

    uint16_t port() const { return server_->port(); }
    const std::filesystem::path& dir() const { return dir_; }
    App& app() { return *app_; }
    // Time stands still unless a test calls this: advance(60) on a new service makes now()
    // 1800000060.
    void advance(int64_t seconds) { clock_ += seconds; }
    int64_t now() const { return clock_.load(); }

    Reply call(const std::string& method, const std::string& target, const json& body = nullptr,
               std::map<std::string, std::string> headers = {}) {
        // A null body is sent as no body at all, and so without a Content-Type; an empty object is
        // sent as "{}".
        return http_call(port(), method, target, body.is_null() ? std::string() : body.dump(),
                         headers);
    }
    Reply get(const std::string& target, const std::string& token = {}) {
        return call("GET", target, nullptr, auth(token));
    }
    Reply post(const std::string& target, const json& body, const std::string& token = {},
               std::map<std::string, std::string> extra = {}) {
        auto h = auth(token);
        // insert keeps keys that are already there, so an Authorization among the extras does not
        // replace the one made from `token`.
        h.insert(extra.begin(), extra.end());
        return call("POST", target, body.is_null() ? json::object() : body, h);
    }
    Reply put(const std::string& target, const json& body, const std::string& token = {}) {
        return call("PUT", target, body, auth(token));
    }

    // Creates an account through the test hook; the password is the plain text.
    void create_user(const json& fields) {
        auto r = post("/__test/users", fields);
        // ASSERT leaves only this helper: the test is marked failed, but its next statement still
        // runs.
        ASSERT_EQ(r.status, 200u) << r.body;
    }
    // Signs in and returns {accessToken, refreshToken}.
    json login(const std::string& username, const std::string& password,
               const std::string& device = "device-1") {
        // Login takes the SHA-256 hex of the password, unlike create_user, which takes the plain
        // text.
        auto r =
            post("/api/v1/auth/login", {{"username", username}, {"password", sha256_hex(password)}},
                 {}, {{"X-Device-Id", device}});
        // ASSERT needs a function returning void, so helpers that return a value use EXPECT.
        EXPECT_EQ(r.status, 200u) << r.body;
        return r.json_body["data"]["tokens"];
    }

    // Signs in an account created with the tests' password "abc123" and reads its id.
    User sign_in(const std::string& username, const std::string& device = "device-1") {
        std::string token = login(username, "abc123", device)["accessToken"];
        return {username, token, get("/api/v1/users/me", token).json_body["data"]["id"]};
    }

    // A fresh ticket and a socket opened with it (its `connected` frame already taken).
    std::unique_ptr<WsClient> socket(const std::string& token) {
        auto r = post("/api/v1/ws/ticket", json::object(), token);
        EXPECT_EQ(r.status, 200u) << r.body;
        auto ws = std::make_unique<WsClient>(
            port(), "?ticket=" + r.json_body["data"]["ticket"].get<std::string>());
        auto hello = ws->next();
        EXPECT_TRUE(hello && (*hello)["type"] == "connected");
        return ws;
    }

  private:
    void start() {
        app_ = std::make_unique<App>(opts_, [this] { return clock_.load(); });
        // Port 0 lets the system pick a free port. Callers ask port() as soon as start() returns,
        // perhaps before run() has begun, so the port must be known once the Server is
        // constructed.
        server_ = std::make_unique<Server>(*app_, "127.0.0.1", 0);
        thread_ = std::thread([this] { server_->run(); });
    }
    static std::map<std::string, std::string> auth(const std::string& token) {
        // No token means no Authorization header at all, which makes the call anonymous.
        if (token.empty()) return {};
        return {{"Authorization", "Bearer " + token}};
    }

    std::filesystem::path dir_;
    Options opts_;
    // Atomic because the test's thread moves it while the service reads it through the App's clock
    // callback.
    std::atomic<int64_t> clock_{1'800'000'000};
    std::unique_ptr<App> app_;
    std::unique_ptr<Server> server_;
    std::thread thread_;
};

}  // namespace velnor::ds::testing
