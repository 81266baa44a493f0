/*
 * Keeps push tokens in the push_tokens table, one row per user and device. The constructor creates
 * the table through migrate, so the other methods can rely on it; save then upserts a row, of_user
 * reads a user's rows back in device order, and remove deletes by session or by device.
 */
#include "store_push.hpp"

namespace velnor::ds {

namespace {
const std::vector<Migration> kSteps = {
    {1, R"SQL(
CREATE TABLE push_tokens(
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  device_id TEXT NOT NULL,
  platform TEXT NOT NULL,
  token TEXT NOT NULL,
  session_id TEXT NOT NULL,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY(user_id, device_id));
)SQL"},
};
}  // namespace

PushTokenStore::PushTokenStore(Db& db, const Clock& clock) : db_(db), clock_(clock) {
    migrate(db_, "push", kSteps);
}

// The updated_at in the row is ignored: the stored time comes from clock_. A second save for the
// same user and device overwrites platform, token, session and time, so the earlier token is gone.
void PushTokenStore::save(const PushTokenRow& row) {
    db_.prepare(
           "INSERT INTO push_tokens(user_id, device_id, platform, token, session_id, updated_at) "
           "VALUES(?,?,?,?,?,?) ON CONFLICT(user_id, device_id) DO UPDATE SET "
           "platform = excluded.platform, token = excluded.token, session_id = excluded.session_id, "
           "updated_at = excluded.updated_at")
        .bind(1, row.user_id)
        .bind(2, row.device_id)
        .bind(3, row.platform)
        .bind(4, row.token)
        .bind(5, row.session_id)
        .bind(6, clock_.millis())
        .run();
}

int PushTokenStore::remove(const std::string& user_id, const std::string& session_id,
                           const std::string& device_id) {
    db_.prepare("DELETE FROM push_tokens WHERE user_id = ? AND (session_id = ? OR device_id = ?)")
        .bind(1, user_id)
        .bind(2, session_id)
        .bind(3, device_id)
        .run();
    // Counts the rows of the DELETE just run, so no other write on db_ may come in between.
    return db_.changes();
}

std::vector<PushTokenRow> PushTokenStore::of_user(const std::string& user_id) {
    std::vector<PushTokenRow> out;
    auto st = db_.prepare(
        "SELECT user_id, device_id, platform, token, session_id, updated_at FROM push_tokens "
        "WHERE user_id = ? ORDER BY device_id");
    st.bind(1, user_id);
    while (st.step()) {
        out.push_back({st.text(0), st.text(1), st.text(2), st.text(3), st.text(4), st.integer(5)});
    }
    return out;
}

}  // namespace velnor::ds
