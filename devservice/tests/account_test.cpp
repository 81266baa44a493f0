// Sign-up checks and its text-message road, recovery by user name, the signed-in account's
// password, e-mail and phone, its devices, and deletion with its operation code.
#include "codes.hpp"
#include "devices.hpp"
#include "test_support.hpp"

using namespace velnor::ds;
using namespace velnor::ds::testing;
using namespace std::chrono_literals;

namespace {

// Escapes what a query value can't hold as it stands, so the phone "86 13812345678" becomes
// "86%2013812345678". Looping over unsigned char keeps isalnum defined and the table index in
// range for UTF-8 bytes.
std::string percent_encode(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '@') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Fetches the code most recently sent for an account and purpose through the test route. The
// account is a user name, or the phone number during sign-up, when no user exists yet. Only the
// account is escaped, so the purpose must be plain URL text.
std::string code_for(TestService& svc, const std::string& account, const std::string& purpose) {
    auto r =
        svc.get("/__test/last-code?username=" + percent_encode(account) + "&purpose=" + purpose);
    EXPECT_EQ(r.status, 200u) << r.body;
    return r.json_body["data"].value("code", "");
}

// A reply without an error code gives an empty string, so comparing it with an expected code
// fails. The reply must carry `meta`, because operator[] on a const json can't add a missing key.
std::string error_code(const Reply& r) { return r.json_body["meta"].value("errorCode", ""); }

Reply del(TestService& svc, const std::string& target, const std::string& token) {
    return svc.call("DELETE", target, nullptr, {{"Authorization", "Bearer " + token}});
}

// Asks for a challenge and answers it with a two-point slide, from x 0 at t 0 to x 1 at t 300. The
// returned id pays for one text message, so a test that sends another needs a new call.
std::string solved_captcha(TestService& svc) {
    std::string id = svc.get("/api/v1/auth/captcha").json_body["data"]["captchaId"];
    auto r = svc.post("/api/v1/auth/captcha/verify",
                      {{"captchaId", id},
                       {"track", json::array({{{"t", 0}, {"x", 0}}, {{"t", 300}, {"x", 1}}})}});
    EXPECT_EQ(r.status, 200u) << r.body;
    return id;
}

// Reads the account anew on each call, so a test compares what the service holds now and not the
// reply of the request that changed it.
json me(TestService& svc, const std::string& token) {
    return svc.get("/api/v1/users/me", token).json_body["data"];
}

}  // namespace

// ---- the code book on its own ----

TEST(CodeBook, ExpiresAfterTenMinutesAllowsFiveTriesAndFiveSendsPerWindow) {
    // The clock lambda captures `now` by reference; adding to it moves the code book's time
    // without sleeping.
    int64_t now = 1'000;
    Clock clock([&] { return now; });
    CodeBook codes(clock);

    std::string code = codes.issue("reset", "u1");
    EXPECT_EQ(code.size(), 6u);
    // Lands on the boundary itself: a code whose age equals kLifetime already counts as expired.
    now += CodeBook::kLifetime;  // exactly ten minutes later: gone
    try {
        codes.check("reset", "u1", code);
        // Reached only when check does not throw. The try block is used instead of EXPECT_THROW
        // because the catch also inspects the error code.
        ADD_FAILURE() << "an expired code passed";
    } catch (const ApiError& e) {
        EXPECT_EQ(e.error_code, "CODE_EXPIRED");
    }

    code = codes.issue("reset", "u1");
    // Picks a code sure to be wrong, even when the issued one happens to be "000000".
    std::string wrong = code == "000000" ? "111111" : "000000";
    // Uses up the whole allowance. These wrong tries are answered with INVALID_CODE; the different
    // error for too many attempts shows up on the check after the loop.
    for (int i = 0; i < CodeBook::kMaxAttempts; ++i) {
        try {
            codes.check("reset", "u1", wrong);
        } catch (const ApiError& e) {
            EXPECT_EQ(e.error_code, "INVALID_CODE");
        }
    }
    // Used up: even the right code no longer passes.
    try {
        codes.check("reset", "u1", code);
        ADD_FAILURE() << "a used-up code passed";
    } catch (const ApiError& e) {
        EXPECT_EQ(e.error_code, "CODE_ATTEMPTS_EXCEEDED");
    }

    // The expiry also closed the first window: one send so far in this one, four more are
    // allowed, the sixth is refused until the window has passed.
    for (int i = 0; i < 4; ++i) codes.issue("reset", "u1");
    EXPECT_THROW(codes.issue("reset", "u1"), ApiError);
    EXPECT_NO_THROW(codes.issue("reset", "u2"));  // another subject has its own count
    // The send window is over after one more lifetime, so the issue that was refused above now
    // goes through.
    now += CodeBook::kLifetime;
    code = codes.issue("reset", "u1");
    EXPECT_NO_THROW(codes.check("reset", "u1", code));
    // Spent once it passed.
    EXPECT_THROW(codes.check("reset", "u1", code), ApiError);
}

