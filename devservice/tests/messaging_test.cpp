// Sending, fan-out, offline sync, history forms, refusals, and the delivery, read and typing
// relays, against a real service with real sockets.
#include <set>

#include "ids.hpp"
#include "test_support.hpp"

using namespace velnor::ds;
using namespace velnor::ds::testing;
using namespace std::chrono_literals;

namespace {

// Drives the chat routes and socket relays of a running service as three signed-in users, and
// checks both the HTTP replies and the frames that reach each socket. SetUp provides accounts and
// tokens; the helpers open conversations, send and read history over HTTP, as a client would. A
// test opens its sockets before the action whose pushes it wants to see and reads frames in
// arrival order, so a frame left unread would be taken for the answer to a later step. Silence is
// checked by waiting briefly for a frame that must not come.
class Chat : public ::testing::Test {
  protected:
    // A second device name gives the same account another token, which is how the tests tell the
    // acting device from the user's other devices.
    User sign_in(const std::string& name, const std::string& device = "d1") { return svc.sign_in(name, device); }
    // The accounts have to exist before anyone signs in, and the ids and tokens kept here are what
    // the other helpers send.
    void SetUp() override {
        for (const char* name : {"alice", "bob", "carol"}) {
            svc.create_user({{"username", name}, {"password", "abc123"}});
        }
        alice = sign_in("alice");
        bob = sign_in("bob");
        carol = sign_in("carol");
    }
    // EXPECT is used because ASSERT cannot return from a function with a result. After a refusal
    // the missing id is a JSON null, and converting that to std::string throws, which also ends
    // the test.
    std::string private_chat(const User& from, const User& to) {
        auto r = svc.post("/api/v1/messages/conversations/private", {{"targetUserId", to.id}},
                          from.token);
        EXPECT_EQ(r.status, 200u) << r.body;
        return r.json_body["data"]["conversationId"];
    }
    // The owner is not put in memberIds, yet belongs to the group: carol sends to a group she
    // created with bob as its sole listed member.
    std::string group_chat(const User& owner, const std::vector<User>& members) {
        json ids = json::array();
        for (const auto& m : members) ids.push_back(m.id);
        auto r = svc.post("/api/v1/messages/conversations/group",
                          {{"name", "项目组"}, {"memberIds", ids}}, owner.token);
        EXPECT_EQ(r.status, 200u) << r.body;
        return r.json_body["data"]["conversationId"];
    }
    // Returns the reply unchecked so that refusal tests can read its status and error code.
    Reply send(const User& from, const std::string& conversation, const std::string& text,
               const std::string& client_id = {}, const json& extra = json::object()) {
        json body = {{"conversationId", conversation}, {"content", text}, {"messageType", "text"}};
        if (!client_id.empty()) body["clientMsgId"] = client_id;
        // Applied last, so extra replaces the defaults: {"messageType": "image"} overrides "text",
        // and a "content" object overrides the text argument.
        for (const auto& [k, v] : extra.items()) body[k] = v;
        return svc.post("/api/v1/messages/send", body, from.token);
    }
    // The data holds "messages" plus "pagination" for page queries or "context" for queries around
    // a message or cursor.
    json history(const User& who, const std::string& query) {
        auto r = svc.get("/api/v1/messages/history?" + query, who.token);
        EXPECT_EQ(r.status, 200u) << r.body;
        return r.json_body["data"];
    }
    // Keeps the order of the page, so comparing the result checks the sorting as well as which
    // messages came back.
    static std::vector<int64_t> sequences(const json& messages) {
        std::vector<int64_t> out;
        for (const auto& m : messages) out.push_back(m["sequence"]);
        return out;
    }

    // Sockets are locals of the test bodies, so they are closed before the fixture destroys the
    // service.
    TestService svc;
    User alice, bob, carol;
};

}  // namespace

