// Friends over HTTP: asking (by source, to bots, to friends, to someone who blocked the caller,
// to oneself), answering with the conversation and the pushes, remarks, deleting, blocking and its
// refusals, the add-friend search, and other users' cards.
#include "test_support.hpp"

using namespace velnor::ds;
using namespace velnor::ds::testing;

namespace {

// Tests here drive contacts, blocking, search and user cards over HTTP, with sockets for the
// pushes. The usual path is ask, then received to find the request id, then an accept by the
// addressee; befriend runs all three for tests that start from a friendship. Friendship is read
// back through contacts from both sides, since most changes must show on each.
class Friends : public ::testing::Test {
  protected:
    // The accounts differ on purpose. Alice has an email and a phone to hide or find, Bob a
    // nickname, and bobcat shares Bob's prefix for the search tests. Bobcat is never signed in
    // because it is just searched for.
    void SetUp() override {
        svc.create_user({{"username", "alice"},
                         {"password", "abc123"},
                         {"email", "alice@example.test"},
                         {"phone", "+86 138 0000 0001"}});
        svc.create_user({{"username", "bob"},
                         {"password", "abc123"},
                         {"email", "bob@example.test"},
                         {"nickname", "Bobby"}});
        svc.create_user({{"username", "bobcat"}, {"password", "abc123"}});
        svc.create_user({{"username", "helperbot"},
                         {"password", "abc123"},
                         {"isBot", true},
                         {"bot", {{"short_description", "helps"}}}});
        alice = svc.sign_in("alice");
        bob = svc.sign_in("bob");
        bot = svc.sign_in("helperbot");
    }
    // Sends a request with source search unless extra overrides it. The whole reply is returned
    // because a blocked request also answers 200 and differs just in data.status.
    Reply ask(const User& from, const User& to, json extra = json::object()) {
        json body = {{"friendId", to.id}, {"source", "search"}};
        for (auto& [k, v] : extra.items()) body[k] = v;
        return svc.post("/api/v1/users/contacts/friends", body, from.token);
    }
    // Lists the requests sent to u. Its items carry the id that accepting or rejecting needs.
    json received(const User& u) {
        return svc.get("/api/v1/users/contacts/friend-requests?type=received", u.token)
            .json_body["data"]["items"];
    }
    json contacts(const User& u) {
        return svc.get("/api/v1/users/contacts", u.token).json_body["data"];
    }
    // Accepts the first request in b's list, so b should have no other one waiting. A failed
    // ASSERT leaves this helper but not the calling test, which then carries on without the
    // friendship.
    void befriend(const User& a, const User& b) {
        ASSERT_EQ(ask(a, b).json_body["data"]["status"], "pending");
        std::string id = received(b)[0]["id"];
        ASSERT_EQ(
            svc.put("/api/v1/users/contacts/friends/" + id, {{"action", "accept"}}, b.token).status,
            200u);
    }

    TestService svc;
    User alice, bob, bot;
};

}  // namespace

TEST_F(Friends, AskingAnswersByTargetAndSource) {
    // A null answer marks a refusal, where just the HTTP status is compared.
    struct Case {
        const char* what;
        json body;
        unsigned status;
        const char* answer;
    };
    // Asking a bot is accepted at once, with nobody to answer, and asking it again gives the same
    // result.
    std::vector<Case> cases = {
        {"oneself", {{"friendId", alice.id}, {"source", "search"}}, 400, nullptr},
        {"unknown user",
         {{"friendId", "0123456789abcdef01234567"}, {"source", "search"}},
         404,
         nullptr},
        {"bad source", {{"friendId", bob.id}, {"source", "radio"}}, 400, nullptr},
        {"message over 50",
         {{"friendId", bob.id}, {"source", "search"}, {"requestMessage", std::string(51, 'x')}},
         400,
         nullptr},
        {"bot", {{"friendId", bot.id}, {"source", "card"}}, 200, "accepted"},
        {"bot again", {{"friendId", bot.id}, {"source", "chat"}}, 200, "accepted"},
    };
    // Seven sources, all aimed at Bob, check two things: each source is allowed, and repeats stay
    // pending. Afterwards Bob must hold one request, not seven.
    for (const char* src : {"search", "email", "phone", "group", "colleague", "chat", "card"})
        cases.push_back({src, {{"friendId", bob.id}, {"source", src}}, 200, "pending"});
    for (const auto& c : cases) {
        auto r = svc.post("/api/v1/users/contacts/friends", c.body, alice.token);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
        if (c.answer) {
            EXPECT_EQ(r.json_body["data"]["status"], c.answer) << c.what;
        }
    }
    // Asking again while pending keeps one request; the bot is a friend with its conversation.
    EXPECT_EQ(received(bob).size(), 1u);
    json mine = contacts(alice);
    // The bot is Alice's sole friend, so neither the refused cases nor the pending request to Bob
    // added one.
    ASSERT_EQ(mine["friends"].size(), 1u);
    EXPECT_EQ(mine["friends"][0]["userId"], bot.id);
    EXPECT_EQ(mine["friends"][0]["isBot"], true);
    EXPECT_EQ(
        svc.post("/api/v1/messages/conversations/private", {{"targetUserId", bot.id}}, alice.token)
            .status,
        200u);
}

