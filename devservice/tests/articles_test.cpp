// Articles over HTTP: drafts stay with their author, published ones reach everyone signed in;
// only the author edits or deletes; comments go by their author or the article's; likes and
// favourites are idempotent; the field limits; discover's tables from the test hook.
#include "test_support.hpp"

using namespace velnor::ds;
using namespace velnor::ds::testing;

namespace {

// GoogleTest builds a new fixture for each test, so users, articles and counts start afresh. The
// writer owns the articles made through create(); reader and other stand for signed-in people who
// do not own them.
class Articles : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"writer", "reader", "other"}) svc.create_user({{"username", name}, {"password", "abc123"}});
        writer = svc.sign_in("writer");
        reader = svc.sign_in("reader");
        other = svc.sign_in("other");
    }
    Reply del(const std::string& target, const User& u) {
        return svc.call("DELETE", target, nullptr, {{"Authorization", "Bearer " + u.token}});
    }
    // Posts as the writer and hands back the new id for use in later paths. EXPECT is used because
    // ASSERT cannot return from a function with a result; a refused post without an id then throws
    // when null is converted to a string.
    std::string create(const json& body) {
        auto r = svc.post("/api/v1/articles", body, writer.token);
        EXPECT_EQ(r.status, 200u) << r.body;
        return r.json_body["data"]["id"];
    }
    TestService svc;
    User writer, reader, other;
};

}  // namespace

TEST_F(Articles, DraftsAreTheAuthorsAloneUntilPublished) {
    // Saved without content on purpose: the later attempt to publish it by status alone depends on
    // that gap.
    std::string draft = create({{"title", "Soon"}, {"status", "draft"}});
    std::string pub = create({{"title", "Out"}, {"content", "<h1>Hi</h1><p><strong>bold</strong></p>"}, {"tags", {"a", "b", "a"}}});
    // A stranger's read of a draft gives 404, as if it did not exist, while touching a published
    // article of someone else gives 403 further down.
    EXPECT_EQ(svc.get("/api/v1/articles/" + draft, reader.token).status, 404u);
    EXPECT_EQ(svc.get("/api/v1/articles/" + draft, writer.token).status, 200u);
    // The writer now has two articles, so a size of one shows that the status filter leaves the
    // published one out.
    auto mine = svc.get("/api/v1/articles/my?status=draft", writer.token).json_body["data"]["articles"];
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0]["id"], draft);
    EXPECT_EQ(svc.get("/api/v1/articles/my?status=draft", reader.token).json_body["data"]["articles"].size(), 0u);
    auto all = svc.get("/api/v1/articles?page=1&limit=20", reader.token).json_body["data"]["articles"];
    ASSERT_EQ(all.size(), 1u);
    // The repeated tag is dropped and first-seen order stays: a, b, a becomes a, b.
    EXPECT_EQ(all[0]["tags"], json({"a", "b"}));

    // Publishing the draft needs content; then everyone reads it and views count for others.
    EXPECT_EQ(svc.put("/api/v1/articles/" + draft, {{"status", "published"}}, writer.token).status, 400u);
    EXPECT_EQ(svc.put("/api/v1/articles/" + draft, {{"status", "published"}, {"content", "text"}}, writer.token).status, 200u);
    // Exactly 1: the author's own read above and the reader's 404 added nothing, and this read
    // counts itself before answering.
    EXPECT_EQ(svc.get("/api/v1/articles/" + draft, reader.token).json_body["data"]["viewCount"], 1);
    EXPECT_EQ(svc.put("/api/v1/articles/" + pub, {{"title", "Mine now"}}, reader.token).status, 403u);
    EXPECT_EQ(del("/api/v1/articles/" + pub, reader).status, 403u);
    EXPECT_EQ(del("/api/v1/articles/" + pub, writer).status, 200u);
    // Even the author gets 404 after the delete, so this is not the draft rule at work.
    EXPECT_EQ(svc.get("/api/v1/articles/" + pub, writer.token).status, 404u);
}

TEST_F(Articles, RefusesFieldsPastTheirLimits) {
    std::string cjk;
    // Each of these characters takes three bytes in UTF-8, so the text is 15,000 bytes long. The
    // 200 for the first case holds only if the limit counts characters and leaves the markup out.
    for (int i = 0; i < 5000; ++i) cjk += "字";
    struct Case {
        std::string label;
        json body;
        unsigned status;
    };
    // Each refused row breaks one rule and is otherwise valid, so its status belongs to that rule.
    // Overlong titles and summaries give 413, the other refusals 400. A body with no status is
    // treated as published, which is why a missing content fails there and passes for the draft.
    const std::vector<Case> cases = {
        {"5000 characters of text in markup", {{"title", "t"}, {"content", "<p><b>" + cjk + "</b></p>"}}, 200},
        {"5001 characters", {{"title", "t"}, {"content", cjk + "x"}}, 400},
        {"no title", {{"title", "  "}, {"content", "x"}}, 400},
        {"201-character title", {{"title", std::string(201, 't')}, {"content", "x"}}, 413},
        {"six tags", {{"title", "t"}, {"content", "x"}, {"tags", {"1", "2", "3", "4", "5", "6"}}}, 400},
        {"501-character summary", {{"title", "t"}, {"content", "x"}, {"summary", std::string(501, 's')}}, 413},
        {"unknown category", {{"title", "t"}, {"content", "x"}, {"category", "gossip"}}, 400},
        {"script cover", {{"title", "t"}, {"content", "x"}, {"cover", "javascript:alert(1)"}}, 400},
        {"published without content", {{"title", "t"}}, 400},
        {"draft without content", {{"title", "t"}, {"status", "draft"}}, 200},
    };
    for (const auto& c : cases) EXPECT_EQ(svc.post("/api/v1/articles", c.body, writer.token).status, c.status) << c.label;
}

