// Refusals of each route area for fields of the wrong type, too long or missing, and parameters
// that make no sense: a clear 4xx in the envelope, never a 500. (Depth, size, content type and
// encoding are swept over every route in input_limits_test.cpp.)
#include "test_support.hpp"
#include "validation.hpp"

using namespace velnor::ds;
using namespace velnor::ds::testing;

namespace {

// One request and the refusal it must get. The body is kept as text and not as JSON, so that
// truncated or otherwise invalid JSON can be sent as it is.
struct Row {
    const char* what;
    const char* method;
    std::string target;
    std::string body;  // JSON text; empty: no body
    unsigned status;
    const char* code;  // the envelope's errorCode
};

// Alice has an e-mail address and sends every row that goes through check; bob is there as the
// other side of conversations and groups.
class Refusals : public ::testing::Test {
  protected:
    void SetUp() override {
        svc.create_user({{"username", "alice"}, {"password", "abc123"}, {"email", "alice@example.com"}});
        svc.create_user({{"username", "bobby"}, {"password", "abc123"}});
        alice = svc.sign_in("alice");
        bob = svc.sign_in("bobby");
    }

    // Sends each row as it stands and checks the status, the success flag and the errorCode. These
    // are EXPECTs, so one wrong row does not hide those after it, and the trace names the row that
    // failed.
    void check(const std::vector<Row>& rows) {
        for (const auto& row : rows) {
            // Bodies reach 3 MiB in some rows, so the trace shows their first 120 characters only;
            // replies are cut to 300 for the same reason.
            SCOPED_TRACE(std::string(row.what) + ": " + row.method + " " + row.target + " " +
                         row.body.substr(0, 120));
            // Alice's session goes along even to routes that need none, such as login, so a 401
            // never stands in for the refusal under test.
            std::map<std::string, std::string> headers{{"Authorization", "Bearer " + alice.token}};
            auto r = http_call(svc.port(), row.method, row.target, row.body, headers);
            EXPECT_EQ(r.status, row.status) << r.body.substr(0, 300);
            // The default is true, so a reply without a success field fails as well.
            EXPECT_EQ(r.json_body.value("success", true), false) << r.body.substr(0, 300);
            // A reply without meta is a failure of its own; otherwise a bare error with the right
            // status would pass.
            if (r.json_body.contains("meta"))
                EXPECT_EQ(r.json_body["meta"].value("errorCode", ""), row.code);
            else
                ADD_FAILURE() << "no errorCode: " << r.body.substr(0, 300);
        }
    }

    // Uses EXPECT because ASSERT works only in functions that return nothing. If the request
    // fails, reading the id as a string throws and ends the test there.
    std::string private_with_bob() {
        auto r = svc.post("/api/v1/messages/conversations/private", {{"targetUserId", bob.id}},
                          alice.token);
        EXPECT_EQ(r.status, 200u) << r.body;
        return r.json_body["data"]["id"];
    }

    TestService svc;
    User alice;
    User bob;
};

// n counts bytes, which are also characters for the plain letters used here. The tests on
// character limits with wider text build their strings themselves.
std::string big(size_t n, char c = 'x') { return std::string(n, c); }
std::string text(const json& j) { return j.dump(); }

}  // namespace

TEST_F(Refusals, SignInAndTokens) {
    // A field of the wrong type counts as missing here: a numeric username gets the same code as
    // an empty object. The overlong name is answered like any wrong sign-in, with no code of its
    // own. A list is valid JSON but no object, and it gets the same INVALID_BODY as text that
    // breaks off.
    check({
        {"missing credentials", "POST", "/api/v1/auth/login", "{}", 400, "MISSING_CREDENTIALS"},
        {"username not text", "POST", "/api/v1/auth/login", R"({"username":5,"password":"x"})", 400,
         "MISSING_CREDENTIALS"},
        {"too long a name", "POST", "/api/v1/auth/login",
         text({{"username", big(5000)}, {"password", sha256_hex("abc123")}}), 400, "INVALID_CREDENTIALS"},
        {"refresh token missing", "POST", "/api/v1/auth/refresh", "{}", 400, "MISSING_REFRESH_TOKEN"},
        {"refresh token not text", "POST", "/api/v1/auth/refresh", R"({"refreshToken":[1]})", 400,
         "MISSING_REFRESH_TOKEN"},
        {"pending sign-in missing", "POST", "/api/v1/auth/verify-login-email", R"({"code":"123456"})",
         400, "LOGIN_VERIFICATION_EXPIRED"},
        {"unlink of no valid user", "POST", "/api/v1/auth/accounts/unlink", R"({"userId":"not an id"})", 400,
         "INVALID_USER_ID"},
        {"body not an object", "POST", "/api/v1/auth/login", "[1,2]", 400, "INVALID_BODY"},
        {"truncated body", "POST", "/api/v1/auth/login", R"({"username":)", 400, "INVALID_BODY"},
    });
}