TEST_F(Friends, AcceptingMakesFriendsAConversationAndTellsTheRequester) {
    // Both sockets are opened before the request so that they are there when the pushes go out.
    auto alice_ws = svc.socket(alice.token);
    auto bob_ws = svc.socket(bob.token);
    ASSERT_EQ(ask(alice, bob, {{"requestMessage", "hi"}}).json_body["data"]["status"], "pending");
    auto notice = bob_ws->next_of("inbox_notification_created");
    ASSERT_TRUE(notice);
    const json& n = (*notice)["data"]["notification"];
    EXPECT_EQ(n["type"], "friend.request");
    EXPECT_EQ(n["payload"]["requesterId"], alice.id);
    EXPECT_EQ(n["payload"]["username"], "alice");

    // The id comes from Bob's list and Bob's token answers: the addressee accepts, not the
    // requester.
    std::string id = received(bob)[0]["id"];
    auto r = svc.put("/api/v1/users/contacts/friends/" + id, {{"action", "accept"}}, bob.token);
    ASSERT_EQ(r.status, 200u) << r.body;
    auto accepted = alice_ws->next_of("friend_request_accepted");
    ASSERT_TRUE(accepted);
    EXPECT_EQ((*accepted)["data"]["userId"], bob.id);
    // Bob answered over HTTP, yet his socket is told as well, so an open client can close the
    // inbox entry for the request.
    auto closed = bob_ws->next_of("inbox_notification_updated");
    ASSERT_TRUE(closed);
    EXPECT_EQ((*closed)["data"]["notification"]["status"], "closed");

    EXPECT_EQ(contacts(alice)["friends"][0]["userId"], bob.id);
    EXPECT_EQ(contacts(bob)["friends"][0]["userId"], alice.id);
    json convs = svc.get("/api/v1/messages/conversations", bob.token).json_body["data"];
    // The accept reply names a conversation, and it must already be in Bob's list without his
    // opening it.
    EXPECT_NE(convs.dump().find(r.json_body["data"]["conversationId"].get<std::string>()),
              std::string::npos);
    // Friends now: asking again answers at once.
    EXPECT_EQ(ask(bob, alice).json_body["data"]["status"], "accepted");
}