TEST_F(Articles, CommentsLikesAndFavourites) {
    std::string id = create({{"title", "T"}, {"content", "body"}});
    auto comment = [&](const User& u, const json& body) { return svc.post("/api/v1/articles/" + id + "/comments", body, u.token); };
    // The reader comments on the writer's article, which separates the two people who may delete
    // this comment.
    std::string c1 = comment(reader, {{"content", "first"}}).json_body["data"]["id"];
    auto reply = comment(other, {{"content", "reply"}, {"replyToId", c1}});
    ASSERT_EQ(reply.status, 200u) << reply.body;
    EXPECT_EQ(reply.json_body["data"]["replyTo"]["name"], "reader");
    std::string c2 = reply.json_body["data"]["id"];
    // Refused, so it must not appear in the total checked below.
    EXPECT_EQ(comment(reader, {{"content", std::string(501, 'x')}}).status, 400u);

    const std::string base = "/api/v1/articles/" + id + "/comments/";
    // Other wrote neither c1 nor the article, hence 403. The reply c2 is other's own, and c1 then
    // goes by the right of the article's author.
    EXPECT_EQ(del(base + c1, other).status, 403u);
    EXPECT_EQ(del(base + c2, other).status, 200u);
    EXPECT_EQ(del(base + c1, writer).status, 200u);
    EXPECT_EQ(svc.get("/api/v1/articles/" + id + "/comments?page=1&limit=20", reader.token).json_body["data"]["total"], 0);

    // The second round repeats both posts for the same user, and the counts must stay at 1.
    for (int i = 0; i < 2; ++i) {
        auto like = svc.post("/api/v1/articles/" + id + "/like", json::object(), reader.token);
        EXPECT_EQ(like.json_body["data"]["likeCount"], 1);
        EXPECT_EQ(svc.post("/api/v1/articles/" + id + "/favorite", json::object(), reader.token).json_body["data"]["favoriteCount"], 1);
    }
    auto seen = svc.get("/api/v1/articles/" + id, reader.token).json_body["data"];
    EXPECT_TRUE(seen["isLiked"].get<bool>());
    EXPECT_TRUE(seen["isFavorited"].get<bool>());
    EXPECT_EQ(del("/api/v1/articles/" + id + "/like", reader).json_body["data"]["likeCount"], 0);
    // A second unlike still succeeds in answering 0; the count does not drop below zero.
    EXPECT_EQ(del("/api/v1/articles/" + id + "/like", reader).json_body["data"]["likeCount"], 0);
}

TEST_F(Articles, HotSortAndDiscoverTables) {
    std::string quiet = create({{"title", "quiet"}, {"content", "x"}});
    svc.advance(1);  // newest first needs the two a second apart
    std::string loud = create({{"title", "loud"}, {"content", "x"}});
    // Two different users are needed, because repeated likes from one user count once.
    svc.post("/api/v1/articles/" + quiet + "/like", json::object(), reader.token);
    svc.post("/api/v1/articles/" + quiet + "/like", json::object(), other.token);
    auto hot = svc.get("/api/v1/articles?sort=hot&limit=4", reader.token).json_body["data"]["articles"];
    ASSERT_EQ(hot.size(), 2u);
    // Quiet is older but has two likes against none, so hot puts it first; the default order below
    // puts loud first.
    EXPECT_EQ(hot[0]["id"], quiet);
    EXPECT_EQ(svc.get("/api/v1/articles?limit=4", reader.token).json_body["data"]["articles"][0]["id"], loud);

    // Before the hook fills anything, the answer is an empty array and not null.
    EXPECT_EQ(svc.get("/api/v1/discover/banners", reader.token).json_body["data"], json::array());
    ASSERT_EQ(svc.post("/__test/discover", {{"entries", {{{"id", "moments"}, {"label", "Moments"}, {"path", "/moments"}}}}}).status, 200u);
    EXPECT_EQ(svc.get("/api/v1/discover/entries", reader.token).json_body["data"][0]["path"], "/moments");
    EXPECT_EQ(svc.get("/api/v1/discover/entries", "").status, 401u);
}
