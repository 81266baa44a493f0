// Handing an enterprise over and cancelling it. A transfer: the owner, an "enterprise_transfer"
// token, a verified admin as recipient, none pending and no open approvals of the owner here; it
// lasts 7 days and takes effect when the recipient accepts. A cancellation: the owner's
// application (10 to 500 characters, one pending at a time) that the service's administrators
// review; the deletion itself is in routes_enterprise.cpp.
#include "codes.hpp"
#include "enterprise_access.hpp"
#include "realtime.hpp"
#include "store_users.hpp"
#include "validation.hpp"

namespace velnor::ds {

namespace {

// One confirmed channel is enough. The admin list and the transfer request share this test, so an
// admin listed as "verified" passes the same check when chosen as recipient.
bool verified(const UserRow& u) { return u.email_verified || u.phone_verified; }

// A user who can't be found gives an empty object instead of an error, so a transfer can still be
// shown; the plain fromUserId and toUserId beside it keep the ids.
json snapshot(UserStore& users, const std::string& id) {
    auto u = users.find(id);
    if (!u) return json::object();
    return {{"id", u->id}, {"username", u->username}, {"nickname", u->nickname}, {"avatar", u->avatar}};
}

// The names, logo and avatars are read from the current rows at each call, so they follow later
// renames. The caller must pass the enterprise that t belongs to, since the two are not compared.
json transfer_json(UserStore& users, const EnterpriseRow& e, const TransferRow& t) {
    return {{"id", t.id},
            {"enterpriseId", t.enterprise_id},
            {"enterpriseSnapshot", {{"name", e.name}, {"logo", e.logo}}},
            {"fromUserId", t.from_user_id},
            {"fromUserSnapshot", snapshot(users, t.from_user_id)},
            {"toUserId", t.to_user_id},
            {"toUserSnapshot", snapshot(users, t.to_user_id)},
            {"status", t.status},
            {"createdAt", t.created_at},
            {"expiresAt", t.expires_at}};
}

// A reviewed_at of 0 stands for "not reviewed yet" and goes out as null, so a client can't take it
// for a real time in 1970.
json cancellation_json(const CancellationRow& c) {
    return {{"id", c.id},
            {"status", c.status},
            {"reason", c.reason},
            {"createdAt", c.created_at},
            {"reviewedAt", c.reviewed_at ? json(c.reviewed_at) : json(nullptr)},
            {"reviewNote", c.review_note}};
}

// The pending transfer offered to the caller for this enterprise.
std::pair<EnterpriseRow, TransferRow> offered(EnterpriseStore& enterprises, const std::string& eid,
                                              const std::string& me) {
    auto e = enterprises.find(eid);
    // An unknown enterprise leaves t empty, so a set t implies a set e and both can be
    // dereferenced in the return.
    auto t = e ? enterprises.pending_transfer(e->id) : std::nullopt;
    // An unknown enterprise, no pending transfer and a transfer offered to somebody else get the
    // same 404, so the answer doesn't tell an outsider that an offer exists.
    if (!t || t->to_user_id != me) throw ApiError{404, "转让请求不存在或已处理", "TRANSFER_NOT_FOUND"};
    return {*e, *t};
}

}  // namespace

// Several handlers hold references to the stores and run long after this function has returned, so
// the stores must outlive the registered routes.
void add_enterprise_transfer_routes(Routes r, EnterpriseDeps d) {
    EnterpriseStore& enterprises = d.enterprises;
    UserStore& users = d.users;

    // Candidate owners: the active admins.
    r.api.add("GET", "/api/v1/enterprises/:id/admins", Access::Authenticated, [&enterprises, &users](Request& req) {
        auto c = enterprise_ctx(enterprises, req.params["id"], req.caller->user_id);
        require_owner(c);
        json list = json::array();
        for (const auto& m : enterprises.members(c.e.id, "active")) {
            // The user is looked up for admins alone; other roles become nullopt, and the one skip
            // below also covers an admin whose user row is missing.
            auto u = m.role == "admin" ? users.find(m.user_id) : std::nullopt;
            if (!u) continue;
            // Unverified admins are listed too, marked by accountStatus, although the transfer
            // request refuses them. The "id" is the user id that toUserId expects; "memberId" is
            // the id of the membership row.
            list.push_back({{"id", u->id}, {"memberId", m.id}, {"avatar", u->avatar}, {"username", u->username},
                            {"nickname", u->nickname}, {"email", u->email},
                            {"accountStatus", verified(*u) ? "verified" : "unverified"}});
        }
        return ok(list, "获取成功");
    });

    // {toUserId, operationToken, fromUserChoice {leaveEnterprise, newDepartmentId, newPositionId, newRankId}}
    r.api.add("POST", "/api/v1/enterprises/:id/transfer", Access::Authenticated, [d](Request& req) mutable {
        json b = req.json_body();
        const std::string& me = req.caller->user_id;
        auto c = enterprise_ctx(d.enterprises, req.params["id"], me);
        require_owner(c);
        refuse_if_disabled(c.e);
        if (c.e.status == "rejected")
            throw ApiError{400, "被拒绝的圈子无法转让，请先重新申请并通过审核", "ENTERPRISE_REJECTED"};
        std::string to = text_field(b, "toUserId");
        auto target = d.enterprises.member(c.e.id, to);
        auto u = d.users.find(to);
        // A missing, inactive or non-admin member, an unknown user and the owner themselves share
        // one code. The verification test comes after it because it dereferences u.
        if (!target || target->status != "active" || target->role != "admin" || !u || to == me)
            throw ApiError{400, "只能转让给已验证的圈子管理", "INVALID_RECIPIENT"};
        // The text matches the previous error; the separate code lets a client tell an unverified
        // admin from someone who can't be a recipient at all.
        if (!verified(*u)) throw ApiError{400, "只能转让给已验证的圈子管理", "RECIPIENT_UNVERIFIED"};
        // Accept, reject and cancel find the transfer by enterprise, not by transfer id, so a
        // second pending one would make them ambiguous.
        if (d.enterprises.pending_transfer(c.e.id)) throw ApiError{400, "已有进行中的转让请求", "TRANSFER_PENDING"};
        if (open_approvals(c.e.id, me) > 0)
            throw ApiError{400, "你在当前圈子还有待审批流程，请先处理后再转让", "OPEN_APPROVALS"};
        // A missing or malformed choice counts as empty: the old owner then stays as an admin with
        // department and rank unchanged.
        json choice = b.contains("fromUserChoice") && b["fromUserChoice"].is_object() ? b["fromUserChoice"] : json::object();
        // The choice is rebuilt from checked values instead of storing the client's object,
        // because acceptance applies it later without checking it again.
        json kept = {{"leaveEnterprise", bool_field(choice, "leaveEnterprise", false)}};
        for (const char* key : {"newDepartmentId", "newRankId"}) {
            std::string id = text_field(choice, key);
            if (id.empty()) continue;
            // The lookup is tied to this enterprise, so a department or rank id belonging to
            // another one is refused.
            bool found = std::string(key) == "newDepartmentId" ? d.enterprises.department(c.e.id, id).has_value()
                                                                : d.enterprises.rank(c.e.id, id).has_value();
            if (!found) throw ApiError{400, "所选小组或头衔不存在", "INVALID_REFERENCE"};
            kept[key] = id;
        }
        // The token comes after the other checks, so a request refused for, say, an unverified
        // recipient leaves it untouched and the owner can try again with it. Nothing is written
        // before it passes.
        if (!d.operations.take(me, "enterprise_transfer", trim(text_field(b, "operationToken"))))
            throw ApiError{403, "操作验证已失效，请重新验证", "OPERATION_TOKEN_INVALID"};
        // The id goes in empty; the response and the notification use the row that comes back,
        // which carries the id and the times.
        TransferRow t = d.enterprises.add_transfer({"", c.e.id, me, to, "pending", kept});
        json body = transfer_json(d.users, c.e, t);
        std::string from = display_name_of(*d.users.find(me));
        notify(d, to, "enterprise.transfer.request", "圈子转让请求", from + " 想将圈子「" + c.e.name + "」转让给你",
               {{"enterpriseId", c.e.id}, {"enterpriseName", c.e.name}, {"fromUserName", from}, {"transferId", t.id}});
        return ok(body, "转让请求已发送");
    });

    r.api.add("GET", "/api/v1/enterprises/:id/transfer", Access::Authenticated, [&enterprises, &users](Request& req) {
        auto c = enterprise_ctx(enterprises, req.params["id"], req.caller->user_id);
        require_owner(c);
        auto t = enterprises.pending_transfer(c.e.id);
        // Having no pending transfer is a normal answer here, null with success, whereas
        // cancelling without one is a 404.
        return ok(t ? transfer_json(users, c.e, *t) : json(nullptr), "获取成功");
    });

    r.api.add("POST", "/api/v1/enterprises/:id/transfer/cancel", Access::Authenticated, [d](Request& req) mutable {
        auto c = enterprise_ctx(d.enterprises, req.params["id"], req.caller->user_id);
        require_owner(c);
        auto t = d.enterprises.pending_transfer(c.e.id);
        if (!t) throw ApiError{404, "没有进行中的转让请求", "TRANSFER_NOT_FOUND"};
        // The row is kept with a new status, not deleted. It is saved before the push, so a
        // recipient who reacts to the push reads the new state.
        t->status = "cancelled";
        d.enterprises.save_transfer(*t);
        d.realtime.push(t->to_user_id, d.realtime.frame("enterprise_transfer_cancelled", {{"enterpriseName", c.e.name}}));
        return ok(nullptr, "转让已撤销");
    });

    r.api.add("GET", "/api/v1/enterprises/transfers/pending", Access::Authenticated, [&enterprises, &users](Request& req) {
        json list = json::array();
        // A transfer whose enterprise can't be found is left out instead of failing the whole
        // list.
        for (const auto& t : enterprises.pending_transfers_to(req.caller->user_id))
            if (auto e = enterprises.find(t.enterprise_id)) list.push_back(transfer_json(users, *e, t));
        return ok(list, "获取成功");
    });

    // Ownership moves; the old owner stays as an admin (with the chosen department and rank) or leaves.
    r.api.add("POST", "/api/v1/enterprises/:id/transfer/accept", Access::Authenticated, [d](Request& req) mutable {
        const std::string& me = req.caller->user_id;
        // Both e and t are copies, so changes to them count only once they are passed to save and
        // save_transfer.
        auto [e, t] = offered(d.enterprises, req.params["id"], me);
        refuse_if_disabled(e);
        auto mine = d.enterprises.member(e.id, me);
        auto theirs = d.enterprises.member(e.id, t.from_user_id);
        // The offer may be days old, so its conditions are tested again: the caller must still be
        // an active admin and the sender must still be the owner. The sender's member row must
        // exist because it is rewritten below.
        if (!mine || mine->status != "active" || mine->role != "admin" || e.owner_id != t.from_user_id || !theirs)
            throw ApiError{400, "转让条件已不满足", "TRANSFER_STALE"};
        // Ownership is held twice, in owner_id and in the member role, and both must change
        // together. If A hands over to B, owner_id goes from A to B, B's role from admin to owner,
        // and A's from owner to admin, or to employee when leaving.
        e.owner_id = me;
        d.enterprises.save(e);
        mine->role = "owner";
        // Permissions stored while the member was an admin are dropped along with that role.
        mine->permissions_json.reset();
        d.enterprises.put_member(*mine);
        if (t.choice.value("leaveEnterprise", false)) {
            // The member row of a leaving owner stays as "resigned"; the role is lowered as well
            // so that the row no longer says owner.
            theirs->status = "resigned";
            theirs->role = "employee";
        } else {
            theirs->role = "admin";
            // The key exists only if the old owner picked a department that passed the check at
            // request time; without it the present department stays. The rank works the same way.
            if (t.choice.contains("newDepartmentId")) theirs->department_id = t.choice["newDepartmentId"];
            if (t.choice.contains("newRankId")) theirs->rank_id = t.choice["newRankId"];
        }
        d.enterprises.put_member(*theirs);
        // Once the status is no longer pending, a repeated accept or reject ends in the 404 of
        // offered().
        t.status = "accepted";
        d.enterprises.save_transfer(t);
        std::string name = display_name_of(*d.users.find(me));
        d.realtime.push(t.from_user_id, d.realtime.frame("enterprise_transfer_accepted",
                                                          {{"enterpriseName", e.name}, {"newOwnerName", name}}));
        return ok(nullptr, "已接受转让，您已成为圈主");
    });

    // {reason?}
    r.api.add("POST", "/api/v1/enterprises/:id/transfer/reject", Access::Authenticated, [d](Request& req) mutable {
        // An empty body counts as an empty object, so rejecting without a reason needs no JSON at
        // all.
        json b = req.body.empty() ? json::object() : req.json_body();
        // Unlike acceptance, a rejection is not blocked when the enterprise is disabled.
        auto [e, t] = offered(d.enterprises, req.params["id"], req.caller->user_id);
        t.status = "rejected";
        t.reason = trim(bounded_text(b, "reason", 500).value_or(""));
        d.enterprises.save_transfer(t);
        json payload = {{"enterpriseId", e.id}, {"enterpriseName", e.name}};
        // The reason key is left out of the payload when there is none, so a receiver must treat
        // it as optional.
        if (!t.reason.empty()) payload["reason"] = t.reason;
        notify(d, t.from_user_id, "enterprise.transfer.rejected", "转让被拒绝", "圈子「" + e.name + "」的转让请求被拒绝",
               payload);
        return ok(nullptr, "已拒绝转让");
    });

    // ---- cancellation ----

    r.api.add("POST", "/api/v1/enterprises/:id/cancellation-applications", Access::Authenticated,
              [&enterprises](Request& req) {
                  json b = req.json_body();
                  auto c = enterprise_ctx(enterprises, req.params["id"], req.caller->user_id);
                  require_owner(c);
                  std::string reason = trim(bounded_text(b, "reason", 500).value_or(""));
                  // The minimum is counted in characters after trimming, so padding with spaces
                  // doesn't help, and ten Chinese characters (30 bytes in UTF-8) are enough.
                  size_t n = utf8_length(reason);
                  if (n < 10) throw ApiError{400, "注销原因至少10个字符", "REASON_TOO_SHORT"};
                  auto latest = enterprises.latest_cancellation(c.e.id);
                  // An approved application blocks a new one just as a pending one does; after a
                  // rejection or a withdrawal the owner may apply again.
                  if (latest && (latest->status == "pending" || latest->status == "approved"))
                      throw ApiError{400, "已有待处理的注销申请", "CANCELLATION_PENDING"};
                  auto app = enterprises.add_cancellation({"", c.e.id, c.me.user_id, reason});
                  return ok(cancellation_json(app), "注销申请已提交");
              });

    r.api.add("GET", "/api/v1/enterprises/:id/cancellation-applications/latest", Access::Authenticated,
              [&enterprises](Request& req) {
                  auto c = enterprise_ctx(enterprises, req.params["id"], req.caller->user_id);
                  auto app = enterprises.latest_cancellation(c.e.id);
                  // The latest application is returned whatever its status, so a client also sees
                  // a rejection and its note; null means there is none.
                  return ok(app ? cancellation_json(*app) : json(nullptr), "获取成功");
              });

    r.api.add("POST", "/api/v1/enterprises/:id/cancellation-applications/cancel", Access::Authenticated,
              [&enterprises](Request& req) {
                  auto c = enterprise_ctx(enterprises, req.params["id"], req.caller->user_id);
                  require_owner(c);
                  auto app = enterprises.latest_cancellation(c.e.id);
                  // Withdrawal works until the review: an approved or rejected application can no
                  // longer be cancelled.
                  if (!app || app->status != "pending") throw ApiError{400, "没有待审核的注销申请", "NO_PENDING_CANCELLATION"};
                  app->status = "cancelled";
                  enterprises.save_cancellation(*app);
                  return ok(nullptr, "注销申请已撤销");
              });

    // Without a hooks router the review route below is not registered at all.
    if (!r.hooks) return;

    // {status: approved | rejected, note?}: the service's review of the latest application.
    r.hooks->add("POST", "/__test/enterprises/:id/cancellation-review", Access::Public, [&enterprises](Request& req) {
        json b = req.json_body();
        auto app = enterprises.latest_cancellation(req.params["id"]);
        std::string status = b.value("status", "");
        // The stored status is tested before the requested one, so an application can't be decided
        // twice, and with nothing pending even an invalid status gets the 404.
        if (!app || app->status != "pending") throw ApiError{404, "no pending application", "NOT_FOUND"};
        if (status != "approved" && status != "rejected") throw ApiError{400, "approved or rejected", "INVALID_BODY"};
        app->status = status;
        app->review_note = b.value("note", "");
        // Setting the time is what turns reviewedAt from null into a value in cancellation_json.
        // Approval only records the decision; nothing is deleted here.
        app->reviewed_at = enterprises.clock().millis();
        enterprises.save_cancellation(*app);
        return ok(cancellation_json(*app));
    });
}

}  // namespace velnor::ds
