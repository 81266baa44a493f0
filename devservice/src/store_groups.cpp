/*
 * Holds what a group needs beyond its conversation: settings, anonymous aliases, member states,
 * invites, join requests, a blacklist and a log of actions. Reads of settings and member states
 * fall back to defaults when no row exists, so a group needs no setup before use, and their saves
 * are upserts that write the whole row. Rights and limits are not enforced here: the methods store
 * and return what they are given. Two methods write to the participants and conversations tables,
 * which this code does not create.
 */
#include "store_groups.hpp"

#include <vector>

#include "ids.hpp"

#include "crypto.hpp"

namespace velnor::ds {

namespace {
// Step 2 alters the table that step 1 creates, so the order must stay. The added columns carry
// defaults because SQLite refuses a new NOT NULL column without one, and existing groups thereby
// start with an empty extra object and 500 as max_members.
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
    {2, R"SQL(
ALTER TABLE group_settings ADD COLUMN extra TEXT NOT NULL DEFAULT '{}';
ALTER TABLE group_settings ADD COLUMN max_members INTEGER NOT NULL DEFAULT 500;
CREATE TABLE group_member_states(
  group_id TEXT NOT NULL,
  user_id TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'active',
  mute_until INTEGER NOT NULL DEFAULT 0,
  nickname TEXT NOT NULL DEFAULT '',
  PRIMARY KEY(group_id, user_id));
CREATE TABLE group_invites(
  code TEXT PRIMARY KEY,
  group_id TEXT NOT NULL,
  creator_id TEXT NOT NULL,
  max_uses INTEGER NOT NULL DEFAULT 0,
  used_count INTEGER NOT NULL DEFAULT 0,
  expires_at INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  revoked INTEGER NOT NULL DEFAULT 0);
CREATE INDEX group_invites_by_group ON group_invites(group_id, created_at);
CREATE TABLE group_join_requests(
  group_id TEXT NOT NULL,
  user_id TEXT NOT NULL,
  message TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY(group_id, user_id));
CREATE TABLE group_blacklist(
  group_id TEXT NOT NULL,
  user_id TEXT NOT NULL,
  reason TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  PRIMARY KEY(group_id, user_id));
CREATE TABLE group_actions(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  group_id TEXT NOT NULL,
  action TEXT NOT NULL,
  operator_id TEXT NOT NULL,
  target_id TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL);
CREATE INDEX group_actions_by_group ON group_actions(group_id, id);
)SQL"},
};

// Only a real JSON boolean counts; a string "true" or a number 1 gives the fallback. The
// contains() check must come first, since operator[] on a const json with a missing key is
// undefined.
bool flag_or(const json& j, const char* key, bool fallback) {
    return j.contains(key) && j[key].is_boolean() ? j[key].get<bool>() : fallback;
}
}  // namespace

// Merges two sources into the complete settings object: the two anonymity flags come from their
// columns, the others from the extra JSON with a default for each one missing. For an extra of
// {"muteAll": true} the answer has muteAll true, allowMemberInvite true and changeGroupInfo false.
// Anything else found in extra is not passed on.
json full_settings(const GroupSettingsRow& s) {
    const json& e = s.extra;
    json p = e.contains("memberPermissions") && e["memberPermissions"].is_object() ? e["memberPermissions"] : json::object();
    return json{{"muteAll", flag_or(e, "muteAll", false)},
                {"allowAnonymousChat", s.allow_anonymous_chat},
                {"allowAnonymousIdentityChange", s.allow_identity_change},
                {"allowMemberSearch", flag_or(e, "allowMemberSearch", false)},
                {"allowMemberInvite", flag_or(e, "allowMemberInvite", true)},
                {"showHistoryToNewMembers", flag_or(e, "showHistoryToNewMembers", true)},
                {"memberPermissions",
                 {{"sendMessages", flag_or(p, "sendMessages", true)},
                  {"addMembers", flag_or(p, "addMembers", true)},
                  {"changeGroupInfo", flag_or(p, "changeGroupInfo", false)}}}};
}

