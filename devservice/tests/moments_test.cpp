// Moments over HTTP: who sees a post (its visibility and its author's moments settings) in the
// feed, the detail and when commenting; deleting comments; likes, notices and their badge count;
// content limits and filtered words; the feed's keyset pages and the context around a post.
#include <algorithm>

#include "test_support.hpp"

using namespace velnor::ds;
using namespace velnor::ds::testing;

namespace {

// Checks posts as seen by five users with different ties to one author: the author, three friends
// (one usually hidden from, one usually chosen) and a stranger. SetUp builds the accounts and
// friendships; the helpers then post, comment, change settings and read the feed over HTTP. Tests
// mostly change one setting or relation and ask again through the feed, detail and comment routes,
// since a post must not leak through one when another refuses it.
class Moments : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"author", "friend", "stranger", "hidden", "shown"})
            svc.create_user({{"username", name}, {"password", "abc123"}});
        author = svc.sign_in("author");
        // The account is called "friend", but that is a C++ keyword, hence the member's name.
        pal = svc.sign_in("friend");
        stranger = svc.sign_in("stranger");
        hidden = svc.sign_in("hidden");
        shown = svc.sign_in("shown");
        for (const User* u : {&pal, &hidden, &shown}) befriend(author, *u);
    }
    // Takes two steps with two tokens: a asks, and b accepts with the friendship id from the first
    // reply. A failed ASSERT leaves just this helper, not the calling test.
    void befriend(const User& a, const User& b) {
        auto r = svc.post("/api/v1/users/contacts/friends", {{"friendId", b.id}, {"source", "search"}}, a.token);
        ASSERT_EQ(r.status, 200u) << r.body;
        std::string id = r.json_body["data"]["friendshipId"];
        ASSERT_EQ(svc.put("/api/v1/users/contacts/friends/" + id, {{"action", "accept"}}, b.token).status, 200u);
    }
    void settings(const User& u, const json& moments) {
        ASSERT_EQ(svc.put("/api/v1/users/me/settings", {{"moments", moments}}, u.token).status, 200u);
    }
    std::string post(const User& u, const json& body) {
        auto r = svc.post("/api/v1/moments", body, u.token);
        EXPECT_EQ(r.status, 200u) << r.body;
        return r.json_body["data"]["id"];
    }
    json feed(const User& u, const std::string& query = "") {
        auto r = svc.get("/api/v1/moments?" + query, u.token);
        EXPECT_EQ(r.status, 200u) << r.body;
        return r.json_body["data"];
    }
    // Looks at the first 50 posts, which is more than a test here creates.
    bool in_feed(const User& u, const std::string& id) {
        // Kept in a local so that the array stays alive while the loop walks it.
        json page = feed(u, "limit=50");
        for (const auto& m : page["moments"])
            if (m["id"] == id) return true;
        return false;
    }
    Reply del(const std::string& target, const User& u) {
        return svc.call("DELETE", target, nullptr, {{"Authorization", "Bearer " + u.token}});
    }
    Reply comment(const User& u, const std::string& id, const std::string& text) {
        return svc.post("/api/v1/moments/" + id + "/comments", {{"content", text}}, u.token);
    }
    // One number for likes and comments together.
    int64_t unread(const User& u) {
        return svc.get("/api/v1/badges/summary", u.token).json_body["data"]["moments"]["unreadLikesAndComments"];
    }

    TestService svc;
    User author, pal, stranger, hidden, shown;
};

// What one viewer should get for one post: listed in the feed, opened by id, and accepted for a
// comment.
struct Seen {
    bool feed, detail, comment;
};

}  // namespace

