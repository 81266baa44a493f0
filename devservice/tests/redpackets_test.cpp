// Red packets over HTTP: the service debits once per key, posts the packet message and the claim
// notices, lets members only claim one share each, and gives the rest back once after expiry.
// Clients cannot write a packet summary themselves.
#include "test_support.hpp"

using namespace velnor::ds;
using namespace velnor::ds::testing;

namespace {

// Five accounts with fixed parts: alice pays and starts with 1000 points, bob is her private peer,
// bob, carol and dave are in her group, and erin is in neither conversation and serves as the
// outsider. The exact balances in the tests rest on these starting values.
class RedPackets : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"alice", "bob", "carol", "dave", "erin"}) svc.create_user({{"username", name}, {"password", "abc123"}});
        alice = svc.sign_in("alice");
        bob = svc.sign_in("bob");
        carol = svc.sign_in("carol");
        dave = svc.sign_in("dave");
        erin = svc.sign_in("erin");
        // A failed ASSERT in SetUp keeps the test body from running, so no test goes on with an
        // unfunded wallet or a missing conversation.
        ASSERT_EQ(svc.post("/__test/wallet/credit", {{"username", "alice"}, {"amount", 1000}}).status, 200u);
        auto p = svc.post("/api/v1/messages/conversations/private", {{"targetUserId", bob.id}}, alice.token);
        ASSERT_EQ(p.status, 200u) << p.body;
        json pd = p.json_body["data"];
        // The conversation's id is accepted under either of two keys, conversationId first.
        chat = pd.contains("conversationId") ? pd["conversationId"].get<std::string>() : pd["id"].get<std::string>();
        // Alice is not in memberIds; as the creator she belongs to the group anyway, and the tests
        // below have her post packets in it.
        auto g = svc.post("/api/v1/groups", {{"name", "Four"}, {"type", "private"}, {"memberIds", {bob.id, carol.id, dave.id}}}, alice.token);
        ASSERT_EQ(g.status, 200u) << g.body;
        group = g.json_body["data"]["conversationId"];
    }
    // Goes through the user's own session, so after the clock has moved a day the user must sign
    // in again before this is called.
    int64_t balance(const User& u) { return svc.get("/api/v1/wallet/balance", u.token).json_body["data"]["balance"]; }
    Reply create(const User& who, json body) { return svc.post("/api/v1/redpackets", body, who.token); }
    Reply claim(const User& who, const std::string& id) { return svc.post("/api/v1/redpackets/" + id + "/claim", json::object(), who.token); }
    // Returns the view of one member, 50 messages at most, which is ample for the few each test
    // posts.
    json history(const User& who, const std::string& conversation) {
        return svc.get("/api/v1/messages/history?conversationId=" + conversation + "&limit=50", who.token).json_body["data"]["messages"];
    }
    // The messages of a conversation that carry a packet summary.
    std::vector<json> packet_messages(const User& who, const std::string& conversation) {
        std::vector<json> out;
        for (const auto& m : history(who, conversation)) {
            // The order of the two checks matters: m is const, and reading a key that a const JSON
            // object lacks is undefined behaviour.
            if (m.contains("metadata") && m["metadata"].contains("redPacket")) out.push_back(m);
        }
        return out;
    }

    TestService svc;
    User alice, bob, carol, dave, erin;
    std::string chat, group;
};

}  // namespace