GroupStore::GroupStore(Db& db, const Clock& clock) : db_(db), clock_(clock) {
    migrate(db_, "groups", kSteps);
}

// Without a stored row this returns the row type's defaults with group_id filled in, and writes
// nothing.
GroupSettingsRow GroupStore::settings(const std::string& group_id) {
    GroupSettingsRow s;
    s.group_id = group_id;
    auto st = db_.prepare(
        "SELECT allow_anonymous_chat, allow_identity_change, announcement, announcement_active, "
        "announcement_published_at, extra, max_members FROM group_settings WHERE group_id = ?");
    st.bind(1, group_id);
    if (st.step()) {
        s.allow_anonymous_chat = st.integer(0) != 0;
        s.allow_identity_change = st.integer(1) != 0;
        s.announcement = st.text(2);
        s.announcement_active = st.integer(3) != 0;
        s.announcement_published_at = st.text(4);
        // Parsing without exceptions yields a discarded value for broken text; the next line turns
        // that, and anything else that is no object, into an empty object, so users of extra can
        // look up keys directly.
        s.extra = json::parse(st.text(5), nullptr, false);
        if (!s.extra.is_object()) s.extra = json::object();
        s.max_members = st.integer(6);
    }
    return s;
}

// Writes every column, so start from settings(), change what is needed and save that row. A row
// built from scratch would reset the group's other settings.
void GroupStore::save(const GroupSettingsRow& s) {
    db_.prepare(
           "INSERT INTO group_settings(group_id, allow_anonymous_chat, allow_identity_change, "
           "announcement, announcement_active, announcement_published_at, extra, max_members) "
           "VALUES(?, ?, ?, ?, ?, ?, ?, ?) "
           "ON CONFLICT(group_id) DO UPDATE SET allow_anonymous_chat = excluded.allow_anonymous_chat, "
           "allow_identity_change = excluded.allow_identity_change, announcement = excluded.announcement, "
           "announcement_active = excluded.announcement_active, "
           "announcement_published_at = excluded.announcement_published_at, extra = excluded.extra, "
           "max_members = excluded.max_members")
        .bind(1, s.group_id)
        .bind(2, s.allow_anonymous_chat)
        .bind(3, s.allow_identity_change)
        .bind(4, s.announcement)
        .bind(5, s.announcement_active)
        .bind(6, s.announcement_published_at)
        .bind(7, s.extra.dump())
        .bind(8, s.max_members)
        .run();
}

// Two random bytes give 65,536 endings, and two members may draw the same one. Rows are keyed by
// group and user, so treat the alias as a label and not as an identifier.
std::string GroupStore::new_alias() {
    // Four hex digits: short enough to read, and the alias says nothing about its owner.
    return "匿名成员" + random_hex(2);
}

// Returns the member's alias for this group, creating it on first use. The same user has a
// separate alias in each group.
AnonymousIdentityRow GroupStore::identity(const std::string& group_id, const std::string& user_id) {
    auto st = db_.prepare(
        "SELECT nickname, changed_at FROM anonymous_identities WHERE group_id = ? AND user_id = ?");
    st.bind(1, group_id).bind(2, user_id);
    if (st.step()) return {group_id, user_id, st.text(0), st.integer(1)};
    // The 0 in changed_at marks an alias that was assigned and has not been changed since;
    // change_identity stores a real time there.
    AnonymousIdentityRow row{group_id, user_id, new_alias(), 0};
    db_.prepare(
           "INSERT OR IGNORE INTO anonymous_identities(group_id, user_id, nickname, changed_at) "
           "VALUES(?, ?, ?, 0)")
        .bind(1, group_id)
        .bind(2, user_id)
        .bind(3, row.nickname)
        .run();
    // Reads the row again instead of returning the local one: if another connection inserted
    // first, OR IGNORE dropped this alias and the stored one must win. The row exists by now, so
    // the second call ends at the SELECT.
    return identity(group_id, user_id);
}

