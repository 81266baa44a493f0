// Badge summaries: the caller's unread counts (muted ones apart unless they mention the caller),
// the linked accounts of an install, the batch by tokens, and the pushes after a send or a read.
#include "test_support.hpp"

using namespace velnor::ds;
using namespace velnor::ds::testing;

namespace {

const std::string kInstall = "install-0123456789";

class Badge : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"alice", "bob", "carol"}) svc.create_user({{"username", name}, {"password", "abc123"}});
        alice = sign_in("alice");
        bob = sign_in("bob");
        carol = sign_in("carol");
    }
    User sign_in(const std::string& name) { return svc.sign_in(name); }
    std::string chat(const User& from, const User& to) {
        return svc.post("/api/v1/messages/conversations/private", {{"targetUserId", to.id}}, from.token)
            .json_body["data"]["conversationId"];
    }
    void send(const User& from, const std::string& conversation, json extra = json::object()) {
        json body = {{"conversationId", conversation}, {"content", "hi"}, {"messageType", "text"}};
        for (auto& [k, v] : extra.items()) body[k] = v;
        ASSERT_EQ(svc.post("/api/v1/messages/send", body, from.token).status, 200u);
    }
    json conversations(const User& u) {
        auto r = svc.get("/api/v1/badges/summary", u.token);
        EXPECT_EQ(r.status, 200u) << r.body;
        return r.json_body["data"]["conversations"];
    }
    void link(const User& u) {
        ASSERT_EQ(svc.post("/api/v1/auth/accounts/link", {{"installId", kInstall}}, u.token).status, 200u);
    }

    TestService svc;
    User alice, bob, carol;
};

}  // namespace

TEST_F(Badge, SummaryCountsUnreadWithMutedApartUnlessMentioned) {
    std::string with_bob = chat(bob, alice);
    auto group = svc.post("/api/v1/messages/conversations/group",
                          {{"name", "组"}, {"memberIds", json::array({alice.id, bob.id})}}, carol.token)
                     .json_body["data"]["conversationId"]
                     .get<std::string>();
    for (int i = 0; i < 3; ++i) send(bob, with_bob);
    send(carol, group);
    send(carol, group);
    ASSERT_EQ(svc.put("/api/v1/messages/conversations/" + group + "/mute", {{"isMuted", true}}, alice.token).status, 200u);
    EXPECT_EQ(conversations(alice), (json{{"totalUnread", 5}, {"totalUnreadUnmuted", 3}}));
    // A mention makes the muted group count as unmuted.
    send(carol, group, {{"metadata", {{"mentions", json::array({{{"userId", alice.id}}})}}}});
    EXPECT_EQ(conversations(alice), (json{{"totalUnread", 6}, {"totalUnreadUnmuted", 6}}));

    // Reading lowers the counts; the sender has nothing unread; every section is present.
    ASSERT_EQ(svc.put("/api/v1/messages/conversations/" + with_bob + "/read", json::object(), alice.token).status, 200u);
    EXPECT_EQ(conversations(alice)["totalUnread"], 3);
    auto whole = svc.get("/api/v1/badges/summary", carol.token).json_body["data"];
    EXPECT_EQ(whole["conversations"]["totalUnread"], 0);
    for (const char* s : {"contacts", "enterprise", "approvals", "groups", "calendar", "moments", "help", "system"})
        EXPECT_TRUE(whole[s].is_object()) << s;
    EXPECT_EQ(svc.get("/api/v1/badges/summary").status, 401u);
}

TEST_F(Badge, LinkedSummariesAreTheInstallsOtherAccounts) {
    send(carol, chat(carol, bob));
    link(alice);
    link(bob);
    auto r = svc.call("GET", "/api/v1/badges/summary/linked", nullptr,
                      {{"Authorization", "Bearer " + alice.token}, {"X-Account-Install-Id", kInstall}});
    ASSERT_EQ(r.status, 200u) << r.body;
    auto summaries = r.json_body["data"]["summaries"];
    EXPECT_EQ(summaries.size(), 1u);
    EXPECT_EQ(summaries[bob.id]["conversations"]["totalUnread"], 1);
    // An account not linked on the install is refused; an install id is required.
    EXPECT_EQ(svc.get("/api/v1/badges/summary/linked?installId=" + kInstall, carol.token).status, 403u);
    EXPECT_EQ(svc.get("/api/v1/badges/summary/linked", alice.token).status, 400u);
}

TEST_F(Badge, BatchAnswersEachAccountByItsOwnToken) {
    send(alice, chat(alice, bob));
    json accounts = json::array({{{"userId", bob.id}, {"accessToken", bob.token}},
                                 {{"userId", carol.id}, {"accessToken", bob.token}},
                                 {{"userId", "x"}, {"accessToken", "not-a-token"}},
                                 {{"userId", "y"}}});
    auto r = svc.post("/api/v1/badges/summary/batch", {{"accounts", accounts}}, alice.token);
    ASSERT_EQ(r.status, 200u) << r.body;
    auto d = r.json_body["data"];
    EXPECT_EQ(d["summaries"].size(), 1u);
    EXPECT_EQ(d["summaries"][bob.id]["conversations"]["totalUnread"], 1);
    std::vector<std::string> failed;
    for (const auto& f : d["failed"]) failed.push_back(f["userId"]);
    EXPECT_EQ(failed, (std::vector<std::string>{carol.id, "x", "y"}));
    EXPECT_EQ(d["failed"][0]["code"], "INVALID_TOKEN");

    json many = json::array();
    for (int i = 0; i < 21; ++i) many.push_back({{"userId", bob.id}, {"accessToken", bob.token}});
    EXPECT_EQ(svc.post("/api/v1/badges/summary/batch", {{"accounts", many}}, alice.token).status, 400u);
    EXPECT_EQ(svc.post("/api/v1/badges/summary/batch", {{"accounts", accounts}}).status, 401u);
}

TEST_F(Badge, SendsAndReadsPushTheNewCountsToTheLinkedAccounts) {
    link(alice);
    link(carol);
    auto c = svc.socket(carol.token);
    auto b = svc.socket(bob.token);
    std::string with_bob = chat(bob, alice);
    send(bob, with_bob);
    auto linked = c->next_of("linked_badge_updated");
    ASSERT_TRUE(linked);
    EXPECT_EQ((*linked)["data"]["userId"], alice.id);
    EXPECT_EQ((*linked)["data"]["badges"]["conversations"], (json{{"totalUnread", 1}, {"totalUnreadUnmuted", 1}}));

    svc.put("/api/v1/messages/conversations/" + with_bob + "/read", json::object(), alice.token);
    auto after = c->next_of("linked_badge_updated");
    ASSERT_TRUE(after);
    EXPECT_EQ((*after)["data"]["badges"]["conversations"]["totalUnread"], 0);
    // An account not linked with alice hears nothing of her counts.
    EXPECT_FALSE(b->next_of("linked_badge_updated", std::chrono::milliseconds(300)));
}
