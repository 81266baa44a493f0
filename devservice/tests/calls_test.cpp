// Call signalling reaches only the other party of a private conversation, stamped with the
// sender; a blocker never hears an offer and the caller is refused; TURN credentials come only
// from settings; call feedback is checked and kept per caller, across restarts.
#include "test_support.hpp"

using namespace velnor::ds;
using namespace velnor::ds::testing;
using namespace std::chrono_literals;

namespace {

// Three users are the least these rules need: a caller, the peer, and a third who must hear
// nothing. Sockets are opened inside the tests, after the conversations exist.
class Calls : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"alice", "bob", "carol"}) {
            // The nickname differs from the username, so a test can tell which of the two is put
            // on an offer.
            svc.create_user({{"username", name}, {"password", "abc123"}, {"nickname", std::string(name) + "-nick"}});
        }
        alice = svc.sign_in("alice", "a-device");
        bob = svc.sign_in("bob", "b-device");
        carol = svc.sign_in("carol", "c-device");
    }
    // Gives the conversation id that every call frame must name. Turning the JSON value into a
    // string throws if the reply holds no id, which ends the test there.
    std::string private_chat(const User& from, const User& to) {
        auto r = svc.post("/api/v1/messages/conversations/private", {{"targetUserId", to.id}}, from.token);
        EXPECT_EQ(r.status, 200u) << r.body;
        return r.json_body["data"]["conversationId"];
    }
    // The owner is known from the token, so the member list names only the others.
    std::string group_chat(const User& owner, const std::vector<User>& members) {
        json ids = json::array();
        for (const auto& m : members) ids.push_back(m.id);
        auto r = svc.post("/api/v1/messages/conversations/group", {{"name", "组"}, {"memberIds", ids}}, owner.token);
        EXPECT_EQ(r.status, 200u) << r.body;
        return r.json_body["data"]["conversationId"];
    }
    // The envelope used for everything sent over a socket: a type, and the data that belongs to
    // it.
    static json frame(const std::string& type, json data) { return {{"type", type}, {"data", std::move(data)}}; }
    // The next call frame, skipping anything else the service sends (presence and the like).
    static std::optional<json> next_call(WsClient& ws, std::chrono::milliseconds wait = 2s) {
        // The deadline is fixed once, so skipped frames use up the wait instead of starting it
        // again. The steady clock is real time, untouched by changes to the system clock.
        auto until = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < until) {
            auto f = ws.next(std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()));
            if (!f) return std::nullopt;
            // rfind with position 0 can match only at the start, which makes this a plain prefix
            // test.
            if ((*f)["type"].get<std::string>().rfind("webrtc:", 0) == 0) return f;
        }
        return std::nullopt;
    }
    TestService svc;
    User alice, bob, carol;
};

