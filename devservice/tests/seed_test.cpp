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
