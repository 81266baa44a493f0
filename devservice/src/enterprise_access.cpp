/*
 * Decides what a member may do in an enterprise and builds the JSON and notices that go with it. A
 * caller first gets an EnterpriseCtx from enterprise_ctx, which proves active membership, then
 * hands it to the require_ checks, which throw ApiError 403 rather than return a result.
 * require_read and require_right both end in permissions_of and has_any, so role defaults, a
 * member's own list and "|" alternatives are resolved in one place. The enterprise's status is not
 * part of the context check; require_right or refuse_if_disabled adds it. The only state kept here
 * is the function that counts open approvals.
 */
#include "enterprise_access.hpp"

#include <set>

#include "realtime.hpp"
#include "store_inbox.hpp"
#include "store_users.hpp"

namespace velnor::ds {

namespace {
// The function-local static is built on first use, so it is ready whenever it is first asked for.
// It starts as an empty function, which open_approvals tests for.
OpenApprovals& open_approvals_counter() {
    static OpenApprovals count;
    return count;
}

// True when the list holds at least one of the "|"-separated codes.
// "employee.view|department.view" is cut at index 13, tested, then scanned again from 14. Entries
// that are not strings are skipped, and codes are compared whole, so "employee" does not match
// "employee.view".
bool has_any(const json& list, const std::string& codes) {
    size_t at = 0;
    while (at <= codes.size()) {
        size_t bar = codes.find('|', at);
        std::string one = codes.substr(at, bar == std::string::npos ? std::string::npos : bar - at);
        for (const auto& c : list)
            if (c.is_string() && c.get<std::string>() == one) return true;
        // The last code has no bar after it; it has been tested by now, so the scan ends here.
        if (bar == std::string::npos) break;
        at = bar + 1;
    }
    return false;
}
}  // namespace

bool is_enterprise_role(const std::string& role) {
    static const std::set<std::string> kRoles = {"owner", "admin", "dept_manager", "dept_admin", "manager", "employee"};
    return kRoles.count(role) > 0;
}

json role_permissions(const std::string& role) {
    if (role == "owner" || role == "admin") {
        return json::array({"employee.view", "employee.create", "employee.update", "employee.delete", "department.view",
                            "department.manage", "enterprise.view", "enterprise.manage"});
    }
    // Department managers may change departments but only look at employees.
    if (role == "dept_manager") return json::array({"employee.view", "department.view", "department.manage"});
    if (role == "dept_admin" || role == "manager") return json::array({"employee.view", "department.view"});
    // "employee" ends up here, and so does a role this table does not know: it gets the smallest
    // set, not an error.
    return json::array({"department.view"});
}

json permissions_of(const EnterpriseMemberRow& m) {
    // Tested before the stored list, so an override can never take rights away from an owner.
    if (m.role == "owner") return role_permissions("owner");
    if (m.permissions_json) {
        // Parsing with exceptions off yields a discarded value for bad text, which is not an
        // array, so the role's defaults apply. A stored empty array is still an array and leaves
        // the member with no rights at all.
        json j = json::parse(*m.permissions_json, nullptr, false);
        if (j.is_array()) return j;
    }
    return role_permissions(m.role);
}

bool member_has(const EnterpriseMemberRow& m, const std::string& code) { return has_any(permissions_of(m), code); }

EnterpriseCtx enterprise_ctx(EnterpriseStore& enterprises, const std::string& enterprise_id,
                             const std::string& user_id) {
    auto e = enterprises.find(enterprise_id);
    // The membership is looked up only once the enterprise is found; otherwise the empty optional
    // would be dereferenced.
    auto m = e ? enterprises.member(e->id, user_id) : std::nullopt;
    // One answer covers a missing enterprise, a missing membership and one that is not active. A
    // disabled enterprise passes, so that it can still be read.
    if (!e || !m || m->status != "active") throw ApiError{403, kNoEnterpriseAccess, "NOT_ENTERPRISE_MEMBER"};
    return {*e, *m};
}

void refuse_if_disabled(const EnterpriseRow& e) {
    if (e.status == "disabled") throw ApiError{403, "圈子已被禁用，无法执行此操作", "ENTERPRISE_DISABLED"};
}

void require_read(const EnterpriseCtx& c, const std::string& code) {
    if (!member_has(c.me, code)) throw ApiError{403, "无权限执行此操作", "FORBIDDEN"};
}

void require_right(const EnterpriseCtx& c, const std::string& code) {
    // The status comes first: in a disabled enterprise even a caller without the code gets
    // ENTERPRISE_DISABLED, not FORBIDDEN.
    refuse_if_disabled(c.e);
    require_read(c, code);
}

void require_owner(const EnterpriseCtx& c) {
    // owner() wants both the "owner" role and a match with the enterprise's owner_id; the role
    // alone is not enough.
    if (!c.owner()) throw ApiError{403, "仅圈主可以执行此操作", "NOT_OWNER"};
}

bool enterprise_open(const EnterpriseRow& e) { return e.status == "active" || e.status == "approved"; }

// Answers false where enterprise_ctx would throw, and is stricter: the enterprise itself must be
// open, not merely exist.
bool active_enterprise_member(EnterpriseStore& enterprises, const std::string& enterprise_id, const std::string& user_id) {
    auto e = enterprises.find(enterprise_id);
    if (!e || !enterprise_open(*e)) return false;
    auto m = enterprises.member(enterprise_id, user_id);
    return m && m->status == "active";
}

void check_room(EnterpriseStore& enterprises, const EnterpriseRow& e) {
    int64_t max = e.settings.value("maxMembers", int64_t{1000});
    // Only active members count. With the default of 1000, the join that would make member 1001 is
    // refused, as the count is already 1000.
    if (enterprises.active_count(e.id) >= max) throw ApiError{400, "圈子成员已达上限", "ENTERPRISE_FULL"};
}

// Replaces the counter for the whole process. The assignment takes no lock, so it belongs before
// any concurrent call to open_approvals.
void set_open_approvals(OpenApprovals count) { open_approvals_counter() = std::move(count); }

int64_t open_approvals(const std::string& enterprise_id, const std::string& user_id) {
    auto& count = open_approvals_counter();
    return count ? count(enterprise_id, user_id) : 0;
}

std::string display_name_of(const UserRow& u) { return u.nickname.empty() ? u.username : u.nickname; }

json user_brief(UserStore& users, const std::string& user_id) {
    auto u = users.find(user_id);
    // An unknown user still yields an object with the id, so callers must read the other keys with
    // a default, as employee_json does.
    if (!u) return json{{"id", user_id}};
    return json{{"id", u->id}, {"username", u->username}, {"nickname", display_name_of(*u)}, {"avatar", u->avatar}};
}

json enterprise_json(const EnterpriseRow& e, const EnterpriseMemberRow* m) {
    // The profile is the base and the fixed fields are written over it, so a profile key named
    // "id" or "status" cannot replace the real one.
    json j = e.profile.is_object() ? e.profile : json::object();
    j["id"] = e.id;
    j["name"] = e.name;
    j["logo"] = e.logo;
    j["status"] = e.status;
    j["enterpriseCode"] = e.code;
    j["ownerId"] = e.owner_id;
    j["createdBy"] = e.owner_id;
    // Scaled by 1000: a stored 1700000000 goes out as 1700000000000.
    j["createdAt"] = e.created_at * 1000;
    json settings = {{"allowPublicJoin", false}, {"requireApproval", true}, {"maxMembers", 1000}};
    // Stored keys replace defaults one by one. Stored {"maxMembers": 50} gives 50 with
    // allowPublicJoin false and requireApproval true. The default of 1000 has to agree with the
    // one in check_room.
    if (e.settings.is_object()) settings.update(e.settings);
    j["settings"] = settings;
    if (e.status == "rejected" || e.status == "disabled") j["rejectionReason"] = e.status_reason;
    if (j.contains("email")) j["contactEmail"] = j["email"];
    if (j.contains("phone")) j["contactPhone"] = j["phone"];
    // Without a membership the caller's role and permissions are left out entirely rather than
    // sent as null.
    if (m) {
        j["role"] = m->role;
        j["myRole"] = m->role;
        j["permissions"] = permissions_of(*m);
    }
    return j;
}

// Empty department and rank ids become null. isOwner follows the enterprise's owner_id, not the
// member's role, so the two can be told apart.
json employee_json(EnterpriseStore& enterprises, UserStore& users, const EnterpriseRow& e,
                   const EnterpriseMemberRow& m) {
    json u = user_brief(users, m.user_id);
    json j = {{"id", m.id},
              {"userId", m.user_id},
              {"enterpriseId", m.enterprise_id},
              {"user", u},
              {"username", u.value("username", "")},
              {"nickname", u.value("nickname", "")},
              {"avatar", u.value("avatar", "")},
              {"displayName", m.display_name},
              {"employeeNumber", m.employee_number},
              {"departmentId", m.department_id.empty() ? json(nullptr) : json(m.department_id)},
              {"rankId", m.rank_id.empty() ? json(nullptr) : json(m.rank_id)},
              {"role", m.role},
              {"status", m.status},
              {"isOwner", m.user_id == e.owner_id},
              {"joinDate", m.joined_at},
              {"invitedAt", m.invited_at ? json(m.invited_at) : json(nullptr)},
              {"createdAt", m.joined_at},
              {"updatedAt", m.updated_at}};
    // The department object is added only if the id still resolves; otherwise departmentId stands
    // alone. The rank below works the same way.
    if (!m.department_id.empty())
        if (auto d = enterprises.department(e.id, m.department_id)) j["department"] = {{"id", d->id}, {"name", d->name}};
    if (!m.rank_id.empty())
        if (auto r = enterprises.rank(e.id, m.rank_id)) j["rank"] = {{"id", r->id}, {"code", r->code}, {"name", r->name}};
    if (m.status == "rejected" || m.status == "resigned") j["reason"] = m.reason;
    return j;
}

void notify(EnterpriseDeps& d, const std::string& user_id, const std::string& type, const std::string& title,
            const std::string& body, json payload) {
    NewInboxItem n;
    n.type = type;
    n.title = title;
    n.body = body;
    n.payload = std::move(payload);
    // The item is stored before it is announced, and the frame carries the stored record, so a
    // client sees the same notice live and when it later reads the inbox.
    json item = d.inbox.to_json(d.inbox.create(user_id, n));
    d.realtime.push(user_id, d.realtime.frame("inbox_notification_created", {{"notification", item}}));
}

}  // namespace velnor::ds