// The fourth argument of check has to name the address given to issue. The comparison ignores
// case, and the failed check with the other address leaves the code usable for the one after it.
TEST(CodeBook, ACodeBoundToAnAddressPassesOnlyForThatAddress) {
    int64_t now = 1'000;
    Clock clock([&] { return now; });
    CodeBook codes(clock);
    std::string code = codes.issue("change-email", "u1", "new@example.com");
    EXPECT_THROW(codes.check("change-email", "u1", code, "other@example.com"), ApiError);
    EXPECT_NO_THROW(codes.check("change-email", "u1", code, "NEW@example.com"));
}

TEST(Devices, ReadFromTheUserAgentOrTheShellHeaders) {
    // Expected values for one user agent. The rows cover details that are easy to break:
    // HeadlessChrome counts as Chrome, "17_2" becomes "17.2", and Safari's version comes from
    // "Version/17.2" and not from "Safari/604.1".
    struct Case {
        std::string ua;
        std::string type, platform, name;
    };
    const Case cases[] = {
        {"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
         "HeadlessChrome/120.0.0.0 Safari/537.36",
         "desktop", "linux", "Linux - Chrome 120"},
        {"Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) "
         "Chrome/121.0 Mobile Safari/537.36",
         "mobile", "android", "Android 14 - Chrome 121"},
        {"Mozilla/5.0 (iPad; CPU OS 17_2 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like "
         "Gecko) Version/17.2 Mobile/15E148 Safari/604.1",
         "tablet", "ios", "iOS 17.2 - Safari 17"},
        {"", "unknown", "unknown", ""},
    };
    for (const auto& c : cases) {
        DeviceInfo d = device_from_user_agent(c.ua);
        EXPECT_EQ(d.type, c.type) << c.ua;
        EXPECT_EQ(d.platform, c.platform) << c.ua;
        EXPECT_EQ(d.name, c.name) << c.ua;
    }
    // Sends the Linux browser agent of the first row together with the shell's own headers. The
    // result says macOS, so the headers win over the agent, and the percent-encoded name arrives
    // decoded as UTF-8.
    Request req;
    req.headers = {{"user-agent", cases[0].ua},
                   {"x-device-id", "dev-1"},
                   {"x-device-platform", "macos"},
                   {"x-device-os-version", "14.2"},
                   {"x-device-name", "%E5%B7%A5%E4%BD%9C%E7%94%B5%E8%84%91"}};
    DeviceInfo shell = device_from(req);
    EXPECT_EQ(shell.id, "dev-1");
    EXPECT_EQ(shell.os, "macOS 14.2");
    EXPECT_EQ(shell.type, "desktop");
    EXPECT_EQ(shell.name, "工作电脑");
}

// ---- sign-up ----

TEST(SignUp, ChecksNameAndAddressBeforeTheForm) {
    TestService svc;
    // Stored in lower case, so the 409 rows, which ask in upper case, show that names and
    // addresses are compared without regard to case.
    svc.create_user({{"username", "taken_name"}, {"password", "abc123"}, {"email", "t@x.test"}});
    struct Case {
        const char* path;
        json body;
        unsigned status;
        std::string message;
    };
    const Case cases[] = {
        {"/api/v1/auth/validate-username", {{"username", "fresh_name"}}, 200, "验证成功"},
        {"/api/v1/auth/validate-username", {{"username", "TAKEN_NAME"}}, 409, "用户名已存在"},
        {"/api/v1/auth/validate-username", {{"username", "12345"}}, 400, "用户名不能全是数字"},
        {"/api/v1/auth/validate-email", {{"email", "fresh@x.test"}}, 200, "验证成功"},
        {"/api/v1/auth/validate-email", {{"email", "T@X.test"}}, 409, "该邮箱已被注册"},
        {"/api/v1/auth/validate-email", {{"email", "no-at"}}, 400, "邮箱格式不正确"},
    };
    // The body is printed with a failure because all rows share these two checks.
    for (const auto& c : cases) {
        auto r = svc.post(c.path, c.body);
        EXPECT_EQ(r.status, c.status) << c.body;
        EXPECT_EQ(r.json_body["message"], c.message) << c.body;
    }
}

