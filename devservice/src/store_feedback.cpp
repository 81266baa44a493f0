/*
 * Stores feedback and moderation reports in one table told apart by type, with report bans and
 * account appeals in tables of their own. A feedback row is written whole by insert and read back
 * through one shared column list, whose order the binds and the row reader both depend on. After
 * that save changes just the handling fields, while the user's original submission stays as it was
 * filed. JSON fields are kept as text and checked for their type when loaded.
 */
#include "store_feedback.hpp"

#include "ids.hpp"

namespace velnor::ds {

namespace {
const std::vector<Migration> kSteps = {
    {1, R"SQL(
CREATE TABLE feedback(
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL,
  type TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  images TEXT NOT NULL DEFAULT '[]',
  contact TEXT NOT NULL DEFAULT '',
  device_info TEXT NOT NULL DEFAULT '{}',
  status TEXT NOT NULL DEFAULT 'pending',
  action_result TEXT NOT NULL DEFAULT '',
  target_type TEXT NOT NULL DEFAULT '',
  target_id TEXT NOT NULL DEFAULT '',
  reason_code TEXT NOT NULL DEFAULT '',
  reported_user_id TEXT NOT NULL DEFAULT '',
  context TEXT NOT NULL DEFAULT '{}',
  related_messages TEXT NOT NULL DEFAULT '[]',
  replies TEXT NOT NULL DEFAULT '[]',
  supplements TEXT NOT NULL DEFAULT '[]',
  created_at INTEGER NOT NULL);
CREATE INDEX feedback_user ON feedback(user_id, created_at);
CREATE TABLE report_bans(user_id TEXT PRIMARY KEY, until_ms INTEGER NOT NULL);
CREATE TABLE account_appeals(id TEXT PRIMARY KEY, record TEXT NOT NULL, created_at INTEGER NOT NULL);
)SQL"},
};

// The order is shared by three places: insert binds these columns from 1 to 18, row_of reads them
// from 0 to 17, and the SELECTs list them. A new column needs its place in all of them and one
// more placeholder in insert; a shift would put values into the wrong fields without any error.
constexpr const char* kCols =
    "id, user_id, type, description, images, contact, device_info, status, action_result, target_type, target_id, "
    "reason_code, reported_user_id, context, related_messages, replies, supplements, created_at";

// The fallback also names the expected type. Broken JSON gives the fallback, and so does valid
// JSON of another type: "{}" stored in images comes back as an empty array, so callers can iterate
// without checking.
json parsed(const std::string& text, json fallback) {
    json v = json::parse(text, nullptr, false);
    return v.is_discarded() || v.type() != fallback.type() ? fallback : v;
}

FeedbackRow row_of(const Statement& st) {
    FeedbackRow f;
    f.id = st.text(0);
    f.user_id = st.text(1);
    f.type = st.text(2);
    f.description = st.text(3);
    f.images = parsed(st.text(4), json::array());
    f.contact = st.text(5);
    f.device_info = parsed(st.text(6), json::object());
    f.status = st.text(7);
    f.action_result = st.text(8);
    f.target_type = st.text(9);
    f.target_id = st.text(10);
    f.reason_code = st.text(11);
    f.reported_user_id = st.text(12);
    f.context = parsed(st.text(13), json::object());
    f.related_messages = parsed(st.text(14), json::array());
    f.replies = parsed(st.text(15), json::array());
    f.supplements = parsed(st.text(16), json::array());
    f.created_at = st.integer(17);
    return f;
}
}  // namespace

FeedbackStore::FeedbackStore(Db& db, const Clock& clock) : db_(db), clock_(clock) { migrate(db_, "feedback", kSteps); }

// Works on its own copy: id and created_at are overwritten whatever the caller put there, and the
// returned row carries the final values.
FeedbackRow FeedbackStore::insert(FeedbackRow f) {
    f.id = new_id(clock_.seconds());
    f.created_at = clock_.millis();
    db_.prepare(std::string("INSERT INTO feedback(") + kCols + ") VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)")
        .bind(1, f.id)
        .bind(2, f.user_id)
        .bind(3, f.type)
        .bind(4, f.description)
        .bind(5, f.images.dump())
        .bind(6, f.contact)
        .bind(7, f.device_info.dump())
        .bind(8, f.status)
        .bind(9, f.action_result)
        .bind(10, f.target_type)
        .bind(11, f.target_id)
        .bind(12, f.reason_code)
        .bind(13, f.reported_user_id)
        .bind(14, f.context.dump())
        .bind(15, f.related_messages.dump())
        .bind(16, f.replies.dump())
        .bind(17, f.supplements.dump())
        .bind(18, f.created_at)
        .run();
    return f;
}

// Writes these four columns and nothing else, so changes made to other fields of f are lost.
// Replies and supplements are replaced as whole arrays, so load the row, append to it, then save.
// An unknown id updates nothing.
void FeedbackStore::save(const FeedbackRow& f) {
    db_.prepare("UPDATE feedback SET status=?, action_result=?, replies=?, supplements=? WHERE id=?")
        .bind(1, f.status)
        .bind(2, f.action_result)
        .bind(3, f.replies.dump())
        .bind(4, f.supplements.dump())
        .bind(5, f.id)
        .run();
}

std::optional<FeedbackRow> FeedbackStore::find(const std::string& id) {
    auto st = db_.prepare(std::string("SELECT ") + kCols + " FROM feedback WHERE id = ?");
    st.bind(1, id);
    if (!st.step()) return std::nullopt;
    return row_of(st);
}

// Builds one WHERE clause and one list of values and uses them for both the count and the page, so
// the total always belongs to the same filter. Only fixed SQL text is joined in; what the caller
// sent is bound.
std::pair<std::vector<FeedbackRow>, int64_t> FeedbackStore::list(const FeedbackQuery& q) {
    std::string where = " WHERE user_id = ?";
    std::vector<std::string> values = {q.user_id};
    // A named type decides alone and include_reports is then ignored. With an empty type, reports
    // are left out unless include_reports is set.
    if (q.type == "report_case") {
        where += " AND type = 'report_case'";
    } else if (!q.type.empty()) {
        where += " AND type = ?";
        values.push_back(q.type);
    } else if (!q.include_reports) {
        where += " AND type <> 'report_case'";
    }
    if (!q.status.empty()) {
        where += " AND status = ?";
        values.push_back(q.status);
    }
    auto count = db_.prepare("SELECT COUNT(*) FROM feedback" + where);
    // Values are bound in the order their conditions were appended. With type "bug" and a status
    // set, the user is 1, the type 2 and the status 3, which leaves 4 for LIMIT and 5 for OFFSET
    // below.
    int i = 1;
    for (const auto& v : values) count.bind(i++, v);
    count.step();
    int64_t total = count.integer(0);
    // The id breaks ties between equal created_at values, so rows keep a fixed order from page to
    // page.
    auto st = db_.prepare(std::string("SELECT ") + kCols + " FROM feedback" + where + " ORDER BY created_at DESC, id DESC LIMIT ? OFFSET ?");
    i = 1;
    for (const auto& v : values) st.bind(i++, v);
    st.bind(i++, q.limit).bind(i, (q.page - 1) * q.limit);
    std::vector<FeedbackRow> out;
    while (st.step()) out.push_back(row_of(st));
    return {out, total};
}

// An empty target_type turns the target condition off, and target_id is then ignored too. since_ms
// itself is included.
int64_t FeedbackStore::reports_since(const std::string& user_id, int64_t since_ms, const std::string& target_type,
                                     const std::string& target_id) {
    auto st = db_.prepare(
        "SELECT COUNT(*) FROM feedback WHERE user_id = ? AND type = 'report_case' AND created_at >= ? "
        "AND (? = '' OR (target_type = ? AND target_id = ?))");
    st.bind(1, user_id).bind(2, since_ms).bind(3, target_type).bind(4, target_type).bind(5, target_id);
    return st.step() ? st.integer(0) : 0;
}

// One row per user: a new ban replaces the old one even when it ends sooner.
void FeedbackStore::set_report_ban(const std::string& user_id, int64_t until_ms) {
    db_.prepare("INSERT OR REPLACE INTO report_bans(user_id, until_ms) VALUES(?, ?)").bind(1, user_id).bind(2, until_ms).run();
}

// 0 means no ban was ever set. A ban that has run out still returns its end time, so the result
// must be compared with the current time.
int64_t FeedbackStore::report_ban_until(const std::string& user_id) {
    auto st = db_.prepare("SELECT until_ms FROM report_bans WHERE user_id = ?");
    st.bind(1, user_id);
    return st.step() ? st.integer(0) : 0;
}

// The generated id and time go into columns only; they are not added to the record's JSON nor
// returned.
void FeedbackStore::add_appeal(const json& record) {
    db_.prepare("INSERT INTO account_appeals(id, record, created_at) VALUES(?, ?, ?)")
        .bind(1, new_id(clock_.seconds()))
        .bind(2, record.dump())
        .bind(3, clock_.millis())
        .run();
}

}  // namespace velnor::ds
