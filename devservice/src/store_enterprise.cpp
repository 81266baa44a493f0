#include "store_enterprise.hpp"

#include "ids.hpp"

namespace velnor::ds {

namespace {
const std::vector<Migration> kSteps = {
    {1, R"SQL(
CREATE TABLE enterprises(
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  logo TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'active',
  owner_id TEXT NOT NULL,
  created_at INTEGER NOT NULL);
CREATE TABLE enterprise_members(
  enterprise_id TEXT NOT NULL REFERENCES enterprises(id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  role TEXT NOT NULL DEFAULT 'employee',
  status TEXT NOT NULL DEFAULT 'active',
  joined_at INTEGER NOT NULL,
  PRIMARY KEY(enterprise_id, user_id));
CREATE INDEX enterprise_members_user ON enterprise_members(user_id);
CREATE TABLE enterprise_groups(
  conversation_id TEXT PRIMARY KEY,
  enterprise_id TEXT NOT NULL REFERENCES enterprises(id) ON DELETE CASCADE,
  kind TEXT NOT NULL DEFAULT 'enterprise');
)SQL"},
};

EnterpriseRow enterprise_of(const Statement& st, int at = 0) {
    return {st.text(at), st.text(at + 1), st.text(at + 2), st.text(at + 3), st.text(at + 4), st.integer(at + 5)};
}
EnterpriseMemberRow member_of(const Statement& st, int at = 0) {
    return {st.text(at), st.text(at + 1), st.text(at + 2), st.text(at + 3), st.integer(at + 4)};
}
constexpr const char* kEnterpriseCols = "e.id, e.name, e.logo, e.status, e.owner_id, e.created_at";
constexpr const char* kMemberCols = "m.enterprise_id, m.user_id, m.role, m.status, m.joined_at";
}  // namespace

EnterpriseStore::EnterpriseStore(Db& db, const Clock& clock) : db_(db), clock_(clock) {
    migrate(db_, "enterprises", kSteps);
}

EnterpriseRow EnterpriseStore::create(const std::string& name, const std::string& owner_id,
                                      const std::string& status, const std::string& logo) {
    EnterpriseRow e{new_id(clock_.seconds()), name, logo, status, owner_id, clock_.seconds()};
    Transaction tx(db_);
    db_.prepare("INSERT INTO enterprises(id, name, logo, status, owner_id, created_at) VALUES(?, ?, ?, ?, ?, ?)")
        .bind(1, e.id)
        .bind(2, e.name)
        .bind(3, e.logo)
        .bind(4, e.status)
        .bind(5, e.owner_id)
        .bind(6, e.created_at)
        .run();
    put_member({e.id, owner_id, "owner", "active", clock_.millis()});
    tx.commit();
    return e;
}

std::optional<EnterpriseRow> EnterpriseStore::find(const std::string& id) {
    auto st = db_.prepare(std::string("SELECT ") + kEnterpriseCols + " FROM enterprises e WHERE e.id = ?");
    st.bind(1, id);
    if (!st.step()) return std::nullopt;
    return enterprise_of(st);
}

void EnterpriseStore::put_member(const EnterpriseMemberRow& m) {
    db_.prepare(
           "INSERT INTO enterprise_members(enterprise_id, user_id, role, status, joined_at) VALUES(?, ?, ?, ?, ?) "
           "ON CONFLICT(enterprise_id, user_id) DO UPDATE SET role = excluded.role, status = excluded.status")
        .bind(1, m.enterprise_id)
        .bind(2, m.user_id)
        .bind(3, m.role)
        .bind(4, m.status)
        .bind(5, m.joined_at ? m.joined_at : clock_.millis())
        .run();
}

std::optional<EnterpriseMemberRow> EnterpriseStore::member(const std::string& enterprise_id,
                                                           const std::string& user_id) {
    auto st = db_.prepare(std::string("SELECT ") + kMemberCols +
                          " FROM enterprise_members m WHERE m.enterprise_id = ? AND m.user_id = ?");
    st.bind(1, enterprise_id).bind(2, user_id);
    if (!st.step()) return std::nullopt;
    return member_of(st);
}

std::vector<std::pair<EnterpriseRow, EnterpriseMemberRow>> EnterpriseStore::of_user(const std::string& user_id) {
    auto st = db_.prepare(std::string("SELECT ") + kEnterpriseCols + ", " + kMemberCols +
                          " FROM enterprise_members m JOIN enterprises e ON e.id = m.enterprise_id "
                          "WHERE m.user_id = ? AND m.status = 'active' ORDER BY m.joined_at, m.rowid");
    st.bind(1, user_id);
    std::vector<std::pair<EnterpriseRow, EnterpriseMemberRow>> out;
    while (st.step()) out.emplace_back(enterprise_of(st, 0), member_of(st, 6));
    return out;
}

std::vector<EnterpriseMemberRow> EnterpriseStore::members(const std::string& enterprise_id,
                                                          const std::string& status) {
    auto st = db_.prepare(std::string("SELECT ") + kMemberCols +
                          " FROM enterprise_members m WHERE m.enterprise_id = ? AND m.status = ? ORDER BY m.joined_at, m.rowid");
    st.bind(1, enterprise_id).bind(2, status);
    std::vector<EnterpriseMemberRow> out;
    while (st.step()) out.push_back(member_of(st));
    return out;
}

void EnterpriseStore::tag_group(const std::string& conversation_id, const std::string& enterprise_id,
                                const std::string& kind) {
    db_.prepare(
           "INSERT INTO enterprise_groups(conversation_id, enterprise_id, kind) VALUES(?, ?, ?) "
           "ON CONFLICT(conversation_id) DO UPDATE SET enterprise_id = excluded.enterprise_id, kind = excluded.kind")
        .bind(1, conversation_id)
        .bind(2, enterprise_id)
        .bind(3, kind)
        .run();
}

std::optional<std::pair<std::string, std::string>> EnterpriseStore::group_tag(const std::string& conversation_id) {
    auto st = db_.prepare("SELECT enterprise_id, kind FROM enterprise_groups WHERE conversation_id = ?");
    st.bind(1, conversation_id);
    if (!st.step()) return std::nullopt;
    return std::make_pair(st.text(0), st.text(1));
}

}  // namespace velnor::ds
