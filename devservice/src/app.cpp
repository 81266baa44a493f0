#include "app.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>

#include "crypto.hpp"

namespace fs = std::filesystem;

namespace velnor::ds {

namespace {

int64_t system_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

const fs::path& ensure_data_dir(const fs::path& dir) {
    if (dir.empty()) throw std::runtime_error("a data folder is required (--data <dir>)");
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
    return dir;
}

// Reads a small secret file, or creates it (0600) with `make()` when it does not exist yet.
std::string read_or_create_secret(const fs::path& file, const std::function<std::string()>& make) {
    {
        std::ifstream in(file, std::ios::binary);
        if (in) {
            std::string value((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
            while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
                value.pop_back();
            if (!value.empty()) return value;
        }
    }
    std::string value = make();
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot write " + file.string());
    ::fchmod(fd, 0600);
    std::string line = value + "\n";
    if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        ::close(fd);
        throw std::runtime_error("cannot write " + file.string());
    }
    ::close(fd);
    return value;
}

const char* kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS service_settings(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS public_config(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS users(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  username TEXT NOT NULL UNIQUE COLLATE NOCASE,
  email TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  password_hash TEXT NOT NULL,
  nickname TEXT NOT NULL DEFAULT '',
  avatar TEXT NOT NULL DEFAULT '',
  phone TEXT NOT NULL DEFAULT '',
  bio TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'active',
  requires_approval INTEGER NOT NULL DEFAULT 0,
  needs_initial_setup INTEGER NOT NULL DEFAULT 0,
  email_verified INTEGER NOT NULL DEFAULT 0,
  phone_verified INTEGER NOT NULL DEFAULT 0,
  profile_json TEXT NOT NULL DEFAULT '{}',
  settings_json TEXT NOT NULL DEFAULT '{}',
  current_enterprise_id TEXT,
  created_at INTEGER NOT NULL);
CREATE UNIQUE INDEX IF NOT EXISTS users_email ON users(email) WHERE email <> '';
CREATE TABLE IF NOT EXISTS sessions(
  id TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  device_id TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  revoked INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS refresh_tokens(
  token_hash TEXT PRIMARY KEY,
  session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  expires_at INTEGER NOT NULL,
  used INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS known_devices(
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  device_id TEXT NOT NULL,
  PRIMARY KEY(user_id, device_id));
CREATE TABLE IF NOT EXISTS pending_logins(
  id TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  code_hash TEXT NOT NULL,
  channel TEXT NOT NULL,
  device_id TEXT NOT NULL DEFAULT '',
  expires_at INTEGER NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  sends INTEGER NOT NULL DEFAULT 1,
  window_start INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS account_links(
  install_id TEXT NOT NULL,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  linked_at INTEGER NOT NULL,
  PRIMARY KEY(install_id, user_id));
)SQL";

// Public configuration values the service publishes when the data folder sets none.
const json& config_defaults() {
    static const json defaults = {
        {"termsVersion", "1.0"},
        {"termsHtml",
         "<h2>用户协议</h2><p>欢迎使用本服务。使用即表示您同意遵守本协议及相关法律法规，"
         "不得利用本服务发布违法或侵害他人权益的内容。</p>"},
        {"termsHtml:en-US",
         "<h2>Terms of Service</h2><p>Welcome. By using this service you agree to follow these "
         "terms and the applicable laws, and not to publish unlawful content or content that "
         "harms others.</p>"},
        {"privacyHtml",
         "<h2>隐私政策</h2><p>我们仅为提供服务而处理您的账号信息和消息，不会出售您的个人信息。</"
         "p>"},
        {"privacyHtml:en-US",
         "<h2>Privacy Policy</h2><p>We process your account data and messages only to provide the "
         "service and never sell your personal information.</p>"},
        {"minPasswordLength", 6},
        {"passwordRule", "alphanumeric"},
        {"allowPendingUserLogin", true},
        {"requirePhoneOnRegister", false},
        {"allowSamePhoneBind", false},
        {"allowViewGroupMemberProfile", true},
        {"allowGroupStaffViewMemberProfile", true},
    };
    return defaults;
}

bool starts_with(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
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

}  // namespace

json TokenPair::to_json() const {
    return {{"accessToken", access_token},
            {"refreshToken", refresh_token},
            {"expiresIn", expires_in},
            {"tokenType", "Bearer"}};
}

App::App(Options o, std::function<int64_t()> clock)
    : opts(std::move(o)),
      now(clock ? std::move(clock) : std::function<int64_t()>(system_seconds)),
      db(ensure_data_dir(opts.data_dir) / "devservice.sqlite3") {
    db.exec_script(kSchema);
    std::string secret =
        read_or_create_secret(opts.data_dir / "token-secret", [] { return random_hex(32); });
    signer = std::make_unique<TokenSigner>(secret, now);
    if (!opts.text_key.empty()) {
        text_key_ = opts.text_key;
    } else {
        auto st = db.prepare("SELECT value FROM service_settings WHERE key = 'textKey'");
        if (st.step()) text_key_ = st.text(0);
        if (text_key_.empty()) set_text_key(random_hex(24));
    }
    if (opts.web_dir) web.emplace(*opts.web_dir);
    add_config_routes(*this);
    add_auth_routes(*this);
    add_user_routes(*this);
    add_ws_routes(*this);
    if (opts.test_hooks) add_test_hook_routes(*this);
}

void App::log(const std::string& line) const {
    std::time_t t = std::time(nullptr);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%H:%M:%S", std::localtime(&t));
    std::cerr << "[devservice " << stamp << "] " << line << std::endl;
}

bool App::origin_allowed(const std::string& origin) const {
    if (origin.empty() || origin == "null") return false;
    if (!listen_origin_.empty() && origin == listen_origin_) return true;
    auto sep = origin.find("://");
    if (sep == std::string::npos) return false;
    std::string scheme = to_lower(origin.substr(0, sep));
    std::string host = to_lower(origin.substr(sep + 3));
    if (host.empty() || host.find('/') != std::string::npos) return false;
    // The desktop shell's own schemes.
    if (scheme == "velnor" || scheme == "hotbundle") return true;
    if (scheme != "http" && scheme != "https") return false;
    std::string name = host;
    if (name.starts_with("[")) {
        name = name.substr(0, name.find(']') + 1);
    } else if (auto colon = name.rfind(':'); colon != std::string::npos) {
        name = name.substr(0, colon);
    }
    // Loopback pages (the devservice itself on another name, the dev server) and the shell's
    // ".localhost" hosts.
    return name == "127.0.0.1" || name == "localhost" || name == "[::1]" ||
           ends_with(name, ".localhost");
}

void App::add_cors(const Request& req, Response& res) const {
    std::string origin = req.header("origin");
    if (!origin_allowed(origin)) return;
    res.headers.emplace_back("Access-Control-Allow-Origin", origin);
    res.headers.emplace_back("Vary", "Origin");
    res.headers.emplace_back("Access-Control-Expose-Headers", "ETag, Content-Disposition");
}

Response App::handle(Request& req) {
    Response res;
    try {
        if (req.method == "OPTIONS") {
            res = text_reply(204, "text/plain", "");
            std::string origin = req.header("origin");
            if (origin_allowed(origin)) {
                res.headers.emplace_back("Access-Control-Allow-Methods",
                                         "GET, POST, PUT, PATCH, DELETE, OPTIONS");
                // Only the headers the client sends are admitted.
                static const char* allowed[] = {"authorization",
                                                "content-type",
                                                "x-locale",
                                                "x-account-install-id",
                                                "x-skip-browsing-history",
                                                "x-requested-with"};
                std::string asked = req.header("access-control-request-headers");
                std::string admit;
                std::stringstream ss(asked);
                std::string item;
                while (std::getline(ss, item, ',')) {
                    auto b = item.find_first_not_of(" \t");
                    auto e = item.find_last_not_of(" \t");
                    if (b == std::string::npos) continue;
                    std::string name = to_lower(item.substr(b, e - b + 1));
                    bool ok = starts_with(name, "x-device-");
                    for (const char* a : allowed) ok = ok || name == a;
                    if (ok) admit += (admit.empty() ? "" : ", ") + name;
                }
                if (!admit.empty()) res.headers.emplace_back("Access-Control-Allow-Headers", admit);
                res.headers.emplace_back("Access-Control-Max-Age", "600");
            }
        } else if (starts_with(req.path, "/__test/")) {
            res = handle_test_hook(req);
        } else if (req.path == "/api" || starts_with(req.path, "/api/")) {
            res = dispatch_api(req);
        } else if (web && (req.method == "GET" || req.method == "HEAD")) {
            bool wants_html = req.header("accept").find("text/html") != std::string::npos;
            auto served = web->serve(req.path, wants_html);
            res = served ? std::move(*served)
                         : text_reply(404, "text/plain; charset=utf-8", "Not found\n");
        } else {
            res = text_reply(404, "text/plain; charset=utf-8", "Not found\n");
        }
    } catch (const ApiError& e) {
        res = fail(e.status, e.message.empty() ? default_text_for(e.status) : e.message,
                   e.error_code, e.data);
    } catch (const std::exception& e) {
        log(std::string("internal error on ") + req.method + " " + req.path + ": " + e.what());
        res = fail(500, default_text_for(500), "INTERNAL_ERROR");
    }
    add_cors(req, res);
    return res;
}

namespace {
std::string normalise_api_path(std::string path) {
    if (!starts_with(path, "/")) path = "/" + path;
    if (!starts_with(path, "/api/")) path = "/api/v1" + path;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}
}  // namespace

Response App::dispatch_api(Request& req) {
    std::string path = normalise_api_path(req.path);
    request_counts[req.method + " " + path]++;
    if (opts.test_hooks) {
        auto it = forced.find(path);
        if (it != forced.end() && (it->second.method.empty() || it->second.method == req.method)) {
            ForcedReply f = it->second;
            if (it->second.remaining > 0 && --it->second.remaining == 0) forced.erase(it);
            Response r;
            if (f.body) {
                r.status = f.status;
                r.body = f.body->dump();
            } else {
                r = fail(f.status, f.message.empty() ? default_text_for(f.status) : f.message,
                         f.error_code);
            }
            if (f.drop) r.headers.emplace_back("X-Devservice-Drop", "1");
            return r;
        }
    }
    auto match = router.find(req);
    if (!match.handler) {
        if (match.path_known) return fail(405, "不支持的请求方法", "METHOD_NOT_ALLOWED");
        return fail(404, "接口不存在", "NOT_FOUND");
    }
    if (match.access == Access::Authenticated) authenticate(req);
    return (*match.handler)(req);
}

Response App::handle_test_hook(Request& req) {
    if (!opts.test_hooks || !req.loopback) {
        return text_reply(404, "text/plain; charset=utf-8", "Not found\n");
    }
    auto match = hooks.find(req);
    if (!match.handler) return fail(404, "no such test hook", "NOT_FOUND");
    return (*match.handler)(req);
}

void App::authenticate(Request& req) {
    std::string auth = req.header("authorization");
    std::string token;
    if (auth.size() > 7 && to_lower(auth.substr(0, 7)) == "bearer ") token = auth.substr(7);
    while (!token.empty() && token.front() == ' ') token.erase(token.begin());
    if (token.empty()) throw ApiError{401, "未登录，请先登录", "UNAUTHORIZED"};
    AccessClaims claims;
    switch (signer->verify(token, claims)) {
        case TokenVerdict::Expired:
            throw ApiError{401, "登录已过期，请重新登录", "TOKEN_EXPIRED"};
        case TokenVerdict::Invalid:
            throw ApiError{401, "登录状态无效，请重新登录", "TOKEN_INVALID"};
        case TokenVerdict::Ok:
            break;
    }
    if (!session_active(claims.session_id)) {
        throw ApiError{401, "登录已失效，请重新登录", "SESSION_REVOKED"};
    }
    auto user = find_user(claims.user_id);
    if (!user) throw ApiError{401, "登录状态无效，请重新登录", "TOKEN_INVALID"};
    if (user->status == "disabled") {
        throw ApiError{401, "您的账户已被管理员禁用，请联系管理员", "ACCOUNT_DISABLED"};
    }
    if (user->status == "suspended") {
        throw ApiError{401, "您的账号已被封禁", "ACCOUNT_SUSPENDED"};
    }
    req.caller = Caller{claims.user_id, claims.session_id};
}

std::optional<int64_t> App::consume_ws_ticket(const std::string& ticket) {
    auto it = ws_tickets.find(ticket);
    if (it == ws_tickets.end()) return std::nullopt;
    WsTicket t = it->second;
    ws_tickets.erase(it);
    if (t.expires_at <= now()) return std::nullopt;
    return t.user_id;
}

// ---- public configuration and settings ----

json App::public_config(const std::vector<std::string>& keys, const std::string& lang) {
    json out = json::object();
    const json& defaults = config_defaults();
    for (const auto& key : keys) {
        if (key.empty() || key.find(':') != std::string::npos) continue;
        std::vector<std::string> candidates;
        if (!lang.empty()) candidates.push_back(key + ":" + lang);
        candidates.push_back(key);
        bool found = false;
        for (const auto& c : candidates) {
            auto st = db.prepare("SELECT value FROM public_config WHERE key = ?");
            st.bind(1, c);
            if (st.step()) {
                json v = json::parse(st.text(0), nullptr, false);
                out[key] = v.is_discarded() ? json(st.text(0)) : v;
                found = true;
                break;
            }
        }
        if (found) continue;
        for (const auto& c : candidates) {
            if (defaults.contains(c)) {
                out[key] = defaults[c];
                break;
            }
        }
    }
    return out;
}

void App::set_public_config(const std::string& key, const json& value) {
    if (value.is_null()) {
        db.prepare("DELETE FROM public_config WHERE key = ?").bind(1, key).run();
        return;
    }
    db.prepare(
          "INSERT INTO public_config(key, value) VALUES(?, ?) "
          "ON CONFLICT(key) DO UPDATE SET value = excluded.value")
        .bind(1, key)
        .bind(2, value.dump())
        .run();
}

std::string App::service_setting(const std::string& key) {
    auto st = db.prepare("SELECT value FROM service_settings WHERE key = ?");
    st.bind(1, key);
    return st.step() ? st.text(0) : std::string();
}

void App::set_service_setting(const std::string& key, const std::string& value) {
    db.prepare(
          "INSERT INTO service_settings(key, value) VALUES(?, ?) "
          "ON CONFLICT(key) DO UPDATE SET value = excluded.value")
        .bind(1, key)
        .bind(2, value)
        .run();
}

std::string App::text_key() { return text_key_; }

void App::set_text_key(const std::string& key) {
    text_key_ = key;
    if (!opts.text_key.empty()) return;  // a start flag wins and is not written down
    db.prepare(
          "INSERT INTO service_settings(key, value) VALUES('textKey', ?) "
          "ON CONFLICT(key) DO UPDATE SET value = excluded.value")
        .bind(1, key)
        .run();
}

// ---- users ----

namespace {
const char* kUserColumns =
    "id, username, email, password_hash, nickname, avatar, phone, bio, status, "
    "requires_approval, needs_initial_setup, email_verified, phone_verified, profile_json, "
    "settings_json, current_enterprise_id, created_at";

UserRow read_user(const Statement& st) {
    UserRow u;
    u.id = st.integer(0);
    u.username = st.text(1);
    u.email = st.text(2);
    u.password_hash = st.text(3);
    u.nickname = st.text(4);
    u.avatar = st.text(5);
    u.phone = st.text(6);
    u.bio = st.text(7);
    u.status = st.text(8);
    u.requires_approval = st.integer(9) != 0;
    u.needs_initial_setup = st.integer(10) != 0;
    u.email_verified = st.integer(11) != 0;
    u.phone_verified = st.integer(12) != 0;
    u.profile = json::parse(st.text(13), nullptr, false);
    if (!u.profile.is_object()) u.profile = json::object();
    u.settings = json::parse(st.text(14), nullptr, false);
    if (!u.settings.is_object()) u.settings = json::object();
    if (!st.is_null(15)) u.current_enterprise_id = st.text(15);
    u.created_at = st.integer(16);
    return u;
}
}  // namespace

std::optional<UserRow> App::find_user(int64_t id) {
    auto st = db.prepare(std::string("SELECT ") + kUserColumns + " FROM users WHERE id = ?");
    st.bind(1, id);
    if (!st.step()) return std::nullopt;
    return read_user(st);
}

std::optional<UserRow> App::find_user_by_login(const std::string& name_or_email) {
    if (name_or_email.empty()) return std::nullopt;
    auto st = db.prepare(std::string("SELECT ") + kUserColumns +
                         " FROM users WHERE username = ? OR (email <> '' AND email = ?) "
                         "ORDER BY (username = ?) DESC LIMIT 1");
    st.bind(1, name_or_email).bind(2, name_or_email).bind(3, name_or_email);
    if (!st.step()) return std::nullopt;
    return read_user(st);
}

bool App::username_taken(const std::string& username, int64_t except_id) {
    auto st = db.prepare("SELECT 1 FROM users WHERE username = ? AND id <> ?");
    st.bind(1, username).bind(2, except_id);
    return st.step();
}

bool App::email_taken(const std::string& email, int64_t except_id) {
    if (email.empty()) return false;
    auto st = db.prepare("SELECT 1 FROM users WHERE email = ? AND id <> ?");
    st.bind(1, email).bind(2, except_id);
    return st.step();
}

int64_t App::create_user(const NewUser& u) {
    auto st = db.prepare(
        "INSERT INTO users(username, email, password_hash, nickname, phone, status, "
        "requires_approval, needs_initial_setup, email_verified, phone_verified, settings_json, "
        "created_at) VALUES(?,?,?,?,?,?,?,?,?,?,?,?)");
    st.bind(1, u.username)
        .bind(2, u.email)
        .bind(3, password_hash(to_lower(u.wire_password)))
        .bind(4, u.nickname)
        .bind(5, u.phone)
        .bind(6, u.status)
        .bind(7, u.requires_approval)
        .bind(8, u.needs_initial_setup)
        .bind(9, u.email_verified)
        .bind(10, u.phone_verified)
        .bind(11, u.settings.is_object() ? u.settings.dump() : std::string("{}"))
        .bind(12, now());
    st.run();
    return db.last_insert_id();
}

void App::save_user(const UserRow& u) {
    auto st = db.prepare(
        "UPDATE users SET username=?, email=?, password_hash=?, nickname=?, avatar=?, phone=?, "
        "bio=?, status=?, requires_approval=?, needs_initial_setup=?, email_verified=?, "
        "phone_verified=?, profile_json=?, settings_json=?, current_enterprise_id=? WHERE id=?");
    st.bind(1, u.username)
        .bind(2, u.email)
        .bind(3, u.password_hash)
        .bind(4, u.nickname)
        .bind(5, u.avatar)
        .bind(6, u.phone)
        .bind(7, u.bio)
        .bind(8, u.status)
        .bind(9, u.requires_approval)
        .bind(10, u.needs_initial_setup)
        .bind(11, u.email_verified)
        .bind(12, u.phone_verified)
        .bind(13, u.profile.dump())
        .bind(14, u.settings.dump())
        .bind(15, u.current_enterprise_id)
        .bind(16, u.id);
    st.run();
}

json App::user_json(const UserRow& u, bool with_settings) const {
    json profile = u.profile;
    profile["nickname"] = u.nickname.empty() ? u.username : u.nickname;
    profile["avatar"] = u.avatar;
    profile["bio"] = u.bio;
    profile["phone"] = u.phone;
    if (!profile.contains("momentsCover")) profile["momentsCover"] = "";
    if (!profile.contains("momentsCoverRaw")) profile["momentsCoverRaw"] = profile["momentsCover"];
    int phone_status = u.phone_verified ? 2 : (u.phone.empty() ? 0 : 1);
    json j = {
        {"id", std::to_string(u.id)},
        {"username", u.username},
        {"nickname", u.nickname.empty() ? u.username : u.nickname},
        {"email", u.email},
        {"avatar", u.avatar},
        {"phone", u.phone},
        {"signature", u.bio},
        {"status", u.status},
        {"profile", profile},
        {"requiresApproval", u.requires_approval},
        {"needsInitialSetup", u.needs_initial_setup},
        {"currentEnterpriseId",
         u.current_enterprise_id ? json(*u.current_enterprise_id) : json(nullptr)},
        {"featureFlags", {{"customerService", false}}},
        {"verification",
         {{"email", {{"verified", u.email_verified}}},
          {"phone", {{"verified", u.phone_verified}, {"status", phone_status}}}}},
        {"createdAt", u.created_at * 1000},
    };
    if (with_settings) j["settings"] = u.settings;
    return j;
}

// ---- sessions ----

TokenPair App::open_session(const UserRow& u, const std::string& device_id) {
    std::string sid = random_hex(16);
    db.prepare("INSERT INTO sessions(id, user_id, device_id, created_at) VALUES(?,?,?,?)")
        .bind(1, sid)
        .bind(2, u.id)
        .bind(3, device_id)
        .bind(4, now())
        .run();
    if (!device_id.empty()) {
        db.prepare("INSERT OR IGNORE INTO known_devices(user_id, device_id) VALUES(?, ?)")
            .bind(1, u.id)
            .bind(2, device_id)
            .run();
    }
    TokenPair pair;
    pair.refresh_token = base64url_encode(random_bytes(32));
    db.prepare("INSERT INTO refresh_tokens(token_hash, session_id, expires_at) VALUES(?,?,?)")
        .bind(1, sha256_hex(pair.refresh_token))
        .bind(2, sid)
        .bind(3, now() + refresh_ttl)
        .run();
    pair.access_token = signer->issue(u.id, sid, u.username, access_ttl);
    pair.expires_in = access_ttl;
    return pair;
}

std::optional<TokenPair> App::rotate_refresh(const std::string& refresh_token) {
    if (refresh_token.empty()) return std::nullopt;
    std::string hash = sha256_hex(refresh_token);
    auto st = db.prepare(
        "SELECT r.session_id, r.expires_at, r.used, s.revoked, s.user_id FROM refresh_tokens r "
        "JOIN sessions s ON s.id = r.session_id WHERE r.token_hash = ?");
    st.bind(1, hash);
    if (!st.step()) return std::nullopt;
    std::string sid = st.text(0);
    int64_t expires_at = st.integer(1);
    bool used = st.integer(2) != 0;
    bool revoked = st.integer(3) != 0;
    int64_t user_id = st.integer(4);
    if (used || revoked || expires_at <= now()) return std::nullopt;
    auto user = find_user(user_id);
    if (!user || user->status == "disabled" || user->status == "suspended") return std::nullopt;
    auto mark = db.prepare("UPDATE refresh_tokens SET used = 1 WHERE token_hash = ? AND used = 0");
    mark.bind(1, hash).run();
    if (db.changes() != 1) return std::nullopt;
    TokenPair pair;
    pair.refresh_token = base64url_encode(random_bytes(32));
    db.prepare("INSERT INTO refresh_tokens(token_hash, session_id, expires_at) VALUES(?,?,?)")
        .bind(1, sha256_hex(pair.refresh_token))
        .bind(2, sid)
        .bind(3, now() + refresh_ttl)
        .run();
    pair.access_token = signer->issue(user->id, sid, user->username, access_ttl);
    pair.expires_in = access_ttl;
    return pair;
}

void App::revoke_session(const std::string& session_id) {
    db.prepare("UPDATE sessions SET revoked = 1 WHERE id = ?").bind(1, session_id).run();
    db.prepare("DELETE FROM refresh_tokens WHERE session_id = ?").bind(1, session_id).run();
}

bool App::session_active(const std::string& session_id) {
    auto st = db.prepare("SELECT revoked FROM sessions WHERE id = ?");
    st.bind(1, session_id);
    return st.step() && st.integer(0) == 0;
}

void App::send_code(const UserRow& u, const std::string& purpose, const std::string& channel,
                    const std::string& code, const std::string& pending_id) {
    sent_codes.push_back(SentCode{u.username, purpose, channel, code, pending_id, now()});
    if (sent_codes.size() > 200) sent_codes.erase(sent_codes.begin());
    std::string target = channel == "phone" ? mask_phone(u.phone) : mask_email(u.email);
    log("[" + std::string(channel == "phone" ? "sms" : "mail") + "] " + purpose + " code for " +
        u.username + " (" + target + "): " + code);
}

std::vector<std::pair<std::string, std::string>> App::seed_demo_accounts() {
    std::vector<std::pair<std::string, std::string>> out;
    {
        auto st = db.prepare("SELECT COUNT(*) FROM users");
        if (st.step() && st.integer(0) > 0) return out;
    }
    const std::pair<const char*, const char*> demo[] = {{"demo1", "演示用户一"},
                                                        {"demo2", "演示用户二"}};
    for (const auto& [name, nick] : demo) {
        std::string password = random_password(10);
        NewUser u;
        u.username = name;
        u.email = std::string(name) + "@demo.invalid";
        u.wire_password = sha256_hex(password);
        u.nickname = nick;
        create_user(u);
        out.emplace_back(name, password);
    }
    return out;
}

std::string mask_email(const std::string& email) {
    auto at = email.find('@');
    if (at == std::string::npos || at == 0) return email.empty() ? "" : "***";
    std::string local = email.substr(0, at);
    std::string shown = local.substr(0, local.size() >= 3 ? 2 : 1);
    return shown + "***" + email.substr(at);
}

std::string mask_phone(const std::string& phone) {
    if (phone.size() < 7) return phone.empty() ? "" : "****";
    return phone.substr(0, 3) + "****" + phone.substr(phone.size() - 4);
}

}  // namespace velnor::ds