TEST(SignUp, PhoneModeTakesASlidePerTextMessageAndTheCodeItSent) {
    TestService svc;
    // Uses ASSERT because the rest of the test has no meaning unless this setting is on.
    ASSERT_EQ(
        svc.post("/__test/config", {{"key", "requirePhoneOnRegister"}, {"value", true}}).status,
        200u);
    const std::string phone = "86 13812345678";

    // No slide, no message.
    auto r = svc.post("/api/v1/auth/send-register-phone-code",
                      {{"phone", phone}, {"captchaId", "nope"}, {"captchaCode", "1"}});
    EXPECT_EQ(error_code(r), "CAPTCHA_REQUIRED");
    std::string captcha = solved_captcha(svc);
    r = svc.post("/api/v1/auth/send-register-phone-code",
                 {{"phone", "86 12"}, {"captchaId", captcha}, {"captchaCode", "1"}});
    // The refused number must not cost the slide: the next request sends the same captcha id and
    // succeeds.
    EXPECT_EQ(error_code(r), "INVALID_PHONE");
    r = svc.post("/api/v1/auth/send-register-phone-code",
                 {{"phone", phone}, {"captchaId", captcha}, {"captchaCode", "1"}});
    ASSERT_EQ(r.status, 200u) << r.body;
    // The slide is spent by that message.
    r = svc.post("/api/v1/auth/send-register-phone-code",
                 {{"phone", phone}, {"captchaId", captcha}, {"captchaCode", "1"}});
    EXPECT_EQ(error_code(r), "CAPTCHA_REQUIRED");

    // The code is looked up by phone number because the account it will create does not exist yet.
    std::string code = code_for(svc, phone, "register");
    // The first attempt carries a code that is sure to be wrong. The captcha fields stay empty
    // because the slide was already asked for when the text message was sent.
    json form = {{"username", "phone_user"},
                 {"email", "p@x.test"},
                 {"password", sha256_hex("abc123")},
                 {"agreeToTerms", true},
                 {"phone", phone},
                 {"phoneCode", code == "000000" ? "111111" : "000000"},
                 {"captchaId", ""},
                 {"captchaCode", ""}};
    r = svc.post("/api/v1/auth/register", form);
    EXPECT_EQ(r.json_body["message"], "验证码错误");
    // Only the code changes, so the 201 shows that the wrong try did not use up the right code.
    form["phoneCode"] = code;
    r = svc.post("/api/v1/auth/register", form);
    ASSERT_EQ(r.status, 201u) << r.body;
    json user = r.json_body["data"]["user"];
    EXPECT_EQ(user["phone"], phone);
    // Status 2 stands for a verified number; an account whose number is still unverified reports
    // 1.
    EXPECT_EQ(user["verification"]["phone"]["status"], 2);
    // The code is spent with the account (the number itself may serve another account here).
    ASSERT_EQ(svc.post("/__test/config", {{"key", "allowSamePhoneBind"}, {"value", true}}).status,
              200u);
    // A new name and address, with sharing of the number allowed above, leave the spent code as
    // the one reason for refusal.
    form["username"] = "phone_user2";
    form["email"] = "p2@x.test";
    EXPECT_EQ(error_code(svc.post("/api/v1/auth/register", form)), "CODE_EXPIRED");
}

// ---- recovery ----