TEST_F(RedPackets, APrivatePacketIsClaimedOnceByThePeerAndItsMessageFollows) {
    // The cover text has a space on each side, and the reply below must show it trimmed.
    json body = {{"conversationId", chat}, {"amount", 100}, {"count", 1}, {"coverText", " 新年快乐 "}, {"idempotencyKey", "rp-1"}};
    auto made = create(alice, body);
    ASSERT_EQ(made.status, 200u) << made.body;
    std::string id = made.json_body["data"]["id"];
    EXPECT_EQ(made.json_body["data"]["coverText"], "新年快乐");
    // A lost reply retried with the same key gives the same packet and debits nothing more.
    auto again = create(alice, body);
    EXPECT_EQ(again.json_body["data"]["id"], id);
    EXPECT_EQ(balance(alice), 900);
    ASSERT_EQ(packet_messages(bob, chat).size(), 1u);

    // An outsider may neither read nor claim. Alice is in the chat but gets the same 403, since
    // the sender of a private packet cannot take it back by claiming.
    EXPECT_EQ(svc.get("/api/v1/redpackets/" + id, erin.token).status, 403u);
    EXPECT_EQ(claim(erin, id).status, 403u);
    EXPECT_EQ(claim(alice, id).status, 403u);
    // canClaim is worked out for the one who asks: bob is the peer and has not claimed yet.
    json seen = svc.get("/api/v1/redpackets/" + id, bob.token).json_body["data"];
    EXPECT_TRUE(seen["canClaim"].get<bool>());
    auto got = claim(bob, id);
    ASSERT_EQ(got.status, 200u) << got.body;
    // With a count of 1 the first claim takes the full 100 and leaves no share, so the status goes
    // straight to claimed.
    EXPECT_EQ(got.json_body["data"]["myClaimAmount"], 100);
    EXPECT_EQ(got.json_body["data"]["status"], "claimed");
    // The second try is a conflict and pays nothing: alice's 900 and bob's 100 still add up to the
    // 1000 credited at the start.
    EXPECT_EQ(claim(bob, id).status, 409u);
    EXPECT_EQ(balance(alice), 900);
    EXPECT_EQ(balance(bob), 100);

    // The stored summary now says claimed, and a claim notice was posted.
    auto msgs = packet_messages(alice, chat);
    // Still one message, so the claim changed the summary in place and did not post a second
    // packet.
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0]["metadata"]["redPacket"]["status"], "claimed");
    EXPECT_EQ(msgs[0]["metadata"]["redPacket"]["remainingCount"], 0);
    bool notice = false;
    for (const auto& m : history(alice, chat)) {
        // The type is checked first because only then is content indexed as an object; the content
        // of another message may be plain text, and indexing that by key throws.
        if (m["messageType"] == "system" && m["content"]["system"]["action"] == "red_packet_claim") notice = true;
    }
    EXPECT_TRUE(notice);
}

TEST_F(RedPackets, CreationIsRefusedWithoutMovingPoints) {
    struct Case {
        // Each refused row has its own key, or none, so no refusal can come from a key conflict.
        // 1001 is one point over the balance, and 3 points cannot give 5 shares of at least 1. In
        // the last row 101 shares of 1 point need only 101 points, so the share count is the
        // reason and not the balance.
        const char* what;
        json body;
        unsigned status;
    } cases[] = {
        {"private count 2", {{"conversationId", chat}, {"amount", 10}, {"count", 2}, {"idempotencyKey", "a"}}, 400},
        {"more than the balance", {{"conversationId", chat}, {"amount", 1001}, {"count", 1}, {"idempotencyKey", "b"}}, 400},
        {"lucky total below the count", {{"conversationId", group}, {"type", "lucky"}, {"totalAmount", 3}, {"amount", 3}, {"count", 5}, {"idempotencyKey", "c"}}, 400},
        {"amount as text", {{"conversationId", chat}, {"amount", "12a"}, {"count", 1}, {"idempotencyKey", "d"}}, 400},
        {"no key", {{"conversationId", chat}, {"amount", 10}, {"count", 1}}, 400},
        {"a cover past 50 characters", {{"conversationId", chat}, {"amount", 10}, {"count", 1}, {"coverText", std::string(51, 'x')}, {"idempotencyKey", "e"}}, 400},
        {"a stranger's conversation", {{"conversationId", group}, {"amount", 10}, {"count", 1}, {"idempotencyKey", "f"}}, 403},
        {"over the group limit", {{"conversationId", group}, {"amount", 1}, {"count", 101}, {"idempotencyKey", "g"}}, 400},
    };
    for (const auto& c : cases) {
        // The sender is picked by the row's text, so renaming that row must be matched here. Erin
        // has no points either; the 403 shows that membership is answered ahead of the empty
        // wallet.
        const User& who = std::string(c.what) == "a stranger's conversation" ? erin : alice;
        EXPECT_EQ(create(who, c.body).status, c.status) << c.what;
    }
    EXPECT_EQ(balance(alice), 1000);
    // The same key with another body is a conflict.
    ASSERT_EQ(create(alice, {{"conversationId", chat}, {"amount", 10}, {"count", 1}, {"idempotencyKey", "k"}}).status, 200u);
    EXPECT_EQ(create(alice, {{"conversationId", chat}, {"amount", 11}, {"count", 1}, {"idempotencyKey", "k"}}).status, 409u);
    EXPECT_EQ(balance(alice), 990);

    // The configured limits are the service's too.
    ASSERT_EQ(svc.post("/__test/config", {{"key", "wallet"}, {"value", {{"redPacketMaxAmount", 50}}}}).status, 200u);
    EXPECT_EQ(create(alice, {{"conversationId", chat}, {"amount", 51}, {"count", 1}, {"idempotencyKey", "m"}}).status, 400u);
}

