/*
 * Stores approval templates, requests and notices in SQL tables, with each template and request
 * kept whole as JSON. Columns and party rows beside the JSON repeat the parts that queries filter
 * and sort on, and `save` rewrites them from the record. A new request goes in through `create`,
 * and later changes go through `save`, which also derives the party rows once the status is no
 * longer draft. The paged lists share `page_of` and `count_of`, which take a condition text and
 * the values for its placeholders.
 */
#include "store_approvals.hpp"

#include "ids.hpp"
#include "store_inbox.hpp"
#include "zone_time.hpp"

namespace velnor::ds {

namespace {
// `record_json` is what readers get back; the other request columns exist for filtering and
// sorting and must be written together with it. In `approval_parties` a NULL `decided_at` means
// undecided, and `step` is the index into the record's steps, or -1 for copy recipients.
const char* kSchema = R"SQL(
CREATE TABLE approval_templates(
  id TEXT PRIMARY KEY,
  sort INTEGER NOT NULL,
  enable INTEGER NOT NULL DEFAULT 1,
  record_json TEXT NOT NULL);
CREATE TABLE approval_requests(
  id TEXT PRIMARY KEY,
  enterprise_id TEXT NOT NULL,
  applicant_id TEXT NOT NULL,
  status TEXT NOT NULL,
  current_step INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  submitted_at INTEGER NOT NULL DEFAULT 0,
  record_json TEXT NOT NULL);
CREATE INDEX approval_requests_applicant ON approval_requests(enterprise_id, applicant_id, created_at);
CREATE INDEX approval_requests_enterprise ON approval_requests(enterprise_id, status, submitted_at);
CREATE TABLE approval_parties(
  request_id TEXT NOT NULL REFERENCES approval_requests(id) ON DELETE CASCADE,
  user_id TEXT NOT NULL,
  role TEXT NOT NULL,
  step INTEGER NOT NULL,
  decided_at INTEGER);
CREATE INDEX approval_parties_user ON approval_parties(user_id, role);
CREATE INDEX approval_parties_request ON approval_parties(request_id);
CREATE TABLE approval_notices(
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL,
  inbox_id TEXT NOT NULL,
  request_id TEXT NOT NULL,
  created_at INTEGER NOT NULL);
CREATE INDEX approval_notices_user ON approval_notices(user_id);
)SQL";

// `options` is left out of the field altogether when none are given, rather than stored as null.
json field(const char* key, const char* label, const char* type, bool required, json options = nullptr) {
    json f{{"key", key}, {"label", label}, {"type", type}, {"required", required}};
    if (!options.is_null()) f["options"] = std::move(options);
    return f;
}

// The nine built-in templates. Their names and descriptions are left to the client's catalogue.
std::vector<std::pair<std::string, json>> builtin_templates() {
    auto tpl = [](const char* category, json fields) {
        return std::make_pair(std::string("tpl-") + category,
                              json{{"name", ""}, {"description", ""}, {"category", category}, {"formSchema", {{"fields", fields}}}});
    };
    return {
        tpl("leave", {field("leaveType", "请假类型", "select", true, {"年假", "事假", "病假", "调休", "婚假", "产假"}),
                      field("startDate", "开始日期", "date", true), field("endDate", "结束日期", "date", true),
                      field("days", "请假天数", "number", true), field("reason", "请假事由", "textarea", true)}),
        tpl("expense", {field("tripDestination", "出差地点", "input", true), field("tripDate", "出差日期", "date", true),
                        field("amount", "报销金额（元）", "number", true), field("invoices", "发票张数", "number", false),
                        field("reason", "报销事由", "textarea", true)}),
        tpl("purchase", {field("itemName", "物品名称", "input", true), field("quantity", "数量", "number", true),
                         field("estimatedPrice", "预估单价", "number", false), field("totalAmount", "总金额", "number", true),
                         field("supplier", "供应商", "input", false), field("purpose", "采购用途", "textarea", true)}),
        tpl("seal", {field("sealType", "用章类型", "select", true, {"公章", "合同章", "财务章", "法人章"}),
                     field("documentType", "文件类型", "input", true), field("documentCount", "文件份数", "number", true),
                     field("purpose", "用章事由", "textarea", true)}),
        tpl("overtime", {field("overtimeDate", "加班日期", "date", true), field("startTime", "开始时间", "time", true),
                         field("endTime", "结束时间", "time", true), field("hours", "加班时长（小时）", "number", true),
                         field("reason", "加班原因", "textarea", true)}),
        tpl("regularization", {field("entryDate", "入职日期", "date", true),
                               field("trialPeriod", "试用期", "select", true, {"1个月", "3个月", "6个月"}),
                               field("position", "岗位", "input", true), field("selfEvaluation", "自我评价", "textarea", true),
                               field("workAchievements", "工作成果", "textarea", false)}),
        tpl("resignation", {field("resignationType", "离职类型", "select", true, {"主动离职", "合同到期", "其他"}),
                            field("lastWorkDate", "最后工作日", "date", true), field("reason", "离职原因", "textarea", true),
                            field("handover", "工作交接", "textarea", false)}),
        tpl("transfer", {field("currentDepartment", "当前部门", "input", true), field("targetDepartment", "目标部门", "input", true),
                         field("targetPosition", "目标岗位", "input", true), field("effectiveDate", "生效日期", "date", true),
                         field("reason", "调岗原因", "textarea", true)}),
        tpl("checkin_makeup", {field("date", "补签日期", "date", true), field("time", "补签时间", "time", true),
                               field("reason", "补签原因", "textarea", true)}),
    };
}

// Ids come from the category, such as "tpl-leave", and `sort` counts from 1 in list order, so
// reordering the built-in list changes the order new databases show. The id and enabled flag are
// written into the JSON as well, because readers get only that.
void seed_templates(Db& db) {
    int64_t sort = 0;
    for (auto& [id, t] : builtin_templates()) {
        t["id"] = id;
        t["enable"] = true;
        db.prepare("INSERT INTO approval_templates(id, sort, enable, record_json) VALUES(?, ?, 1, ?)")
            .bind(1, id)
            .bind(2, ++sort)
            .bind(3, t.dump())
            .run();
    }
}

// The seed function inserts into a table that the schema text creates, so the two belong to the
// same step in this order.
const std::vector<Migration> kSteps = {
    {1, kSchema, seed_templates},
};

// Unreadable JSON becomes an empty object instead of an exception, so one bad row cannot make a
// whole list fail.
json parse_record(const std::string& text) {
    json j = json::parse(text, nullptr, false);
    return j.is_discarded() ? json::object() : j;
}

}  // namespace