TEST(Recovery, ByUserNameThroughTheWholeAddressThenTheCode) {
    TestService svc;
    // Rita has both an address and a phone, so two channels are offered; the second user has
    // neither and is pointed to support.
    svc.create_user({{"username", "rita"},
                     {"password", "old123"},
                     {"email", "Rita@x.test"},
                     {"phone", "86 13912345678"},
                     {"phoneVerified", true}});
    svc.create_user({{"username", "nomail"}, {"password", "abc123"}});
    // This session and its socket are opened before the reset so that the end of the test can
    // watch them being closed.
    auto old = svc.login("rita", "old123", "laptop");
    auto ws = svc.socket(old["accessToken"]);

    auto r = svc.post("/api/v1/auth/forgot-password-check-username", {{"username", "rita"}});
    EXPECT_EQ(r.json_body["data"]["availableChannels"], json::array({"email", "phone"}));
    EXPECT_EQ(r.json_body["data"]["contactSupport"], false);
    r = svc.post("/api/v1/auth/forgot-password-check-username", {{"username", "nomail"}});
    EXPECT_EQ(r.json_body["data"]["contactSupport"], true);
    EXPECT_EQ(r.json_body["data"]["availableChannels"], json::array());
    EXPECT_EQ(
        svc.post("/api/v1/auth/forgot-password-check-username", {{"username", "ghost"}}).status,
        404u);

    // Each row holds a request without the user name, which the loop adds to a copy since the
    // table is const. The rows cover a wrong address, a wrong number and a channel that does not
    // exist.
    struct Case {
        json body;
        std::string error;
    };
    const Case refusals[] = {
        {{{"channel", "email"}, {"verifyEmail", "someone@x.test"}}, "TARGET_MISMATCH"},
        {{{"channel", "phone"}, {"verifyPhone", "13900000000"}}, "TARGET_MISMATCH"},
        {{{"channel", "fax"}}, "CHANNEL_UNAVAILABLE"},
    };
    for (const auto& c : refusals) {
        json body = c.body;
        body["username"] = "rita";
        EXPECT_EQ(error_code(svc.post("/api/v1/auth/forgot-password-by-username", body)), c.error)
            << body;
    }
    // The number without its code matches too; the whole address in other capitals as well.
    r = svc.post("/api/v1/auth/forgot-password-by-username",
                 {{"username", "rita"}, {"channel", "phone"}, {"verifyPhone", "139 1234 5678"}});
    ASSERT_EQ(r.status, 200u) << r.body;
    // The masked number leaves out the dialling code, although the stored value is "86
    // 13912345678".
    EXPECT_EQ(r.json_body["data"]["phone"], "139****5678");
    r = svc.post("/api/v1/auth/forgot-password-by-username",
                 {{"username", "rita"}, {"channel", "email"}, {"verifyEmail", " rita@X.TEST "}});
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.json_body["data"]["email"], "Ri***@x.test");
    std::string code = code_for(svc, "rita", "reset-password");

    // The routes take the SHA-256 hex of a password, while create_user and the login helper are
    // given the plain text. The two hashes differ on purpose for the first request.
    json reset = {{"username", "rita"},
                  {"code", code},
                  {"password", sha256_hex("new123")},
                  {"confirmPassword", sha256_hex("new124")}};
    EXPECT_EQ(error_code(svc.post("/api/v1/auth/reset-password-by-username", reset)),
              "PASSWORD_MISMATCH");
    // The same code is sent again and accepted, so a mismatch between the two passwords does not
    // spend it.
    reset["confirmPassword"] = reset["password"];
    r = svc.post("/api/v1/auth/reset-password-by-username", reset);
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.json_body["message"], "密码重置成功");

    // The old password and the session it opened are over; the open socket was told.
    auto told = ws->next_of("device.logged_out");
    // ASSERT stops the test here, because the next line dereferences the optional.
    ASSERT_TRUE(told.has_value());
    EXPECT_EQ((*told)["data"]["message"], "密码已重置，请重新登录");
    // 1000 is the WebSocket code for a normal closure, so the service ended the connection in
    // order after sending the notice.
    EXPECT_EQ(ws->close_code(), 1000);
    EXPECT_EQ(svc.get("/api/v1/users/me", old["accessToken"]).status, 401u);
    EXPECT_EQ(
        svc.post("/api/v1/auth/login", {{"username", "rita"}, {"password", sha256_hex("old123")}})
            .status,
        400u);
    // The login helper returns an object with four entries on success, which serves as proof that
    // the new password works.
    EXPECT_EQ(svc.login("rita", "new123").size(), 4u);
    // The code was spent.
    EXPECT_EQ(error_code(svc.post("/api/v1/auth/reset-password-by-username", reset)),
              "CODE_EXPIRED");
}

// ---- the signed-in account ----