TEST_F(Calls, RelaysToThePeerOnlyWithTheSenderStamped) {
    std::string chat = private_chat(alice, bob);
    // Needed for the self-call below: alice is a true member here, so that offer can only be
    // dropped because she names herself.
    std::string other = private_chat(alice, carol);
    std::string group = group_chat(alice, {bob, carol});
    auto a = svc.socket(alice.token);
    auto b = svc.socket(bob.token);
    auto c = svc.socket(carol.token);

    // A forged sender is replaced; the offer carries the caller's name and avatar.
    a->send(frame("webrtc:offer", {{"conversationId", chat}, {"targetUserId", bob.id}, {"senderId", carol.id},
                                   {"offer", {{"type", "offer"}, {"sdp", "v=0"}}}, {"callType", "audio"}}));
    auto offer = next_call(*b);
    ASSERT_TRUE(offer);
    EXPECT_EQ((*offer)["type"], "webrtc:offer");
    EXPECT_EQ((*offer)["data"]["senderId"], alice.id);
    EXPECT_EQ((*offer)["data"]["senderName"], "alice-nick");
    // The session description reaches the peer as it was sent; the service fills in the sender's
    // fields around it.
    EXPECT_EQ((*offer)["data"]["offer"]["sdp"], "v=0");
    EXPECT_EQ((*offer)["data"]["callType"], "audio");

    b->send(frame("webrtc:answer", {{"conversationId", chat}, {"targetUserId", alice.id}, {"senderName", "forged"},
                                    {"answer", {{"type", "answer"}, {"sdp", "v=0"}}}}));
    auto answer = next_call(*a);
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["type"], "webrtc:answer");
    EXPECT_EQ((*answer)["data"]["senderId"], bob.id);
    // An answer carries no name at all, so the forged one is removed and not swapped for the true
    // one as in an offer.
    EXPECT_FALSE((*answer)["data"].contains("senderName"));

    // Dropped: a stranger to the conversation, a target who is not the peer, a group, oneself.
    struct Case {
        // Borrowed from the socket handles above, which outlive the loop.
        WsClient* from;
        std::string conversation;
        std::string target;
    };
    // Each row is wrong in one way. Carol is a real user and has her own chat with alice, but is
    // not the peer in this one. The last row, with an empty conversation id, is dropped as well.
    for (const Case& k : std::vector<Case>{{c.get(), chat, bob.id},
                                           {a.get(), chat, carol.id},
                                           {a.get(), group, bob.id},
                                           {a.get(), other, alice.id},
                                           {a.get(), "", bob.id}}) {
        k.from->send(frame("webrtc:offer", {{"conversationId", k.conversation}, {"targetUserId", k.target}, {"offer", {{"sdp", "x"}}}}));
    }
    // The earlier offer and answer were already read, so any call frame now would come from the
    // dropped offers. The senders are checked too: a drop is silent and brings no refusal back.
    for (auto* ws : {a.get(), b.get(), c.get()}) EXPECT_FALSE(next_call(*ws, 400ms)) << "nothing relayed";

    auto counts = svc.get("/__test/calls/frames?username=alice").json_body["data"]["frames"];
    // Alice sent five offers and four were dropped, so the count takes in only relayed frames and
    // is kept under the sender. Comparing the whole object also rules out other frame types.
    EXPECT_EQ(counts, json({{"webrtc:offer", 1}}));
    EXPECT_EQ(svc.get("/__test/calls/frames?username=bob").json_body["data"]["frames"], json({{"webrtc:answer", 1}}));
}

TEST_F(Calls, AnOfferToSomeoneWhoBlockedTheCallerIsRefusedForThem) {
    std::string chat = private_chat(alice, bob);
    // The block is made after the conversation exists, and runs one way: bob blocks alice.
    svc.post("/__test/blocks", {{"username", "bob"}, {"blocked", "alice"}});
    auto a = svc.socket(alice.token);
    auto b = svc.socket(bob.token);
    a->send(frame("webrtc:offer", {{"conversationId", chat}, {"targetUserId", bob.id}, {"offer", {{"sdp", "x"}}}}));
    auto reply = next_call(*a);
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["type"], "webrtc:call-reject");
    EXPECT_EQ((*reply)["data"]["conversationId"], chat);
    // The refusal is stamped with bob's id, so to alice it has the form of a reject from bob
    // himself.
    EXPECT_EQ((*reply)["data"]["senderId"], bob.id);
    EXPECT_FALSE(next_call(*b, 400ms)) << "the blocker hears nothing";
    // The blocker may still call the one they blocked.
    b->send(frame("webrtc:offer", {{"conversationId", chat}, {"targetUserId", alice.id}, {"offer", {{"sdp", "x"}}}}));
    // The next call frame alice gets is bob's offer, which also shows that her refused call
    // brought her a single reject.
    auto offer = next_call(*a);
    ASSERT_TRUE(offer);
    EXPECT_EQ((*offer)["type"], "webrtc:offer");
}

TEST_F(Calls, TurnCredentialsComeOnlyFromTheSetting) {
    EXPECT_EQ(svc.get("/api/v1/turn/credentials").status, 401u);
    auto none = svc.get("/api/v1/turn/credentials", alice.token);
    ASSERT_EQ(none.status, 200u);
    // Having no TURN setting is a normal state: the reply is 200 with enabled false, unlike the
    // 503 for a failure below.
    EXPECT_EQ(none.json_body["data"]["enabled"], false);

    // The inner braces around one string make a JSON array of one element, which urls[0] reads
    // back.
    svc.post("/__test/turn", {{"urls", {"turn:127.0.0.1:3478"}}, {"username", "u"}, {"credential", "p"}, {"ttl", 30}, {"source", "test"}});
    auto set = svc.get("/api/v1/turn/credentials", alice.token).json_body["data"];
    EXPECT_EQ(set["enabled"], true);
    EXPECT_EQ(set["urls"][0], "turn:127.0.0.1:3478");
    EXPECT_EQ(set["ttl"], 30);
    EXPECT_EQ(set["source"], "test");

    svc.post("/__test/turn", {{"failure", true}});
    EXPECT_EQ(svc.get("/api/v1/turn/credentials", alice.token).status, 503u);
    // An empty object clears the setting, the failure flag included, and the reply goes back to
    // enabled false.
    svc.post("/__test/turn", json::object());
    EXPECT_EQ(svc.get("/api/v1/turn/credentials", alice.token).json_body["data"]["enabled"], false);
}

