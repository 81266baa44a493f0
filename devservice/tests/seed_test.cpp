// Demo accounts exist only when asked for, on a folder without accounts, with fresh passwords,
// and with a conversation between them.
#include "test_support.hpp"

using namespace velnor::ds;
using namespace velnor::ds::testing;

TEST(SeedDemo, TwoAccountsAndTheirConversationOnAFreshFolderOnly) {
    crypto_init();
    auto dir = make_temp_dir();
    std::vector<std::pair<std::string, std::string>> first, second;
    {
        Options o;
        o.data_dir = dir / "data";
        App app(o);
        EXPECT_FALSE(app.users().find_by_login("demo1").has_value());  // nothing built in
        first = app.seed_demo_accounts();
        ASSERT_EQ(first.size(), 2u);
        EXPECT_NE(first[0].second, first[1].second);
        for (const auto& [name, password] : first) {
            auto user = app.users().find_by_login(name);
            ASSERT_TRUE(user.has_value());
            EXPECT_TRUE(password_verify(user->password_hash, sha256_hex(password)));
            // Stored as a slow salted hash, never as the digest itself.
            EXPECT_EQ(user->password_hash.rfind("$argon2id$", 0), 0u);
        }
        // They can start chatting at once: one conversation holding one message.
        auto demo1 = app.users().find_by_login("demo1");
        auto demo2 = app.users().find_by_login("demo2");
        auto chat = app.messaging().store().private_between(demo1->id, demo2->id);
        ASSERT_TRUE(chat.has_value());
        EXPECT_EQ(chat->last_sequence, 1);
        EXPECT_TRUE(app.seed_demo_accounts().empty());
    }
    {
        auto other = make_temp_dir();
        Options o;
        o.data_dir = other / "data";
        App app(o);
        second = app.seed_demo_accounts();
        ASSERT_EQ(second.size(), 2u);
        EXPECT_NE(second[0].second, first[0].second);
        std::filesystem::remove_all(other);
    }
    std::filesystem::remove_all(dir);
}

// The crowd hook: every account signs in with the one password and its token works, each chat is
// a real conversation whose messages read back in order, and a clash leaves nothing behind.
TEST(SeedHook, AccountsAndChatsInOneRequest) {
    TestService svc;
    svc.create_user({{"username", "host"}, {"password", "abc123"}});
    json body = {{"password", "abc123"},
                 {"users", {{{"username", "p1"}, {"nickname", "甲"}}, {{"username", "p2"}}}},
                 {"chats",
                  {{{"from", "host"}, {"to", "p1"}, {"texts", {"one", "two"}}},
                   {{"from", "p2"}, {"to", "host"}, {"texts", {"three"}}}}}};
    auto r = svc.post("/__test/seed", body);
    ASSERT_EQ(r.status, 200u) << r.body;
    const json& data = r.json_body["data"];
    ASSERT_EQ(data["users"].size(), 2u);
    ASSERT_EQ(data["chats"].size(), 2u);

    // The returned token is a live session; the password works at the sign-in door too.
    std::string token = data["users"][0]["token"];
    auto me = svc.get("/api/v1/users/me", token);
    ASSERT_EQ(me.status, 200u) << me.body;
    EXPECT_EQ(me.json_body["data"]["nickname"], "甲");
    EXPECT_EQ(me.json_body["data"]["id"], data["users"][0]["id"]);
    svc.login("p2", "abc123");
    auto wrong = svc.post("/api/v1/auth/login", {{"username", "p1"}, {"password", sha256_hex("nope")}});
    EXPECT_EQ(wrong.json_body["meta"]["errorCode"], "INVALID_CREDENTIALS") << wrong.body;

    // p1 reads host's two texts in order, as sent.
    std::string chat = data["chats"][0]["id"];
    auto hist = svc.get("/api/v1/messages/history?conversationId=" + chat, token);
    ASSERT_EQ(hist.status, 200u) << hist.body;
    std::map<int64_t, std::string> by_sequence;
    for (const auto& m : hist.json_body["data"]["messages"]) by_sequence[m["sequence"]] = m["content"];
    std::vector<std::string> texts;
    for (const auto& [seq, text] : by_sequence) texts.push_back(text);
    EXPECT_EQ(texts, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(data["chats"][0]["messageIds"].size(), 2u);

    // A username already taken (or named twice) refuses the whole request.
    auto clash = svc.post("/__test/seed", {{"password", "abc123"},
                                           {"users", {{{"username", "fresh"}}, {{"username", "p1"}}}}});
    EXPECT_EQ(clash.status, 409u) << clash.body;
    auto twice = svc.post("/__test/seed", {{"password", "abc123"},
                                           {"users", {{{"username", "dup"}}, {{"username", "dup"}}}}});
    EXPECT_EQ(twice.status, 409u) << twice.body;
    EXPECT_FALSE(svc.app().users().find_by_login("fresh").has_value());
    EXPECT_FALSE(svc.app().users().find_by_login("dup").has_value());

    for (const json& bad : {json{{"users", {{{"username", "x"}}}}},  // no password
                            json{{"password", "abc123"}, {"users", "x"}},
                            json{{"password", "abc123"}, {"users", {{{"username", 5}}}}},
                            json{{"chats", {{{"from", "host"}, {"to", "p1"}, {"texts", {1}}}}}},
                            json{{"chats", {{{"from", "host"}, {"to", "ghost"}}}}}}) {
        auto res = svc.post("/__test/seed", bad);
        EXPECT_GE(res.status, 400u) << bad.dump();
        EXPECT_LT(res.status, 500u) << bad.dump() << " " << res.body;
    }
}