// Draws a new alias and overwrites the old one, or creates the row if the member had none yet.
// Neither allow_identity_change nor the previous changed_at is looked at here, so a caller that
// limits changes must check them first.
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

// A member without a row gets the default state, so an answer here does not prove that the user
// belongs to the group.
MemberStateRow GroupStore::member_state(const std::string& group_id, const std::string& user_id) {
    MemberStateRow m;
    auto st = db_.prepare(
        "SELECT status, mute_until, nickname FROM group_member_states WHERE group_id = ? AND user_id = ?");
    st.bind(1, group_id).bind(2, user_id);
    if (st.step()) m = {st.text(0), st.integer(1), st.text(2)};
    return m;
}

// Status, mute time and nickname are replaced together. To change one of them, load the state with
// member_state first, or the other two are overwritten.
void GroupStore::save_member_state(const std::string& group_id, const std::string& user_id,
                                   const MemberStateRow& m) {
    db_.prepare(
           "INSERT INTO group_member_states(group_id, user_id, status, mute_until, nickname) "
           "VALUES(?, ?, ?, ?, ?) ON CONFLICT(group_id, user_id) DO UPDATE SET status = excluded.status, "
           "mute_until = excluded.mute_until, nickname = excluded.nickname")
        .bind(1, group_id)
        .bind(2, user_id)
        .bind(3, m.status)
        .bind(4, m.mute_until)
        .bind(5, m.nickname)
        .run();
}

// Serves both first joins and returns. The participants table's own defaults fill the columns a
// first insert doesn't name, while the conflict branch resets them one by one. cleared_sequence
// only moves up, so messages the member cleared earlier stay cleared: a stored 40 with a floor of
// 25 stays 40, and with a floor of 60 becomes 60.
void GroupStore::add_participant(const std::string& conversation_id, const std::string& user_id,
                                 int64_t history_floor) {
    int64_t now = clock_.millis();
    // A returning member starts afresh: member role, the new floor, no removal marks.
    db_.prepare(
           "INSERT INTO participants(conversation_id, user_id, role, joined_at, cleared_sequence) "
           "VALUES(?, ?, 'member', ?, ?) ON CONFLICT(conversation_id, user_id) DO UPDATE SET "
           "role = 'member', is_active = 1, removed_at = 0, removed_sequence = 0, hidden = 0, "
           "joined_at = excluded.joined_at, cleared_sequence = MAX(participants.cleared_sequence, "
           "excluded.cleared_sequence)")
        .bind(1, conversation_id)
        .bind(2, user_id)
        .bind(3, now)
        .bind(4, history_floor)
        .run();
}

// All four fields are written each time, so pass the current value for those that should stay.
// Setting owner_id does not touch the roles in participants.
void GroupStore::update_conversation(const std::string& conversation_id, const std::string& name,
                                     const std::string& avatar, const std::string& description,
                                     const std::string& owner_id) {
    db_.prepare("UPDATE conversations SET name = ?, avatar = ?, description = ?, owner_id = ? WHERE id = ?")
        .bind(1, name)
        .bind(2, avatar)
        .bind(3, description)
        .bind(4, owner_id)
        .bind(5, conversation_id)
        .run();
}

namespace {
// Fills InviteRow by position, so the field order of the struct, kInviteColumns and the indexes
// here must agree. Several neighbours are integers, and swapping two of them would still compile.
InviteRow read_invite(const Statement& st) {
    return {st.text(0), st.text(1), st.text(2), st.integer(3), st.integer(4),
            st.integer(5), st.integer(6), st.integer(7) != 0};
}
constexpr const char* kInviteColumns =
    "code, group_id, creator_id, max_uses, used_count, expires_at, created_at, revoked";
}  // namespace

InviteRow GroupStore::create_invite(const std::string& group_id, const std::string& creator_id,
                                    int64_t max_uses, int64_t expires_at) {
    // 128 random bits: a code cannot be guessed or walked.
    InviteRow i{random_hex(16), group_id, creator_id, max_uses, 0, expires_at, clock_.millis(), false};
    save_invite(i);
    return i;
}