TEST_F(Chat, SendStoresAndReachesRecipientsAndTheSendersOtherDevices) {
    User alice_desk = sign_in("alice", "desk");
    std::string chat = private_chat(alice, bob);
    EXPECT_TRUE(is_id(chat));
    // This socket shares its token with the send below, and that is what marks it as the sending
    // device.
    auto a_here = svc.socket(alice.token);       // the sending device
    auto a_desk = svc.socket(alice_desk.token);  // another device of the sender
    auto b1 = svc.socket(bob.token);
    // The same token again: both of bob's sockets must get a copy, so fan-out goes to each
    // connection and not just to each device.
    auto b2 = svc.socket(bob.token);
    auto c = svc.socket(carol.token);

    // The client message id travels as a top-level field but comes back inside metadata, merged
    // with the metadata given here.
    auto r = send(alice, chat, "你好", "temp-1-0", {{"metadata", {{"mentions", json::array()}}}});
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.json_body["message"], "发送成功");
    // A reference into r, which has to stay alive until the timestamp comparison at the end of the
    // test.
    const json& stored = r.json_body["data"];
    EXPECT_TRUE(is_id(stored["id"].get<std::string>()));
    // Sequences count from 1 within a conversation.
    EXPECT_EQ(stored["sequence"], 1);
    EXPECT_EQ(stored["metadata"]["clientMsgId"], "temp-1-0");
    EXPECT_EQ(stored["metadata"]["sequence"], 1);
    EXPECT_EQ(stored["status"], "sent");
    // The service clock counts seconds and message timestamps count milliseconds: a clock of 1000
    // gives 1000000 for the first message in that second.
    EXPECT_EQ(stored["timestamp"], svc.now() * 1000);

    for (auto* ws : {a_desk.get(), b1.get(), b2.get()}) {
        auto f = ws->next();
        // ASSERT, since the lines below dereference the optional.
        ASSERT_TRUE(f.has_value());
        EXPECT_EQ((*f)["type"], "message");
        const json& m = (*f)["data"];
        EXPECT_EQ(m["id"], stored["id"]);
        EXPECT_EQ(m["conversationId"], chat);
        EXPECT_EQ(m["senderId"], alice.id);
        // The request named just the conversation; the service works out the receiver from its
        // members.
        EXPECT_EQ(m["receiverId"], bob.id);
        EXPECT_EQ(m["sender"]["username"], "alice");
        EXPECT_EQ(m["content"], "你好");
        EXPECT_EQ(m["metadata"]["clientMsgId"], "temp-1-0");
    }
    EXPECT_FALSE(a_here->next(200ms).has_value()) << "the sending device has the reply";
    // The 200 ms wait above already gave a stray frame time to arrive, so looking without waiting
    // is enough.
    EXPECT_FALSE(c->next(0ms).has_value()) << "strangers hear nothing";

    // A reply lost on the way back after the message was stored: the resend under the same
    // client message id gets that message; it is stored once and pushed once.
    svc.post("/__test/force-status",
             {{"path", "/messages/send"}, {"status", 503}, {"times", 1}, {"afterRoute", true}});
    // This send uses up the one forced 503, so the resend below gets the real answer.
    EXPECT_EQ(send(alice, chat, "第二条", "temp-2-1").status, 503u);
    // The push shows that the message was stored in spite of the 503, and its id is the one the
    // resend must return.
    auto pushed = b1->next();
    ASSERT_TRUE(pushed.has_value());
    auto again = send(alice, chat, "第二条", "temp-2-1");
    ASSERT_EQ(again.status, 200u) << again.body;
    EXPECT_EQ(again.json_body["data"]["id"], (*pushed)["data"]["id"]);
    // Still 2: the resend did not take a new sequence number.
    EXPECT_EQ(again.json_body["data"]["sequence"], 2);
    // A message stored twice would be pushed a second time here.
    EXPECT_FALSE(b1->next(200ms).has_value());
    // Reads the store through a test route, so a duplicate would show even if history hid it.
    auto all = svc.get("/__test/messages?conversationId=" + chat).json_body["data"]["messages"];
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1]["clientMsgId"], "temp-2-1");
    // Timestamps stay in order within one clock second.
    EXPECT_GT(again.json_body["data"]["timestamp"], stored["timestamp"]);
}

// No conversation is opened first: a send that names a person has to create one, while a send that
// names a group has to find the existing one. Both leave out messageType.
TEST_F(Chat, SendByReceiverOrGroupIdFindsTheConversation) {
    auto by_receiver =
        svc.post("/api/v1/messages/send", {{"receiverId", bob.id}, {"content", "hi"}}, alice.token);
    ASSERT_EQ(by_receiver.status, 200u) << by_receiver.body;
    std::string chat = by_receiver.json_body["data"]["conversationId"];
    // Opened from bob's side, so the pair must match whichever of the two asks.
    EXPECT_EQ(private_chat(bob, alice), chat) << "one private conversation per pair";

    std::string group = group_chat(alice, {bob});
    std::string group_id = svc.get("/api/v1/messages/conversations/" + group, alice.token)
                               .json_body["data"]["groupId"];
    EXPECT_TRUE(is_id(group_id));
    // A group has an id of its own beside its conversation's id, and the two must not be mixed up
    // when sending.
    EXPECT_NE(group_id, group);
    // Sent by bob, a plain member, to show that finding the group does not depend on being its
    // owner.
    auto by_group =
        svc.post("/api/v1/messages/send", {{"groupId", group_id}, {"content", "hi"}}, bob.token);
    ASSERT_EQ(by_group.status, 200u) << by_group.body;
    EXPECT_EQ(by_group.json_body["data"]["conversationId"], group);
    EXPECT_EQ(by_group.json_body["data"]["groupId"], group_id);
}

