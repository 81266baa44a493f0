// Sign-in, tokens (expiry, rotation, revocation), the second sign-in step and sign-up.
#include "ids.hpp"
#include "test_support.hpp"

using namespace velnor::ds;
using namespace velnor::ds::testing;

namespace {
// Decodes the middle of the three dot-separated parts so a test can look at the claims. The
// signature is not checked here. Text that is not JSON makes parse throw, which ends the test.
json token_payload(const std::string& token) {
    auto a = token.find('.');
    auto b = token.find('.', a + 1);
    std::string text;
    EXPECT_TRUE(base64url_decode(token.substr(a + 1, b - a - 1), text));
    return json::parse(text);
}
}  // namespace

TEST(Login, GivesJwtShapedAccessTokenAndTheUser) {
    TestService svc;
    svc.create_user(
        {{"username", "alice"}, {"password", "abc123"}, {"email", "alice@example.com"}});
    // The account was made as "alice" with the plain password; signing in takes the name in
    // another case and the SHA-256 digest in hex.
    auto r =
        svc.post("/api/v1/auth/login", {{"username", "Alice"}, {"password", sha256_hex("abc123")}});
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.json_body["message"], "登录成功");
    const json& data = r.json_body["data"];
    EXPECT_EQ(data["user"]["username"], "alice");
    std::string id = data["user"]["id"];
    EXPECT_TRUE(is_id(id)) << id;
    std::string access = data["tokens"]["accessToken"];
    // Two dots mean three parts, which token_payload needs to find the payload.
    EXPECT_EQ(std::count(access.begin(), access.end(), '.'), 2);
    json payload = token_payload(access);
    EXPECT_EQ(payload["userId"], id);
    EXPECT_EQ(payload["sub"], id);
    // An exact comparison in seconds: 7,200 after the service clock. It relies on the test clock
    // standing still between the sign-in and this line.
    EXPECT_EQ(payload["exp"], svc.now() + 2 * 3600);
    EXPECT_FALSE(data["tokens"]["refreshToken"].get<std::string>().empty());

    // Signing in by e-mail works too; the user record comes back from /users/me with settings.
    auto by_mail = svc.login("alice@example.com", "abc123");
    auto me = svc.get("/api/v1/users/me", by_mail["accessToken"]);
    EXPECT_EQ(me.json_body["data"]["username"], "alice");
    EXPECT_TRUE(me.json_body["data"]["settings"].is_object());
}

TEST(Login, RefusalsUseTheServiceTextsAndCodes) {
    TestService svc;
    svc.create_user({{"username", "alice"}, {"password", "abc123"}});
    svc.create_user({{"username", "dora"}, {"password", "abc123"}, {"status", "disabled"}});
    svc.create_user({{"username", "sam"}, {"password", "abc123"}, {"status", "suspended"}});
    struct Case {
        json body;
        unsigned status;
        std::string message, code;
    };
    // A wrong password and an unknown name get the same status, text and code, so the reply does
    // not tell which was at fault. A blank name or a password that is not a string counts as
    // missing. The disabled and suspended rows send the correct digest, so the account's state is
    // the only reason for the 403.
    const Case cases[] = {
        {{{"username", "alice"}, {"password", sha256_hex("wrong1")}},
         400,
         "用户名或密码错误",
         "INVALID_CREDENTIALS"},
        {{{"username", "nobody"}, {"password", sha256_hex("abc123")}},
         400,
         "用户名或密码错误",
         "INVALID_CREDENTIALS"},
        // The plain password is never accepted: only its digest travels.
        {{{"username", "alice"}, {"password", "abc123"}},
         400,
         "用户名或密码错误",
         "INVALID_CREDENTIALS"},
        {{{"username", " "}, {"password", sha256_hex("abc123")}},
         400,
         "请输入用户名和密码",
         "MISSING_CREDENTIALS"},
        {{{"username", "alice"}, {"password", 12}},
         400,
         "请输入用户名和密码",
         "MISSING_CREDENTIALS"},
        {{{"username", "dora"}, {"password", sha256_hex("abc123")}},
         403,
         "账号已被禁用，请联系管理员",
         "ACCOUNT_DISABLED"},
        {{{"username", "sam"}, {"password", sha256_hex("abc123")}},
         403,
         "您的账号已被封禁",
         "ACCOUNT_SUSPENDED"},
    };
    for (const auto& c : cases) {
        // Names the failing row by its body, since the loop runs on after a failed EXPECT.
        SCOPED_TRACE(c.body.dump());
        auto r = svc.post("/api/v1/auth/login", c.body);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.json_body["success"], false);
        EXPECT_EQ(r.json_body["message"], c.message);
        EXPECT_EQ(r.json_body["meta"]["errorCode"], c.code);
    }
    // An upper-case digest is the same digest.
    std::string upper = sha256_hex("abc123");
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(svc.post("/api/v1/auth/login", {{"username", "alice"}, {"password", upper}}).status,
              200u);
}

