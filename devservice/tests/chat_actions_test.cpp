// Who may edit, recall, clear, read the readers of a message and set a chat background: each
// refusal with its status and text, and each allowed road with what the others are told.
#include "test_support.hpp"

using namespace velnor::ds;
using namespace velnor::ds::testing;

namespace {

// Each test sets up its own conversations with these helpers, tries the refused callers first, and
// then makes the allowed call. Effects are checked from the other side, through another user's
// history or socket.
class ChatActions : public ::testing::Test {
  protected:
    User sign_in(const std::string& name) { return svc.sign_in(name, name + "-device"); }
    void SetUp() override {
        for (const char* name : {"alice", "bob", "carol"}) {
            svc.create_user({{"username", name}, {"password", "abc123"}});
        }
        alice = sign_in("alice");
        bob = sign_in("bob");
        carol = sign_in("carol");
    }
    std::string private_chat(const User& from, const User& to) {
        auto r = svc.post("/api/v1/messages/conversations/private", {{"targetUserId", to.id}},
                          from.token);
        EXPECT_EQ(r.status, 200u) << r.body;
        return r.json_body["data"]["conversationId"];
    }
    // `owner` owns the group; the others are plain members.
    std::string group_chat(const User& owner, const std::vector<User>& members) {
        // Members are given by user id, not by name, and the owner is left out because the token
        // names them.
        json ids = json::array();
        for (const auto& m : members) ids.push_back(m.id);
        auto r = svc.post("/api/v1/messages/conversations/group",
                          {{"name", "项目组"}, {"memberIds", ids}}, owner.token);
        EXPECT_EQ(r.status, 200u) << r.body;
        return r.json_body["data"]["conversationId"];
    }
    // Returns the id that edits, recalls and reader queries need. The content is a plain string
    // for text and an object for rich text. The image address goes along with every kind, so one
    // helper serves them all.
    std::string send(const User& from, const std::string& conversation, const json& content,
                     const std::string& type = "text") {
        auto r = svc.post("/api/v1/messages/send",
                          {{"conversationId", conversation},
                           {"content", content},
                           {"messageType", type},
                           {"imageUrl", "https://img.example/a.png"}},
                          from.token);
        EXPECT_EQ(r.status, 200u) << r.body;
        return r.json_body["data"]["id"];
    }
    // Takes the whole path with its query, since both single messages and whole conversations are
    // deleted through it.
    Reply del(const std::string& target, const User& who) {
        return svc.call("DELETE", target, nullptr, {{"Authorization", "Bearer " + who.token}});
    }
    // Changes a membership directly through the test route, without a token and by username. It
    // sets up states such as an admin or a removed member.
    Reply set_member(const std::string& conversation, const User& who, const json& fields) {
        return svc.call("PATCH", "/__test/conversations/" + conversation + "/members/" + who.name,
                        fields);
    }
    // Counts what this one user sees. Histories differ between members after someone clears only
    // their own, so the same conversation may give different counts.
    size_t visible(const User& who, const std::string& conversation) {
        auto r = svc.get("/api/v1/messages/history?conversationId=" + conversation, who.token);
        EXPECT_EQ(r.status, 200u) << r.body;
        return r.json_body["data"]["messages"].size();
    }
    // The next frame of `type`, skipping others (delivery receipts and the like).
    static json frame_of(WsClient& ws, const std::string& type) {
        // Ten frames at most, so a chatty socket cannot keep the test here. Skipped frames are
        // gone for good, so frames must be asked for in the order they are expected.
        for (int i = 0; i < 10; ++i) {
            auto f = ws.next();
            if (!f) break;
            if ((*f)["type"] == type) return *f;
        }
        // Becomes a JSON null. Callers must test is_null before indexing, because operator[] on a
        // null value would quietly turn it into an object.
        return nullptr;
    }

    TestService svc;
    User alice, bob, carol;
};

}  // namespace

