/*
 * Persists enterprises and what hangs off them in SQLite: members, departments, ranks, positions,
 * join links, ownership transfers, cancellation requests and group tags. Constructing the store
 * migrates the schema; after that each method prepares its own statement on the shared Db, and
 * small mappers turn result columns into row structs by position. The add methods fill in ids and
 * creation times and hand back the finished row or token, while the save methods write just the
 * fields that may change. Role and permission checks are left to callers. Times come from the
 * injected clock, in seconds for an enterprise's created_at and in milliseconds for the other
 * rows.
 */
#include "store_enterprise.hpp"

#include "crypto.hpp"
#include "ids.hpp"

namespace velnor::ds {

namespace {
// Steps are numbered, and new schema changes belong in a further step, since a database that has
// run step 1 already holds these tables. Step 2 adds the member id as a nullable column because
// SQLite cannot add a UNIQUE column or a NOT NULL one without a default to an existing table. It
// then gives old rows a random id of 24 hex digits, and builds the unique index last, once the ids
// are filled in.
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
    {2, R"SQL(
ALTER TABLE enterprises ADD COLUMN code TEXT NOT NULL DEFAULT '';
ALTER TABLE enterprises ADD COLUMN profile_json TEXT NOT NULL DEFAULT '{}';
ALTER TABLE enterprises ADD COLUMN settings_json TEXT NOT NULL DEFAULT '{}';
ALTER TABLE enterprises ADD COLUMN status_reason TEXT NOT NULL DEFAULT '';
ALTER TABLE enterprise_members ADD COLUMN id TEXT;
ALTER TABLE enterprise_members ADD COLUMN display_name TEXT NOT NULL DEFAULT '';
ALTER TABLE enterprise_members ADD COLUMN employee_number TEXT NOT NULL DEFAULT '';
ALTER TABLE enterprise_members ADD COLUMN department_id TEXT NOT NULL DEFAULT '';
ALTER TABLE enterprise_members ADD COLUMN rank_id TEXT NOT NULL DEFAULT '';
ALTER TABLE enterprise_members ADD COLUMN permissions_json TEXT;
ALTER TABLE enterprise_members ADD COLUMN invited_by TEXT NOT NULL DEFAULT '';
ALTER TABLE enterprise_members ADD COLUMN invited_at INTEGER NOT NULL DEFAULT 0;
ALTER TABLE enterprise_members ADD COLUMN reason TEXT NOT NULL DEFAULT '';
ALTER TABLE enterprise_members ADD COLUMN updated_at INTEGER NOT NULL DEFAULT 0;
UPDATE enterprise_members SET id = lower(hex(randomblob(12))) WHERE id IS NULL;
CREATE UNIQUE INDEX enterprise_members_id ON enterprise_members(id);
CREATE TABLE enterprise_departments(
  id TEXT PRIMARY KEY,
  enterprise_id TEXT NOT NULL REFERENCES enterprises(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  parent_id TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL DEFAULT '',
  sort_order INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL);
CREATE TABLE enterprise_ranks(
  id TEXT PRIMARY KEY,
  enterprise_id TEXT NOT NULL REFERENCES enterprises(id) ON DELETE CASCADE,
  code TEXT NOT NULL,
  name TEXT NOT NULL,
  level INTEGER NOT NULL,
  category TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  UNIQUE(enterprise_id, code));
CREATE TABLE enterprise_positions(
  id TEXT PRIMARY KEY,
  enterprise_id TEXT NOT NULL REFERENCES enterprises(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL);
CREATE TABLE enterprise_join_links(
  token_hash TEXT PRIMARY KEY,
  enterprise_id TEXT NOT NULL REFERENCES enterprises(id) ON DELETE CASCADE,
  created_by TEXT NOT NULL,
  created_at INTEGER NOT NULL);
CREATE TABLE enterprise_transfers(
  id TEXT PRIMARY KEY,
  enterprise_id TEXT NOT NULL REFERENCES enterprises(id) ON DELETE CASCADE,
  from_user_id TEXT NOT NULL,
  to_user_id TEXT NOT NULL,
  status TEXT NOT NULL,
  choice_json TEXT NOT NULL DEFAULT '{}',
  reason TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL);
CREATE TABLE enterprise_cancellations(
  id TEXT PRIMARY KEY,
  enterprise_id TEXT NOT NULL REFERENCES enterprises(id) ON DELETE CASCADE,
  user_id TEXT NOT NULL,
  reason TEXT NOT NULL,
  status TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  reviewed_at INTEGER NOT NULL DEFAULT 0,
  review_note TEXT NOT NULL DEFAULT '');
)SQL"},
};

// Parses without exceptions: passing false makes the JSON library return a discarded value on bad
// input, which is swapped for the fallback. Text that is valid JSON of another kind, such as an
// array or a number, is returned as it is, so the result is not sure to be an object.
json parse_or(const std::string& text, json fallback) {
    json j = json::parse(text, nullptr, false);
    return j.is_discarded() ? fallback : j;
}

// Reads ten columns starting at `at`, in the order of kEnterpriseCols. Statement columns count
// from 0, whereas bind positions count from 1. Damaged profile or settings text becomes an empty
// object, so one bad row does not stop a listing.
EnterpriseRow enterprise_of(const Statement& st, int at = 0) {
    EnterpriseRow e{st.text(at), st.text(at + 1), st.text(at + 2), st.text(at + 3), st.text(at + 4),
                    st.integer(at + 5)};
    e.code = st.text(at + 6);
    e.profile = parse_or(st.text(at + 7), json::object());
    e.settings = parse_or(st.text(at + 8), json::object());
    e.status_reason = st.text(at + 9);
    return e;
}
// Must equal the number of columns in kEnterpriseCols, because of_user_in reads the member part
// from this offset. With 10, the member's role, third in kMemberCols, is result column 12. Adding
// an enterprise column without raising this would shift each member field.
constexpr int kEnterpriseColCount = 10;
// Reads fifteen columns from `at`, in the order of kMemberCols. The first five fill the struct by
// position, so they also depend on the field order of EnterpriseMemberRow.
EnterpriseMemberRow member_of(const Statement& st, int at = 0) {
    EnterpriseMemberRow m{st.text(at), st.text(at + 1), st.text(at + 2), st.text(at + 3), st.integer(at + 4)};
    m.id = st.text(at + 5);
    m.display_name = st.text(at + 6);
    m.employee_number = st.text(at + 7);
    m.department_id = st.text(at + 8);
    m.rank_id = st.text(at + 9);
    // The column is nullable, so a NULL is left as the field's initial value and not read as text.
    if (!st.is_null(at + 10)) m.permissions_json = st.text(at + 10);
    m.invited_by = st.text(at + 11);
    m.invited_at = st.integer(at + 12);
    m.reason = st.text(at + 13);
    m.updated_at = st.integer(at + 14);
    return m;
}
// The order here is a contract with enterprise_of. Queries using this list must alias the table as
// e; the prefix keeps names such as id and status unambiguous when members are joined in.
constexpr const char* kEnterpriseCols =
    "e.id, e.name, e.logo, e.status, e.owner_id, e.created_at, e.code, e.profile_json, e.settings_json, "
    "e.status_reason";
// Same contract with member_of, with the table aliased as m. The order follows the growth of the
// table: the step 1 columns first, then those added in step 2.
constexpr const char* kMemberCols =
    "m.enterprise_id, m.user_id, m.role, m.status, m.joined_at, m.id, m.display_name, m.employee_number, "
    "m.department_id, m.rank_id, m.permissions_json, m.invited_by, m.invited_at, m.reason, m.updated_at";

// Six letters and digits without look-alikes.
std::string short_code() {
    // The alphabet leaves out I, O, 0 and 1 and has exactly 32 characters. As 256 is a multiple of
    // 32, the remainder favours no character: each one is hit by 8 byte values. A byte of 200
    // gives 200 % 32 = 8, which is J.
    static const char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string raw = random_bytes(6), out;
    for (unsigned char c : raw) out += kAlphabet[c % 32];
    return out;
}

// The mappers from here on build their structs by position, so a column list, its mapper and the
// field order of the struct have to change together.
DepartmentRow department_of(const Statement& st) {
    return {st.text(0), st.text(1), st.text(2), st.text(3), st.text(4), st.integer(5), st.integer(6)};
}
RankRow rank_of(const Statement& st) {
    return {st.text(0), st.text(1), st.text(2), st.text(3), st.integer(4), st.text(5), st.text(6), st.integer(7)};
}
PositionRow position_of(const Statement& st) {
    return {st.text(0), st.text(1), st.text(2), st.text(3), st.integer(4)};
}
// A choice that does not parse is read as an empty object, and the rest of the transfer stays
// readable.
TransferRow transfer_of(const Statement& st) {
    return {st.text(0), st.text(1), st.text(2), st.text(3), st.text(4),
            parse_or(st.text(5), json::object()), st.text(6), st.integer(7), st.integer(8)};
}
CancellationRow cancellation_of(const Statement& st) {
    return {st.text(0), st.text(1), st.text(2), st.text(3), st.text(4), st.integer(5), st.integer(6), st.text(7)};
}
// This list and the three below serve both the SELECT and the INSERT of their table. A new column
// therefore also needs another placeholder and another bind in the matching add method.
constexpr const char* kDepartmentCols = "id, enterprise_id, name, parent_id, description, sort_order, created_at";
constexpr const char* kRankCols = "id, enterprise_id, code, name, level, category, description, created_at";
constexpr const char* kTransferCols =
    "id, enterprise_id, from_user_id, to_user_id, status, choice_json, reason, created_at, expires_at";
constexpr const char* kCancellationCols =
    "id, enterprise_id, user_id, reason, status, created_at, reviewed_at, review_note";
}  // namespace

// The migration runs in the constructor so that the tables exist before a method prepares a
// statement against them. The store keeps references to db and clock, so both must outlive it.
EnterpriseStore::EnterpriseStore(Db& db, const Clock& clock) : db_(db), clock_(clock) {
    migrate(db_, "enterprises", kSteps);
}

// Creates the enterprise together with its owner as an active member, so that the owner shows up
// in membership queries from the start. The returned row carries the generated id and code.
EnterpriseRow EnterpriseStore::create(const std::string& name, const std::string& owner_id,
                                      const std::string& status, const std::string& logo) {
    EnterpriseRow e{new_id(clock_.seconds()), name, logo, status, owner_id, clock_.seconds()};
    e.code = short_code();
    // Starting settings, held as one JSON text: joining is not public, approval is required and
    // the member limit is 1000. The store itself does not enforce them; put_member adds a member
    // without looking at them.
    e.settings = {{"allowPublicJoin", false}, {"requireApproval", true}, {"maxMembers", 1000}};
    // Both inserts share one transaction, so an enterprise is not committed without its owner row.
    Transaction tx(db_);
    // profile_json is not listed and takes its column default, an empty object.
    db_.prepare(
           "INSERT INTO enterprises(id, name, logo, status, owner_id, created_at, code, settings_json) "
           "VALUES(?, ?, ?, ?, ?, ?, ?, ?)")
        .bind(1, e.id)
        .bind(2, e.name)
        .bind(3, e.logo)
        .bind(4, e.status)
        .bind(5, e.owner_id)
        .bind(6, e.created_at)
        .bind(7, e.code)
        .bind(8, e.settings.dump())
        .run();
    // Has to follow the enterprise insert, because the member row references enterprises(id).
    // joined_at is in milliseconds here, unlike created_at above, which is in seconds.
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

// Writes back a whole row, so callers should load it with find, change it and save it; a field
// left blank overwrites the stored one. The code and created_at are not written and keep their
// first values. An unknown id updates nothing and is not reported.
void EnterpriseStore::save(const EnterpriseRow& e) {
    db_.prepare(
           "UPDATE enterprises SET name=?, logo=?, status=?, owner_id=?, profile_json=?, settings_json=?, "
           "status_reason=? WHERE id=?")
        .bind(1, e.name)
        .bind(2, e.logo)
        .bind(3, e.status)
        .bind(4, e.owner_id)
        .bind(5, e.profile.dump())
        .bind(6, e.settings.dump())
        .bind(7, e.status_reason)
        .bind(8, e.id)
        .run();
}

// Dependent rows are not deleted by hand: the tables that reference enterprises declare ON DELETE
// CASCADE. SQLite follows that only on a connection with foreign keys switched on.
void EnterpriseStore::remove(const std::string& id) {
    db_.prepare("DELETE FROM enterprises WHERE id = ?").bind(1, id).run();
}

// Inserts a member or replaces the one with the same enterprise and user. All fields but the id
// are overwritten, so to change one field, load the row with member first; a row with just a role
// would wipe the display name, department, rank and the rest.
void EnterpriseStore::put_member(EnterpriseMemberRow m) {
    // With no id given, an existing member's id is looked up and a new one is made only for a
    // newcomer.
    if (m.id.empty()) {
        if (auto had = member(m.enterprise_id, m.user_id)) m.id = had->id;
        else m.id = new_id(clock_.seconds());
    }
    // Zero means not set. A caller that passes a loaded row keeps the original join time, while
    // updated_at is refreshed on each write.
    if (!m.joined_at) m.joined_at = clock_.millis();
    m.updated_at = clock_.millis();
    // The conflict target is the primary key (enterprise_id, user_id). The id is missing from the
    // update list on purpose of the statement: a member keeps the stored id even when the caller
    // passes another one.
    db_.prepare(
           "INSERT INTO enterprise_members(enterprise_id, user_id, role, status, joined_at, id, display_name, "
           "employee_number, department_id, rank_id, permissions_json, invited_by, invited_at, reason, updated_at) "
           "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
           "ON CONFLICT(enterprise_id, user_id) DO UPDATE SET role = excluded.role, status = excluded.status, "
           "joined_at = excluded.joined_at, display_name = excluded.display_name, "
           "employee_number = excluded.employee_number, department_id = excluded.department_id, "
           "rank_id = excluded.rank_id, permissions_json = excluded.permissions_json, "
           "invited_by = excluded.invited_by, invited_at = excluded.invited_at, reason = excluded.reason, "
           "updated_at = excluded.updated_at")
        .bind(1, m.enterprise_id)
        .bind(2, m.user_id)
        .bind(3, m.role)
        .bind(4, m.status)
        .bind(5, m.joined_at)
        .bind(6, m.id)
        .bind(7, m.display_name)
        .bind(8, m.employee_number)
        .bind(9, m.department_id)
        .bind(10, m.rank_id)
        .bind(11, m.permissions_json)
        .bind(12, m.invited_by)
        .bind(13, m.invited_at)
        .bind(14, m.reason)
        .bind(15, m.updated_at)
        .run();
}

// Finds the membership whatever its status, so a result does not mean that the user is active;
// is_active_member makes that check.
std::optional<EnterpriseMemberRow> EnterpriseStore::member(const std::string& enterprise_id,
                                                           const std::string& user_id) {
    auto st = db_.prepare(std::string("SELECT ") + kMemberCols +
                          " FROM enterprise_members m WHERE m.enterprise_id = ? AND m.user_id = ?");
    st.bind(1, enterprise_id).bind(2, user_id);
    if (!st.step()) return std::nullopt;
    return member_of(st);
}

// Looks up by the member's own id, not the user id. Matching the enterprise as well means that an
// id belonging to another enterprise gives nullopt.
std::optional<EnterpriseMemberRow> EnterpriseStore::member_by_id(const std::string& enterprise_id,
                                                                 const std::string& id) {
    auto st = db_.prepare(std::string("SELECT ") + kMemberCols +
                          " FROM enterprise_members m WHERE m.enterprise_id = ? AND m.id = ?");
    st.bind(1, enterprise_id).bind(2, id);
    if (!st.step()) return std::nullopt;
    return member_of(st);
}

// False both for a user with no membership row and for one whose status is anything but "active".
bool EnterpriseStore::is_active_member(const std::string& enterprise_id, const std::string& user_id) {
    auto m = member(enterprise_id, user_id);
    return m && m->status == "active";
}

std::vector<std::pair<EnterpriseRow, EnterpriseMemberRow>> EnterpriseStore::of_user(const std::string& user_id) {
    return of_user_in(user_id, "active");
}

// One joined query returns each membership with its enterprise, which spares a find per row. Only
// the membership status is filtered, so enterprises of any status appear. Earliest joined comes
// first, and rowid settles equal times so that the order stays stable.
std::vector<std::pair<EnterpriseRow, EnterpriseMemberRow>> EnterpriseStore::of_user_in(const std::string& user_id,
                                                                                      const std::string& status) {
    auto st = db_.prepare(std::string("SELECT ") + kEnterpriseCols + ", " + kMemberCols +
                          " FROM enterprise_members m JOIN enterprises e ON e.id = m.enterprise_id "
                          "WHERE m.user_id = ? AND m.status = ? ORDER BY m.joined_at, m.rowid");
    st.bind(1, user_id).bind(2, status);
    std::vector<std::pair<EnterpriseRow, EnterpriseMemberRow>> out;
    while (st.step()) out.emplace_back(enterprise_of(st, 0), member_of(st, kEnterpriseColCount));
    return out;
}

// An empty status lists members of every status; otherwise the match is exact.
std::vector<EnterpriseMemberRow> EnterpriseStore::members(const std::string& enterprise_id,
                                                          const std::string& status) {
    auto st = db_.prepare(std::string("SELECT ") + kMemberCols +
                          " FROM enterprise_members m WHERE m.enterprise_id = ? AND (? = '' OR m.status = ?) "
                          "ORDER BY m.joined_at, m.rowid");
    // The status is bound twice because the SQL has two placeholders for it: one tests for the
    // empty string and the other compares the column.
    st.bind(1, enterprise_id).bind(2, status).bind(3, status);
    std::vector<EnterpriseMemberRow> out;
    while (st.step()) out.push_back(member_of(st));
    return out;
}

int64_t EnterpriseStore::active_count(const std::string& enterprise_id) {
    auto st = db_.prepare("SELECT COUNT(*) FROM enterprise_members WHERE enterprise_id = ? AND status = 'active'");
    st.bind(1, enterprise_id);
    // COUNT without GROUP BY yields one row even when nothing matches, so an enterprise with no
    // active members gives 0.
    st.step();
    return st.integer(0);
}

// Removes the row itself, along with its id and details, instead of changing its status. A user
// who comes back later through put_member without an id gets a new one.
void EnterpriseStore::delete_member(const std::string& enterprise_id, const std::string& user_id) {
    db_.prepare("DELETE FROM enterprise_members WHERE enterprise_id = ? AND user_id = ?")
        .bind(1, enterprise_id)
        .bind(2, user_id)
        .run();
}

// ---- departments ----

std::vector<DepartmentRow> EnterpriseStore::departments(const std::string& enterprise_id) {
    // Siblings and children come in one flat list, and the caller builds the tree from parent_id.
    // Equal sort_order values, such as the default 0, fall back to creation time and then rowid.
    auto st = db_.prepare(std::string("SELECT ") + kDepartmentCols +
                          " FROM enterprise_departments WHERE enterprise_id = ? ORDER BY sort_order, created_at, rowid");
    st.bind(1, enterprise_id);
    std::vector<DepartmentRow> out;
    while (st.step()) out.push_back(department_of(st));
    return out;
}

std::optional<DepartmentRow> EnterpriseStore::department(const std::string& enterprise_id, const std::string& id) {
    auto st = db_.prepare(std::string("SELECT ") + kDepartmentCols +
                          " FROM enterprise_departments WHERE enterprise_id = ? AND id = ?");
    st.bind(1, enterprise_id).bind(2, id);
    if (!st.step()) return std::nullopt;
    return department_of(st);
}

// Takes the row by value and overwrites any id or created_at the caller set. Use the returned
// copy, since the argument at the call site does not learn the new id.
DepartmentRow EnterpriseStore::add_department(DepartmentRow d) {
    d.id = new_id(clock_.seconds());
    d.created_at = clock_.millis();
    db_.prepare("INSERT INTO enterprise_departments(" + std::string(kDepartmentCols) + ") VALUES(?, ?, ?, ?, ?, ?, ?)")
        .bind(1, d.id)
        .bind(2, d.enterprise_id)
        .bind(3, d.name)
        .bind(4, d.parent_id)
        .bind(5, d.description)
        .bind(6, d.sort_order)
        .bind(7, d.created_at)
        .run();
    return d;
}

// The row is matched by id alone; enterprise_id and created_at are left as they were. Whether
// parent_id names a department of the same enterprise is not checked here or by the schema.
void EnterpriseStore::save_department(const DepartmentRow& d) {
    db_.prepare("UPDATE enterprise_departments SET name=?, parent_id=?, description=?, sort_order=? WHERE id=?")
        .bind(1, d.name)
        .bind(2, d.parent_id)
        .bind(3, d.description)
        .bind(4, d.sort_order)
        .bind(5, d.id)
        .run();
}

// Deletes a department with everything below it and leaves the affected members in place without a
// department.
void EnterpriseStore::delete_department(const std::string& enterprise_id, const std::string& id) {
    std::vector<std::string> doomed{id};
    auto all = departments(enterprise_id);
    // Walks the tree level by level, with the list serving as both queue and result. If A holds B
    // and B holds C, it grows from A to A, B at i = 0 and to A, B, C at i = 1; i = 2 adds nothing
    // and the loop ends. An index is used because push_back may reallocate the vector and
    // invalidate iterators.
    for (size_t i = 0; i < doomed.size(); ++i) {
        for (const auto& d : all)
            if (d.parent_id == doomed[i]) doomed.push_back(d.id);
    }
    // The whole subtree goes in one transaction, so no reader finds children whose parent has
    // already gone.
    Transaction tx(db_);
    for (const auto& d : doomed) {
        // department_id has no foreign key, so the database would not clear it. Without this
        // update members would point to a department that no longer exists.
        db_.prepare("UPDATE enterprise_members SET department_id = '' WHERE enterprise_id = ? AND department_id = ?")
            .bind(1, enterprise_id)
            .bind(2, d)
            .run();
        db_.prepare("DELETE FROM enterprise_departments WHERE enterprise_id = ? AND id = ?")
            .bind(1, enterprise_id)
            .bind(2, d)
            .run();
    }
    tx.commit();
}

// ---- ranks ----

std::vector<RankRow> EnterpriseStore::ranks(const std::string& enterprise_id) {
    // Lowest level first; ranks that share a level are listed in order of creation.
    auto st = db_.prepare(std::string("SELECT ") + kRankCols +
                          " FROM enterprise_ranks WHERE enterprise_id = ? ORDER BY level, created_at, rowid");
    st.bind(1, enterprise_id);
    std::vector<RankRow> out;
    while (st.step()) out.push_back(rank_of(st));
    return out;
}

std::optional<RankRow> EnterpriseStore::rank(const std::string& enterprise_id, const std::string& id) {
    auto st = db_.prepare(std::string("SELECT ") + kRankCols + " FROM enterprise_ranks WHERE enterprise_id = ? AND id = ?");
    st.bind(1, enterprise_id).bind(2, id);
    if (!st.step()) return std::nullopt;
    return rank_of(st);
}

// Sets id and created_at itself, as add_department does. The table is unique on (enterprise_id,
// code), so a code already used in this enterprise makes the insert fail, while another enterprise
// may use the same code.
RankRow EnterpriseStore::add_rank(RankRow r) {
    r.id = new_id(clock_.seconds());
    r.created_at = clock_.millis();
    db_.prepare("INSERT INTO enterprise_ranks(" + std::string(kRankCols) + ") VALUES(?, ?, ?, ?, ?, ?, ?, ?)")
        .bind(1, r.id)
        .bind(2, r.enterprise_id)
        .bind(3, r.code)
        .bind(4, r.name)
        .bind(5, r.level)
        .bind(6, r.category)
        .bind(7, r.description)
        .bind(8, r.created_at)
        .run();
    return r;
}

// Changing the code is subject to the same uniqueness rule as add_rank. Members refer to a rank by
// id, so a new code, name or level needs no change to their rows.
void EnterpriseStore::save_rank(const RankRow& r) {
    db_.prepare("UPDATE enterprise_ranks SET code=?, name=?, level=?, category=?, description=? WHERE id=?")
        .bind(1, r.code)
        .bind(2, r.name)
        .bind(3, r.level)
        .bind(4, r.category)
        .bind(5, r.description)
        .bind(6, r.id)
        .run();
}

void EnterpriseStore::delete_rank(const std::string& enterprise_id, const std::string& id) {
    // Members are detached and the rank deleted as one unit. As with departments, rank_id is plain
    // text with no foreign key and has to be cleared here.
    Transaction tx(db_);
    db_.prepare("UPDATE enterprise_members SET rank_id = '' WHERE enterprise_id = ? AND rank_id = ?")
        .bind(1, enterprise_id)
        .bind(2, id)
        .run();
    db_.prepare("DELETE FROM enterprise_ranks WHERE enterprise_id = ? AND id = ?").bind(1, enterprise_id).bind(2, id).run();
    tx.commit();
}

// ---- positions ----

std::vector<PositionRow> EnterpriseStore::positions(const std::string& enterprise_id) {
    // The columns are spelled out in the order position_of reads them; the lookup by id below
    // repeats the same list, so both must be kept in step.
    auto st = db_.prepare(
        "SELECT id, enterprise_id, name, description, created_at FROM enterprise_positions WHERE enterprise_id = ? "
        "ORDER BY created_at, rowid");
    st.bind(1, enterprise_id);
    std::vector<PositionRow> out;
    while (st.step()) out.push_back(position_of(st));
    return out;
}

std::optional<PositionRow> EnterpriseStore::position(const std::string& enterprise_id, const std::string& id) {
    auto st = db_.prepare(
        "SELECT id, enterprise_id, name, description, created_at FROM enterprise_positions "
        "WHERE enterprise_id = ? AND id = ?");
    st.bind(1, enterprise_id).bind(2, id);
    if (!st.step()) return std::nullopt;
    return position_of(st);
}

// The id and created_at passed in are ignored and replaced; the returned row holds the real ones.
PositionRow EnterpriseStore::add_position(PositionRow p) {
    p.id = new_id(clock_.seconds());
    p.created_at = clock_.millis();
    db_.prepare("INSERT INTO enterprise_positions(id, enterprise_id, name, description, created_at) VALUES(?, ?, ?, ?, ?)")
        .bind(1, p.id)
        .bind(2, p.enterprise_id)
        .bind(3, p.name)
        .bind(4, p.description)
        .bind(5, p.created_at)
        .run();
    return p;
}

void EnterpriseStore::save_position(const PositionRow& p) {
    db_.prepare("UPDATE enterprise_positions SET name=?, description=? WHERE id=?")
        .bind(1, p.name)
        .bind(2, p.description)
        .bind(3, p.id)
        .run();
}

// A single statement is enough, with no transaction: member rows have no column that refers to a
// position.
void EnterpriseStore::delete_position(const std::string& enterprise_id, const std::string& id) {
    db_.prepare("DELETE FROM enterprise_positions WHERE enterprise_id = ? AND id = ?").bind(1, enterprise_id).bind(2, id).run();
}

// ---- join links ----

std::string EnterpriseStore::add_join_link(const std::string& enterprise_id, const std::string& by) {
    // The plain token exists only in the return value. The table stores its SHA-256 hash, so a
    // lost token cannot be read back and a new link has to be made. Earlier links of the
    // enterprise stay valid.
    std::string token = random_hex(24);
    db_.prepare("INSERT INTO enterprise_join_links(token_hash, enterprise_id, created_by, created_at) VALUES(?, ?, ?, ?)")
        .bind(1, sha256_hex(token))
        .bind(2, enterprise_id)
        .bind(3, by)
        .bind(4, clock_.millis())
        .run();
    return token;
}

std::optional<std::string> EnterpriseStore::join_link_enterprise(const std::string& token) {
    // Empty and overlong input is turned away before any hashing or database work.
    if (token.empty() || token.size() > 128) return std::nullopt;
    auto st = db_.prepare("SELECT enterprise_id FROM enterprise_join_links WHERE token_hash = ?");
    // The hash is unsalted, so the same token gives the same key and can be found directly through
    // the primary key.
    st.bind(1, sha256_hex(token));
    if (!st.step()) return std::nullopt;
    return st.text(0);
}

// ---- transfers ----

TransferRow EnterpriseStore::add_transfer(TransferRow t) {
    t.id = new_id(clock_.seconds());
    t.created_at = clock_.millis();
    // Seven days in milliseconds, 604800000, worked out in 64 bits. A transfer created at 1000000
    // expires at 605800000.
    t.expires_at = t.created_at + int64_t{7} * 24 * 3600 * 1000;
    db_.prepare("INSERT INTO enterprise_transfers(" + std::string(kTransferCols) + ") VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .bind(1, t.id)
        .bind(2, t.enterprise_id)
        .bind(3, t.from_user_id)
        .bind(4, t.to_user_id)
        .bind(5, t.status)
        .bind(6, t.choice.dump())
        .bind(7, t.reason)
        .bind(8, t.created_at)
        .bind(9, t.expires_at)
        .run();
    return t;
}

// Only the outcome can change. The parties, the choice and the expiry stay as add_transfer wrote
// them.
void EnterpriseStore::save_transfer(const TransferRow& t) {
    db_.prepare("UPDATE enterprise_transfers SET status=?, reason=? WHERE id=?")
        .bind(1, t.status)
        .bind(2, t.reason)
        .bind(3, t.id)
        .run();
}

// This lookup also writes: it first marks overdue transfers as expired, then reads what is still
// pending.
std::optional<TransferRow> EnterpriseStore::pending_transfer(const std::string& enterprise_id) {
    // Covers all enterprises, not just the one asked for. A transfer whose expires_at equals the
    // current time counts as expired. The update must come before the SELECT, which tests the
    // status and not the time.
    db_.prepare("UPDATE enterprise_transfers SET status='expired' WHERE status='pending' AND expires_at <= ?")
        .bind(1, clock_.millis())
        .run();
    auto st = db_.prepare(std::string("SELECT ") + kTransferCols +
                          " FROM enterprise_transfers WHERE enterprise_id = ? AND status = 'pending'");
    st.bind(1, enterprise_id);
    if (!st.step()) return std::nullopt;
    return transfer_of(st);
}

// Filters by time instead of updating the status, so overdue rows are skipped here even if they
// are still stored as pending. The strict > agrees with the <= in pending_transfer: at the exact
// expiry time both treat the transfer as over. Newest comes first.
std::vector<TransferRow> EnterpriseStore::pending_transfers_to(const std::string& user_id) {
    auto st = db_.prepare(std::string("SELECT ") + kTransferCols +
                          " FROM enterprise_transfers WHERE to_user_id = ? AND status = 'pending' AND expires_at > ? "
                          "ORDER BY created_at DESC");
    st.bind(1, user_id).bind(2, clock_.millis());
    std::vector<TransferRow> out;
    while (st.step()) out.push_back(transfer_of(st));
    return out;
}

// ---- cancellations ----

CancellationRow EnterpriseStore::add_cancellation(CancellationRow c) {
    c.id = new_id(clock_.seconds());
    c.created_at = clock_.millis();
    db_.prepare("INSERT INTO enterprise_cancellations(" + std::string(kCancellationCols) +
                ") VALUES(?, ?, ?, ?, ?, ?, ?, ?)")
        .bind(1, c.id)
        .bind(2, c.enterprise_id)
        .bind(3, c.user_id)
        .bind(4, c.reason)
        .bind(5, c.status)
        .bind(6, c.created_at)
        .bind(7, c.reviewed_at)
        .bind(8, c.review_note)
        .run();
    return c;
}

// Records the result of a review; the requester, the reason and created_at are not touched. The
// caller supplies reviewed_at, as no clock is read here.
void EnterpriseStore::save_cancellation(const CancellationRow& c) {
    db_.prepare("UPDATE enterprise_cancellations SET status=?, reviewed_at=?, review_note=? WHERE id=?")
        .bind(1, c.status)
        .bind(2, c.reviewed_at)
        .bind(3, c.review_note)
        .bind(4, c.id)
        .run();
}

// Earlier requests stay in the table as a record, and this picks the newest whatever its status.
// Two requests made in the same millisecond are separated by rowid, the later insert winning.
std::optional<CancellationRow> EnterpriseStore::latest_cancellation(const std::string& enterprise_id) {
    auto st = db_.prepare(std::string("SELECT ") + kCancellationCols +
                          " FROM enterprise_cancellations WHERE enterprise_id = ? ORDER BY created_at DESC, rowid DESC "
                          "LIMIT 1");
    st.bind(1, enterprise_id);
    if (!st.step()) return std::nullopt;
    return cancellation_of(st);
}

// ---- groups ----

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

// Gives the enterprise id first and the kind second, or nullopt for a conversation that belongs to
// no enterprise.
std::optional<std::pair<std::string, std::string>> EnterpriseStore::group_tag(const std::string& conversation_id) {
    auto st = db_.prepare("SELECT enterprise_id, kind FROM enterprise_groups WHERE conversation_id = ?");
    st.bind(1, conversation_id);
    if (!st.step()) return std::nullopt;
    return std::make_pair(st.text(0), st.text(1));
}

}  // namespace velnor::ds