TEST(Tokens, AccessTokenExpiresAndRefreshRotates) {
    TestService svc;
    svc.create_user({{"username", "alice"}, {"password", "abc123"}});
    json t = svc.login("alice", "abc123");
    std::string access = t["accessToken"], refresh = t["refreshToken"];
    EXPECT_EQ(svc.get("/api/v1/users/me", access).status, 200u);

    // One second past the two hours. The access token is now dead while the refresh token from the
    // same sign-in still works.
    svc.advance(2 * 3600 + 1);
    auto expired = svc.get("/api/v1/users/me", access);
    EXPECT_EQ(expired.status, 401u);
    EXPECT_EQ(expired.json_body["message"], "登录已过期，请重新登录");
    EXPECT_EQ(expired.json_body["meta"]["errorCode"], "TOKEN_EXPIRED");

    // No access token is sent: the refresh token in the body is enough, so a client can recover
    // after expiry.
    auto rotated = svc.post("/api/v1/auth/refresh", {{"refreshToken", refresh}});
    ASSERT_EQ(rotated.status, 200u) << rotated.body;
    EXPECT_EQ(rotated.json_body["message"], "刷新成功");
    std::string access2 = rotated.json_body["data"]["accessToken"];
    std::string refresh2 = rotated.json_body["data"]["refreshToken"];
    // The reply carries the pair twice, directly in data and again under tokens, and the two must
    // agree.
    EXPECT_EQ(rotated.json_body["data"]["tokens"]["refreshToken"], refresh2);
    EXPECT_NE(refresh2, refresh);
    EXPECT_EQ(svc.get("/api/v1/users/me", access2).status, 200u);

    // The old refresh token stopped working; the new one works once.
    auto reused = svc.post("/api/v1/auth/refresh", {{"refreshToken", refresh}});
    EXPECT_EQ(reused.status, 401u);
    EXPECT_EQ(reused.json_body["meta"]["errorCode"], "REFRESH_TOKEN_INVALID");
    // An unknown token is a failed sign-in and gives 401, while a body without the field is a bad
    // request and gives 400.
    EXPECT_EQ(svc.post("/api/v1/auth/refresh", {{"refreshToken", "garbage"}}).status, 401u);
    EXPECT_EQ(svc.post("/api/v1/auth/refresh", json::object()).status, 400u);

    // Refresh tokens expire too.
    svc.advance(31 * 24 * 3600);
    EXPECT_EQ(svc.post("/api/v1/auth/refresh", {{"refreshToken", refresh2}}).status, 401u);
}

TEST(Tokens, TamperedOrForeignTokensAreRefused) {
    TestService svc;
    svc.create_user({{"username", "alice"}, {"password", "abc123"}});
    std::string access = svc.login("alice", "abc123")["accessToken"];
    // Same header and signature, payload claiming another user.
    auto a = access.find('.');
    auto b = access.find('.', a + 1);
    json payload = token_payload(access);
    payload["userId"] = "0123456789abcdef01234567";
    // The first piece keeps its dot and the last one starts with the second dot, so only the
    // payload differs. The signature was made over the old payload and no longer matches.
    std::string forged =
        access.substr(0, a + 1) + base64url_encode(payload.dump()) + access.substr(b);
    // Four ways to be wrong: changed claims, no signature part, three meaningless parts, and one
    // extra character at the end. All must answer TOKEN_INVALID, which a client can tell apart
    // from TOKEN_EXPIRED.
    for (const std::string& token :
         {forged, access.substr(0, b), std::string("a.b.c"), access + "x"}) {
        auto r = svc.get("/api/v1/users/me", token);
        EXPECT_EQ(r.status, 401u) << token;
        EXPECT_EQ(r.json_body["meta"]["errorCode"], "TOKEN_INVALID");
    }
}