TEST_F(Refusals, SignUp) {
    // A complete, valid sign-up. Each register row changes one field of it, so the refusal can
    // only come from that field.
    json form = {{"username", "newcomer"},
                 {"email", "new@example.com"},
                 {"password", sha256_hex("abc123")},
                 {"agreeToTerms", true}};
    // Works on a copy, so rows do not affect each other. It can set a field to null but not leave
    // it out, so "missing" in these rows means null.
    auto with = [&](const char* key, json value) {
        json f = form;
        f[key] = std::move(value);
        return f.dump();
    };
    // Text, a number and null are all type errors for agreeToTerms; only a real false reaches
    // TERMS_NOT_ACCEPTED. Passwords must arrive as a digest, so a short plain one is refused for
    // its format. A numeric username in the forgotten-password route is treated as a user who does
    // not exist, hence 404 and not 400.
    check({
        {"terms as text", "POST", "/api/v1/auth/register", with("agreeToTerms", "yes"), 400, "INVALID_FIELD_TYPE"},
        {"terms as a number", "POST", "/api/v1/auth/register", with("agreeToTerms", 1), 400, "INVALID_FIELD_TYPE"},
        {"terms null", "POST", "/api/v1/auth/register", with("agreeToTerms", nullptr), 400, "INVALID_FIELD_TYPE"},
        {"terms refused", "POST", "/api/v1/auth/register", with("agreeToTerms", false), 400, "TERMS_NOT_ACCEPTED"},
        {"username too long", "POST", "/api/v1/auth/register", with("username", big(21)), 400, "INVALID_USERNAME"},
        {"username missing", "POST", "/api/v1/auth/register", with("username", nullptr), 400, "INVALID_USERNAME"},
        {"e-mail not text", "POST", "/api/v1/auth/register", with("email", json::array()), 400, "INVALID_EMAIL"},
        {"password not a digest", "POST", "/api/v1/auth/register", with("password", "abc123"), 400,
         "INVALID_PASSWORD_FORMAT"},
        {"nickname too wide", "POST", "/api/v1/auth/register", with("nickname", big(21)), 400, "INVALID_NICKNAME"},
        {"validate username missing", "POST", "/api/v1/auth/validate-username", "{}", 400, "INVALID_USERNAME"},
        {"validate e-mail too long", "POST", "/api/v1/auth/validate-email",
         text({{"email", big(300) + "@example.com"}}), 400, "INVALID_EMAIL"},
        {"register phone not a number", "POST", "/api/v1/auth/send-register-phone-code",
         R"({"phone":"call me"})", 400, "INVALID_PHONE"},
        {"reset without a digest", "POST", "/api/v1/auth/reset-password-by-username",
         R"({"username":"alice","password":12})", 400, "INVALID_PASSWORD_FORMAT"},
        {"forgot for nobody", "POST", "/api/v1/auth/forgot-password-by-username", R"({"username":7})",
         404, "USER_NOT_FOUND"},
    });
    // The field is named for the client to show.
    auto r = svc.post("/api/v1/auth/register", json::parse(with("agreeToTerms", "yes")));
    // The type error names its field twice: on its own for a program to use, and inside the
    // message for people.
    EXPECT_EQ(r.json_body["data"]["field"], "agreeToTerms");
    EXPECT_NE(r.json_body["message"].get<std::string>().find("agreeToTerms"), std::string::npos);
}