TEST_F(ChatActions, EditIsForTheSenderAndForTextKindsOnly) {
    std::string chat = private_chat(alice, bob);
    std::string text = send(alice, chat, "原文");
    std::string image = send(alice, chat, "[图片]", "image");
    std::string rich = send(alice, chat, json{{"text", "粗体"}, {"richText", "<b>粗体</b>"}},
                            "rich-text");
    // Opened after the three sends and before the first edit, whose frame it has to catch.
    auto b = svc.socket(bob.token);

    // Bob is a member and can read the message, so the refusal rests on who sent it and not on
    // access to the chat.
    auto by_peer = svc.put("/api/v1/messages/" + text, {{"content", "改"}}, bob.token);
    EXPECT_EQ(by_peer.status, 403u);
    EXPECT_EQ(by_peer.json_body["message"], "只能编辑自己的消息");

    auto wrong_type = svc.put("/api/v1/messages/" + image, {{"content", "改"}}, alice.token);
    EXPECT_EQ(wrong_type.status, 403u);
    EXPECT_EQ(wrong_type.json_body["message"], "只能编辑文本消息");
    // The code lets a client tell this refusal from the other 403 without reading the text.
    EXPECT_EQ(wrong_type.json_body["meta"]["errorCode"], "EDIT_TYPE_NOT_ALLOWED") << wrong_type.body;

    auto edited = svc.put("/api/v1/messages/" + text, {{"content", "改后"}}, alice.token);
    ASSERT_EQ(edited.status, 200u) << edited.body;
    // This finds the first update on bob's socket, so one sent for either refused edit would turn
    // up here and fail on its id or content.
    json update = frame_of(*b, "message_updated");
    ASSERT_FALSE(update.is_null());
    EXPECT_EQ(update["data"]["messageId"], text);
    EXPECT_EQ(update["data"]["content"], "改后");

    // Only the rich text is sent. The plain text is then filled from it with the tags left in, so
    // both fields read the same afterwards.
    auto rich_edit = svc.put("/api/v1/messages/" + rich, {{"richText", "<i>斜体</i>"}},
                             alice.token);
    ASSERT_EQ(rich_edit.status, 200u) << rich_edit.body;
    EXPECT_EQ(rich_edit.json_body["data"]["content"]["richText"], "<i>斜体</i>");
    EXPECT_EQ(rich_edit.json_body["data"]["content"]["text"], "<i>斜体</i>");
    json rich_update = frame_of(*b, "message_updated");
    ASSERT_FALSE(rich_update.is_null());
    EXPECT_EQ(rich_update["data"]["messageId"], rich);
}

TEST_F(ChatActions, RecallIsForTheSenderWithinTwoMinutesOfTheServiceClock) {
    std::string chat = private_chat(alice, bob);
    std::string early = send(alice, chat, "一");
    auto b = svc.socket(bob.token);

    // Tried at once, well inside the time limit, so only the sender rule can refuse it.
    auto by_peer = del("/api/v1/messages/" + early, bob);
    EXPECT_EQ(by_peer.status, 403u);
    EXPECT_EQ(by_peer.json_body["message"], "只能撤回自己的消息");

    // One second under the limit. Together with the refusal at 120 below, this fixes the rule: the
    // age must be less than 120 seconds.
    svc.advance(119);
    auto recalled = del("/api/v1/messages/" + early, alice);
    ASSERT_EQ(recalled.status, 200u) << recalled.body;
    json gone = frame_of(*b, "message_deleted");
    ASSERT_FALSE(gone.is_null());
    // The ids come as a list even when one message is recalled.
    EXPECT_EQ(gone["data"]["messageIds"], json::array({early}));
    EXPECT_EQ(visible(bob, chat), 0u);

    // Sent after the clock has moved, so its age counts from its own sending: it is exactly 120
    // seconds old when the recall is tried.
    std::string late = send(alice, chat, "二");
    svc.advance(120);
    auto expired = del("/api/v1/messages/" + late, alice);
    EXPECT_EQ(expired.status, 403u);
    EXPECT_EQ(expired.json_body["message"], "消息发送已超过2分钟，无法撤回");
    EXPECT_EQ(visible(bob, chat), 1u) << "a refused recall leaves the message";
}

