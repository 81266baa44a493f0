#include "store_contacts.hpp"

#include <vector>

namespace velnor::ds {

namespace {
const std::vector<Migration> kSteps = {
    {1, R"SQL(
CREATE TABLE blocks(
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  blocked_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  created_at INTEGER NOT NULL,
  PRIMARY KEY(user_id, blocked_id));
)SQL"},
};
}  // namespace

ContactStore::ContactStore(Db& db, const Clock& clock) : db_(db), clock_(clock) {
    migrate(db_, "contacts", kSteps);
}

void ContactStore::set_blocked(const std::string& user_id, const std::string& blocked_id,
                               bool blocked) {
    if (blocked) {
        db_.prepare("INSERT OR IGNORE INTO blocks(user_id, blocked_id, created_at) VALUES(?, ?, ?)")
            .bind(1, user_id)
            .bind(2, blocked_id)
            .bind(3, clock_.seconds())
            .run();
    } else {
        db_.prepare("DELETE FROM blocks WHERE user_id = ? AND blocked_id = ?")
            .bind(1, user_id)
            .bind(2, blocked_id)
            .run();
    }
}

bool ContactStore::has_blocked(const std::string& user_id, const std::string& blocked_id) {
    auto st = db_.prepare("SELECT 1 FROM blocks WHERE user_id = ? AND blocked_id = ?");
    st.bind(1, user_id).bind(2, blocked_id);
    return st.step();
}

}  // namespace velnor::ds