// Crosses the three visibilities with the five viewers, then repeats the public post under a
// narrower author setting.
TEST_F(Moments, VisibilityMatrixOverFeedDetailAndComments) {
    settings(author, {{"hideFromUserIds", {hidden.id}}});
    std::map<std::string, std::string> posts;
    for (const char* v : {"public", "friends", "private"}) posts[v] = post(author, {{"content", std::string("to ") + v}, {"visibility", v}});

    // Refusals must be 404 on both routes, so a viewer cannot tell a hidden post from one that
    // does not exist.
    auto check = [&](const std::string& label, const std::string& id, const User& who, Seen want) {
        SCOPED_TRACE(label + " as " + who.name);
        EXPECT_EQ(in_feed(who, id), want.feed);
        EXPECT_EQ(svc.get("/api/v1/moments/" + id, who.token).status, want.detail ? 200u : 404u);
        EXPECT_EQ(comment(who, id, "hi").status, want.comment ? 200u : 404u);
    };
    const Seen all{true, true, true}, none{false, false, false};
    struct Row {
        const User* who;
        Seen pub, friends, priv;
    };
    // The hidden user is a friend and still sees nothing, not even the public post: the author's
    // settings come on top of the post's own visibility.
    const std::vector<Row> rows = {
        {&author, all, all, all},
        {&pal, all, all, none},
        // A stranger's feed holds friends' posts only; a public post still opens.
        {&stranger, {false, true, true}, none, none},
        {&hidden, none, none, none},
        {&shown, all, all, none},
    };
    for (const auto& row : rows) {
        check("public", posts["public"], *row.who, row.pub);
        check("friends", posts["friends"], *row.who, row.friends);
        check("private", posts["private"], *row.who, row.priv);
    }

    // "Show to" makes every post partial: only the chosen friend (and the author) see it.
    settings(author, {{"hideFromUserIds", {hidden.id}}, {"showToUserIds", {shown.id}}, {"visibility", "partial"}});
    // The post is the public one made earlier, so the settings apply to existing posts and can
    // narrow them. The friend who is not chosen loses it as well.
    const std::vector<std::pair<const User*, Seen>> partial = {
        {&author, all}, {&shown, all}, {&pal, none}, {&stranger, none}, {&hidden, none}};
    for (const auto& [who, want] : partial) check("partial", posts["public"], *who, want);
    // The hot list offers only public posts the caller may see.
    settings(author, json::object({{"showToUserIds", json::array()}, {"hideFromUserIds", json::array()}, {"visibility", "all"}}));
    auto hot = svc.get("/api/v1/moments/discover/hot?limit=100", stranger.token).json_body["data"]["moments"];
    // Three posts exist and the stranger is offered one; the friends-only and private posts stay
    // out.
    ASSERT_EQ(hot.size(), 1u);
    EXPECT_EQ(hot[0]["id"], posts["public"]);
}

// The posts here are public throughout, so each refusal comes from the author's settings.
TEST_F(Moments, TimeRangeAndFriendsOnlySettingsLimitOthers) {
    std::string old_post = post(author, {{"content", "old"}, {"visibility", "public"}});
    svc.advance(5 * 24 * 3600);
    // Tokens do not outlive the five days: everyone signs in again.
    author = svc.sign_in("author");
    pal = svc.sign_in("friend");
    stranger = svc.sign_in("stranger");
    std::string fresh = post(author, {{"content", "fresh"}, {"visibility", "public"}});
    settings(author, {{"timeRange", "three-days"}});
    // The post is five days old and the range is three, so even a friend loses it.
    EXPECT_EQ(svc.get("/api/v1/moments/" + old_post, pal.token).status, 404u);
    EXPECT_EQ(svc.get("/api/v1/moments/" + fresh, pal.token).status, 200u);
    // The range limits others, not the author.
    EXPECT_EQ(svc.get("/api/v1/moments/" + old_post, author.token).status, 200u);
    settings(author, {{"timeRange", "all"}, {"visibility", "friends"}});
    EXPECT_EQ(svc.get("/api/v1/moments/" + old_post, pal.token).status, 200u);
    // The author's "friends" setting wins over the post's "public".
    EXPECT_EQ(svc.get("/api/v1/moments/" + fresh, stranger.token).status, 404u);
    settings(author, {{"visibility", "private"}});
    EXPECT_EQ(svc.get("/api/v1/moments/" + fresh, pal.token).status, 404u);
}