// Covers the offline path: messages sent while bob has no socket are kept, handed over in capped
// batches when he asks, and dropped from later batches once he acknowledges them.
TEST_F(Chat, ReadyForSyncSendsWhatWasMissedOldestFirstThenSaysTruncated) {
    std::string chat = private_chat(alice, bob);
    std::string group = group_chat(carol, {bob});
    std::vector<std::string> ids;
    for (int i = 1; i <= 5; ++i) {
        // Odd messages go from alice to the private chat and even ones from carol to the group.
        // The private chat then holds sequences 1, 2, 3 and the group 1, 2, so sequence numbers
        // alone cannot give the order expected across conversations.
        const User& from = i % 2 ? alice : carol;
        auto r = send(from, i % 2 ? chat : group, "m" + std::to_string(i));
        ids.push_back(r.json_body["data"]["id"]);
    }
    // A cap below the five waiting messages forces the batch to be cut short.
    svc.post("/__test/ws/sync-cap", {{"cap", 3}});
    auto a = svc.socket(alice.token);
    auto b = svc.socket(bob.token);
    b->send({{"type", "ready_for_sync"}, {"timestamp", 1}});
    // Missed messages use the same frame type as live ones; ids[i] pins both the order and the
    // choice of the oldest three.
    for (int i = 0; i < 3; ++i) {
        auto f = b->next();
        ASSERT_TRUE(f.has_value());
        EXPECT_EQ((*f)["type"], "message");
        EXPECT_EQ((*f)["data"]["id"], ids[i]);
        // Acknowledge: the sender hears it was delivered.
        b->send({{"type", "message.delivered"},
                 {"data",
                  {{"messageId", ids[i]},
                   {"conversationId", (*f)["data"]["conversationId"]},
                   {"senderId", (*f)["data"]["senderId"]}}}});
    }
    // The notice follows the last message of the batch, telling the client that more is waiting.
    auto truncated = b->next();
    ASSERT_TRUE(truncated.has_value());
    EXPECT_EQ((*truncated)["type"], "offline_sync_truncated");

    // Alice hears of her two messages among the first three (1 and 3), not of carol's.
    for (const auto& id : {ids[0], ids[2]}) {
        // The status frames come in the order of bob's acknowledgements, m1 and then m3.
        auto status = a->next();
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ((*status)["type"], "message_status");
        EXPECT_EQ((*status)["data"]["messageId"], id);
        EXPECT_EQ((*status)["data"]["status"], "delivered");
        EXPECT_EQ((*status)["data"]["userId"], bob.id);
    }
    // A status for m2 would show up here; that one belongs to carol.
    EXPECT_FALSE(a->next(200ms).has_value());

    // Only the unacknowledged rest comes next time, and without the truncation notice.
    b->send({{"type", "ready_for_sync"}});
    for (int i = 3; i < 5; ++i) EXPECT_EQ((*b->next())["data"]["id"], ids[i]);
    // Two messages remained and the cap is three, so this batch is complete and no notice follows.
    EXPECT_FALSE(b->next(200ms).has_value());

    // Another device of bob's has acknowledged nothing of its own, but acknowledgements are per
    // user: a third sync finds nothing once all five are acknowledged.
    for (int i = 3; i < 5; ++i) {
        // The message id is enough for an acknowledgement; the conversation and sender given
        // earlier are optional.
        b->send({{"type", "message.delivered"}, {"data", {{"messageId", ids[i]}}}});
    }
    auto other = svc.socket(sign_in("bob", "desk").token);
    other->send({{"type", "ready_for_sync"}});
    EXPECT_FALSE(other->next(300ms).has_value());
    auto page = history(alice, "conversationId=" + chat);
    // The page holds m1, m3 and m5. The last was acknowledged by id alone and must still count as
    // delivered.
    for (const auto& m : page["messages"]) EXPECT_EQ(m["status"], "delivered");
}