TEST_F(Refusals, AccountSecurity) {
    // Where a row gives a current password it is the right one, so the refusal is about the new
    // value. The long address has 250 + 12 = 262 characters. An unknown action and one that is not
    // text share a code, and a deletion without a password is answered like one with a wrong
    // password.
    check({
        {"new password not a digest", "POST", "/api/v1/auth/change-password",
         text({{"currentPassword", sha256_hex("abc123")}, {"newPassword", 5}}), 400,
         "INVALID_PASSWORD_FORMAT"},
        {"new e-mail not text", "POST", "/api/v1/auth/send-change-email-code", R"({"email":{}})", 400,
         "INVALID_EMAIL"},
        {"new e-mail too long", "POST", "/api/v1/auth/send-change-email-code",
         text({{"email", big(250) + "@example.com"}}), 400, "INVALID_EMAIL"},
        {"new phone not a number", "POST", "/api/v1/auth/send-change-phone-code",
         R"({"phone":"12ab"})", 400, "INVALID_PHONE"},
        {"operation unknown", "POST", "/api/v1/auth/send-operation-code", R"({"action":"nope"})", 400,
         "INVALID_ACTION"},
        {"operation not text", "POST", "/api/v1/auth/send-operation-code", R"({"action":3})", 400,
         "INVALID_ACTION"},
        {"delete without the password", "POST", "/api/v1/auth/delete-account", "{}", 400, "INVALID_PASSWORD"},
    });
}

TEST_F(Refusals, ProfileAndSettings) {
    const std::string profile = "/api/v1/users/profile";
    const std::string settings = "/api/v1/users/me/settings";
    // Wrong types get 400 and oversized values mostly 413. A nickname meets two limits: 21
    // characters break the nickname rule with 400, while 10,000 are a 413. The avatar address is
    // 18 + 2031 = 2049 characters, one too many. PAYLOAD_TOO_LARGE, for the 1 MiB avatar and the 3
    // MiB settings, means the request as a whole was too big and no single field is blamed. The 16
    // KiB note passes the setting's limit through the few characters of JSON around it.
    check({
        {"nickname not text", "PUT", profile, R"({"nickname":5})", 400, "INVALID_FIELD_TYPE"},
        {"nickname too wide", "PUT", profile, text({{"nickname", big(21)}}), 400, "INVALID_NICKNAME"},
        {"nickname of 10,000 characters", "PUT", profile, text({{"nickname", big(10000)}}), 413,
         "FIELD_TOO_LONG"},
        {"avatar not text", "PUT", profile, R"({"avatar":{"url":"x"}})", 400, "INVALID_FIELD_TYPE"},
        {"avatar past 2,048 characters", "PUT", profile, text({{"avatar", "https://a.example/" + big(2031)}}),
         413, "FIELD_TOO_LONG"},
        {"avatar of image bytes", "PUT", profile, text({{"avatar", "data:image/png;base64," + big(1 << 20, 'A')}}),
         413, "PAYLOAD_TOO_LARGE"},
        {"signature past its limit", "PUT", profile, text({{"signature", big(kSignatureMaxChars + 1)}}), 413,
         "FIELD_TOO_LONG"},
        {"bio inside the profile too long", "PUT", profile,
         text({{"profile", {{"bio", big(kSignatureMaxChars + 1)}}}}), 413, "FIELD_TOO_LONG"},
        {"profile fields past their limit", "PUT", profile, text({{"location", big(20000)}}), 413,
         "PROFILE_TOO_LARGE"},
        {"settings not an object", "PUT", settings, "[1]", 400, "INVALID_BODY"},
        {"one setting past 16 KiB", "PUT", settings, text({{"general", {{"note", big(16 * 1024)}}}}), 413,
         "SETTING_TOO_LARGE"},
        {"settings of 3 MiB", "PUT", settings, text({{"general", {{"note", big(3 << 20)}}}}), 413,
         "PAYLOAD_TOO_LARGE"},
    });
    // A character is a character: 2,048 ideographs (6 KiB) are a valid avatar key.
    std::string key;
    // Each of these characters takes 3 bytes in UTF-8, so 2048 of them make 6144 bytes: a limit
    // counted in bytes would refuse the string.
    for (int i = 0; i < 2048; ++i) key += "图";
    EXPECT_EQ(svc.call("PUT", profile, {{"avatar", key}}, {{"Authorization", "Bearer " + alice.token}}).status,
              200u);
    // One more makes 2049, so exactly 2048 is the last length that fits.
    EXPECT_EQ(svc.call("PUT", profile, {{"avatar", key + "图"}}, {{"Authorization", "Bearer " + alice.token}})
                  .status,
              413u);
}

