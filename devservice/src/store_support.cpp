#include "store_support.hpp"

namespace velnor::ds {

namespace {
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
};

std::string visitor_of(const json& item) {
    if (!item.is_object() || !item.contains("customerService")) return "";
    const json& cs = item["customerService"];
    if (!cs.is_object() || !cs.contains("visitorId")) return "";
    const json& v = cs["visitorId"];
    return v.is_string() ? v.get<std::string>() : v.is_number_integer() ? std::to_string(v.get<int64_t>()) : "";
}

constexpr const char* kCols =
    "domain_id, user_id, domain_name, domain_code, assign_strategy, role, receiving_status, is_default";

CsMembershipRow row_of(const Statement& st) {
    return {st.text(0), st.text(1), st.text(2), st.text(3), st.text(4), st.text(5), st.text(6), st.integer(7) != 0};
}
}  // namespace

SupportStore::SupportStore(Db& db, const Clock& clock) : db_(db), clock_(clock) {
    migrate(db_, "support", kSteps);
}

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

void SupportStore::put_membership(const CsMembershipRow& m) {
    db_.prepare(std::string("INSERT OR REPLACE INTO cs_memberships(") + kCols + ") VALUES(?, ?, ?, ?, ?, ?, ?, ?)")
        .bind(1, m.domain_id)
        .bind(2, m.user_id)
        .bind(3, m.domain_name)
        .bind(4, m.domain_code)
        .bind(5, m.assign_strategy)
        .bind(6, m.role)
        .bind(7, m.receiving_status)
        .bind(8, m.is_default)
        .run();
}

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

void SupportStore::set_receiving(const std::string& user_id, const std::string& domain_id, const std::string& status) {
    Transaction tx(db_);
    if (status == "receiving") {
        db_.prepare("UPDATE cs_memberships SET receiving_status = 'paused' WHERE user_id = ? AND receiving_status = 'receiving'")
            .bind(1, user_id)
            .run();
    }
    db_.prepare("UPDATE cs_memberships SET receiving_status = ? WHERE user_id = ? AND domain_id = ?")
        .bind(1, status)
        .bind(2, user_id)
        .bind(3, domain_id)
        .run();
    tx.commit();
}

void SupportStore::put_conversation(const std::string& domain_id, const std::string& agent_id, const json& item) {
    db_.prepare("INSERT OR REPLACE INTO cs_conversations(id, domain_id, agent_id, item_json, updated_at, visitor_id) VALUES(?, ?, ?, ?, ?, ?)")
        .bind(1, item.value("id", ""))
        .bind(2, domain_id)
        .bind(3, agent_id)
        .bind(4, item.dump())
        .bind(5, clock_.millis())
        .bind(6, visitor_of(item))
        .run();
}

std::vector<json> SupportStore::conversations(const std::string& domain_id, const std::string& agent_id, int64_t limit) {
    // The agent's own chats and the domain's unassigned ones.
    auto st = db_.prepare(
        "SELECT item_json FROM cs_conversations WHERE domain_id = ? AND (agent_id = ? OR agent_id = '') "
        "ORDER BY updated_at DESC LIMIT ?");
    st.bind(1, domain_id).bind(2, agent_id).bind(3, limit);
    std::vector<json> out;
    while (st.step()) out.push_back(json::parse(st.text(0), nullptr, false));
    return out;
}

void SupportStore::put_visitor(const std::string& visitor_id, const json& record) {
    db_.prepare("INSERT OR REPLACE INTO cs_visitors(id, record_json) VALUES(?, ?)")
        .bind(1, visitor_id)
        .bind(2, record.dump())
        .run();
}

std::optional<json> SupportStore::visitor(const std::string& visitor_id) {
    auto st = db_.prepare("SELECT record_json FROM cs_visitors WHERE id = ?");
    st.bind(1, visitor_id);
    if (!st.step()) return std::nullopt;
    return json::parse(st.text(0), nullptr, false);
}

std::vector<std::string> SupportStore::visitor_domains(const std::string& visitor_id) {
    auto st = db_.prepare("SELECT DISTINCT domain_id FROM cs_conversations WHERE visitor_id = ? AND visitor_id <> ''");
    st.bind(1, visitor_id);
    std::vector<std::string> out;
    while (st.step()) out.push_back(st.text(0));
    return out;
}

int64_t SupportStore::visitor_sessions(const std::string& visitor_id) {
    auto st = db_.prepare("SELECT COUNT(*) FROM cs_conversations WHERE visitor_id = ? AND visitor_id <> ''");
    st.bind(1, visitor_id);
    return st.step() ? st.integer(0) : 0;
}

}  // namespace velnor::ds
