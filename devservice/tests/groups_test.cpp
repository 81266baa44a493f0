// Group detail and members as the conversation page reads them, the hooks behind them, and
// anonymous speaking: who sees what of an anonymous message, the alias cooldown, unnamed typing.
#include "test_support.hpp"

using namespace velnor::ds;
using namespace velnor::ds::testing;
using namespace std::chrono_literals;

namespace {

// A fresh service for each test, with alice as the owner of a group holding bob and carol, and
// dave as the signed-in outsider. The group and its conversation have separate ids, and the tests
// use both.
class Groups : public ::testing::Test {
  protected:
    User sign_in(const std::string& name) { return svc.sign_in(name, "d1"); }
    void SetUp() override {
        for (const char* name : {"alice", "bob", "carol", "dave"}) {
            svc.create_user({{"username", name}, {"password", "abc123"}});
        }
        alice = sign_in("alice");
        bob = sign_in("bob");
        carol = sign_in("carol");
        dave = sign_in("dave");
        // The group is created through the messages route, whose reply gives the conversation id;
        // the group id is then looked up as that conversation's targetId.
        auto r = svc.post("/api/v1/messages/conversations/group",
                          {{"name", " 项目组 "}, {"memberIds", {bob.id, carol.id}}}, alice.token);
        ASSERT_EQ(r.status, 200u) << r.body;
        conversation = r.json_body["data"]["conversationId"];
        group = svc.get("/api/v1/messages/conversations/" + conversation, alice.token)
                    .json_body["data"]["targetId"];
    }
    // Sets the mode for the whole service; each group has its own switch besides. A failed ASSERT
    // in here ends only this helper, not the test that called it.
    void anonymous_mode(const std::string& mode) {
        auto r = svc.post("/__test/config",
                          {{"key", "system.settings.message.anonymousChatMode"}, {"value", mode}});
        ASSERT_EQ(r.status, 200u) << r.body;
    }
    // The request always carries a nickname of the sender's own choosing, so each use also shows
    // that the service puts its own alias in place of one sent by a client.
    Reply send_anonymous(const User& from, const std::string& text) {
        return svc.post("/api/v1/messages/send",
                        {{"conversationId", conversation},
                         {"content", text},
                         {"messageType", "text"},
                         {"metadata", {{"isAnonymous", true}, {"anonymousProfile", {{"nickname", "forged"}}}}}},
                        from.token);
    }

    TestService svc;
    User alice, bob, carol, dave;
    std::string conversation, group;
};

}  // namespace

TEST_F(Groups, DetailAndMembersForMembersOnly) {
    EXPECT_EQ(group.empty(), false);
    EXPECT_NE(group, conversation);
    auto d = svc.get("/api/v1/groups/detail?conversationId=" + conversation, bob.token);
    ASSERT_EQ(d.status, 200u) << d.body;
    json g = d.json_body["data"];
    EXPECT_EQ(g["groupId"], group);
    // Alice counts too, though she was not in memberIds: alice, bob and carol.
    EXPECT_EQ(g["memberCount"], 3);
    EXPECT_EQ(g["status"], "active");
    EXPECT_EQ(g["userRole"], "member");
    EXPECT_EQ(g["settings"]["allowAnonymousChat"], false);
    // With nothing published the key is left out altogether, not sent as null.
    EXPECT_FALSE(g.contains("announcement"));
    // The group id names it too.
    EXPECT_EQ(svc.get("/api/v1/groups/detail?groupId=" + group, bob.token).json_body["data"]["conversationId"], conversation);
    // Dave is signed in, so his refusals come from not being a member.
    EXPECT_EQ(svc.get("/api/v1/groups/detail?conversationId=" + conversation, dave.token).status, 403u);
    EXPECT_EQ(svc.get("/api/v1/groups/" + group + "/members?page=1&limit=500", dave.token).status, 403u);

    // Gives bob a role through the hook so that the member list has three different roles to show.
    ASSERT_EQ(svc.post("/__test/groups/role", {{"groupId", group}, {"username", "bob"}, {"role", "admin"}}).status, 200u);
    auto m = svc.get("/api/v1/groups/" + group + "/members?page=1&limit=2", alice.token);
    ASSERT_EQ(m.status, 200u) << m.body;
    EXPECT_EQ(m.json_body["data"]["members"].size(), 2u);
    // The total counts the whole group and not the page: two entries returned, three in all.
    EXPECT_EQ(m.json_body["data"]["pagination"]["total"], 3);
    // Keyed by username, so the check does not depend on the order in which members are listed.
    std::map<std::string, std::string> roles;
    json all = svc.get("/api/v1/groups/" + group + "/members", alice.token).json_body["data"]["members"];
    for (const auto& x : all) roles[x["username"]] = x["role"];
    EXPECT_EQ(roles, (std::map<std::string, std::string>{{"alice", "owner"}, {"bob", "admin"}, {"carol", "member"}}));

    // A disabled group reads as inactive; the announcement appears with its publish time.
    svc.post("/__test/groups/settings", {{"groupId", group}, {"status", "disabled"}});
    svc.post("/__test/groups/announcement", {{"groupId", group}, {"content", "周五发布"}, {"publishedAt", "2026-01-02T03:04:05.000Z"}});
    g = svc.get("/api/v1/groups/detail?conversationId=" + conversation, bob.token).json_body["data"];
    EXPECT_EQ(g["status"], "inactive");
    // The whole object is compared, so an extra field would fail as well as a wrong one.
    EXPECT_EQ(g["announcement"], (json{{"content", "周五发布"}, {"isActive", true}, {"publishedAt", "2026-01-02T03:04:05.000Z"}}));
}

