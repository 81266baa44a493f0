/*
 * Keeps articles, their comments and per-user marks such as likes in three SQL tables. Rows are
 * read through shared column lists whose order the reader functions depend on. The store assigns
 * ids and times itself, while texts, status and mark kinds are stored as the caller gives them, so
 * checking them is the caller's part. Like and comment totals are counted from the rows when asked
 * for; only the view count is a stored number.
 */
#include "store_articles.hpp"

#include "ids.hpp"

namespace velnor::ds {

namespace {
// The primary key of `article_marks` allows one mark per kind, article and user, which `mark`
// relies on. `reply_to_id` is plain text without a foreign key, so a reply may name a comment that
// no longer exists.
const std::vector<Migration> kSteps = {
    {1, R"SQL(
CREATE TABLE articles(
  id TEXT PRIMARY KEY,
  author_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  content TEXT NOT NULL DEFAULT '',
  summary TEXT NOT NULL DEFAULT '',
  cover TEXT NOT NULL DEFAULT '',
  category TEXT NOT NULL DEFAULT '',
  tags_json TEXT NOT NULL DEFAULT '[]',
  status TEXT NOT NULL,
  view_count INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL);
CREATE INDEX articles_by_status ON articles(status, created_at);
CREATE TABLE article_marks(
  kind TEXT NOT NULL,
  article_id TEXT NOT NULL REFERENCES articles(id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  created_at INTEGER NOT NULL,
  PRIMARY KEY(kind, article_id, user_id));
CREATE TABLE article_comments(
  id TEXT PRIMARY KEY,
  article_id TEXT NOT NULL REFERENCES articles(id) ON DELETE CASCADE,
  author_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  content TEXT NOT NULL,
  reply_to_id TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL);
CREATE INDEX article_comments_of ON article_comments(article_id, created_at);
)SQL"},
};

// `read_row` reads by position, and `create` binds in this order. A new column has to be added in
// both places and in the column list inside `list`.
constexpr const char* kColumns =
    "id, author_id, title, content, summary, cover, category, tags_json, status, view_count, created_at, updated_at";

ArticleRow read_row(const Statement& st) {
    ArticleRow a;
    a.id = st.text(0);
    a.author_id = st.text(1);
    a.title = st.text(2);
    a.content = st.text(3);
    a.summary = st.text(4);
    a.cover = st.text(5);
    a.category = st.text(6);
    // Tags that are unreadable or not an array become an empty array, so callers can rely on the
    // type.
    a.tags = json::parse(st.text(7), nullptr, false);
    if (!a.tags.is_array()) a.tags = json::array();
    a.status = st.text(8);
    a.view_count = st.integer(9);
    a.created_at = st.integer(10);
    a.updated_at = st.integer(11);
    return a;
}

ArticleCommentRow read_comment(const Statement& st) {
    // Fills the struct by position, so the order here, in `kCommentColumns` and in the struct must
    // stay the same.
    return {st.text(0), st.text(1), st.text(2), st.text(3), st.text(4), st.integer(5)};
}
constexpr const char* kCommentColumns = "id, article_id, author_id, content, reply_to_id, created_at";
}  // namespace

ArticleStore::ArticleStore(Db& db, const Clock& clock) : db_(db), clock_(clock) { migrate(db_, "articles", kSteps); }

// Ignores any id and times the caller set and returns the row with the assigned ones.
ArticleRow ArticleStore::create(ArticleRow row) {
    row.id = new_id(clock_.seconds());
    row.created_at = row.updated_at = clock_.millis();
    // The view count is the literal 0 in the tenth place, so the placeholders after it are 10 and
    // 11, not 11 and 12.
    db_.prepare(std::string("INSERT INTO articles(") + kColumns + ") VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?)")
        .bind(1, row.id)
        .bind(2, row.author_id)
        .bind(3, row.title)
        .bind(4, row.content)
        .bind(5, row.summary)
        .bind(6, row.cover)
        .bind(7, row.category)
        .bind(8, row.tags.dump())
        .bind(9, row.status)
        .bind(10, row.created_at)
        .bind(11, row.updated_at)
        .run();
    return row;
}

// Leaves author, creation time and view count alone, so views counted since the caller read the
// row are not overwritten. The new update time goes only to the database; the caller's row keeps
// its old one.
void ArticleStore::update(const ArticleRow& row) {
    db_.prepare(
           "UPDATE articles SET title = ?, content = ?, summary = ?, cover = ?, category = ?, tags_json = ?, "
           "status = ?, updated_at = ? WHERE id = ?")
        .bind(1, row.title)
        .bind(2, row.content)
        .bind(3, row.summary)
        .bind(4, row.cover)
        .bind(5, row.category)
        .bind(6, row.tags.dump())
        .bind(7, row.status)
        .bind(8, clock_.millis())
        .bind(9, row.id)
        .run();
}

std::optional<ArticleRow> ArticleStore::find(const std::string& id) {
    auto st = db_.prepare(std::string("SELECT ") + kColumns + " FROM articles WHERE id = ?");
    st.bind(1, id);
    if (!st.step()) return std::nullopt;
    return read_row(st);
}

// Deletes the comments and marks explicitly, before the article. SQLite follows ON DELETE CASCADE
// only when foreign keys are enabled on the connection, and this order works either way. The
// transaction keeps a failure from leaving an article stripped of its comments.
void ArticleStore::remove(const std::string& id) {
    Transaction tx(db_);
    db_.prepare("DELETE FROM article_comments WHERE article_id = ?").bind(1, id).run();
    db_.prepare("DELETE FROM article_marks WHERE article_id = ?").bind(1, id).run();
    db_.prepare("DELETE FROM articles WHERE id = ?").bind(1, id).run();
    tx.commit();
}

// Adding inside the statement avoids a separate read and write that could lose a view. The update
// time stays as it was, since a view is not an edit.
void ArticleStore::count_view(const std::string& id) {
    db_.prepare("UPDATE articles SET view_count = view_count + 1 WHERE id = ?").bind(1, id).run();
}

// Returns one page and the total number of matches. Both statements share the condition, so the
// total fits the list.
std::pair<std::vector<ArticleRow>, int64_t> ArticleStore::list(const ArticleQuery& q) {
    // The author id is bound twice: if it is empty the first test holds for every row and the
    // filter is off, otherwise the second compares it.
    const std::string where = " FROM articles a WHERE a.status = ? AND (? = '' OR a.author_id = ?)";
    // Hot articles rank by likes plus comments: 3 likes and 2 comments make 5 and come before 4
    // likes alone. Marks of other kinds do not count. Creation time and id settle ties, so pages
    // keep a fixed order.
    const std::string order =
        q.hot ? " ORDER BY (SELECT COUNT(*) FROM article_marks m WHERE m.article_id = a.id AND m.kind = 'like') + "
                "(SELECT COUNT(*) FROM article_comments c WHERE c.article_id = a.id) DESC, a.created_at DESC, a.id DESC"
              : " ORDER BY a.created_at DESC, a.id DESC";
    std::string cols = "a.id, a.author_id, a.title, a.content, a.summary, a.cover, a.category, a.tags_json, a.status, "
                       "a.view_count, a.created_at, a.updated_at";
    auto st = db_.prepare("SELECT " + cols + where + order + " LIMIT ? OFFSET ?");
    // Pages count from 1, so page 2 with a limit of 10 starts at offset 10.
    st.bind(1, q.status).bind(2, q.author_id).bind(3, q.author_id).bind(4, q.limit).bind(5, (q.page - 1) * q.limit);
    std::vector<ArticleRow> out;
    while (st.step()) out.push_back(read_row(st));
    auto count = db_.prepare("SELECT COUNT(*)" + where);
    count.bind(1, q.status).bind(2, q.author_id).bind(3, q.author_id);
    count.step();
    return {std::move(out), count.integer(0)};
}

// Sets or clears a mark and returns whether that changed anything, so a repeated like returns
// false and a caller can avoid reacting to it twice.
bool ArticleStore::mark(const std::string& kind, const std::string& article_id, const std::string& user_id, bool on) {
    if (on) {
        // An existing mark is kept with its first creation time instead of raising a key conflict.
        db_.prepare("INSERT OR IGNORE INTO article_marks(kind, article_id, user_id, created_at) VALUES(?, ?, ?, ?)")
            .bind(1, kind)
            .bind(2, article_id)
            .bind(3, user_id)
            .bind(4, clock_.millis())
            .run();
    } else {
        db_.prepare("DELETE FROM article_marks WHERE kind = ? AND article_id = ? AND user_id = ?")
            .bind(1, kind)
            .bind(2, article_id)
            .bind(3, user_id)
            .run();
    }
    // Refers to the statement just run, so no other write may come between.
    return db_.changes() > 0;
}

bool ArticleStore::marked(const std::string& kind, const std::string& article_id, const std::string& user_id) {
    auto st = db_.prepare("SELECT 1 FROM article_marks WHERE kind = ? AND article_id = ? AND user_id = ?");
    st.bind(1, kind).bind(2, article_id).bind(3, user_id);
    return st.step();
}

int64_t ArticleStore::mark_count(const std::string& kind, const std::string& article_id) {
    auto st = db_.prepare("SELECT COUNT(*) FROM article_marks WHERE kind = ? AND article_id = ?");
    st.bind(1, kind).bind(2, article_id);
    // COUNT without grouping yields exactly one row, 0 for an unknown article, so the result of
    // the step needs no check.
    st.step();
    return st.integer(0);
}

// Does not look up the article or the comment replied to; the caller has to make sure they fit
// together.
ArticleCommentRow ArticleStore::add_comment(ArticleCommentRow row) {
    row.id = new_id(clock_.seconds());
    row.created_at = clock_.millis();
    db_.prepare(std::string("INSERT INTO article_comments(") + kCommentColumns + ") VALUES(?, ?, ?, ?, ?, ?)")
        .bind(1, row.id)
        .bind(2, row.article_id)
        .bind(3, row.author_id)
        .bind(4, row.content)
        .bind(5, row.reply_to_id)
        .bind(6, row.created_at)
        .run();
    return row;
}

std::optional<ArticleCommentRow> ArticleStore::find_comment(const std::string& id) {
    auto st = db_.prepare(std::string("SELECT ") + kCommentColumns + " FROM article_comments WHERE id = ?");
    st.bind(1, id);
    if (!st.step()) return std::nullopt;
    return read_comment(st);
}

// Removes this one comment; replies to it stay and keep its id.
void ArticleStore::remove_comment(const std::string& id) {
    db_.prepare("DELETE FROM article_comments WHERE id = ?").bind(1, id).run();
}

// Newest first, with `rowid` separating comments of the same millisecond. It takes a row offset,
// not a page number as `list` does.
std::vector<ArticleCommentRow> ArticleStore::comments(const std::string& article_id, int64_t offset, int64_t limit) {
    auto st = db_.prepare(std::string("SELECT ") + kCommentColumns +
                          " FROM article_comments WHERE article_id = ? ORDER BY created_at DESC, rowid DESC LIMIT ? OFFSET ?");
    // The limit is bound before the offset, the reverse of the parameter order, because the SQL
    // names them that way round.
    st.bind(1, article_id).bind(2, limit).bind(3, offset);
    std::vector<ArticleCommentRow> out;
    while (st.step()) out.push_back(read_comment(st));
    return out;
}

int64_t ArticleStore::comment_count(const std::string& article_id) {
    auto st = db_.prepare("SELECT COUNT(*) FROM article_comments WHERE article_id = ?");
    st.bind(1, article_id);
    st.step();
    return st.integer(0);
}

}  // namespace velnor::ds
