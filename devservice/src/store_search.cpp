/*
 * Stores recent search keywords per user and finds users and groups by part of their name. For the
 * history, record writes a keyword and trims the old ones in one transaction, and list and clear
 * work on the same rows. The two matching methods return ids from tables that this store does not
 * create, and share like_contains for their patterns.
 */
#include "store_search.hpp"

#include <algorithm>

namespace velnor::ds {

namespace {
const std::vector<Migration> kSteps = {
    {1, R"SQL(
CREATE TABLE search_history(
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  keyword TEXT NOT NULL,
  searched_at INTEGER NOT NULL,
  PRIMARY KEY(user_id, keyword));
)SQL"},
};
}  // namespace

// The escape goes before the special character: 50%_a becomes %50\%\_a%. An empty keyword gives
// %%, which matches any text.
std::string like_contains(const std::string& keyword) {
    std::string out = "%";
    for (char c : keyword) {
        if (c == '%' || c == '_' || c == '\\') out += '\\';
        out += c;
    }
    return out + "%";
}

SearchStore::SearchStore(Db& db, const Clock& clock) : db_(db), clock_(clock) {
    migrate(db_, "search", kSteps);
}

void SearchStore::record(const std::string& user_id, const std::string& keyword) {
    Transaction tx(db_);
    // Strictly increasing per user, so two searches in the same instant keep their order.
    auto last = db_.prepare("SELECT COALESCE(MAX(searched_at), 0) FROM search_history WHERE user_id = ?");
    last.bind(1, user_id);
    // Example: if the newest entry is at 1000 and the clock also says 1000, the new one gets 1001.
    // The same rule holds when the clock has gone back.
    int64_t at = clock_.millis();
    if (last.step()) at = std::max(at, last.integer(0) + 1);
    // The primary key is (user_id, keyword), so a repeated keyword gets a new time instead of a
    // second row.
    db_.prepare(
           "INSERT INTO search_history(user_id, keyword, searched_at) VALUES(?, ?, ?) "
           "ON CONFLICT(user_id, keyword) DO UPDATE SET searched_at = excluded.searched_at")
        .bind(1, user_id)
        .bind(2, keyword)
        .bind(3, at)
        .run();
    // Runs after the upsert so that the new keyword counts among those kept. Since times differ
    // within a user, the cut at kKept is unambiguous.
    db_.prepare(
           "DELETE FROM search_history WHERE user_id = ? AND keyword NOT IN ("
           "SELECT keyword FROM search_history WHERE user_id = ? ORDER BY searched_at DESC LIMIT ?)")
        .bind(1, user_id)
        .bind(2, user_id)
        .bind(3, static_cast<int64_t>(kKept))
        .run();
    tx.commit();
}

std::vector<std::string> SearchStore::list(const std::string& user_id, int64_t limit) {
    auto st = db_.prepare(
        "SELECT keyword FROM search_history WHERE user_id = ? ORDER BY searched_at DESC LIMIT ?");
    st.bind(1, user_id).bind(2, limit);
    std::vector<std::string> out;
    while (st.step()) out.push_back(st.text(0));
    return out;
}

std::vector<std::string> SearchStore::users_matching(const std::string& keyword,
                                                         const std::string& except_id) {
    // The ESCAPE clause must name the same backslash that like_contains inserts, or the escapes
    // would be matched as text. SQLite's LIKE ignores case for ASCII letters by default.
    auto st = db_.prepare(
        "SELECT id FROM users WHERE status = 'active' AND id <> ? AND "
        "(username LIKE ? ESCAPE '\\' OR nickname LIKE ? ESCAPE '\\') "
        "ORDER BY username COLLATE NOCASE LIMIT 1000");
    std::string pattern = like_contains(keyword);
    st.bind(1, except_id).bind(2, pattern).bind(3, pattern);
    std::vector<std::string> out;
    while (st.step()) out.push_back(st.text(0));
    return out;
}

std::vector<std::string> SearchStore::groups_matching(const std::string& keyword,
                                                          const std::string& member_id) {
    // The join on participants limits the result to groups the member is active in; without it the
    // name search would reach every group.
    auto st = db_.prepare(
        "SELECT c.id FROM conversations c JOIN participants p ON p.conversation_id = c.id "
        "WHERE p.user_id = ? AND p.is_active = 1 AND c.type = 'group' AND c.status <> 'dissolved' "
        "AND c.name LIKE ? ESCAPE '\\' ORDER BY c.last_active_at DESC LIMIT 1000");
    st.bind(1, member_id).bind(2, like_contains(keyword));
    std::vector<std::string> out;
    while (st.step()) out.push_back(st.text(0));
    return out;
}

void SearchStore::clear(const std::string& user_id) {
    db_.prepare("DELETE FROM search_history WHERE user_id = ?").bind(1, user_id).run();
}

}  // namespace velnor::ds
