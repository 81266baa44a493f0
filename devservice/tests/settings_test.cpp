// User settings are merged section by section, field by field, and profile edits keep their fields.
#include "test_support.hpp"
#include "validation.hpp"

using namespace velnor::ds;
using namespace velnor::ds::testing;

// Checks merge_settings on its own, without a service. A section in the patch changes only the
// fields it names, a plain value is replaced, and whatever the patch leaves out stays as stored.
TEST(SettingsMerge, SectionsMergeFieldByFieldScalarsReplace) {
    json stored = {{"language", "zh-CN"},
                   {"privacy", {{"showEmail", false}, {"allowSearch", true}}},
                   {"moments", {{"visibility", "all"}, {"timeRange", "all"}}}};
    struct Case {
        json patch;
        json expected;
    };
    // In turn: one field changes and its neighbour in the section survives; a plain value is
    // replaced while a section not stored before is added; "timeRange" survives a change of
    // "visibility"; and an empty patch gives back the stored settings.
    const Case cases[] = {
        {{{"privacy", {{"showEmail", true}}}},
         {{"language", "zh-CN"},
          {"privacy", {{"showEmail", true}, {"allowSearch", true}}},
          {"moments", {{"visibility", "all"}, {"timeRange", "all"}}}}},
        {{{"language", "en-US"}, {"notifications", {{"sound", false}}}},
         {{"language", "en-US"},
          {"privacy", {{"showEmail", false}, {"allowSearch", true}}},
          {"moments", {{"visibility", "all"}, {"timeRange", "all"}}},
          {"notifications", {{"sound", false}}}}},
        {{{"moments", {{"visibility", "friends"}}}},
         {{"language", "zh-CN"},
          {"privacy", {{"showEmail", false}, {"allowSearch", true}}},
          {"moments", {{"visibility", "friends"}, {"timeRange", "all"}}}}},
        {json::object(), stored},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.patch.dump());
        // Each case starts from the same stored value, so the results must not build on one
        // another: the second case expects "showEmail" to be false again after the first one set
        // it to true.
        EXPECT_EQ(merge_settings(stored, c.patch), c.expected);
    }
}

// The same merge seen through the route, where the result also has to be saved between requests.
TEST(SettingsRoute, StoresMergedSectionsAndReturnsThem) {
    TestService svc;
    svc.create_user({{"username", "alice"}, {"password", "abc123"}});
    std::string token = svc.login("alice", "abc123")["accessToken"];
    auto first = svc.put("/api/v1/users/me/settings",
                         {{"chat", {{"enterToSend", false}}}, {"theme", "dark"}}, token);
    ASSERT_EQ(first.status, 200u) << first.body;
    // Sends only the second chat field. The reply must still hold "enterToSend" and "theme" from
    // the first request, so it is the whole merged settings and not an echo of the patch.
    auto second =
        svc.put("/api/v1/users/me/settings", {{"chat", {{"showTypingStatus", false}}}}, token);
    json expected = {{"theme", "dark"},
                     {"chat", {{"enterToSend", false}, {"showTypingStatus", false}}}};
    EXPECT_EQ(second.json_body["data"], expected);
    // Reading the account back shows that the merged value was stored, not just returned.
    EXPECT_EQ(svc.get("/api/v1/users/me", token).json_body["data"]["settings"], expected);
    // The body must be a JSON object; an array is refused with 400.
    EXPECT_EQ(svc.put("/api/v1/users/me/settings", json::array({1}), token).status, 400u);
}

// Alice has no verified address and vera has a verified e-mail, so the two differ in just what the
// rule looks at.
TEST(SettingsRoute, LoginProtectionNeedsAVerifiedAddress) {
    TestService svc;
    svc.create_user({{"username", "alice"}, {"password", "abc123"}});
    svc.create_user({{"username", "vera"},
                     {"password", "abc123"},
                     {"email", "v@example.com"},
                     {"emailVerified", true}});
    std::string alice = svc.login("alice", "abc123")["accessToken"];
    auto refused =
        svc.put("/api/v1/users/me/settings", {{"security", {{"loginProtection", true}}}}, alice);
    EXPECT_EQ(refused.status, 400u);
    EXPECT_EQ(refused.json_body["message"], "开启登录保护需先验证邮箱或手机（至少一项）");
    // Only turning protection on needs a verified address. Turning it off is accepted from the
    // same account that was refused above.
    EXPECT_EQ(
        svc.put("/api/v1/users/me/settings", {{"security", {{"loginProtection", false}}}}, alice)
            .status,
        200u);
    std::string vera = svc.login("vera", "abc123")["accessToken"];
    EXPECT_EQ(
        svc.put("/api/v1/users/me/settings", {{"security", {{"loginProtection", true}}}}, vera)
            .status,
        200u);
}

