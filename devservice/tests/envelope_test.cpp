// The reply envelope and the public routes every client page starts with.
#include "test_support.hpp"

using namespace velnor::ds;
using namespace velnor::ds::testing;

// The request carries no token, since the config route is public.
TEST(Envelope, SuccessCarriesCodeSuccessMessageAndData) {
    TestService svc;
    auto r = svc.get("/api/v1/config?keys=minPasswordLength,passwordRule");
    ASSERT_EQ(r.status, 200u);
    EXPECT_EQ(r.headers["content-type"], "application/json; charset=utf-8");
    EXPECT_EQ(r.json_body["code"], 200);
    EXPECT_EQ(r.json_body["success"], true);
    EXPECT_TRUE(r.json_body["message"].is_string());
    // Whole-object equality also proves that keys nobody asked for are not sent along.
    EXPECT_EQ(r.json_body["data"],
              (json{{"minPasswordLength", 6}, {"passwordRule", "alphanumeric"}}));
}

// Runs one set of checks over a table of refusals, so each kind of error must produce the same
// body shape.
TEST(Envelope, RefusalsCarryStatusTextAndErrorCode) {
    TestService svc;
    struct Case {
        std::string method, target, body;
        unsigned status;
        std::string message, error_code;
    };
    // The path decides between the first two rows: an unknown one gives 404, a known one with the
    // wrong method 405. The body "[1,2]" is valid JSON but not an object, and is refused like
    // unparsable text.
    const Case cases[] = {
        {"GET", "/api/v1/no/such/route", "", 404, "接口不存在", "NOT_FOUND"},
        {"DELETE", "/api/v1/config", "", 405, "不支持的请求方法", "METHOD_NOT_ALLOWED"},
        {"POST", "/api/v1/auth/login", "{not json", 400, "请求体格式错误", "INVALID_BODY"},
        {"POST", "/api/v1/auth/login", "[1,2]", 400, "请求体格式错误", "INVALID_BODY"},
        {"GET", "/api/v1/users/me", "", 401, "未登录，请先登录", "UNAUTHORIZED"},
    };
    for (const auto& c : cases) {
        // The call takes the body as raw text, which is what allows broken JSON to be sent.
        auto r = http_call(svc.port(), c.method, c.target, c.body);
        SCOPED_TRACE(c.method + " " + c.target + " " + c.body);
        EXPECT_EQ(r.status, c.status);
        // The HTTP status is repeated as code in the body, and the message appears both at the top
        // and under error.
        EXPECT_EQ(r.json_body["code"], c.status);
        EXPECT_EQ(r.json_body["success"], false);
        EXPECT_EQ(r.json_body["message"], c.message);
        EXPECT_EQ(r.json_body["error"]["message"], c.message);
        EXPECT_EQ(r.json_body["meta"]["errorCode"], c.error_code);
    }
}

TEST(PublicConfig, AnswersOnlyKnownKeysAndPrefersStoredAndLanguageValues) {
    TestService svc;
    // The list is parsed leniently: the encoded space before the second key is trimmed, the empty
    // item between the commas is skipped, and the unknown "nope" is dropped without an error.
    auto r = svc.get("/api/v1/config?keys=" +
                     std::string("termsVersion,%20allowPendingUserLogin,,nope"));
    EXPECT_EQ(r.json_body["data"],
              (json{{"termsVersion", "1.0"}, {"allowPendingUserLogin", true}}));

    // A stored 8 now outranks the default of 6.
    svc.post("/__test/config", {{"key", "minPasswordLength"}, {"value", 8}});
    // A language variant is stored under the key, a colon and the language, and is served only
    // when lang matches; without lang the plain key answers.
    svc.post("/__test/config", {{"key", "termsHtml:en-US"}, {"value", "<p>EN</p>"}});
    svc.post("/__test/config", {{"key", "termsHtml"}, {"value", "<p>默认</p>"}});
    auto zh = svc.get("/api/v1/config?keys=minPasswordLength,termsHtml");
    EXPECT_EQ(zh.json_body["data"], (json{{"minPasswordLength", 8}, {"termsHtml", "<p>默认</p>"}}));
    auto en = svc.get("/api/v1/config?keys=termsHtml&lang=en-US");
    EXPECT_EQ(en.json_body["data"]["termsHtml"], "<p>EN</p>");

    // Removing a stored value brings the default back.
    svc.post("/__test/config", {{"key", "minPasswordLength"}, {"value", nullptr}});
    EXPECT_EQ(
        svc.get("/api/v1/config?keys=minPasswordLength").json_body["data"]["minPasswordLength"], 6);
}

// Builds App directly, without a server, several times over one data folder. Each block ends the
// previous App before the next one starts, which imitates a restart.
TEST(TextKey, IsStableAcrossRestartsAndSettable) {
    auto dir = make_temp_dir();
    std::string first;
    {
        Options o;
        o.data_dir = dir / "data";
        App app(o);
        Request req;
        req.method = "GET";
        req.path = "/api/v1/encrypted-text/key";
        auto r = app.handle(req);
        // The first start on an empty folder creates the key itself, and it is served without a
        // token.
        first = json::parse(r.body)["data"]["key"];
        EXPECT_GE(first.size(), 32u);
    }
    {
        Options o;
        o.data_dir = dir / "data";
        App app(o);
        EXPECT_EQ(app.config().text_key(), first);
        // The new key is written to the folder, as the last App below shows by reading it back.
        app.config().set_text_key("test-passphrase");
    }
    {
        Options o;
        o.data_dir = dir / "data";
        // A key given in the options wins for this run over the stored one.
        o.text_key = "from-the-start-flag";
        App app(o);
        EXPECT_EQ(app.config().text_key(), "from-the-start-flag");
    }
    // The start flag is not written down; the folder's own key stays.
    Options o;
    o.data_dir = dir / "data";
    App app(o);
    EXPECT_EQ(app.config().text_key(), "test-passphrase");
    // The token secret is private to the owner.
    auto perms = std::filesystem::status(dir / "data" / "token-secret").permissions();
    // The mask keeps the nine ordinary permission bits, and these must equal read and write for
    // the owner, 0600, exactly.
    EXPECT_EQ(perms & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::filesystem::remove_all(dir);
}
