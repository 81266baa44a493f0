// Approvals: requests of enterprise members, created as drafts and edited by their applicant,
// submitted to approvers one after another (a step each) or in parallel (one "parallel_any" step
// that any one approval completes). Only an undecided approver of the current step of a pending
// request decides; a rejection ends the request; the applicant may withdraw while it is pending.
// Each step that starts, each decision and each copy leaves an inbox notice.
#include <memory>
#include <set>

#include "approvals.hpp"
#include "badges.hpp"
#include "enterprise_access.hpp"
#include "ids.hpp"
#include "realtime.hpp"
#include "store_approvals.hpp"
#include "store_enterprise.hpp"
#include "store_inbox.hpp"
#include "store_users.hpp"
#include "validation.hpp"
#include "zone_time.hpp"

namespace velnor::ds {

namespace {

// Bounds the category as well as the title; templateId has its own limit of 64.
constexpr size_t kTitleMax = 50;
constexpr size_t kDescriptionMax = 500;
constexpr size_t kCommentMax = 500;
// Compared with the length of formData dumped as JSON text, so it is a count of bytes: 64 * 1024 =
// 65,536.
constexpr size_t kFormDataMaxBytes = 64 * 1024;
// Holds for approvers and for cc separately, and counts the entries as sent, before blank ones are
// skipped and duplicates dropped.
constexpr size_t kPeopleMax = 100;
constexpr int64_t kPageMax = 100;

// {id, username} entries as the client sends them: a user found by id, else by username; entries
// with neither are skipped, duplicates kept once.
json people_of(ApprovalDeps& d, const json& body, const char* key, const char* what) {
    json out = json::array();
    // A missing or null key gives an empty list. apply_body stores the result whenever the key is
    // present, so sending null or [] clears the list.
    if (!body.contains(key) || body[key].is_null()) return out;
    if (!body[key].is_array()) throw ApiError{400, std::string(what) + "格式错误", "INVALID_FIELD_TYPE"};
    if (body[key].size() > kPeopleMax) throw ApiError{400, std::string(what) + "过多", "TOO_MANY_PEOPLE"};
    // Keyed by the id of the user found, not by what was sent, so one person given once by id and
    // once by username is kept once, at the first place. That order later becomes the order of the
    // sequential steps.
    std::set<std::string> seen;
    for (const auto& entry : body[key]) {
        std::string id = trim(approval_text(entry, "id")), name = trim(approval_text(entry, "username"));
        if (id.empty() && name.empty()) continue;
        std::optional<UserRow> u;
        // Three tries, the surest first: the id as an id, then the username as a login, then the
        // text of the id field as a login. A later try runs only while no user has been found.
        if (is_id(id)) u = d.users.find(id_or_empty(id));
        if (!u && !name.empty()) u = d.users.find_by_login(name);
        if (!u && !id.empty()) u = d.users.find_by_login(id);
        // One unknown person refuses the whole body. Callers store the record only after
        // apply_body returns, so the saved draft keeps its old people.
        if (!u) throw ApiError{400, std::string(what) + "不存在", "USER_NOT_FOUND"};
        // The entry is built anew from the user store; whatever else the client put beside id and
        // username is dropped.
        if (seen.insert(u->id).second) out.push_back(user_brief(d.users, u->id));
    }
    return out;
}

// Applies the fields of a create or update body that are present.
void apply_body(ApprovalDeps& d, json& record, const json& b) {
    if (auto t = bounded_text(b, "title", kTitleMax)) record["title"] = trim(*t);
    if (auto c = bounded_text(b, "category", kTitleMax)) record["category"] = trim(*c);
    if (auto t = bounded_text(b, "templateId", 64)) record["templateId"] = trim(*t);
    // Fields that are not listed in this function (status, enterpriseId, applicant, steps and the
    // like) are ignored when a client sends them.
    if (b.contains("urgent")) record["urgent"] = bool_field(b, "urgent", false);
    if (b.contains("formData") && !b["formData"].is_null()) {
        const json& f = b["formData"];
        if (!f.is_object()) throw ApiError{400, "formData 格式错误", "INVALID_FIELD_TYPE"};
        // Called for its check alone: the result is dropped and the description stays in the form
        // as it was sent, untrimmed.
        bounded_text(f, "description", kDescriptionMax);
        // Measured on the form as received, before makeupAppliedAt is taken out below.
        if (f.dump().size() > kFormDataMaxBytes) throw ApiError{413, "表单内容过大", "FORM_TOO_LARGE"};
        json kept = f;
        // Only the service records when a make-up was applied.
        kept.erase("makeupAppliedAt");
        // The form is replaced as a whole, not merged: a key that the new formData lacks is gone
        // from the draft.
        record["formData"] = kept;
    }
    // Null leaves the type as it was, as it does for formData, whereas a null approvers or cc
    // empties that list.
    if (b.contains("approvalType") && !b["approvalType"].is_null()) {
        std::string type = text_field(b, "approvalType");
        if (type != "sequential" && type != "parallel") throw ApiError{400, "审批类型无效", "INVALID_APPROVAL_TYPE"};
        record["approvalType"] = type;
    }
    if (b.contains("approvers")) record["approvers"] = people_of(d, b, "approvers", "审批人");
    if (b.contains("cc")) record["cc"] = people_of(d, b, "cc", "抄送人");
}

// A working copy of a stored request with its applicant's id taken out for comparison. Changes to
// the record reach the store only through save.
struct Found {
    json record;
    std::string applicant;
};

// Refuses an unknown id but does not look at who is asking, so each caller has to add its own
// check of the applicant, approver or party.
Found load(ApprovalDeps& d, const std::string& id) {
    auto r = d.store.find(id);
    if (!r) throw ApiError{404, "审批不存在", "NOT_FOUND"};
    return {*r, approval_text((*r)["applicant"], "id")};
}

void require_applicant(const Found& f, const std::string& me) {
    if (f.applicant != me) throw ApiError{403, "只有申请人可以操作该审批", "NOT_APPLICANT"};
}

// Tests the enterprise written in the request, not the caller's current one: a member who has
// switched to another enterprise can still submit or decide here, while one who has left cannot.
void require_member(ApprovalDeps& d, const json& record, const std::string& me) {
    if (!active_enterprise_member(d.enterprises, approval_text(record, "enterpriseId"), me))
        throw ApiError{403, "您已不是该圈子的成员", "NOT_ENTERPRISE_MEMBER"};
}

// Takes its argument by value, so requestId appears in the answer and is not written to the stored
// record.
json with_request_id(json r) {
    r["requestId"] = r["id"];
    return r;
}

json page_json(const ApprovalPage& p, int64_t page, int64_t limit) {
    json items = json::array();
    for (const auto& r : p.items) items.push_back(with_request_id(r));
    // Division rounded up: 41 items at 20 a page give (41 + 19) / 20 = 3 pages, 40 give 2, and
    // none give 0.
    int64_t pages = (p.total + limit - 1) / limit;
    return json{{"items", items}, {"pagination", {{"total", p.total}, {"pages", pages}, {"page", page}, {"limit", limit}}}};
}

// Status filter of the my and copied lists: "all" or absent means none.
std::string status_filter(const Request& req) {
    std::string s = req.query_value("status");
    // The empty string is what the store methods receive for "no filter"; an unknown word is
    // refused below instead of giving an empty list.
    if (s.empty() || s == "all") return {};
    static const std::set<std::string> known = {"draft", "pending", "approved", "rejected", "canceled"};
    if (!known.count(s)) throw ApiError{400, "状态参数无效", "INVALID_STATUS"};
    return s;
}

std::string display_name(UserStore& users, const std::string& id) {
    auto u = users.find(id);
    // A user who cannot be found is shown by id, so the decision and the notice still name
    // someone.
    return u ? display_name_of(*u) : id;
}

// A notice of the flow: an inbox item of bucket "approvals", pushed to the user's sockets.
void notify(ApprovalDeps& d, const std::string& user_id, const std::string& type, const std::string& kind,
            const std::string& title, const std::string& body, const json& record, json meta = json::object()) {
    // A notice has two ids: this one, known to the approval routes and sent in the metadata, and
    // that of the inbox item. It is made first because the item's payload must already contain it.
    std::string notice_id = new_id(d.enterprises.clock().seconds());
    // The record needs its id here, so a notice can be sent only for a request that the store has
    // created.
    std::string request_id = record["id"];
    // meta is this call's own copy. The keys set here win over equal ones from the caller, which
    // adds extras such as approverName and decision.
    meta["kind"] = kind;
    meta["requestId"] = request_id;
    meta["requestTitle"] = record.value("title", "");
    meta["applicantName"] = record.value("applicantName", "");
    meta["notificationId"] = notice_id;
    NewInboxItem n;
    n.type = type;
    n.bucket = "approvals";
    n.title = title;
    n.body = body;
    n.payload = json{{"kind", kind}, {"requestId", request_id}, {"metadata", meta}};
    InboxItem item = d.inbox.create(user_id, n);
    // Ties the two ids together; the notification routes go through this link to reach the inbox
    // item.
    d.store.add_notice(notice_id, user_id, item.id, request_id);
    // Pushed last, so a client that reloads its list on this frame finds the item and its link
    // already written.
    d.realtime.push(user_id, d.realtime.frame("inbox_notification_created", {{"notification", d.inbox.to_json(item)}}));
}

// Needs currentStepIndex to point at an existing step. submit makes sure of it by refusing an
// empty approver list, and decide calls this only after moving to a next step.
void notify_turn(ApprovalDeps& d, const json& record) {
    const json& step = record["steps"][record["currentStepIndex"].get<size_t>()];
    std::string title = record.value("title", "");
    // One approver in a sequential step, all of them at once in a parallel one.
    for (const auto& a : step["approvers"]) {
        notify(d, a["id"], "approval.turn", "approver_turn", "审批提醒",
               record.value("applicantName", "") + " 发起了审批：" + title, record);
    }
}

// The applicant hears of every decision; `decision` is set once the request is over.
void notify_applicant(ApprovalDeps& d, const json& record, const std::string& approver_name, const std::string& decision) {
    std::string title = record.value("title", "");
    // The wording for a request still under way; it stays when `decision` is empty.
    std::string heading = "审批提醒", body = "审批「" + title + "」进度已更新";
    json meta{{"approverName", approver_name}};
    // The comma joins both assignments into the one statement governed by the if. With a semicolon
    // in its place the body would be overwritten for every outcome.
    if (decision == "approved") heading = "已通过", body = "审批「" + title + "」已全部通过";
    if (decision == "rejected") heading = "已拒绝", body = approver_name + " 已拒绝审批「" + title + "」";
    if (!decision.empty()) meta["decision"] = decision;
    notify(d, approval_text(record["applicant"], "id"), "approval.update", "applicant_update", heading, body, record, meta);
}

// The people of a submitted request must be active members; the applicant approves nothing.
void check_people(ApprovalDeps& d, const json& record, const std::string& applicant) {
    // Run at submission and not while drafting: a draft may be incomplete, and a person who was a
    // member when it was written may have left since.
    std::string eid = record["enterpriseId"];
    const json& approvers = record["approvers"];
    if (!approvers.is_array() || approvers.empty()) throw ApiError{400, "请指定审批人", "APPROVERS_REQUIRED"};
    for (const auto& a : approvers) {
        // Refused outright, whereas submit quietly removes the applicant from the copies before it
        // calls this.
        if (approval_text(a, "id") == applicant) throw ApiError{400, "审批人不能是申请人", "APPROVER_IS_APPLICANT"};
        if (!active_enterprise_member(d.enterprises, eid, approval_text(a, "id")))
            throw ApiError{400, "审批人必须是圈子成员", "APPROVER_NOT_MEMBER"};
    }
    for (const auto& c : record["cc"]) {
        if (!active_enterprise_member(d.enterprises, eid, approval_text(c, "id")))
            throw ApiError{400, "抄送人必须是圈子成员", "CC_NOT_MEMBER"};
    }
}

// Turns the approver list into the steps that decide walks through. Any type other than "parallel"
// gives the sequential form.
json build_steps(const json& approvers, const std::string& type) {
    json steps = json::array();
    if (type == "parallel") {
        // A single step holding every approver. decide closes a step of this type at the first
        // approval, and as no step follows, that approval completes the request.
        steps.push_back({{"type", "parallel_any"}, {"status", "pending"}, {"name", "或签"}, {"approvers", approvers},
                         {"decisions", json::array()}});
        return steps;
    }
    // Three approvers give three steps, the first "pending" and the others "waiting". A waiting
    // step takes no decision until decide has approved the one before it and set it to pending.
    for (size_t i = 0; i < approvers.size(); ++i) {
        // The single approver is still wrapped in an array, because decide and notify_turn loop
        // over the approvers of a step whatever its type.
        steps.push_back({{"type", "sequential"}, {"status", i == 0 ? "pending" : "waiting"},
                         {"name", "第" + std::to_string(i + 1) + "级审批"}, {"approvers", json::array({approvers[i]})},
                         {"decisions", json::array()}});
    }
    return steps;
}

// Moves a draft to pending. All checks come before the first save or notice, so a refusal leaves
// the stored draft as it was and tells nobody.
json submit(ApprovalDeps& d, const std::string& id, const std::string& me) {
    Found f = load(d, id);
    require_applicant(f, me);
    json& r = f.record;
    // A request leaves the draft state once and no route here leads back, so its steps are built a
    // single time.
    if (r["status"] != "draft") throw ApiError{409, "该审批已提交", "NOT_DRAFT"};
    require_member(d, r, me);
    // Drafts are created with an empty title and category and may be saved that way; both become
    // mandatory only here.
    if (r.value("title", "").empty()) throw ApiError{400, "请填写审批标题", "TITLE_REQUIRED"};
    if (r.value("category", "").empty()) throw ApiError{400, "请填写审批类别", "CATEGORY_REQUIRED"};
    // Copies need not include the applicant.
    json cc = json::array();
    for (const auto& c : r["cc"]) {
        if (approval_text(c, "id") != me) cc.push_back(c);
    }
    r["cc"] = cc;
    // Must follow the filtering of cc above, so that it examines the list that will be stored.
    check_people(d, r, me);
    // One clock reading serves both times, so submittedAt and updatedAt are equal after
    // submission.
    int64_t now = d.enterprises.clock().millis();
    // The approvers are copied into the steps. Later edits cannot make the two differ, since PATCH
    // accepts drafts only.
    r["steps"] = build_steps(r["approvers"], r.value("approvalType", "sequential"));
    r["currentStepIndex"] = 0;
    r["status"] = "pending";
    r["submittedAt"] = iso_millis(now);
    r["updatedAt"] = iso_millis(now);
    // Saved before any notice goes out, so an approver who opens the request at once finds it
    // pending and can decide.
    d.store.save(r);
    notify_turn(d, r);
    for (const auto& c : r["cc"]) {
        // Carries the same item type as an approver's turn; the kind "approval_cc" is what tells a
        // copy from a call to decide.
        notify(d, c["id"], "approval.turn", "approval_cc", "审批抄送",
               r.value("applicantName", "") + " 抄送了审批「" + r.value("title", "") + "」", r);
    }
    return r;
}

// Records one decision and moves the request on. The checks run from the person (403) through the
// input (400) to the state of the request (409), and the record is changed only when all have
// passed.
json decide(ApprovalDeps& d, const std::string& id, const std::string& me, const json& b) {
    Found f = load(d, id);
    json& r = f.record;
    bool approver = false;
    // Looks through every step, not just the current one, so an approver whose turn is still to
    // come gets the 409 NOT_YOUR_TURN below instead of this 403. A draft has no steps and
    // therefore no approvers.
    for (const auto& s : r["steps"])
        for (const auto& a : s["approvers"]) approver = approver || approval_text(a, "id") == me;
    if (!approver) throw ApiError{403, "您不是该审批的审批人", "NOT_APPROVER"};
    require_member(d, r, me);
    std::string decision = text_field(b, "decision");
    if (decision != "approved" && decision != "rejected") throw ApiError{400, "审批结果无效", "INVALID_DECISION"};
    std::string comment = trim(bounded_text(b, "comment", kCommentMax).value_or(""));
    if (r["status"] != "pending") throw ApiError{409, "该审批已结束", "NOT_PENDING"};
    size_t index = r.value("currentStepIndex", size_t{0});
    // Keeps the lookup below in range: on a json array that is not const, operator[] past the end
    // would add null steps instead of failing.
    if (index >= r["steps"].size()) throw ApiError{409, "当前不需要您审批", "NOT_YOUR_TURN"};
    // A reference into r, so what is written to step is part of the record saved at the end.
    json& step = r["steps"][index];
    // Built in two passes whose order matters: the first sets it if the caller belongs to this
    // step, the second clears it again if the caller has already decided here.
    bool mine = false;
    for (const auto& a : step["approvers"]) mine = mine || approval_text(a, "id") == me;
    for (const auto& x : step["decisions"]) mine = mine && approval_text(x, "approverId") != me;
    if (!mine || step["status"] != "pending") throw ApiError{409, "当前不需要您审批", "NOT_YOUR_TURN"};

    int64_t now = d.enterprises.clock().millis();
    // The name is stored with the decision, so the history shows the name as it was at that time.
    std::string my_name = display_name(d.users, me);
    step["decisions"].push_back({{"approverId", me}, {"approverName", my_name}, {"decision", decision},
                                 {"comment", comment}, {"decidedAt", iso_millis(now)}});
    r["updatedAt"] = iso_millis(now);
    // Tells whether this decision closes the step. One approval is enough for "sequential" and
    // "parallel_any", the types build_steps makes. A "parallel_all" step with three approvers
    // needs three decisions, the one just added included: after the second it stays open, nobody
    // new is called, and the applicant gets a progress notice.
    bool step_done = decision == "rejected" || step["type"] != "parallel_all" ||
                     step["decisions"].size() >= step["approvers"].size();
    // Stays empty while the request goes on; otherwise it becomes the final status, and the
    // notices below depend on it.
    std::string outcome;
    if (decision == "rejected") {
        step["status"] = "rejected";
        // If the first of three steps is rejected, the steps end as rejected, skipped, skipped,
        // and currentStepIndex stays on the one that was refused.
        for (size_t i = index + 1; i < r["steps"].size(); ++i) r["steps"][i]["status"] = "skipped";
        outcome = "rejected";
    } else if (step_done) {
        step["status"] = "approved";
        // With two steps, approving step 0 makes step 1 pending and leaves the outcome empty;
        // approving step 1 finds 2 < 2 false and approves the request.
        if (index + 1 < r["steps"].size()) {
            r["currentStepIndex"] = index + 1;
            r["steps"][index + 1]["status"] = "pending";
        } else {
            outcome = "approved";
        }
    }
    if (!outcome.empty()) {
        r["status"] = outcome;
        r["completedAt"] = iso_millis(now);
        // Runs for full approval only, and before the save, so that anything it writes into the
        // record is stored with the new status.
        if (outcome == "approved") apply_checkin_makeup(d, r);
    }
    d.store.save(r);
    // An empty outcome with a closed step means the index has just moved on, so this reaches the
    // approvers of the new step.
    if (outcome.empty() && step_done) notify_turn(d, r);
    notify_applicant(d, r, my_name, outcome);
    return r;
}

// Returns the limit and hands the page back through the reference. Callers declare page before
// limit in one statement, so page already exists when this is called.
int64_t page_limit(const Request& req, int64_t& page) {
    page = req.query_int("page", 1, 1, 1'000'000);
    return req.query_int("limit", 20, 1, kPageMax);
}

}  // namespace

// Picks the enterprise a caller works in: the one set as current, else the first from of_user. The
// fallback is used for this call and not written to the user.
std::string approval_enterprise(ApprovalDeps& d, const std::string& user_id) {
    auto u = d.users.find(user_id);
    std::string eid = u && u->current_enterprise_id ? *u->current_enterprise_id : std::string();
    if (eid.empty()) {
        auto mine = d.enterprises.of_user(user_id);
        if (!mine.empty()) eid = mine.front().first.id;
    }
    if (eid.empty()) throw ApiError{403, "您需要先加入圈子才能使用审批功能", "NO_ENTERPRISE"};
    // Tests the chosen enterprise whichever way it was found. If the current one is unavailable
    // the call is refused; no other enterprise is tried.
    if (!active_enterprise_member(d.enterprises, eid, user_id))
        throw ApiError{403, "当前圈子暂不可用", "ENTERPRISE_UNAVAILABLE"};
    return eid;
}

std::string approval_zone(UserStore& users, const std::string& user_id) {
    auto u = users.find(user_id);
    std::string setting;
    // An unknown user or settings that are not an object leave this empty, and zone_of_settings
    // picks the zone for that case too.
    if (u && u->settings.is_object()) setting = approval_text(u->settings, "timezone");
    return zone_of_settings(setting);
}

void add_approval_routes(Routes r, ApprovalDeps deps) {
    // One copy of the dependencies shared by the handlers below, which keep it alive for as long
    // as they are registered.
    auto d = std::make_shared<ApprovalDeps>(deps);
    // The seam is process-wide; a service that is gone answers none.
    set_open_approvals([weak = std::weak_ptr<ApprovalDeps>(d)](const std::string& eid, const std::string& uid) -> int64_t {
        // The lock holds the dependencies for the length of the count, so they cannot go away
        // halfway through.
        auto live = weak.lock();
        return live ? live->store.count_open(eid, uid) : 0;
    });
    d->badges.set_pending_approvals([d](const std::string& uid) -> int64_t {
        // The badge asks for any user, also one with no enterprise. approval_enterprise throws for
        // those, and here that has to mean a count of 0, not a failed badge.
        try {
            return d->store.count_due(approval_enterprise(*d, uid), uid);
        } catch (const ApiError&) {
            return 0;
        }
    });

    r.api.add("GET", "/api/v1/messages/approval-templates", Access::Authenticated, [d](Request& req) {
        // Called for its refusal alone: templates are listed without regard to the enterprise, but
        // a caller must belong to one.
        approval_enterprise(*d, req.caller->user_id);
        return ok(d->store.templates(), "获取成功");
    });

    r.api.add("GET", "/api/v1/messages/approval-templates/:id", Access::Authenticated, [d](Request& req) {
        approval_enterprise(*d, req.caller->user_id);
        auto t = d->store.template_by_id(req.params["id"]);
        if (!t) throw ApiError{404, "模板不存在", "NOT_FOUND"};
        return ok(*t, "获取成功");
    });

    r.api.add("POST", "/api/v1/messages/approvals", Access::Authenticated, [d](Request& req) {
        const std::string& me = req.caller->user_id;
        std::string eid = approval_enterprise(*d, me);
        json applicant = user_brief(d->users, me);
        // A complete record with defaults, so later code can read steps, cc or approvers without
        // testing for them. The body is laid over it and cannot reach the status, the enterprise
        // or the applicant.
        json record{{"title", ""}, {"category", ""}, {"templateId", "custom"}, {"status", "draft"}, {"urgent", false},
                    {"enterpriseId", eid}, {"applicant", applicant}, {"applicantName", applicant.value("nickname", "")},
                    {"formData", json::object()}, {"approvalType", "sequential"}, {"approvers", json::array()},
                    {"steps", json::array()}, {"currentStepIndex", 0}, {"cc", json::array()}};
        apply_body(*d, record, req.json_body());
        json saved = d->store.create(record);
        return ok(saved, "草稿已保存");
    });

    r.api.add("PATCH", "/api/v1/messages/approvals/:id", Access::Authenticated, [d](Request& req) {
        Found f = load(*d, req.params["id"]);
        require_applicant(f, req.caller->user_id);
        if (f.record["status"] != "draft") throw ApiError{409, "只有草稿可以修改", "NOT_DRAFT"};
        // Changes the working copy field by field; if a later field is refused, the exception
        // skips the save and none of the earlier ones are kept.
        apply_body(*d, f.record, req.json_body());
        f.record["updatedAt"] = iso_millis(d->enterprises.clock().millis());
        d->store.save(f.record);
        return ok(f.record, "草稿已保存");
    });

    r.api.add("POST", "/api/v1/messages/approvals/:id/submit", Access::Authenticated, [d](Request& req) {
        return ok(submit(*d, req.params["id"], req.caller->user_id), "审批已提交");
    });

    r.api.add("POST", "/api/v1/messages/approvals/:id/cancel", Access::Authenticated, [d](Request& req) {
        Found f = load(*d, req.params["id"]);
        require_applicant(f, req.caller->user_id);
        if (f.record["status"] != "pending") throw ApiError{409, "只有审批中的申请可以撤回", "NOT_PENDING"};
        // Changing the status is enough to stop the flow: decide refuses whatever is not pending.
        // The steps stay as they were, and no notice is sent.
        f.record["status"] = "canceled";
        f.record["updatedAt"] = iso_millis(d->enterprises.clock().millis());
        d->store.save(f.record);
        return ok(f.record, "已撤回");
    });

    r.api.add("POST", "/api/v1/messages/approvals/:id/decision", Access::Authenticated, [d](Request& req) {
        json out = decide(*d, req.params["id"], req.caller->user_id, req.json_body());
        // decide has already refused anything but "approved" and "rejected", so the other branch
        // can only be a rejection.
        return ok(out, text_field(req.json_body(), "decision") == "approved" ? "审批通过" : "已拒绝");
    });

    // ?status=pending (due for me) | completed (decided by me) | all (any I approve), page, limit
    r.api.add("GET", "/api/v1/messages/approvals", Access::Authenticated, [d](Request& req) {
        const std::string& me = req.caller->user_id;
        std::string eid = approval_enterprise(*d, me);
        int64_t page = 1, limit = page_limit(req, page);
        // Here status means the caller's part in the request, not the state of the request, so
        // these words are not those of status_filter.
        std::string status = req.query_value("status", "pending");
        ApprovalPage p;
        if (status == "pending") p = d->store.due_for(eid, me, page, limit);
        else if (status == "completed") p = d->store.decided_by(eid, me, page, limit);
        else if (status == "all") p = d->store.approver_of(eid, me, page, limit);
        else throw ApiError{400, "状态参数无效", "INVALID_STATUS"};
        return ok(page_json(p, page, limit), "获取成功");
    });

    r.api.add("GET", "/api/v1/messages/approvals/my", Access::Authenticated, [d](Request& req) {
        const std::string& me = req.caller->user_id;
        std::string eid = approval_enterprise(*d, me);
        int64_t page = 1, limit = page_limit(req, page);
        return ok(page_json(d->store.mine(eid, me, status_filter(req), page, limit), page, limit), "获取成功");
    });

    r.api.add("GET", "/api/v1/messages/approvals/cc", Access::Authenticated, [d](Request& req) {
        const std::string& me = req.caller->user_id;
        std::string eid = approval_enterprise(*d, me);
        int64_t page = 1, limit = page_limit(req, page);
        return ok(page_json(d->store.copied_to(eid, me, status_filter(req), page, limit), page, limit), "获取成功");
    });

    r.api.add("GET", "/api/v1/messages/approvals/summary", Access::Authenticated, [d](Request& req) {
        const std::string& me = req.caller->user_id;
        std::string eid = approval_enterprise(*d, me);
        // The two lists are asked for a single row, as only their totals are used.
        return ok(json{{"pendingForMe", d->store.count_due(eid, me)},
                       {"myPending", d->store.mine(eid, me, "pending", 1, 1).total},
                       {"copiedToMe", d->store.copied_to(eid, me, "", 1, 1).total}},
                  "获取成功");
    });

    r.api.add("GET", "/api/v1/messages/approvals/enterprise/stats", Access::Authenticated, [d](Request& req) {
        std::string eid = approval_enterprise(*d, req.caller->user_id);
        // These keys also decide what is counted: a status without a key here adds to the total
        // alone. enterpriseId is added after the loop, so it never takes part in that test.
        json counts{{"total", 0}, {"pending", 0}, {"approved", 0}, {"rejected", 0}, {"canceled", 0}};
        for (const auto& x : d->store.submitted_between(eid, 0, INT64_MAX)) {
            counts["total"] = counts["total"].get<int64_t>() + 1;
            std::string s = x.value("status", "");
            if (counts.contains(s)) counts[s] = counts[s].get<int64_t>() + 1;
        }
        counts["enterpriseId"] = eid;
        return ok(counts, "获取成功");
    });

    r.api.add("GET", "/api/v1/messages/approvals/dashboard/stats", Access::Authenticated, [d](Request& req) {
        std::string eid = approval_enterprise(*d, req.caller->user_id);
        return ok(dashboard_stats(*d, eid, req.caller->user_id, req), "获取成功");
    });

    r.api.add("GET", "/api/v1/messages/approvals/notifications/summary", Access::Authenticated, [d](Request& req) {
        int64_t unread = 0, total = 0;
        for (const auto& id : d->store.notice_inbox_ids(req.caller->user_id)) {
            auto item = d->inbox.find(id);
            // Items that are gone or no longer open are left out of both numbers.
            if (!item || item->status != "open") continue;
            ++total;
            unread += !item->read_at;
        }
        return ok(json{{"unread", unread}, {"total", total}}, "获取成功");
    });

    r.api.add("GET", "/api/v1/messages/approvals/notifications", Access::Authenticated, [d](Request& req) {
        int64_t page = 1, limit = page_limit(req, page);
        auto ids = d->store.notice_inbox_ids(req.caller->user_id);
        json items = json::array();
        int64_t total = static_cast<int64_t>(ids.size());
        // Walks the ids from the end. With 45 ids and a limit of 20, page 2 starts at 44 - 20 = 24
        // and, if every item is found, stops after 5; page 3 takes 4 to 0; page 4 starts at -16
        // and stays empty.
        for (int64_t i = total - 1 - (page - 1) * limit; i >= 0 && static_cast<int64_t>(items.size()) < limit; --i) {
            if (auto item = d->inbox.find(ids[static_cast<size_t>(i)])) items.push_back(d->inbox.to_json(*item));
        }
        return ok(json{{"items", items},
                       {"pagination", {{"total", total}, {"pages", (total + limit - 1) / limit}, {"page", page}, {"limit", limit}}}},
                  "获取成功");
    });

    r.api.add("POST", "/api/v1/messages/approvals/notifications/read-all", Access::Authenticated, [d](Request& req) {
        int64_t n = 0;
        // Goes through the caller's approval notices, not the whole inbox, so other kinds of items
        // keep their unread state. The answer counts those that changed now.
        for (const auto& id : d->store.notice_inbox_ids(req.caller->user_id)) {
            auto item = d->inbox.find(id);
            if (item && !item->read_at && d->inbox.mark_read(req.caller->user_id, id)) ++n;
        }
        return ok(json{{"updated", n}}, "已全部标为已读");
    });

    r.api.add("POST", "/api/v1/messages/approvals/notifications/:notificationId/read", Access::Authenticated, [d](Request& req) {
        // The path carries the notice id, not the inbox id. It is looked up together with the
        // caller, and no match ends in the same 404 as an item that cannot be marked.
        auto inbox_id = d->store.notice_inbox_id(req.caller->user_id, req.params["notificationId"]);
        auto item = inbox_id ? d->inbox.mark_read(req.caller->user_id, *inbox_id) : std::nullopt;
        if (!item) throw ApiError{404, "通知不存在", "NOT_FOUND"};
        return ok(d->inbox.to_json(*item), "已读");
    });

    r.api.add("GET", "/api/v1/messages/approvals/:id", Access::Authenticated, [d](Request& req) {
        Found f = load(*d, req.params["id"]);
        const std::string& me = req.caller->user_id;
        // The applicant passes without a query; anyone else must be a party to the request
        // according to the store.
        if (f.applicant != me && !d->store.is_party(f.record["id"], me))
            throw ApiError{403, "无权查看该审批", "FORBIDDEN"};
        return ok(with_request_id(f.record), "获取成功");
    });

    // Without a hooks table the service ends here, and the route below does not exist.
    if (!r.hooks) return;

    // {id?, name, category, description?, formSchema?, enable?}: adds a template or replaces the
    // one with that id ({id, enable: false} switches a template off).
    r.hooks->add("POST", "/__test/approval-templates", Access::Public, [d](Request& req) {
        json b = req.json_body();
        json t = b;
        if (auto id = text_field(b, "id"); !id.empty()) {
            if (auto kept = d->store.template_by_id(id)) {
                t = *kept;
                // Top-level keys of the body replace those of the stored template and the rest
                // stay. A formSchema is replaced whole, not merged.
                t.update(b);
            }
        }
        // Tested after the merge, so a body of just id and enable passes on the category already
        // stored.
        if (text_field(t, "category").empty()) throw ApiError{400, "category required", "INVALID_BODY"};
        if (!t.contains("formSchema") || !t["formSchema"].is_object()) t["formSchema"] = {{"fields", json::array()}};
        return ok(d->store.put_template(t));
    });
}

}  // namespace velnor::ds
