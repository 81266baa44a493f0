/*
 * Keeps posts, their likes and their comments in SQLite tables and turns rows into structs and
 * back. The constructor applies the schema steps, so the tables are in place before a method
 * prepares a statement. Inserts and selects share column lists, and the readers pick values by
 * position, so list, binds and reader have to change together. Ids and times are set here at
 * insert, whatever the caller passed in. The feed is paged by a (created_at, id) position instead
 * of an offset, with a caller's predicate deciding which rows count.
 */
#include "store_moments.hpp"

#include "ids.hpp"

namespace velnor::ds {

namespace {
// The defaults '[]' and 'null' are texts that read() parses to an empty list and to no link. The
// primary key of moment_likes allows one like per user and post, which like() relies on. The
// moments_order index has the same columns as the sort in walk().
const std::vector<Migration> kSteps = {
    {1, R"SQL(
CREATE TABLE moments(
  id TEXT PRIMARY KEY,
  author_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  content TEXT NOT NULL DEFAULT '',
  images_json TEXT NOT NULL DEFAULT '[]',
  location TEXT NOT NULL DEFAULT '',
  visibility TEXT NOT NULL,
  shared_link_json TEXT NOT NULL DEFAULT 'null',
  pinned INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL);
CREATE INDEX moments_order ON moments(created_at, id);
CREATE TABLE moment_likes(
  moment_id TEXT NOT NULL REFERENCES moments(id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  created_at INTEGER NOT NULL,
  PRIMARY KEY(moment_id, user_id));
CREATE TABLE moment_comments(
  id TEXT PRIMARY KEY,
  moment_id TEXT NOT NULL REFERENCES moments(id) ON DELETE CASCADE,
  author_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  content TEXT NOT NULL,
  reply_to_user_id TEXT NOT NULL DEFAULT '',
  reply_to_comment_id TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL);
CREATE INDEX moment_comments_of ON moment_comments(moment_id, created_at);
)SQL"},
};

// The position in this list is the index used in read() (from 0) and in the binds of create()
// (from 1).
constexpr const char* kColumns =
    "id, author_id, content, images_json, location, visibility, shared_link_json, pinned, created_at";

// Fills the struct by position, so the field order of MomentCommentRow has to match
// kCommentColumns as well.
MomentCommentRow read_comment(const Statement& st) {
    return {st.text(0), st.text(1), st.text(2), st.text(3), st.text(4), st.text(5), st.integer(6)};
}
constexpr const char* kCommentColumns =
    "id, moment_id, author_id, content, reply_to_user_id, reply_to_comment_id, created_at";
}  // namespace

MomentStore::MomentStore(Db& db, const Clock& clock) : db_(db), clock_(clock) { migrate(db_, "moments", kSteps); }

MomentRow MomentStore::read(const Statement& st) const {
    MomentRow m;
    m.id = st.text(0);
    m.author_id = st.text(1);
    m.content = st.text(2);
    // With exceptions switched off, malformed text gives a discarded value. That is not an array,
    // so the check below turns it into an empty list and one damaged row cannot make a whole
    // listing fail.
    m.images = json::parse(st.text(3), nullptr, false);
    if (!m.images.is_array()) m.images = json::array();
    m.location = st.text(4);
    m.visibility = st.text(5);
    m.shared_link = json::parse(st.text(6), nullptr, false);
    // Anything but an object, a failed parse included, becomes null, so callers see either an
    // object or null.
    if (!m.shared_link.is_object()) m.shared_link = nullptr;
    m.pinned = st.integer(7) != 0;
    m.created_at = st.integer(8);
    return m;
}

// Works on its own copy of the row and returns it with the id and time that were stored, which
// saves the caller a second read.
MomentRow MomentStore::create(MomentRow row) {
    row.id = new_id(clock_.seconds());
    row.created_at = clock_.millis();
    db_.prepare(std::string("INSERT INTO moments(") + kColumns + ") VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .bind(1, row.id)
        .bind(2, row.author_id)
        .bind(3, row.content)
        .bind(4, row.images.dump())
        .bind(5, row.location)
        .bind(6, row.visibility)
        .bind(7, row.shared_link.dump())
        .bind(8, row.pinned)
        .bind(9, row.created_at)
        .run();
    return row;
}

std::optional<MomentRow> MomentStore::find(const std::string& id) {
    auto st = db_.prepare(std::string("SELECT ") + kColumns + " FROM moments WHERE id = ?");
    st.bind(1, id);
    if (!st.step()) return std::nullopt;
    return read(st);
}

// Stores the text as given. An unknown id matches no row and is not reported.
void MomentStore::set_visibility(const std::string& id, const std::string& visibility) {
    db_.prepare("UPDATE moments SET visibility = ? WHERE id = ?").bind(1, visibility).bind(2, id).run();
}

// Deletes likes and comments itself instead of leaning on ON DELETE CASCADE, which SQLite applies
// only when foreign keys are enabled on the connection. The transaction makes the three deletes
// take effect together.
void MomentStore::remove(const std::string& id) {
    Transaction tx(db_);
    db_.prepare("DELETE FROM moment_comments WHERE moment_id = ?").bind(1, id).run();
    db_.prepare("DELETE FROM moment_likes WHERE moment_id = ?").bind(1, id).run();
    db_.prepare("DELETE FROM moments WHERE id = ?").bind(1, id).run();
    tx.commit();
}

std::vector<MomentRow> MomentStore::walk(const std::optional<MomentCursor>& from, bool newer, size_t want,
                                         const std::function<bool(const MomentRow&)>& take) {
    std::vector<MomentRow> out;
    // Moves past each row read, accepted or not, so the next batch starts where the last one
    // ended.
    std::optional<MomentCursor> at = from;
    const std::string order = newer ? " ORDER BY created_at ASC, id ASC" : " ORDER BY created_at DESC, id DESC";
    // The id breaks ties between posts of the same millisecond. Going older from (500, "b"), the
    // post (500, "a") still follows, while (500, "b") itself is not repeated.
    const std::string beyond = newer ? "(created_at > ? OR (created_at = ? AND id > ?))"
                                     : "(created_at < ? OR (created_at = ? AND id < ?))";
    constexpr int64_t kBatch = 200;
    // Rows refused by `take` do not count, so it may need several batches to fill `want`. A `want`
    // of 0 returns at once without a query.
    while (out.size() < want) {
        // The text is built again for each batch because a walk without a start has no WHERE
        // clause in its first batch but needs one afterwards.
        std::string sql = std::string("SELECT ") + kColumns + " FROM moments" + (at ? " WHERE " + beyond : "") +
                          order + " LIMIT ?";
        auto st = db_.prepare(sql);
        if (at) {
            st.bind(1, at->created_at).bind(2, at->created_at).bind(3, at->id).bind(4, kBatch);
        } else {
            st.bind(1, kBatch);
        }
        int64_t seen = 0;
        while (st.step()) {
            ++seen;
            MomentRow m = read(st);
            // Has to come before the push below, which moves the id out of `m`.
            at = MomentCursor{m.created_at, m.id};
            // Once `want` is reached, the rest of the batch is read without calling `take`.
            if (out.size() < want && take(m)) out.push_back(std::move(m));
        }
        // A short batch means the table is exhausted. With 450 rows and none accepted, the batches
        // hold 200, 200 and 50 rows and the loop ends; with 400 a third, empty batch ends it.
        if (seen < kBatch) break;
    }
    return out;
}

// A repeated like hits the primary key and is ignored: the first time stays, no row changes and
// the result is false.
bool MomentStore::like(const std::string& moment_id, const std::string& user_id) {
    db_.prepare("INSERT OR IGNORE INTO moment_likes(moment_id, user_id, created_at) VALUES(?, ?, ?)")
        .bind(1, moment_id)
        .bind(2, user_id)
        .bind(3, clock_.millis())
        .run();
    return db_.changes() > 0;
}

// True when there was a like to take away.
bool MomentStore::unlike(const std::string& moment_id, const std::string& user_id) {
    db_.prepare("DELETE FROM moment_likes WHERE moment_id = ? AND user_id = ?").bind(1, moment_id).bind(2, user_id).run();
    return db_.changes() > 0;
}

bool MomentStore::liked(const std::string& moment_id, const std::string& user_id) {
    auto st = db_.prepare("SELECT 1 FROM moment_likes WHERE moment_id = ? AND user_id = ?");
    st.bind(1, moment_id).bind(2, user_id);
    return st.step();
}

std::vector<std::string> MomentStore::likers(const std::string& moment_id) {
    // Likes of the same millisecond are ordered by rowid, the later insert first.
    auto st = db_.prepare("SELECT user_id FROM moment_likes WHERE moment_id = ? ORDER BY created_at DESC, rowid DESC");
    st.bind(1, moment_id);
    std::vector<std::string> out;
    while (st.step()) out.push_back(st.text(0));
    return out;
}

MomentCommentRow MomentStore::add_comment(MomentCommentRow row) {
    row.id = new_id(clock_.seconds());
    row.created_at = clock_.millis();
    db_.prepare(std::string("INSERT INTO moment_comments(") + kCommentColumns + ") VALUES(?, ?, ?, ?, ?, ?, ?)")
        .bind(1, row.id)
        .bind(2, row.moment_id)
        .bind(3, row.author_id)
        .bind(4, row.content)
        .bind(5, row.reply_to_user_id)
        .bind(6, row.reply_to_comment_id)
        .bind(7, row.created_at)
        .run();
    return row;
}

std::optional<MomentCommentRow> MomentStore::find_comment(const std::string& id) {
    auto st = db_.prepare(std::string("SELECT ") + kCommentColumns + " FROM moment_comments WHERE id = ?");
    st.bind(1, id);
    if (!st.step()) return std::nullopt;
    return read_comment(st);
}

// Removes this row alone. Replies keep its id in reply_to_comment_id, which has no foreign key.
void MomentStore::remove_comment(const std::string& id) {
    db_.prepare("DELETE FROM moment_comments WHERE id = ?").bind(1, id).run();
}

std::vector<MomentCommentRow> MomentStore::comments(const std::string& moment_id, int64_t offset, int64_t limit) {
    // The rowid keeps comments of one millisecond in insertion order, so pages do not shuffle
    // them. A limit of 10 with offset 20 gives the 21st to the 30th comment.
    auto st = db_.prepare(std::string("SELECT ") + kCommentColumns +
                          " FROM moment_comments WHERE moment_id = ? ORDER BY created_at ASC, rowid ASC LIMIT ? OFFSET ?");
    st.bind(1, moment_id).bind(2, limit).bind(3, offset);
    std::vector<MomentCommentRow> out;
    while (st.step()) out.push_back(read_comment(st));
    return out;
}

int64_t MomentStore::comment_count(const std::string& moment_id) {
    auto st = db_.prepare("SELECT COUNT(*) FROM moment_comments WHERE moment_id = ?");
    st.bind(1, moment_id);
    // COUNT(*) yields one row even when nothing matches, so a post without comments gives 0.
    st.step();
    return st.integer(0);
}

}  // namespace velnor::ds