TEST(Account, ChangingThePasswordEndsTheOtherSessions) {
    TestService svc;
    svc.create_user({{"username", "pat"}, {"password", "abc123"}});
    // Two sign-ins under different device names give two separate sessions. The change is made
    // with the token of the first, and the second has a socket open to receive the notice.
    auto here = svc.login("pat", "abc123", "here");
    auto there = svc.login("pat", "abc123", "there");
    auto there_ws = svc.socket(there["accessToken"]);
    std::string token = here["accessToken"];

    // Each step below repairs one field, so the refusals come one at a time: first a wrong current
    // password, then a new password equal to the old one, then success.
    json body = {{"currentPassword", sha256_hex("wrong1")}, {"newPassword", sha256_hex("xyz789")}};
    EXPECT_EQ(svc.post("/api/v1/auth/change-password", body, token).json_body["message"],
              "当前密码错误");
    body["currentPassword"] = sha256_hex("abc123");
    body["newPassword"] = sha256_hex("abc123");
    EXPECT_EQ(error_code(svc.post("/api/v1/auth/change-password", body, token)), "SAME_PASSWORD");
    body["newPassword"] = sha256_hex("xyz789");
    ASSERT_EQ(svc.post("/api/v1/auth/change-password", body, token).status, 200u);

    EXPECT_TRUE(there_ws->next_of("device.logged_out").has_value());
    EXPECT_EQ(svc.get("/api/v1/users/me", there["accessToken"]).status, 401u);
    // The session that made the change keeps its token, unlike the reset by code, where the
    // earlier session ends.
    EXPECT_EQ(svc.get("/api/v1/users/me", token).status, 200u);
    EXPECT_EQ(svc.login("pat", "xyz789").size(), 4u);
}

TEST(Account, VerifiesAndChangesTheEmailAddressWithCodes) {
    TestService svc;
    svc.create_user({{"username", "eve"}, {"password", "abc123"}, {"email", "eve@x.test"}});
    // This user exists only to own the address that must be refused as taken further down.
    svc.create_user({{"username", "other"}, {"password", "abc123"}, {"email", "other@x.test"}});
    std::string token = svc.login("eve", "abc123")["accessToken"];

    auto r = svc.post("/api/v1/auth/send-email-verification-code", {{"channel", "phone"}}, token);
    // Eve has no phone, so asking for the code over that channel is refused, although the route
    // serves to verify an e-mail address.
    EXPECT_EQ(error_code(r), "NO_VERIFIED_PHONE");
    r = svc.post("/api/v1/auth/send-email-verification-code", {{"channel", "email"}}, token);
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.json_body["data"]["maskedTarget"], "ev***@x.test");
    std::string code = code_for(svc, "eve", "verify-email");
    ASSERT_EQ(svc.post("/api/v1/auth/verify-email-code", {{"code", code}}, token).status, 200u);
    EXPECT_EQ(me(svc, token)["verification"]["email"]["verified"], true);
    // Asking again after the address has been verified is refused rather than answered with a new
    // code.
    EXPECT_EQ(error_code(svc.post("/api/v1/auth/send-email-verification-code",
                                  {{"channel", "email"}}, token)),
              "ALREADY_VERIFIED");

    struct Case {
        std::string email;
        std::string error;
    };
    // The first two rows differ from the stored addresses only in capitals, so both the user's own
    // address and another user's are recognised whatever their case.
    for (const Case& c : {Case{"EVE@x.test", "SAME_EMAIL"}, Case{"OTHER@x.test", "EMAIL_EXISTS"},
                          Case{"bad", "INVALID_EMAIL"}}) {
        EXPECT_EQ(error_code(svc.post("/api/v1/auth/send-change-email-code",
                                      {{"newEmail", c.email}}, token)),
                  c.error);
    }
    ASSERT_EQ(svc.post("/api/v1/auth/send-change-email-code", {{"newEmail", "eve2@x.test"}}, token)
                  .status,
              200u);
    // The code is filed under the user name even though it went to the new address, which is not
    // part of the account until it is confirmed.
    code = code_for(svc, "eve", "change-email");
    // The code belongs to the address it went to.
    EXPECT_EQ(error_code(svc.post("/api/v1/auth/confirm-change-email",
                                  {{"newEmail", "eve3@x.test"}, {"code", code}}, token)),
              "INVALID_CODE");
    // Sends the same code with the right address, so the refusal just before did not spend it.
    ASSERT_EQ(svc.post("/api/v1/auth/confirm-change-email",
                       {{"newEmail", "eve2@x.test"}, {"code", code}}, token)
                  .status,
              200u);
    json user = me(svc, token);
    EXPECT_EQ(user["email"], "eve2@x.test");
    // The new address counts as verified at once, because the code that confirmed the change was
    // sent there.
    EXPECT_EQ(user["verification"]["email"]["verified"], true);
}

