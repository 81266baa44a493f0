/*
 * Stores each user's notices and the moderation cases they refer to. An item gets its bucket and
 * case id once, in create, which writes the item and its case in one transaction; queries then
 * rebuild items through read_row. The appeal status lives only on the case and is merged in by
 * to_json, so an appeal shows up in notices already stored without rewriting them. Reading an item
 * leaves its place in the list alone, while closing it counts as a new event and moves it up.
 */
#include "store_inbox.hpp"

#include <ctime>

#include "ids.hpp"

namespace velnor::ds {

namespace {
const std::vector<Migration> kSteps = {
    {1, R"SQL(
CREATE TABLE inbox_items(
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  type TEXT NOT NULL,
  bucket TEXT NOT NULL,
  title TEXT NOT NULL,
  body TEXT NOT NULL,
  subtitle TEXT NOT NULL,
  payload TEXT NOT NULL,
  status TEXT NOT NULL,
  read_at INTEGER,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  last_event_at INTEGER NOT NULL,
  case_id TEXT NOT NULL DEFAULT '');
CREATE INDEX inbox_items_user ON inbox_items(user_id, last_event_at);
CREATE TABLE moderation_cases(
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  appeal_status TEXT NOT NULL DEFAULT '',
  appeal_reason TEXT NOT NULL DEFAULT '',
  appealed_at INTEGER);
)SQL"},
};

// The order is a contract: read_row picks columns by index, 0 for id to 13 for case_id, and the
// INSERT in create lists its values in the same order. A column added or moved here has to change
// in both places.
constexpr const char* kColumns =
    "id, user_id, type, bucket, title, body, subtitle, payload, status, read_at, created_at, "
    "updated_at, last_event_at, case_id";

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The moderation case a notice's payload names (metadata.caseId, else caseId).
std::string case_of(const std::string& type, const json& payload) {
    if (!starts_with(type, "moderation.") || !payload.is_object()) return {};
    // The nested value wins: with metadata.caseId "A" and caseId "B" the result is "A", but if the
    // nested one is empty or not a string, "B" is used. The contains check is needed because [] on
    // a const json must not be given a missing key.
    for (const json* src : {payload.contains("metadata") ? &payload["metadata"] : nullptr, &payload}) {
        if (!src || !src->is_object()) continue;
        auto it = src->find("caseId");
        if (it != src->end() && it->is_string() && !it->get<std::string>().empty()) return it->get<std::string>();
    }
    return {};
}
}  // namespace

std::string iso_millis(int64_t millis) {
    // Whole seconds go through gmtime_r, so the text is in UTC, and the remainder becomes the
    // three-digit fraction: 1767323045678 splits into 1767323045 and 678, giving
    // 2026-01-02T03:04:05.678Z.
    std::time_t t = static_cast<std::time_t>(millis / 1000);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    char out[48];
    std::snprintf(out, sizeof out, "%s.%03dZ", buf, static_cast<int>(millis % 1000));
    return out;
}

InboxStore::InboxStore(Db& db, const Clock& clock) : db_(db), clock_(clock) {
    migrate(db_, "inbox", kSteps);
}

std::string InboxStore::bucket_of(const std::string& type) {
    // Only this exact type goes to contacts; another type starting with "friend." ends up in
    // "system", as do the "moderation." ones.
    if (type == "friend.request") return "contacts";
    if (starts_with(type, "group.")) return "groups";
    if (starts_with(type, "enterprise.")) return "enterprise";
    if (starts_with(type, "approval.")) return "approvals";
    if (starts_with(type, "calendar.")) return "calendar";
    if (starts_with(type, "moment.") || starts_with(type, "article.")) return "moments";
    if (type == "feedback.reply" || type == "report.reply") return "help";
    return "system";
}

InboxItem InboxStore::read_row(const Statement& st) const {
    InboxItem i;
    i.id = st.text(0);
    i.user_id = st.text(1);
    i.type = st.text(2);
    i.bucket = st.text(3);
    i.title = st.text(4);
    i.body = st.text(5);
    i.subtitle = st.text(6);
    // Parsing with exceptions off yields a discarded value for malformed text, which the next line
    // turns into an empty object. One bad row therefore can't fail a whole list, and later code
    // can rely on payload being an object.
    i.payload = json::parse(st.text(7), nullptr, false);
    if (!i.payload.is_object()) i.payload = json::object();
    i.status = st.text(8);
    // A NULL column leaves read_at unset, which is what marks the item unread.
    if (!st.is_null(9)) i.read_at = st.integer(9);
    i.created_at = st.integer(10);
    i.updated_at = st.integer(11);
    i.last_event_at = st.integer(12);
    i.case_id = st.text(13);
    return i;
}

InboxItem InboxStore::create(const std::string& user_id, const NewInboxItem& n) {
    InboxItem i;
    int64_t now = clock_.millis();
    i.id = new_id(clock_.seconds());
    i.user_id = user_id;
    i.type = n.type;
    i.bucket = n.bucket.empty() ? bucket_of(n.type) : n.bucket;
    i.title = n.title;
    i.body = n.body;
    i.subtitle = n.subtitle;
    i.payload = n.payload.is_object() ? n.payload : json::object();
    // Anything other than "closed", including an empty string, is stored as open, so the status
    // filters only have two values to match.
    i.status = n.status == "closed" ? "closed" : "open";
    i.created_at = i.updated_at = i.last_event_at = now;
    i.case_id = case_of(i.type, i.payload);
    // The item and its case are committed together, so a stored notice doesn't name a case that
    // failed to be recorded.
    Transaction tx(db_);
    db_.prepare(std::string("INSERT INTO inbox_items(") + kColumns +
                ") VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, NULL, ?, ?, ?, ?)")
        .bind(1, i.id)
        .bind(2, i.user_id)
        .bind(3, i.type)
        .bind(4, i.bucket)
        .bind(5, i.title)
        .bind(6, i.body)
        .bind(7, i.subtitle)
        .bind(8, i.payload.dump())
        .bind(9, i.status)
        .bind(10, i.created_at)
        .bind(11, i.updated_at)
        .bind(12, i.last_event_at)
        .bind(13, i.case_id)
        .run();
    if (!i.case_id.empty()) record_case(i.case_id, user_id);
    tx.commit();
    return i;
}

std::optional<InboxItem> InboxStore::find(const std::string& id) {
    auto st = db_.prepare(std::string("SELECT ") + kColumns + " FROM inbox_items WHERE id = ?");
    st.bind(1, id);
    if (!st.step()) return std::nullopt;
    return read_row(st);
}

std::pair<std::vector<InboxItem>, int64_t> InboxStore::list(const std::string& user_id,
                                                            const InboxQuery& q) {
    // Every filter is a bound value; an empty one matches everything.
    const std::string where =
        " FROM inbox_items WHERE user_id = ?1 AND (?2 = '' OR bucket = ?2) AND (?3 = '' OR type = ?3)"
        " AND (?4 = '' OR status = ?4) AND (?5 = 0 OR read_at IS NULL)";
    // Both queries share parameters 1 to 5, so the total and the page follow the same filters. The
    // page query alone adds 6 and 7.
    auto bind = [&](Statement& st) {
        st.bind(1, user_id).bind(2, q.bucket).bind(3, q.type).bind(4, q.status).bind(5, q.unread_only);
    };
    auto count = db_.prepare("SELECT COUNT(*)" + where);
    bind(count);
    int64_t total = count.step() ? count.integer(0) : 0;
    // Ids are random: items of the same millisecond keep the order they were written in.
    auto st = db_.prepare(std::string("SELECT ") + kColumns + where +
                          " ORDER BY last_event_at DESC, rowid DESC LIMIT ?6 OFFSET ?7");
    bind(st);
    // Pages start at 1: page 3 with limit 20 skips 40 items. The total above ignores this limit
    // and covers all pages.
    st.bind(6, q.limit).bind(7, (q.page - 1) * q.limit);
    std::vector<InboxItem> out;
    while (st.step()) out.push_back(read_row(st));
    return {out, total};
}

std::vector<InboxItem> InboxStore::unread_open(const std::string& user_id) {
    auto st = db_.prepare(std::string("SELECT ") + kColumns +
                          " FROM inbox_items WHERE user_id = ? AND status = 'open' AND read_at IS NULL");
    st.bind(1, user_id);
    std::vector<InboxItem> out;
    while (st.step()) out.push_back(read_row(st));
    return out;
}

std::optional<InboxItem> InboxStore::mark_read(const std::string& user_id, const std::string& id) {
    auto item = find(id);
    // An unknown id and another user's item give the same empty result, so the caller can't tell
    // them apart.
    if (!item || item->user_id != user_id) return std::nullopt;
    // The first read time is kept: marking an item again returns it unchanged. Neither updated_at
    // nor last_event_at is touched.
    if (!item->read_at) {
        item->read_at = clock_.millis();
        db_.prepare("UPDATE inbox_items SET read_at = ? WHERE id = ? AND read_at IS NULL")
            .bind(1, *item->read_at)
            .bind(2, id)
            .run();
    }
    return item;
}

int64_t InboxStore::mark_all_read(const std::string& user_id, const std::string& bucket,
                                  const std::string& type, const std::string& status) {
    db_.prepare(
           "UPDATE inbox_items SET read_at = ?1 WHERE user_id = ?2 AND read_at IS NULL"
           " AND (?3 = '' OR bucket = ?3) AND (?4 = '' OR type = ?4) AND (?5 = '' OR status = ?5)")
        .bind(1, clock_.millis())
        .bind(2, user_id)
        .bind(3, bucket)
        .bind(4, type)
        .bind(5, status)
        .run();
    // Counts only items that were unread until now; repeating the call with nothing new gives 0.
    return db_.changes();
}

std::optional<InboxItem> InboxStore::close(const std::string& id) {
    int64_t now = clock_.millis();
    // The new last_event_at brings the item to the top of the list. read_at stays as it was, so an
    // unread item leaves unread_open once closed but still matches a list query with unread_only.
    // For an unknown id nothing is updated and find returns empty.
    db_.prepare("UPDATE inbox_items SET status = 'closed', updated_at = ?, last_event_at = ? WHERE id = ?")
        .bind(1, now)
        .bind(2, now)
        .bind(3, id)
        .run();
    return find(id);
}

void InboxStore::record_case(const std::string& case_id, const std::string& user_id) {
    // A later notice for the same case is ignored here, so the case keeps its first user and any
    // appeal already made.
    db_.prepare("INSERT OR IGNORE INTO moderation_cases(id, user_id) VALUES(?, ?)")
        .bind(1, case_id)
        .bind(2, user_id)
        .run();
}

std::optional<ModerationCase> InboxStore::find_case(const std::string& case_id) {
    auto st = db_.prepare("SELECT id, user_id, appeal_status, appeal_reason FROM moderation_cases WHERE id = ?");
    st.bind(1, case_id);
    if (!st.step()) return std::nullopt;
    return ModerationCase{st.text(0), st.text(1), st.text(2), st.text(3)};
}

bool InboxStore::appeal(const std::string& case_id, const std::string& reason) {
    // The empty appeal_status in the condition is what limits a case to one appeal: the first call
    // sets it to 'pending', and a second matches no row and returns false. An unknown case id also
    // returns false.
    db_.prepare(
           "UPDATE moderation_cases SET appeal_status = 'pending', appeal_reason = ?, appealed_at = ?"
           " WHERE id = ? AND appeal_status = ''")
        .bind(1, reason)
        .bind(2, clock_.millis())
        .bind(3, case_id)
        .run();
    return db_.changes() == 1;
}

json InboxStore::to_json(const InboxItem& i) {
    json payload = i.payload;
    if (!i.case_id.empty()) {
        auto c = find_case(i.case_id);
        // A case belongs to the first user it was recorded for, so a notice about it sent to
        // someone else is returned without the appeal status.
        if (c && c->user_id == i.user_id && !c->appeal_status.empty()) {
            // The case id may have come from the top level of the payload, so metadata can be
            // missing or not an object; it is made an object first, because setting a key on, say,
            // a string would throw. Only the local copy changes, not the item.
            if (!payload.contains("metadata") || !payload["metadata"].is_object()) payload["metadata"] = json::object();
            payload["metadata"]["appealStatus"] = c->appeal_status;
        }
    }
    return json{{"id", i.id},
                {"type", i.type},
                {"bucket", i.bucket},
                {"title", i.title},
                {"body", i.body},
                {"subtitle", i.subtitle},
                {"payload", payload},
                {"status", i.status},
                {"readAt", i.read_at ? json(iso_millis(*i.read_at)) : json(nullptr)},
                {"createdAt", iso_millis(i.created_at)},
                {"updatedAt", iso_millis(i.updated_at)},
                {"lastEventAt", iso_millis(i.last_event_at)}};
}

}  // namespace velnor::ds
