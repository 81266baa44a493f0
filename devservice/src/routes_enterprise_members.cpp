// Members of an enterprise: the list, invitations (to non-members only) and their answers, join
// links and the applications they bring, editing, removing and resigning members, and quitting.
// Never: "owner" through a form, the owner changed or removed, the owner's membership edited by
// another, resigning oneself.
#include <set>

#include "enterprise_access.hpp"
#include "realtime.hpp"
#include "store_users.hpp"
#include "validation.hpp"

namespace velnor::ds {

namespace {

// Moves a person's membership row between states over HTTP. An invitation goes from pending to
// active or rejected, an application from applying to active or rejected, and leaving turns the
// row to resigned. Handlers under an enterprise id load the caller's context first and, except for
// quitting, check a right; invitation answers search the caller's own pending rows, and join links
// start from a token. The three ways to become active all go through join_now. Rows are written
// before anyone is notified, so a message never announces a change that failed to store.
const std::set<std::string> kMemberStatuses = {"active", "applying", "pending", "rejected", "resigned"};

// A role a form may set: the six but owner.
std::string form_role(const json& b, const std::string& fallback) {
    // The fallback depends on the caller: an invitation passes "employee", an edit passes the
    // member's current role, so an edit form without a role changes nothing.
    std::string role = text_field(b, "role");
    if (role.empty()) return fallback;
    // Tested ahead of the general role check so that "owner" gets its own error code. Because only
    // the form's text is tested, a fallback of "owner" still passes, which is how an owner can
    // save their own profile.
    if (role == "owner") throw ApiError{400, "不能通过此操作设置圈主", "OWNER_ROLE_REFUSED"};
    if (!is_enterprise_role(role)) throw ApiError{400, "成员身份无效", "INVALID_ROLE"};
    return role;
}

// A department or rank id of this enterprise, or empty; an unknown one is refused.
std::string org_ref(EnterpriseStore& enterprises, const std::string& eid, const json& b, const char* key) {
    // An empty result means "no department" or "no rank" and is stored as such by the callers.
    std::string id = text_field(b, key);
    if (id.empty()) return "";
    // The key picks the lookup: "departmentId" searches departments and any other key searches
    // ranks. Wrapping it in std::string matters, because == on two char pointers would compare
    // addresses instead of text.
    bool found = std::string(key) == "departmentId" ? enterprises.department(eid, id).has_value()
                                                     : enterprises.rank(eid, id).has_value();
    if (!found) throw ApiError{400, std::string(key) == "departmentId" ? "小组不存在" : "头衔不存在", "INVALID_REFERENCE"};
    return id;
}

// Looks the member up within the caller's enterprise, so the member id in a path is not taken
// alone. It returns a copy: edits to it last only once put_member is called. It accepts a row in
// any status, which is why each caller tests the status it needs next.
EnterpriseMemberRow target_of(EnterpriseStore& enterprises, const EnterpriseCtx& c, const std::string& member_id) {
    auto m = enterprises.member_by_id(c.e.id, member_id);
    if (!m) throw ApiError{404, "成员不存在", "MEMBER_NOT_FOUND"};
    return *m;
}

// Either sign is enough, the role on the row or the owner id on the enterprise, so the owner stays
// protected even if the two disagree.
bool is_owner_member(const EnterpriseRow& e, const EnterpriseMemberRow& m) {
    return m.role == "owner" || m.user_id == e.owner_id;
}

// Removing and resigning: an active member who is neither the owner nor the caller.
void check_removable(const EnterpriseCtx& c, const EnterpriseMemberRow& t) {
    // Status comes first, so a pending or resigned row answers 400 before the ownership and self
    // tests can answer 403.
    if (t.status != "active") throw ApiError{400, "该成员不在职", "MEMBER_NOT_ACTIVE"};
    if (is_owner_member(c.e, t)) throw ApiError{403, "不能移除圈主", "OWNER_PROTECTED"};
    if (t.user_id == c.me.user_id) throw ApiError{403, "不能对自己执行此操作", "SELF_REFUSED"};
}

// Gives an empty string when the user no longer exists, so message texts can be built without
// another check.
std::string name_of(UserStore& users, const std::string& id) {
    auto u = users.find(id);
    return u ? display_name_of(*u) : "";
}

// Shared by plain removal and formal resignation, which must both run check_removable before it.
// The row is kept with its new status, not deleted, so a later invitation or application finds it
// and reuses its id. The member arrives by value, so the caller's copy still reads "active"
// afterwards.
void resign(EnterpriseDeps& d, const EnterpriseCtx& c, EnterpriseMemberRow t, const std::string& reason) {
    t.status = "resigned";
    t.reason = reason;
    d.enterprises.put_member(t);
    json payload = {{"enterpriseId", c.e.id}, {"enterpriseName", c.e.name}, {"operatorName", name_of(d.users, c.me.user_id)}};
    // Plain removal passes an empty reason, and the payload then has no "reason" key at all.
    if (!reason.empty()) payload["reason"] = reason;
    notify(d, t.user_id, "enterprise.removed", "您已被移出圈子", "您已被移出圈子「" + c.e.name + "」", payload);
}

// Used both for the caller's invitation list and for the realtime frame, so the two carry the same
// shape. Some values appear twice, as "id" and "invitationId" or nested and flat for the
// enterprise; dropping either form changes what clients receive. The invitation id is the
// membership row's id, and the accept and reject routes match on it.
json invitation_json(UserStore& users, const EnterpriseRow& e, const EnterpriseMemberRow& m) {
    json inviter = user_brief(users, m.invited_by);
    return {{"id", m.id},
            {"invitationId", m.id},
            {"enterpriseId", e.id},
            {"enterprise", {{"id", e.id}, {"name", e.name}, {"logo", e.logo}}},
            {"enterpriseName", e.name},
            {"enterpriseLogo", e.logo},
            {"inviter", inviter},
            {"inviterName", inviter.value("nickname", "")},
            {"invitedAt", m.invited_at},
            {"role", m.role},
            {"status", m.status}};
}

// The single step that makes a row active, used by accepting, by approval and by applying where no
// approval is needed. check_room runs before anything is written, so if it throws the stored row
// keeps its old status. The reason is cleared so that an earlier rejection or removal does not
// stay attached to an active member. It changes its own copy, so callers that need the new state
// must read the row again.
void join_now(EnterpriseStore& enterprises, const EnterpriseRow& e, EnterpriseMemberRow m) {
    check_room(enterprises, e);
    m.status = "active";
    m.joined_at = enterprises.clock().millis();
    m.reason.clear();
    enterprises.put_member(m);
}

}  // namespace

// Handlers that send notifications capture a copy of the dependencies and are mutable, since a
// captured copy is otherwise const and resign takes a non-const reference. The others capture just
// the stores they use.
void add_enterprise_member_routes(Routes r, EnterpriseDeps d) {
    EnterpriseStore& enterprises = d.enterprises;
    UserStore& users = d.users;

    // ---- the list ----

    // ?page&pageSize&role&status ("" = every status)
    r.api.add("GET", "/api/v1/enterprises/:id/employees", Access::Authenticated, [&enterprises, &users](Request& req) {
        auto c = enterprise_ctx(enterprises, req.params["id"], req.caller->user_id);
        require_read(c, "employee.view");
        // Leaving the parameter out lists active members, while an empty value lifts the filter.
        std::string status = req.query_value("status", "active");
        // "inactive" is accepted as another word for the stored status "resigned" and must be
        // mapped before the check below, which does not know it.
        if (status == "inactive") status = "resigned";
        if (!status.empty() && !kMemberStatuses.count(status)) throw ApiError{400, "请求参数错误", "INVALID_STATUS"};
        std::string role = req.query_value("role");
        int64_t page = req.query_int("page", 1, 1, 1'000'000);
        int64_t size = req.query_int("pageSize", 20, 1, 10000);
        json list = json::array();
        int64_t total = 0;
        for (const auto& m : enterprises.members(c.e.id, status)) {
            if (!role.empty() && m.role != role) continue;
            // Counts each match, including those off the page, so total covers the whole filtered
            // list. With page 2 and size 20, the first 20 matches see 0 to 19, all below 20, and
            // are skipped; the 21st sees 20 and is added. Once the list holds 20 rows, the rest
            // are only counted. The increment has to stay in the first operand, which is evaluated
            // for each match.
            if (total++ < (page - 1) * size || static_cast<int64_t>(list.size()) >= size) continue;
            list.push_back(employee_json(enterprises, users, c.e, m));
        }
        return ok(json{{"list", list}, {"total", total}, {"page", page}, {"pageSize", size}}, "获取成功");
    });

    // ---- invitations ----

    // {userId, departmentId?, rankId?, role?}: only to non-members, only while the enterprise is open.
    r.api.add("POST", "/api/v1/enterprises/:id/employees", Access::Authenticated, [d](Request& req) mutable {
        json b = req.json_body();
        auto c = enterprise_ctx(d.enterprises, req.params["id"], req.caller->user_id);
        require_right(c, "employee.create");
        if (!enterprise_open(c.e)) throw ApiError{400, "圈子当前状态不可邀请成员", "ENTERPRISE_NOT_OPEN"};
        auto u = d.users.find(text_field(b, "userId"));
        if (!u) throw ApiError{404, "用户不存在", "USER_NOT_FOUND"};
        std::string role = form_role(b, "employee");
        std::string dept = org_ref(d.enterprises, c.e.id, b, "departmentId");
        std::string rank = org_ref(d.enterprises, c.e.id, b, "rankId");
        // A row in "rejected" or "resigned" passes the three tests below, so someone who declined
        // or left can be invited again.
        auto had = d.enterprises.member(c.e.id, u->id);
        if (had && had->status == "active") throw ApiError{400, "该用户已是圈子成员", "ALREADY_MEMBER"};
        if (had && had->status == "pending") throw ApiError{400, "已邀请该用户，等待对方确认", "ALREADY_INVITED"};
        if (had && had->status == "applying") throw ApiError{400, "该用户已申请加入，请处理其申请", "ALREADY_APPLYING"};
        EnterpriseMemberRow m{c.e.id, u->id, role, "pending", 0};
        // Keeps the old row's id, while the other fields start fresh: an earlier display name,
        // employee number or reason is not carried into the new invitation.
        if (had) m.id = had->id;
        m.department_id = dept;
        m.rank_id = rank;
        m.invited_by = c.me.user_id;
        m.invited_at = d.enterprises.clock().millis();
        d.enterprises.put_member(m);
        // Read back because a first invitation has no id set here, and the id is needed in the
        // notification, the realtime frame and the answer.
        auto saved = *d.enterprises.member(c.e.id, u->id);
        json inv = invitation_json(d.users, c.e, saved);
        notify(d, u->id, "enterprise.invitation", "圈子邀请", c.e.name + " 邀请你加入",
               {{"enterpriseId", c.e.id}, {"enterpriseName", c.e.name}, {"invitationId", saved.id},
                {"inviterName", inv["inviterName"]}});
        // The same invitation goes out twice: the notification carries a short payload, the
        // realtime frame the full invitation object.
        d.realtime.push(u->id, d.realtime.frame("enterprise_invitation", inv));
        return ok(employee_json(d.enterprises, d.users, c.e, saved), "邀请已发送");
    });

    r.api.add("GET", "/api/v1/enterprises/invitations", Access::Authenticated, [&enterprises, &users](Request& req) {
        json list = json::array();
        // The pairs hold the enterprise and the caller's row in it, and only "pending" rows count
        // as invitations; the caller's own applications are "applying" and do not show here.
        for (const auto& [e, m] : enterprises.of_user_in(req.caller->user_id, "pending"))
            list.push_back(invitation_json(users, e, m));
        return ok(list, "获取成功");
    });

    // Accepting where joining is barred answers `shouldReject` so the client can decline it.
    r.api.add("POST", "/api/v1/enterprises/invitations/:invitationId/accept", Access::Authenticated,
              [&enterprises](Request& req) {
                  // Searching only the caller's own pending rows doubles as the permission check:
                  // an id that belongs to someone else, or was already answered, ends in the same
                  // 404.
                  for (const auto& [e, m] : enterprises.of_user_in(req.caller->user_id, "pending")) {
                      if (m.id != req.params["invitationId"]) continue;
                      // The row stays pending when this throws, so the client can still call the
                      // reject route for it.
                      if (!enterprise_open(e))
                          throw ApiError{400, "圈子当前状态无法加入圈子", "ENTERPRISE_NOT_JOINABLE", {{"shouldReject", true}}};
                      join_now(enterprises, e, m);
                      return ok(json{{"enterpriseId", e.id}, {"status", "active"}}, "已加入圈子");
                  }
                  throw ApiError{404, "邀请不存在或已处理", "INVITATION_NOT_FOUND"};
              });

    r.api.add("POST", "/api/v1/enterprises/invitations/:invitationId/reject", Access::Authenticated,
              [&enterprises](Request& req) {
                  // The body is optional here; an empty one becomes an empty object instead of
                  // reaching the parser.
                  json b = req.body.empty() ? json::object() : req.json_body();
                  auto reason = bounded_text(b, "reason", 500);
                  // Bound by value, unlike in accept, because the row is changed in place before
                  // it is stored.
                  for (auto [e, m] : enterprises.of_user_in(req.caller->user_id, "pending")) {
                      if (m.id != req.params["invitationId"]) continue;
                      m.status = "rejected";
                      m.reason = reason.value_or("");
                      enterprises.put_member(m);
                      return ok(json{{"enterpriseId", e.id}, {"status", "rejected"}}, "已拒绝邀请");
                  }
                  throw ApiError{404, "邀请不存在或已处理", "INVITATION_NOT_FOUND"};
              });

    r.api.add("POST", "/api/v1/enterprises/:id/invitations/:memberId/cancel", Access::Authenticated,
              [&enterprises](Request& req) {
                  auto c = enterprise_ctx(enterprises, req.params["id"], req.caller->user_id);
                  require_right(c, "employee.delete");
                  auto t = target_of(enterprises, c, req.params["memberId"]);
                  // Limits this route to open invitations. Without it, the delete below would
                  // erase active members and skip the owner and self checks.
                  if (t.status != "pending") throw ApiError{400, "邀请不存在或已处理", "NOT_INVITED"};
                  // Deletes the row outright, so nothing remains of the invitation, nor of an
                  // earlier membership whose row it had reused. The key is the user id, not the
                  // member id from the path.
                  enterprises.delete_member(c.e.id, t.user_id);
                  return ok(nullptr, "已取消邀请");
              });

    // ---- editing, removing, resigning ----

    r.api.add("PUT", "/api/v1/enterprises/:id/employees/:memberId", Access::Authenticated,
              [&enterprises, &users](Request& req) {
                  json b = req.json_body();
                  auto c = enterprise_ctx(enterprises, req.params["id"], req.caller->user_id);
                  require_right(c, "employee.update");
                  auto t = target_of(enterprises, c, req.params["memberId"]);
                  if (t.status != "active") throw ApiError{400, "该成员不在职", "MEMBER_NOT_ACTIVE"};
                  bool target_owner = is_owner_member(c.e, t);
                  // An owner may edit their own profile here; other members are refused even if
                  // they hold the update right.
                  if (target_owner && !c.owner()) throw ApiError{403, "只有圈主可以编辑圈主的资料", "OWNER_PROTECTED"};
                  std::string role = form_role(b, t.role);
                  // Reached when the owner edits themselves. With no role in the form, form_role
                  // returns the current one and this passes; sending "admin" differs and is
                  // refused.
                  if (target_owner && role != t.role) throw ApiError{403, "圈主的身份不能修改", "OWNER_PROTECTED"};
                  t.role = role;
                  // A missing optional leaves the stored value as it was, whereas text that trims
                  // to nothing is stored as empty.
                  if (auto v = bounded_text(b, "displayName", 50)) t.display_name = trim(*v);
                  if (auto v = bounded_text(b, "employeeNumber", 50)) t.employee_number = trim(*v);
                  // The key's presence decides: left out, the department stays; sent as an empty
                  // string, it is cleared; an unknown id is refused before anything is stored.
                  if (b.contains("departmentId")) t.department_id = org_ref(enterprises, c.e.id, b, "departmentId");
                  if (b.contains("rankId")) t.rank_id = org_ref(enterprises, c.e.id, b, "rankId");
                  enterprises.put_member(t);
                  return ok(employee_json(enterprises, users, c.e, t), "更新成功");
              });

    r.api.add("DELETE", "/api/v1/enterprises/:id/employees/:memberId", Access::Authenticated, [d](Request& req) mutable {
        auto c = enterprise_ctx(d.enterprises, req.params["id"], req.caller->user_id);
        require_right(c, "employee.delete");
        auto t = target_of(d.enterprises, c, req.params["memberId"]);
        check_removable(c, t);
        // No reason is asked for on this route, so any reason left on the row is overwritten with
        // an empty one.
        resign(d, c, t, "");
        return ok(nullptr, "已移除成员");
    });

    // {resignDate, reason}
    r.api.add("POST", "/api/v1/admin/enterprises/:id/employees/:memberId/resign", Access::Authenticated,
              [d](Request& req) mutable {
                  json b = req.json_body();
                  auto c = enterprise_ctx(d.enterprises, req.params["id"], req.caller->user_id);
                  require_right(c, "employee.delete");
                  auto t = target_of(d.enterprises, c, req.params["memberId"]);
                  check_removable(c, t);
                  auto reason = bounded_text(b, "reason", 500);
                  // Whitespace alone counts as no reason. The test runs before resign, so a
                  // refused request changes nothing.
                  if (!reason || trim(*reason).empty()) throw ApiError{400, "请选择退出原因", "REASON_REQUIRED"};
                  resign(d, c, t, trim(*reason));
                  return ok(nullptr, "办理退出成功");
              });

    // A member leaves on their own; the owner must hand the enterprise over first.
    r.api.add("POST", "/api/v1/enterprises/:id/quit", Access::Authenticated, [d](Request& req) mutable {
        auto c = enterprise_ctx(d.enterprises, req.params["id"], req.caller->user_id);
        // Uses the same two-way owner test as removal, so the enterprise cannot be left with an
        // owner who is no longer an active member.
        if (is_owner_member(c.e, c.me)) throw ApiError{400, "圈主需先转让圈子才能退出", "OWNER_CANNOT_QUIT"};
        EnterpriseMemberRow me = c.me;
        me.status = "resigned";
        d.enterprises.put_member(me);
        std::string who = name_of(d.users, me.user_id);
        // Goes to the user named by the enterprise's owner id, not to every admin.
        notify(d, c.e.owner_id, "enterprise.quit", "成员退出", who + " 已退出圈子「" + c.e.name + "」",
               {{"enterpriseId", c.e.id}, {"enterpriseName", c.e.name}, {"quitUserName", who}});
        return ok(nullptr, "已退出圈子");
    });

    // ---- join links and applications ----

    r.api.add("POST", "/api/v1/enterprises/:id/join-links", Access::Authenticated, [&enterprises](Request& req) {
        auto c = enterprise_ctx(enterprises, req.params["id"], req.caller->user_id);
        require_right(c, "employee.create");
        if (c.e.status != "active") throw ApiError{400, "圈子当前状态不可生成申请二维码", "ENTERPRISE_NOT_ACTIVE"};
        // Public joining is off unless the setting is present and true. Applying tests it again,
        // so links handed out earlier stop working once it is turned off.
        if (!c.e.settings.value("allowPublicJoin", false))
            throw ApiError{400, "圈子未开启扫码加入", "PUBLIC_JOIN_OFF"};
        return ok(json{{"token", enterprises.add_join_link(c.e.id, c.me.user_id)}}, "生成成功");
    });

    r.api.add("GET", "/api/v1/enterprises/join-links/:token/info", Access::Authenticated,
              [&enterprises](Request& req) {
                  auto eid = enterprises.join_link_enterprise(req.params["token"]);
                  // An unknown token and a link whose enterprise is gone both end in the same 404.
                  auto e = eid ? enterprises.find(*eid) : std::nullopt;
                  if (!e) throw ApiError{404, "二维码无效或已失效", "JOIN_LINK_NOT_FOUND"};
                  auto m = enterprises.member(e->id, req.caller->user_id);
                  // A resigned member is shown as "none", like a stranger, since both may apply.
                  // The && binds tighter than ?:, so the status is read only when a row exists.
                  std::string state = m && m->status != "resigned" ? m->status : "none";
                  json out = {{"enterprise",
                               {{"id", e->id}, {"name", e->name}, {"logo", e->logo},
                                {"memberCount", enterprises.active_count(e->id)}, {"status", e->status}}},
                              {"applicationStatus", state}};
                  if (m && m->status == "rejected") out["employee"] = {{"rejectReason", m->reason}};
                  return ok(out, "获取成功");
              });

    r.api.add("POST", "/api/v1/enterprises/join-links/:token/apply", Access::Authenticated, [d](Request& req) mutable {
        auto eid = d.enterprises.join_link_enterprise(req.params["token"]);
        auto e = eid ? d.enterprises.find(*eid) : std::nullopt;
        if (!e) throw ApiError{404, "二维码无效或已失效", "JOIN_LINK_NOT_FOUND"};
        if (e->status != "active") throw ApiError{400, "圈子当前状态不可申请加入", "ENTERPRISE_NOT_ACTIVE"};
        if (!e->settings.value("allowPublicJoin", false)) throw ApiError{400, "圈子未开启扫码加入", "PUBLIC_JOIN_OFF"};
        const std::string& me = req.caller->user_id;
        auto had = d.enterprises.member(e->id, me);
        // The three refusals leave only new, rejected and resigned users. A pending invitation
        // must be answered through its own route, otherwise applying would overwrite the role and
        // inviter set in it.
        if (had && had->status == "active") throw ApiError{400, "你已是圈子成员", "ALREADY_MEMBER"};
        if (had && had->status == "applying") throw ApiError{400, "申请已提交，等待审核", "ALREADY_APPLYING"};
        if (had && had->status == "pending")
            throw ApiError{400, "你已收到圈子邀请，请在邀请列表中处理", "ALREADY_INVITED"};
        EnterpriseMemberRow m{e->id, me, "employee", "applying", 0};
        // As with invitations, a returning user's row keeps its id and is otherwise filled anew,
        // always with the role "employee".
        if (had) m.id = had->id;
        m.invited_at = d.enterprises.clock().millis();
        // Approval is required unless the setting is explicitly false. The direct path stores the
        // row inside join_now and sends no notification.
        if (!e->settings.value("requireApproval", true)) {
            join_now(d.enterprises, *e, m);
            return ok(json{{"status", "active"}}, "已加入圈子");
        }
        d.enterprises.put_member(m);
        // Read back for its id, which reviewers need to approve or reject and which the applicant
        // receives too.
        auto saved = *d.enterprises.member(e->id, me);
        std::string who = name_of(d.users, me);
        // Each active owner and admin gets a message, so one application can produce several.
        for (const auto& x : d.enterprises.members(e->id, "active")) {
            if (x.role != "owner" && x.role != "admin") continue;
            notify(d, x.user_id, "approval.turn", "入圈申请", who + " 申请加入「" + e->name + "」",
                   {{"kind", "enterprise.join_application"}, {"enterpriseId", e->id}, {"enterpriseName", e->name},
                    {"applicantName", who}, {"memberId", saved.id}});
        }
        return ok(json{{"status", "applying"}, {"memberId", saved.id}}, "申请已提交");
    });

    r.api.add("POST", "/api/v1/enterprises/:id/employees/:memberId/approve", Access::Authenticated,
              [&enterprises, &users](Request& req) {
                  auto c = enterprise_ctx(enterprises, req.params["id"], req.caller->user_id);
                  require_right(c, "employee.create");
                  auto t = target_of(enterprises, c, req.params["memberId"]);
                  // Guards against answering twice: after one reviewer has decided, the row is no
                  // longer "applying" and a second answer gets a 400.
                  if (t.status != "applying") throw ApiError{400, "申请不存在或已处理", "NOT_APPLYING"};
                  if (c.e.status != "active") throw ApiError{400, "圈子当前状态不可加入", "ENTERPRISE_NOT_ACTIVE"};
                  join_now(enterprises, c.e, t);
                  // Read again because join_now changed a copy; t would still say "applying" here.
                  return ok(employee_json(enterprises, users, c.e, *enterprises.member(c.e.id, t.user_id)), "已通过申请");
              });

    r.api.add("POST", "/api/v1/enterprises/:id/employees/:memberId/reject", Access::Authenticated,
              [&enterprises](Request& req) {
                  json b = req.body.empty() ? json::object() : req.json_body();
                  auto c = enterprise_ctx(enterprises, req.params["id"], req.caller->user_id);
                  require_right(c, "employee.create");
                  auto t = target_of(enterprises, c, req.params["memberId"]);
                  if (t.status != "applying") throw ApiError{400, "申请不存在或已处理", "NOT_APPLYING"};
                  t.status = "rejected";
                  // Kept on the row and shown to the applicant as the reject reason when they open
                  // the join link again. Without a reason it is empty.
                  t.reason = trim(bounded_text(b, "reason", 500).value_or(""));
                  enterprises.put_member(t);
                  return ok(nullptr, "已拒绝申请");
              });
}

}  // namespace velnor::ds
