// Moments: posts, the feeds, likes and comments. Every read passes `can_see`: the post's own
// visibility, then its author's moments settings (hidden from, shown only to, how far back).
// A post someone may not see answers 404, as one that does not exist.
#include <memory>

#include "group_access.hpp"
#include "social.hpp"
#include "store_contacts.hpp"
#include "store_favorites.hpp"
#include "store_inbox.hpp"
#include "store_moments.hpp"
#include "store_users.hpp"
#include "validation.hpp"

namespace velnor::ds {

namespace {

// Serves the moments endpoints on top of a MomentStore, with one Audience object deciding who may
// see a post. Routes that name a single post fetch it through `visible`, and the paged feeds hand
// a filter to `page`, which walks the store from a cursor and builds the views. Posts and comments
// leave through moment_json and comment_json. Handlers check visibility before authorship, so a
// post the caller may not see answers 404 and one they may see but not change answers 403. The
// dependencies, store and audience are shared between the handlers through shared pointers.
constexpr size_t kMaxContent = 2000;
// Compared with utf8_length, so it counts characters, while kMaxUrl is compared with size() and
// counts bytes.
constexpr size_t kMaxComment = 500;
constexpr size_t kMaxImages = 9;
constexpr size_t kMaxUrl = 2048;
// The LL keeps the products in range_ms in 64 bits: 30 days are already 2,592,000,000 ms, more
// than a signed 32-bit integer holds.
constexpr int64_t kDayMs = 24LL * 3600 * 1000;

// Ids in the settings may be stored as strings or as integers, so both "42" and 42 match the id
// "42". Anything that is not an array contains nothing.
bool contains_id(const json& list, const std::string& id) {
    if (!list.is_array()) return false;
    for (const auto& v : list) {
        if (v.is_string() && v.get<std::string>() == id) return true;
        if (v.is_number_integer() && std::to_string(v.get<int64_t>()) == id) return true;
    }
    return false;
}

// How far back others may look, by the settings' `timeRange`; 0: no limit.
int64_t range_ms(const std::string& range) {
    if (range == "one-year") return 365 * kDayMs;
    if (range == "half-year") return 182 * kDayMs;
    if (range == "three-months") return 90 * kDayMs;
    if (range == "one-month") return 30 * kDayMs;
    if (range == "three-days") return 3 * kDayMs;
    // "all" ends up here, and so does any value not listed above: an unknown range sets no limit.
    return 0;
}

// Looks up friendship and the author's settings anew on each check, so a change applies from the
// next request on. It holds a reference to the dependencies and does not own them.
struct Audience {
    SocialDeps& d;

    // Returns an empty object when the user, their settings or the moments part is missing or of
    // the wrong kind. can_see then falls back to its defaults, which add no restriction to the
    // post's own visibility.
    json settings_of(const std::string& user_id) {
        auto u = d.users.find(user_id);
        if (!u || !u->settings.is_object()) return json::object();
        auto it = u->settings.find("moments");
        return it != u->settings.end() && it->is_object() ? *it : json::object();
    }