TEST_F(Refusals, SettingsStayWithinTheirTotal) {
    // Each call is a patch: keys it does not name keep their stored value, and that is how the
    // total grows from one call to the next.
    auto put = [&](const json& patch) {
        return svc.put("/api/v1/users/me/settings", patch, alice.token);
    };
    // Five keys of 15 KiB each fit one by one, but not all together.
    for (int i = 0; i < 4; ++i) {
        // The value and the JSON around it come to 15,368 characters, under the 16 KiB allowed for
        // one key. The ASSERT matters, since the refusals below are only right if all four were
        // stored.
        auto r = put({{"k" + std::to_string(i), {{"v", big(15 * 1024)}}}});
        ASSERT_EQ(r.status, 200u) << r.body.substr(0, 200);
    }
    // Four keys hold about 60 KiB and this one would make it 75. It is no larger than the others,
    // so only the total can refuse it, and the code says SETTINGS and not SETTING.
    auto r = put({{"k4", {{"v", big(15 * 1024)}}}});
    EXPECT_EQ(r.status, 413u);
    EXPECT_EQ(r.json_body["meta"]["errorCode"], "SETTINGS_TOO_LARGE");
    // A section merged field by field cannot outgrow its key either.
    r = put({{"k0", {{"w", big(2 * 1024)}}}});
    EXPECT_EQ(r.status, 413u);
    EXPECT_EQ(r.json_body["meta"]["errorCode"], "SETTING_TOO_LARGE");
    // Nothing refused was stored.
    auto me = svc.get("/api/v1/users/me", alice.token).json_body["data"]["settings"];
    // Both refused patches are looked for: a new key, and a new field inside a key that had been
    // accepted before.
    EXPECT_FALSE(me.contains("k4"));
    EXPECT_FALSE(me["k0"].contains("w"));
}

TEST_F(Refusals, Messages) {
    std::string c = private_with_bob();
    // Starts from a valid text message, and update() replaces or adds top-level keys. It cannot
    // remove one, so the row without a conversation writes its body by hand.
    auto send = [&](json extra) {
        json b = {{"conversationId", c}, {"content", "hi"}, {"messageType", "text"}};
        b.update(extra);
        return b.dump();
    };
    // Blank content counts as empty. Oversized content and oversized metadata share one code and
    // get 400 here, not the 413 of the profile routes. The image row has valid content, so its
    // address is the only fault. For an id that matches no message, 404 comes first: the forward
    // row also lacks a target, and that is not what it is told.
    check({
        {"no conversation", "POST", "/api/v1/messages/send", R"({"content":"hi"})", 400, "MISSING_CONVERSATION"},
        {"content not text", "POST", "/api/v1/messages/send", send({{"content", 5}}), 400, "INVALID_CONTENT"},
        {"content empty", "POST", "/api/v1/messages/send", send({{"content", "  "}}), 400, "EMPTY_CONTENT"},
        {"content too long", "POST", "/api/v1/messages/send", send({{"content", big(200 * 1024)}}), 400,
         "CONTENT_TOO_LONG"},
        {"type unknown", "POST", "/api/v1/messages/send", send({{"messageType", "weird"}}), 400,
         "INVALID_MESSAGE_TYPE"},
        {"client id too long", "POST", "/api/v1/messages/send", send({{"clientMsgId", big(300)}}), 400,
         "INVALID_CLIENT_MSG_ID"},
        {"metadata too large", "POST", "/api/v1/messages/send", send({{"metadata", {{"x", big(200 * 1024)}}}}),
         400, "CONTENT_TOO_LONG"},
        {"image address unsafe", "POST", "/api/v1/messages/send",
         send({{"messageType", "image"}, {"content", "[图片]"}, {"imageUrl", "javascript:alert(1)"}}), 400,
         "INVALID_IMAGE_URL"},
        {"history without a conversation", "GET", "/api/v1/messages/history", "", 400, "MISSING_CONVERSATION"},
        {"history limit not a number", "GET", "/api/v1/messages/history?conversationId=" + c + "&limit=ten", "",
         400, "INVALID_QUERY"},
        {"forward without a target", "POST", "/api/v1/messages/nope/forward", "{}", 404, "MESSAGE_NOT_FOUND"},
        {"unknown message read", "POST", "/api/v1/messages/nope/read", "{}", 404, "MESSAGE_NOT_FOUND"},
        {"unknown message readers", "GET", "/api/v1/messages/nope/readers", "", 404, "MESSAGE_NOT_FOUND"},
    });
}