TEST_F(RedPackets, ALuckyGroupPacketIsSplitClaimedAndItsRestRefundedOnce) {
    // A lucky packet's total is shared out unevenly, so the test checks bounds and not exact
    // shares.
    auto made = create(alice, {{"conversationId", group}, {"type", "lucky"}, {"totalAmount", 10}, {"amount", 10}, {"count", 3}, {"idempotencyKey", "g1"}});
    ASSERT_EQ(made.status, 200u) << made.body;
    std::string id = made.json_body["data"]["id"];
    int64_t b = claim(bob, id).json_body["data"]["myClaimAmount"];
    int64_t c = claim(carol, id).json_body["data"]["myClaimAmount"];
    EXPECT_GE(b, 1);
    EXPECT_GE(c, 1);
    // Each share holds at least 1 point, so with the third still unclaimed the first two can take
    // 9 of the 10 at most.
    EXPECT_LE(b + c, 9);
    EXPECT_EQ(claim(erin, id).status, 403u);

    // The hook ends the packet without moving the clock, so the sessions stay valid. The first
    // call refunds the rest; the second succeeds but reports that nothing was refunded.
    auto expired = svc.post("/__test/redpackets/" + id + "/expire", json::object());
    ASSERT_EQ(expired.status, 200u) << expired.body;
    EXPECT_TRUE(expired.json_body["data"]["refunded"].get<bool>());
    EXPECT_FALSE(svc.post("/__test/redpackets/" + id + "/expire", json::object()).json_body["data"]["refunded"].get<bool>());
    // Dave is a member and has not claimed, so only the expiry stands in his way: 410, not 403 or
    // 409.
    EXPECT_EQ(claim(dave, id).status, 410u);
    // The debit of 10 comes back less what was claimed. With shares of 4 and 3, for example, 990 +
    // 3 = 993, which is 1000 - 4 - 3.
    EXPECT_EQ(balance(alice), 1000 - b - c);
    json after = svc.get("/api/v1/redpackets/" + id, dave.token).json_body["data"];
    EXPECT_EQ(after["status"], "refunded");
    EXPECT_FALSE(after["canClaim"].get<bool>());
    // The refund keeps the record of the two claims.
    EXPECT_EQ(after["claims"].size(), 2u);
    // at(0) throws on an empty list, where plain indexing would be undefined, so a lost packet
    // message fails the test cleanly.
    EXPECT_EQ(packet_messages(dave, group).at(0)["metadata"]["redPacket"]["status"], "refunded");
}