TEST(Tokens, LogoutRevokesTheSessionButNotOthers) {
    TestService svc;
    svc.create_user({{"username", "alice"}, {"password", "abc123"}});
    // Two sign-ins by one account open separate sessions, so ending the first must leave the
    // second alone.
    json one = svc.login("alice", "abc123");
    json two = svc.login("alice", "abc123");
    // The body is empty; the access token alone says which session to end.
    auto out = svc.post("/api/v1/auth/logout", json::object(), one["accessToken"]);
    EXPECT_EQ(out.status, 200u);
    EXPECT_EQ(out.json_body["message"], "退出成功");
    // The token has not expired and its signature is intact, so this refusal has to come from the
    // state of the session.
    EXPECT_EQ(svc.get("/api/v1/users/me", one["accessToken"]).json_body["meta"]["errorCode"],
              "SESSION_REVOKED");
    // Logging out also ends the refresh token of that session, though it was not sent along.
    // Otherwise the client could get a new access token.
    EXPECT_EQ(svc.post("/api/v1/auth/refresh", {{"refreshToken", one["refreshToken"]}}).status,
              401u);
    EXPECT_EQ(svc.get("/api/v1/users/me", two["accessToken"]).status, 200u);
}

TEST(Tokens, DisabledAccountLosesItsSession) {
    TestService svc;
    svc.create_user({{"username", "alice"}, {"password", "abc123"}});
    json t = svc.login("alice", "abc123");
    // The tokens were issued while the account was active; the change of status must reach them
    // without a new sign-in.
    svc.call("PATCH", "/__test/users/alice", {{"status", "disabled"}});
    auto r = svc.get("/api/v1/users/me", t["accessToken"]);
    // A live session of a disabled account gets 401, whereas signing in to such an account gives
    // 403 with the same code.
    EXPECT_EQ(r.status, 401u);
    EXPECT_EQ(r.json_body["meta"]["errorCode"], "ACCOUNT_DISABLED");
    EXPECT_EQ(svc.post("/api/v1/auth/refresh", {{"refreshToken", t["refreshToken"]}}).status, 401u);
}

// Alice has login protection switched on and a verified e-mail address to receive codes, but no
// phone. Tests start a sign-in, read the code through the hook and then verify it against the
// pending id.
class LoginProtection : public ::testing::Test {
  protected:
    void SetUp() override {
        svc.create_user({{"username", "alice"},
                         {"password", "abc123"},
                         {"email", "alice@example.com"},
                         {"emailVerified", true},
                         {"settings", {{"security", {{"loginProtection", true}}}}}});
    }
    // The reply is 200 whether or not a second step is needed. The caller tells the cases apart by
    // the data: a pendingId for an unknown device, tokens for a known one.
    json start(const std::string& device) {
        auto r = svc.post("/api/v1/auth/login",
                          {{"username", "alice"}, {"password", sha256_hex("abc123")}}, {},
                          {{"X-Device-Id", device}});
        EXPECT_EQ(r.status, 200u);
        return r.json_body["data"];
    }
    // Reads the latest code sent to alice, so it must be called after the start or resend whose
    // code is wanted.
    std::string last_code() {
        return svc.get("/__test/last-code?username=alice").json_body["data"]["code"];
    }
    // No device header is sent, so the device to remember has to come from the sign-in that opened
    // the pending step.
    Reply verify(const std::string& pending, const std::string& code) {
        return svc.post("/api/v1/auth/verify-login-email",
                        {{"pendingId", pending}, {"code", code}});
    }
    TestService svc;
};

