// Push tokens: registered per account and device, replaced on re-registration, removed for the
// signing-out device, and refused when malformed.
#include "test_support.hpp"

using namespace velnor::ds;
using namespace velnor::ds::testing;

namespace {

// GoogleTest builds a new fixture object for each test, so the service in svc and the session in
// token are not shared between tests.
class Push : public ::testing::Test {
  protected:
    void SetUp() override {
        svc.create_user({{"username", "alice"}, {"password", "abc123"}});
        token = svc.login("alice", "abc123")["accessToken"];
    }
    // Reads by username through the test hook, with no access token, so it shows the account's
    // tokens whichever session registered them.
    json stored() { return svc.get("/__test/push-tokens?username=alice").json_body["data"]; }
    // Always sends as alice's first session. The optional headers let a test name the device in
    // X-Device-Id instead of in the body.
    Reply add(const json& body, std::map<std::string, std::string> headers = {}) {
        return svc.post("/api/v1/notifications/push-token", body, token, headers);
    }

    TestService svc;
    std::string token;
};

}  // namespace

TEST_F(Push, RegistersPerDeviceAndRemovesTheSigningOutDevice) {
    auto r = add({{"fcmToken", "tok-1"}, {"deviceId", "phone-a"}, {"platform", "android"}});
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.json_body["data"]["success"], true);
    // The same device as tok-1, so this replaces it. The next call has no deviceId in its body and
    // takes it from the header, hence two entries after three registrations.
    add({{"fcmToken", "tok-2"}, {"deviceId", "phone-a"}, {"platform", "android"}});
    add({{"fcmToken", "tok-3"}, {"platform", "ios"}}, {{"X-Device-Id", "pad-b"}});
    auto list = stored();
    ASSERT_EQ(list.size(), 2u);
    // The device registered last is listed first. Comparing the whole second object also proves
    // that the hook shows only the token's hash, never the token itself.
    EXPECT_EQ(list[0]["deviceId"], "pad-b");
    EXPECT_EQ(list[1], (json{{"deviceId", "phone-a"}, {"platform", "android"}, {"tokenSha256", sha256_hex("tok-2")}}));

    // Another session of the same account removes only its own device's token.
    std::string other = svc.login("alice", "abc123", "device-2")["accessToken"];
    // The header picks the device: this session signed in as device-2, yet it is pad-b's token
    // that goes.
    auto removed = svc.post("/api/v1/notifications/push-token/remove", json::object(), other, {{"X-Device-Id", "pad-b"}});
    EXPECT_EQ(removed.json_body["data"]["removed"], 1);
    EXPECT_EQ(stored().size(), 1u);
    // Names no device in body or header. The one token left was registered through this same
    // session.
    EXPECT_EQ(svc.post("/api/v1/notifications/push-token/remove", json::object(), token).json_body["data"]["removed"], 1);
    EXPECT_EQ(stored().size(), 0u);
}

TEST_F(Push, RefusesMalformedRegistrations) {
    // In order: no token, an empty one, one with a line break, an unlisted platform, no device in
    // body or header, and a device id of 129 characters.
    const json bad[] = {
        {{"deviceId", "d"}, {"platform", "android"}},
        {{"fcmToken", ""}, {"deviceId", "d"}, {"platform", "android"}},
        {{"fcmToken", "a\nb"}, {"deviceId", "d"}, {"platform", "android"}},
        {{"fcmToken", "t"}, {"deviceId", "d"}, {"platform", "web"}},
        {{"fcmToken", "t"}, {"platform", "ios"}},
        {{"fcmToken", "t"}, {"deviceId", std::string(129, 'd')}, {"platform", "ios"}},
    };
    for (const auto& b : bad) EXPECT_EQ(add(b).status, 400u) << b.dump();
    // A complete body, so only the missing session can be the reason.
    EXPECT_EQ(svc.post("/api/v1/notifications/push-token", {{"fcmToken", "t"}, {"deviceId", "d"}, {"platform", "ios"}}).status,
              401u);
    EXPECT_EQ(stored().size(), 0u);
}
