// Articles: rich-text posts with likes, favourites and comments. Drafts are their author's alone;
// the routes decide who reads what.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "clock.hpp"
#include "db.hpp"
#include "http_types.hpp"

namespace velnor::ds {

struct ArticleRow {
    std::string id;
    std::string author_id;
    std::string title;
    std::string content;
    std::string summary;
    std::string cover;
    std::string category;
    json tags = json::array();
    std::string status = "published";  // or "draft"
    int64_t view_count = 0;
    int64_t created_at = 0;  // milliseconds
    int64_t updated_at = 0;
};

struct ArticleCommentRow {
    std::string id;
    std::string article_id;
    std::string author_id;
    std::string content;
    std::string reply_to_id;  // the comment replied to
    int64_t created_at = 0;
};

struct ArticleQuery {
    std::string author_id;  // empty: every author
    std::string status = "published";
    bool hot = false;  // by likes and comments, else newest first
    int64_t page = 1;
    int64_t limit = 20;
};

class ArticleStore {
  public:
    ArticleStore(Db& db, const Clock& clock);

    ArticleRow create(ArticleRow row);
    void update(const ArticleRow& row);
    std::optional<ArticleRow> find(const std::string& id);
    void remove(const std::string& id);
    void count_view(const std::string& id);
    // A page and the total.
    std::pair<std::vector<ArticleRow>, int64_t> list(const ArticleQuery& q);

    // `kind` is "like" or "favorite"; true when the mark changed.
    bool mark(const std::string& kind, const std::string& article_id, const std::string& user_id, bool on);
    bool marked(const std::string& kind, const std::string& article_id, const std::string& user_id);
    int64_t mark_count(const std::string& kind, const std::string& article_id);

    ArticleCommentRow add_comment(ArticleCommentRow row);
    std::optional<ArticleCommentRow> find_comment(const std::string& id);
    void remove_comment(const std::string& id);
    // Newest first.
    std::vector<ArticleCommentRow> comments(const std::string& article_id, int64_t offset, int64_t limit);
    int64_t comment_count(const std::string& article_id);

  private:
    Db& db_;
    const Clock& clock_;
};

}  // namespace velnor::ds
