// Search: scoped to the token's user (a userId sent never widens it), LIKE wildcards taken
// literally, no other person's e-mail or phone, blocked senders' messages left out, and the
// caller's own history (deduplicated, newest first, at most 20).
#include "test_support.hpp"

using namespace velnor::ds;
using namespace velnor::ds::testing;

namespace {

// Each test runs against a service of its own with four signed-in accounts, since gtest builds the
// fixture anew, so conversations, blocks and search history never carry over. The helpers go
// through the HTTP routes with the given user's token, and that token alone decides whose data a
// search may reach. Tests therefore send somebody else's userId on purpose and expect the same
// answer as without it.
class Search : public ::testing::Test {
  protected:
    void SetUp() override {
        svc.create_user({{"username", "alice"}, {"password", "abc123"}, {"email", "alice@example.com"}, {"phone", "+86 13800000001"}});
        // The names are chosen for the wildcard checks: "bob_ab" holds a real underscore and its
        // nickname a real percent sign, while "carolab" also ends in "ab", so an underscore read
        // as a wildcard would match its "lab".
        svc.create_user({{"username", "bob_ab"}, {"password", "abc123"}, {"nickname", "Bob 100%"}, {"email", "bob@example.com"}, {"phone", "+86 13800000002"}});
        svc.create_user({{"username", "carolab"}, {"password", "abc123"}, {"nickname", "Carol"}});
        svc.create_user({{"username", "dave"}, {"password", "abc123"}});
        alice = sign_in("alice");
        bob = sign_in("bob_ab");
        carol = sign_in("carolab");
        dave = sign_in("dave");
    }
    User sign_in(const std::string& name) { return svc.sign_in(name); }
    std::string chat(const User& from, const User& to) {
        return svc.post("/api/v1/messages/conversations/private", {{"targetUserId", to.id}}, from.token)
            .json_body["data"]["conversationId"];
    }
    // A failed ASSERT only leaves this helper, and the calling test goes on. ASSERT also needs a
    // void function, which is why the helpers that return a value use EXPECT or no check.
    void send(const User& from, const std::string& conversation, const std::string& text) {
        auto r = svc.post("/api/v1/messages/send", {{"conversationId", conversation}, {"content", text}, {"messageType", "text"}}, from.token);
        ASSERT_EQ(r.status, 200u) << r.body;
    }
    // Returns the "data" part of the reply. For the list searches that is itself an object with
    // "total" and an inner "data" array, hence the second ["data"] in the tests. It expects status
    // 200, so refusals are posted through svc directly.
    json search(const std::string& path, const json& body, const User& as) {
        auto r = svc.post("/api/v1/search" + path, body, as.token);
        EXPECT_EQ(r.status, 200u) << r.body;
        return r.json_body["data"];
    }
    // Keeps the list's order, so comparing the result checks order and count as well as content.
    // Each element must hold the key as a string.
    static std::vector<std::string> field(const json& list, const char* key) {
        std::vector<std::string> out;
        for (const auto& x : list) out.push_back(x[key].get<std::string>());
        return out;
    }

    TestService svc;
    User alice, bob, carol, dave;
};

}  // namespace

TEST_F(Search, PeopleAreMatchedLiterallyWithoutContactDetailsAndNeverTheCaller) {
    // "_" and "%" are literal: as wildcards "c_r" would find "carolab" and "_ab" would find it
    // too; "100%" matches only the nickname holding it.
    EXPECT_EQ(search("/users", {{"keyword", "c_r"}}, alice)["total"], 0);
    EXPECT_EQ(field(search("/users", {{"keyword", "_ab"}}, alice)["data"], "username"), std::vector<std::string>{"bob_ab"});
    EXPECT_EQ(field(search("/users", {{"keyword", "100%"}}, alice)["data"], "username"), std::vector<std::string>{"bob_ab"});
    // As a wildcard this would match all three other accounts; taken literally it matches only the
    // nickname "Bob 100%".
    EXPECT_EQ(search("/users", {{"keyword", "%"}}, alice)["total"], 1);
    // The quotes must stay part of the keyword. If they ended an SQL string, the OR would be true
    // for each row and the total would not be 0.
    EXPECT_EQ(search("/users", {{"keyword", "x' OR '1'='1"}}, alice)["total"], 0);

    // "ab" occurs in both "bob_ab" and "carolab", but bob is the one asking, so only carolab may
    // come back.
    json found = search("/users", {{"keyword", "ab"}}, bob);
    EXPECT_EQ(field(found["data"], "username"), std::vector<std::string>{"carolab"});
    // "a" occurs in dave's own username too, so the id check shows that the caller is left out and
    // not merely unmatched. Alice and bob are the accounts with an e-mail and phone that could
    // show up here.
    for (const auto& u : search("/users", {{"keyword", "a"}}, dave)["data"]) {
        EXPECT_FALSE(u.contains("email")) << u;
        EXPECT_FALSE(u.contains("phone")) << u;
        EXPECT_NE(u["id"], dave.id);
    }
}

TEST_F(Search, PeopleWhoTurnedSearchOffAreNotFound) {
    // Before this change "ab" would give alice both bob_ab and carolab; afterwards only bob_ab is
    // left.
    ASSERT_EQ(svc.put("/api/v1/users/me/settings", {{"privacy", {{"allowSearch", false}}}}, carol.token).status, 200u);
    EXPECT_EQ(field(search("/users", {{"keyword", "ab"}}, alice)["data"], "username"), std::vector<std::string>{"bob_ab"});
}

