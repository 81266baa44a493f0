// Favourites are each user's own: kept, listed by page, type and keyword, removed by id or target.
// Also the sends forwarding relies on: a large chat record, and a forward of an anonymous message.
#include "test_support.hpp"

using namespace velnor::ds;
using namespace velnor::ds::testing;

namespace {

// Tests here drive the favourites and message routes over HTTP as two signed-in users. GoogleTest
// builds a fresh fixture for each test, so entries from one test don't reach the next and the
// exact counts hold. Helpers that must succeed check for status 200 and hand back the part of the
// reply the test needs, while del returns the whole reply because refusals are checked through it.
class Favorites : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"alice", "bob"}) svc.create_user({{"username", name}, {"password", "abc123"}});
        alice = svc.sign_in("alice", "alice-device");
        bob = svc.sign_in("bob", "bob-device");
    }
    // Sets the bearer header by hand because the DELETE goes through the general call. The caller
    // is taken from who, so a test can aim one user's token at another user's entry.
    Reply del(const std::string& target, const User& who) {
        return svc.call("DELETE", target, nullptr, {{"Authorization", "Bearer " + who.token}});
    }
    // The default source means repeated adds share sourceId m1. The paging test relies on that
    // giving separate entries: five chat adds are expected to list as five. The status check is an
    // EXPECT because ASSERT macros cannot be used in a function that returns a value.
    std::string add(const User& who, const std::string& type, const std::string& text,
                    const std::string& source = "m1") {
        auto r = svc.post("/api/v1/favorites",
                          {{"type", type}, {"subType", "text"}, {"sourceId", source}, {"content", {{"text", text}}}},
                          who.token);
        EXPECT_EQ(r.status, 200u) << r.body;
        return r.json_body["data"]["id"];
    }
    // The query must already be percent-encoded. An empty one asks for the default page with no
    // filter.
    json page(const User& who, const std::string& query) {
        auto r = svc.get("/api/v1/favorites?" + query, who.token);
        EXPECT_EQ(r.status, 200u) << r.body;
        return r.json_body["data"];
    }
    std::string private_chat(const User& from, const User& to) {
        auto r = svc.post("/api/v1/messages/conversations/private", {{"targetUserId", to.id}}, from.token);
        EXPECT_EQ(r.status, 200u) << r.body;
        return r.json_body["data"]["conversationId"];
    }

    TestService svc;
    User alice, bob;
};

}  // namespace

TEST_F(Favorites, PagesNewestFirstFilteredByTypeAndKeyword) {
    // Alice ends with six entries, the article last. Bob's text also contains "note", so a keyword
    // search that crossed users would find six instead of five.
    for (int i = 0; i < 5; ++i) add(alice, "chat", "note " + std::to_string(i));
    add(alice, "article", "Growth_100% plan");
    add(bob, "chat", "note of bob");

    json first = page(alice, "page=1&limit=4");
    ASSERT_EQ(first["list"].size(), 4u);
    EXPECT_TRUE(first["hasMore"].get<bool>());
    EXPECT_EQ(first["list"][0]["content"]["text"], "Growth_100% plan");
    // Six entries at four a page leave 6 - 4 = 2 for the second page, and nothing after it.
    json second = page(alice, "page=2&limit=4");
    EXPECT_EQ(second["list"].size(), 2u);
    EXPECT_FALSE(second["hasMore"].get<bool>());

    EXPECT_EQ(page(alice, "type=chat&limit=100")["list"].size(), 5u);
    EXPECT_EQ(page(alice, "type=article")["list"].size(), 1u);
    // A keyword's % and _ match only themselves, case aside.
    EXPECT_EQ(page(alice, "keyword=growth_100%25")["list"].size(), 1u);
    // %25 decodes to a single %. Taken as a LIKE wildcard it would match all six entries; as a
    // plain character it matches just the article.
    EXPECT_EQ(page(alice, "keyword=%25")["list"].size(), 1u);
    EXPECT_EQ(page(alice, "keyword=NOTE")["list"].size(), 5u);
    EXPECT_EQ(page(bob, "")["list"].size(), 1u);
    // A limit above the maximum is lowered rather than refused: 101 comes back as 100.
    EXPECT_EQ(svc.get("/api/v1/favorites?limit=101", alice.token).json_body["data"]["limit"], 100);
}