TEST_F(LoginProtection, NewDeviceNeedsTheMailedCodeKnownDeviceDoesNot) {
    json step = start("new-device");
    EXPECT_EQ(step["needLoginVerification"], true);
    EXPECT_EQ(step["channel"], "email");
    // Two letters of the local part stay readable and the domain is shown in full.
    EXPECT_EQ(step["maskedEmail"], "al***@example.com");
    EXPECT_FALSE(step.contains("tokens"));
    std::string code = last_code();
    EXPECT_EQ(code.size(), 6u);

    // Picks a guess that differs from the real code whatever that is: 000000, or 111111 if the
    // code happens to be 000000. This one failed try must not spoil the correct one that follows.
    auto wrong = verify(step["pendingId"], code == "000000" ? "111111" : "000000");
    EXPECT_EQ(wrong.status, 400u);
    EXPECT_EQ(wrong.json_body["message"], "验证码错误");

    auto done = verify(step["pendingId"], code);
    ASSERT_EQ(done.status, 200u) << done.body;
    EXPECT_EQ(done.json_body["message"], "登录成功");
    EXPECT_FALSE(done.json_body["data"]["tokens"]["accessToken"].get<std::string>().empty());
    // The code works once, and the device is now known.
    EXPECT_EQ(verify(step["pendingId"], code).json_body["meta"]["errorCode"],
              "LOGIN_VERIFICATION_EXPIRED");
    // The same device id and password now give tokens at once, with no second code.
    EXPECT_TRUE(start("new-device").contains("tokens"));
}

TEST_F(LoginProtection, CodesExpireAndAllowFiveTries) {
    json step = start("d1");
    std::string code = last_code();
    std::string bad = code == "999999" ? "888888" : "999999";
    // Five wrong guesses each get the ordinary error. The sixth try brings the right code and is
    // still refused, because the tries are used up.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(verify(step["pendingId"], bad).json_body["message"], "验证码错误");
    auto locked = verify(step["pendingId"], code);
    EXPECT_EQ(locked.json_body["meta"]["errorCode"], "CODE_ATTEMPTS_EXCEEDED");

    // A resend gives a new code with fresh tries.
    auto resent = svc.post("/api/v1/auth/resend-login-code",
                           {{"pendingId", step["pendingId"]}, {"channel", "email"}});
    EXPECT_EQ(resent.json_body["message"], "验证码已重新发送");
    EXPECT_EQ(resent.json_body["data"]["maskedTarget"], "al***@example.com");
    // Has to be read after the resend, as the earlier code is the locked one.
    std::string fresh = last_code();
    // One second past ten minutes. The code is right and has all its tries left, so its age is the
    // only reason for the refusal.
    svc.advance(601);
    EXPECT_EQ(verify(step["pendingId"], fresh).json_body["message"], "验证已过期，请重新登录");
}

TEST_F(LoginProtection, ResendsAreLimitedAndNeedAVerifiedTarget) {
    json step = start("d2");
    // The fixture gives alice no phone, so asking for that channel is refused.
    auto phone = svc.post("/api/v1/auth/resend-login-code",
                          {{"pendingId", step["pendingId"]}, {"channel", "phone"}});
    EXPECT_EQ(phone.json_body["meta"]["errorCode"], "NO_VERIFIED_PHONE");
    // Four resends for one pending sign-in succeed without naming a channel; the next one gets
    // 429.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(
            svc.post("/api/v1/auth/resend-login-code", {{"pendingId", step["pendingId"]}}).status,
            200u);
    }
    auto limited = svc.post("/api/v1/auth/resend-login-code", {{"pendingId", step["pendingId"]}});
    EXPECT_EQ(limited.status, 429u);
    EXPECT_EQ(limited.json_body["message"], "验证码发送过于频繁，请稍后再试");
}