TEST_F(Refusals, Conversations) {
    std::string c = private_with_bob();
    const std::string base = "/api/v1/messages/conversations";
    // The group rows list a real member and otherwise valid fields, so just the one named is at
    // fault. Name and description are refused with 400 and a code of their own, while the avatar
    // follows the profile's rule: 2049 characters are one too many, with 413. The conversation
    // used for the background row is a real one that alice belongs to, so the 400 is about the
    // value.
    check({
        {"group name too long", "POST", base + "/group", text({{"name", big(21)}, {"memberIds", {bob.id}}}), 400,
         "INVALID_NAME"},
        {"group description too long", "POST", base + "/group",
         text({{"name", "g"}, {"description", big(501)}, {"memberIds", {bob.id}}}), 400, "INVALID_DESCRIPTION"},
        {"group avatar past 2,048 characters", "POST", base + "/group",
         text({{"name", "g"}, {"avatar", big(2049)}, {"memberIds", {bob.id}}}), 413, "FIELD_TOO_LONG"},
        {"background not an object", "PUT", base + "/" + c + "/background", R"({"background":7})", 400,
         "INVALID_BACKGROUND"},
        {"unknown conversation", "GET", base + "/nope", "", 404, "CONVERSATION_NOT_FOUND"},
        {"page not a number", "GET", base + "?page=x", "", 400, "INVALID_QUERY"},
    });
}

TEST_F(Refusals, NoticesSearchAndTheRest) {
    // Bad values in the address are INVALID_QUERY and bad ones in a body mostly INVALID_BODY, even
    // for the same page or limit. 1e9 is refused as a page although it can be read as a number.
    // Two rows show which check wins: an enterprise that does not exist is answered as one not
    // joined, with 403 and not 404, and the receiving status is turned away because the feature is
    // off, before its wrong type matters.
    check({
        {"inbox status unknown", "GET", "/api/v1/notifications/inbox?status=whatever", "", 400, "INVALID_STATUS"},
        {"inbox page not a number", "GET", "/api/v1/notifications/inbox?page=1e9", "", 400, "INVALID_QUERY"},
        {"unknown notice", "POST", "/api/v1/notifications/inbox/nope/read", "{}", 404, "NOT_FOUND"},
        {"appeal for no case", "POST", "/api/v1/moderation/cases/nope/appeal", R"({"reason":"r"})", 404,
         "CASE_NOT_FOUND"},
        {"push token missing", "POST", "/api/v1/notifications/push-token", R"({"platform":"android"})", 400,
         "INVALID_PUSH_TOKEN"},
        {"push token not text", "POST", "/api/v1/notifications/push-token",
         R"({"fcmToken":{"t":1},"platform":"android","deviceId":"d1"})", 400, "INVALID_PUSH_TOKEN"},
        {"badge batch not a list", "POST", "/api/v1/badges/summary/batch", R"({"accounts":"all"})", 400,
         "INVALID_BODY"},
        {"badge batch missing", "POST", "/api/v1/badges/summary/batch", "{}", 400, "INVALID_BODY"},
        {"linked badges without an install", "GET", "/api/v1/badges/summary/linked", "", 400, "INVALID_INSTALL_ID"},
        {"link preview without a url", "GET", "/api/v1/link-preview", "", 400, "INVALID_URL"},
        {"search without a keyword", "POST", "/api/v1/search/global", "{}", 400, "INVALID_KEYWORD"},
        {"search keyword not text", "POST", "/api/v1/search/global", R"({"keyword":["a"]})", 400, "INVALID_KEYWORD"},
        {"search keyword too long", "POST", "/api/v1/search/global", text({{"keyword", big(1000)}}), 400,
         "INVALID_KEYWORD"},
        {"search page not a number", "POST", "/api/v1/search/users", R"({"keyword":"a","page":"x"})", 400,
         "INVALID_BODY"},
        {"search limit of the wrong type", "POST", "/api/v1/search/messages", R"({"keyword":"a","limit":[]})",
         400, "INVALID_BODY"},
        {"hot searches limit not a number", "GET", "/api/v1/search/hot?limit=x", "", 400, "INVALID_QUERY"},
        {"enterprise id not text", "PUT", "/api/v1/users/current-enterprise", R"({"enterpriseId":5})", 400,
         "INVALID_BODY"},
        {"employees of an enterprise not joined", "GET", "/api/v1/enterprises/nope/employees", "", 403,
         "NOT_ENTERPRISE_MEMBER"},
        {"receiving status unknown", "POST", "/api/v1/me/cs/receiving/status", R"({"receivingStatus":5})", 403,
         "CS_FEATURE_DISABLED"},
        {"unknown device", "DELETE", "/api/v1/users/devices/nope", "", 404, "DEVICE_NOT_FOUND"},
        {"unknown bundle version", "GET", "/api/v1/bundle-update/files/9.9.9", "", 404, "NOT_FOUND"},
        {"unknown app package", "GET", "/api/v1/app-update/files/linux/x86_64/9.9.9", "", 404, "NOT_FOUND"},
    });
}