// Deletion is open to the comment's writer and the post's author. The post starts public, so the
// first refusals are 403: these users can see the comment but may not remove it.
TEST_F(Moments, CommentsAreDeletedByTheirAuthorOrThePostsAlone) {
    std::string id = post(author, {{"content", "open"}, {"visibility", "public"}});
    auto make = [&](const User& u) {
        auto r = comment(u, id, "by " + u.name);
        EXPECT_EQ(r.status, 200u) << r.body;
        return r.json_body["data"]["id"].get<std::string>();
    };
    std::string c1 = make(pal), c2 = make(pal), c3 = make(author);
    EXPECT_EQ(del("/api/v1/moments/comments/" + c1, stranger).status, 403u);
    EXPECT_EQ(del("/api/v1/moments/comments/" + c1, shown).status, 403u);
    // Being a friend who comments here gives no right over the post author's comment.
    EXPECT_EQ(del("/api/v1/moments/comments/" + c3, pal).status, 403u);
    EXPECT_EQ(del("/api/v1/moments/comments/" + c1, pal).status, 200u);
    EXPECT_EQ(del("/api/v1/moments/comments/" + c2, author).status, 200u);
    // The comment is already gone, so the same request no longer finds it.
    EXPECT_EQ(del("/api/v1/moments/comments/" + c2, author).status, 404u);
    // Someone who can no longer see the post cannot reach its comments.
    std::string c4 = make(pal);
    ASSERT_EQ(svc.call("PATCH", "/api/v1/moments/" + id, {{"visibility", "private"}}, {{"Authorization", "Bearer " + author.token}}).status, 200u);
    // Visibility is checked before ownership: the comment is pal's own, yet the answer is 404.
    EXPECT_EQ(del("/api/v1/moments/comments/" + c4, pal).status, 404u);
    auto page = svc.get("/api/v1/moments/" + id + "/comments?page=1&limit=50", author.token).json_body["data"];
    // Four comments were made and c1 and c2 were deleted, which leaves c3 and c4.
    ASSERT_EQ(page["comments"].size(), 2u);
    EXPECT_EQ(page["total"], 2);
    EXPECT_FALSE(page["hasMore"].get<bool>());
}

// Separates the counts shown on a post, which include the author's own likes and comments, from
// the notices and badge, which do not.
TEST_F(Moments, LikesAreIdempotentAndOthersLikesAndCommentsNotifyTheAuthor) {
    std::string id = post(author, {{"content", "like me"}, {"visibility", "friends"}});
    auto ws = svc.socket(author.token);
    // The second like succeeds like the first but leaves the count at 1.
    for (int i = 0; i < 2; ++i) {
        auto r = svc.post("/api/v1/moments/" + id + "/like", json::object(), pal.token);
        ASSERT_EQ(r.status, 200u) << r.body;
        EXPECT_EQ(r.json_body["data"]["liked"], true);
        EXPECT_EQ(r.json_body["data"]["likeCount"], 1);
    }
    auto notice = ws->next_of("inbox_notification_created");
    ASSERT_TRUE(notice);
    EXPECT_EQ((*notice)["data"]["notification"]["type"], "moment.like");
    svc.post("/api/v1/moments/" + id + "/like", json::object(), author.token);  // own like: no notice
    ASSERT_EQ(comment(pal, id, "nice").status, 200u);
    ASSERT_EQ(comment(author, id, "thanks").status, 200u);
    // Pal's like and pal's comment. The repeated like adds nothing, and the author's own two
    // actions are left out.
    EXPECT_EQ(unread(author), 2);
    EXPECT_EQ(unread(pal), 0);

    auto detail = svc.get("/api/v1/moments/" + id, pal.token).json_body["data"];
    EXPECT_EQ(detail["likeCount"], 2);
    EXPECT_EQ(detail["isLiked"], true);
    EXPECT_EQ(detail["commentCount"], 2);
    // The author liked after pal and is listed first.
    EXPECT_EQ(detail["likes"][0]["userId"], author.id);

    auto un = del("/api/v1/moments/" + id + "/like", pal);
    EXPECT_EQ(un.json_body["data"]["liked"], false);
    EXPECT_EQ(un.json_body["data"]["likeCount"], 1);
    EXPECT_EQ(svc.get("/api/v1/moments/" + id + "/likes", author.token).json_body["data"]["likes"].size(), 1u);
    // The stranger's like of a friends-only post is refused as if it did not exist.
    EXPECT_EQ(svc.post("/api/v1/moments/" + id + "/like", json::object(), stranger.token).status, 404u);
}