    // Each step can only refuse, and the viewer must pass them all; the author skips them. The
    // author's settings narrow public posts too, so "public" on a post does not promise that
    // everyone sees it.
    bool can_see(const std::string& viewer, const MomentRow& m) {
        if (viewer == m.author_id) return true;
        if (m.visibility == "private") return false;
        bool friends = d.contacts.are_friends(viewer, m.author_id);
        if (m.visibility == "friends" && !friends) return false;
        json s = settings_of(m.author_id);
        // Tested before the show list, so someone on both lists is refused.
        if (contains_id(s.value("hideFromUserIds", json::array()), viewer)) return false;
        json show_to = s.value("showToUserIds", json::array());
        std::string mode = s.contains("visibility") && s["visibility"].is_string() ? s["visibility"].get<std::string>() : "all";
        // A non-empty show list replaces the stored mode. With mode "friends" and the list ["7"],
        // friend 8 is refused, while 7 may see a public post without being a friend.
        if (show_to.is_array() && !show_to.empty()) mode = "partial";
        if (mode == "private") return false;
        if (mode == "friends" && !friends) return false;
        // With mode "partial" and an empty list, nobody but the author gets through.
        if (mode == "partial" && !contains_id(show_to, viewer)) return false;
        std::string range = s.contains("timeRange") && s["timeRange"].is_string() ? s["timeRange"].get<std::string>() : "all";
        int64_t span = range_ms(range);
        // The edge is inclusive: under "three-days" a post exactly 259,200,000 ms old is still
        // shown, and one millisecond later it is not.
        return span == 0 || m.created_at >= d.clock.millis() - span;
    }
};

json comment_json(SocialDeps& d, const MomentCommentRow& c) {
    auto u = d.users.find(c.author_id);
    json j{{"id", c.id},
           {"momentId", c.moment_id},
           {"content", c.content},
           {"authorId", c.author_id},
           {"author", social_name(d.users, c.author_id)},
           {"avatar", u ? u->avatar : ""},
           {"createdAt", iso_millis(c.created_at)}};
    // The reply block hangs on the user id. A comment stored with a comment id but no user id is
    // shown as an ordinary comment, without replyTo.
    if (!c.reply_to_user_id.empty()) {
        j["replyTo"] = {{"userId", c.reply_to_user_id}, {"name", social_name(d.users, c.reply_to_user_id)}};
        if (!c.reply_to_comment_id.empty()) j["replyTo"]["commentId"] = c.reply_to_comment_id;
    }
    return j;
}

// The post as a reader sees it; `comments` caps the comments delivered with it.
json moment_json(SocialDeps& d, MomentStore& store, const MomentRow& m, const std::string& viewer, int64_t comments) {
    auto author = d.users.find(m.author_id);
    json likes = json::array();
    bool liked = false;
    // The whole list of likers is loaded, since it gives the names, the count and whether the
    // viewer is among them in one pass.
    auto likers = store.likers(m.id);
    for (const auto& id : likers) {
        likes.push_back({{"userId", id}, {"name", social_name(d.users, id)}});
        liked = liked || id == viewer;
    }
    json list = json::array();
    // The list is capped but commentCount below is not: a post with 12 comments fetched with a cap
    // of 3 carries 3 comments and a count of 12.
    for (const auto& c : store.comments(m.id, 0, comments)) list.push_back(comment_json(d, c));
    json j{{"id", m.id},
           {"authorId", m.author_id},
           {"author", social_name(d.users, m.author_id)},
           {"avatar", author ? author->avatar : ""},
           {"content", m.content},
           {"images", m.images},
           {"location", m.location},
           {"visibility", m.visibility},
           {"isPinned", m.pinned},
           {"timestamp", iso_millis(m.created_at)},
           {"likes", likes},
           {"likeCount", static_cast<int64_t>(likers.size())},
           {"isLiked", liked},
           {"isFavorited", d.favorites.has_target(viewer, "moment", m.id)},
           {"comments", list},
           {"commentCount", store.comment_count(m.id)}};
    // The key is left out when the post has no link, rather than sent as null.
    if (m.shared_link.is_object()) j["sharedLink"] = m.shared_link;
    // value() throws on JSON that is not an object, so the profile's kind is tested first. Without
    // a usable profile both cover keys are absent.
    if (author && author->profile.is_object()) {
        j["momentsCover"] = author->profile.value("momentsCover", "");
        j["momentsCoverRaw"] = author->profile.value("momentsCoverRaw", "");
    }
    return j;
}

// `before` (ISO time or milliseconds) with `beforeId`; nothing without `before`.
std::optional<MomentCursor> cursor_of(const Request& req) {
    std::string before = req.query_value("before");
    if (before.empty()) return std::nullopt;
    std::optional<int64_t> at;
    // At most 17 digits reach stoll, which fits well within 64 bits and so cannot overflow. A
    // longer run of digits is passed to the ISO parser instead.
    if (before.find_first_not_of("0123456789") == std::string::npos && before.size() < 18) {
        at = std::stoll(before);
    } else {
        at = parse_iso_millis(before);
    }
    if (!at) throw ApiError{400, "before 参数无效", "INVALID_CURSOR"};
    std::string id = req.query_value("beforeId");
    // Without an id every post of that same millisecond counts as later.
    return MomentCursor{*at, id.empty() ? std::string("~") : id};
}

// A value of the wrong type reads the same as a missing one. Callers that must tell the two apart
// test the type themselves before calling this.
std::string text_of(const json& b, const char* key) {
    return b.contains(key) && b[key].is_string() ? b[key].get<std::string>() : std::string();
}

// Returns null when no link was sent and throws a 400 when one is malformed. The result is built
// anew from the known keys, so anything else the client put in the object is not stored.
json shared_link_of(const json& b) {
    if (!b.contains("sharedLink") || b["sharedLink"].is_null()) return nullptr;
    const json& l = b["sharedLink"];
    if (!l.is_object()) throw ApiError{400, "sharedLink 无效", "INVALID_LINK"};
    std::string url = trim(text_of(l, "url"));
    if (url.size() > kMaxUrl || !social_link_allowed(url, true)) throw ApiError{400, "链接地址无效", "INVALID_LINK"};
    json out{{"url", url}};
    // Optional texts are copied only when present and not empty, so the stored link has no blank
    // title or excerpt.
    auto put = [&](const char* key, size_t max) {
        auto v = bounded_text(l, key, max);
        if (v && !v->empty()) out[key] = *v;
    };
    put("title", 200);
    put("excerpt", 500);
    std::string thumb = text_of(l, "thumbnailUrl");
    if (!thumb.empty()) {
        // A bad thumbnail address refuses the whole post instead of being dropped.
        if (thumb.size() > kMaxUrl || !social_link_allowed(thumb, true)) throw ApiError{400, "缩略图地址无效", "INVALID_LINK"};
        out["thumbnailUrl"] = thumb;
    }
    return out;
}

// An empty string is not a known value. Creating a post therefore fills in the default before
// asking, while PATCH refuses a missing visibility.
bool visibility_known(const std::string& v) { return v == "public" || v == "friends" || v == "private"; }

}  // namespace

void add_moment_routes(Routes r, SocialDeps deps) {
    // The handlers run long after this function has returned, so they hold shared pointers by
    // value instead of references to its locals.
    auto d = std::make_shared<SocialDeps>(deps);
    auto store = std::make_shared<MomentStore>(deps.db, deps.clock);
    // The Audience refers to the object `d` points at, which must live at least as long; `visible`
    // and `page` hold that pointer along with the handlers they are copied into.
    auto access = std::make_shared<Audience>(Audience{*d});

    // The post the caller may see, else 404.
    auto visible = [d, store, access](const Request& req, const std::string& id) {
        auto m = store->find(id);
        if (!m || !access->can_see(req.caller->user_id, *m)) throw ApiError{404, "动态不存在", "MOMENT_NOT_FOUND"};
        return *m;
    };
    // One page of a walk: `want` posts and whether more follow.
    auto page = [d, store](const std::string& viewer, const std::optional<MomentCursor>& from, int64_t limit,
                           const std::function<bool(const MomentRow&)>& take) {
        // One post more than asked for is requested, to learn whether the walk goes on. With a
        // limit of 10, 11 rows mean more follow and the last is dropped; 10 or fewer mean the end.
        // The filter runs inside the walk, so posts it rejects are not among these rows.
        auto rows = store->walk(from, false, static_cast<size_t>(limit) + 1, take);
        bool more = static_cast<int64_t>(rows.size()) > limit;
        if (more) rows.pop_back();
        json list = json::array();
        for (const auto& m : rows) list.push_back(moment_json(*d, *store, m, viewer, 3));
        return std::pair{list, more};
    };

    r.api.add("POST", "/api/v1/moments", Access::Authenticated, [d, store](Request& req) {
        json b = req.json_body();
        MomentRow m;
        m.author_id = req.caller->user_id;
        // The length limit is applied before trimming, so surrounding blanks count towards it.
        m.content = trim(bounded_text(b, "content", kMaxContent).value_or(""));
        if (b.contains("images") && !b["images"].is_null()) {
            if (!b["images"].is_array()) throw ApiError{400, "images 须为数组", "INVALID_IMAGES"};
            if (b["images"].size() > kMaxImages) throw ApiError{400, "最多 9 张图片", "TOO_MANY_IMAGES"};
            for (const auto& img : b["images"]) {
                // The type is tested first because get<std::string>() throws on anything else. One
                // bad entry refuses the whole post.
                if (!img.is_string() || img.get<std::string>().size() > kMaxUrl ||
                    !social_link_allowed(img.get<std::string>(), false))
                    throw ApiError{400, "图片地址无效", "INVALID_IMAGES"};
                m.images.push_back(img);
            }
        }
        m.location = trim(bounded_text(b, "location", 100).value_or(""));
        m.visibility = text_of(b, "visibility");
        // A missing visibility, or one that is not a string, becomes "public"; any other unknown
        // word is refused below.
        if (m.visibility.empty()) m.visibility = "public";
        if (!visibility_known(m.visibility)) throw ApiError{400, "可见范围无效", "INVALID_VISIBILITY"};
        m.shared_link = shared_link_of(b);
        // A location alone does not make a post: there must be text, an image or a link.
        if (m.content.empty() && m.images.empty() && m.shared_link.is_null())
            throw ApiError{400, "动态内容不能为空", "EMPTY_MOMENT"};
        // Both texts are checked in one call. The line break between them keeps the end of the
        // content from running into the start of the location.
        if (social_filtered(d->config, m.content + "\n" + m.location))
            throw ApiError{400, "内容包含违规信息，无法发布", "content_filtered"};
        // The view is built from the row create() returns, not from `m`.
        return ok(moment_json(*d, *store, store->create(m), req.caller->user_id, 3), "发布成功");
    });

    // Own and friends' posts, newest first.
    r.api.add("GET", "/api/v1/moments", Access::Authenticated, [d, access, page](Request& req) {
        const std::string me = req.caller->user_id;
        int64_t limit = req.query_int("limit", 10, 1, 50);
        auto [list, more] = page(me, cursor_of(req), limit, [&](const MomentRow& m) {
            // Being visible is not enough for this feed: a stranger's public post passes can_see
            // but is left out here.
            return (m.author_id == me || d->contacts.are_friends(me, m.author_id)) && access->can_see(me, m);
        });
        return ok(json{{"moments", list}, {"hasMore", more}});
    });

    r.api.add("GET", "/api/v1/moments/user/:userId", Access::Authenticated, [d, access, page](Request& req) {
        const std::string me = req.caller->user_id;
        const std::string target = req.params.at("userId");
        auto owner = d->users.find(target);
        // An unknown user answers 404, while a known user whose posts are all hidden from the
        // caller gets an empty list.
        if (!owner) throw ApiError{404, "用户不存在", "USER_NOT_FOUND"};
        int64_t limit = req.query_int("limit", 10, 1, 50);
        auto [list, more] = page(me, cursor_of(req), limit,
                                 [&](const MomentRow& m) { return m.author_id == target && access->can_see(me, m); });
        // An empty object stands in for a profile of another kind, so that value() below can be
        // called on it.
        json profile = owner->profile.is_object() ? owner->profile : json::object();
        return ok(json{{"moments", list},
                       {"hasMore", more},
                       {"ownerProfile",
                        {{"momentsCover", profile.value("momentsCover", "")},
                         {"momentsCoverRaw", profile.value("momentsCoverRaw", "")}}}});
    });

    // The public posts anyone signed in may see, newest first (discover picks from them).
    r.api.add("GET", "/api/v1/moments/discover/hot", Access::Authenticated, [access, page](Request& req) {
        const std::string me = req.caller->user_id;
        int64_t limit = req.query_int("limit", 20, 1, 100);
        // Starts from the newest post on each call and takes no cursor. The author's settings
        // still apply, so a public post may be missing for some callers.
        auto [list, more] = page(me, std::nullopt, limit,
                                 [&](const MomentRow& m) { return m.visibility == "public" && access->can_see(me, m); });
        return ok(json{{"moments", list}, {"hasMore", more}});
    });

    // A post with up to `before` older and `after` newer posts of the feed around it (the feed
    // here being the caller's own, their friends' and the focused author's posts).
    r.api.add("GET", "/api/v1/moments/context", Access::Authenticated, [d, store, access, visible](Request& req) {
        const std::string me = req.caller->user_id;
        MomentRow focus = visible(req, req.query_value("momentId"));
        int64_t before = req.query_int("before", 2, 0, 20);
        int64_t after = req.query_int("after", 2, 0, 20);
        // The focused author is let in by name, because the focus may be a public post by someone
        // who is not a friend. can_see still decides on each neighbour.
        auto in_feed = [&](const MomentRow& m) {
            return (m.author_id == me || m.author_id == focus.author_id || d->contacts.are_friends(me, m.author_id)) &&
                   access->can_see(me, m);
        };
        // Both walks start at the focused post itself, which is added between them below. The id
        // separates posts made in the same millisecond.
        MomentCursor at{focus.created_at, focus.id};
        auto older = store->walk(at, false, static_cast<size_t>(before) + 1, in_feed);
        auto newer = store->walk(at, true, static_cast<size_t>(after) + 1, in_feed);
        bool has_older = static_cast<int64_t>(older.size()) > before;
        bool has_newer = static_cast<int64_t>(newer.size()) > after;
        // Both walks lead away from the focus, so the surplus post at the back is the farthest one
        // on either side.
        if (has_older) older.pop_back();
        if (has_newer) newer.pop_back();
        json list = json::array();
        // The newer posts come nearest first and are reversed to keep the whole list newest first:
        // with 6 and 7 newer than focus 5, and 4 and 3 older, the result is 7, 6, 5, 4, 3.
        for (auto it = newer.rbegin(); it != newer.rend(); ++it) list.push_back(moment_json(*d, *store, *it, me, 3));
        list.push_back(moment_json(*d, *store, focus, me, 3));
        for (const auto& m : older) list.push_back(moment_json(*d, *store, m, me, 3));
        return ok(json{{"moments", list}, {"context", {{"hasOlder", has_older}, {"hasNewer", has_newer}}}});
    });

    r.api.add("GET", "/api/v1/moments/:id", Access::Authenticated, [d, store, visible](Request& req) {
        MomentRow m = visible(req, req.params.at("id"));
        // The single-post view carries up to 500 comments, where the feeds carry 3 per post.
        return ok(moment_json(*d, *store, m, req.caller->user_id, 500));
    });

    r.api.add("PATCH", "/api/v1/moments/:id", Access::Authenticated, [d, store, visible](Request& req) {
        MomentRow m = visible(req, req.params.at("id"));
        // Reached only by someone who can see the post, so the 403 reveals nothing a read would
        // not.
        if (m.author_id != req.caller->user_id) throw ApiError{403, "只能修改自己的动态", "NOT_AUTHOR"};
        std::string v = text_of(req.json_body(), "visibility");
        if (!visibility_known(v)) throw ApiError{400, "可见范围无效", "INVALID_VISIBILITY"};
        store->set_visibility(m.id, v);
        // `m` is a copy, so it is brought in line with the store before the reply is built from
        // it.
        m.visibility = v;
        return ok(moment_json(*d, *store, m, req.caller->user_id, 3), "已更新");
    });

    r.api.add("DELETE", "/api/v1/moments/:id", Access::Authenticated, [store, visible](Request& req) {
        MomentRow m = visible(req, req.params.at("id"));
        if (m.author_id != req.caller->user_id) throw ApiError{403, "只能删除自己的动态", "NOT_AUTHOR"};
        store->remove(m.id);
        return ok(nullptr, "已删除");
    });

    // Liking twice keeps one like and answers liked again.
    r.api.add("POST", "/api/v1/moments/:id/like", Access::Authenticated, [d, store, visible](Request& req) {
        MomentRow m = visible(req, req.params.at("id"));
        const std::string me = req.caller->user_id;
        // like() has to stand first: with the tests swapped, an author's like of their own post
        // would not be stored. A notice goes out when it returns true and the caller is not the
        // author.
        if (store->like(m.id, me) && me != m.author_id) {
            std::string name = social_name(d->users, me);
            social_notice(*d, m.author_id, "moment.like", "收到新的点赞", name + " 赞了你的动态",
                          {{"momentId", m.id}, {"actorId", me}, {"actorName", name}});
        }
        // The count is read again after the change, so it includes this like.
        return ok(json{{"liked", true}, {"likeCount", static_cast<int64_t>(store->likers(m.id).size())}}, "点赞成功");
    });

    r.api.add("DELETE", "/api/v1/moments/:id/like", Access::Authenticated, [store, visible](Request& req) {
        MomentRow m = visible(req, req.params.at("id"));
        store->unlike(m.id, req.caller->user_id);
        return ok(json{{"liked", false}, {"likeCount", static_cast<int64_t>(store->likers(m.id).size())}}, "已取消点赞");
    });

    r.api.add("GET", "/api/v1/moments/:id/likes", Access::Authenticated, [d, store, visible](Request& req) {
        MomentRow m = visible(req, req.params.at("id"));
        json likes = json::array();
        for (const auto& id : store->likers(m.id)) likes.push_back({{"userId", id}, {"name", social_name(d->users, id)}});
        return ok(json{{"likes", likes}, {"total", likes.size()}});
    });

    r.api.add("GET", "/api/v1/moments/:id/comments", Access::Authenticated, [d, store, visible](Request& req) {
        MomentRow m = visible(req, req.params.at("id"));
        int64_t page_no = req.query_int("page", 1, 1, 100000);
        int64_t limit = req.query_int("limit", 20, 1, 100);
        json list = json::array();
        for (const auto& c : store->comments(m.id, (page_no - 1) * limit, limit)) list.push_back(comment_json(*d, c));
        int64_t total = store->comment_count(m.id);
        // With 41 comments and a limit of 20, page 2 gives 40 < 41 and more follow; page 3 gives
        // 60 < 41, which is false.
        return ok(json{{"comments", list}, {"total", total}, {"hasMore", page_no * limit < total}});
    });

    r.api.add("POST", "/api/v1/moments/:id/comments", Access::Authenticated, [d, store, visible](Request& req) {
        MomentRow m = visible(req, req.params.at("id"));
        const std::string me = req.caller->user_id;
        json b = req.json_body();
        MomentCommentRow c;
        c.moment_id = m.id;
        c.author_id = me;
        // text_of would turn a number or an object into an empty string, so the wrong type is
        // caught here and gets its own error.
        if (b.contains("content") && !b["content"].is_string()) throw ApiError{400, "评论内容无效", "INVALID_CONTENT"};
        c.content = trim(text_of(b, "content"));
        if (c.content.empty()) throw ApiError{400, "评论内容不能为空", "EMPTY_COMMENT"};
        // Counted after trimming and in characters, so 500 Chinese characters are accepted
        // although they take some 1,500 bytes.
        if (utf8_length(c.content) > kMaxComment)
            throw ApiError{400, "MomentComment validation failed: content: the content is longer than the maximum allowed length (500)",
                           "VALIDATION_ERROR"};
        if (social_filtered(d->config, c.content))
            throw ApiError{400, "内容包含违规信息，无法发送评论", "comment_content_filtered"};
        c.reply_to_comment_id = text_of(b, "replyToCommentId");
        c.reply_to_user_id = text_of(b, "replyToUserId");
        if (!c.reply_to_comment_id.empty()) {
            auto target = store->find_comment(c.reply_to_comment_id);
            // A comment under another post is treated as missing, so a reply cannot point outside
            // its own post.
            if (!target || target->moment_id != m.id) throw ApiError{404, "回复的评论不存在", "COMMENT_NOT_FOUND"};
            // A reply that names only the comment is addressed to that comment's author.
            if (c.reply_to_user_id.empty()) c.reply_to_user_id = target->author_id;
        }
        // Runs after the line above, so an id taken from the target comment is checked as well. An
        // unknown user does not refuse the comment; it is kept without an addressee, and
        // comment_json then shows no replyTo.
        if (!c.reply_to_user_id.empty() && !d->users.find(c.reply_to_user_id)) c.reply_to_user_id.clear();
        // Replaces `c` with the stored row, whose id is needed for the notice and the reply.
        c = store->add_comment(c);
        std::string name = social_name(d->users, me);
        json payload{{"momentId", m.id}, {"commentId", c.id}, {"actorId", me}, {"actorName", name}};
        // Authors get no notice about comments they write under their own posts.
        if (me != m.author_id) {
            social_notice(*d, m.author_id, "moment.comment", "收到新的评论", name + " 评论了你的动态", payload);
        }
        return ok(comment_json(*d, c), "评论成功");
    });

    // By the comment's author or the post's.
    r.api.add("DELETE", "/api/v1/moments/comments/:commentId", Access::Authenticated, [store, access](Request& req) {
        const std::string me = req.caller->user_id;
        auto c = store->find_comment(req.params.at("commentId"));
        // A comment is judged by the post it belongs to, so the post is looked up through it. No
        // comment, no post and a post the caller may not see all end in the same 404.
        auto m = c ? store->find(c->moment_id) : std::nullopt;
        if (!c || !m || !access->can_see(me, *m)) throw ApiError{404, "评论不存在", "COMMENT_NOT_FOUND"};
        if (c->author_id != me && m->author_id != me) throw ApiError{403, "无权删除该评论", "FORBIDDEN"};
        store->remove_comment(c->id);
        return ok(nullptr, "已删除");
    });
}

}  // namespace velnor::ds