TEST_F(ChatActions, ClearingForEveryoneNeedsAGroupOwnerOrAdmin) {
    std::string group = group_chat(alice, {bob, carol});
    send(alice, group, "一");
    send(bob, group, "二");

    // onlySelf=false asks to clear for everyone. Bob wrote one of the two messages, but that gives
    // him no right to it.
    auto member = del("/api/v1/messages/conversations/" + group + "/messages?onlySelf=false", bob);
    EXPECT_EQ(member.status, 403u);
    EXPECT_EQ(member.json_body["message"], "只有群主或管理员可以清空所有成员的聊天记录");
    EXPECT_EQ(visible(alice, group), 2u);

    // The same path and the same user, with only the flag changed: a plain member may always empty
    // their own view.
    auto self = del("/api/v1/messages/conversations/" + group + "/messages?onlySelf=true", bob);
    ASSERT_EQ(self.status, 200u) << self.body;
    EXPECT_EQ(visible(bob, group), 0u);
    EXPECT_EQ(visible(carol, group), 2u) << "clearing for oneself leaves the others' history";

    auto role = set_member(group, carol, {{"role", "admin"}});
    ASSERT_EQ(role.status, 200u) << role.body;
    EXPECT_EQ(role.json_body["data"]["role"], "admin");
    // The role was set through the test route; reading it back through the public one shows that
    // real requests see it too.
    auto info = svc.get("/api/v1/messages/conversations/" + group, carol.token);
    EXPECT_EQ(info.json_body["data"]["userRole"], "admin");
    // An unknown role is refused and changes nothing: carol still clears the group as admin below.
    EXPECT_EQ(set_member(group, carol, {{"role", "king"}}).status, 400u);

    send(alice, group, "三");
    auto a = svc.socket(alice.token);
    auto by_admin = del("/api/v1/messages/conversations/" + group + "/messages?onlySelf=false",
                        carol);
    ASSERT_EQ(by_admin.status, 200u) << by_admin.body;
    // Alice learns of the clearing through her socket, and clearType tells her that it was for the
    // whole group.
    json cleared = frame_of(*a, "messages_cleared");
    ASSERT_FALSE(cleared.is_null());
    EXPECT_EQ(cleared["data"]["clearType"], "group_all");
    EXPECT_EQ(visible(alice, group), 0u);

    // An owner removed from the group is no longer its owner for this.
    send(alice, group, "四");
    // Only the active flag changes; her role is not touched. Being owner is therefore not enough,
    // the membership must be active as well.
    ASSERT_EQ(set_member(group, alice, {{"active", false}}).status, 200u);
    EXPECT_EQ(del("/api/v1/messages/conversations/" + group + "/messages?onlySelf=false", alice)
                  .status,
              403u);
}

TEST_F(ChatActions, ClearingAPrivateChatForBothIsForItsMembers) {
    std::string chat = private_chat(alice, bob);
    send(alice, chat, "一");
    // Carol has no part in this conversation, and the count after it shows that the refused call
    // removed nothing.
    auto stranger = del("/api/v1/messages/conversations/" + chat + "/messages?onlySelf=false",
                        carol);
    EXPECT_EQ(stranger.status, 403u);
    EXPECT_EQ(visible(alice, chat), 1u);

    // A private chat has no owner or admin to ask for: either member may clear it for both, even
    // bob, who wrote nothing in it.
    auto both = del("/api/v1/messages/conversations/" + chat + "/messages?onlySelf=false", bob);
    ASSERT_EQ(both.status, 200u) << both.body;
    EXPECT_EQ(visible(alice, chat), 0u);
    EXPECT_EQ(visible(bob, chat), 0u);
}

TEST_F(ChatActions, ReadersAndBackgroundsAreForCurrentMembers) {
    std::string chat = private_chat(alice, bob);
    std::string group = group_chat(alice, {bob});
    std::string in_chat = send(alice, chat, "一");
    std::string in_group = send(alice, group, "二");
    // Carol, alice and bob all use this one path, so the differing answers come from the token
    // alone.
    const std::string bg = "/api/v1/messages/conversations/" + chat + "/background";

    EXPECT_EQ(svc.get("/api/v1/messages/" + in_chat + "/readers", carol.token).status, 403u);
    EXPECT_EQ(svc.get(bg, carol.token).status, 403u);
    EXPECT_EQ(svc.put(bg, {{"background", "#E6E6FA"}}, carol.token).status, 403u);

    // The same value carol was refused, so her refusal was about membership and not about the
    // colour.
    auto set = svc.put(bg, {{"background", "#E6E6FA"}}, bob.token);
    ASSERT_EQ(set.status, 200u) << set.body;
    EXPECT_EQ(svc.get(bg, bob.token).json_body["data"]["background"], "#E6E6FA");
    EXPECT_TRUE(svc.get(bg, alice.token).json_body["data"]["background"].is_null())
        << "a background is the member's own";
    auto readers = svc.get("/api/v1/messages/" + in_group + "/readers", bob.token);
    ASSERT_EQ(readers.status, 200u) << readers.body;
    // The group has two members, alice and bob, yet the total is 1: one of the two is not counted
    // as a possible reader.
    EXPECT_EQ(readers.json_body["data"]["totalMembers"], 1);

    ASSERT_EQ(set_member(group, bob, {{"active", false}}).status, 200u);
    const std::string group_bg = "/api/v1/messages/conversations/" + group + "/background";
    // Bob got this very list a moment ago. Membership is checked again on each request, and having
    // once been a member gives no access to old messages.
    auto removed = svc.get("/api/v1/messages/" + in_group + "/readers", bob.token);
    EXPECT_EQ(removed.status, 403u);
    EXPECT_EQ(removed.json_body["message"], "您已不是该群成员");
    EXPECT_EQ(svc.get(group_bg, bob.token).status, 403u);
    EXPECT_EQ(svc.put(group_bg, {{"background", "#FFFFFF"}}, bob.token).status, 403u);
}