// Also finds revoked, expired and used-up invites; whether the code may still be used is for the
// caller to decide from the row.
std::optional<InviteRow> GroupStore::invite(const std::string& code) {
    auto st = db_.prepare(std::string("SELECT ") + kInviteColumns + " FROM group_invites WHERE code = ?");
    st.bind(1, code);
    if (!st.step()) return std::nullopt;
    return read_invite(st);
}

// Leaves out revoked invites, but expired or used-up ones are still listed. The rowid settles the
// order of invites created in the same millisecond.
std::vector<InviteRow> GroupStore::invites(const std::string& group_id) {
    std::vector<InviteRow> out;
    auto st = db_.prepare(std::string("SELECT ") + kInviteColumns +
                          " FROM group_invites WHERE group_id = ? AND revoked = 0 ORDER BY created_at DESC, rowid DESC");
    st.bind(1, group_id);
    while (st.step()) out.push_back(read_invite(st));
    return out;
}

// Inserts a new code or updates an existing one. On an update only max_uses, used_count,
// expires_at and revoked change; group, creator and creation time stay as first stored. used_count
// is written as given and not added to: after a read of 3, one more use is saved as 4.
void GroupStore::save_invite(const InviteRow& i) {
    db_.prepare(
           "INSERT INTO group_invites(code, group_id, creator_id, max_uses, used_count, expires_at, "
           "created_at, revoked) VALUES(?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(code) DO UPDATE SET "
           "max_uses = excluded.max_uses, used_count = excluded.used_count, "
           "expires_at = excluded.expires_at, revoked = excluded.revoked")
        .bind(1, i.code)
        .bind(2, i.group_id)
        .bind(3, i.creator_id)
        .bind(4, i.max_uses)
        .bind(5, i.used_count)
        .bind(6, i.expires_at)
        .bind(7, i.created_at)
        .bind(8, i.revoked)
        .run();
}

// There is at most one request per user and group, returned whatever its status is, so check the
// status before treating it as open.
std::optional<JoinRequestRow> GroupStore::join_request(const std::string& group_id,
                                                       const std::string& user_id) {
    auto st = db_.prepare(
        "SELECT message, status, created_at FROM group_join_requests WHERE group_id = ? AND user_id = ?");
    st.bind(1, group_id).bind(2, user_id);
    if (!st.step()) return std::nullopt;
    return JoinRequestRow{group_id, user_id, st.text(0), st.text(1), st.integer(2)};
}

// A repeated request replaces the earlier one along with its message and time. When only the
// status changes, pass on the created_at that was read, because pending_requests sorts by it.
void GroupStore::save_join_request(const JoinRequestRow& r) {
    db_.prepare(
           "INSERT INTO group_join_requests(group_id, user_id, message, status, created_at) "
           "VALUES(?, ?, ?, ?, ?) ON CONFLICT(group_id, user_id) DO UPDATE SET message = excluded.message, "
           "status = excluded.status, created_at = excluded.created_at")
        .bind(1, r.group_id)
        .bind(2, r.user_id)
        .bind(3, r.message)
        .bind(4, r.status)
        .bind(5, r.created_at)
        .run();
}

// Returns one page, oldest request first, and the number of pending requests over all pages. Pages
// count from 1: page 3 with a limit of 10 skips 20 rows.
std::pair<std::vector<JoinRequestRow>, int64_t> GroupStore::pending_requests(
    const std::string& group_id, int64_t page, int64_t limit) {
    std::vector<JoinRequestRow> out;
    auto st = db_.prepare(
        "SELECT user_id, message, created_at FROM group_join_requests WHERE group_id = ? AND "
        "status = 'pending' ORDER BY created_at, rowid LIMIT ? OFFSET ?");
    st.bind(1, group_id).bind(2, limit).bind(3, (page - 1) * limit);
    while (st.step()) out.push_back({group_id, st.text(0), st.text(1), "pending", st.integer(2)});
    auto count = db_.prepare(
        "SELECT COUNT(*) FROM group_join_requests WHERE group_id = ? AND status = 'pending'");
    count.bind(1, group_id);
    // COUNT(*) without GROUP BY yields one row even when nothing matches, so an empty group gives
    // 0.
    count.step();
    return {out, count.integer(0)};
}