TEST_F(Calls, FeedbackIsCheckedAndKeptPerCaller) {
    // The valid body from which the refused ones are made. The spaces around the text are there to
    // be trimmed, and the conversation id need not belong to a real conversation.
    json good = {{"conversationId", "c1"}, {"targetUserId", bob.id}, {"rating", 4}, {"text", "  清楚  "}, {"duration", 65}, {"callType", "video"}};
    EXPECT_EQ(svc.post("/api/v1/messages/call-feedback", good).status, 401u);
    ASSERT_EQ(svc.post("/api/v1/messages/call-feedback", good, alice.token).status, 200u);

    struct Bad {
        const char* what;
        json patch;
    };
    for (const Bad& bad : std::vector<Bad>{{"no rating", {{"rating", nullptr}}},
                                           {"rating 0", {{"rating", 0}}},
                                           {"rating 6", {{"rating", 6}}},
                                           {"rating 2.5", {{"rating", 2.5}}},
                                           {"rating text", {{"rating", "5"}}},
                                           {"negative duration", {{"duration", -1}}},
                                           {"unknown call type", {{"callType", "fax"}}},
                                           {"text not text", {{"text", 5}}}}) {
        json body = good;
        // In a JSON merge patch a null removes the key, so the first row tests a missing rating
        // and not a null one. The other rows replace a single value and leave the rest valid.
        body.merge_patch(bad.patch);
        // contains has to come first: operator[] on a const json must not be given a key that is
        // absent.
        if (bad.patch.contains("rating") && bad.patch["rating"].is_null()) body.erase("rating");
        EXPECT_EQ(svc.post("/api/v1/messages/call-feedback", body, alice.token).status, 400u) << bad.what;
    }
    json long_text = good;
    long_text["text"] = std::string(501, 'x');
    // Text that is too long has its own status, 413, apart from the 400 for a malformed field. 500
    // characters are still accepted.
    EXPECT_EQ(svc.post("/api/v1/messages/call-feedback", long_text, alice.token).status, 413u);
    long_text["text"] = std::string(500, 'x');
    EXPECT_EQ(svc.post("/api/v1/messages/call-feedback", long_text, alice.token).status, 200u);

    auto kept = svc.get("/__test/calls/feedback?username=alice").json_body["data"]["feedback"];
    // Only the two accepted bodies were stored, oldest first; the refused ones left nothing
    // behind.
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0]["text"], "清楚");
    EXPECT_EQ(kept[0]["rating"], 4);
    EXPECT_EQ(kept[0]["callType"], "video");
    EXPECT_TRUE(svc.get("/__test/calls/feedback?username=bob").json_body["data"]["feedback"].empty());

    // Kept in the folder: a restart loses none, and only the newest 100 per caller stay.
    svc.restart();
    kept = svc.get("/__test/calls/feedback?username=alice").json_body["data"]["feedback"];
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[1]["text"], std::string(500, 'x'));
    // Signs in again after the restart, so the loop works with a fresh token.
    alice = svc.sign_in("alice", "a-device");
    // The two kept entries and these 100 make 102, so the cap of 100 pushes out the two oldest.
    // The duration numbers each entry: 0 must then be first and 99 last. It also shows that a
    // duration of 0 is valid.
    for (int i = 0; i < 100; ++i) {
        json body = good;
        body["duration"] = i;
        ASSERT_EQ(svc.post("/api/v1/messages/call-feedback", body, alice.token).status, 200u);
    }
    kept = svc.get("/__test/calls/feedback?username=alice").json_body["data"]["feedback"];
    ASSERT_EQ(kept.size(), 100u);
    EXPECT_EQ(kept[0]["duration"], 0);
    EXPECT_EQ(kept[99]["duration"], 99);
}

}  // namespace