TEST(Account, VerifiesAndChangesThePhoneNumberWithCodes) {
    TestService svc;
    svc.create_user({{"username", "phil"}, {"password", "abc123"}, {"phone", "86 13512345678"}});
    // Holds a verified number that Phil will try to take over once sharing has been switched off.
    svc.create_user({{"username", "held"},
                     {"password", "abc123"},
                     {"phone", "86 13600000000"},
                     {"phoneVerified", true}});
    std::string token = svc.login("phil", "abc123")["accessToken"];
    // 1 means that a number is present but not proven; after the code has been accepted the same
    // field reads 2.
    EXPECT_EQ(me(svc, token)["verification"]["phone"]["status"], 1);

    // The empty body is enough because the message goes to the number already stored for the
    // account.
    ASSERT_EQ(svc.post("/api/v1/auth/send-phone-verification-code", json::object(), token).status,
              200u);
    std::string code = code_for(svc, "phil", "verify-phone");
    ASSERT_EQ(svc.post("/api/v1/auth/verify-phone-code", {{"code", code}}, token).status, 200u);
    EXPECT_EQ(me(svc, token)["verification"]["phone"]["status"], 2);

    // The plus sign and the inner spaces differ from the stored "86 13512345678", but the digits
    // are the same, so it counts as no change.
    EXPECT_EQ(error_code(svc.post("/api/v1/auth/send-change-phone-code",
                                  {{"newPhone", "+86 135 1234 5678"}}, token)),
              "SAME_PHONE");
    // "86 123" has five digits, which phone_valid accepts with its default minimum of 5; this
    // route refuses it all the same.
    EXPECT_EQ(error_code(
                  svc.post("/api/v1/auth/send-change-phone-code", {{"newPhone", "86 123"}}, token)),
              "INVALID_PHONE");
    // One verified number serves one account while the service does not allow sharing.
    ASSERT_EQ(svc.post("/__test/config", {{"key", "allowSamePhoneBind"}, {"value", false}}).status,
              200u);
    EXPECT_EQ(error_code(svc.post("/api/v1/auth/send-change-phone-code",
                                  {{"newPhone", "86 13600000000"}}, token)),
              "PHONE_EXISTS");
    ASSERT_EQ(
        svc.post("/api/v1/auth/send-change-phone-code", {{"newPhone", "86 13712345678"}}, token)
            .status,
        200u);
    code = code_for(svc, "phil", "change-phone");
    // The code is right but the number is not the one it was sent to, so it fails. The next
    // request pairs the same code with the right number and passes.
    EXPECT_EQ(error_code(svc.post("/api/v1/auth/confirm-change-phone",
                                  {{"newPhone", "86 13700000000"}, {"code", code}}, token)),
              "INVALID_CODE");
    ASSERT_EQ(svc.post("/api/v1/auth/confirm-change-phone",
                       {{"newPhone", "86 13712345678"}, {"code", code}}, token)
                  .status,
              200u);
    EXPECT_EQ(me(svc, token)["phone"], "86 13712345678");
}