// The object check comes first because callers pass nested values that may be null, such as a
// request's missing applicant.
std::string approval_text(const json& j, const char* key) {
    if (!j.is_object()) return {};
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A field that is absent, not text or not a readable instant gives 0, which is also the column
// default for a request not submitted yet.
int64_t approval_time(const json& record, const char* key) {
    return parse_instant(approval_text(record, key)).value_or(0);
}

// The tables are brought up to date before any method can prepare a statement on them.
ApprovalStore::ApprovalStore(Db& db, const Clock& clock) : db_(db), clock_(clock) {
    migrate(db_, "approvals", kSteps);
}

std::vector<json> ApprovalStore::templates() {
    auto st = db_.prepare("SELECT record_json FROM approval_templates WHERE enable = 1 ORDER BY sort, id");
    std::vector<json> out;
    while (st.step()) out.push_back(parse_record(st.text(0)));
    return out;
}

std::optional<json> ApprovalStore::template_by_id(const std::string& id) {
    auto st = db_.prepare("SELECT record_json FROM approval_templates WHERE id = ?");
    st.bind(1, id);
    if (!st.step()) return std::nullopt;
    return parse_record(st.text(0));
}

// Inserts a template or replaces the one with the same id, and returns it with the id and enabled
// flag filled in. A template without an id gets a new one.
json ApprovalStore::put_template(json t) {
    std::string id = approval_text(t, "id");
    if (id.empty()) id = new_id(clock_.seconds());
    t["id"] = id;
    // Only an explicit false disables the template; a missing or non-boolean value counts as
    // enabled. The normalised value goes to both the column and the JSON, since `templates`
    // filters on the column while clients read the JSON.
    bool enable = !t.contains("enable") || !t["enable"].is_boolean() || t["enable"].get<bool>();
    t["enable"] = enable;
    // A new template goes to the end: after the nine built-in ones it gets 10, and in an empty
    // table 1. On a conflict the update leaves `sort` out, so a replaced template keeps its place.
    auto next = db_.prepare("SELECT COALESCE(MAX(sort), 0) + 1 FROM approval_templates");
    int64_t sort = next.step() ? next.integer(0) : 1;
    db_.prepare("INSERT INTO approval_templates(id, sort, enable, record_json) VALUES(?, ?, ?, ?) "
                "ON CONFLICT(id) DO UPDATE SET enable = excluded.enable, record_json = excluded.record_json")
        .bind(1, id)
        .bind(2, sort)
        .bind(3, enable)
        .bind(4, t.dump())
        .run();
    return t;
}

// Overwrites any id and times in the record and returns the completed copy, which the caller needs
// for later saves. It writes no parties, step or submission time, so a request shows up in the
// approver and copy lists only after `save`.
json ApprovalStore::create(json record) {
    // One clock reading serves both time fields and the column, so they agree to the millisecond.
    int64_t now = clock_.millis();
    record["id"] = new_id(clock_.seconds());
    record["createdAt"] = iso_millis(now);
    record["updatedAt"] = iso_millis(now);
    db_.prepare("INSERT INTO approval_requests(id, enterprise_id, applicant_id, status, created_at, record_json) "
                "VALUES(?, ?, ?, ?, ?, ?)")
        .bind(1, record["id"].get<std::string>())
        .bind(2, approval_text(record, "enterpriseId"))
        .bind(3, approval_text(record["applicant"], "id"))
        .bind(4, approval_text(record, "status"))
        .bind(5, now)
        .bind(6, record.dump())
        .run();
    return record;
}

std::optional<json> ApprovalStore::find(const std::string& id) {
    auto st = db_.prepare("SELECT record_json FROM approval_requests WHERE id = ?");
    st.bind(1, id_or_empty(id));
    if (!st.step()) return std::nullopt;
    return parse_record(st.text(0));
}

// Updates the row whose id the record carries; an unknown id updates none. The creation time,
// enterprise and applicant columns are not touched, so changing those in the record would leave
// the columns behind.
void ApprovalStore::save(const json& record) {
    // The status and the party rows must change together; otherwise a pending request could be
    // visible without the approvers it waits for.
    Transaction tx(db_);
    db_.prepare("UPDATE approval_requests SET status = ?, current_step = ?, submitted_at = ?, record_json = ? WHERE id = ?")
        .bind(1, approval_text(record, "status"))
        .bind(2, record.value("currentStepIndex", int64_t{0}))
        .bind(3, approval_time(record, "submittedAt"))
        .bind(4, record.dump())
        .bind(5, approval_text(record, "id"))
        .run();
    // Saving a draft leaves existing party rows as they are, so a query on parties has to check
    // the status itself if drafts must stay out.
    if (approval_text(record, "status") != "draft") write_parties(record);
    tx.commit();
}

// Rebuilds the party rows of a request from its record. The record must hold `steps` and `cc`, and
// each step `approvers` and `decisions`, because indexing a const JSON object with a missing key
// is undefined. `save` supplies the transaction around the delete and the inserts.
void ApprovalStore::write_parties(const json& record) {
    std::string id = approval_text(record, "id");
    // Clearing the old rows first keeps repeated saves from piling up duplicates and drops
    // approvers no longer in the record.
    db_.prepare("DELETE FROM approval_parties WHERE request_id = ?").bind(1, id).run();
    // Adds one row per person and place, so an approver named in two steps has two rows, each with
    // its own decision state.
    auto add = [&](const std::string& user, const char* role, int64_t step, std::optional<int64_t> decided) {
        auto st = db_.prepare("INSERT INTO approval_parties(request_id, user_id, role, step, decided_at) VALUES(?, ?, ?, ?, ?)");
        st.bind(1, id).bind(2, user).bind(3, role).bind(4, step);
        if (decided) st.bind(5, *decided);
        else st.bind_null(5);
        st.run();
    };
    const json& steps = record["steps"];
    for (size_t i = 0; i < steps.size(); ++i) {
        for (const auto& a : steps[i]["approvers"]) {
            std::string user = approval_text(a, "id");
            std::optional<int64_t> decided;
            for (const auto& d : steps[i]["decisions"]) {
                // A decision without a readable time still yields 0 rather than NULL, so the
                // approver counts as having decided. With several decisions by one approver in a
                // step, the last in the array wins.
                if (approval_text(d, "approverId") == user) decided = approval_time(d, "decidedAt");
            }
            add(user, "approver", static_cast<int64_t>(i), decided);
        }
    }
    // Copy recipients belong to no step and decide nothing; -1 can never equal an array index.
    for (const auto& c : record["cc"]) add(approval_text(c, "id"), "cc", -1, std::nullopt);
}

// Runs a condition twice, once for the total and once for the requested page. `where` and `order`
// are pasted into the SQL, so they must be fixed text from this class, with caller input passed
// only through the value lists.
ApprovalPage ApprovalStore::page_of(const std::string& where, const std::vector<Value>& values, const std::string& order,
                                    int64_t page, int64_t limit, const std::vector<Value>& order_values) {
    ApprovalPage out;
    // The count statement has no ORDER BY, which is why the values of the order text come in a
    // separate list: binding them there would exceed its placeholders.
    out.total = count_of(where, values);
    auto st = db_.prepare("SELECT r.record_json FROM approval_requests r WHERE " + where + " ORDER BY " + order +
                          " LIMIT ? OFFSET ?");
    int i = 1;
    // Placeholders are numbered in the order they appear in the SQL: condition, order, limit,
    // offset. For `decided_by` that makes enterprise 1, user 2, user again 3, limit 4 and offset
    // 5. The visit picks the `bind` overload for text or integer.
    for (const auto& v : values) std::visit([&](const auto& x) { st.bind(i++, x); }, v);
    for (const auto& v : order_values) std::visit([&](const auto& x) { st.bind(i++, x); }, v);
    st.bind(i, limit);
    // Pages count from 1: page 3 with a limit of 20 skips 40 rows.
    st.bind(i + 1, (page - 1) * limit);
    while (st.step()) out.items.push_back(parse_record(st.text(0)));
    return out;
}

int64_t ApprovalStore::count_of(const std::string& where, const std::vector<Value>& values) {
    auto st = db_.prepare("SELECT COUNT(*) FROM approval_requests r WHERE " + where);
    int i = 1;
    for (const auto& v : values) std::visit([&](const auto& x) { st.bind(i++, x); }, v);
    return st.step() ? st.integer(0) : 0;
}

namespace {
// The caller's undecided place in the request's current step.
constexpr const char* kDue =
    "r.enterprise_id = ? AND r.status = 'pending' AND EXISTS (SELECT 1 FROM approval_parties p WHERE "
    "p.request_id = r.id AND p.user_id = ? AND p.role = 'approver' AND p.step = r.current_step AND p.decided_at IS NULL)";
// Matches a decision in any step and whatever became of the request since, so finished requests
// stay in the list.
constexpr const char* kDecided =
    "r.enterprise_id = ? AND EXISTS (SELECT 1 FROM approval_parties p WHERE p.request_id = r.id AND p.user_id = ? "
    "AND p.role = 'approver' AND p.decided_at IS NOT NULL)";
// Needs the same two values in the same order as the neighbouring conditions: enterprise, then
// user.
constexpr const char* kApprover =
    "r.enterprise_id = ? AND r.status <> 'draft' AND EXISTS (SELECT 1 FROM approval_parties p WHERE "
    "p.request_id = r.id AND p.user_id = ? AND p.role = 'approver')";
constexpr const char* kCopied =
    "r.enterprise_id = ? AND r.status <> 'draft' AND EXISTS (SELECT 1 FROM approval_parties p WHERE "
    "p.request_id = r.id AND p.user_id = ? AND p.role = 'cc')";
}  // namespace

// `rowid` breaks ties between equal submission times; without it, rows could repeat or go missing
// between pages.
ApprovalPage ApprovalStore::due_for(const std::string& enterprise_id, const std::string& user_id, int64_t page, int64_t limit) {
    return page_of(kDue, {enterprise_id, user_id}, "r.submitted_at DESC, r.rowid DESC", page, limit);
}

// Sorts by the user's latest decision, so someone who decided steps 0 and 2 is placed by the later
// of the two. The sort subquery does not check the role, but copy rows have a NULL time, which MAX
// ignores. Its placeholder is the third, filled from the order values.
ApprovalPage ApprovalStore::decided_by(const std::string& enterprise_id, const std::string& user_id, int64_t page,
                                       int64_t limit) {
    return page_of(kDecided, {enterprise_id, user_id},
                   "(SELECT MAX(p.decided_at) FROM approval_parties p WHERE p.request_id = r.id AND p.user_id = ?) DESC, r.rowid DESC",
                   page, limit, {user_id});
}

ApprovalPage ApprovalStore::approver_of(const std::string& enterprise_id, const std::string& user_id, int64_t page,
                                        int64_t limit) {
    return page_of(kApprover, {enterprise_id, user_id}, "r.submitted_at DESC, r.rowid DESC", page, limit);
}

// Sorts by creation rather than submission, since drafts may have no submission time.
ApprovalPage ApprovalStore::mine(const std::string& enterprise_id, const std::string& user_id, const std::string& status,
                                 int64_t page, int64_t limit) {
    std::string where = "r.enterprise_id = ? AND r.applicant_id = ?";
    std::vector<Value> values{enterprise_id, user_id};
    // The added condition and its value go in together, keeping placeholders and values in step.
    if (!status.empty()) where += " AND r.status = ?", values.emplace_back(status);
    return page_of(where, values, "r.created_at DESC, r.rowid DESC", page, limit);
}

ApprovalPage ApprovalStore::copied_to(const std::string& enterprise_id, const std::string& user_id,
                                      const std::string& status, int64_t page, int64_t limit) {
    // The shared condition already uses two placeholders, so an optional status becomes the third.
    std::string where = kCopied;
    std::vector<Value> values{enterprise_id, user_id};
    if (!status.empty()) where += " AND r.status = ?", values.emplace_back(status);
    return page_of(where, values, "r.submitted_at DESC, r.rowid DESC", page, limit);
}

// Uses the same condition as `due_for`, so this number equals the total of that list.
int64_t ApprovalStore::count_due(const std::string& enterprise_id, const std::string& user_id) {
    return count_of(kDue, {enterprise_id, user_id});
}

// An empty user id counts all pending requests of the enterprise. With a user, at step 1 an
// undecided approver of step 2 counts, but one left undecided in step 0 does not. EXISTS tests for
// a match instead of joining, so a request counts once even if the user applied for it and
// approves several steps.
int64_t ApprovalStore::count_open(const std::string& enterprise_id, const std::string& user_id) {
    if (user_id.empty()) return count_of("r.enterprise_id = ? AND r.status = 'pending'", {enterprise_id});
    // An approver is still due while undecided in the current step or a later one.
    return count_of("r.enterprise_id = ? AND r.status = 'pending' AND (r.applicant_id = ? OR EXISTS (SELECT 1 FROM "
                    "approval_parties p WHERE p.request_id = r.id AND p.user_id = ? AND p.role = 'approver' AND "
                    "p.step >= r.current_step AND p.decided_at IS NULL))",
                    {enterprise_id, user_id, user_id});
}

// The applicant is not a party by virtue of applying, so callers that mean anyone involved must
// check that separately.
bool ApprovalStore::is_party(const std::string& request_id, const std::string& user_id) {
    auto st = db_.prepare("SELECT 1 FROM approval_parties WHERE request_id = ? AND user_id = ?");
    st.bind(1, request_id).bind(2, user_id);
    return st.step();
}

// The end is exclusive, so back-to-back periods never count a request twice: one submitted exactly
// at `to` falls into the next.
std::vector<json> ApprovalStore::submitted_between(const std::string& enterprise_id, int64_t from, int64_t to) {
    auto st = db_.prepare("SELECT record_json FROM approval_requests WHERE enterprise_id = ? AND status <> 'draft' "
                          "AND submitted_at >= ? AND submitted_at < ? ORDER BY submitted_at");
    st.bind(1, enterprise_id).bind(2, from).bind(3, to);
    std::vector<json> out;
    while (st.step()) out.push_back(parse_record(st.text(0)));
    return out;
}

void ApprovalStore::add_notice(const std::string& id, const std::string& user_id, const std::string& inbox_id,
                               const std::string& request_id) {
    db_.prepare("INSERT INTO approval_notices(id, user_id, inbox_id, request_id, created_at) VALUES(?, ?, ?, ?, ?)")
        .bind(1, id)
        .bind(2, user_id)
        .bind(3, inbox_id)
        .bind(4, request_id)
        .bind(5, clock_.millis())
        .run();
}

// Accepts either id because both may name the same notice. The user condition applies to both, so
// another user's notice id finds nothing.
std::optional<std::string> ApprovalStore::notice_inbox_id(const std::string& user_id, const std::string& id) {
    auto st = db_.prepare("SELECT inbox_id FROM approval_notices WHERE user_id = ? AND (id = ? OR inbox_id = ?)");
    st.bind(1, user_id).bind(2, id).bind(3, id);
    if (!st.step()) return std::nullopt;
    return st.text(0);
}

// Oldest first; `rowid` keeps insertion order for notices created in the same millisecond.
std::vector<std::string> ApprovalStore::notice_inbox_ids(const std::string& user_id) {
    auto st = db_.prepare("SELECT inbox_id FROM approval_notices WHERE user_id = ? ORDER BY created_at, rowid");
    st.bind(1, user_id);
    std::vector<std::string> out;
    while (st.step()) out.push_back(st.text(0));
    return out;
}

}  // namespace velnor::ds