TEST_F(Favorites, RefusesUnknownTypesAndOversizedRecords) {
    auto bad = svc.post("/api/v1/favorites", {{"type", "file"}, {"content", {{"text", "x"}}}}, alice.token);
    EXPECT_EQ(bad.status, 400u);
    // The text alone is 1,048,576 bytes, so the JSON around it takes the record past a mebibyte.
    // The 921,600 bytes sent below must still be accepted, which holds the limit between the two
    // sizes.
    std::string big(1024 * 1024, 'x');
    auto large = svc.post("/api/v1/favorites", {{"type", "chat"}, {"content", {{"text", big}}}}, alice.token);
    EXPECT_EQ(large.status, 413u);
    std::string fits(900 * 1024, 'x');
    EXPECT_EQ(svc.post("/api/v1/favorites", {{"type", "chat"}, {"content", {{"text", fits}}}}, alice.token).status, 200u);
    EXPECT_EQ(svc.get("/api/v1/favorites", "").status, 401u);
}

TEST_F(Favorites, RemovalReachesOnlyTheCallersOwn) {
    std::string mine = add(alice, "chat", "a", "m1");
    // Alice and Bob save the same target, mo-1, so a removal by target that ignored the owner
    // would also empty Bob's list.
    add(alice, "moment", "b", "mo-1");
    std::string bobs = add(bob, "moment", "c", "mo-1");

    // Another user's entry answers 404, the same as one already removed, so the reply does not
    // tell that the id exists.
    EXPECT_EQ(del("/api/v1/favorites/" + bobs, alice).status, 404u);
    EXPECT_EQ(del("/api/v1/favorites/" + mine, alice).status, 200u);
    EXPECT_EQ(del("/api/v1/favorites/" + mine, alice).status, 404u);

    // A type without an id is refused, so a forgotten targetId cannot turn into removing a whole
    // type.
    EXPECT_EQ(del("/api/v1/favorites?targetType=moment", alice).status, 400u);
    EXPECT_EQ(del("/api/v1/favorites?targetType=moment&targetId=mo-1", alice).status, 200u);
    EXPECT_EQ(page(alice, "")["list"].size(), 0u);
    EXPECT_EQ(page(bob, "")["list"].size(), 1u);
}

TEST_F(Favorites, ChatRecordSendsMayCarryAMebibyteOtherSendsStayAt64KiB) {
    std::string chat = private_chat(alice, bob);
    json records = json::array();
    // One hundred contents of 5,000 bytes make 500,000 bytes, far above 64 KiB (65,536) and below
    // a mebibyte (1,048,576).
    for (int i = 0; i < 100; ++i) records.push_back({{"id", "m" + std::to_string(i)}, {"content", std::string(5000, 'y')}});
    auto record = svc.post("/api/v1/messages/send",
                           {{"conversationId", chat}, {"messageType", "chat-record"}, {"content", "[聊天记录]"},
                            {"metadata", {{"title", "[聊天记录]"}, {"count", 100}, {"records", records}}}},
                           alice.token);
    EXPECT_EQ(record.status, 200u) << record.body.substr(0, 200);
    // No messageType is given, so the chat-record allowance does not apply: 70 * 1024 = 71,680
    // bytes of padding is over 65,536. The refusal is 400 here, not the 413 that favourites give.
    auto text = svc.post("/api/v1/messages/send",
                         {{"conversationId", chat}, {"content", "x"}, {"metadata", {{"pad", std::string(70 * 1024, 'z')}}}},
                         alice.token);
    EXPECT_EQ(text.status, 400u);
}

TEST_F(Favorites, AForwardOfAnAnonymousMessageKeepsTheSourceAliasAndNamesTheForwarder) {
    std::string chat = private_chat(alice, bob);
    // The extra key is there to be dropped: the profile read back must hold the nickname and
    // colour alone.
    auto r = svc.post("/api/v1/messages/send",
                      {{"conversationId", chat},
                       {"messageType", "forward"},
                       {"content", "hello"},
                       {"metadata",
                        {{"isForwarded", true},
                         {"forwardFrom", {{"senderName", "Fox"}}},
                         {"isAnonymous", true},
                         {"anonymousProfile", {{"nickname", "Fox"}, {"avatarColor", "#f00"}, {"extra", "drop"}}}}}},
                      alice.token);
    ASSERT_EQ(r.status, 200u) << r.body;
    auto h = svc.get("/api/v1/messages/history?conversationId=" + chat, bob.token);
    // This is the one message sent in the chat, so the last in the history is the forward.
    json m = h.json_body["data"]["messages"].back();
    // The alias does not hide who forwarded: senderId stays Alice's real id.
    EXPECT_EQ(m["senderId"], alice.id);
    EXPECT_EQ(m["metadata"]["anonymousProfile"], (json{{"nickname", "Fox"}, {"avatarColor", "#f00"}}));
    // A plain message still cannot claim an alias in a private chat.
    auto plain = svc.post("/api/v1/messages/send",
                          {{"conversationId", chat}, {"content", "x"}, {"metadata", {{"isAnonymous", true}}}}, alice.token);
    EXPECT_EQ(plain.status, 403u);
}
