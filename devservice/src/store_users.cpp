/*
 * Stores accounts and everything that hangs on them: sign-in sessions, refresh tokens, known
 * devices, unfinished sign-ins and the accounts linked to an install. UserStore brings the tables
 * of both stores up to date when it is built, so it has to exist before SessionStore is used. A
 * sign-in goes through open(), which writes a session and hands out an access token and a refresh
 * token; rotate() trades the refresh token for a new pair, and authenticate() checks the access
 * token of a request against the session and the user as they are stored now. Revoking a session
 * therefore works at once, even while its access token has not expired.
 */
#include "store_users.hpp"

#include "crypto.hpp"
#include "ids.hpp"

namespace velnor::ds {

namespace {

// Users and their sessions move together: sessions, devices, pending sign-ins and links all
// point at users.
const std::vector<Migration> kSteps = {
    {1, R"SQL(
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
)SQL"},
    // Ids become 24 hexadecimal digits (the form the client reads). Tables are rebuilt and every
    // user id is rewritten in one transaction; issued refresh tokens stay valid.
    {2, R"SQL(
DROP INDEX IF EXISTS users_email;
ALTER TABLE refresh_tokens RENAME TO refresh_tokens_v1;
ALTER TABLE sessions RENAME TO sessions_v1;
ALTER TABLE known_devices RENAME TO known_devices_v1;
ALTER TABLE pending_logins RENAME TO pending_logins_v1;
ALTER TABLE account_links RENAME TO account_links_v1;
ALTER TABLE users RENAME TO users_v1;
CREATE TABLE users(
  id TEXT PRIMARY KEY,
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
CREATE UNIQUE INDEX users_email ON users(email) WHERE email <> '';
CREATE TABLE sessions(
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  device_id TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  revoked INTEGER NOT NULL DEFAULT 0);
CREATE TABLE refresh_tokens(
  token_hash TEXT PRIMARY KEY,
  session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  expires_at INTEGER NOT NULL,
  used INTEGER NOT NULL DEFAULT 0);
CREATE TABLE known_devices(
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  device_id TEXT NOT NULL,
  PRIMARY KEY(user_id, device_id));
CREATE TABLE pending_logins(
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  code_hash TEXT NOT NULL,
  channel TEXT NOT NULL,
  device_id TEXT NOT NULL DEFAULT '',
  expires_at INTEGER NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  sends INTEGER NOT NULL DEFAULT 1,
  window_start INTEGER NOT NULL);
CREATE TABLE account_links(
  install_id TEXT NOT NULL,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  linked_at INTEGER NOT NULL,
  PRIMARY KEY(install_id, user_id));
CREATE TEMP TABLE user_ids(old INTEGER PRIMARY KEY, new TEXT NOT NULL UNIQUE);
)SQL",
     [](Db& db) {
         {
             // The inner block ends this SELECT before the script below runs: SQLite refuses to
             // drop users_v1 while a statement is still reading from it.
             auto old = db.prepare("SELECT id, created_at FROM users_v1 ORDER BY id");
             while (old.step()) {
                 // The new id is made from the account's own creation time, not from the time of
                 // the migration. The mapping row is what lets the script below carry the tables
                 // that point at a user over to the new id.
                 db.prepare("INSERT INTO temp.user_ids(old, new) VALUES(?, ?)")
                     .bind(1, old.integer(0))
                     .bind(2, new_id(old.integer(1)))
                     .run();
             }
         }
         // Users are copied first, then sessions, then refresh tokens, so that the row a foreign
         // key points at is already there. The joins leave out rows whose user does not exist, and
         // tokens are kept where their session was copied. The inserts name no columns, so each
         // SELECT has to follow the column order of its new table. The old tables that point at
         // others go before those they point at, and the temporary table is dropped because it
         // would otherwise last as long as the connection.
         db.exec_script(R"SQL(
INSERT INTO users SELECT m.new, u.username, u.email, u.password_hash, u.nickname, u.avatar,
  u.phone, u.bio, u.status, u.requires_approval, u.needs_initial_setup, u.email_verified,
  u.phone_verified, u.profile_json, u.settings_json, u.current_enterprise_id, u.created_at
  FROM users_v1 u JOIN temp.user_ids m ON m.old = u.id;
INSERT INTO sessions SELECT s.id, m.new, s.device_id, s.created_at, s.revoked
  FROM sessions_v1 s JOIN temp.user_ids m ON m.old = s.user_id;
INSERT INTO refresh_tokens SELECT token_hash, session_id, expires_at, used FROM refresh_tokens_v1
  WHERE session_id IN (SELECT id FROM sessions);
INSERT INTO known_devices SELECT m.new, d.device_id
  FROM known_devices_v1 d JOIN temp.user_ids m ON m.old = d.user_id;
INSERT INTO pending_logins SELECT p.id, m.new, p.code_hash, p.channel, p.device_id, p.expires_at,
  p.attempts, p.sends, p.window_start
  FROM pending_logins_v1 p JOIN temp.user_ids m ON m.old = p.user_id;
INSERT INTO account_links SELECT a.install_id, m.new, a.linked_at
  FROM account_links_v1 a JOIN temp.user_ids m ON m.old = a.user_id;
DROP TABLE refresh_tokens_v1;
DROP TABLE sessions_v1;
DROP TABLE known_devices_v1;
DROP TABLE pending_logins_v1;
DROP TABLE account_links_v1;
DROP TABLE users_v1;
DROP TABLE temp.user_ids;
)SQL");
     }},
    // Sessions remember the device they were opened on and when they were last used, for the
    // devices page.
    {3, R"SQL(
ALTER TABLE sessions ADD COLUMN device_name TEXT NOT NULL DEFAULT '';
ALTER TABLE sessions ADD COLUMN device_type TEXT NOT NULL DEFAULT 'unknown';
ALTER TABLE sessions ADD COLUMN device_os TEXT NOT NULL DEFAULT '';
ALTER TABLE sessions ADD COLUMN last_active INTEGER NOT NULL DEFAULT 0;
CREATE INDEX sessions_user ON sessions(user_id);
)SQL"},
};

// Read by position in read_user and UserStore::read; the two JSON columns are at 13 and 14. A
// column put in the middle shifts the numbers in both functions.
const char* kUserColumns =
    "id, username, email, password_hash, nickname, avatar, phone, bio, status, "
    "requires_approval, needs_initial_setup, email_verified, phone_verified, profile_json, "
    "settings_json, current_enterprise_id, created_at";

// Fills all but profile and settings, which UserStore::read adds from its cache of parsed JSON. A
// NULL enterprise leaves the optional empty, which is not the same as an empty id.
UserRow read_user(const Statement& st) {
    UserRow u;
    u.id = st.text(0);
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
    if (!st.is_null(15)) u.current_enterprise_id = st.text(15);
    u.created_at = st.integer(16);
    return u;
}

}  // namespace

namespace {
// One reader for the whole process, created empty on first use. As a local static it does not
// depend on the order in which globals are initialised.
FeatureFlagReader& customer_service_flag() {
    static FeatureFlagReader reader;
    return reader;
}
}  // namespace

// The returned handle owns no object; it is there for its deleter, which std::shared_ptr also runs
// for a null pointer. The caller has to keep the handle as long as the flag should be read: once
// its last copy goes, the reader is cleared and user_json reports the feature as off.
std::shared_ptr<void> install_customer_service_flag(FeatureFlagReader reader) {
    customer_service_flag() = std::move(reader);
    return std::shared_ptr<void>(nullptr, [](void*) { customer_service_flag() = nullptr; });
}

// Starts from the stored profile and writes the row's own columns over it, so a stale nickname,
// avatar, bio or phone in the profile JSON does not reach the client. The profile has to be a JSON
// object, which UserStore::read makes sure of.
json user_json(const UserRow& u, bool with_settings) {
    json profile = u.profile;
    profile["nickname"] = u.nickname.empty() ? u.username : u.nickname;
    profile["avatar"] = u.avatar;
    profile["bio"] = u.bio;
    profile["phone"] = u.phone;
    if (!profile.contains("momentsCover")) profile["momentsCover"] = "";
    // Runs after the cover has its default, so the raw cover falls back to the cover, or to an
    // empty text when neither is stored.
    if (!profile.contains("momentsCoverRaw")) profile["momentsCoverRaw"] = profile["momentsCover"];
    // 0 without a number, 1 for a number not yet verified, 2 for a verified one.
    int phone_status = u.phone_verified ? 2 : (u.phone.empty() ? 0 : 1);
    // The nickname falls back to the username here as it does in the profile. The creation time is
    // stored in seconds and sent in milliseconds: 1700000000 becomes 1700000000000. A user without
    // a current enterprise gets null.
    json j = {
        {"id", u.id},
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
        {"featureFlags",
         {{"customerService", customer_service_flag() ? customer_service_flag()(u.id) : false}}},
        {"verification",
         {{"email", {{"verified", u.email_verified}}},
          {"phone", {{"verified", u.phone_verified}, {"status", phone_status}}}}},
        {"createdAt", u.created_at * 1000},
    };
    // Settings go out on request, so a caller showing a user to others has to pass false.
    if (with_settings) j["settings"] = u.settings;
    return j;
}

// ---- users ----

UserStore::UserStore(Db& db, const Clock& clock) : db_(db), clock_(clock) {
    // Creates the session tables as well; the SessionStore constructor runs no migration.
    migrate(db_, "accounts", kSteps);
}

// Turns a row into a full user, with the parsed JSON taken from a cache by user id. An entry keeps
// the texts it was parsed from and is checked against the row on each read, so save() need not
// clear it: a changed text no longer matches and is parsed again.
UserRow UserStore::read(const Statement& st) {
    UserRow u = read_user(st);
    // Every lookup of a user (a name on a message, a typing frame) reads the row; its JSON
    // columns are parsed again only when their text changed.
    Parsed& p = parsed_[u.id];
    std::string profile = st.text(13);
    std::string settings = st.text(14);
    if (!p.valid || p.profile_text != profile || p.settings_text != settings) {
        // Broken JSON or JSON of another type becomes an empty object, so readers can look up keys
        // without checking the type.
        p.profile = json::parse(profile, nullptr, false);
        if (!p.profile.is_object()) p.profile = json::object();
        p.settings = json::parse(settings, nullptr, false);
        if (!p.settings.is_object()) p.settings = json::object();
        // The texts are moved into the cache after both parses, which still need them.
        p.profile_text = std::move(profile);
        p.settings_text = std::move(settings);
        p.valid = true;
    }
    // Copies, so a caller can change the returned user without touching the cache.
    u.profile = p.profile;
    u.settings = p.settings;
    return u;
}

std::optional<UserRow> UserStore::find(const std::string& id) {
    auto st = db_.prepare(std::string("SELECT ") + kUserColumns + " FROM users WHERE id = ?");
    st.bind(1, id);
    if (!st.step()) return std::nullopt;
    return read(st);
}

// Accepts a username or an email. Both columns are NOCASE, so the case of ASCII letters does not
// matter. If the text is one user's username and another's email, the ORDER BY puts the owner of
// the username first.
std::optional<UserRow> UserStore::find_by_login(const std::string& name_or_email) {
    // Many users may have an empty email, so an empty text must not be looked up.
    if (name_or_email.empty()) return std::nullopt;
    auto st = db_.prepare(std::string("SELECT ") + kUserColumns +
                          " FROM users WHERE username = ? OR (email <> '' AND email = ?) "
                          "ORDER BY (username = ?) DESC LIMIT 1");
    st.bind(1, name_or_email).bind(2, name_or_email).bind(3, name_or_email);
    if (!st.step()) return std::nullopt;
    return read(st);
}

// except_id is the user being edited, whose present name is no clash; an empty one leaves nobody
// out. The column is NOCASE, so "Admin" clashes with "admin".
bool UserStore::username_taken(const std::string& username, const std::string& except_id) {
    auto st = db_.prepare("SELECT 1 FROM users WHERE username = ? AND id <> ?");
    st.bind(1, username).bind(2, except_id);
    return st.step();
}

bool UserStore::email_taken(const std::string& email, const std::string& except_id) {
    // Any number of users may go without an email; the unique index leaves empty ones out too.
    if (email.empty()) return false;
    auto st = db_.prepare("SELECT 1 FROM users WHERE email = ? AND id <> ?");
    st.bind(1, email).bind(2, except_id);
    return st.step();
}

bool UserStore::phone_taken(const std::string& phone, const std::string& except_id) {
    if (phone.empty()) return false;
    // A number blocks others once its owner has verified it. Until then several users may enter
    // the same one.
    auto st = db_.prepare("SELECT 1 FROM users WHERE phone = ? AND phone_verified = 1 AND id <> ?");
    st.bind(1, phone).bind(2, except_id);
    return st.step();
}

// Sessions, devices, pending sign-ins and links go with the user through ON DELETE CASCADE, and
// refresh tokens go with their sessions. SQLite follows these clauses when foreign keys are
// enabled on the connection. The cache entry is dropped too, or it would stay for an id that no
// longer exists.
void UserStore::remove(const std::string& id) {
    parsed_.erase(id);
    db_.prepare("DELETE FROM users WHERE id = ?").bind(1, id).run();
}

bool UserStore::empty() {
    auto st = db_.prepare("SELECT 1 FROM users LIMIT 1");
    return !st.step();
}

// Returns the new id. Avatar, bio, profile and enterprise are not in the insert and take the
// defaults of the table. The id comes last in the column list, so it is bound at 13. A username or
// non-empty email already in use breaks a unique rule, and no row is added.
std::string UserStore::create(const NewUser& u) {
    std::string id = new_id(clock_.seconds());
    auto st = db_.prepare(
        "INSERT INTO users(username, email, password_hash, nickname, phone, status, "
        "requires_approval, needs_initial_setup, email_verified, phone_verified, settings_json, "
        "created_at, id) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)");
    // A ready hash is stored as it is. Otherwise the password is lower-cased before hashing, so
    // whoever checks it later has to lower-case the input as well. Settings that are not an object
    // are stored as an empty one.
    st.bind(1, u.username)
        .bind(2, u.email)
        .bind(3, u.stored_hash.empty() ? password_hash(to_lower(u.wire_password)) : u.stored_hash)
        .bind(4, u.nickname)
        .bind(5, u.phone)
        .bind(6, u.status)
        .bind(7, u.requires_approval)
        .bind(8, u.needs_initial_setup)
        .bind(9, u.email_verified)
        .bind(10, u.phone_verified)
        .bind(11, u.settings.is_object() ? u.settings.dump() : std::string("{}"))
        .bind(12, clock_.seconds())
        .bind(13, id);
    st.run();
    return id;
}

// Writes every column except id and creation time. Pass a row got from find() or find_by_login()
// with the changes made to it; a row filled in by hand would blank the rest. An unknown id changes
// nothing.
void UserStore::save(const UserRow& u) {
    auto st = db_.prepare(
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

// ---- sessions ----

json TokenPair::to_json() const {
    // expiresIn is a length in seconds counted from now, not a point in time.
    return {{"accessToken", access_token},
            {"refreshToken", refresh_token},
            {"expiresIn", expires_in},
            {"tokenType", "Bearer"}};
}

// The signer reads the time through the same clock as the store, so access and refresh tokens age
// together when a test moves it. The lambda holds a reference, so the clock has to outlive this
// object.
SessionStore::SessionStore(Db& db, const Clock& clock, UserStore& users, const std::string& secret)
    : db_(db),
      clock_(clock),
      users_(users),
      signer_(std::make_unique<TokenSigner>(secret, [&clock] { return clock.seconds(); })) {}

// The database gets the hash alone; the token itself is returned here once and cannot be read
// back. The session row has to exist already, as the table refers to it.
std::string SessionStore::add_refresh_token(const std::string& session_id) {
    std::string token = base64url_encode(random_bytes(32));
    db_.prepare("INSERT INTO refresh_tokens(token_hash, session_id, expires_at) VALUES(?,?,?)")
        .bind(1, sha256_hex(token))
        .bind(2, session_id)
        .bind(3, clock_.seconds() + refresh_ttl_)
        .run();
    return token;
}

// For callers that know nothing of the device but its id; name and system stay empty.
TokenPair SessionStore::open(const UserRow& u, const std::string& device_id) {
    DeviceInfo d;
    d.id = device_id;
    d.type = "unknown";
    return open(u, d);
}

// Writes the session first, then the device, then the refresh token that points at the session,
// and signs the access token last. The pair holds the one readable copy of the refresh token.
TokenPair SessionStore::open(const UserRow& u, const DeviceInfo& device) {
    const std::string& device_id = device.id;
    std::string sid = random_hex(16);
    db_.prepare(
           "INSERT INTO sessions(id, user_id, device_id, created_at, device_name, device_type, "
           "device_os, last_active) VALUES(?,?,?,?,?,?,?,?)")
        .bind(1, sid)
        .bind(2, u.id)
        .bind(3, device_id)
        .bind(4, clock_.seconds())
        .bind(5, device.name)
        .bind(6, device.type.empty() ? std::string("unknown") : device.type)
        .bind(7, device.os)
        .bind(8, clock_.seconds())
        .run();
    // Remembered for device_known(). Signing in again from the same device hits the existing row
    // and is ignored. Revoking the session does not remove the row, so the device stays known
    // after signing out.
    if (!device_id.empty()) {
        db_.prepare("INSERT OR IGNORE INTO known_devices(user_id, device_id) VALUES(?, ?)")
            .bind(1, u.id)
            .bind(2, device_id)
            .run();
    }
    TokenPair pair;
    pair.refresh_token = add_refresh_token(sid);
    pair.access_token = signer_->issue(u.id, sid, u.username, access_ttl_);
    pair.expires_in = access_ttl_;
    return pair;
}

// Trades a refresh token for a new pair on the same session. A token works once, and every refusal
// looks the same to the caller: an empty result, whether the token is unknown, used or expired,
// its session is revoked or its user is barred.
std::optional<TokenPair> SessionStore::rotate(const std::string& refresh_token) {
    if (refresh_token.empty()) return std::nullopt;
    std::string hash = sha256_hex(refresh_token);
    auto st = db_.prepare(
        "SELECT r.session_id, r.expires_at, r.used, s.revoked, s.user_id FROM refresh_tokens r "
        "JOIN sessions s ON s.id = r.session_id WHERE r.token_hash = ?");
    st.bind(1, hash);
    if (!st.step()) return std::nullopt;
    std::string sid = st.text(0);
    int64_t expires_at = st.integer(1);
    bool used = st.integer(2) != 0;
    bool revoked = st.integer(3) != 0;
    std::string user_id = st.text(4);
    // A token is already expired in the second it names: with expires_at 1000 it works at 999 and
    // not at 1000.
    if (used || revoked || expires_at <= clock_.seconds()) return std::nullopt;
    auto user = users_.find(user_id);
    // Checked before the token is marked, so a barred user's token is not used up and works again
    // if the account is reinstated before it expires.
    if (!user || user->status == "disabled" || user->status == "suspended") return std::nullopt;
    // The check above may be passed by two requests with the same token. "AND used = 0" lets one
    // of them change the row; the other changes none and gets nothing. changes() speaks of the
    // latest write, so no other write may come between the two lines.
    auto mark = db_.prepare("UPDATE refresh_tokens SET used = 1 WHERE token_hash = ? AND used = 0");
    mark.bind(1, hash).run();
    if (db_.changes() != 1) return std::nullopt;
    TokenPair pair;
    // The new token gets the full lifetime from now, so a session that is refreshed in time goes
    // on without end. The used row stays until the session is revoked.
    pair.refresh_token = add_refresh_token(sid);
    pair.access_token = signer_->issue(user->id, sid, user->username, access_ttl_);
    pair.expires_in = access_ttl_;
    return pair;
}

// The session row is kept and marked, which makes active() refuse access tokens still in use, and
// the refresh tokens are deleted, so rotate() finds none. An unknown id changes nothing.
void SessionStore::revoke(const std::string& session_id) {
    db_.prepare("UPDATE sessions SET revoked = 1 WHERE id = ?").bind(1, session_id).run();
    db_.prepare("DELETE FROM refresh_tokens WHERE session_id = ?").bind(1, session_id).run();
}

// A missing session counts as not active, for example after its user was removed.
bool SessionStore::active(const std::string& session_id) {
    auto st = db_.prepare("SELECT revoked FROM sessions WHERE id = ?");
    st.bind(1, session_id);
    return st.step() && st.integer(0) == 0;
}

// Checks the token by itself. Whether the session was revoked or the user barred is checked in
// authenticate().
TokenVerdict SessionStore::verify(const std::string& access_token, AccessClaims& out) const {
    return signer_->verify(access_token, out);
}

// Takes the Authorization header and returns who is calling, or throws a 401 whose code tells the
// cases apart. The order goes from the token to its session to its user, so a revoked session is
// reported as such even if the account is disabled too.
Caller SessionStore::authenticate(const std::string& authorization) {
    std::string token;
    // The scheme may be in any case and be followed by more than one space. With another scheme,
    // or with nothing after "Bearer ", the token stays empty and the request counts as not signed
    // in.
    if (authorization.size() > 7 && to_lower(authorization.substr(0, 7)) == "bearer ")
        token = authorization.substr(7);
    while (!token.empty() && token.front() == ' ') token.erase(token.begin());
    if (token.empty()) throw ApiError{401, "未登录，请先登录", "UNAUTHORIZED"};
    AccessClaims claims;
    switch (signer_->verify(token, claims)) {
        case TokenVerdict::Expired:
            throw ApiError{401, "登录已过期，请重新登录", "TOKEN_EXPIRED"};
        case TokenVerdict::Invalid:
            throw ApiError{401, "登录状态无效，请重新登录", "TOKEN_INVALID"};
        case TokenVerdict::Ok:
            break;
    }
    // The signature stays valid after a sign-out, so the session has to be looked up on every
    // request.
    if (!active(claims.session_id)) {
        throw ApiError{401, "登录已失效，请重新登录", "SESSION_REVOKED"};
    }
    // Comes before the user check, so requests of a barred user still count as activity of the
    // session.
    touch(claims.session_id);
    // Read anew each time, so disabling an account takes effect with its next request and not when
    // the token expires.
    auto user = users_.find(claims.user_id);
    if (!user) throw ApiError{401, "登录状态无效，请重新登录", "TOKEN_INVALID"};
    if (user->status == "disabled") {
        throw ApiError{401, "您的账户已被管理员禁用，请联系管理员", "ACCOUNT_DISABLED"};
    }
    if (user->status == "suspended") {
        throw ApiError{401, "您的账号已被封禁", "ACCOUNT_SUSPENDED"};
    }
    return Caller{claims.user_id, claims.session_id};
}

void SessionStore::touch(const std::string& session_id) {
    // At most one write a minute per session.
    int64_t now = clock_.seconds();
    // The last condition sets the pace: a session last written at 1000 is left alone at 1060 and
    // written again at 1061. Sessions from before the column existed hold 0 and are written on
    // first use.
    db_.prepare("UPDATE sessions SET last_active = ? WHERE id = ? AND last_active < ?")
        .bind(1, now)
        .bind(2, session_id)
        .bind(3, now - 60)
        .run();
}

// Lists the sessions that can still be continued: not revoked and holding an unused refresh token
// that has not expired, by the same rule as rotate(). One whose refresh token ran out is left out
// even if its access token still works for a while. EXISTS gives a session once, however many
// tokens it has.
std::vector<SessionRow> SessionStore::active_sessions(const std::string& user_id) {
    std::vector<SessionRow> out;
    auto st = db_.prepare(
        "SELECT s.id, s.device_id, s.device_name, s.device_type, s.device_os, s.created_at, "
        "s.last_active FROM sessions s WHERE s.user_id = ? AND s.revoked = 0 AND EXISTS("
        "SELECT 1 FROM refresh_tokens r WHERE r.session_id = s.id AND r.used = 0 AND "
        "r.expires_at > ?) ORDER BY s.last_active DESC, s.created_at DESC");
    st.bind(1, user_id).bind(2, clock_.seconds());
    while (st.step()) {
        // Filled by position, so the SELECT has to follow the member order of SessionRow.
        out.push_back(SessionRow{st.text(0), st.text(1), st.text(2), st.text(3), st.text(4),
                                 st.integer(5), st.integer(6)});
    }
    return out;
}

// Revokes those of the user's sessions that pick chooses and returns their ids. pick sees what
// active_sessions() lists, so a session without a usable refresh token is not offered to it.
std::vector<std::string> SessionStore::revoke_where(
    const std::string& user_id, const std::function<bool(const SessionRow&)>& pick) {
    std::vector<std::string> gone;
    // The list is complete before the first revoke, so the changes made in the loop do not disturb
    // it.
    for (const auto& s : active_sessions(user_id)) {
        if (!pick(s)) continue;
        revoke(s.id);
        gone.push_back(s.id);
    }
    return gone;
}

// An absent value leaves that lifetime as it is. Tokens already issued keep their expiry. A
// refresh lifetime of 0 gives tokens that are expired at once, since rotate() refuses an expiry
// equal to now.
void SessionStore::set_lifetimes(std::optional<int64_t> access_seconds,
                                 std::optional<int64_t> refresh_seconds) {
    if (access_seconds) access_ttl_ = *access_seconds;
    if (refresh_seconds) refresh_ttl_ = *refresh_seconds;
}

bool SessionStore::device_known(const std::string& user_id, const std::string& device_id) {
    // open() does not store empty device ids, so a client that sends none is always unknown.
    if (device_id.empty()) return false;
    auto st = db_.prepare("SELECT 1 FROM known_devices WHERE user_id = ? AND device_id = ?");
    st.bind(1, user_id).bind(2, device_id);
    return st.step();
}

// The caller chooses the id and passes the code as a hash. The user has to exist, as the table
// refers to it.
void SessionStore::add_pending(const std::string& id, const PendingLogin& p) {
    db_.prepare(
           "INSERT INTO pending_logins(id, user_id, code_hash, channel, device_id, expires_at, "
           "attempts, sends, window_start) VALUES(?,?,?,?,?,?,?,?,?)")
        .bind(1, id)
        .bind(2, p.user_id)
        .bind(3, p.code_hash)
        .bind(4, p.channel)
        .bind(5, p.device_id)
        .bind(6, p.expires_at)
        .bind(7, p.attempts)
        .bind(8, p.sends)
        .bind(9, p.window_start)
        .run();
}

// Returns the row as stored, even when it has expired or has many failed attempts; judging that is
// left to the caller.
std::optional<PendingLogin> SessionStore::pending(const std::string& id) {
    auto st = db_.prepare(
        "SELECT user_id, code_hash, channel, device_id, expires_at, attempts, sends, window_start "
        "FROM pending_logins WHERE id = ?");
    st.bind(1, id);
    if (!st.step()) return std::nullopt;
    return PendingLogin{st.text(0),
                        st.text(1),
                        st.text(2),
                        st.text(3),
                        st.integer(4),
                        static_cast<int>(st.integer(5)),
                        static_cast<int>(st.integer(6)),
                        st.integer(7)};
}

// Keeps the user and device the sign-in was started with. attempts is overwritten with the value
// in p, so p should be read afresh, or failures counted in the meantime are lost.
void SessionStore::save_pending(const std::string& id, const PendingLogin& p) {
    db_.prepare(
           "UPDATE pending_logins SET code_hash = ?, channel = ?, attempts = ?, expires_at = ?, "
           "sends = ?, window_start = ? WHERE id = ?")
        .bind(1, p.code_hash)
        .bind(2, p.channel)
        .bind(3, p.attempts)
        .bind(4, p.expires_at)
        .bind(5, p.sends)
        .bind(6, p.window_start)
        .bind(7, id)
        .run();
}

// Adds in the database instead of reading and writing back, so two wrong codes sent at once both
// count.
void SessionStore::count_failed_attempt(const std::string& id) {
    db_.prepare("UPDATE pending_logins SET attempts = attempts + 1 WHERE id = ?").bind(1, id).run();
}

void SessionStore::drop_pending(const std::string& id) {
    db_.prepare("DELETE FROM pending_logins WHERE id = ?").bind(1, id).run();
}

// Linking again renews the time, which moves the account to the end of linked_accounts(). The
// conflict rule relies on the primary key over install and user.
void SessionStore::link(const std::string& install_id, const std::string& user_id) {
    db_.prepare(
           "INSERT INTO account_links(install_id, user_id, linked_at) VALUES(?,?,?) "
           "ON CONFLICT(install_id, user_id) DO UPDATE SET linked_at = excluded.linked_at")
        .bind(1, install_id)
        .bind(2, user_id)
        .bind(3, clock_.seconds())
        .run();
}

// Takes away this one pair; the account's links to other installs and its sessions stay.
void SessionStore::unlink(const std::string& install_id, const std::string& user_id) {
    db_.prepare("DELETE FROM account_links WHERE install_id = ? AND user_id = ?")
        .bind(1, install_id)
        .bind(2, user_id)
        .run();
}

bool SessionStore::linked(const std::string& install_id, const std::string& user_id) {
    auto st = db_.prepare("SELECT 1 FROM account_links WHERE install_id = ? AND user_id = ?");
    st.bind(1, install_id).bind(2, user_id);
    return st.step();
}

// Oldest link first. Times are in seconds, so rowid settles the order of links made within the
// same second.
std::vector<std::string> SessionStore::linked_accounts(const std::string& install_id) {
    std::vector<std::string> out;
    auto st = db_.prepare(
        "SELECT user_id FROM account_links WHERE install_id = ? ORDER BY linked_at, rowid");
    st.bind(1, install_id);
    while (st.step()) out.push_back(st.text(0));
    return out;
}

// The other direction of linked_accounts(): the installs one user is linked to, in the same order.
std::vector<std::string> SessionStore::installs_of(const std::string& user_id) {
    std::vector<std::string> out;
    auto st = db_.prepare("SELECT install_id FROM account_links WHERE user_id = ? ORDER BY linked_at, rowid");
    st.bind(1, user_id);
    while (st.step()) out.push_back(st.text(0));
    return out;
}

}  // namespace velnor::ds