// One conversation of ten messages is read by page, by type, around a message and from cursors.
// Whatever the form, a page lists the newest message first.
TEST_F(Chat, HistoryPagesContextAndCursorsNewestFirst) {
    std::string chat = private_chat(alice, bob);
    // Filled in sending order, so sent[i] has sequence i + 1: sent[4] is the 5th message.
    std::vector<json> sent;
    for (int i = 1; i <= 10; ++i) {
        // The image type replaces the default "text" through extra, which leaves sequence 4 as the
        // one match for the type filter below.
        json extra = i == 4 ? json{{"messageType", "image"}, {"imageUrl", "/uploads/4.png"}}
                            : json::object();
        sent.push_back(
            send(i % 2 ? alice : bob, chat, "m" + std::to_string(i), {}, extra).json_body["data"]);
        // Puts a gap in time between sequences 6 and 7, which the timestamp cursors rely on.
        if (i == 6) svc.advance(5);
    }
    std::string q = "conversationId=" + chat;

    // Ten messages at four a page make three pages: 10 to 7, 6 to 3, then 2 and 1.
    auto p1 = history(bob, q + "&page=1&limit=4");
    EXPECT_EQ(sequences(p1["messages"]), (std::vector<int64_t>{10, 9, 8, 7}));
    EXPECT_EQ(
        p1["pagination"],
        (json{{"page", 1}, {"limit", 4}, {"total", 10}, {"totalPages", 3}, {"hasMore", true}}));
    // The last page is short, 10 - 2 * 4 = 2 messages, and reports that nothing follows.
    auto p3 = history(bob, q + "&page=3&limit=4");
    EXPECT_EQ(sequences(p3["messages"]), (std::vector<int64_t>{2, 1}));
    EXPECT_EQ(p3["pagination"]["hasMore"], false);
    // The types form a comma-separated list, and a message matching one of them is enough.
    auto images = history(bob, q + "&messageTypes=image,video");
    EXPECT_EQ(sequences(images["messages"]), (std::vector<int64_t>{4}));
    EXPECT_EQ(images["messages"][0]["imageUrl"], "/uploads/4.png");

    // The anchor, sequence 5, is part of the result and counts towards neither side: 4 and 3
    // before it, 6 and 7 after it.
    auto around =
        history(bob, q + "&messageId=" + sent[4]["id"].get<std::string>() + "&before=2&after=2");
    EXPECT_EQ(sequences(around["messages"]), (std::vector<int64_t>{7, 6, 5, 4, 3}));
    EXPECT_EQ(around["context"]["hasOlder"], true);
    EXPECT_EQ(around["context"]["hasNewer"], true);
    // The cursor carries the lowest and highest sequence returned. Passing 3 back as
    // beforeSequence continues with 2 and 1, as the table below checks.
    EXPECT_EQ(around["context"]["cursor"]["beforeSequence"], 3);
    EXPECT_EQ(around["context"]["cursor"]["afterSequence"], 7);
    // The anchor is the newest message, so the page ends with it on the newer side.
    auto edge = history(bob, q + "&messageId=" + sent[9]["id"].get<std::string>() + "&before=1");
    EXPECT_EQ(sequences(edge["messages"]), (std::vector<int64_t>{10, 9}));
    EXPECT_EQ(edge["context"]["hasNewer"], false);

    // One cursor query with the sequences it must return, and whether messages exist beyond the
    // page on either side.
    struct Cursor {
        std::string query;
        std::vector<int64_t> expected;
        bool older, newer;
    };
    int64_t t7 = sent[6]["timestamp"];
    // Bounds are exclusive and the page takes the messages nearest to the cursor: after 4 with
    // limit 2 gives 5 and 6, not 9 and 10, still listed newest first. An empty page reports the
    // other side too: nothing is newer than 10, but older messages exist. A timestamp in seconds
    // read as milliseconds would fall in January 1970 and match nothing, hence the last row.
    const Cursor cursors[] = {
        {"&beforeSequence=6&limit=3", {5, 4, 3}, true, true},
        {"&beforeSequence=3&limit=5", {2, 1}, false, true},
        {"&afterSequence=4&limit=2", {6, 5}, true, true},
        {"&afterSequence=8&limit=5", {10, 9}, true, false},
        {"&afterSequence=10", {}, true, false},
        {"&beforeSequence=1", {}, false, true},
        // The clock moved 5 s between the 6th and 7th message.
        {"&afterTimestamp=" + std::to_string(t7 - 1), {10, 9, 8, 7}, true, false},
        {"&beforeTimestamp=" + std::to_string(t7) + "&limit=2", {6, 5}, true, true},
        // Seconds are read as seconds.
        {"&beforeTimestamp=" + std::to_string(t7 / 1000), {6, 5, 4, 3, 2, 1}, false, true},
    };
    for (const auto& c : cursors) {
        SCOPED_TRACE(c.query);
        auto page = history(bob, q + c.query);
        EXPECT_EQ(sequences(page["messages"]), c.expected);
        EXPECT_EQ(page["context"]["hasOlder"], c.older);
        EXPECT_EQ(page["context"]["hasNewer"], c.newer);
    }
    // A timestamp query answers with a cursor of another type, so a client can tell it from a
    // sequence cursor.
    EXPECT_EQ(history(bob, q + "&afterTimestamp=1")["context"]["cursor"]["type"], "createdAt");

    // Clearing for oneself hides the past from that user only.
    svc.call("DELETE", "/api/v1/messages/conversations/" + chat + "/messages?onlySelf=true",
             nullptr, {{"Authorization", "Bearer " + bob.token}});
    EXPECT_TRUE(history(bob, q)["messages"].empty());
    // The total is counted per reader, so alice still has all ten.
    EXPECT_EQ(history(alice, q)["pagination"]["total"], 10);
    send(alice, chat, "after the clear");
    // Numbering goes on after a clear: the new message is 11, not 1.
    EXPECT_EQ(sequences(history(bob, q)["messages"]), (std::vector<int64_t>{11}));
    // A message bob has cleared cannot serve him as an anchor either, although alice still has it.
    EXPECT_EQ(
        svc.get("/api/v1/messages/history?" + q + "&messageId=" + sent[0]["id"].get<std::string>(),
                bob.token)
            .status,
        404u);

    struct Bad {
        std::string query;
        unsigned status;
    };
    // A missing conversation or a page that is not a number is a bad request. An id that matches
    // nothing is 404, and so is text that is no id at all.
    const Bad bad[] = {{"", 400},
                       {q + "&page=x", 400},
                       {"conversationId=" + std::string(24, 'f'), 404},
                       {"conversationId=not-an-id", 404}};
    for (const auto& b : bad) {
        EXPECT_EQ(svc.get("/api/v1/messages/history?" + b.query, bob.token).status, b.status)
            << b.query;
    }
    auto stranger = svc.get("/api/v1/messages/history?" + q, carol.token);
    // An existing conversation answers an outsider with 403, unlike the 404 for an unknown one.
    EXPECT_EQ(stranger.status, 403u);
    EXPECT_EQ(stranger.json_body["meta"]["errorCode"], "NOT_PARTICIPANT");
}