TEST_F(RedPackets, PacketsRunOutAfterADayWithoutTheHook) {
    // Without a type the amount is per share: 3 shares of 5 debit 15 and leave alice 985. Bob
    // takes one share, and the other two bring 10 back, which gives the 995 below.
    auto made = create(alice, {{"conversationId", group}, {"amount", 5}, {"count", 3}, {"idempotencyKey", "d1"}});
    std::string id = made.json_body["data"]["id"];
    ASSERT_EQ(claim(bob, id).status, 200u);
    // One day with no margin added, so the packet must count as over as soon as 24 hours have
    // passed.
    svc.advance(24 * 3600);
    carol = svc.sign_in("carol", "device-2");  // the day also ended the sessions' tokens
    alice = svc.sign_in("alice", "device-2");
    // Reading the balance is enough for the rest to be back.
    EXPECT_EQ(balance(alice), 995);
    // Carol's share was never taken, but the time is up; the new sign-in makes sure the answer is
    // about the packet and not about her session.
    EXPECT_EQ(claim(carol, id).status, 410u);
}

TEST_F(RedPackets, TheServiceRefundsAnExpiredPacketOnItsOwnWithoutARead) {
    auto made = create(alice, {{"conversationId", group}, {"amount", 5}, {"count", 3}, {"idempotencyKey", "t1"}});
    std::string id = made.json_body["data"]["id"];
    ASSERT_EQ(claim(bob, id).status, 200u);
    // Opened before the clock moves: a ticket needs a valid session, and the day ends these. The
    // open sockets themselves must last beyond that to get the frames.
    auto alice_ws = svc.socket(alice.token);
    auto dave_ws = svc.socket(dave.token);
    svc.advance(24 * 3600);
    // Nobody reads anything: the members' copies still learn that the rest went back.
    for (auto* ws : {alice_ws.get(), dave_ws.get()}) {
        std::optional<json> refunded;
        // Other updates of the message may come first, so the loop reads on until one says
        // refunded. Each wait lasts up to 8 seconds; a timeout ends the loop with refunded still
        // empty, and the check after it fails.
        while (auto f = ws->next_of("message_updated", std::chrono::seconds(8))) {
            if ((*f)["data"]["metadata"]["redPacket"]["status"] == "refunded") {
                refunded = f;
                break;
            }
        }
        ASSERT_TRUE(refunded) << "no refund frame";
        EXPECT_EQ((*refunded)["data"]["metadata"]["redPacket"]["redPacketId"], id);
    }
    // Alice reads her balance only after both frames have come, so this read cannot be what set
    // off the refund.
    alice = svc.sign_in("alice", "device-2");
    EXPECT_EQ(balance(alice), 995);
    // The hook finds nothing left to give back, so the service's own refund and the hook cannot
    // both pay.
    EXPECT_FALSE(svc.post("/__test/redpackets/" + id + "/expire", json::object()).json_body["data"]["refunded"].get<bool>());
}

TEST_F(RedPackets, ClientsCannotWriteAPacketSummary) {
    // Passed off as a pending packet. The note next to it is ordinary metadata, so the message has
    // something besides the summary.
    json fake = {{"redPacketId", "x"}, {"status", "pending"}, {"amount", 999999}};
    auto sent = svc.post("/api/v1/messages/send",
                         {{"conversationId", chat}, {"messageType", "text"}, {"content", "hi"}, {"metadata", {{"redPacket", fake}, {"note", 1}}}},
                         alice.token);
    ASSERT_EQ(sent.status, 200u) << sent.body;
    // The message is accepted and the summary dropped, so a client that sends one gets no error.
    EXPECT_FALSE(sent.json_body["data"]["metadata"].contains("redPacket"));
    // The message's id is read from either of two keys, id or _id.
    std::string mid = sent.json_body["data"]["id"].is_string() ? sent.json_body["data"]["id"].get<std::string>() : sent.json_body["data"]["_id"].get<std::string>();
    // Tries the same through an edit. Its status is not checked, only the result: bob's history
    // must hold no message with a summary, whether the edit was refused or stored without it.
    auto edited = svc.call("PUT", "/api/v1/messages/" + mid, {{"content", "hi!"}, {"metadata", {{"redPacket", fake}}}},
                           {{"Authorization", "Bearer " + alice.token}});
    EXPECT_TRUE(packet_messages(bob, chat).empty()) << edited.body;
}