TEST_F(Friends, RejectingTellsTheRequesterAndSearchShowsTheStatusBothWays) {
    auto alice_ws = svc.socket(alice.token);
    ask(alice, bob);
    json hits = svc.get("/api/v1/users/contacts/search?keyword=alice&type=username", bob.token)
                    .json_body["data"];
    ASSERT_EQ(hits.size(), 1u);
    // One request reads differently from each end: pending_received for Bob, who got it, and
    // pending for Alice, who sent it.
    EXPECT_EQ(hits[0]["friendshipStatus"], "pending_received");
    hits = svc.get("/api/v1/users/contacts/search?keyword=bob&type=username", alice.token)
               .json_body["data"];
    ASSERT_EQ(hits.size(), 2u);  // bob, bobcat: shorter user name first
    EXPECT_EQ(hits[0]["username"], "bob");
    EXPECT_EQ(hits[0]["friendshipStatus"], "pending");
    EXPECT_EQ(hits[1]["friendshipStatus"], "none");
    // Bob does have an email, so its absence from the hit means it was held back.
    EXPECT_FALSE(hits[0].contains("email"));

    std::string id = received(bob)[0]["id"];
    ASSERT_EQ(
        svc.put("/api/v1/users/contacts/friends/" + id, {{"action", "reject"}}, bob.token).status,
        200u);
    ASSERT_TRUE(alice_ws->next_of("friend_request_rejected"));
    hits = svc.get("/api/v1/users/contacts/search?keyword=bob&type=username", alice.token)
               .json_body["data"];
    // The requester still sees the refusal afterwards: the status becomes rejected and does not
    // fall back to none.
    EXPECT_EQ(hits[0]["friendshipStatus"], "rejected");
    EXPECT_EQ(hits[0]["isFriend"], false);
}

TEST_F(Friends, SearchMatchesEmailAndPhoneOnlyWhole) {
    // The query is passed on as written, so callers percent-encode it themselves.
    auto hits = [&](const std::string& q) {
        return svc.get("/api/v1/users/contacts/search?" + q, bob.token).json_body["data"];
    };
    // Case is ignored in an email, but the next search, which lacks the ending .test, finds
    // nothing.
    EXPECT_EQ(hits("keyword=ALICE@example.test&type=email").size(), 1u);
    EXPECT_EQ(hits("keyword=alice@example&type=email").size(), 0u);
    // Decodes to +86 (138) 0000-0001, while the stored number is +86 138 0000 0001: brackets,
    // spaces and dashes do not count. The plus is sent as %2B because a bare one in a query can be
    // read as a space.
    EXPECT_EQ(hits("keyword=%2B86%20(138)%200000-0001&type=phone").size(), 1u);
    EXPECT_EQ(hits("keyword=0000&type=phone").size(), 0u);
    // LIKE wildcards in a user name search are plain characters.
    EXPECT_EQ(hits("keyword=%25&type=username").size(), 0u);
    // As a wildcard pattern b_b would match both bob and bobcat.
    EXPECT_EQ(hits("keyword=b_b&type=username").size(), 0u);
    EXPECT_EQ(svc.get("/api/v1/users/contacts/search?keyword=x&type=sql", bob.token).status, 400u);
}

TEST_F(Friends, BlockingEndsTheFriendshipAndRefusesTheBlockedOne) {
    befriend(alice, bob);
    // Bob needs the conversation id before the block, because afterwards he could not open a
    // conversation with Alice.
    json made =
        svc.post("/api/v1/messages/conversations/private", {{"targetUserId", alice.id}}, bob.token)
            .json_body["data"];
    // Takes the id under either key the reply may use.
    std::string conv = made.contains("conversationId") ? made["conversationId"] : made["id"];
    ASSERT_EQ(svc.post("/api/v1/users/block", {{"userId", bob.id}}, alice.token).status, 200u);
    EXPECT_EQ(svc.post("/api/v1/users/block", {{"userId", alice.id}}, alice.token).status, 400u);
    // Alice alone blocked, but the friendship is gone from both lists.
    EXPECT_TRUE(contacts(alice)["friends"].empty());
    EXPECT_TRUE(contacts(bob)["friends"].empty());

    // The old conversation still exists; what is refused is sending into it.
    auto send =
        svc.post("/api/v1/messages/send",
                 {{"conversationId", conv}, {"messageType", "text"}, {"content", "hi"}}, bob.token);
    EXPECT_EQ(send.status, 403u);
    EXPECT_NE(send.body.find("对方已将你拉黑，无法发送消息"), std::string::npos);
    // A blocked request is an ordinary 200 with its own status and reason, not an error, and
    // Alice's list must stay empty.
    auto req = ask(bob, alice);
    ASSERT_EQ(req.status, 200u);
    EXPECT_EQ(req.json_body["data"]["status"], "blocked");
    EXPECT_EQ(req.json_body["data"]["reason"], "blocked_by_target");
    EXPECT_TRUE(received(alice).empty());
    // The blocker cannot ask the blocked one either until unblocking.
    EXPECT_EQ(ask(alice, bob).status, 400u);

    // Unblocking succeeds once. With no block left, the repeat answers 404.
    ASSERT_EQ(svc.call("DELETE", "/api/v1/users/block/" + bob.id, nullptr,
                       {{"Authorization", "Bearer " + alice.token}})
                  .status,
              200u);
    EXPECT_EQ(svc.call("DELETE", "/api/v1/users/block/" + bob.id, nullptr,
                       {{"Authorization", "Bearer " + alice.token}})
                  .status,
              404u);
    // Unblocking allows a new request but does not bring the friendship back: the answer is
    // pending, where a friend would get accepted.
    EXPECT_EQ(ask(alice, bob).json_body["data"]["status"], "pending");
}

