// Moments: short posts with their likes and comments. The store keeps rows only; who may see a
// post is decided by the routes (moment_access.hpp).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "clock.hpp"
#include "db.hpp"
#include "http_types.hpp"

namespace velnor::ds {

struct MomentRow {
    std::string id;
    std::string author_id;
    std::string content;
    json images = json::array();  // URL strings
    std::string location;
    std::string visibility = "public";  // "public", "friends" or "private"
    json shared_link;                   // null or {url, title, excerpt, thumbnailUrl}
    bool pinned = false;
    int64_t created_at = 0;  // milliseconds
};

struct MomentCommentRow {
    std::string id;
    std::string moment_id;
    std::string author_id;
    std::string content;
    std::string reply_to_user_id;
    std::string reply_to_comment_id;
    int64_t created_at = 0;  // milliseconds
};

// A place in the feed's order (newest first: created_at, then id, both descending).
struct MomentCursor {
    int64_t created_at = 0;
    std::string id;
};

class MomentStore {
  public:
    MomentStore(Db& db, const Clock& clock);

    MomentRow create(MomentRow row);
    std::optional<MomentRow> find(const std::string& id);
    void set_visibility(const std::string& id, const std::string& visibility);
    // Removes the post with its likes and comments.
    void remove(const std::string& id);

    // Up to `want` posts that pass `take`, walking from `from` (exclusive; none: the newest or
    // the oldest end) towards older posts, or towards newer ones with `newer`. Newer posts come
    // back oldest first.
    std::vector<MomentRow> walk(const std::optional<MomentCursor>& from, bool newer, size_t want,
                                const std::function<bool(const MomentRow&)>& take);

    // True when the like is new.
    bool like(const std::string& moment_id, const std::string& user_id);
    bool unlike(const std::string& moment_id, const std::string& user_id);
    bool liked(const std::string& moment_id, const std::string& user_id);
    // Likers, latest first.
    std::vector<std::string> likers(const std::string& moment_id);

    MomentCommentRow add_comment(MomentCommentRow row);
    std::optional<MomentCommentRow> find_comment(const std::string& id);
    void remove_comment(const std::string& id);
    // Oldest first; `offset` and `limit` page them.
    std::vector<MomentCommentRow> comments(const std::string& moment_id, int64_t offset, int64_t limit);
    int64_t comment_count(const std::string& moment_id);

  private:
    MomentRow read(const Statement& st) const;

    Db& db_;
    const Clock& clock_;
};

}  // namespace velnor::ds