bool GroupStore::blacklisted(const std::string& group_id, const std::string& user_id) {
    auto st = db_.prepare("SELECT 1 FROM group_blacklist WHERE group_id = ? AND user_id = ?");
    st.bind(1, group_id).bind(2, user_id);
    return st.step();
}

std::vector<BlacklistRow> GroupStore::blacklist(const std::string& group_id) {
    std::vector<BlacklistRow> out;
    auto st = db_.prepare(
        "SELECT user_id, reason, created_at FROM group_blacklist WHERE group_id = ? ORDER BY created_at DESC");
    st.bind(1, group_id);
    while (st.step()) out.push_back({st.text(0), st.text(1), st.integer(2)});
    return out;
}

// Blacklisting a user again updates the reason but keeps the first created_at, so the entry holds
// its place in blacklist(). Only this table changes: the user's participation and any join request
// are left alone.
void GroupStore::add_blacklist(const std::string& group_id, const std::string& user_id,
                               const std::string& reason) {
    db_.prepare(
           "INSERT INTO group_blacklist(group_id, user_id, reason, created_at) VALUES(?, ?, ?, ?) "
           "ON CONFLICT(group_id, user_id) DO UPDATE SET reason = excluded.reason")
        .bind(1, group_id)
        .bind(2, user_id)
        .bind(3, reason)
        .bind(4, clock_.millis())
        .run();
}

// Removing a user who is not listed does nothing and raises no error.
void GroupStore::remove_blacklist(const std::string& group_id, const std::string& user_id) {
    db_.prepare("DELETE FROM group_blacklist WHERE group_id = ? AND user_id = ?")
        .bind(1, group_id)
        .bind(2, user_id)
        .run();
}

// Appends one entry to the group's log. The methods above do not call it, so whoever carries out
// an action must record it as well.
void GroupStore::record(const std::string& group_id, const std::string& action,
                        const std::string& operator_id, const std::string& target_id) {
    db_.prepare(
           "INSERT INTO group_actions(group_id, action, operator_id, target_id, created_at) "
           "VALUES(?, ?, ?, ?, ?)")
        .bind(1, group_id)
        .bind(2, action)
        .bind(3, operator_id)
        .bind(4, target_id)
        .bind(5, clock_.millis())
        .run();
}

// Newest first by id rather than by time: AUTOINCREMENT ids keep growing, so the order stays the
// order of writing even if the clock is set back or two entries share a millisecond.
std::pair<std::vector<ActionRow>, int64_t> GroupStore::actions(const std::string& group_id,
                                                               int64_t page, int64_t limit) {
    std::vector<ActionRow> out;
    auto st = db_.prepare(
        "SELECT id, action, operator_id, target_id, created_at FROM group_actions WHERE group_id = ? "
        "ORDER BY id DESC LIMIT ? OFFSET ?");
    st.bind(1, group_id).bind(2, limit).bind(3, (page - 1) * limit);
    while (st.step()) out.push_back({st.integer(0), st.text(1), st.text(2), st.text(3), st.integer(4)});
    auto count = db_.prepare("SELECT COUNT(*) FROM group_actions WHERE group_id = ?");
    count.bind(1, group_id);
    count.step();
    return {out, count.integer(0)};
}

// json_extract turns a JSON true into 1. A missing key gives NULL, which does not equal 1, so such
// groups are left out, as are groups without a settings row; this agrees with the false that
// full_settings reports by default. The query reads into the JSON of each settings row, as no
// index covers the flag.
std::vector<std::string> GroupStore::public_groups() {
    std::vector<std::string> out;
    auto st = db_.prepare(
        "SELECT group_id FROM group_settings WHERE json_extract(extra, '$.allowMemberSearch') = 1");
    while (st.step()) out.push_back(st.text(0));
    return out;
}

}  // namespace velnor::ds