TEST(ProfileRoute, UpdatesProfileFieldsAndChecksTheNickname) {
    TestService svc;
    svc.create_user({{"username", "alice"}, {"password", "abc123"}, {"email", "a@example.com"}});
    std::string token = svc.login("alice", "abc123")["accessToken"];
    // Mixes top-level fields, an e-mail this route must leave alone, and a nested profile whose
    // nickname contradicts the top-level one, so that one request shows which value wins.
    auto r = svc.put("/api/v1/users/profile",
                     {{"nickname", "小爱"},
                      {"avatar", "/a.png"},
                      {"signature", "hi"},
                      {"momentsCover", "/c.png"},
                      {"email", "evil@example.com"},
                      {"profile", {{"location", "Shanghai"}, {"nickname", "x"}}}},
                     token);
    ASSERT_EQ(r.status, 200u) << r.body;
    const json& u = r.json_body["data"];
    EXPECT_EQ(u["nickname"], "小爱");
    EXPECT_EQ(u["avatar"], "/a.png");
    // The avatar is sent once at the top level but has to appear both there and inside the
    // profile.
    EXPECT_EQ(u["profile"]["avatar"], "/a.png");
    EXPECT_EQ(u["signature"], "hi");
    EXPECT_EQ(u["profile"]["momentsCover"], "/c.png");
    // The cover is kept under two profile keys, and one value sent sets both.
    EXPECT_EQ(u["profile"]["momentsCoverRaw"], "/c.png");
    EXPECT_EQ(u["profile"]["location"], "Shanghai");
    // The top-level nickname wins over the "x" sent inside the profile, so the two places cannot
    // disagree.
    EXPECT_EQ(u["profile"]["nickname"], "小爱");
    // The e-mail changes only through its verified route.
    EXPECT_EQ(u["email"], "a@example.com");
    // The minimum is 2, with a Chinese character counting as 2: "a" counts 1 and is refused, while
    // "小爱" above counts 4 and passes.
    auto bad = svc.put("/api/v1/users/profile", {{"nickname", "a"}}, token);
    EXPECT_EQ(bad.json_body["message"], "昵称至少2个字符（中文一字算2个字符）");
}

// An account still waiting for approval can sign in, and it needs to, since it reads its own
// approval status with the token.
TEST(UserRoutes, ApprovalStatusAndCurrentEnterprise) {
    TestService svc;
    svc.create_user({{"username", "pat"},
                     {"password", "abc123"},
                     {"status", "pending"},
                     {"requiresApproval", true}});
    std::string token = svc.login("pat", "abc123")["accessToken"];
    auto pending = svc.get("/api/v1/users/approval-status", token);
    EXPECT_EQ(pending.json_body["data"]["status"], "pending");
    // The status is changed behind the session's back. The old token must report "active" at once,
    // so the status is read from the account on each request and not fixed at sign-in.
    svc.call("PATCH", "/__test/users/pat", {{"status", "active"}});
    EXPECT_EQ(svc.get("/api/v1/users/approval-status", token).json_body["data"]["status"],
              "active");

    // With no enterprise chosen the route succeeds with null data, and choosing one the user does
    // not belong to is refused with 403.
    EXPECT_TRUE(svc.get("/api/v1/users/current-enterprise", token).json_body["data"].is_null());
    auto foreign = svc.put("/api/v1/users/current-enterprise", {{"enterpriseId", "42"}}, token);
    EXPECT_EQ(foreign.status, 403u);
    EXPECT_EQ(foreign.json_body["message"], "无权限访问该企业");
}