TEST(Register, NeedsASolvedSliderAndUniqueNames) {
    TestService svc;
    // Fetches a fresh captcha, submits the given track and returns the id with the reply. The id
    // is returned even on failure, so that a refused slider can be tried in the form.
    auto solve = [&](const json& track) {
        std::string id = svc.get("/api/v1/auth/captcha").json_body["data"]["captchaId"];
        auto r = svc.post("/api/v1/auth/captcha/verify", {{"captchaId", id}, {"track", track}});
        return std::make_pair(id, r);
    };
    // A track lists time and position: time rises from 0 to 300 and x runs from 0 to 1, the full
    // width.
    json good =
        json::array({{{"t", 0}, {"x", 0}}, {{"t", 120}, {"x", 0.5}}, {{"t", 300}, {"x", 1}}});
    // Stops at 0.97, which is not close enough to the end.
    auto [short_id, short_reply] =
        solve(json::array({{{"t", 0}, {"x", 0}}, {{"t", 100}, {"x", 0.97}}}));
    EXPECT_EQ(short_reply.status, 400u);
    EXPECT_EQ(short_reply.json_body["message"], "验证失败，请重试");
    // Reaches the end, but its time runs backwards from 50 to 10.
    auto [back_id, back_reply] = solve(json::array({{{"t", 50}, {"x", 0}}, {{"t", 10}, {"x", 1}}}));
    EXPECT_EQ(back_reply.status, 400u);

    // A form that is valid apart from its captcha id; the cases below change parts of it.
    json form = {
        {"username", "new_user"}, {"email", "new@example.com"}, {"password", sha256_hex("abc123")},
        {"agreeToTerms", true},   {"agreeToPrivacy", true},     {"nickname", "新人"},
        {"captchaCode", "1"}};
    form["captchaId"] = short_id;  // refused slider
    EXPECT_EQ(svc.post("/api/v1/auth/register", form).json_body["meta"]["errorCode"],
              "CAPTCHA_REQUIRED");

    auto [id, verified] = solve(good);
    ASSERT_EQ(verified.status, 200u) << verified.body;
    EXPECT_EQ(verified.json_body["message"], "验证通过");
    form["captchaId"] = id;
    // A new account is answered with 201, both as the HTTP status and as the code in the body.
    auto made = svc.post("/api/v1/auth/register", form);
    ASSERT_EQ(made.status, 201u) << made.body;
    EXPECT_EQ(made.json_body["code"], 201);
    EXPECT_EQ(made.json_body["message"], "注册成功");
    EXPECT_EQ(made.json_body["data"]["user"]["nickname"], "新人");
    // Registering also signs the user in: the tokens in the reply work without a separate login.
    EXPECT_EQ(svc.get("/api/v1/users/me", made.json_body["data"]["tokens"]["accessToken"]).status,
              200u);
    // The captcha is used up.
    EXPECT_EQ(svc.post("/api/v1/auth/register", form).json_body["meta"]["errorCode"],
              "CAPTCHA_REQUIRED");
    EXPECT_EQ(svc.login("new_user", "abc123").size(), 4u);

    struct Case {
        json changes;
        std::string message;
    };
    // Each row is laid over the valid form. Names and e-mails are compared without regard to case.
    // The rows with a malformed name keep the taken e-mail, so the name's format is reported
    // first; later rows use unused values to reach their own rule. Eleven Chinese characters count
    // as 22, over the limit of 20. The last row sends a plain password where a digest is expected.
    const Case refusals[] = {
        {{{"username", "NEW_USER"}}, "用户名已存在"},
        {{{"username", "other"}, {"email", "NEW@example.com"}}, "该邮箱已被注册"},
        {{{"username", "ab"}}, "用户名需要3-20个字符"},
        {{{"username", "12345"}}, "用户名不能全是数字"},
        {{{"username", "bad name"}}, "用户名只能包含字母、数字和下划线"},
        {{{"username", "other"}, {"email", "no-at-sign"}}, "邮箱格式不正确"},
        {{{"username", "other"}, {"email", "o@example.com"}, {"agreeToTerms", false}},
         "请阅读并同意用户协议和隐私政策"},
        {{{"username", "other"},
          {"email", "o@example.com"},
          {"nickname", "字字字字字字字字字字字"}},
         "昵称最多20个字符（中文一字算2个字符）"},
        {{{"username", "other"}, {"email", "o@example.com"}, {"password", "abc123"}},
         "密码格式不正确"},
    };
    for (const auto& c : refusals) {
        // A newly solved captcha for each row keeps CAPTCHA_REQUIRED from hiding the message under
        // test.
        auto [cid, ok_reply] = solve(good);
        json f = form;
        f["captchaId"] = cid;
        // Changes go into the copy, so one row's values do not carry over to the next.
        for (const auto& [k, v] : c.changes.items()) f[k] = v;
        SCOPED_TRACE(c.changes.dump());
        auto r = svc.post("/api/v1/auth/register", f);
        EXPECT_EQ(r.json_body["success"], false);
        EXPECT_EQ(r.json_body["message"], c.message);
    }
}

