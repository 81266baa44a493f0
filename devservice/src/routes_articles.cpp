// Articles: published ones are for every signed-in user, drafts for their author alone (others
// get 404). Only the author changes or deletes an article; a comment goes by its author or the
// article's. Likes and favourites are idempotent.
#include <algorithm>
#include <memory>
#include <tuple>

#include "social.hpp"
#include "store_articles.hpp"
#include "store_inbox.hpp"
#include "store_users.hpp"
#include "validation.hpp"

namespace velnor::ds {

namespace {

constexpr size_t kMaxTitle = 200;
constexpr size_t kMaxSummary = 500;
// Counts the characters left after text_length has skipped the markup, while kMaxHtmlBytes limits
// the whole content, tags included.
constexpr size_t kMaxText = 5000;
constexpr size_t kMaxHtmlBytes = 512 * 1024;
constexpr size_t kMaxTags = 5;
constexpr size_t kMaxComment = 500;

// The accepted values besides the empty string, which stands for no category.
const char* const kCategories[] = {"tech", "business", "life", "work", "other", "general"};

// Characters of text in HTML (tags skipped, entities counted once).
size_t text_length(const std::string& html) {
    // Bytes are collected first and counted as UTF-8 at the end, so a character of several bytes
    // counts as one.
    std::string text;
    bool in_tag = false;
    for (size_t i = 0; i < html.size(); ++i) {
        char c = html[i];
        if (c == '<') in_tag = true;
        else if (c == '>' && in_tag) in_tag = false;
        else if (!in_tag) {
            if (c == '&') {
                auto semi = html.find(';', i);
                // An entity becomes one placeholder. In "a&amp;b" the '&' is at 1 and the ';' at
                // 5, a distance of 4, so '_' is added, i jumps to 5 and the loop goes on with 'b':
                // length 3. If the ';' is more than 8 away, the '&' counts as a plain character.
                if (semi != std::string::npos && semi - i <= 8) {
                    text += '_';
                    i = semi;
                    continue;
                }
            }
            text += c;
        }
    }
    return utf8_length(text);
}

json author_json(SocialDeps& d, const std::string& id) {
    auto u = d.users.find(id);
    // An author who cannot be found still yields an object with id and name, so the article or
    // comment can be shown.
    if (!u) return {{"id", id}, {"name", ""}};
    std::string name = u->nickname.empty() ? u->username : u->nickname;
    return {{"id", u->id}, {"name", name}, {"nickname", u->nickname}, {"username", u->username}, {"avatar", u->avatar}};
}

// Builds the answer for one viewer: isLiked and isFavorited depend on who asks. The counts are
// read from the store at each call, so a change made just before is included.
json article_json(SocialDeps& d, ArticleStore& store, const ArticleRow& a, const std::string& viewer) {
    return {{"id", a.id},
            {"title", a.title},
            {"content", a.content},
            {"summary", a.summary},
            {"cover", a.cover},
            {"category", a.category},
            {"tags", a.tags},
            {"status", a.status},
            {"author", author_json(d, a.author_id)},
            {"likeCount", store.mark_count("like", a.id)},
            {"isLiked", store.marked("like", a.id, viewer)},
            {"favoriteCount", store.mark_count("favorite", a.id)},
            {"isFavorited", store.marked("favorite", a.id, viewer)},
            {"commentCount", store.comment_count(a.id)},
            {"viewCount", a.view_count},
            {"createdAt", iso_millis(a.created_at)},
            {"updatedAt", iso_millis(a.updated_at)}};
}

json comment_json(SocialDeps& d, ArticleStore& store, const ArticleCommentRow& c) {
    json j{{"id", c.id}, {"articleId", c.article_id}, {"content", c.content}, {"author", author_json(d, c.author_id)},
           {"createdAt", iso_millis(c.created_at)}};
    // replyTo appears on replies alone. If the comment answered has since been deleted, its id
    // stays and the name is empty.
    if (!c.reply_to_id.empty()) {
        auto target = store.find_comment(c.reply_to_id);
        j["replyTo"] = {{"id", c.reply_to_id}, {"name", target ? social_name(d.users, target->author_id) : ""}};
    }
    return j;
}

// The fields of a create or update body over `a`; refusals name the field.
void apply_fields(ArticleRow& a, const json& b, bool creating) {
    // On creation the title is checked even when absent, so a missing one is refused; on update a
    // field that is not sent keeps its value.
    if (creating || b.contains("title")) {
        a.title = trim(bounded_text(b, "title", kMaxTitle).value_or(""));
        if (a.title.empty()) throw ApiError{400, "标题不能为空", "EMPTY_TITLE"};
    }
    // Handled before the content, because the test for empty content further down needs the new
    // status.
    if (b.contains("status")) {
        std::string s = b["status"].is_string() ? b["status"].get<std::string>() : "";
        if (s != "published" && s != "draft") throw ApiError{400, "状态无效", "INVALID_STATUS"};
        a.status = s;
    }
    if (creating || b.contains("content")) {
        auto content = bounded_text(b, "content", kMaxHtmlBytes).value_or("");
        // size() counts bytes. A Chinese character usually takes three in UTF-8, so 524,288 bytes
        // hold about 174,000 of them, markup aside.
        if (content.size() > kMaxHtmlBytes) throw ApiError{413, "文章内容过大", "CONTENT_TOO_LARGE"};
        if (text_length(content) > kMaxText) throw ApiError{400, "文章内容不能超过 5000 字", "CONTENT_TOO_LONG"};
        a.content = trim(content);
    }
    // Tests the article as it will be, not just the fields sent: a body of {"status": "published"}
    // on a draft without content is refused here.
    if (a.status == "published" && a.content.empty()) throw ApiError{400, "文章内容不能为空", "EMPTY_CONTENT"};
    if (b.contains("summary")) a.summary = trim(bounded_text(b, "summary", kMaxSummary).value_or(""));
    if (b.contains("cover")) {
        std::string cover = trim(bounded_text(b, "cover", 2048).value_or(""));
        // An empty cover skips the link check and removes the picture.
        if (!cover.empty() && !social_link_allowed(cover, true)) throw ApiError{400, "封面地址无效", "INVALID_COVER"};
        a.cover = cover;
    }
    if (b.contains("category")) {
        std::string c = b["category"].is_string() ? b["category"].get<std::string>() : "";
        // Starts as true for the empty string, so sending "" or null takes the category away.
        bool known = c.empty();
        for (const char* k : kCategories) known = known || c == k;
        if (!known) throw ApiError{400, "分类无效", "INVALID_CATEGORY"};
        a.category = c;
    }
    if (b.contains("tags")) {
        if (!b["tags"].is_array() && !b["tags"].is_null()) throw ApiError{400, "标签须为数组", "INVALID_TAGS"};
        json tags = json::array();
        // A null value yields nothing to loop over, so null clears the tags just as [] does.
        for (const auto& t : b.value("tags", json::array())) {
            if (!t.is_string()) throw ApiError{400, "标签无效", "INVALID_TAGS"};
            std::string tag = trim(t.get<std::string>());
            if (tag.empty() || utf8_length(tag) > 30) throw ApiError{400, "标签无效", "INVALID_TAGS"};
            // Compared after trimming, and before the limit below is applied: "go", " go ", "a",
            // "b", "c", "d" are six entries but five tags, and pass.
            if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(tag);
        }
        if (tags.size() > kMaxTags) throw ApiError{400, "最多 5 个标签", "TOO_MANY_TAGS"};
        a.tags = tags;
    }
}

}  // namespace

// The handlers share one store and one set of dependencies through the pointers they capture, so
// both live as long as the routes do.
void add_article_routes(Routes r, SocialDeps deps) {
    auto d = std::make_shared<SocialDeps>(deps);
    auto store = std::make_shared<ArticleStore>(deps.db, deps.clock);

    // The article the caller may read (drafts: the author), else 404.
    auto readable = [store](const Request& req, const std::string& id) {
        auto a = store->find(id);
        // A missing article and another person's draft give the same answer, so a caller cannot
        // tell that the draft exists.
        if (!a || (a->status != "published" && a->author_id != req.caller->user_id))
            throw ApiError{404, "文章不存在", "ARTICLE_NOT_FOUND"};
        // Hands out a copy. Handlers may change it freely; nothing is stored until they call the
        // store.
        return *a;
    };
    auto page_json = [d, store](const Request& req, const ArticleQuery& q) {
        auto [rows, total] = store->list(q);
        json list = json::array();
        for (const auto& a : rows) list.push_back(article_json(*d, *store, a, req.caller->user_id));
        // hasMore compares the rows covered so far with the total: page 2 of 20 with 41 rows gives
        // 40 < 41, so there is more; page 3 gives 60 < 41, so there is not.
        return ok(json{{"articles", list},
                       {"total", total},
                       {"page", q.page},
                       {"limit", q.limit},
                       {"hasMore", q.page * q.limit < total}});
    };

    r.api.add("GET", "/api/v1/articles", Access::Authenticated, [page_json](Request& req) {
        ArticleQuery q;
        q.page = req.query_int("page", 1, 1, 100000);
        q.limit = req.query_int("limit", 20, 1, 50);
        q.hot = req.query_value("sort") == "hot";
        if (req.query_value("type") == "user") {
            // Without a userId, type=user means the caller's own articles.
            q.author_id = req.query_value("userId", req.caller->user_id);
        }
        return page_json(req, q);
    });

    // The caller's own articles; `status` draft (the default) or published.
    r.api.add("GET", "/api/v1/articles/my", Access::Authenticated, [page_json](Request& req) {
        ArticleQuery q;
        q.page = req.query_int("page", 1, 1, 100000);
        q.limit = req.query_int("limit", 20, 1, 50);
        q.author_id = req.caller->user_id;
        // Any word other than "published" falls back to drafts without an error.
        q.status = req.query_value("status", "draft") == "published" ? "published" : "draft";
        return page_json(req, q);
    });

    r.api.add("POST", "/api/v1/articles", Access::Authenticated, [d, store](Request& req) {
        ArticleRow a;
        a.author_id = req.caller->user_id;
        apply_fields(a, req.json_body(), true);
        // Title, summary and content are tested in one go, and drafts are tested too. The line
        // breaks keep the end of one field from joining the start of the next into a new word.
        if (social_filtered(d->config, a.title + "\n" + a.summary + "\n" + a.content))
            throw ApiError{400, "内容包含违规信息，无法发布", "content_filtered"};
        // The row returned by create replaces the local one, so the answer is built from what was
        // stored.
        a = store->create(a);
        return ok(article_json(*d, *store, a, req.caller->user_id), a.status == "draft" ? "已保存草稿" : "发布成功");
    });

    r.api.add("GET", "/api/v1/articles/:id", Access::Authenticated, [d, store, readable](Request& req) {
        ArticleRow a = readable(req, req.params.at("id"));
        // The author's own reading is not counted, and neither is a draft, which nobody else can
        // open.
        if (a.author_id != req.caller->user_id && a.status == "published") {
            store->count_view(a.id);
            // The row was read before the view was counted, so the local number is raised as well
            // to include this view in the answer.
            ++a.view_count;
        }
        return ok(article_json(*d, *store, a, req.caller->user_id));
    });

    r.api.add("PUT", "/api/v1/articles/:id", Access::Authenticated, [d, store, readable](Request& req) {
        ArticleRow a = readable(req, req.params.at("id"));
        // The order of the two checks sets the answer: another person's draft has already ended in
        // 404, a published article of someone else ends here in 403.
        if (a.author_id != req.caller->user_id) throw ApiError{403, "只能编辑自己的文章", "NOT_AUTHOR"};
        apply_fields(a, req.json_body(), false);
        // Runs on the merged article, so an update of one field has the title, summary and content
        // tested again.
        if (social_filtered(d->config, a.title + "\n" + a.summary + "\n" + a.content))
            throw ApiError{400, "内容包含违规信息，无法发布", "content_filtered"};
        store->update(a);
        // Read again after the update, so the answer shows what the store now holds instead of the
        // edited copy.
        return ok(article_json(*d, *store, *store->find(a.id), req.caller->user_id), "已更新");
    });

    r.api.add("DELETE", "/api/v1/articles/:id", Access::Authenticated, [store, readable](Request& req) {
        ArticleRow a = readable(req, req.params.at("id"));
        if (a.author_id != req.caller->user_id) throw ApiError{403, "只能删除自己的文章", "NOT_AUTHOR"};
        store->remove(a.id);
        return ok(nullptr, "已删除");
    });

    // Two kinds and two methods give four routes from one handler. The captured names are pointers
    // to string literals, so they stay valid after the loop has ended.
    for (const auto& [segment, kind, flag, count] :
         {std::tuple{"like", "like", "liked", "likeCount"}, std::tuple{"favorite", "favorite", "favorited", "favoriteCount"}}) {
        for (bool on : {true, false}) {
            r.api.add(on ? "POST" : "DELETE", std::string("/api/v1/articles/:id/") + segment, Access::Authenticated,
                      [store, readable, kind, flag, count, on](Request& req) {
                          ArticleRow a = readable(req, req.params.at("id"));
                          store->mark(kind, a.id, req.caller->user_id, on);
                          // Counted after the mark has been written, so the number already
                          // reflects this call. Repeating the call gives the same flag.
                          return ok(json{{flag, on}, {count, store->mark_count(kind, a.id)}});
                      });
        }
    }

    r.api.add("GET", "/api/v1/articles/:id/comments", Access::Authenticated, [d, store, readable](Request& req) {
        ArticleRow a = readable(req, req.params.at("id"));
        int64_t page = req.query_int("page", 1, 1, 100000);
        int64_t limit = req.query_int("limit", 20, 1, 100);
        json list = json::array();
        // The store takes an offset: page 3 with a limit of 20 skips (3 - 1) * 20 = 40 comments.
        for (const auto& c : store->comments(a.id, (page - 1) * limit, limit)) list.push_back(comment_json(*d, *store, c));
        int64_t total = store->comment_count(a.id);
        return ok(json{{"comments", list}, {"total", total}, {"hasMore", page * limit < total}});
    });

    r.api.add("POST", "/api/v1/articles/:id/comments", Access::Authenticated, [d, store, readable](Request& req) {
        ArticleRow a = readable(req, req.params.at("id"));
        // Only the author can get this far with a draft; for others readable has already answered
        // 404.
        if (a.status != "published") throw ApiError{400, "草稿不能评论", "DRAFT"};
        json b = req.json_body();
        ArticleCommentRow c;
        c.article_id = a.id;
        c.author_id = req.caller->user_id;
        // A first, wider bound of 2000. The real limit of 500 characters is tested below, after
        // trimming, so spaces around the text do not count against it.
        c.content = trim(bounded_text(b, "content", kMaxComment * 4).value_or(""));
        if (c.content.empty()) throw ApiError{400, "评论内容不能为空", "EMPTY_COMMENT"};
        if (utf8_length(c.content) > kMaxComment) throw ApiError{400, "评论内容不能超过500字符", "COMMENT_TOO_LONG"};
        if (social_filtered(d->config, c.content)) throw ApiError{400, "内容包含违规信息，无法发送评论", "comment_content_filtered"};
        // A missing, empty or non-text replyToId makes a plain comment; only a non-empty text is
        // looked up.
        if (b.contains("replyToId") && b["replyToId"].is_string() && !b["replyToId"].get<std::string>().empty()) {
            auto target = store->find_comment(b["replyToId"].get<std::string>());
            // The comment answered must belong to the same article, or a thread could point into
            // another one.
            if (!target || target->article_id != a.id) throw ApiError{404, "回复的评论不存在", "COMMENT_NOT_FOUND"};
            c.reply_to_id = target->id;
        }
        c = store->add_comment(c);
        return ok(comment_json(*d, *store, c), "评论成功");
    });

    r.api.add("DELETE", "/api/v1/articles/:id/comments/:commentId", Access::Authenticated, [store, readable](Request& req) {
        ArticleRow a = readable(req, req.params.at("id"));
        auto c = store->find_comment(req.params.at("commentId"));
        // The comment must belong to the article in the path. Without this test an author could
        // name an article of their own and delete comments under somebody else's, since the right
        // below goes by that article.
        if (!c || c->article_id != a.id) throw ApiError{404, "评论不存在", "COMMENT_NOT_FOUND"};
        const std::string me = req.caller->user_id;
        if (c->author_id != me && a.author_id != me) throw ApiError{403, "无权删除该评论", "FORBIDDEN"};
        store->remove_comment(c->id);
        return ok(nullptr, "已删除");
    });
}

}  // namespace velnor::ds
