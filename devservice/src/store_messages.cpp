/*
 * Keeps conversations, participants, messages and their delivery, mention and favourite records in
 * SQL tables, and turns rows into plain structs and back. The constructor has to bring the schema
 * up to date before anything else runs. Each stored message takes the next number from its
 * conversation's counter and a time from one store-wide clock mark, and readers then filter and
 * page by those two values. What a participant may see is a range of sequence numbers, carried
 * from ParticipantRow through MessageScope into the shared SQL builder. Writes that touch several
 * tables are grouped in a transaction.
 */
#include "store_messages.hpp"

#include <algorithm>

#include "ids.hpp"

namespace velnor::ds {

namespace {

// group_id and private_key are UNIQUE but may be NULL, and SQL counts NULLs as distinct, so any
// number of conversations can leave either one unset. The index messages_client_id skips empty
// client ids for the same purpose: messages without one never collide. deliveries_waiting covers
// just the rows still lacking delivered_at, which is what undelivered looks for.
const std::vector<Migration> kSteps = {
    {1, R"SQL(
CREATE TABLE conversations(
  id TEXT PRIMARY KEY,
  type TEXT NOT NULL,
  group_id TEXT UNIQUE,
  private_key TEXT UNIQUE,
  name TEXT NOT NULL DEFAULT '',
  avatar TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL DEFAULT '',
  owner_id TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'active',
  last_sequence INTEGER NOT NULL DEFAULT 0,
  last_active_at INTEGER NOT NULL,
  created_at INTEGER NOT NULL);
CREATE TABLE participants(
  conversation_id TEXT NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  role TEXT NOT NULL DEFAULT 'member',
  is_active INTEGER NOT NULL DEFAULT 1,
  removed_at INTEGER NOT NULL DEFAULT 0,
  removed_sequence INTEGER NOT NULL DEFAULT 0,
  silenced INTEGER NOT NULL DEFAULT 0,
  pinned INTEGER NOT NULL DEFAULT 0,
  muted INTEGER NOT NULL DEFAULT 0,
  background TEXT NOT NULL DEFAULT 'null',
  hidden INTEGER NOT NULL DEFAULT 0,
  cleared_sequence INTEGER NOT NULL DEFAULT 0,
  last_read_sequence INTEGER NOT NULL DEFAULT 0,
  last_read_at INTEGER NOT NULL DEFAULT 0,
  joined_at INTEGER NOT NULL,
  PRIMARY KEY(conversation_id, user_id));
CREATE INDEX participants_user ON participants(user_id);
CREATE TABLE messages(
  id TEXT PRIMARY KEY,
  conversation_id TEXT NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
  sequence INTEGER NOT NULL,
  sender_id TEXT NOT NULL,
  message_type TEXT NOT NULL,
  content TEXT NOT NULL,
  metadata TEXT NOT NULL DEFAULT '{}',
  image_url TEXT NOT NULL DEFAULT '',
  reply_to_id TEXT NOT NULL DEFAULT '',
  client_msg_id TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  edited_at INTEGER NOT NULL DEFAULT 0,
  deleted INTEGER NOT NULL DEFAULT 0,
  UNIQUE(conversation_id, sequence));
CREATE UNIQUE INDEX messages_client_id ON messages(conversation_id, sender_id, client_msg_id)
  WHERE client_msg_id <> '';
CREATE INDEX messages_time ON messages(conversation_id, created_at);
CREATE TABLE deliveries(
  message_id TEXT NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
  user_id TEXT NOT NULL,
  delivered_at INTEGER,
  read_at INTEGER,
  PRIMARY KEY(message_id, user_id));
CREATE INDEX deliveries_waiting ON deliveries(user_id) WHERE delivered_at IS NULL;
CREATE TABLE mentions(
  message_id TEXT NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
  user_id TEXT NOT NULL,
  PRIMARY KEY(message_id, user_id));
CREATE TABLE favorites(
  user_id TEXT NOT NULL,
  message_id TEXT NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
  created_at INTEGER NOT NULL,
  PRIMARY KEY(user_id, message_id));
)SQL"},
};

// The order here is the contract with read_conversation, which reads by position, so a column
// added or moved must change in both. COALESCE gives conversations without a group an empty
// group_id instead of NULL.
const char* kConversationColumns =
    "id, type, COALESCE(group_id, ''), name, avatar, description, owner_id, status, "
    "last_sequence, last_active_at, created_at";

// Expects a statement that has just stepped onto a row selected with kConversationColumns.
// private_key is not part of the row; it serves only for lookup.
ConversationRow read_conversation(const Statement& st) {
    ConversationRow c;
    c.id = st.text(0);
    c.type = st.text(1);
    c.group_id = st.text(2);
    c.name = st.text(3);
    c.avatar = st.text(4);
    c.description = st.text(5);
    c.owner_id = st.text(6);
    c.status = st.text(7);
    c.last_sequence = st.integer(8);
    c.last_active_at = st.integer(9);
    c.created_at = st.integer(10);
    return c;
}

// Matched by position in read_participant. "silenced" holds index 6, so the indexes after it must
// be kept in step if the list changes.
const char* kParticipantColumns =
    "conversation_id, user_id, role, is_active, removed_at, removed_sequence, silenced, pinned, "
    "muted, background, hidden, cleared_sequence, last_read_sequence, last_read_at, joined_at";

ParticipantRow read_participant(const Statement& st) {
    ParticipantRow p;
    p.conversation_id = st.text(0);
    p.user_id = st.text(1);
    p.role = st.text(2);
    p.active = st.integer(3) != 0;
    p.removed_at = st.integer(4);
    p.removed_sequence = st.integer(5);
    // Index 6 is "silenced", which ParticipantRow does not carry, hence the step from 5 to 7.
    p.pinned = st.integer(7) != 0;
    p.muted = st.integer(8) != 0;
    // With exceptions switched off, parse returns a discarded value for malformed text. That
    // becomes null, so one bad background cannot stop a whole participant list from loading.
    p.background = json::parse(st.text(9), nullptr, false);
    if (p.background.is_discarded()) p.background = nullptr;
    p.hidden = st.integer(10) != 0;
    p.cleared_sequence = st.integer(11);
    p.last_read_sequence = st.integer(12);
    p.last_read_at = st.integer(13);
    p.joined_at = st.integer(14);
    return p;
}

// Column list with the table alias "m".
const char* kMessageColumns =
    "m.id, m.conversation_id, m.sequence, m.sender_id, m.message_type, m.content, m.metadata, "
    "m.image_url, m.reply_to_id, m.client_msg_id, m.created_at, m.edited_at, m.deleted";

// `at` is the index of the first message column, for queries that select something in front of
// them. The 13 columns fill at + 0 to at + 12, so anything selected after them starts at at + 13.
MessageRow read_message(const Statement& st, int at = 0) {
    MessageRow m;
    m.id = st.text(at + 0);
    m.conversation_id = st.text(at + 1);
    m.sequence = st.integer(at + 2);
    m.sender_id = st.text(at + 3);
    m.message_type = st.text(at + 4);
    m.content = json::parse(st.text(at + 5), nullptr, false);
    // Malformed content reads as an empty string. Metadata is held to a stricter rule: valid JSON
    // that is not an object, such as an array, is also replaced, so callers can look up keys
    // without checking the type first.
    if (m.content.is_discarded()) m.content = "";
    m.metadata = json::parse(st.text(at + 6), nullptr, false);
    if (!m.metadata.is_object()) m.metadata = json::object();
    m.image_url = st.text(at + 7);
    m.reply_to_id = st.text(at + 8);
    m.client_msg_id = st.text(at + 9);
    m.created_at = st.integer(at + 10);
    m.edited_at = st.integer(at + 11);
    m.deleted = st.integer(at + 12) != 0;
    return m;
}

// Returns one of two fixed column names, which is why callers may join the result straight into
// SQL text.
const char* column(Order by) { return by == Order::Sequence ? "m.sequence" : "m.created_at"; }

// The conditions of a scope over messages "m", with one placeholder per value; bound by
// bind_scope from index 1.
std::string scope_clause(const MessageScope& s) {
    // The floor is exclusive and the ceiling inclusive: a participant who cleared at 10 and was
    // removed at 20 sees 11 to 20. The three placeholders must stay in this order, since
    // bind_scope fills them by index.
    std::string sql =
        " WHERE m.conversation_id = ? AND m.deleted = 0 AND m.sequence > ? AND m.sequence <= ?";
    // An empty type list means no filter on type, not "no messages". Two types produce "IN (?,?)".
    if (!s.types.empty()) {
        sql += " AND m.message_type IN (";
        for (size_t i = 0; i < s.types.size(); ++i) sql += i ? ",?" : "?";
        sql += ")";
    }
    return sql;
}

// Gives the next free placeholder index.
int bind_scope(Statement& st, const MessageScope& s) {
    // Must mirror scope_clause placeholder for placeholder. With two types they take indexes 4 and
    // 5 and the result is 6, where the caller goes on with its own values.
    st.bind(1, s.conversation_id).bind(2, s.floor).bind(3, s.ceiling);
    int i = 4;
    for (const auto& t : s.types) st.bind(i++, t);
    return i;
}

}  // namespace

// The migration comes first because the query below needs the messages table. Starting last_time_
// at the newest stored time keeps message times increasing across restarts, even if the system
// clock has gone back; an empty table gives 0.
MessageStore::MessageStore(Db& db, const Clock& clock) : db_(db), clock_(clock) {
    migrate(db_, "messages", kSteps);
    auto st = db_.prepare("SELECT COALESCE(MAX(created_at), 0) FROM messages");
    if (st.step()) last_time_ = st.integer(0);
}

// Gives the clock's time, or one millisecond past the previous result when the clock has not moved
// on. With last_time_ at 1000, a clock of 1000 or 990 gives 1001, and a clock of 1500 gives 1500.
// Ordering by created_at relies on these values being distinct.
int64_t MessageStore::next_time() {
    last_time_ = std::max(clock_.millis(), last_time_ + 1);
    return last_time_;
}

// ---- conversations ----

std::optional<ConversationRow> MessageStore::conversation(const std::string& id) {
    auto st = db_.prepare(std::string("SELECT ") + kConversationColumns +
                          " FROM conversations WHERE id = ?");
    st.bind(1, id);
    if (!st.step()) return std::nullopt;
    return read_conversation(st);
}

// Takes the group's own id, which is a separate value from the conversation id that the other
// methods expect.
std::optional<ConversationRow> MessageStore::conversation_by_group(const std::string& group_id) {
    auto st = db_.prepare(std::string("SELECT ") + kConversationColumns +
                          " FROM conversations WHERE group_id = ?");
    st.bind(1, group_id);
    if (!st.step()) return std::nullopt;
    return read_conversation(st);
}

namespace {
// Sorting the two ids gives one key per pair whichever way round they come: ("u2", "u1") and
// ("u1", "u2") both give "u1:u2". Stored rows depend on this format, so changing it would hide
// existing private conversations.
std::string private_key(const std::string& a, const std::string& b) {
    return a < b ? a + ":" + b : b + ":" + a;
}
}  // namespace

// The order of the two users does not matter, because the key is built the same way as in
// create_private.
std::optional<ConversationRow> MessageStore::private_between(const std::string& a,
                                                             const std::string& b) {
    auto st = db_.prepare(std::string("SELECT ") + kConversationColumns +
                          " FROM conversations WHERE private_key = ?");
    st.bind(1, private_key(a, b));
    if (!st.step()) return std::nullopt;
    return read_conversation(st);
}

// The UNIQUE private_key refuses a second conversation for the same pair, so look with
// private_between first. The two ids must differ, as the second participant row would otherwise
// repeat the primary key.
ConversationRow MessageStore::create_private(const std::string& a, const std::string& b) {
    ConversationRow c;
    c.id = new_id(clock_.seconds());
    c.type = "private";
    c.created_at = c.last_active_at = clock_.millis();
    Transaction tx(db_);
    db_.prepare(
           "INSERT INTO conversations(id, type, private_key, last_active_at, created_at) "
           "VALUES(?,?,?,?,?)")
        .bind(1, c.id)
        .bind(2, c.type)
        .bind(3, private_key(a, b))
        .bind(4, c.last_active_at)
        .bind(5, c.created_at)
        .run();
    // The conversation row has to exist already, since participants refer to it. Both users get
    // the default role "member"; a private conversation has no owner.
    for (const auto& user : {a, b}) {
        db_.prepare("INSERT INTO participants(conversation_id, user_id, joined_at) VALUES(?,?,?)")
            .bind(1, c.id)
            .bind(2, user)
            .bind(3, c.created_at)
            .run();
    }
    tx.commit();
    return c;
}

// Of the given row only type, name and avatar are stored, while id and times are set here. The
// other columns take their schema defaults, with group_id and private_key left NULL.
ConversationRow MessageStore::create_plain(ConversationRow c) {
    c.id = new_id(clock_.seconds());
    c.created_at = c.last_active_at = clock_.millis();
    db_.prepare("INSERT INTO conversations(id, type, name, avatar, last_active_at, created_at) VALUES(?,?,?,?,?,?)")
        .bind(1, c.id)
        .bind(2, c.type)
        .bind(3, c.name)
        .bind(4, c.avatar)
        .bind(5, c.last_active_at)
        .bind(6, c.created_at)
        .run();
    return c;
}

// An existing row is left exactly as it is, including its role and an is_active of 0. Bringing
// back a removed participant therefore takes a change through save.
void MessageStore::add_participant(const std::string& conversation_id, const std::string& user_id) {
    db_.prepare("INSERT OR IGNORE INTO participants(conversation_id, user_id, joined_at) VALUES(?,?,?)")
        .bind(1, conversation_id)
        .bind(2, user_id)
        .bind(3, clock_.millis())
        .run();
}

// Fills in id, type and times, and makes up a group_id only when the caller gave none; a given one
// must be unused because the column is UNIQUE. Group and participants are committed together, so
// no group appears without its owner.
ConversationRow MessageStore::create_group(ConversationRow g,
                                           const std::vector<std::string>& members) {
    g.id = new_id(clock_.seconds());
    g.type = "group";
    if (g.group_id.empty()) g.group_id = new_id(clock_.seconds());
    g.created_at = g.last_active_at = clock_.millis();
    Transaction tx(db_);
    db_.prepare(
           "INSERT INTO conversations(id, type, group_id, name, avatar, description, owner_id, "
           "last_active_at, created_at) VALUES(?,?,?,?,?,?,?,?,?)")
        .bind(1, g.id)
        .bind(2, g.type)
        .bind(3, g.group_id)
        .bind(4, g.name)
        .bind(5, g.avatar)
        .bind(6, g.description)
        .bind(7, g.owner_id)
        .bind(8, g.last_active_at)
        .bind(9, g.created_at)
        .run();
    auto add = [&](const std::string& user, const char* role) {
        db_.prepare(
               "INSERT OR IGNORE INTO participants(conversation_id, user_id, role, joined_at) "
               "VALUES(?,?,?,?)")
            .bind(1, g.id)
            .bind(2, user)
            .bind(3, role)
            .bind(4, g.created_at)
            .run();
    };
    // The owner goes in first so that INSERT OR IGNORE keeps the "owner" role if the same user is
    // also listed in `members`. Repeated members are dropped in the same way.
    add(g.owner_id, "owner");
    for (const auto& m : members) add(m, "member");
    tx.commit();
    return g;
}

// The text is stored unchecked, and an unknown id simply updates no row.
void MessageStore::set_status(const std::string& conversation_id, const std::string& status) {
    db_.prepare("UPDATE conversations SET status = ? WHERE id = ?")
        .bind(1, status)
        .bind(2, conversation_id)
        .run();
}

std::optional<ParticipantRow> MessageStore::participant(const std::string& conversation_id,
                                                        const std::string& user_id) {
    auto st = db_.prepare(std::string("SELECT ") + kParticipantColumns +
                          " FROM participants WHERE conversation_id = ? AND user_id = ?");
    st.bind(1, conversation_id).bind(2, user_id);
    if (!st.step()) return std::nullopt;
    return read_participant(st);
}

// Includes removed participants, so callers must check `active` themselves. Everyone added by
// create_group shares one joined_at, and rowid then keeps them in the order they were inserted.
std::vector<ParticipantRow> MessageStore::participants(const std::string& conversation_id) {
    std::vector<ParticipantRow> out;
    auto st = db_.prepare(std::string("SELECT ") + kParticipantColumns +
                          " FROM participants WHERE conversation_id = ? ORDER BY joined_at, rowid");
    st.bind(1, conversation_id);
    while (st.step()) out.push_back(read_participant(st));
    return out;
}

// Overwrites all these columns at once, so pass a row read just before: an older copy would undo
// changes made in between, and last_read_sequence is set as given, without the MAX that mark_read
// applies. joined_at and silenced are not touched, and a participant that does not exist is not
// created.
void MessageStore::save(const ParticipantRow& p) {
    db_.prepare(
           "UPDATE participants SET role=?, is_active=?, removed_at=?, removed_sequence=?, "
           "pinned=?, muted=?, background=?, hidden=?, cleared_sequence=?, "
           "last_read_sequence=?, last_read_at=? WHERE conversation_id=? AND user_id=?")
        .bind(1, p.role)
        .bind(2, p.active)
        .bind(3, p.removed_at)
        .bind(4, p.removed_sequence)
        .bind(5, p.pinned)
        .bind(6, p.muted)
        .bind(7, p.background.dump())
        .bind(8, p.hidden)
        .bind(9, p.cleared_sequence)
        .bind(10, p.last_read_sequence)
        .bind(11, p.last_read_at)
        .bind(12, p.conversation_id)
        .bind(13, p.user_id)
        .run();
}

// A removed participant's entry is sorted by removed_at, so later activity they cannot see does
// not move it up. Removed at 5000 from a group last active at 9000, they find it at 5000. The id
// settles ties to keep the order stable.
std::vector<std::string> MessageStore::list_of(const std::string& user_id) {
    std::vector<std::string> out;
    auto st = db_.prepare(
        "SELECT c.id FROM participants p JOIN conversations c ON c.id = p.conversation_id "
        "WHERE p.user_id = ? AND p.hidden = 0 "
        "ORDER BY p.pinned DESC, CASE WHEN p.is_active = 1 THEN c.last_active_at "
        "ELSE p.removed_at END DESC, c.id");
    st.bind(1, user_id);
    while (st.step()) out.push_back(st.text(0));
    return out;
}

// Joins participants to itself through the conversation. Both sides must still be active, and
// DISTINCT lists a person once even when several groups are shared.
std::vector<std::string> MessageStore::group_peers(const std::string& user_id) {
    std::vector<std::string> out;
    auto st = db_.prepare(
        "SELECT DISTINCT o.user_id FROM participants p "
        "JOIN conversations c ON c.id = p.conversation_id "
        "JOIN participants o ON o.conversation_id = p.conversation_id "
        "WHERE p.user_id = ? AND p.is_active = 1 AND c.type = 'group' AND c.status = 'active' "
        "AND o.is_active = 1 AND o.user_id <> p.user_id");
    st.bind(1, user_id);
    while (st.step()) out.push_back(st.text(0));
    return out;
}

// ---- messages ----

MessageRow MessageStore::add(const NewMessage& n) {
    MessageRow m;
    m.id = new_id(clock_.seconds());
    m.conversation_id = n.conversation_id;
    m.sender_id = n.sender_id;
    m.message_type = n.message_type;
    m.content = n.content;
    // Applies the same rule as read_message, so the returned row equals what a later read would
    // give.
    m.metadata = n.metadata.is_object() ? n.metadata : json::object();
    m.image_url = n.image_url;
    m.reply_to_id = n.reply_to_id;
    m.client_msg_id = n.client_msg_id;
    // Taken before the transaction, so a failed insert uses up a time value; the gap does no harm
    // because times only need to increase.
    m.created_at = next_time();
    Transaction tx(db_);
    {
        // Raising the counter and reading it back inside the transaction gives each message its
        // own number: a last_sequence of 7 becomes 8, and 8 is the message's sequence. Because
        // counter and message commit together, the counter never counts a message that was not
        // stored.
        db_.prepare(
               "UPDATE conversations SET last_sequence = last_sequence + 1, last_active_at = ? "
               "WHERE id = ?")
            .bind(1, m.created_at)
            .bind(2, m.conversation_id)
            .run();
        auto st = db_.prepare("SELECT last_sequence FROM conversations WHERE id = ?");
        st.bind(1, m.conversation_id);
        // The UPDATE above matches no row for an unknown id and reports nothing, so the missing
        // conversation is noticed here, before commit.
        if (!st.step()) throw DbError("no conversation " + m.conversation_id);
        m.sequence = st.integer(0);
    }
    // Content is stored as JSON text, so a plain string keeps its quotes in the table. A non-empty
    // client_msg_id already used by this sender in this conversation violates messages_client_id;
    // by_client_id finds the earlier message.
    db_.prepare(
           "INSERT INTO messages(id, conversation_id, sequence, sender_id, message_type, content, "
           "metadata, image_url, reply_to_id, client_msg_id, created_at) "
           "VALUES(?,?,?,?,?,?,?,?,?,?,?)")
        .bind(1, m.id)
        .bind(2, m.conversation_id)
        .bind(3, m.sequence)
        .bind(4, m.sender_id)
        .bind(5, m.message_type)
        .bind(6, m.content.dump())
        .bind(7, m.metadata.dump())
        .bind(8, m.image_url)
        .bind(9, m.reply_to_id)
        .bind(10, m.client_msg_id)
        .bind(11, m.created_at)
        .run();
    // A new row has delivered_at and read_at NULL, meaning still waiting. Repeated recipients
    // collapse into one row.
    for (const auto& user : n.recipients) {
        db_.prepare("INSERT OR IGNORE INTO deliveries(message_id, user_id) VALUES(?, ?)")
            .bind(1, m.id)
            .bind(2, user)
            .run();
    }
    // "*" is stored as if it were a user id, and unread_mentions matches it for every participant.
    for (const auto& user : n.mentioned) {
        db_.prepare("INSERT OR IGNORE INTO mentions(message_id, user_id) VALUES(?, ?)")
            .bind(1, m.id)
            .bind(2, user)
            .run();
    }
    // A conversation deleted from someone's list comes back with its next message.
    db_.prepare("UPDATE participants SET hidden = 0 WHERE conversation_id = ? AND hidden = 1")
        .bind(1, m.conversation_id)
        .run();
    tx.commit();
    return m;
}

// Also returns messages marked deleted, unlike the scoped queries, so check `deleted` before
// showing one.
std::optional<MessageRow> MessageStore::message(const std::string& id) {
    auto st =
        db_.prepare(std::string("SELECT ") + kMessageColumns + " FROM messages m WHERE m.id = ?");
    st.bind(1, id);
    if (!st.step()) return std::nullopt;
    return read_message(st);
}

// Lets a resent message be recognised, even after it was marked deleted. Pass a non-empty client
// id: messages sent without one all store '', so an empty id could match any of them.
std::optional<MessageRow> MessageStore::by_client_id(const std::string& conversation_id,
                                                     const std::string& sender_id,
                                                     const std::string& client_msg_id) {
    auto st = db_.prepare(std::string("SELECT ") + kMessageColumns +
                          " FROM messages m WHERE m.conversation_id = ? AND m.sender_id = ? AND "
                          "m.client_msg_id = ?");
    st.bind(1, conversation_id).bind(2, sender_id).bind(3, client_msg_id);
    if (!st.step()) return std::nullopt;
    return read_message(st);
}

// Removes the rows themselves, whereas a normal deletion only sets the mark. The conversations'
// last_sequence stays, so the freed numbers leave gaps and are not given out again.
void MessageStore::purge_sender(const std::string& user_id) {
    db_.prepare("DELETE FROM messages WHERE sender_id = ?").bind(1, user_id).run();
}

// Sequence, sender and created_at are left alone, so an edit never moves a message. The caller
// sets edited_at and deleted in the row.
void MessageStore::update(const MessageRow& m) {
    db_.prepare(
           "UPDATE messages SET message_type = ?, content = ?, metadata = ?, edited_at = ?, "
           "deleted = ? WHERE id = ?")
        .bind(1, m.message_type)
        .bind(2, m.content.dump())
        .bind(3, m.metadata.dump())
        .bind(4, m.edited_at)
        .bind(5, m.deleted)
        .bind(6, m.id)
        .run();
}

// Shared by the paging queries. `extra` is SQL appended to the scope's conditions and must hold
// exactly as many placeholders as there are `values`. A negative limit leaves out the whole LIMIT
// part, so the offset is then ignored.
std::vector<MessageRow> MessageStore::select(const MessageScope& s, const std::string& extra,
                                             const std::vector<int64_t>& values, const char* order,
                                             int64_t offset, int64_t limit) {
    // Only fixed fragments are joined into the text; every value is bound.
    std::string sql =
        std::string("SELECT ") + kMessageColumns + " FROM messages m" + scope_clause(s) + extra;
    if (order) sql += std::string(" ORDER BY ") + order;
    if (limit >= 0) sql += " LIMIT ? OFFSET ?";
    auto st = db_.prepare(sql);
    // Binding follows the order of the text: scope, extra values, limit, offset. Without types and
    // with one value, that value is at 4, the limit at 5 and the offset at 6.
    int i = bind_scope(st, s);
    for (auto v : values) st.bind(i++, v);
    if (limit >= 0) st.bind(i, limit).bind(i + 1, offset);
    std::vector<MessageRow> out;
    while (st.step()) out.push_back(read_message(st));
    return out;
}

std::vector<MessageRow> MessageStore::newest(const MessageScope& s, int64_t offset, int64_t limit) {
    return select(s, "", {}, "m.sequence DESC", offset, limit);
}

// Uses the same conditions as newest, so the total agrees with the pages it returns.
int64_t MessageStore::count(const MessageScope& s) {
    auto st = db_.prepare("SELECT COUNT(*) FROM messages m" + scope_clause(s));
    bind_scope(st, s);
    return st.step() ? st.integer(0) : 0;
}

// The descending order makes LIMIT keep the messages nearest to `value`, which is itself excluded:
// before sequence 50 with a limit of 3 gives 49, 48, 47 if none are missing. Ordering ascending
// would return the oldest ones of the scope.
std::vector<MessageRow> MessageStore::before(const MessageScope& s, Order by, int64_t value,
                                             int64_t limit) {
    std::string col = column(by);
    return select(s, " AND " + col + " < ?", {value},
                  by == Order::Sequence ? "m.sequence DESC" : "m.created_at DESC, m.sequence DESC",
                  0, limit);
}

// Mirror of before: ascending order keeps the nearest later messages, so after 50 with a limit of
// 3 gives 51, 52, 53.
std::vector<MessageRow> MessageStore::after(const MessageScope& s, Order by, int64_t value,
                                            int64_t limit) {
    std::string col = column(by);
    return select(s, " AND " + col + " > ?", {value},
                  by == Order::Sequence ? "m.sequence ASC" : "m.created_at ASC, m.sequence ASC", 0,
                  limit);
}

// One row is enough to answer, so the order is left out. Messages outside the scope do not count:
// nothing lies "before" the first message after a clear.
bool MessageStore::any_before(const MessageScope& s, Order by, int64_t value) {
    return !select(s, std::string(" AND ") + column(by) + " < ?", {value}, nullptr, 0, 1).empty();
}

bool MessageStore::any_after(const MessageScope& s, Order by, int64_t value) {
    return !select(s, std::string(" AND ") + column(by) + " > ?", {value}, nullptr, 0, 1).empty();
}

// Counting starts after the later of the read mark and the clear mark. With last_read_sequence 12
// and cleared_sequence 15, the first message counted is 16. The user's own messages are left out,
// and for a removed participant counting stops at removed_sequence.
int64_t MessageStore::unread_count(const ParticipantRow& p) {
    auto st = db_.prepare(
        "SELECT COUNT(*) FROM messages WHERE conversation_id = ? AND deleted = 0 AND "
        "sender_id <> ? AND sequence > ? AND sequence <= ?");
    st.bind(1, p.conversation_id)
        .bind(2, p.user_id)
        .bind(3, std::max(p.last_read_sequence, p.cleared_sequence))
        .bind(4, p.ceiling());
    return st.step() ? st.integer(0) : 0;
}

// Uses the same range as unread_count. EXISTS rather than a join keeps one row per message, so a
// message mentioning both the user and "*" counts once.
std::pair<int64_t, std::string> MessageStore::unread_mentions(const ParticipantRow& p) {
    auto st = db_.prepare(
        "SELECT m.id FROM messages m WHERE m.conversation_id = ? AND m.deleted = 0 AND "
        "m.sender_id <> ? AND m.sequence > ? AND m.sequence <= ? AND EXISTS (SELECT 1 FROM "
        "mentions x WHERE x.message_id = m.id AND x.user_id IN (?, '*')) "
        "ORDER BY m.sequence DESC");
    st.bind(1, p.conversation_id)
        .bind(2, p.user_id)
        .bind(3, std::max(p.last_read_sequence, p.cleared_sequence))
        .bind(4, p.ceiling())
        .bind(5, p.user_id);
    std::pair<int64_t, std::string> out{0, {}};
    while (st.step()) {
        // Rows come newest first, so only the first one supplies the id while the rest just raise
        // the count. Without rows the result stays 0 with an empty id.
        if (out.first++ == 0) out.second = st.text(0);
    }
    return out;
}

// ---- deliveries and reads ----

std::vector<MessageRow> MessageStore::undelivered(const std::string& user_id, int64_t limit) {
    // Applies the participant's visible range in SQL, so messages cleared, or sent after a
    // removal, are not handed out. Sorting by created_at first gives one sequence in time across
    // conversations. Reading changes nothing: a message comes back on each call until
    // mark_delivered or mark_read stamps it.
    auto st = db_.prepare(
        std::string("SELECT ") + kMessageColumns +
        " FROM deliveries d JOIN messages m ON m.id = d.message_id "
        "JOIN participants p ON p.conversation_id = m.conversation_id AND p.user_id = d.user_id "
        "WHERE d.user_id = ? AND d.delivered_at IS NULL AND m.deleted = 0 "
        "AND m.sequence > p.cleared_sequence AND (p.is_active = 1 OR m.sequence <= "
        "p.removed_sequence) ORDER BY m.created_at, m.sequence LIMIT ?");
    st.bind(1, user_id).bind(2, limit);
    std::vector<MessageRow> out;
    while (st.step()) out.push_back(read_message(st));
    return out;
}

// The IS NULL condition keeps the first delivery time and makes a repeated call change no row,
// giving false. False also means the user has no delivery record, or that mark_read got there
// first. changes() must be read before any other statement runs.
bool MessageStore::mark_delivered(const std::string& message_id, const std::string& user_id,
                                  int64_t at) {
    db_.prepare(
           "UPDATE deliveries SET delivered_at = ? WHERE message_id = ? AND user_id = ? AND "
           "delivered_at IS NULL")
        .bind(1, at)
        .bind(2, message_id)
        .bind(3, user_id)
        .run();
    return db_.changes() == 1;
}

// Only the two ids are used from `p`; its marks are not updated, so read the participant again
// before calling save.
void MessageStore::mark_read(const ParticipantRow& p, int64_t sequence, int64_t at) {
    Transaction tx(db_);
    // MAX keeps the mark from going back: at 20, a late call with 15 leaves 20, though
    // last_read_at still takes the new time.
    db_.prepare(
           "UPDATE participants SET last_read_sequence = MAX(last_read_sequence, ?), "
           "last_read_at = ? WHERE conversation_id = ? AND user_id = ?")
        .bind(1, sequence)
        .bind(2, at)
        .bind(3, p.conversation_id)
        .bind(4, p.user_id)
        .run();
    // COALESCE keeps times already recorded, so the first read and first delivery stand. A message
    // read without a prior acknowledgement gets both, which also takes it out of undelivered.
    db_.prepare(
           "UPDATE deliveries SET read_at = COALESCE(read_at, ?), delivered_at = "
           "COALESCE(delivered_at, ?) WHERE user_id = ? AND message_id IN (SELECT id FROM "
           "messages WHERE conversation_id = ? AND sequence <= ?)")
        .bind(1, at)
        .bind(2, at)
        .bind(3, p.user_id)
        .bind(4, p.conversation_id)
        .bind(5, sequence)
        .run();
    tx.commit();
}

// Each MAX is 1 as soon as one recipient qualifies, so a single reader in a group of five makes it
// "read". A message without delivery records, or an unknown id, gives "sent", since COALESCE turns
// the empty MAX into 0.
std::string MessageStore::status_of(const std::string& message_id) {
    auto st = db_.prepare(
        "SELECT COALESCE(MAX(read_at IS NOT NULL), 0), COALESCE(MAX(delivered_at IS NOT NULL), 0) "
        "FROM deliveries WHERE message_id = ?");
    st.bind(1, message_id);
    if (!st.step()) return "sent";
    if (st.integer(0)) return "read";
    if (st.integer(1)) return "delivered";
    return "sent";
}

// The user id orders readers with the same read time, so the list does not shuffle between calls.
std::vector<std::pair<std::string, int64_t>> MessageStore::readers(const std::string& message_id) {
    std::vector<std::pair<std::string, int64_t>> out;
    auto st = db_.prepare(
        "SELECT user_id, read_at FROM deliveries WHERE message_id = ? AND read_at IS NOT NULL "
        "ORDER BY read_at, user_id");
    st.bind(1, message_id);
    while (st.step()) out.emplace_back(st.text(0), st.integer(1));
    return out;
}

// ---- favourites ----

void MessageStore::set_favorite(const std::string& user_id, const std::string& message_id,
                                bool on) {
    // Saving a message again keeps the first created_at and so its place in the list. Removing one
    // that is not saved does nothing.
    if (on) {
        db_.prepare(
               "INSERT OR IGNORE INTO favorites(user_id, message_id, created_at) VALUES(?,?,?)")
            .bind(1, user_id)
            .bind(2, message_id)
            .bind(3, clock_.millis())
            .run();
    } else {
        db_.prepare("DELETE FROM favorites WHERE user_id = ? AND message_id = ?")
            .bind(1, user_id)
            .bind(2, message_id)
            .run();
    }
}

// The favourite's own time follows the 13 message columns, hence index 13; a column added to
// kMessageColumns shifts it. Favourites of deleted messages keep their rows but are filtered out
// here.
std::vector<std::pair<MessageRow, int64_t>> MessageStore::favorites(const std::string& user_id,
                                                                    int64_t offset, int64_t limit) {
    std::vector<std::pair<MessageRow, int64_t>> out;
    auto st = db_.prepare(std::string("SELECT ") + kMessageColumns +
                          ", f.created_at FROM favorites f JOIN messages m ON m.id = f.message_id "
                          "WHERE f.user_id = ? AND m.deleted = 0 ORDER BY f.created_at DESC, "
                          "f.rowid DESC LIMIT ? OFFSET ?");
    st.bind(1, user_id).bind(2, limit).bind(3, offset);
    while (st.step()) out.emplace_back(read_message(st), st.integer(13));
    return out;
}

// Must keep the same join and deleted filter as favorites, or the total would not match the pages.
int64_t MessageStore::favorite_count(const std::string& user_id) {
    auto st = db_.prepare(
        "SELECT COUNT(*) FROM favorites f JOIN messages m ON m.id = f.message_id "
        "WHERE f.user_id = ? AND m.deleted = 0");
    st.bind(1, user_id);
    return st.step() ? st.integer(0) : 0;
}

}  // namespace velnor::ds