TEST(Register, NewAccountsWaitForApprovalWhenTheServiceSaysSo) {
    TestService svc;
    // Must come before the registration, which is when the new account gets its status.
    svc.post("/__test/registration", {{"requiresApproval", true}});
    std::string id = svc.get("/api/v1/auth/captcha").json_body["data"]["captchaId"];
    svc.post("/api/v1/auth/captcha/verify",
             {{"captchaId", id},
              {"track", json::array({{{"t", 0}, {"x", 0}}, {{"t", 200}, {"x", 1}}})}});
    // The nickname is left out here, which shows that it is optional.
    auto made = svc.post("/api/v1/auth/register", {{"username", "waiting"},
                                                   {"email", "w@example.com"},
                                                   {"password", sha256_hex("abc123")},
                                                   {"agreeToTerms", true},
                                                   {"captchaId", id},
                                                   {"captchaCode", "1"}});
    ASSERT_EQ(made.status, 201u) << made.body;
    // A pending account is still created and given tokens; it needs them to ask for its approval
    // status below.
    EXPECT_EQ(made.json_body["data"]["user"]["status"], "pending");
    EXPECT_EQ(made.json_body["data"]["user"]["requiresApproval"], true);
    std::string token = made.json_body["data"]["tokens"]["accessToken"];
    EXPECT_EQ(svc.get("/api/v1/users/approval-status", token).json_body["data"]["status"],
              "pending");
}

TEST(InitialSetup, ReplacesNameAndPasswordOnce) {
    TestService svc;
    // The account starts with an e-mail address as its password and is flagged for setup. It can
    // sign in as it is, and the access token from that sign-in is used for all three attempts.
    svc.create_user(
        {{"username", "imported1"}, {"password", "me@example.com"}, {"needsInitialSetup", true}});
    std::string access = svc.login("imported1", "me@example.com")["accessToken"];
    // A wrong current password changes nothing: the next attempt, with the same token, succeeds.
    auto wrong = svc.post("/api/v1/auth/complete-initial-setup",
                          {{"currentPassword", sha256_hex("nope")},
                           {"newUsername", "zoe"},
                           {"newPassword", sha256_hex("abc123")}},
                          access);
    EXPECT_EQ(wrong.json_body["message"], "当前密码错误");
    // The spaces around the new name are trimmed, as the login with zoe_1 afterwards shows.
    auto done = svc.post("/api/v1/auth/complete-initial-setup",
                         {{"currentPassword", sha256_hex("me@example.com")},
                          {"newUsername", " zoe_1 "},
                          {"newPassword", sha256_hex("abc123")}},
                         access);
    ASSERT_EQ(done.status, 200u) << done.body;
    EXPECT_EQ(done.json_body["message"], "设置成功");
    EXPECT_EQ(done.json_body["data"]["user"]["needsInitialSetup"], false);
    EXPECT_EQ(svc.login("zoe_1", "abc123").size(), 4u);
    // Gives the new password as the current one, so the refusal can only mean that setup is
    // already done. The old access token still identifies the user after the change of name and
    // password.
    auto again = svc.post("/api/v1/auth/complete-initial-setup",
                          {{"currentPassword", sha256_hex("abc123")},
                           {"newUsername", "zoe2"},
                           {"newPassword", sha256_hex("abc123")}},
                          access);
    EXPECT_EQ(again.json_body["meta"]["errorCode"], "SETUP_NOT_REQUIRED");
}

