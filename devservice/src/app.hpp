// The service itself: storage, routes, token signing and test-hook state. Transport-free, so the
// whole request path can be driven by the HTTP server or directly.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db.hpp"
#include "http_types.hpp"
#include "router.hpp"
#include "static_files.hpp"
#include "tokens.hpp"

namespace velnor::ds {

struct Options {
    std::filesystem::path data_dir;
    std::string host = "127.0.0.1";
    uint16_t port = 4100;
    std::optional<std::filesystem::path> web_dir;
    bool test_hooks = false;
    bool seed_demo = false;
    std::string text_key;  // empty: the data folder's own key
};

// A forced reply installed through the test hooks.
struct ForcedReply {
    std::string method;  // empty = any
    unsigned status = 500;
    std::string message;
    std::string error_code;
    std::optional<json> body;  // sent verbatim instead of the envelope
    int remaining = -1;        // -1 = until cleared
    bool drop = false;         // close the connection without a reply
};

// A verification code "sent" by e-mail or SMS (written to the log; readable through the hooks).
struct SentCode {
    std::string username;
    std::string purpose;  // "login", ...
    std::string channel;
    std::string code;
    std::string pending_id;
    int64_t at = 0;
};

struct UserRow {
    int64_t id = 0;
    std::string username;
    std::string email;
    std::string password_hash;
    std::string nickname;
    std::string avatar;
    std::string phone;
    std::string bio;
    std::string status = "active";
    bool requires_approval = false;
    bool needs_initial_setup = false;
    bool email_verified = false;
    bool phone_verified = false;
    json profile = json::object();
    json settings = json::object();
    std::optional<std::string> current_enterprise_id;
    int64_t created_at = 0;
};

struct NewUser {
    std::string username;
    std::string email;
    std::string wire_password;  // SHA-256 hex
    std::string nickname;
    std::string phone;
    std::string status = "active";
    bool requires_approval = false;
    bool needs_initial_setup = false;
    bool email_verified = false;
    bool phone_verified = false;
    json settings = json::object();
};

struct TokenPair {
    std::string access_token;
    std::string refresh_token;
    int64_t expires_in = 0;
    json to_json() const;
};

class App {
  public:
    explicit App(Options opts, std::function<int64_t()> clock = {});

    // The whole request path: CORS, test hooks, API routes and the web build.
    Response handle(Request& req);

    // The origin the server listens on (set once the port is known); always allowed by CORS.
    void set_listen_origin(const std::string& origin) { listen_origin_ = origin; }
    bool origin_allowed(const std::string& origin) const;

    // Creates two demo accounts on a folder without users; returns their names and passwords.
    std::vector<std::pair<std::string, std::string>> seed_demo_accounts();

    void log(const std::string& line) const;

    // ---- shared by the route areas ----
    Options opts;
    std::function<int64_t()> now;  // seconds since the epoch
    Db db;
    Router router;
    Router hooks;  // under /__test/, only with --test-hooks and only from loopback
    std::unique_ptr<TokenSigner> signer;
    std::optional<StaticFiles> web;
    int64_t access_ttl = 2 * 3600;
    int64_t refresh_ttl = 30 * 24 * 3600;

    // Test-hook state.
    std::map<std::string, ForcedReply> forced;      // by path
    std::map<std::string, int64_t> request_counts;  // "METHOD /path"
    std::vector<SentCode> sent_codes;

    // Short-lived records kept in memory.
    struct Captcha {
        int64_t expires_at = 0;
        bool solved = false;
    };
    std::map<std::string, Captcha> captchas;
    struct WsTicket {
        int64_t user_id = 0;
        int64_t expires_at = 0;
    };
    std::map<std::string, WsTicket> ws_tickets;
    // Takes a one-time socket ticket; gives the user id or nothing.
    std::optional<int64_t> consume_ws_ticket(const std::string& ticket);

    // Public configuration and service settings.
    json public_config(const std::vector<std::string>& keys, const std::string& lang);
    void set_public_config(const std::string& key, const json& value);
    // Service-side switches kept in the data folder (e.g. "registrationRequiresApproval").
    std::string service_setting(const std::string& key);
    void set_service_setting(const std::string& key, const std::string& value);
    std::string text_key();
    void set_text_key(const std::string& key);

    // Users.
    std::optional<UserRow> find_user(int64_t id);
    std::optional<UserRow> find_user_by_login(const std::string& name_or_email);
    bool username_taken(const std::string& username, int64_t except_id = 0);
    bool email_taken(const std::string& email, int64_t except_id = 0);
    int64_t create_user(const NewUser& u);
    void save_user(const UserRow& u);
    json user_json(const UserRow& u, bool with_settings) const;

    // Sessions and tokens.
    TokenPair open_session(const UserRow& u, const std::string& device_id);
    std::optional<TokenPair> rotate_refresh(const std::string& refresh_token);
    void revoke_session(const std::string& session_id);
    bool session_active(const std::string& session_id);

    // Records a code "sent" to the user and writes it to the log.
    void send_code(const UserRow& u, const std::string& purpose, const std::string& channel,
                   const std::string& code, const std::string& pending_id);

  private:
    Response dispatch_api(Request& req);
    Response handle_test_hook(Request& req);
    void authenticate(Request& req);
    void add_cors(const Request& req, Response& res) const;

    std::string listen_origin_;
    std::string text_key_;
};

std::string mask_email(const std::string& email);
std::string mask_phone(const std::string& phone);

// Route areas (one file each).
void add_config_routes(App& app);
void add_auth_routes(App& app);
void add_user_routes(App& app);
void add_ws_routes(App& app);
void add_test_hook_routes(App& app);

}  // namespace velnor::ds
