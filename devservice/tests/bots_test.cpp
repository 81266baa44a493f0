// Bots over HTTP and the socket: bot accounts made by the hook show as bots in conversations, the
// stand-in bot answers its commands with keyboards, inline queries answer the asker alone (later,
// and stale ones can be made to arrive last), and a callback is taken only from a member, for a
// button the conversation's bot sent there.
#include "test_support.hpp"

using namespace velnor::ds;
using namespace velnor::ds::testing;
using namespace std::chrono_literals;

namespace {

const json kCommands = json::array({{{"command", "start"}, {"description", "开始"}},
                                    {{"command", "stop"}, {"description", "停止"}},
                                    {{"command", "help"}, {"description", "帮助"}}});

class Bots : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"alice", "bob", "carol"}) svc.create_user({{"username", name}, {"password", "abc123"}});
        alice = svc.sign_in("alice", "alice-device");
        bob = svc.sign_in("bob", "bob-device");
        carol = svc.sign_in("carol", "carol-device");
        helper = make_bot({{"username", "HelperBot"}, {"name", "助手"}, {"commands", kCommands}, {"inline", true}});
        plain = make_bot({{"username", "plainbot"}, {"commands", kCommands}});
    }
    std::string make_bot(const json& body) {
        auto r = svc.post("/__test/bots", body);
        EXPECT_EQ(r.status, 200u) << r.body;
        return r.json_body["data"]["id"];
    }
    std::string private_chat(const User& from, const std::string& to) {
        auto r = svc.post("/api/v1/messages/conversations/private", {{"targetUserId", to}}, from.token);
        EXPECT_EQ(r.status, 200u) << r.body;
        return r.json_body["data"]["conversationId"];
    }
    std::string group(const User& owner, const std::vector<std::string>& members) {
        auto r = svc.post("/api/v1/groups", {{"name", "机器人群"}, {"memberIds", members}}, owner.token);
        EXPECT_EQ(r.status, 200u) << r.body;
        return r.json_body["data"]["conversationId"];
    }
    Reply send(const User& who, const std::string& chat, const std::string& text, const json& metadata = json::object()) {
        return svc.post("/api/v1/messages/send",
                        {{"conversationId", chat}, {"content", text}, {"messageType", "text"}, {"metadata", metadata}},
                        who.token);
    }
    // Oldest first.
    json history(const User& who, const std::string& chat) {
        auto r = svc.get("/api/v1/messages/history?conversationId=" + chat + "&limit=100", who.token);
        EXPECT_EQ(r.status, 200u) << r.body;
        json list = r.json_body["data"]["messages"];
        std::reverse(list.begin(), list.end());
        return list;
    }
    json last_from(const User& who, const std::string& chat, const std::string& sender) {
        json list = history(who, chat);
        for (auto it = list.rbegin(); it != list.rend(); ++it)
            if ((*it)["senderId"] == sender) return *it;
        return nullptr;
    }
    Reply inline_query(const User& who, const std::string& chat, const std::string& bot, const std::string& query) {
        return svc.post("/api/v1/bots/inline-query",
                        {{"conversation_id", chat}, {"bot_username", bot}, {"query", query}, {"offset", ""}}, who.token);
    }
    Reply callback(const User& who, const std::string& chat, const std::string& message, const std::string& data) {
        return svc.post("/api/v1/bots/callback",
                        {{"conversation_id", chat}, {"message_id", message}, {"callback_data", data}}, who.token);
    }
    // The next frame of that type, skipping others.
    static std::optional<json> next_of(WsClient& ws, const std::string& type, std::chrono::milliseconds wait = 3s) {
        while (auto f = ws.next(wait)) {
            if ((*f)["type"] == type) return (*f)["data"];
        }
        return std::nullopt;
    }

    TestService svc;
    User alice, bob, carol;
    std::string helper, plain;
};

}  // namespace