TEST_F(Search, MessagesComeOnlyFromTheCallersConversationsWhateverUserIdIsSent) {
    std::string ab = chat(alice, bob);
    std::string cd = chat(carol, dave);
    send(alice, ab, "lunch at noon?");
    send(bob, ab, "Lunch sounds good");
    // This message holds the keyword but lies in a conversation alice is not in. If the userId
    // sent below widened the search, the total would be 3 instead of 2.
    send(carol, cd, "secret lunch plans");

    // The upper-case keyword has to match both "lunch" and "Lunch", so case is ignored.
    json mine = search("/messages", {{"keyword", "LUNCH"}, {"userId", carol.id}}, alice);
    EXPECT_EQ(mine["total"], 2);
    for (const auto& m : mine["data"]) {
        EXPECT_EQ(m["conversationId"], ab);
        EXPECT_FALSE(m["senderId"].contains("email"));
    }
    // Newest first.
    EXPECT_EQ(mine["data"][0]["content"], "Lunch sounds good");

    // One conversation only, and only one the caller is in.
    EXPECT_EQ(search("/messages", {{"keyword", "lunch"}, {"conversationId", ab}}, bob)["total"], 2);
    // Naming a conversation the caller is not in is refused with 403, not answered with an empty
    // list.
    auto stranger = svc.post("/api/v1/search/messages", {{"keyword", "lunch"}, {"conversationId", cd}}, alice.token);
    EXPECT_EQ(stranger.status, 403u) << stranger.body;

    // The global search answers with one section per kind, each with its own total. No limit is
    // sent, so the 5 checked for users is the default.
    json global = search("/global", {{"keyword", "lunch"}, {"userId", carol.id}}, alice);
    EXPECT_EQ(global["messages"]["total"], 2);
    EXPECT_EQ(global["files"]["total"], 0);
    EXPECT_EQ(global["users"]["limit"], 5);
}

TEST_F(Search, MessagesOfABlockedSenderAreLeftOut) {
    std::string ab = chat(alice, bob);
    send(alice, ab, "hello from alice");
    send(bob, ab, "hello from bob");
    // The block is set after both messages were delivered, so the filter has to work when
    // searching, not when sending. Bob's message is left out even though the search names the
    // conversation.
    ASSERT_EQ(svc.post("/__test/blocks", {{"username", "alice"}, {"blocked", "bob_ab"}}).status, 200u);
    json found = search("/messages", {{"keyword", "hello"}, {"conversationId", ab}}, alice);
    EXPECT_EQ(field(found["data"], "content"), std::vector<std::string>{"hello from alice"});
}

TEST_F(Search, GroupsAreTheCallersOwn) {
    // Only bob is listed as a member; alice belongs to the group as its creator, which her
    // suggestions below depend on.
    auto made = svc.post("/api/v1/messages/conversations/group", {{"name", "Lunch club"}, {"memberIds", json::array({bob.id})}}, alice.token);
    ASSERT_EQ(made.status, 200u) << made.body;
    EXPECT_EQ(search("/groups", {{"keyword", "lunch"}}, bob)["total"], 1);
    EXPECT_EQ(search("/groups", {{"keyword", "lunch"}, {"userId", alice.id}}, carol)["total"], 0);
    // Suggestions come back as a bare array, without the total and inner "data" of the other
    // searches.
    json s = search("/suggestions", {{"keyword", "lunch"}, {"limit", 8}}, alice);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0]["type"], "group");
}

TEST_F(Search, HistoryIsPerUserDeduplicatedNewestFirstAndKeepsTwenty) {
    // Searching "one" again moves it to the front instead of adding a third entry. Keeping its
    // first position would give "two", "one".
    for (const char* k : {"one", "two", "one"}) search("/global", {{"keyword", k}}, alice);
    auto h = svc.get("/api/v1/search/history?limit=10&userId=" + bob.id, alice.token).json_body["data"];
    EXPECT_EQ(h, json::array({"one", "two"}));
    EXPECT_EQ(svc.get("/api/v1/search/history?userId=" + alice.id, bob.token).json_body["data"], json::array());

    // These 21 keywords join "one" and "two", making 23 distinct entries. Keeping the newest 20
    // leaves k20 down to k1 and drops k0 and both older words.
    for (int i = 0; i < 21; ++i) search("/global", {{"keyword", "k" + std::to_string(i)}}, alice);
    auto all = svc.get("/api/v1/search/history?limit=20", alice.token).json_body["data"];
    ASSERT_EQ(all.size(), 20u);
    EXPECT_EQ(all[0], "k20");
    EXPECT_EQ(all[19], "k1");

    // The userId in the address is bob's, yet it is alice's history that must be cleared, as the
    // token is hers.
    auto cleared = svc.call("DELETE", "/api/v1/search/history?userId=" + bob.id, nullptr, {{"Authorization", "Bearer " + alice.token}});
    EXPECT_EQ(cleared.status, 200u);
    EXPECT_EQ(svc.get("/api/v1/search/history", alice.token).json_body["data"], json::array());
}

TEST_F(Search, RefusesEmptyKeywordsAndAnswersEmptyHotAndArticleLists) {
    // A keyword of spaces only counts as empty.
    auto empty = svc.post("/api/v1/search/global", {{"keyword", "   "}}, alice.token);
    EXPECT_EQ(empty.status, 400u);
    EXPECT_EQ(svc.post("/api/v1/search/users", {{"keyword", "a"}}).status, 401u);
    EXPECT_EQ(svc.get("/api/v1/search/hot?limit=10", alice.token).json_body["data"], json::array());
    EXPECT_EQ(search("/articles", {{"keyword", "news"}}, alice)["data"], json::array());
}
