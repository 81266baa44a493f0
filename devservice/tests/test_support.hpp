// An in-process devservice on 127.0.0.1 port 0 with a controllable clock, and a small Beast client.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "app.hpp"
#include "crypto.hpp"
#include "server.hpp"

namespace velnor::ds::testing {

struct Reply {
    unsigned status = 0;
    std::string body;
    json json_body;
    std::map<std::string, std::string> headers;  // lower-case names
};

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
    if (req.method() == http::verb::unknown) req.method_string(method);
    for (const auto& [k, v] : headers) req.set(k, v);
    if (!body.empty()) {
        if (headers.find("Content-Type") == headers.end())
            req.set(http::field::content_type, "application/json");
        req.body() = body;
    }
    req.prepare_payload();
    http::write(socket, req);
    beast::flat_buffer buf;
    http::response<http::string_body> res;
    http::read(socket, buf, res);
    Reply r;
    r.status = res.result_int();
    r.body = res.body();
    r.json_body = json::parse(r.body, nullptr, false);
    for (const auto& f : res) {
        std::string name(f.name_string());
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        r.headers[name] = std::string(f.value());
    }
    beast::error_code ec;
    socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
    return r;
}

class TestService {
  public:
    explicit TestService(bool hooks = true,
                         std::optional<std::filesystem::path> web = std::nullopt) {
        crypto_init();
        dir_ = make_temp_dir();
        Options opts;
        opts.data_dir = dir_ / "data";
        opts.test_hooks = hooks;
        opts.web_dir = web;
        app_ = std::make_unique<App>(opts, [this] { return clock_.load(); });
        server_ = std::make_unique<Server>(*app_, "127.0.0.1", 0);
        thread_ = std::thread([this] { server_->run(); });
    }
    ~TestService() {
        server_->stop();
        thread_.join();
        server_.reset();
        app_.reset();
        std::filesystem::remove_all(dir_);
    }

    uint16_t port() const { return server_->port(); }
    const std::filesystem::path& dir() const { return dir_; }
    void advance(int64_t seconds) { clock_ += seconds; }
    int64_t now() const { return clock_.load(); }

    Reply call(const std::string& method, const std::string& target, const json& body = nullptr,
               std::map<std::string, std::string> headers = {}) {
        return http_call(port(), method, target, body.is_null() ? std::string() : body.dump(),
                         headers);
    }
    Reply get(const std::string& target, const std::string& token = {}) {
        return call("GET", target, nullptr, auth(token));
    }
    Reply post(const std::string& target, const json& body, const std::string& token = {},
               std::map<std::string, std::string> extra = {}) {
        auto h = auth(token);
        h.insert(extra.begin(), extra.end());
        return call("POST", target, body.is_null() ? json::object() : body, h);
    }
    Reply put(const std::string& target, const json& body, const std::string& token = {}) {
        return call("PUT", target, body, auth(token));
    }

    // Creates an account through the test hook; the password is the plain text.
    void create_user(const json& fields) {
        auto r = post("/__test/users", fields);
        ASSERT_EQ(r.status, 200u) << r.body;
    }
    // Signs in and returns {accessToken, refreshToken}.
    json login(const std::string& username, const std::string& password,
               const std::string& device = "device-1") {
        auto r =
            post("/api/v1/auth/login", {{"username", username}, {"password", sha256_hex(password)}},
                 {}, {{"X-Device-Id", device}});
        EXPECT_EQ(r.status, 200u) << r.body;
        return r.json_body["data"]["tokens"];
    }

  private:
    static std::map<std::string, std::string> auth(const std::string& token) {
        if (token.empty()) return {};
        return {{"Authorization", "Bearer " + token}};
    }

    std::filesystem::path dir_;
    std::atomic<int64_t> clock_{1'800'000'000};
    std::unique_ptr<App> app_;
    std::unique_ptr<Server> server_;
    std::thread thread_;
};

}  // namespace velnor::ds::testing