// Runs one table of refusals. Each row sets up its cause, sends, checks the answer, removes the
// cause and sends again, so the rows do not affect each other.
TEST_F(Chat, SendRefusalsCarryTheirStatusTextAndCode) {
    std::string chat = private_chat(alice, bob);
    std::string group = group_chat(carol, {alice, bob});
    svc.post("/__test/filtered-words", {{"words", json::array({"违禁词", "BadWord"})}});

    // The causes are held as functions because they change the service's state and must run one
    // row at a time, not while the table is built.
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::function<void()> undo;
        // Points at a fixture member, which outlives the table.
        const User* sender;
        std::string conversation;
        std::string text;
        unsigned status;
        std::string message;
        std::string code;
    };
    // Path and body are captured by value: the arguments are temporaries that are gone by the time
    // the loop calls the function.
    auto hook = [&](const std::string& path, const json& body) {
        return [&, path, body] { svc.call("PATCH", path, body); };
    };
    const std::string members = "/__test/conversations/" + group + "/members/alice";
    // Someone removed from a group gets a different code from someone who was never in the
    // conversation. The filter lists "BadWord" and has to catch "badword", and text made of spaces
    // counts as empty.
    const Case cases[] = {
        {"group disabled", hook("/__test/conversations/" + group, {{"status", "disabled"}}),
         hook("/__test/conversations/" + group, {{"status", "active"}}), &alice, group, "hi", 403,
         "该群已被禁用，无法发送消息", "GROUP_DISABLED"},
        {"group dissolved", hook("/__test/conversations/" + group, {{"status", "dissolved"}}),
         hook("/__test/conversations/" + group, {{"status", "active"}}), &alice, group, "hi", 403,
         "该群组已解散，无法发送消息", "GROUP_DISSOLVED"},
        {"removed from the group", hook(members, {{"active", false}}),
         hook(members, {{"active", true}}), &alice, group, "hi", 403,
         "您已不在该群聊中，无法发送消息", "REMOVED_FROM_CONVERSATION"},
        {"muted in the group",
         [&] { svc.post("/__test/groups/member-status", {{"groupId", group}, {"username", "alice"}, {"status", "muted"}}); },
         [&] { svc.post("/__test/groups/member-status", {{"groupId", group}, {"username", "alice"}, {"status", "active"}}); },
         &alice, group, "hi", 403, "您已被禁言，无法发送消息", "MUTED"},
        {"blocked by the peer",
         [&] {
             svc.post("/__test/blocks", {{"username", "bob"}, {"blocked", "alice"}});
         },
         [&] {
             // The same route lifts the block when "on" is false; left out, it sets the block.
             svc.post("/__test/blocks", {{"username", "bob"}, {"blocked", "alice"}, {"on", false}});
         },
         &alice, chat, "hi", 403, "对方已将你拉黑，无法发送消息", "BLOCKED"},
        {"filtered content", [] {}, [] {}, &alice, chat, "这里有违禁词", 400,
         "消息包含违规内容，无法发送", "CONTENT_FILTERED"},
        {"filtered in any case", [] {}, [] {}, &alice, group, "a badword here", 400,
         "消息包含违规内容，无法发送", "CONTENT_FILTERED"},
        {"outside the conversation", [] {}, [] {}, &carol, chat, "hi", 403, "您不是该会话的参与者",
         "NOT_PARTICIPANT"},
        {"unknown conversation", [] {}, [] {}, &alice, std::string(24, 'e'), "hi", 404,
         "会话不存在", "CONVERSATION_NOT_FOUND"},
        {"empty text", [] {}, [] {}, &alice, chat, "  ", 400, "消息内容不能为空", "EMPTY_CONTENT"},
    };
    // Bob belongs to both the private chat and the group, so this one socket hears whatever either
    // of them lets through.
    auto b = svc.socket(bob.token);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        auto r = send(*c.sender, c.conversation, c.text);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.json_body["success"], false);
        EXPECT_EQ(r.json_body["message"], c.message);
        EXPECT_EQ(r.json_body["meta"]["errorCode"], c.code);
        c.undo();
        // The unknown conversation cannot start working, so that row retries in the private chat.
        // Retries come from alice, who is in both conversations, even where carol was the one
        // refused.
        std::string retry = c.conversation == std::string(24, 'e') ? chat : c.conversation;
        EXPECT_EQ(send(alice, retry, "ok").status, 200u)
            << "sending works again once the cause is gone";
    }
    // Nothing refused was stored or pushed: bob heard only the accepted "ok"s.
    int frames = 0;
    // Drains the socket until 200 ms pass without a frame.
    while (auto f = b->next(200ms)) {
        EXPECT_EQ((*f)["data"]["content"], "ok");
        ++frames;
    }
    // One accepted retry for each of the ten rows; a larger count means a refused message got out,
    // a smaller one that a push was lost.
    EXPECT_EQ(frames, static_cast<int>(std::size(cases)));
    // The conversation and text are valid here, so the refusal can come from the type alone.
    auto bad_type =
        svc.post("/api/v1/messages/send",
                 {{"conversationId", chat}, {"content", "x"}, {"messageType", "exe"}}, alice.token);
    EXPECT_EQ(bad_type.json_body["meta"]["errorCode"], "INVALID_MESSAGE_TYPE");
    auto bad_image = svc.post(
        "/api/v1/messages/send",
        {{"conversationId", chat}, {"messageType", "image"}, {"imageUrl", "javascript:alert(1)"}},
        alice.token);
    EXPECT_EQ(bad_image.json_body["meta"]["errorCode"], "INVALID_IMAGE_URL");
}