TEST_F(Bots, ABotChatCarriesTheBotAndItsAnswersToCommands) {
    std::string chat = private_chat(alice, helper);
    json c = svc.get("/api/v1/messages/conversations/" + chat, alice.token).json_body["data"];
    EXPECT_EQ(c["isBot"], true);
    EXPECT_EQ(c["bot"]["username"], "HelperBot");
    EXPECT_EQ(c["bot"]["supports_inline_queries"], true);
    EXPECT_EQ(c["bot"]["commands"], kCommands);
    // The basic user record says so too; a person's chat does not.
    EXPECT_EQ(svc.get("/api/v1/users/" + helper + "/basic", alice.token).json_body["data"]["isBot"], true);
    json person = svc.get("/api/v1/messages/conversations/" + private_chat(alice, bob.id), alice.token).json_body["data"];
    EXPECT_FALSE(person.contains("isBot"));

    struct Case {
        const char* text;
        const char* markup_key;
    };
    for (const Case& k : {Case{"/start", "keyboard"}, Case{"/stop", "remove_keyboard"}, Case{"/help@helperbot", "inline_keyboard"},
                          Case{"/start deep-link", "keyboard"}}) {
        SCOPED_TRACE(k.text);
        ASSERT_EQ(send(alice, chat, k.text).status, 200u);
        json reply = history(alice, chat).back();
        EXPECT_EQ(reply["senderId"], helper);
        EXPECT_EQ(reply["sender"]["isBot"], true);
        EXPECT_TRUE(reply["metadata"]["reply_markup"].contains(k.markup_key)) << reply.dump();
    }
    json markup = history(alice, chat)[5]["metadata"]["reply_markup"];  // the /help answer
    ASSERT_TRUE(markup.contains("inline_keyboard")) << markup.dump();
    json buttons = markup["inline_keyboard"][0];
    EXPECT_TRUE(buttons[0]["url"].get<std::string>().starts_with("https://"));
    EXPECT_EQ(buttons[1]["callback_data"], "help:more");

    // Text, unknown commands and a command for another bot get no answer.
    size_t before = history(alice, chat).size();
    for (const char* text : {"hello", "/weather", "/help@otherbot", "look at /start"}) ASSERT_EQ(send(alice, chat, text).status, 200u);
    EXPECT_EQ(history(alice, chat).size(), before + 4);
}

TEST_F(Bots, AGroupListsItsBotsAndOnlyTheNamedBotAnswers) {
    // A group without bots lists them only when asked, as an empty list.
    std::string people = group(alice, {bob.id});
    EXPECT_FALSE(svc.get("/api/v1/messages/conversations/" + people, alice.token).json_body["data"].contains("groupBotCommands"));
    EXPECT_EQ(svc.get("/api/v1/messages/conversations/" + people + "?include_group_bot_commands=1", alice.token)
                  .json_body["data"]["groupBotCommands"],
              json::array());

    std::string g = group(alice, {bob.id, helper, plain});
    json with = svc.get("/api/v1/messages/conversations/" + g + "?include_group_bot_commands=1", alice.token).json_body["data"];
    ASSERT_EQ(with["groupBotCommands"].size(), 2u) << with.dump();
    std::map<std::string, json> by_name;
    for (const auto& b : with["groupBotCommands"]) by_name[b["username"]] = b;
    EXPECT_EQ(by_name["HelperBot"]["name"], "助手");
    EXPECT_EQ(by_name["HelperBot"]["supports_inline_queries"], true);
    EXPECT_EQ(by_name["plainbot"]["supports_inline_queries"], false);
    EXPECT_EQ(by_name["plainbot"]["commands"].size(), 3u);

    auto bob_ws = svc.socket(bob.token);
    ASSERT_EQ(send(alice, g, "/help@PlainBot").status, 200u);
    json list = history(alice, g);
    ASSERT_EQ(list.size(), 2u);
    // The list carries the bots too: the page does not ask again for a listed group.
    json listed;
    json conversations = svc.get("/api/v1/messages/conversations", bob.token).json_body["data"]["conversations"];
    for (const auto& c : conversations)
        if (c["conversationId"] == g) listed = c;
    EXPECT_EQ(listed["groupBotCommands"].size(), 2u) << listed.dump();
    EXPECT_EQ(list[1]["senderId"], plain);
    // Every member sees the answer.
    ASSERT_TRUE(next_of(*bob_ws, "message").has_value());  // alice's command
    auto second = next_of(*bob_ws, "message");
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ((*second)["senderId"], plain);
    EXPECT_TRUE((*second)["metadata"]["reply_markup"].contains("inline_keyboard"));

    // A bare command is for nobody while two bots are there; with one left, it is that one's.
    ASSERT_EQ(send(alice, g, "/start").status, 200u);
    EXPECT_EQ(history(alice, g).size(), 3u);
    ASSERT_EQ(svc.call("PATCH", "/__test/conversations/" + g + "/members/plainbot", {{"active", false}}).status, 200u);
    ASSERT_EQ(send(alice, g, "/start").status, 200u);
    EXPECT_EQ(history(alice, g).back()["senderId"], helper);
    json after = svc.get("/api/v1/messages/conversations/" + g + "?include_group_bot_commands=1", alice.token).json_body["data"];
    ASSERT_EQ(after["groupBotCommands"].size(), 1u);
    EXPECT_EQ(after["groupBotCommands"][0]["username"], "HelperBot");
}

