/*
 * Keeps one row per user, type and target in the database, so viewing something again refreshes
 * its entry instead of adding a second one. Writes arrive through record_browsing, which passes
 * them to the store last given to install_browsing_history; paging, removal and clearing are
 * called on a HistoryStore directly, and each filters by user_id. The constructor creates the
 * table through its migration before other methods run.
 */
#include "store_history.hpp"

#include "ids.hpp"

namespace velnor::ds {

namespace {
const std::vector<Migration> kSteps = {
    {1, R"SQL(
CREATE TABLE browsing_history(
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL,
  type TEXT NOT NULL,
  target_id TEXT NOT NULL DEFAULT '',
  title TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL DEFAULT '',
  thumbnail TEXT NOT NULL DEFAULT '',
  path TEXT NOT NULL DEFAULT '',
  time_ms INTEGER NOT NULL);
CREATE INDEX browsing_history_user ON browsing_history(user_id, time_ms);
)SQL"},
};

// Not owned: an installed store has to outlive the record_browsing calls that use it, or be
// replaced by null first.
HistoryStore* g_store = nullptr;
}  // namespace

HistoryStore::HistoryStore(Db& db, const Clock& clock) : db_(db), clock_(clock) {
    migrate(db_, "history", kSteps);
}

void HistoryStore::add(const std::string& user_id, BrowsingRecord r) {
    r.time_ms = clock_.millis();
    // The old row goes before the insert, so a repeat view gets a new id and rowid, and an id
    // handed out earlier stops matching. Records of one type with an empty target_id replace one
    // another too.
    db_.prepare("DELETE FROM browsing_history WHERE user_id = ? AND type = ? AND target_id = ?")
        .bind(1, user_id)
        .bind(2, r.type)
        .bind(3, r.target_id)
        .run();
    db_.prepare("INSERT INTO browsing_history(id, user_id, type, target_id, title, description, thumbnail, path, time_ms) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .bind(1, new_id(clock_.seconds()))
        .bind(2, user_id)
        .bind(3, r.type)
        .bind(4, r.target_id)
        .bind(5, r.title)
        .bind(6, r.description)
        .bind(7, r.thumbnail)
        .bind(8, r.path)
        .bind(9, r.time_ms)
        .run();
}

std::vector<BrowsingRecord> HistoryStore::page(const std::string& user_id, int64_t page, int64_t limit, bool& has_more) {
    // Pages count from 1, and one extra row is fetched to learn whether more follow. Page 2 with
    // limit 20 skips 20 rows and asks for 21; a 21st row sets has_more and is dropped. The rowid
    // puts the later write first when times are equal.
    auto st = db_.prepare("SELECT id, type, target_id, title, description, thumbnail, path, time_ms FROM browsing_history WHERE user_id = ? ORDER BY time_ms DESC, rowid DESC LIMIT ? OFFSET ?");
    st.bind(1, user_id).bind(2, limit + 1).bind(3, (page - 1) * limit);
    std::vector<BrowsingRecord> out;
    while (st.step()) out.push_back({st.text(0), st.text(1), st.text(2), st.text(3), st.text(4), st.text(5), st.text(6), st.integer(7)});
    has_more = static_cast<int64_t>(out.size()) > limit;
    if (has_more) out.pop_back();
    return out;
}

bool HistoryStore::remove(const std::string& user_id, const std::string& id) {
    db_.prepare("DELETE FROM browsing_history WHERE user_id = ? AND id = ?").bind(1, user_id).bind(2, id).run();
    // False both for an unknown id and for another user's record.
    return db_.changes() > 0;
}

int64_t HistoryStore::clear(const std::string& user_id, const std::string& type) {
    db_.prepare("DELETE FROM browsing_history WHERE user_id = ?1 AND (?2 = '' OR type = ?2)").bind(1, user_id).bind(2, type).run();
    return db_.changes();
}

json HistoryStore::to_json(const BrowsingRecord& r) {
    return {{"id", r.id},           {"type", r.type},           {"targetId", r.target_id}, {"title", r.title},
            {"description", r.description}, {"thumbnail", r.thumbnail}, {"path", r.path},  {"time", r.time_ms}};
}

void install_browsing_history(HistoryStore* store) { g_store = store; }

void record_browsing(const Request& req, const std::string& user_id, BrowsingRecord r) {
    if (!g_store || user_id.empty() || req.header("x-skip-browsing-history") == "1") return;
    g_store->add(user_id, std::move(r));
}

}  // namespace velnor::ds