TEST_F(Moments, FavouriteStateIsTheReadersOwnKeptRecord) {
    std::string id = post(author, {{"content", "keep me"}, {"visibility", "friends"}});
    // Returns the detail's flag, after checking that the feed shows the same one.
    auto favourited = [&](const User& who) -> json {
        json detail = svc.get("/api/v1/moments/" + id, who.token).json_body["data"];
        for (const auto& m : feed(who, "limit=50")["moments"])
            if (m["id"] == id) {
                EXPECT_EQ(m["isFavorited"], detail["isFavorited"]) << who.name;
            }
        return detail["isFavorited"];
    };
    EXPECT_EQ(favourited(pal), false);
    // The post is kept through the general favourites route; sourceId is what ties the record to
    // it.
    auto kept = svc.post("/api/v1/favorites",
                         {{"type", "moment"}, {"subType", "text"}, {"sourceId", id}, {"content", {{"text", "keep me"}}}},
                         pal.token);
    ASSERT_EQ(kept.status, 200u) << kept.body;
    EXPECT_EQ(favourited(pal), true);
    EXPECT_EQ(favourited(author), false);  // another reader's favourite is not the author's
    // Removed by the type and id of what was kept, so the record's own id is not needed.
    ASSERT_EQ(del("/api/v1/favorites?targetType=moment&targetId=" + id, pal).status, 200u);
    EXPECT_EQ(favourited(pal), false);
}

// Limits are tried on both sides where possible, so a limit moved by one shows up.
TEST_F(Moments, RefusesOversizedFilteredAndMalformedPosts) {
    struct Case {
        std::string label;
        json body;
        unsigned status;
    };
    // Length counts characters, not bytes: 2000 CJK characters take 6000 bytes in UTF-8 and pass,
    // while 2001 ASCII letters do not. A link path with one leading slash stays inside the app;
    // two slashes name another host and are refused.
    const std::vector<Case> cases = {
        {"2000 CJK characters", {{"content", [] { std::string s; for (int i = 0; i < 2000; ++i) s += "字"; return s; }()}}, 200},
        {"2001 characters", {{"content", std::string(2001, 'a')}}, 413},
        {"nothing", {{"content", "  "}}, 400},
        {"ten images", {{"content", "x"}, {"images", json::array({"https://a/1", "https://a/2", "https://a/3", "https://a/4", "https://a/5", "https://a/6", "https://a/7", "https://a/8", "https://a/9", "https://a/10"})}}, 400},
        {"script image", {{"images", {"javascript:alert(1)"}}}, 400},
        {"unknown visibility", {{"content", "x"}, {"visibility", "everyone"}}, 400},
        {"javascript link", {{"sharedLink", {{"url", "javascript:alert(1)"}}}}, 400},
        {"in-app article link", {{"sharedLink", {{"url", "/article/abc"}, {"title", "T"}}}}, 200},
        {"protocol-relative link", {{"sharedLink", {{"url", "//evil.example/x"}}}}, 400},
    };
    for (const auto& c : cases) {
        auto r = svc.post("/api/v1/moments", c.body, author.token);
        EXPECT_EQ(r.status, c.status) << c.label << ": " << r.body;
    }
    ASSERT_EQ(svc.post("/__test/filtered-words", {{"words", {"badword"}}}).status, 200u);
    // The listed word is in lower case and must match in any case.
    auto filtered = svc.post("/api/v1/moments", {{"content", "a BadWord here"}}, author.token);
    EXPECT_EQ(filtered.status, 400u);
    EXPECT_EQ(filtered.json_body["message"], "内容包含违规信息，无法发布");

    std::string id = post(author, {{"content", "fine"}});
    // Comments go through the same word list as posts, with an error code of their own.
    auto bad = comment(pal, id, "badword!");
    EXPECT_EQ(bad.status, 400u);
    EXPECT_EQ(bad.json_body["meta"]["errorCode"], "comment_content_filtered") << bad.body;
    auto long_comment = comment(pal, id, std::string(501, 'x'));
    EXPECT_EQ(long_comment.status, 400u);
    EXPECT_NE(long_comment.json_body["message"].get<std::string>().find("MomentComment validation failed: content"), std::string::npos);
    // 500 is the longest comment accepted, one less than the refused text above.
    EXPECT_EQ(comment(pal, id, std::string(500, 'x')).status, 200u);
    // Only the author changes or deletes a post.
    EXPECT_EQ(svc.call("PATCH", "/api/v1/moments/" + id, {{"visibility", "private"}}, {{"Authorization", "Bearer " + pal.token}}).status, 403u);
    EXPECT_EQ(del("/api/v1/moments/" + id, pal).status, 403u);
    EXPECT_EQ(del("/api/v1/moments/" + id, author).status, 200u);
    EXPECT_EQ(svc.get("/api/v1/moments/" + id, author.token).status, 404u);
}