TEST(AccountLinks, MembersOfAnInstallAndWhoMayUnlink) {
    TestService svc;
    svc.create_user({{"username", "alice"}, {"password", "abc123"}});
    svc.create_user({{"username", "bob"}, {"password", "abc123"}});
    svc.create_user({{"username", "eve"}, {"password", "abc123"}});
    std::string a = svc.login("alice", "abc123")["accessToken"];
    std::string b = svc.login("bob", "abc123")["accessToken"];
    std::string e = svc.login("eve", "abc123")["accessToken"];
    std::string alice = svc.get("/api/v1/users/me", a).json_body["data"]["id"];
    std::string bob = svc.get("/api/v1/users/me", b).json_body["data"]["id"];
    const std::string install = "0123456789abcdef0123456789abcdef";
    // The caller's token is sent both in the header and in the body, and the two must belong to
    // the same account. Alice links first, which is the order the member list keeps.
    svc.post("/api/v1/auth/accounts/link", {{"installId", install}, {"accessToken", a}}, a);
    auto linked =
        svc.post("/api/v1/auth/accounts/link", {{"installId", install}, {"accessToken", b}}, b);
    EXPECT_EQ(linked.json_body["data"]["members"], json::array({alice, bob}));
    // A body token of another account is refused.
    EXPECT_EQ(
        svc.post("/api/v1/auth/accounts/link", {{"installId", install}, {"accessToken", a}}, e)
            .json_body["meta"]["errorCode"],
        "TOKEN_MISMATCH");
    // An install id of the wrong form is refused with 400.
    EXPECT_EQ(svc.post("/api/v1/auth/accounts/link", {{"installId", "short"}}, e).status, 400u);
    // An account outside the install cannot remove a member.
    EXPECT_EQ(
        svc.post("/api/v1/auth/accounts/unlink", {{"installId", install}, {"userId", alice}}, e)
            .status,
        403u);
    // Bob is a member and may unlink others, so it is the malformed user id that is refused here.
    EXPECT_EQ(svc.post("/api/v1/auth/accounts/unlink", {{"installId", install}, {"userId", "1"}}, b)
                  .json_body["meta"]["errorCode"],
              "INVALID_USER_ID");
    // Bob removes alice, not himself: one member may unlink another. The reply lists who is left.
    auto unlinked =
        svc.post("/api/v1/auth/accounts/unlink", {{"installId", install}, {"userId", alice}}, b);
    EXPECT_EQ(unlinked.json_body["data"]["members"], json::array({bob}));
}

// Works on an App inside the process instead of TestService, because consume_ticket is a direct
// call and not an HTTP route.
TEST(WsTicket, IsOneTimeAndShortLived) {
    crypto_init();
    auto dir = make_temp_dir();
    // The App gets a lambda that reads this variable by reference, so adding to it moves the
    // service's time. It is declared outside the block so that it outlives the App.
    int64_t clock = 1'800'000'000;
    {
        Options o;
        o.data_dir = dir / "data";
        App app(o, [&] { return clock; });
        NewUser u;
        u.username = "alice";
        u.wire_password = sha256_hex("abc123");
        auto user = app.users().find(app.users().create(u));
        TokenPair pair = app.sessions().open(*user, "");
        // Builds the request by hand and passes it straight to handle(). The header key is written
        // in lower case, and an empty token leaves the header out.
        auto ticket_for = [&](const std::string& token) {
            Request req;
            req.method = "POST";
            req.path = "/api/v1/ws/ticket";
            if (!token.empty()) req.headers["authorization"] = "Bearer " + token;
            return json::parse(app.handle(req).body);
        };
        EXPECT_EQ(ticket_for("")["code"], 401);
        std::string t1 = ticket_for(pair.access_token)["data"]["ticket"];
        // Both tickets come from one access token and are outstanding together, so asking for a
        // second does not replace the first.
        std::string t2 = ticket_for(pair.access_token)["data"]["ticket"];
        EXPECT_NE(t1, t2);
        auto taken = app.realtime().consume_ticket(t1);
        // ASSERT stops the test here, since the next line would read an empty optional.
        ASSERT_TRUE(taken.has_value());
        EXPECT_EQ(taken->user_id, user->id);
        // Taking a ticket uses it up: the same string gives nothing the second time, with no time
        // passed.
        EXPECT_FALSE(app.realtime().consume_ticket(t1).has_value());
        // t2 has not been used, so after 61 seconds only its age can make it fail.
        clock += 61;
        EXPECT_FALSE(app.realtime().consume_ticket(t2).has_value());
    }
    // Runs after the block has closed, so the App is destroyed before its data directory is
    // deleted.
    std::filesystem::remove_all(dir);
}