// Two switches must both be on, the service's mode and the group's own. Bob then sends one
// message, and it is compared as carol, alice and bob each see it, by socket and by history.
TEST_F(Groups, AnonymousMessagesHideTheSenderFromAllButVisibleOwners) {
    // Refused while the service or the group does not allow it.
    EXPECT_EQ(send_anonymous(bob, "x").status, 403u);
    anonymous_mode("enabled_owner_visible");
    EXPECT_EQ(send_anonymous(bob, "x").status, 403u);
    svc.post("/__test/groups/settings", {{"groupId", group}, {"allowAnonymousChat", true}});

    // The sockets are opened before the send, since the test reads the message as it is pushed to
    // them.
    auto a = svc.socket(alice.token);
    auto c = svc.socket(carol.token);
    auto sent = send_anonymous(bob, "谁说的");
    ASSERT_EQ(sent.status, 200u) << sent.body;
    std::string id = sent.json_body["data"]["id"];
    std::string alias = sent.json_body["data"]["metadata"]["anonymousProfile"]["nickname"];
    EXPECT_NE(alias, "forged");
    EXPECT_FALSE(alias.empty());

    auto to_carol = c->next_of("message");
    ASSERT_TRUE(to_carol.has_value());
    json seen = (*to_carol)["data"];
    EXPECT_EQ(seen["senderId"], "anon:" + id);
    EXPECT_EQ(seen["sender"]["nickname"], alias);
    EXPECT_FALSE(seen.contains("realSender"));
    // Searches the entire message as text, so bob's id is caught in any field, including ones this
    // test does not name.
    EXPECT_EQ(seen.dump().find(bob.id), std::string::npos) << seen.dump();

    auto to_owner = a->next_of("message");
    ASSERT_TRUE(to_owner.has_value());
    // Even the owner gets the masked sender; the real one comes in a separate field beside it.
    EXPECT_EQ((*to_owner)["data"]["senderId"], "anon:" + id);
    EXPECT_EQ((*to_owner)["data"]["realSender"]["id"], bob.id);

    // History and the list keep the same rule; a blind mode hides the owner's view too.
    auto history = [&](const User& u) {
        // Bob's two earlier tries were refused and left nothing behind, so the first entry is the
        // one message sent.
        return svc.get("/api/v1/messages/history?conversationId=" + conversation + "&page=1&limit=20", u.token)
            .json_body["data"]["messages"][0];
    };
    EXPECT_EQ(history(carol)["senderId"], "anon:" + id);
    // The sender still sees the message as his own.
    EXPECT_EQ(history(bob)["senderId"], bob.id);
    json list = svc.get("/api/v1/messages/conversations?page=1&limit=20", carol.token).json_body["data"]["conversations"][0];
    EXPECT_EQ(list["lastMessage"]["senderId"], "anon:" + id);
    // The message was stored while owners could see the sender. Hiding him now shows that the view
    // is decided by the mode at reading time, not at sending time.
    anonymous_mode("enabled_owner_blind");
    EXPECT_FALSE(history(alice).contains("realSender"));

    // Typing under an alias names nobody.
    auto b = svc.socket(bob.token);
    // Bob's client says itself that he types anonymously; carol's frame must keep that flag and
    // lose both fields that name him.
    b->send({{"type", "message.typing"}, {"data", {{"conversationId", conversation}, {"isTyping", true}, {"isAnonymous", true}}}});
    auto typing = c->next_of("user.typing");
    ASSERT_TRUE(typing.has_value());
    EXPECT_FALSE((*typing)["data"].contains("userId"));
    EXPECT_FALSE((*typing)["data"].contains("username"));
    EXPECT_EQ((*typing)["data"]["isAnonymous"], true);
}

