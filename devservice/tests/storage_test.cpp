// A data folder from before ids were 24 hexadecimal digits is converted whole or not at all; a
// folder from a newer build is refused. Record ids have one form.
#include <regex>

#include "db.hpp"
#include "ids.hpp"
#include "test_support.hpp"

using namespace velnor::ds;
using namespace velnor::ds::testing;

namespace {

// The tables as an older devservice wrote them: integer user ids, no schema versions.
const char* kOldFolder = R"SQL(
CREATE TABLE service_settings(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE public_config(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE users(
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
CREATE UNIQUE INDEX users_email ON users(email) WHERE email <> '';
CREATE TABLE sessions(
  id TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  device_id TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  revoked INTEGER NOT NULL DEFAULT 0);
CREATE TABLE refresh_tokens(
  token_hash TEXT PRIMARY KEY,
  session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  expires_at INTEGER NOT NULL,
  used INTEGER NOT NULL DEFAULT 0);
CREATE TABLE known_devices(
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  device_id TEXT NOT NULL,
  PRIMARY KEY(user_id, device_id));
CREATE TABLE pending_logins(
  id TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  code_hash TEXT NOT NULL,
  channel TEXT NOT NULL,
  device_id TEXT NOT NULL DEFAULT '',
  expires_at INTEGER NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  sends INTEGER NOT NULL DEFAULT 1,
  window_start INTEGER NOT NULL);
CREATE TABLE account_links(
  install_id TEXT NOT NULL,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  linked_at INTEGER NOT NULL,
  PRIMARY KEY(install_id, user_id));
)SQL";

// The fixed current time for these tests. Ids start with it and the converted service uses it as
// its clock, so the stored refresh token, which expires at kNow + 3600, still has an hour left
// whenever the tests run.
constexpr int64_t kNow = 1'800'000'000;

// Fills a folder with two accounts plus a session, a device, links and a refresh token that point
// at them by integer id. The database is closed on return, so the service opens the file afresh.
void write_old_folder(const std::filesystem::path& data) {
    std::filesystem::create_directories(data);
    Db db(data / "devservice.sqlite3");
    db.exec_script(kOldFolder);
    // The table is empty and numbers its rows itself, so alice becomes 1 and bob 2. The rows below
    // rely on that order.
    for (const char* name : {"alice", "bob"}) {
        db.prepare(
              "INSERT INTO users(username, password_hash, nickname, created_at) VALUES(?,?,?,?)")
            .bind(1, name)
            .bind(2, password_hash(sha256_hex("abc123")))
            .bind(3, std::string(name) + "-nick")
            .bind(4, kNow - 100)
            .run();
    }
    // Session "s1" and the laptop belong to bob (2). Both accounts are linked to one installation,
    // alice at time 1 and bob at time 2.
    db.exec_script(
        "INSERT INTO sessions(id, user_id, device_id, created_at) VALUES('s1', 2, 'laptop', 1);"
        "INSERT INTO known_devices VALUES(2, 'laptop');"
        "INSERT INTO account_links VALUES('install-0001', 1, 1), ('install-0001', 2, 2);");
    // Only the token's hash is stored; the conversion test sends the plain "old-refresh-token" and
    // must be recognised by it.
    db.prepare("INSERT INTO refresh_tokens(token_hash, session_id, expires_at) VALUES(?,?,?)")
        .bind(1, sha256_hex("old-refresh-token"))
        .bind(2, "s1")
        .bind(3, kNow + 3600)
        .run();
}

Options options_for(const std::filesystem::path& data) {
    Options o;
    o.data_dir = data;
    return o;
}

}  // namespace

TEST(Ids, AreTwentyFourHexDigits) {
    crypto_init();
    std::set<std::string> seen;
    // All 200 ids are made for the same second, so they share their first eight digits and only
    // the other sixteen can keep them apart.
    for (int i = 0; i < 200; ++i) {
        std::string id = new_id(kNow);
        EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{24}"))) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
    // 1,800,000,000 written in hexadecimal is 6b49d200.
    EXPECT_EQ(new_id(kNow).substr(0, 8), "6b49d200") << "the creation second leads";
    // Besides the empty and one-digit strings these are 23 digits, 25 digits, and 24 characters
    // with one that is not a hexadecimal digit.
    for (const char* bad : {"", "1", "0123456789abcdef0123456", "0123456789abcdef012345678",
                            "0123456789abcdef0123456g", "0123456789abcdef 1234567"}) {
        EXPECT_FALSE(is_id(bad)) << bad;
    }
    // Upper-case digits are accepted here but come back in lower case, so one id has one spelling.
    EXPECT_EQ(id_or_empty("0123456789ABCDEF01234567"), "0123456789abcdef01234567");
}

// Opening the App does the conversion. The checks then use what a user would still hold from
// before: the refresh token, the password, the linked accounts and the known device.
TEST(OldDataFolder, IsConvertedToHexIdsKeepingAccountsSessionsAndLinks) {
    crypto_init();
    auto dir = make_temp_dir();
    write_old_folder(dir / "data");
    App app(options_for(dir / "data"), [] { return kNow; });
    // Requests are handed straight to the App, so no server or port is involved.
    Request refresh;
    refresh.method = "POST";
    refresh.path = "/api/v1/auth/refresh";
    refresh.headers["content-type"] = "application/json";
    refresh.body = json{{"refreshToken", "old-refresh-token"}}.dump();
    // A refresh succeeds only if the token still leads to its session and the session to its user,
    // so it checks that both references survived the change of ids.
    json rotated = json::parse(app.handle(refresh).body);
    ASSERT_EQ(rotated["code"], 200) << rotated.dump();

    Request me;
    me.method = "GET";
    me.path = "/api/v1/users/me";
    me.headers["authorization"] = "Bearer " + rotated["data"]["accessToken"].get<std::string>();
    json user = json::parse(app.handle(me).body)["data"];
    // The session was stored for user 2, so it has to come back as bob. Mixed-up ids would show
    // alice here.
    EXPECT_EQ(user["username"], "bob");
    EXPECT_EQ(user["nickname"], "bob-nick");
    std::string bob = user["id"];
    EXPECT_TRUE(is_id(bob)) << bob;

    auto alice = app.users().find_by_login("alice");
    ASSERT_TRUE(alice.has_value());
    EXPECT_TRUE(is_id(alice->id));
    EXPECT_NE(alice->id, bob);
    EXPECT_TRUE(password_verify(alice->password_hash, sha256_hex("abc123")));
    // The order counts as well: alice, linked first, comes before bob, and both now appear under
    // their new ids.
    EXPECT_EQ(app.sessions().linked_accounts("install-0001"),
              (std::vector<std::string>{alice->id, bob}));
    EXPECT_TRUE(app.sessions().device_known(bob, "laptop"));

    // New accounts and conversations take the same form alongside the converted ones.
    NewUser carol;
    carol.username = "carol";
    carol.wire_password = sha256_hex("abc123");
    EXPECT_TRUE(is_id(app.users().create(carol)));
    EXPECT_TRUE(is_id(app.messaging().private_with(alice->id, bob).id));
    std::filesystem::remove_all(dir);
}

// Makes the conversion fail partway and then reads the database directly, because no App can be
// opened on the folder to ask.
TEST(OldDataFolder, AFailedConversionLeavesTheFolderAsItWas) {
    crypto_init();
    auto dir = make_temp_dir();
    write_old_folder(dir / "data");
    {
        // A stray table in the way of the conversion.
        Db db(dir / "data" / "devservice.sqlite3");
        // The inner block closes this connection before the App opens the same file.
        db.exec_script("CREATE TABLE users_v1(x INTEGER);");
    }
    // The constructor itself has to throw. If it returns, FAIL ends the test, since the checks
    // below would mean nothing.
    try {
        App app(options_for(dir / "data"));
        FAIL() << "the folder was read";
    } catch (const DbError& e) {
        EXPECT_NE(std::string(e.what()).find("left as it was"), std::string::npos) << e.what();
    }
    Db db(dir / "data" / "devservice.sqlite3");
    auto st = db.prepare("SELECT id FROM users ORDER BY id");
    std::vector<int64_t> ids;
    while (st.step()) ids.push_back(st.integer(0));
    // Alice and bob still have 1 and 2, so no half-converted table was left in place.
    EXPECT_EQ(ids, (std::vector<int64_t>{1, 2})) << "integer ids untouched";
    // The old folder had no version table, so finding version 1 shows that the first step was
    // saved on its own and only the failing step after it was undone.
    auto version = db.prepare("SELECT version FROM schema_versions WHERE area = 'accounts'");
    ASSERT_TRUE(version.step());
    EXPECT_EQ(version.integer(0), 1) << "stopped at the last complete step";
    std::filesystem::remove_all(dir);
}

TEST(DataFolder, FromANewerBuildIsRefusedUntouched) {
    crypto_init();
    auto dir = make_temp_dir();
    { App app(options_for(dir / "data")); }
    {
        Db db(dir / "data" / "devservice.sqlite3");
        // An App has just created this folder with current versions. Raising a single area to 99
        // is enough for the whole folder to be refused.
        db.exec_script("UPDATE schema_versions SET version = 99 WHERE area = 'messages';");
    }
    try {
        App app(options_for(dir / "data"));
        FAIL() << "the folder was read";
    } catch (const DbError& e) {
        EXPECT_NE(std::string(e.what()).find("newer devservice"), std::string::npos) << e.what();
    }
    Db db(dir / "data" / "devservice.sqlite3");
    auto st = db.prepare("SELECT version FROM schema_versions WHERE area = 'messages'");
    ASSERT_TRUE(st.step());
    // The refusal must not write its own lower version over the 99, or the newer build would
    // misread the folder later.
    EXPECT_EQ(st.integer(0), 99);
    std::filesystem::remove_all(dir);
}

// The capturing routes are added before the literal ones they overlap with, so a router that took
// the first match would fail here.
TEST(Router, LiteralSegmentsWinOverCapturesWhateverTheOrder) {
    Router r;
    // Each handler answers with a status of its own, so the status alone tells which route was
    // chosen.
    auto reply = [](unsigned status) { return [status](Request&) { return fail(status, "x"); }; };
    r.add("GET", "/m/:id", Access::Public, reply(201));
    r.add("GET", "/m/favorites", Access::Public, reply(202));
    r.add("DELETE", "/m/:id", Access::Public, reply(203));
    r.add("GET", "/m/c/:id", Access::Public, reply(204));
    r.add("GET", "/m/:id/:part", Access::Public, reply(205));
    // An empty id means that it is not checked. "known" is separate from the handler because a
    // path can exist without supporting the method.
    struct Case {
        const char* method;
        const char* path;
        unsigned status;  // 0: no handler
        bool known;
        std::string id;
    };
    // "/m/c/abc" fits both "/m/c/:id" and "/m/:id/:part". The literal "c" wins, so the id is
    // "abc"; had the other route won, it would be "c".
    const Case cases[] = {
        {"GET", "/m/favorites", 202, true, ""},
        {"GET", "/m/abc", 201, true, "abc"},
        {"GET", "/m/c/abc", 204, true, "abc"},
        {"GET", "/m/x/abc", 205, true, "x"},
        {"DELETE", "/m/abc", 203, true, "abc"},
        // The literal route owns its path: another method is refused, not read as an id.
        {"DELETE", "/m/favorites", 0, true, ""},
        {"GET", "/n/abc", 0, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        Request req;
        req.method = c.method;
        req.path = c.path;
        // Finding a route also fills the request's params, which the id check below reads; the
        // handlers here never touch them.
        auto m = r.find(req);
        EXPECT_EQ(m.path_known, c.known);
        // Without a handler there is nothing to call. A known path then means that the method is
        // not allowed, and an unknown one that nothing is there.
        if (!c.status) {
            EXPECT_EQ(m.handler, nullptr);
            continue;
        }
        ASSERT_NE(m.handler, nullptr);
        EXPECT_EQ((*m.handler)(req).status, c.status);
        if (!c.id.empty()) {
            EXPECT_EQ(req.params["id"], c.id);
        }
    }
}