TEST_F(Friends, ABlockedUserStartsNoNewConversationWithTheBlocker) {
    // The hook sets the block by user name, with no friendship or conversation before it, so the
    // refusal is met when opening the chat and not when sending.
    svc.post("/__test/blocks", {{"username", "alice"}, {"blocked", "bob"}});
    auto r =
        svc.post("/api/v1/messages/conversations/private", {{"targetUserId", alice.id}}, bob.token);
    EXPECT_EQ(r.status, 403u);
    EXPECT_NE(r.body.find("拉黑"), std::string::npos);
}

TEST_F(Friends, RemarksAreForFriendsAndAtMostTwentyCharacters) {
    // The path names the friend and the token decides whose remark it is. The first try comes
    // before the friendship and gets 404.
    std::string path = "/api/v1/users/contacts/friends/" + bob.id + "/remark";
    EXPECT_EQ(svc.put(path, {{"remark", "x"}}, alice.token).status, 404u);
    befriend(alice, bob);
    // Twenty ideographs take 60 bytes in UTF-8, so the limit counts characters and not bytes. The
    // 21 plain letters below are shorter in bytes and still refused.
    EXPECT_EQ(
        svc.put(path, {{"remark", "一二三四五六七八九十一二三四五六七八九十"}}, alice.token).status,
        200u);
    EXPECT_EQ(contacts(alice)["friends"][0]["remark"], "一二三四五六七八九十一二三四五六七八九十");
    EXPECT_EQ(svc.put(path, {{"remark", std::string(21, 'a')}}, alice.token).status, 400u);
    // Alice's remark is her own and does not appear on Bob's side.
    EXPECT_EQ(contacts(bob)["friends"][0]["remark"], "");

    auto del = svc.call("DELETE", "/api/v1/users/contacts/friends/" + bob.id, nullptr,
                        {{"Authorization", "Bearer " + alice.token}});
    ASSERT_EQ(del.status, 200u) << del.body;
    EXPECT_TRUE(contacts(alice)["friends"].empty());
    EXPECT_TRUE(contacts(bob)["friends"].empty());
}

TEST_F(Friends, CardsShowContactFieldsOnlyToFriends) {
    auto card = [&](const User& viewer, const std::string& id) {
        return svc.get("/api/v1/users/" + id, viewer.token);
    };
    // Read before the two are friends. Alice has both an email and a phone, so a missing field
    // means it was hidden and not merely unset.
    json stranger = card(bob, alice.id).json_body["data"];
    EXPECT_EQ(stranger["username"], "alice");
    EXPECT_EQ(stranger["isFriend"], false);
    EXPECT_FALSE(stranger.contains("email"));
    EXPECT_FALSE(stranger.contains("phone"));
    // The phone must not slip out through the nested profile either.
    EXPECT_FALSE(stranger["profile"].contains("phone"));
    EXPECT_EQ(stranger["settings"]["moments"]["strangerView"], false);
    EXPECT_EQ(card(bob, "0123456789abcdef01234567").status, 404u);

    befriend(alice, bob);
    json friendly = card(bob, alice.id).json_body["data"];
    EXPECT_EQ(friendly["isFriend"], true);
    EXPECT_EQ(friendly["email"], "alice@example.test");
    // Alice and the bot are not friends in this test, so a bot's description is visible without
    // friendship.
    json b = card(alice, bot.id).json_body["data"];
    EXPECT_EQ(b["isBot"], true);
    EXPECT_EQ(b["bot"]["short_description"], "helps");
    EXPECT_EQ(
        svc.get("/api/v1/users/" + bob.id + "/basic", alice.token).json_body["data"]["nickname"],
        "Bobby");

    // Nobody makes themself a bot through the profile.
    svc.put("/api/v1/users/profile", {{"profile", {{"isBot", true}}}}, bob.token);
    // The update's own reply is not checked; what counts is that Bob's card still says he is no
    // bot.
    EXPECT_EQ(card(alice, bob.id).json_body["data"]["isBot"], false);
    // The user search leaves bots out unless asked.
    EXPECT_EQ(svc.get("/api/v1/users/search?q=helper", alice.token).json_body["data"].size(), 0u);
    EXPECT_EQ(svc.get("/api/v1/users/search?q=helper&includeBots=true", alice.token)
                  .json_body["data"]
                  .size(),
              1u);
    // Bobcat matches the text too but is not Alice's friend, so the friends scope leaves one hit.
    EXPECT_EQ(
        svc.get("/api/v1/users/search?q=bob&scope=friends", alice.token).json_body["data"].size(),
        1u);
}