// The refusals differ in kind: 403 when a change is not permitted at all, 429 when it only comes
// too early.
TEST_F(Groups, AliasChangesWaitForTheCooldown) {
    std::string path = "/api/v1/groups/" + group + "/anonymous-identity/refresh";
    EXPECT_EQ(svc.post(path, json::object(), bob.token).status, 403u);
    anonymous_mode("enabled_owner_blind");
    svc.post("/__test/groups/settings", {{"groupId", group}, {"allowAnonymousChat", true}});
    // Both switches are on by now, so dave is refused for being outside the group.
    EXPECT_EQ(svc.post(path, json::object(), dave.token).status, 403u);

    auto first = svc.post(path, json::object(), bob.token);
    ASSERT_EQ(first.status, 200u) << first.body;
    EXPECT_EQ(first.json_body["data"]["cooldownMinutes"], 10);
    std::string nickname = first.json_body["data"]["anonymousProfile"]["nickname"];
    auto again = svc.post(path, json::object(), bob.token);
    EXPECT_EQ(again.status, 429u);
    // A try made too early does not push the wait back: the time stays the one set by the first
    // change.
    EXPECT_EQ(again.json_body["data"]["nextAvailableAt"], first.json_body["data"]["nextAvailableAt"]);
    // Exactly ten minutes, so the change must be possible at the very moment the cooldown ends.
    svc.advance(10 * 60);
    auto later = svc.post(path, json::object(), bob.token);
    ASSERT_EQ(later.status, 200u) << later.body;
    // The new alias is what the next anonymous message carries.
    auto sent = send_anonymous(bob, "hi");
    EXPECT_EQ(sent.json_body["data"]["metadata"]["anonymousProfile"]["nickname"], later.json_body["data"]["anonymousProfile"]["nickname"]);
    (void)nickname;

    // Switching changes off refuses.
    svc.post("/__test/groups/settings", {{"groupId", group}, {"allowAnonymousIdentityChange", false}});
    // The last change started a new cooldown. Waiting it out first makes sure the refusal comes
    // from the switch, as 403, and not from the wait, as 429.
    svc.advance(10 * 60);
    EXPECT_EQ(svc.post(path, json::object(), bob.token).status, 403u);
}

// A member's new name reaches the fellow members who show it in the group, not a stranger.
TEST_F(Groups, ProfileChangesReachFellowMembersOnly) {
    // Both sockets must be open before the rename, or a missing frame for dave would prove
    // nothing.
    auto carol_ws = svc.socket(carol.token);
    auto dave_ws = svc.socket(dave.token);
    ASSERT_EQ(svc.put("/api/v1/users/profile", {{"nickname", "Roberto"}}, bob.token).status, 200u);
    auto f = carol_ws->next_of("user.profile.updated");
    ASSERT_TRUE(f);
    EXPECT_EQ((*f)["data"]["userId"], bob.id);
    EXPECT_EQ((*f)["data"]["nickname"], "Roberto");
    // Up to a frame pushed after the change, nothing about Bob reached Dave.
    ASSERT_EQ(svc.post("/__test/ws/push", {{"username", "dave"}, {"frame", {{"type", "marker"}}}}).status, 200u);
    // Reads dave's frames until the marker, which was pushed after the rename, so a notice about
    // bob would have come ahead of it. If no frame arrives, the ASSERT leaves the test and the
    // loop cannot run on.
    for (auto next = dave_ws->next(); ; next = dave_ws->next()) {
        ASSERT_TRUE(next);
        if ((*next)["type"] == "marker") break;
        EXPECT_NE((*next)["type"], "user.profile.updated");
    }
}