// Follows one message from delivery to reading and then typing, with bob on two devices, to check
// which sockets hear of each step and which stay silent.
TEST_F(Chat, DeliveredReadAndTypingReachTheRightSockets) {
    User bob_desk = sign_in("bob", "desk");
    std::string chat = private_chat(alice, bob);
    auto a = svc.socket(alice.token);
    auto b = svc.socket(bob.token);
    auto b_desk = svc.socket(bob_desk.token);
    std::string id = send(alice, chat, "在吗").json_body["data"]["id"];
    // Takes the message itself off both of bob's sockets so that later reads see just what follows
    // it.
    b->next_of("message");
    b_desk->next_of("message");

    b->send({{"type", "message.delivered"},
             {"data", {{"messageId", id}, {"conversationId", chat}, {"senderId", alice.id}}}});
    auto status = a->next();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ((*status)["type"], "message_status");
    EXPECT_EQ((*status)["data"]["status"], "delivered");
    EXPECT_EQ((*status)["data"]["messageId"], id);
    b_desk->send({{"type", "message.delivered"}, {"data", {{"messageId", id}}}});
    EXPECT_FALSE(a->next(200ms).has_value()) << "acknowledged once per user";
    // Nobody acknowledges their own message.
    a->send({{"type", "message.delivered"}, {"data", {{"messageId", id}}}});

    // Delivery is not reading: the message still counts as unread.
    auto unread = svc.get("/api/v1/messages/conversations", bob.token).json_body["data"];
    EXPECT_EQ(unread["conversations"][0]["unreadCount"], 1);

    // Reading on one device: the peer hears of it, the reader's other devices sync.
    auto read = svc.put("/api/v1/messages/conversations/" + chat + "/read",
                        {{"notifyOthers", true}}, bob.token);
    ASSERT_EQ(read.status, 200u) << read.body;
    // A status caused by alice acknowledging her own message would arrive ahead of this frame and
    // fail the type check.
    auto seen = a->next();
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ((*seen)["type"], "message.read");
    EXPECT_EQ((*seen)["data"]["conversationId"], chat);
    EXPECT_EQ((*seen)["data"]["readerId"], bob.id);
    auto sync = b_desk->next();
    ASSERT_TRUE(sync.has_value());
    EXPECT_EQ((*sync)["type"], "conversation_read_sync");
    EXPECT_EQ((*sync)["data"]["conversationId"], chat);
    // The read request carried this socket's token, which makes it the reading device.
    EXPECT_FALSE(b->next(200ms).has_value()) << "the reading device knows already";
    EXPECT_EQ(svc.get("/api/v1/messages/conversations", bob.token)
                  .json_body["data"]["conversations"][0]["unreadCount"],
              0);
    auto page = history(alice, "conversationId=" + chat);
    // Reading replaces the earlier "delivered" status.
    EXPECT_EQ(page["messages"][0]["status"], "read");
    EXPECT_EQ(page["messages"][0]["readBy"], json::array({bob.id}));
    auto readers = svc.get("/api/v1/messages/" + id + "/readers", alice.token).json_body["data"];
    EXPECT_EQ(readers["readCount"], 1);
    // The sender is left out of the count: two people in the chat, one possible reader.
    EXPECT_EQ(readers["totalMembers"], 1);
    EXPECT_EQ(readers["readers"][0]["userId"], bob.id);

    // notifyOthers false keeps the read mark quiet towards the peer.
    send(alice, chat, "再问一次");
    b->next_of("message");
    b_desk->next_of("message");
    svc.put("/api/v1/messages/conversations/" + chat + "/read", {{"notifyOthers", false}},
            bob.token);
    EXPECT_FALSE(a->next(200ms).has_value());
    // The flag concerns the peer; the reader's own devices still have to clear their unread count.
    EXPECT_EQ((*b_desk->next())["type"], "conversation_read_sync");

    // Typing goes to the other members only, as user.typing.
    a->send({{"type", "message.typing"},
             {"data", {{"conversationId", chat}, {"isTyping", true}, {"isAnonymous", false}}}});
    // The typing frame named no user, so the service fills in the id and name from the sending
    // socket. For b this must also be the next frame after the message, which shows that the quiet
    // read did not echo to the reading device.
    for (auto* ws : {b.get(), b_desk.get()}) {
        auto typing = ws->next();
        ASSERT_TRUE(typing.has_value());
        EXPECT_EQ((*typing)["type"], "user.typing");
        EXPECT_EQ((*typing)["data"]["conversationId"], chat);
        EXPECT_EQ((*typing)["data"]["userId"], alice.id);
        EXPECT_EQ((*typing)["data"]["isTyping"], true);
        EXPECT_EQ((*typing)["data"]["username"], "alice");
    }
    // The device that is typing gets no echo.
    EXPECT_FALSE(a->next(200ms).has_value());
    // A stranger's typing into someone else's conversation goes nowhere.
    auto c = svc.socket(carol.token);
    c->send({{"type", "message.typing"}, {"data", {{"conversationId", chat}, {"isTyping", true}}}});
    EXPECT_FALSE(b->next(200ms).has_value());
}