// Walks the feed with a cursor and compares the whole walk with an order worked out by the test
// itself.
TEST_F(Moments, FeedPagesByKeysetAndContextSurroundsAPost) {
    // Several posts share a second: the feed orders by time, then by id, both descending.
    std::vector<std::pair<int64_t, std::string>> made;
    for (int i = 0; i < 7; ++i) {
        made.emplace_back(svc.now(), post(i % 2 ? pal : author, {{"content", "n" + std::to_string(i)}, {"visibility", "friends"}}));
        // The clock moves after posts 0, 3 and 6, so post 0 has a second to itself while 1 to 3
        // share one and 4 to 6 share the next.
        if (i % 3 == 0) svc.advance(1);
    }
    // Sorts by time and then id, so the expected order does not assume that ids grow within a
    // second.
    std::sort(made.begin(), made.end());
    std::vector<std::string> ids;
    for (const auto& m : made) ids.push_back(m.second);
    post(stranger, {{"content", "not a friend"}, {"visibility", "public"}});
    std::vector<std::string> seen;
    std::string query = "limit=3";
    // Seven posts at three a page take three rounds; the guard ends the loop if hasMore stays
    // true.
    for (int guard = 0; guard < 5; ++guard) {
        json page = feed(author, query);
        for (const auto& m : page["moments"]) seen.push_back(m["id"]);
        if (!page["hasMore"].get<bool>()) break;
        const json& last = page["moments"].back();
        // The id goes with the time because posts sharing a second cannot be told apart by time
        // alone.
        query = "limit=3&before=" + last["timestamp"].get<std::string>() + "&beforeId=" + last["id"].get<std::string>();
    }
    // The reversed list is newest first; comparing it whole catches gaps, repeats and the
    // stranger's post.
    EXPECT_EQ(seen, std::vector<std::string>(ids.rbegin(), ids.rend()));

    auto ctx = svc.get("/api/v1/moments/context?momentId=" + ids[3] + "&before=2&after=2", author.token).json_body["data"];
    std::vector<std::string> around;
    for (const auto& m : ctx["moments"]) around.push_back(m["id"]);
    // ids runs oldest to newest, so the window around ids[3] is 5 down to 1. That leaves ids[0]
    // older and ids[6] newer, and both flags are true.
    EXPECT_EQ(around, (std::vector<std::string>{ids[5], ids[4], ids[3], ids[2], ids[1]}));
    EXPECT_TRUE(ctx["context"]["hasOlder"].get<bool>());
    EXPECT_TRUE(ctx["context"]["hasNewer"].get<bool>());

    auto user = svc.get("/api/v1/moments/user/" + pal.id + "?limit=10", author.token).json_body["data"];
    // Pal made the odd-numbered posts 1, 3 and 5.
    EXPECT_EQ(user["moments"].size(), 3u);
    EXPECT_TRUE(user["ownerProfile"].is_object());
}
