/*
 * Holds the customer service data: who is an agent in which domain, the session attached to each
 * conversation, pins, joined users, quick replies and visitor records. A session is inserted once,
 * moved from pending to active by claim, and otherwise changed by loading it with session and
 * writing it back with save_session. Structured values are stored as JSON text and parsed on
 * reading. The methods share one Db and keep no state of their own in memory.
 */
#include "store_support.hpp"

namespace velnor::ds {

namespace {
// The steps build on one another: step 2 adds visitor_id to cs_conversations and fills it from the
// stored JSON, and step 3 drops that table, with its rows, in favour of cs_sessions. The
// max_concurrent column is likewise added in step 3, so it is missing from the CREATE TABLE in
// step 1.
const std::vector<Migration> kSteps = {
    {1, R"SQL(
CREATE TABLE cs_agents(
  user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  feature INTEGER NOT NULL DEFAULT 0);
CREATE TABLE cs_memberships(
  domain_id TEXT NOT NULL,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  domain_name TEXT NOT NULL DEFAULT '',
  domain_code TEXT NOT NULL DEFAULT '',
  assign_strategy TEXT NOT NULL DEFAULT 'manual',
  role TEXT NOT NULL DEFAULT 'agent',
  receiving_status TEXT NOT NULL DEFAULT 'idle',
  is_default INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(domain_id, user_id));
CREATE TABLE cs_conversations(
  id TEXT PRIMARY KEY,
  domain_id TEXT NOT NULL,
  agent_id TEXT NOT NULL DEFAULT '',
  item_json TEXT NOT NULL,
  updated_at INTEGER NOT NULL);
CREATE INDEX cs_conversations_domain ON cs_conversations(domain_id);
)SQL"},
    {2, R"SQL(
CREATE TABLE cs_visitors(
  id TEXT PRIMARY KEY,
  record_json TEXT NOT NULL);
ALTER TABLE cs_conversations ADD COLUMN visitor_id TEXT NOT NULL DEFAULT '';
UPDATE cs_conversations SET visitor_id = COALESCE(json_extract(item_json, '$.customerService.visitorId'), '')
  WHERE json_valid(item_json);
CREATE INDEX cs_conversations_visitor ON cs_conversations(visitor_id);
)SQL"},
    {3, R"SQL(
DROP TABLE cs_conversations;
ALTER TABLE cs_memberships ADD COLUMN max_concurrent INTEGER NOT NULL DEFAULT 0;
CREATE TABLE cs_sessions(
  conversation_id TEXT PRIMARY KEY,
  domain_id TEXT NOT NULL,
  visitor_id TEXT NOT NULL,
  site_id TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'pending',
  current_agent_id TEXT NOT NULL DEFAULT '',
  opened_at INTEGER NOT NULL DEFAULT 0,
  pending_started_at INTEGER NOT NULL DEFAULT 0,
  claimed_at INTEGER NOT NULL DEFAULT 0,
  closed_at INTEGER NOT NULL DEFAULT 0,
  transfer_count INTEGER NOT NULL DEFAULT 0,
  conversation_tags TEXT NOT NULL DEFAULT '[]',
  satisfaction_status TEXT NOT NULL DEFAULT '',
  close_info TEXT NOT NULL DEFAULT '{}');
CREATE INDEX cs_sessions_domain ON cs_sessions(domain_id);
CREATE INDEX cs_sessions_visitor ON cs_sessions(visitor_id);
CREATE TABLE cs_pins(conversation_id TEXT NOT NULL, user_id TEXT NOT NULL, PRIMARY KEY(conversation_id, user_id));
CREATE TABLE cs_joined(conversation_id TEXT NOT NULL, user_id TEXT NOT NULL, PRIMARY KEY(conversation_id, user_id));
CREATE TABLE cs_quick_replies(
  id TEXT PRIMARY KEY,
  domain_id TEXT NOT NULL,
  title TEXT NOT NULL DEFAULT '',
  category TEXT NOT NULL DEFAULT '',
  content TEXT NOT NULL DEFAULT '',
  used_count INTEGER NOT NULL DEFAULT 0);
)SQL"},
    {4, R"SQL(
CREATE TABLE cs_tickets(
  id TEXT PRIMARY KEY,
  code TEXT NOT NULL UNIQUE,
  domain_id TEXT NOT NULL,
  title TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'open',
  priority TEXT NOT NULL DEFAULT 'normal',
  category TEXT NOT NULL DEFAULT 'other',
  assignee_id TEXT NOT NULL DEFAULT '',
  creator_id TEXT NOT NULL DEFAULT '',
  source_conversation_id TEXT NOT NULL DEFAULT '',
  related_conversation_ids TEXT NOT NULL DEFAULT '[]',
  summary TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL);
CREATE INDEX cs_tickets_domain ON cs_tickets(domain_id);
CREATE TABLE cs_ticket_entries(
  id TEXT PRIMARY KEY,
  ticket_id TEXT NOT NULL REFERENCES cs_tickets(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  body TEXT NOT NULL DEFAULT '',
  visibility TEXT NOT NULL DEFAULT 'public',
  author_id TEXT NOT NULL DEFAULT '',
  author_type TEXT NOT NULL DEFAULT 'agent',
  meta TEXT NOT NULL DEFAULT '{}',
  created_at INTEGER NOT NULL);
CREATE INDEX cs_ticket_entries_ticket ON cs_ticket_entries(ticket_id, created_at);
)SQL"},
};

// Order shared by row_of and put_membership: the indexes in the first and the bind numbers in the
// second both count along this list.
constexpr const char* kCols =
    "domain_id, user_id, domain_name, domain_code, assign_strategy, role, receiving_status, is_default, max_concurrent";

CsMembershipRow row_of(const Statement& st) {
    return {st.text(0), st.text(1), st.text(2), st.text(3), st.text(4), st.text(5), st.text(6), st.integer(7) != 0, st.integer(8)};
}
}  // namespace

SupportStore::SupportStore(Db& db, const Clock& clock) : db_(db), clock_(clock) {
    migrate(db_, "support", kSteps);
}

// A user without a cs_agents row counts as off, the same as a row with 0.
bool SupportStore::feature_enabled(const std::string& user_id) {
    auto st = db_.prepare("SELECT feature FROM cs_agents WHERE user_id = ?");
    st.bind(1, user_id);
    return st.step() && st.integer(0) != 0;
}

void SupportStore::set_feature(const std::string& user_id, bool on) {
    db_.prepare("INSERT INTO cs_agents(user_id, feature) VALUES(?, ?) ON CONFLICT(user_id) DO UPDATE SET feature = excluded.feature")
        .bind(1, user_id)
        .bind(2, on)
        .run();
}

// Replaces the whole row for this domain and user, including receiving_status and max_concurrent.
// To change one value, load the membership first and pass the rest back unchanged.
void SupportStore::put_membership(const CsMembershipRow& m) {
    db_.prepare(std::string("INSERT OR REPLACE INTO cs_memberships(") + kCols + ") VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .bind(1, m.domain_id)
        .bind(2, m.user_id)
        .bind(3, m.domain_name)
        .bind(4, m.domain_code)
        .bind(5, m.assign_strategy)
        .bind(6, m.role)
        .bind(7, m.receiving_status)
        .bind(8, m.is_default)
        .bind(9, m.max_concurrent)
        .run();
}

// The domain_id in the ORDER BY keeps the order stable when names are equal, as with the default
// empty name.
std::vector<CsMembershipRow> SupportStore::memberships(const std::string& user_id) {
    auto st = db_.prepare(std::string("SELECT ") + kCols + " FROM cs_memberships WHERE user_id = ? ORDER BY domain_name, domain_id");
    st.bind(1, user_id);
    std::vector<CsMembershipRow> out;
    while (st.step()) out.push_back(row_of(st));
    return out;
}

std::optional<CsMembershipRow> SupportStore::membership(const std::string& user_id, const std::string& domain_id) {
    auto st = db_.prepare(std::string("SELECT ") + kCols + " FROM cs_memberships WHERE user_id = ? AND domain_id = ?");
    st.bind(1, user_id).bind(2, domain_id);
    if (!st.step()) return std::nullopt;
    return row_of(st);
}

// Keeps a user receiving in at most one domain. If the user receives in A and this sets B to
// receiving, A becomes paused and B receiving. Other statuses touch just the given domain.
void SupportStore::set_receiving(const std::string& user_id, const std::string& domain_id, const std::string& status) {
    Transaction tx(db_);
    // Pausing must come before the update below: when the target domain is already receiving, it
    // is paused here and then set back. In the reverse order it would end up paused.
    if (status == "receiving") {
        db_.prepare("UPDATE cs_memberships SET receiving_status = 'paused' WHERE user_id = ? AND receiving_status = 'receiving'")
            .bind(1, user_id)
            .run();
    }
    // Matches nothing when the user has no membership in the domain; it does not create one.
    db_.prepare("UPDATE cs_memberships SET receiving_status = ? WHERE user_id = ? AND domain_id = ?")
        .bind(1, status)
        .bind(2, user_id)
        .bind(3, domain_id)
        .run();
    tx.commit();
}

std::vector<CsMembershipRow> SupportStore::domain_members(const std::string& domain_id) {
    auto st = db_.prepare(std::string("SELECT ") + kCols + " FROM cs_memberships WHERE domain_id = ? ORDER BY user_id");
    st.bind(1, domain_id);
    std::vector<CsMembershipRow> out;
    while (st.step()) out.push_back(row_of(st));
    return out;
}

// Counts the chats the agent is handling now. Pending sessions are left out, and so is any other
// status not in the list. The comparison with max_concurrent is left to the caller.
int64_t SupportStore::agent_load(const std::string& user_id, const std::string& domain_id) {
    auto st = db_.prepare(
        "SELECT COUNT(*) FROM cs_sessions WHERE current_agent_id = ? AND domain_id = ? "
        "AND status IN ('active', 'transferred', 'reopened')");
    st.bind(1, user_id).bind(2, domain_id);
    return st.step() ? st.integer(0) : 0;
}

namespace {
// Gives the column order for session_of and insert_session. The UPDATE in save_session has its own
// list, so a new column has to be added there as well.
constexpr const char* kSessionCols =
    "conversation_id, domain_id, visitor_id, site_id, status, current_agent_id, opened_at, pending_started_at, "
    "claimed_at, closed_at, transfer_count, conversation_tags, satisfaction_status, close_info";

// Rebuilds a session by column index. The two JSON columns are checked for their type, so a caller
// can count on an array of tags and an object in close_info.
CsSessionRow session_of(const Statement& st) {
    CsSessionRow s;
    s.conversation_id = st.text(0);
    s.domain_id = st.text(1);
    s.visitor_id = st.text(2);
    s.site_id = st.text(3);
    s.status = st.text(4);
    s.current_agent_id = st.text(5);
    s.opened_at = st.integer(6);
    s.pending_started_at = st.integer(7);
    s.claimed_at = st.integer(8);
    s.closed_at = st.integer(9);
    s.transfer_count = st.integer(10);
    // With the last argument false, parse returns a discarded value on bad text instead of
    // throwing. That value is not an array, so the next line replaces it with an empty one;
    // close_info is treated the same way below.
    s.conversation_tags = json::parse(st.text(11), nullptr, false);
    if (!s.conversation_tags.is_array()) s.conversation_tags = json::array();
    s.satisfaction_status = st.text(12);
    s.close_info = json::parse(st.text(13), nullptr, false);
    if (!s.close_info.is_object()) s.close_info = json::object();
    return s;
}
}  // namespace

// A plain INSERT: conversation_id is the primary key, so a second session for the same
// conversation is refused rather than overwritten. Tags and close_info must hold an array and an
// object, or session_of will read them back as empty.
void SupportStore::insert_session(const CsSessionRow& s) {
    db_.prepare(std::string("INSERT INTO cs_sessions(") + kSessionCols + ") VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?)")
        .bind(1, s.conversation_id)
        .bind(2, s.domain_id)
        .bind(3, s.visitor_id)
        .bind(4, s.site_id)
        .bind(5, s.status)
        .bind(6, s.current_agent_id)
        .bind(7, s.opened_at)
        .bind(8, s.pending_started_at)
        .bind(9, s.claimed_at)
        .bind(10, s.closed_at)
        .bind(11, s.transfer_count)
        .bind(12, s.conversation_tags.dump())
        .bind(13, s.satisfaction_status)
        .bind(14, s.close_info.dump())
        .run();
}

// Writes back the changeable columns as the caller holds them; domain_id, visitor_id and site_id
// are not updated. A row loaded before a claim would put the old status and agent back, so load it
// again after claim succeeds. An unknown conversation_id changes nothing.
void SupportStore::save_session(const CsSessionRow& s) {
    db_.prepare(
           "UPDATE cs_sessions SET status=?, current_agent_id=?, opened_at=?, pending_started_at=?, claimed_at=?, "
           "closed_at=?, transfer_count=?, conversation_tags=?, satisfaction_status=?, close_info=? WHERE conversation_id=?")
        .bind(1, s.status)
        .bind(2, s.current_agent_id)
        .bind(3, s.opened_at)
        .bind(4, s.pending_started_at)
        .bind(5, s.claimed_at)
        .bind(6, s.closed_at)
        .bind(7, s.transfer_count)
        .bind(8, s.conversation_tags.dump())
        .bind(9, s.satisfaction_status)
        .bind(10, s.close_info.dump())
        .bind(11, s.conversation_id)
        .run();
}

std::optional<CsSessionRow> SupportStore::session(const std::string& conversation_id) {
    auto st = db_.prepare(std::string("SELECT ") + kSessionCols + " FROM cs_sessions WHERE conversation_id = ?");
    st.bind(1, conversation_id);
    if (!st.step()) return std::nullopt;
    return session_of(st);
}

// An agent gets a domain's session for one of three reasons: it is still pending, it is assigned
// to them, or they have joined it. Another agent's active chat is therefore left out unless this
// agent is in cs_joined.
std::vector<CsSessionRow> SupportStore::sessions_for(const std::string& domain_id, const std::string& agent_id, int64_t limit) {
    // The alias s is needed by the subqueries, which tie cs_joined and conversations to the
    // current session. A session without a conversations row sorts by NULL, which SQLite puts last
    // in descending order.
    auto st = db_.prepare(std::string("SELECT ") + kSessionCols +
                          " FROM cs_sessions s WHERE domain_id = ? AND (status = 'pending' OR current_agent_id = ? "
                          "OR EXISTS(SELECT 1 FROM cs_joined j WHERE j.conversation_id = s.conversation_id AND j.user_id = ?)) "
                          "ORDER BY (SELECT last_active_at FROM conversations c WHERE c.id = s.conversation_id) DESC LIMIT ?");
    // The agent is bound twice, once for the assigned check and once for the joined check.
    st.bind(1, domain_id).bind(2, agent_id).bind(3, agent_id).bind(4, limit);
    std::vector<CsSessionRow> out;
    while (st.step()) out.push_back(session_of(st));
    return out;
}

// The result is false both for an unknown conversation and for one that is no longer pending.
// Success also sets closed_at to 0, so a session that was closed and is pending again loses its
// old closing time.
bool SupportStore::claim(const std::string& conversation_id, const std::string& agent_id, int64_t at) {
    // One statement: of two claims racing for the same chat exactly one changes the row.
    db_.prepare(
           "UPDATE cs_sessions SET status = 'active', current_agent_id = ?, claimed_at = ?, closed_at = 0 "
           "WHERE conversation_id = ? AND status = 'pending'")
        .bind(1, agent_id)
        .bind(2, at)
        .bind(3, conversation_id)
        .run();
    // The key matches at most one row, so the count is 0 or 1. It belongs to the last write on db_
    // and has to be read before another one.
    return db_.changes() == 1;
}

std::vector<std::string> SupportStore::domain_conversations(const std::string& domain_id) {
    auto st = db_.prepare("SELECT conversation_id FROM cs_sessions WHERE domain_id = ?");
    st.bind(1, domain_id);
    std::vector<std::string> out;
    while (st.step()) out.push_back(st.text(0));
    return out;
}

// Both statements take the conversation first and the user second, so one chain of binds serves
// either. Repeating a call is harmless: a second pin is ignored and removing a missing one deletes
// nothing.
void SupportStore::set_pin(const std::string& conversation_id, const std::string& user_id, bool on) {
    db_.prepare(on ? "INSERT OR IGNORE INTO cs_pins(conversation_id, user_id) VALUES(?, ?)"
                   : "DELETE FROM cs_pins WHERE conversation_id = ? AND user_id = ?")
        .bind(1, conversation_id)
        .bind(2, user_id)
        .run();
}

bool SupportStore::pinned(const std::string& conversation_id, const std::string& user_id) {
    auto st = db_.prepare("SELECT 1 FROM cs_pins WHERE conversation_id = ? AND user_id = ?");
    st.bind(1, conversation_id).bind(2, user_id);
    return st.step();
}

// Adding the same user twice keeps one row. The entry is what makes the conversation show up for
// that user in sessions_for when it is assigned to someone else.
void SupportStore::add_joined(const std::string& conversation_id, const std::string& user_id) {
    db_.prepare("INSERT OR IGNORE INTO cs_joined(conversation_id, user_id) VALUES(?, ?)").bind(1, conversation_id).bind(2, user_id).run();
}

std::vector<std::string> SupportStore::joined(const std::string& conversation_id) {
    auto st = db_.prepare("SELECT user_id FROM cs_joined WHERE conversation_id = ?");
    st.bind(1, conversation_id);
    std::vector<std::string> out;
    while (st.step()) out.push_back(st.text(0));
    return out;
}

// Replaces the whole reply with the same id, used_count included, so an edit has to carry the
// current count along or it is reset.
void SupportStore::put_quick_reply(const CsQuickReplyRow& q) {
    db_.prepare("INSERT OR REPLACE INTO cs_quick_replies(id, domain_id, title, category, content, used_count) VALUES(?,?,?,?,?,?)")
        .bind(1, q.id)
        .bind(2, q.domain_id)
        .bind(3, q.title)
        .bind(4, q.category)
        .bind(5, q.content)
        .bind(6, q.used_count)
        .run();
}

namespace {
// The two SELECTs below spell out the same six columns; their order must match these indexes and
// the fields of CsQuickReplyRow.
CsQuickReplyRow quick_of(const Statement& st) {
    return {st.text(0), st.text(1), st.text(2), st.text(3), st.text(4), st.integer(5)};
}
}  // namespace

std::vector<CsQuickReplyRow> SupportStore::quick_replies(const std::string& domain_id) {
    // The most used replies come first, and the id decides between equal counts.
    auto st = db_.prepare("SELECT id, domain_id, title, category, content, used_count FROM cs_quick_replies WHERE domain_id = ? ORDER BY used_count DESC, id");
    st.bind(1, domain_id);
    std::vector<CsQuickReplyRow> out;
    while (st.step()) out.push_back(quick_of(st));
    return out;
}

std::optional<CsQuickReplyRow> SupportStore::quick_reply(const std::string& id) {
    auto st = db_.prepare("SELECT id, domain_id, title, category, content, used_count FROM cs_quick_replies WHERE id = ?");
    st.bind(1, id);
    if (!st.step()) return std::nullopt;
    return quick_of(st);
}

// Adds 1 inside the statement instead of reading and writing back, so two uses at once are both
// counted. An unknown id changes nothing.
void SupportStore::use_quick_reply(const std::string& id) {
    db_.prepare("UPDATE cs_quick_replies SET used_count = used_count + 1 WHERE id = ?").bind(1, id).run();
}

// Stores the record as a whole; fields missing from the new record are not merged in from the old
// one.
void SupportStore::put_visitor(const std::string& visitor_id, const json& record) {
    db_.prepare("INSERT OR REPLACE INTO cs_visitors(id, record_json) VALUES(?, ?)")
        .bind(1, visitor_id)
        .bind(2, record.dump())
        .run();
}

// Empty means there is no row. Stored text that does not parse comes back as a discarded JSON
// value inside the optional, since there is no fallback here as in session_of, so check its type
// before use.
std::optional<json> SupportStore::visitor(const std::string& visitor_id) {
    auto st = db_.prepare("SELECT record_json FROM cs_visitors WHERE id = ?");
    st.bind(1, visitor_id);
    if (!st.step()) return std::nullopt;
    return json::parse(st.text(0), nullptr, false);
}

// A visitor with several sessions in one domain yields that domain once. The second condition
// makes an empty visitor_id return nothing, where it would otherwise gather the sessions stored
// without a visitor.
std::vector<std::string> SupportStore::visitor_domains(const std::string& visitor_id) {
    auto st = db_.prepare("SELECT DISTINCT domain_id FROM cs_sessions WHERE visitor_id = ? AND visitor_id <> ''");
    st.bind(1, visitor_id);
    std::vector<std::string> out;
    while (st.step()) out.push_back(st.text(0));
    return out;
}

// Counts sessions in any status and across domains. An empty visitor_id gives 0 through the same
// extra condition as in visitor_domains.
int64_t SupportStore::visitor_sessions(const std::string& visitor_id) {
    auto st = db_.prepare("SELECT COUNT(*) FROM cs_sessions WHERE visitor_id = ? AND visitor_id <> ''");
    st.bind(1, visitor_id);
    return st.step() ? st.integer(0) : 0;
}

}  // namespace velnor::ds