TEST_F(Bots, AnInlineQueryIsAnsweredToTheAskerAlone) {
    std::string g = group(alice, {bob.id, helper, plain});
    auto alice_ws = svc.socket(alice.token);
    auto bob_ws = svc.socket(bob.token);
    auto r = inline_query(alice, g, "@helperBOT", "cats");
    ASSERT_EQ(r.status, 200u) << r.body;
    std::string id = r.json_body["data"]["inline_query_id"];
    ASSERT_FALSE(id.empty());
    auto answer = next_of(*alice_ws, "bot_inline_query_answered");
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ((*answer)["inline_query_id"], id);
    ASSERT_EQ((*answer)["results"].size(), 3u);
    for (const auto& result : (*answer)["results"]) {
        for (const char* key : {"id", "title", "description", "message_text"}) EXPECT_TRUE(result[key].is_string()) << key;
        EXPECT_TRUE(result["message_text"].get<std::string>().starts_with("cats"));
    }
    EXPECT_FALSE(next_of(*bob_ws, "bot_inline_query_answered", 300ms).has_value());

    // An empty query is answered with no results.
    ASSERT_EQ(inline_query(alice, g, "HelperBot", "  ").status, 200u);
    auto empty = next_of(*alice_ws, "bot_inline_query_answered");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE((*empty)["results"].empty());

    std::string alone = private_chat(alice, bob.id);
    std::string removed = group(carol, {alice.id, helper});
    ASSERT_EQ(svc.call("PATCH", "/__test/conversations/" + removed + "/members/alice", {{"active", false}}).status, 200u);
    struct Refusal {
        const char* name;
        const User* who;
        std::string chat;
        std::string bot;
        std::string query;
        unsigned status;
    };
    for (const Refusal& k : {Refusal{"a stranger to the group", &carol, g, "HelperBot", "cats", 403},
                             Refusal{"a removed member", &alice, removed, "HelperBot", "cats", 403},
                             Refusal{"a bot without inline answers", &alice, g, "plainbot", "cats", 400},
                             Refusal{"a bot not in the conversation", &alice, alone, "HelperBot", "cats", 404},
                             Refusal{"an unknown bot", &alice, g, "nobot", "cats", 404},
                             Refusal{"a person named as the bot", &alice, g, "bob", "cats", 404},
                             Refusal{"a query too long", &alice, g, "HelperBot", std::string(300, 'x'), 413}}) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(inline_query(*k.who, k.chat, k.bot, k.query).status, k.status);
    }
    EXPECT_FALSE(next_of(*alice_ws, "bot_inline_query_answered", 300ms).has_value());
}

TEST_F(Bots, HeldInlineAnswersArriveNewestFirst) {
    std::string chat = private_chat(alice, helper);
    auto ws = svc.socket(alice.token);
    ASSERT_EQ(svc.post("/__test/bots/inline-answers", {{"hold", true}}).status, 200u);
    std::string older = inline_query(alice, chat, "HelperBot", "ca").json_body["data"]["inline_query_id"];
    std::string newer = inline_query(alice, chat, "HelperBot", "cats").json_body["data"]["inline_query_id"];
    EXPECT_FALSE(next_of(*ws, "bot_inline_query_answered", 300ms).has_value());
    auto released = svc.post("/__test/bots/inline-answers", {{"hold", false}});
    EXPECT_EQ(released.json_body["data"]["released"], 2);
    EXPECT_EQ((*next_of(*ws, "bot_inline_query_answered"))["inline_query_id"], newer);
    EXPECT_EQ((*next_of(*ws, "bot_inline_query_answered"))["inline_query_id"], older);
}

