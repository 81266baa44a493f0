#include "store_groups.hpp"

#include <vector>

#include "crypto.hpp"

namespace velnor::ds {

namespace {
const std::vector<Migration> kSteps = {
    {1, R"SQL(
CREATE TABLE group_settings(
  group_id TEXT PRIMARY KEY,
  allow_anonymous_chat INTEGER NOT NULL DEFAULT 0,
  allow_identity_change INTEGER NOT NULL DEFAULT 1,
  announcement TEXT NOT NULL DEFAULT '',
  announcement_active INTEGER NOT NULL DEFAULT 0,
  announcement_published_at TEXT NOT NULL DEFAULT '');
CREATE TABLE anonymous_identities(
  group_id TEXT NOT NULL,
  user_id TEXT NOT NULL,
  nickname TEXT NOT NULL,
  changed_at INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(group_id, user_id));
)SQL"},
};
}  // namespace

GroupStore::GroupStore(Db& db, const Clock& clock) : db_(db), clock_(clock) {
    migrate(db_, "groups", kSteps);
}

GroupSettingsRow GroupStore::settings(const std::string& group_id) {
    GroupSettingsRow s;
    s.group_id = group_id;
    auto st = db_.prepare(
        "SELECT allow_anonymous_chat, allow_identity_change, announcement, announcement_active, "
        "announcement_published_at FROM group_settings WHERE group_id = ?");
    st.bind(1, group_id);
    if (st.step()) {
        s.allow_anonymous_chat = st.integer(0) != 0;
        s.allow_identity_change = st.integer(1) != 0;
        s.announcement = st.text(2);
        s.announcement_active = st.integer(3) != 0;
        s.announcement_published_at = st.text(4);
    }
    return s;
}

void GroupStore::save(const GroupSettingsRow& s) {
    db_.prepare(
           "INSERT INTO group_settings(group_id, allow_anonymous_chat, allow_identity_change, "
           "announcement, announcement_active, announcement_published_at) VALUES(?, ?, ?, ?, ?, ?) "
           "ON CONFLICT(group_id) DO UPDATE SET allow_anonymous_chat = excluded.allow_anonymous_chat, "
           "allow_identity_change = excluded.allow_identity_change, announcement = excluded.announcement, "
           "announcement_active = excluded.announcement_active, "
           "announcement_published_at = excluded.announcement_published_at")
        .bind(1, s.group_id)
        .bind(2, s.allow_anonymous_chat)
        .bind(3, s.allow_identity_change)
        .bind(4, s.announcement)
        .bind(5, s.announcement_active)
        .bind(6, s.announcement_published_at)
        .run();
}

std::string GroupStore::new_alias() {
    // Four hex digits: short enough to read, and the alias says nothing about its owner.
    return "匿名成员" + random_hex(2);
}

AnonymousIdentityRow GroupStore::identity(const std::string& group_id, const std::string& user_id) {
    auto st = db_.prepare(
        "SELECT nickname, changed_at FROM anonymous_identities WHERE group_id = ? AND user_id = ?");
    st.bind(1, group_id).bind(2, user_id);
    if (st.step()) return {group_id, user_id, st.text(0), st.integer(1)};
    AnonymousIdentityRow row{group_id, user_id, new_alias(), 0};
    db_.prepare(
           "INSERT OR IGNORE INTO anonymous_identities(group_id, user_id, nickname, changed_at) "
           "VALUES(?, ?, ?, 0)")
        .bind(1, group_id)
        .bind(2, user_id)
        .bind(3, row.nickname)
        .run();
    return identity(group_id, user_id);
}

AnonymousIdentityRow GroupStore::change_identity(const std::string& group_id,
                                                 const std::string& user_id) {
    AnonymousIdentityRow row{group_id, user_id, new_alias(), clock_.millis()};
    db_.prepare(
           "INSERT INTO anonymous_identities(group_id, user_id, nickname, changed_at) "
           "VALUES(?, ?, ?, ?) ON CONFLICT(group_id, user_id) DO UPDATE SET "
           "nickname = excluded.nickname, changed_at = excluded.changed_at")
        .bind(1, group_id)
        .bind(2, user_id)
        .bind(3, row.nickname)
        .bind(4, row.changed_at)
        .run();
    return row;
}

}  // namespace velnor::ds