TEST(Devices, ListsEachDeviceOnceAndSignsOneOrAllOthersOut) {
    TestService svc;
    svc.create_user({{"username", "dan"}, {"password", "abc123"}});
    // Posts the login directly, because this test has to choose both the device id and the user
    // agent; the device's type and name in the list are read from that agent.
    auto sign_in = [&](const std::string& device, const std::string& ua) {
        auto r = svc.post("/api/v1/auth/login",
                          {{"username", "dan"}, {"password", sha256_hex("abc123")}}, {},
                          {{"X-Device-Id", device}, {"User-Agent", ua}});
        EXPECT_EQ(r.status, 200u) << r.body;
        return r.json_body["data"]["tokens"]["accessToken"].get<std::string>();
    };
    const std::string desktop = "Mozilla/5.0 (X11; Linux x86_64) Chrome/120.0 Safari/537.36";
    const std::string phone = "Mozilla/5.0 (Linux; Android 14) Chrome/121.0 Mobile Safari/537.36";
    std::string mine = sign_in("desk", desktop);
    sign_in("desk", desktop);  // a second sign-in on the same device
    std::string pocket = sign_in("pocket", phone);
    std::string tablet = sign_in("slate", "Mozilla/5.0 (iPad; CPU OS 17_2 like Mac OS X)");
    auto pocket_ws = svc.socket(pocket);

    auto r = svc.get("/api/v1/users/devices", mine);
    ASSERT_EQ(r.status, 200u) << r.body;
    json data = r.json_body["data"];
    EXPECT_EQ(data["currentDevice"]["deviceId"], "desk");
    EXPECT_EQ(data["currentDevice"]["type"], "desktop");
    // Four sign-ins were made but two share the id "desk", so there are three devices: the current
    // one and two others.
    ASSERT_EQ(data["otherDevices"].size(), 2u);
    // Collected in a set so that the check does not depend on the order in which the devices are
    // listed.
    std::set<std::string> others;
    for (const auto& d : data["otherDevices"]) others.insert(d["deviceId"].get<std::string>());
    EXPECT_EQ(others, (std::set<std::string>{"pocket", "slate"}));
    for (const auto& d : data["otherDevices"]) {
        if (d["deviceId"] == "pocket") {
            EXPECT_EQ(d["type"], "mobile");
            EXPECT_EQ(d["name"], "Android 14 - Chrome 121");
            // Twenty characters is the length of a UTC time in whole seconds, such as
            // "2024-01-05T08:30:00Z".
            EXPECT_EQ(d["lastActive"].get<std::string>().size(), 20u);
        }
    }

    // A session can't sign out its own device through this route, and an unknown id is a plain
    // 404.
    EXPECT_EQ(error_code(del(svc, "/api/v1/users/devices/desk", mine)), "CURRENT_DEVICE");
    EXPECT_EQ(del(svc, "/api/v1/users/devices/nowhere", mine).status, 404u);
    ASSERT_EQ(del(svc, "/api/v1/users/devices/pocket", mine).status, 200u);
    auto told = pocket_ws->next_of("device.logged_out");
    ASSERT_TRUE(told.has_value());
    EXPECT_EQ((*told)["data"]["message"], "该设备已在其他位置被下线");
    EXPECT_EQ(pocket_ws->close_code(), 1000);
    EXPECT_EQ(svc.get("/api/v1/users/me", pocket).status, 401u);

    // Without an id in the path the request signs out the other devices: the tablet's token stops
    // working and the caller's own goes on.
    ASSERT_EQ(del(svc, "/api/v1/users/devices", mine).status, 200u);
    EXPECT_EQ(svc.get("/api/v1/users/me", tablet).status, 401u);
    EXPECT_EQ(svc.get("/api/v1/users/me", mine).status, 200u);
    // Fetched again because the earlier copy in `data` still lists the two devices.
    data = svc.get("/api/v1/users/devices", mine).json_body["data"];
    EXPECT_EQ(data["otherDevices"].size(), 0u);
}