TEST_F(Friends, ProfileChangesReachFriends) {
    // The friendship has to exist first, as it is what makes Bob a receiver of Alice's change.
    befriend(alice, bob);
    auto ws = svc.socket(bob.token);
    ASSERT_EQ(svc.put("/api/v1/users/profile", {{"nickname", "Alicia"}}, alice.token).status, 200u);
    auto f = ws->next_of("user.profile.updated");
    ASSERT_TRUE(f);
    EXPECT_EQ((*f)["data"]["userId"], alice.id);
    EXPECT_EQ((*f)["data"]["nickname"], "Alicia");
}

TEST_F(Friends, OwnRecordEditsOnlyNameAndSignature) {
    befriend(alice, bob);
    auto ws = svc.socket(bob.token);
    const std::string own = "/api/v1/users/" + alice.id;
    // The padded nickname is stored trimmed. The email and role are ignored without an error: the
    // call answers 200 and the record read below keeps both as they were.
    auto r = svc.put(own, {{"nickname", "  Alicia  "}, {"signature", "hi"}, {"email", "x@example.test"},
                           {"role", "admin"}},
                     alice.token);
    ASSERT_EQ(r.status, 200u);
    EXPECT_EQ(r.json_body["data"]["nickname"], "Alicia");
    // The push carries the trimmed name, the same value the reply gives.
    auto f = ws->next_of("user.profile.updated");
    ASSERT_TRUE(f);
    EXPECT_EQ((*f)["data"]["nickname"], "Alicia");
    json me = svc.get("/api/v1/users/me", alice.token).json_body["data"];
    EXPECT_EQ(me["email"], "alice@example.test");
    EXPECT_NE(me["role"], "admin");
    EXPECT_EQ(svc.get("/api/v1/users/" + alice.id, bob.token).json_body["data"]["nickname"], "Alicia");

    struct Case {
        const char* what;
        std::string path;
        json body;
        unsigned status;
    };
    // Eleven ideographs are refused here and ten accepted after the loop, which fixes the upper
    // bound. A signature that is too long answers 413, while a bad name answers 400.
    for (const Case& c : std::vector<Case>{
             {"another user's id", "/api/v1/users/" + bob.id, {{"nickname", "Mallory"}}, 403},
             {"a name one wide", own, {{"nickname", "a"}}, 400},
             {"eleven ideographs", own, {{"nickname", "一二三四五六七八九十百"}}, 400},
             {"a signature of 201", own, {{"signature", std::string(201, 's')}}, 413},
         }) {
        EXPECT_EQ(svc.put(c.path, c.body, alice.token).status, c.status) << c.what;
    }
    EXPECT_EQ(svc.put(own, {{"nickname", "一二三四五六七八九十"}}, alice.token).status, 200u);
    // The refused edit of Bob's record must have left his nickname alone.
    EXPECT_EQ(svc.get("/api/v1/users/" + bob.id, alice.token).json_body["data"]["nickname"], "Bobby");
}