TEST_F(Bots, ACallbackIsTakenOnlyForTheBotsOwnButtonFromAMember) {
    std::string g = group(alice, {bob.id, helper, plain});
    ASSERT_EQ(send(alice, g, "/help@helperbot").status, 200u);
    std::string help = last_from(alice, g, helper)["id"];
    auto alice_ws = svc.socket(alice.token);
    auto bob_ws = svc.socket(bob.token);

    // Bob presses it: he alone hears the answer.
    auto r = callback(bob, g, help, "help:more");
    ASSERT_EQ(r.status, 200u) << r.body;
    auto answered = next_of(*bob_ws, "bot_callback_answered");
    ASSERT_TRUE(answered.has_value());
    EXPECT_EQ((*answered)["messageId"], help);
    EXPECT_EQ((*answered)["text"], "你按下了「更多」");
    EXPECT_EQ((*answered)["show_alert"], false);
    EXPECT_FALSE(next_of(*alice_ws, "bot_callback_answered", 300ms).has_value());

    // The same keyboard written by a person, in a message of their own, calls nobody back.
    json forged = {{"reply_markup", {{"inline_keyboard", json::array({json::array({{{"text", "更多"}, {"callback_data", "help:more"}}})})}}}};
    ASSERT_EQ(send(bob, g, "fake keyboard", forged).status, 200u);
    std::string fake = last_from(alice, g, bob.id)["id"];
    // The help message in another conversation of the same bot.
    std::string chat = private_chat(alice, helper);
    ASSERT_EQ(send(alice, chat, "/help").status, 200u);
    std::string elsewhere = last_from(alice, chat, helper)["id"];
    std::string stranger_group = group(carol, {helper});

    struct Refusal {
        const char* name;
        const User* who;
        std::string chat;
        std::string message;
        std::string data;
        unsigned status;
    };
    for (const Refusal& k : {Refusal{"a stranger", &carol, g, help, "help:more", 403},
                             Refusal{"data the keyboard does not carry", &alice, g, help, "admin:delete", 400},
                             Refusal{"no data", &alice, g, help, "", 400},
                             Refusal{"a person's message", &alice, g, fake, "help:more", 400},
                             Refusal{"a message of another conversation", &alice, g, elsewhere, "help:more", 404},
                             Refusal{"the message asked through a conversation of the caller's", &carol, stranger_group, help, "help:more", 404},
                             Refusal{"an unknown message", &alice, g, "0123456789abcdef01234567", "help:more", 404}}) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(callback(*k.who, k.chat, k.message, k.data).status, k.status);
    }

    // Once the bot is gone from the group its old buttons call nobody.
    ASSERT_EQ(svc.call("PATCH", "/__test/conversations/" + g + "/members/HelperBot", {{"active", false}}).status, 200u);
    EXPECT_EQ(callback(alice, g, help, "help:more").status, 400u);
    EXPECT_FALSE(next_of(*alice_ws, "bot_callback_answered", 300ms).has_value());
}

TEST_F(Bots, TheHookRefusesBadBots) {
    EXPECT_EQ(svc.post("/__test/bots", {{"username", "has space"}}).status, 400u);
    EXPECT_EQ(svc.post("/__test/bots", {{"username", "HelperBot"}}).status, 409u);
    EXPECT_EQ(svc.post("/__test/bots", {{"username", "okbot"}, {"commands", "start"}}).status, 400u);
    EXPECT_EQ(svc.post("/__test/bots", {{"username", "okbot"}, {"commands", json::array({{{"description", "x"}}})}}).status, 400u);
    EXPECT_EQ(svc.post("/__test/bots", {{"username", "okbot"}, {"inline", "yes"}}).status, 400u);
}