TEST(Deletion, AVerifiedAccountNeedsTheOperationTokenOfItsCode) {
    TestService svc;
    svc.create_user({{"username", "vic"},
                     {"password", "abc123"},
                     {"email", "vic@x.test"},
                     {"emailVerified", true}});
    // The peer is verified as well and has the same password, so its later attempt with a borrowed
    // token can fail only on that token.
    svc.create_user({{"username", "peer"},
                     {"password", "abc123"},
                     {"email", "peer@x.test"},
                     {"emailVerified", true}});
    std::string token = svc.login("vic", "abc123", "d1")["accessToken"];
    std::string other_device = svc.login("vic", "abc123", "d2")["accessToken"];
    std::string peer = svc.login("peer", "abc123")["accessToken"];
    auto other_ws = svc.socket(other_device);
    // Prepares two traces to look for after the deletion: this link between the install id and the
    // account, and the message sent next.
    ASSERT_EQ(svc.post("/api/v1/auth/accounts/link", {{"installId", "install-0001"}}, token).status,
              200u);
    auto sent = svc.post("/api/v1/messages/send",
                         {{"receiverId", me(svc, peer)["id"]}, {"content", "bye"}}, token);
    ASSERT_EQ(sent.status, 200u) << sent.body;
    std::string conversation = sent.json_body["data"]["conversationId"];

    // The check route only tests the password and reports what the deletion will ask for; the
    // account stays in place.
    auto check =
        svc.post("/api/v1/auth/delete-account/check", {{"password", sha256_hex("nope12")}}, token);
    EXPECT_EQ(check.json_body["message"], "密码错误");
    check =
        svc.post("/api/v1/auth/delete-account/check", {{"password", sha256_hex("abc123")}}, token);
    ASSERT_EQ(check.status, 200u);
    EXPECT_EQ(check.json_body["data"]["requiresVerification"], true);
    // Only e-mail is offered because this account has no phone, which is also why the phone
    // channel is refused below.
    EXPECT_EQ(check.json_body["data"]["availableChannels"], json::array({"email"}));

    // purgeMessages is sent as the text "true", not as a JSON boolean. There is no operation token
    // yet, so even the right password is refused.
    json del_body = {{"password", sha256_hex("abc123")}, {"purgeMessages", "true"}};
    EXPECT_EQ(error_code(svc.post("/api/v1/auth/delete-account", del_body, token)),
              "OPERATION_TOKEN_REQUIRED");
    EXPECT_EQ(error_code(svc.post("/api/v1/auth/send-operation-code",
                                  {{"action", "delete-account"}, {"channel", "phone"}}, token)),
              "CHANNEL_UNAVAILABLE");
    EXPECT_EQ(error_code(svc.post("/api/v1/auth/send-operation-code",
                                  {{"action", "drop-tables"}, {"channel", "email"}}, token)),
              "INVALID_ACTION");
    auto r = svc.post("/api/v1/auth/send-operation-code",
                      {{"action", "delete-account"}, {"channel", "email"}}, token);
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.json_body["data"]["maskedTarget"], "vi***@x.test");
    // The purpose under which the code is filed is the name of the action it was requested for.
    std::string code = code_for(svc, "vic", "delete-account");
    // The code is exchanged for an operation token here; the deletion itself takes that token and
    // not the code.
    r = svc.post("/api/v1/auth/verify-operation-code",
                 {{"action", "delete-account"}, {"code", code}}, token);
    ASSERT_EQ(r.status, 200u) << r.body;
    std::string op = r.json_body["data"]["operationToken"];

    // The token is this account's: another one cannot spend it.
    json peer_body = {{"password", sha256_hex("abc123")}, {"operationToken", op}};
    EXPECT_EQ(svc.post("/api/v1/auth/delete-account", peer_body, peer).status, 403u);
    // A wrong password does not spend it either.
    del_body["operationToken"] = op;
    del_body["password"] = sha256_hex("nope12");
    EXPECT_EQ(svc.post("/api/v1/auth/delete-account", del_body, token).status, 400u);
    // The same token goes through now with the right password, after both refused attempts above.
    del_body["password"] = sha256_hex("abc123");
    r = svc.post("/api/v1/auth/delete-account", del_body, token);
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.json_body["message"], "账户已删除");

    EXPECT_TRUE(other_ws->next_of("device.logged_out").has_value());
    EXPECT_EQ(svc.get("/api/v1/users/me", token).status, 401u);
    // The login answers 400, the same status that a wrong password gets in the recovery test.
    EXPECT_EQ(
        svc.post("/api/v1/auth/login", {{"username", "vic"}, {"password", sha256_hex("abc123")}})
            .status,
        400u);
    // Its install link and its messages are gone; the peer keeps the conversation.
    r = svc.post("/api/v1/auth/accounts/link", {{"installId", "install-0001"}}, peer);
    // The peer links the same install id and finds itself the only member, so the deleted
    // account's link is gone.
    EXPECT_EQ(r.json_body["data"]["members"], json::array({me(svc, peer)["id"]}));
    auto history = svc.get("/api/v1/messages/history?conversationId=" + conversation, peer);
    ASSERT_EQ(history.status, 200u) << history.body;
    // The conversation still opens with 200, but its one message, written by the deleted account,
    // has been purged.
    EXPECT_EQ(history.json_body["data"]["messages"].size(), 0u);
}

TEST(Deletion, AnAccountWithoutAVerifiedAddressNeedsOnlyItsPassword) {
    TestService svc;
    // Created without e-mail or phone, so there is no channel a code could be sent through.
    svc.create_user({{"username", "una"}, {"password", "abc123"}});
    std::string token = svc.login("una", "abc123")["accessToken"];
    auto check =
        svc.post("/api/v1/auth/delete-account/check", {{"password", sha256_hex("abc123")}}, token);
    EXPECT_EQ(check.json_body["data"]["requiresVerification"], false);
    // No operation token is sent, matching requiresVerification being false in the check; the
    // password alone carries the deletion.
    auto r = svc.post("/api/v1/auth/delete-account",
                      {{"password", sha256_hex("abc123")}, {"purgeMessages", "true"}}, token);
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(svc.get("/api/v1/users/me", token).status, 401u);
}
