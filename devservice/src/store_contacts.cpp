/*
 * Keeps blocks, friend requests and private remarks, and searches the users table. There is no
 * table of friends: two users are friends while a request between them, in either direction, has
 * the status "accepted", so accepting is a status change and unfriending deletes rows. Blocks and
 * remarks are one-sided and belong to the user who set them. Blocking leaves requests and
 * friendships as they are and only affects the pending count here, so callers have to ask
 * `has_blocked` themselves.
 */
#include "store_contacts.hpp"

#include <vector>

#include "ids.hpp"

namespace velnor::ds {

namespace {
// Nothing makes a pair of users unique in `friend_requests`, so several rows may exist for the
// same two people, and the queries below allow for that. Times differ in unit: blocks are stamped
// in seconds, requests in milliseconds.
const std::vector<Migration> kSteps = {
    {1, R"SQL(
CREATE TABLE blocks(
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  blocked_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  created_at INTEGER NOT NULL,
  PRIMARY KEY(user_id, blocked_id));
)SQL"},
    {2, R"SQL(
CREATE TABLE friend_requests(
  id TEXT PRIMARY KEY,
  from_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  to_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  message TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL);
CREATE INDEX friend_requests_to ON friend_requests(to_id, status);
CREATE INDEX friend_requests_from ON friend_requests(from_id, status);
)SQL"},
    {3, R"SQL(
CREATE TABLE friend_remarks(
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  friend_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  remark TEXT NOT NULL,
  PRIMARY KEY(user_id, friend_id));
)SQL"},
};

constexpr const char* kRequestColumns =
    "id, from_id, to_id, message, status, created_at, updated_at";

// Reads by position and must follow the order of `kRequestColumns`.
FriendRequestRow request_row(const Statement& st) {
    return FriendRequestRow{st.text(0), st.text(1), st.text(2), st.text(3),
                            st.text(4), st.integer(5), st.integer(6)};
}
}  // namespace

ContactStore::ContactStore(Db& db, const Clock& clock) : db_(db), clock_(clock) {
    migrate(db_, "contacts", kSteps);
}

void ContactStore::set_blocked(const std::string& user_id, const std::string& blocked_id,
                               bool blocked) {
    if (blocked) {
        // Blocking someone twice keeps the first row and its time, so the entry does not move up
        // in `blocked_by`. Lifting a block that is not there changes nothing.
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

// One direction only: whether the other user has blocked this one takes a second call with the ids
// swapped.
bool ContactStore::has_blocked(const std::string& user_id, const std::string& blocked_id) {
    auto st = db_.prepare("SELECT 1 FROM blocks WHERE user_id = ? AND blocked_id = ?");
    st.bind(1, user_id).bind(2, blocked_id);
    return st.step();
}

std::vector<BlockRow> ContactStore::blocked_by(const std::string& user_id) {
    // Times are whole seconds here, so the rowid settles the order of blocks made within the same
    // second.
    auto st = db_.prepare(
        "SELECT blocked_id, created_at FROM blocks WHERE user_id = ? ORDER BY created_at DESC, rowid DESC");
    st.bind(1, user_id);
    std::vector<BlockRow> out;
    while (st.step()) out.push_back(BlockRow{st.text(0), st.integer(1)});
    return out;
}

FriendRequestRow ContactStore::add_request(const std::string& from_id, const std::string& to_id,
                                           const std::string& message, const std::string& status) {
    // The id takes seconds while the stamps are milliseconds. `updated_at` is copied from
    // `created_at`, not read from the clock again, so a new request has two equal times.
    FriendRequestRow r{new_id(clock_.seconds()), from_id, to_id, message, status, clock_.millis(), 0};
    r.updated_at = r.created_at;
    db_.prepare("INSERT INTO friend_requests(id, from_id, to_id, message, status, created_at, updated_at) "
                "VALUES(?, ?, ?, ?, ?, ?, ?)")
        .bind(1, r.id)
        .bind(2, r.from_id)
        .bind(3, r.to_id)
        .bind(4, r.message)
        .bind(5, r.status)
        .bind(6, r.created_at)
        .bind(7, r.updated_at)
        .run();
    return r;
}

std::optional<FriendRequestRow> ContactStore::find_request(const std::string& id) {
    auto st = db_.prepare(std::string("SELECT ") + kRequestColumns + " FROM friend_requests WHERE id = ?");
    st.bind(1, id);
    if (!st.step()) return std::nullopt;
    return request_row(st);
}

std::pair<std::vector<FriendRequestRow>, int64_t> ContactStore::requests_of(
    const std::string& user_id, const std::string& direction, int64_t page, int64_t limit) {
    // Any direction other than "received" or "sent" selects both. The condition is one of three
    // fixed texts, and the numbered ?1 lets a single bind fill both places in the last one.
    const char* where = direction == "received" ? "to_id = ?1"
                        : direction == "sent"   ? "from_id = ?1"
                                                : "(to_id = ?1 OR from_id = ?1)";
    auto count = db_.prepare(std::string("SELECT COUNT(*) FROM friend_requests WHERE ") + where);
    count.bind(1, user_id);
    // COUNT(*) without grouping yields one row even when nothing matches, so there is always a
    // value to read.
    count.step();
    int64_t total = count.integer(0);
    auto st = db_.prepare(std::string("SELECT ") + kRequestColumns + " FROM friend_requests WHERE " +
                          where + " ORDER BY updated_at DESC, id DESC LIMIT ?2 OFFSET ?3");
    // Pages start at 1: page 2 with a limit of 20 skips the first 20 rows.
    st.bind(1, user_id).bind(2, limit).bind(3, (page - 1) * limit);
    std::vector<FriendRequestRow> out;
    while (st.step()) out.push_back(request_row(st));
    return {out, total};
}

// Requests from senders the user has blocked are not counted, though `requests_of` still lists
// them. They stay pending, so lifting the block brings them back into the count.
int64_t ContactStore::received_pending(const std::string& user_id) {
    auto st = db_.prepare(
        "SELECT COUNT(*) FROM friend_requests f WHERE f.to_id = ? AND f.status = 'pending' "
        "AND NOT EXISTS (SELECT 1 FROM blocks b WHERE b.user_id = f.to_id AND b.blocked_id = f.from_id)");
    st.bind(1, user_id);
    st.step();
    return st.integer(0);
}

// The new time also moves the request to the front of `requests_of`. The old status is not
// checked, so whether a change is allowed is for the caller to decide; an unknown id changes
// nothing.
void ContactStore::set_request_status(const std::string& id, const std::string& status) {
    db_.prepare("UPDATE friend_requests SET status = ?, updated_at = ? WHERE id = ?")
        .bind(1, status)
        .bind(2, clock_.millis())
        .bind(3, id)
        .run();
}

// Picks the other side of each accepted request. DISTINCT is needed because two users may each
// have had a request accepted by the other, which would list the friend twice. The order is not
// fixed.
std::vector<std::string> ContactStore::friends_of(const std::string& user_id) {
    auto st = db_.prepare(
        "SELECT DISTINCT CASE WHEN from_id = ?1 THEN to_id ELSE from_id END FROM friend_requests "
        "WHERE status = 'accepted' AND (from_id = ?1 OR to_id = ?1)");
    st.bind(1, user_id);
    std::vector<std::string> out;
    while (st.step()) out.push_back(st.text(0));
    return out;
}

// Symmetric: swapping the two ids gives the same answer, whoever sent the request.
bool ContactStore::are_friends(const std::string& a, const std::string& b) {
    auto st = db_.prepare(
        "SELECT 1 FROM friend_requests WHERE status = 'accepted' AND "
        "((from_id = ?1 AND to_id = ?2) OR (from_id = ?2 AND to_id = ?1)) LIMIT 1");
    st.bind(1, a).bind(2, b);
    return st.step();
}

// Deletes the accepted requests in both directions, since a single one left over would keep the
// two friends. Requests with another status stay.
void ContactStore::remove_friendship(const std::string& a, const std::string& b) {
    db_.prepare(
           "DELETE FROM friend_requests WHERE status = 'accepted' AND "
           "((from_id = ?1 AND to_id = ?2) OR (from_id = ?2 AND to_id = ?1))")
        .bind(1, a)
        .bind(2, b)
        .run();
    // Both users' remarks go too, so none reappears if the two become friends again later.
    db_.prepare("DELETE FROM friend_remarks WHERE (user_id = ?1 AND friend_id = ?2) OR (user_id = ?2 AND friend_id = ?1)")
        .bind(1, a)
        .bind(2, b)
        .run();
}

// Looks in one direction only, whatever the status. Latest means last changed, so an older request
// whose message or status was updated since comes before a newer untouched one.
std::optional<FriendRequestRow> ContactStore::latest_request(const std::string& from_id,
                                                             const std::string& to_id) {
    auto st = db_.prepare(std::string("SELECT ") + kRequestColumns +
                          " FROM friend_requests WHERE from_id = ? AND to_id = ? "
                          "ORDER BY updated_at DESC, rowid DESC LIMIT 1");
    st.bind(1, from_id).bind(2, to_id);
    if (!st.step()) return std::nullopt;
    return request_row(st);
}

// Also renews `updated_at`, so a request with an edited message sorts as the most recent.
void ContactStore::update_request_message(const std::string& id, const std::string& message) {
    db_.prepare("UPDATE friend_requests SET message = ?, updated_at = ? WHERE id = ?")
        .bind(1, message)
        .bind(2, clock_.millis())
        .bind(3, id)
        .run();
}

std::string ContactStore::remark(const std::string& user_id, const std::string& friend_id) {
    auto st = db_.prepare("SELECT remark FROM friend_remarks WHERE user_id = ? AND friend_id = ?");
    st.bind(1, user_id).bind(2, friend_id);
    return st.step() ? st.text(0) : std::string();
}

void ContactStore::set_remark(const std::string& user_id, const std::string& friend_id,
                              const std::string& remark) {
    // An empty remark is stored as no row at all, so an empty answer from `remark` always means
    // that none is set.
    if (remark.empty()) {
        db_.prepare("DELETE FROM friend_remarks WHERE user_id = ? AND friend_id = ?")
            .bind(1, user_id)
            .bind(2, friend_id)
            .run();
        return;
    }
    db_.prepare("INSERT INTO friend_remarks(user_id, friend_id, remark) VALUES(?, ?, ?) "
                "ON CONFLICT(user_id, friend_id) DO UPDATE SET remark = excluded.remark")
        .bind(1, user_id)
        .bind(2, friend_id)
        .bind(3, remark)
        .run();
}

std::pair<std::vector<std::string>, int64_t> ContactStore::search_users(const std::string& column,
                                                                        const std::string& value,
                                                                        int64_t page, int64_t limit) {
    // The value is always bound; only the fixed condition text differs by column.
    std::string where;
    // Email and phone look for a whole match, while any other column name falls through to a
    // partial match on username or nickname. Each branch has to leave both a condition using ?1
    // and the text to bind to it.
    std::string bound = value;
    if (column == "email") {
        where = "email <> '' AND lower(email) = lower(?1)";
    } else if (column == "phone") {
        // Both sides as bare digits: "+86 (138) 0000-0000" finds "8613800000000".
        bound.clear();
        for (char c : value)
            if (c >= '0' && c <= '9') bound += c;
        where = "phone <> '' AND replace(replace(replace(replace(replace(phone, ' ', ''), '-', ''), "
                "'+', ''), '(', ''), ')', '') = ?1";
    } else {
        std::string escaped;
        // Escapes the wildcards of LIKE so they match as ordinary characters: "a_b" becomes "a\_b"
        // and finds only names with a real underscore. The backslash is escaped as well, since it
        // is the escape character itself.
        for (char c : value) {
            if (c == '%' || c == '_' || c == '\\') escaped += '\\';
            escaped += c;
        }
        // Matches anywhere in the name, so an empty value becomes "%%" and finds every user not
        // marked as deleted.
        bound = "%" + escaped + "%";
        where = "(username LIKE ?1 ESCAPE '\\' OR nickname LIKE ?1 ESCAPE '\\')";
    }
    where += " AND status <> 'deleted'";
    // Same condition and value as the page below, so the total covers all pages and leaves out
    // deleted users too.
    auto count = db_.prepare("SELECT COUNT(*) FROM users WHERE " + where);
    count.bind(1, bound);
    count.step();
    int64_t total = count.integer(0);
    // Shorter usernames come first, which puts the closest matches on top: a search for "ann"
    // lists "ann" before "joanna".
    auto st = db_.prepare("SELECT id FROM users WHERE " + where +
                          " ORDER BY length(username), username LIMIT ?2 OFFSET ?3");
    st.bind(1, bound).bind(2, limit).bind(3, (page - 1) * limit);
    std::vector<std::string> out;
    while (st.step()) out.push_back(st.text(0));
    return {out, total};
}

}  // namespace velnor::ds
