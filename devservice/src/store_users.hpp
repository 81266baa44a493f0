// Users and sessions: accounts, sign-in sessions with their refresh tokens, known devices,
// sign-ins waiting for their second step, and the accounts linked on one install.
#pragma once

#include <unordered_map>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "clock.hpp"
#include "db.hpp"
#include "devices.hpp"
#include "http_types.hpp"
#include "tokens.hpp"

namespace velnor::ds {

struct UserRow {
    std::string id;  // 24 hexadecimal digits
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
    // When set, stored as is instead of hashing `wire_password` (seeding many accounts with one
    // password pays for the slow hash once).
    std::string stored_hash;
    std::string nickname;
    std::string phone;
    std::string status = "active";
    bool requires_approval = false;
    bool needs_initial_setup = false;
    bool email_verified = false;
    bool phone_verified = false;
    json settings = json::object();
};

// The user record as the client reads it.
json user_json(const UserRow& u, bool with_settings);

// Whether the customer-service feature is on for a user id; the customer-service area installs
// its reader (off for everyone while none is installed). The returned guard removes it again.
using FeatureFlagReader = std::function<bool(const std::string& user_id)>;
std::shared_ptr<void> install_customer_service_flag(FeatureFlagReader reader);

class UserStore {
  public:
    UserStore(Db& db, const Clock& clock);

    std::optional<UserRow> find(const std::string& id);
    std::optional<UserRow> find_by_login(const std::string& name_or_email);
    bool username_taken(const std::string& username, const std::string& except_id = {});
    bool email_taken(const std::string& email, const std::string& except_id = {});
    // Another account has this (normalised) phone number verified.
    bool phone_taken(const std::string& phone, const std::string& except_id = {});
    bool empty();
    std::string create(const NewUser& u);  // the new id
    void save(const UserRow& u);
    // Deletes the account; its sessions, devices, links and memberships go with it.
    void remove(const std::string& id);

  private:
    UserRow read(const Statement& st);

    struct Parsed {
        bool valid = false;
        std::string profile_text;
        std::string settings_text;
        json profile;
        json settings;
    };
    Db& db_;
    const Clock& clock_;
    std::unordered_map<std::string, Parsed> parsed_;  // by user id
};

struct TokenPair {
    std::string access_token;
    std::string refresh_token;
    int64_t expires_in = 0;
    json to_json() const;
};

// A signed-in session as the devices page lists it.
struct SessionRow {
    std::string id;
    std::string device_id;
    std::string device_name;
    std::string device_type;
    std::string device_os;
    int64_t created_at = 0;
    int64_t last_active = 0;
};

// A sign-in waiting for the code sent to the user.
struct PendingLogin {
    std::string user_id;
    std::string code_hash;
    std::string channel;
    std::string device_id;
    int64_t expires_at = 0;
    int attempts = 0;
    int sends = 0;
    int64_t window_start = 0;
};

class SessionStore {
  public:
    // `secret` signs the access tokens.
    SessionStore(Db& db, const Clock& clock, UserStore& users, const std::string& secret);

    TokenPair open(const UserRow& u, const std::string& device_id);
    TokenPair open(const UserRow& u, const DeviceInfo& device);
    // Trades a refresh token (once) for a new pair of the same session.
    std::optional<TokenPair> rotate(const std::string& refresh_token);
    void revoke(const std::string& session_id);
    bool active(const std::string& session_id);
    // The signed-in caller of an "Authorization: Bearer …" header; throws ApiError 401.
    Caller authenticate(const std::string& authorization);
    TokenVerdict verify(const std::string& access_token, AccessClaims& out) const;

    void set_lifetimes(std::optional<int64_t> access_seconds,
                       std::optional<int64_t> refresh_seconds);
    int64_t access_ttl() const { return access_ttl_; }
    int64_t refresh_ttl() const { return refresh_ttl_; }

    bool device_known(const std::string& user_id, const std::string& device_id);

    // Sessions that can still be used (not revoked, a live refresh token), latest use first.
    std::vector<SessionRow> active_sessions(const std::string& user_id);
    // Revokes the user's active sessions `pick` chooses; gives their ids.
    std::vector<std::string> revoke_where(const std::string& user_id,
                                          const std::function<bool(const SessionRow&)>& pick);
    // Notes that the session was used now.
    void touch(const std::string& session_id);

    void add_pending(const std::string& id, const PendingLogin& p);
    std::optional<PendingLogin> pending(const std::string& id);
    void save_pending(const std::string& id, const PendingLogin& p);
    void count_failed_attempt(const std::string& id);
    void drop_pending(const std::string& id);

    // Accounts that share one install, oldest link first.
    void link(const std::string& install_id, const std::string& user_id);
    void unlink(const std::string& install_id, const std::string& user_id);
    bool linked(const std::string& install_id, const std::string& user_id);
    std::vector<std::string> linked_accounts(const std::string& install_id);
    // The installs an account is linked on.
    std::vector<std::string> installs_of(const std::string& user_id);

  private:
    std::string add_refresh_token(const std::string& session_id);

    Db& db_;
    const Clock& clock_;
    UserStore& users_;
    std::unique_ptr<TokenSigner> signer_;
    int64_t access_ttl_ = 2 * 3600;
    int64_t refresh_ttl_ = 30 * 24 * 3600;
};

}  // namespace velnor::ds