// Checks alice's conversation list as it changes: order and unread counts first, then the settings
// she keeps per conversation, then hiding and return.
TEST_F(Chat, ConversationListCountsPinsMutesAndDeletes) {
    std::string with_bob = private_chat(alice, bob);
    std::string with_carol = private_chat(alice, carol);
    send(bob, with_bob, "one");
    // Makes carol's messages clearly later than bob's, which the order below depends on.
    svc.advance(1);
    send(carol, with_carol, "two");
    send(carol, with_carol, "three");
    // Fetches afresh on each call, so a check sees the state after the request before it.
    auto list = [&] {
        return svc.get("/api/v1/messages/conversations?page=1&limit=20", alice.token)
            .json_body["data"];
    };
    json l = list();
    ASSERT_EQ(l["conversations"].size(), 2u);
    EXPECT_EQ(l["conversations"][0]["conversationId"], with_carol) << "latest activity first";
    EXPECT_EQ(l["conversations"][0]["unreadCount"], 2);
    EXPECT_EQ(l["conversations"][0]["targetId"], carol.id);
    EXPECT_EQ(l["conversations"][0]["type"], "private");
    EXPECT_EQ(l["conversations"][0]["preview"], "three");
    EXPECT_EQ(l["conversations"][0]["lastMessage"]["messageType"], "text");
    EXPECT_EQ(l["pagination"]["total"], 2);

    auto pin = svc.put("/api/v1/messages/conversations/" + with_bob + "/pin", {{"isPinned", true}},
                       alice.token);
    EXPECT_EQ(pin.json_body["message"], "会话已置顶");
    // A pin outranks later activity: bob's chat is the older one and still comes first.
    EXPECT_EQ(list()["conversations"][0]["conversationId"], with_bob);
    auto mute = svc.put("/api/v1/messages/conversations/" + with_bob + "/mute", {{"isMuted", true}},
                        alice.token);
    EXPECT_EQ(mute.json_body["message"], "已开启消息免打扰");
    EXPECT_EQ(list()["conversations"][0]["isMuted"], true);
    // Text is not accepted in place of a boolean, and is refused instead of being read as true.
    EXPECT_EQ(svc.put("/api/v1/messages/conversations/" + with_bob + "/mute", {{"isMuted", "yes"}},
                      alice.token)
                  .status,
              400u);
    svc.put("/api/v1/messages/conversations/" + with_bob + "/background",
            {{"background", "#112233"}}, alice.token);
    EXPECT_EQ(svc.get("/api/v1/messages/conversations/" + with_bob + "/background", alice.token)
                  .json_body["data"]["background"],
              "#112233");

    // Literal paths are not taken for ids.
    auto found = svc.get("/api/v1/messages/conversations/search?keyword=CAR", alice.token);
    ASSERT_EQ(found.status, 200u) << found.body;
    ASSERT_EQ(found.json_body["data"]["conversations"].size(), 1u);
    EXPECT_EQ(found.json_body["data"]["conversations"][0]["conversationId"], with_carol);
    EXPECT_EQ(svc.get("/api/v1/messages/conversations/unread-by-enterprise", alice.token)
                  .json_body["data"],
              json::object());
    EXPECT_EQ(svc.get("/api/v1/messages/favorites", alice.token).status, 200u);

    // Deleting hides the conversation until its next message.
    auto del = svc.call("DELETE", "/api/v1/messages/conversations/" + with_carol, nullptr,
                        {{"Authorization", "Bearer " + alice.token}});
    EXPECT_EQ(del.json_body["message"], "会话已删除");
    // The deletion hides the conversation for alice; carol can still send to it below.
    EXPECT_EQ(list()["conversations"].size(), 1u);
    send(carol, with_carol, "four");
    EXPECT_EQ(list()["conversations"].size(), 2u);
}

// The preview is the text if there is any, then a location's name, and otherwise the message type
// in square brackets.
TEST_F(Chat, ListPreviewNamesAPlaceOrTheTypeWhenAMessageHasNoText) {
    std::string with_bob = private_chat(alice, bob);
    auto preview = [&] {
        return svc.get("/api/v1/messages/conversations?page=1&limit=20", alice.token)
            .json_body["data"]["conversations"][0]["preview"];
    };
    // "want" is the expected preview and is not sent. The first location is nested and has a name;
    // the second is flat and has none, so it falls back to its type.
    const json cases[] = {
        {{"messageType", "location"}, {"content", {{"location", {{"latitude", 31.2}, {"longitude", 121.4}, {"name", "外滩"}, {"address", "上海市"}}}}}, {"want", "外滩"}},
        {{"messageType", "location"}, {"content", {{"latitude", 31.2}, {"longitude", 121.4}}}, {"want", "[location]"}},
        {{"messageType", "card"}, {"content", {{"type", "friend"}, {"userId", bob.id}}}, {"want", "[card]"}},
        {{"messageType", "text"}, {"content", "plain words"}, {"want", "plain words"}},
    };
    for (const auto& c : cases) {
        // Makes this row's message later than the previous one, so the list previews it.
        svc.advance(1);
        // The empty text is replaced by the row's content through extra, so it is not refused as
        // empty.
        auto r = send(bob, with_bob, "", {}, {{"messageType", c["messageType"]}, {"content", c["content"]}});
        ASSERT_EQ(r.status, 200u) << r.body;
        EXPECT_EQ(preview(), c["want"]) << c.dump();
    }
}

// Takes one message through edit, favourite, forward and deletion. Bob is in the private chat but
// not in the group, and carol the other way round, which separates the right to see a message from
// the right to change or forward it.
TEST_F(Chat, EditDeleteForwardAndFavourites) {
    std::string chat = private_chat(alice, bob);
    std::string group = group_chat(alice, {carol});
    auto b = svc.socket(bob.token);
    std::string id = send(alice, chat, "原文").json_body["data"]["id"];
    b->next_of("message");
    auto auth = [](const User& u) {
        return std::map<std::string, std::string>{{"Authorization", "Bearer " + u.token}};
    };

    EXPECT_EQ(svc.put("/api/v1/messages/" + id, {{"content", "改"}}, bob.token).status, 403u);
    auto edited = svc.put("/api/v1/messages/" + id, {{"content", "改后"}}, alice.token);
    ASSERT_EQ(edited.status, 200u) << edited.body;
    EXPECT_EQ(edited.json_body["data"]["metadata"]["isEdited"], true);
    // The first frame since the message itself, so bob's refused edit pushed nothing.
    auto update = b->next();
    ASSERT_TRUE(update.has_value());
    EXPECT_EQ((*update)["type"], "message_updated");
    EXPECT_EQ((*update)["data"]["content"], "改后");
    EXPECT_EQ((*update)["data"]["messageId"], id);

    auto fav = svc.post("/api/v1/messages/" + id + "/favorite", json::object(), bob.token);
    EXPECT_EQ(fav.json_body["message"], "收藏成功");
    auto favs = svc.get("/api/v1/messages/favorites", bob.token).json_body["data"];
    ASSERT_EQ(favs["list"].size(), 1u);
    EXPECT_EQ(favs["list"][0]["id"], id);
    // Carol is not in the chat, and a message she cannot read cannot be kept either.
    EXPECT_EQ(svc.post("/api/v1/messages/" + id + "/favorite", json::object(), carol.token).status,
              403u);

    auto forwarded = svc.post("/api/v1/messages/" + id + "/forward",
                              {{"targetConversationId", group}}, alice.token);
    ASSERT_EQ(forwarded.status, 200u) << forwarded.body;
    EXPECT_EQ(forwarded.json_body["data"]["conversationId"], group);
    // The copy carries the text as edited, not as first sent.
    EXPECT_EQ(forwarded.json_body["data"]["content"], "改后");
    EXPECT_EQ(forwarded.json_body["data"]["metadata"]["isForwarded"], true);
    EXPECT_EQ(svc.post("/api/v1/messages/" + id + "/forward", {{"targetConversationId", group}},
                       bob.token)
                  .status,
              403u)
        << "only into one's own conversations";

    EXPECT_EQ(svc.call("DELETE", "/api/v1/messages/" + id, nullptr, auth(bob)).status, 403u);
    auto gone = svc.call("DELETE", "/api/v1/messages/" + id, nullptr, auth(alice));
    EXPECT_EQ(gone.json_body["message"], "删除成功");
    // Comes straight after the update, so neither the favourite nor the forward sent bob a frame.
    auto deleted = b->next();
    ASSERT_TRUE(deleted.has_value());
    EXPECT_EQ((*deleted)["type"], "message_deleted");
    // The ids come as a list even for a single message.
    EXPECT_EQ((*deleted)["data"]["messageIds"], json::array({id}));
    EXPECT_TRUE(history(bob, "conversationId=" + chat)["messages"].empty());
    // Deleting the message also takes it out of bob's favourites.
    EXPECT_TRUE(svc.get("/api/v1/messages/favorites", bob.token).json_body["data"]["list"].empty());
    EXPECT_EQ(svc.get("/api/v1/messages/" + id + "/readers", alice.token).status, 404u);
}
