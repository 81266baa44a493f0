// Customer-service tickets. Every route is for members of the ticket's domain (others get 404);
// viewers only read. Each action is allowed only from the states of the desk's action table and
// writes a timeline entry; public comments are also posted into the source chat.
#include <algorithm>

#include "cs_desk.hpp"
#include "store_inbox.hpp"
#include "validation.hpp"

namespace velnor::ds {

namespace {

// The accepted spellings for creation and PATCH. Matching is exact, so "Urgent" or "urgent " is
// refused.
const std::vector<std::string> kCategories = {"pre_sales", "order", "account", "after_sales", "technical", "complaint", "other"};
const std::vector<std::string> kPriorities = {"low", "normal", "high", "urgent"};
// Used to check the status filter of the list route. The transitions themselves stand in the
// `move` calls further down, so a new status has to be added in both places.
const std::vector<std::string> kStatuses = {"open", "in_progress", "pending_customer", "resolved", "closed", "reopened"};

bool one_of(const std::string& v, const std::vector<std::string>& list) {
    return std::find(list.begin(), list.end(), v) != list.end();
}

// The shape every ticket answer shares. An empty assignee id in the row means nobody holds the
// ticket, and clients see that as null; `summary` goes out as `resolutionSummary`.
json ticket_json(const CsTicketRow& t) {
    return {{"id", t.id},
            {"code", t.code},
            {"domainId", t.domain_id},
            {"title", t.title},
            {"description", t.description},
            {"status", t.status},
            {"priority", t.priority},
            {"category", t.category},
            {"assigneeId", t.assignee_id.empty() ? json(nullptr) : json(t.assignee_id)},
            {"creatorId", t.creator_id},
            {"sourceConversationId", t.source_conversation_id},
            {"relatedConversationIds", t.related_conversation_ids},
            {"resolutionSummary", t.summary},
            {"createdAt", iso_millis(t.created_at)},
            {"updatedAt", iso_millis(t.updated_at)}};
}

json entry_json(const CsTicketEntryRow& e) {
    return {{"id", e.id},           {"kind", e.kind},           {"body", e.body},  {"visibility", e.visibility},
            {"authorId", e.author_id}, {"authorType", e.author_type}, {"meta", e.meta}, {"createdAt", iso_millis(e.created_at)}};
}

// Cuts at commas, trims the parts and drops empty ones: "open, ,closed," gives {"open", "closed"},
// and an empty string gives an empty list. With no comma left, `end` becomes the size, so `start`
// ends one past it and the loop stops.
std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= s.size()) {
        size_t end = s.find(',', start);
        if (end == std::string::npos) end = s.size();
        std::string part = trim(s.substr(start, end - start));
        if (!part.empty()) out.push_back(part);
        start = end + 1;
    }
    return out;
}

struct TicketAccess {
    CsTicketRow ticket;
    CsMembershipRow member;
};

}  // namespace

// The handlers run long after this function has returned. They therefore copy the small helper
// lambdas and the desk pointer, and keep a reference to `support`, which must outlive the router.
void add_ticket_routes(Routes r, SupportStore& support, std::shared_ptr<CsDesk> desk) {
    auto feature = [&support](Request& req) {
        if (!support.feature_enabled(req.caller->user_id)) throw ApiError{403, "未开通客服功能", "CS_FEATURE_DISABLED"};
    };
    // The ticket and my membership of its domain; a ticket of another domain does not exist for me.
    auto access = [&support, feature](Request& req, bool act) {
        // Comes before the lookup, so a caller without the feature gets 403 whether or not the
        // ticket exists.
        feature(req);
        auto t = support.ticket(req.params["ticket"]);
        // Membership is looked up in the ticket's own domain. A missing ticket and one from a
        // foreign domain both leave `m` empty and end in the same 404, which gives no hint that
        // the id is in use.
        auto m = t ? support.membership(req.caller->user_id, t->domain_id) : std::nullopt;
        if (!t || !m) throw ApiError{404, "工单不存在", "TICKET_NOT_FOUND"};
        // Routes that write pass `act` as true; the two reading routes pass false and so stay open
        // to viewers.
        if (act && m->role == "viewer") throw ApiError{403, "观察者不能处理工单", "CS_VIEWER"};
        return TicketAccess{*t, *m};
    };
    // Expects `t` to carry the new status already; `from` is the status it had before the change.
    auto record = [&support](const CsTicketRow& t, const std::string& by, const std::string& from) {
        support.add_entry({"", t.id, "status_change", "", "public", by, "agent", {{"from", from}, {"to", t.status}}, 0});
    };
    // Reads the ticket again, so the answer shows the stored row and not the handler's copy. It
    // must be called with the id of a ticket that was just loaded, because the result is
    // dereferenced without a test.
    auto reply = [&support](const std::string& id) { return ok(ticket_json(*support.ticket(id)), "操作成功"); };

    r.api.add("POST", "/api/v1/me/cs/tickets", Access::Authenticated, [&support, desk, feature](Request& req) {
        feature(req);
        json b = req.json_body();
        const std::string me = req.caller->user_id;
        auto [s, m] = desk->access(text_field(b, "conversationId"), me);
        // Being the current agent counts only in these three session states; after that the same
        // agent needs the admin or owner role, which passes in every state.
        bool holder = s.current_agent_id == me && (s.status == "active" || s.status == "transferred" || s.status == "reopened");
        if (!holder && m.role != "admin" && m.role != "owner") throw ApiError{403, "仅当前负责人可创建工单", "CS_NOT_CURRENT_AGENT"};
        CsTicketRow t;
        // A missing title becomes an empty string here, so it meets the same TITLE_REQUIRED answer
        // as one made of spaces.
        t.title = trim(bounded_text(b, "title", 200).value_or(""));
        t.description = trim(bounded_text(b, "description", 4000).value_or(""));
        t.category = text_field(b, "category").empty() ? "other" : text_field(b, "category");
        t.priority = text_field(b, "priority").empty() ? "normal" : text_field(b, "priority");
        if (t.title.empty()) throw ApiError{400, "请输入工单标题", "TITLE_REQUIRED"};
        if (!one_of(t.category, kCategories) || !one_of(t.priority, kPriorities)) throw ApiError{400, "分类或优先级无效", "INVALID_TICKET"};
        // Domain and source conversation come from the session that was checked, not from the
        // body, so the body cannot place a ticket in another domain.
        t.domain_id = s.domain_id;
        t.creator_id = me;
        t.source_conversation_id = s.conversation_id;
        // The returned row replaces the local one, because the system message and the answer below
        // need its id and code.
        t = support.insert_ticket(t);
        desk->post_system(s, "cs_ticket_created", {{"ticketId", t.id}, {"code", t.code}, {"title", t.title}});
        return ok(ticket_json(t), "工单已创建");
    });

    r.api.add("GET", "/api/v1/me/cs/tickets", Access::Authenticated, [&support, feature](Request& req) {
        feature(req);
        const std::string me = req.caller->user_id;
        CsTicketFilter f;
        std::string domain = req.query_value("domainId");
        // A named domain needs membership in it; without a name, the domains of the caller's
        // memberships go into the filter.
        if (!domain.empty()) {
            if (!support.membership(me, domain)) throw ApiError{403, "不是该客服域成员", "NOT_DOMAIN_MEMBER"};
            f.domains = {domain};
        } else {
            for (const auto& m : support.memberships(me)) f.domains.push_back(m.domain_id);
        }
        std::string scope = req.query_value("scope");
        // An empty scope and "all" set neither field, so they mean the same.
        if (scope == "mine") f.assignee = me;
        else if (scope == "unassigned") f.unassigned = true;
        else if (!scope.empty() && scope != "all") throw ApiError{400, "scope 无效", "INVALID_SCOPE"};
        f.statuses = split(req.query_value("status"));
        // One unknown status refuses the whole request instead of being dropped from the filter.
        for (const auto& st : f.statuses)
            if (!one_of(st, kStatuses)) throw ApiError{400, "状态无效", "INVALID_STATUS"};
        f.conversation_id = req.query_value("conversationId");
        f.limit = req.query_int("limit", 20, 1, 100);
        json items = json::array();
        for (const auto& t : support.tickets(f)) items.push_back(ticket_json(t));
        return ok(json{{"items", items}}, "获取成功");
    });

    r.api.add("GET", "/api/v1/me/cs/tickets/:ticket", Access::Authenticated, [access](Request& req) {
        return ok(ticket_json(access(req, false).ticket), "获取成功");
    });

    r.api.add("GET", "/api/v1/me/cs/tickets/:ticket/comments", Access::Authenticated, [&support, access](Request& req) {
        auto a = access(req, false);
        // The flag also goes out as `viewerCanInternal`, where "viewer" is whoever is reading. For
        // the role named viewer it is false.
        bool internal = a.member.role != "viewer";
        json items = json::array();
        // Status changes and assignments are recorded as public, so viewers see them beside public
        // comments; only internal entries are held back.
        for (const auto& e : support.entries(a.ticket.id))
            if (internal || e.visibility != "internal") items.push_back(entry_json(e));
        return ok(json{{"items", items}, {"viewerCanInternal", internal}}, "获取成功");
    });

    r.api.add("POST", "/api/v1/me/cs/tickets/:ticket/comments", Access::Authenticated, [&support, desk, access](Request& req) {
        auto a = access(req, true);
        const std::string me = req.caller->user_id;
        json b = req.json_body();
        if (a.ticket.status == "closed") throw ApiError{409, "工单已关闭", "TICKET_CLOSED"};
        // The role gives no pass here: an admin who is neither assignee nor creator is refused as
        // well.
        if (a.ticket.assignee_id != me && a.ticket.creator_id != me) throw ApiError{403, "仅负责人或创建人可评论", "TICKET_FORBIDDEN"};
        std::string body = trim(bounded_text(b, "body", 4000).value_or(""));
        // Internal is the default, so a client that leaves the field out never sends its text to
        // the chat.
        std::string visibility = text_field(b, "visibility").empty() ? "internal" : text_field(b, "visibility");
        if (body.empty()) throw ApiError{400, "请输入评论内容", "BODY_REQUIRED"};
        if (visibility != "internal" && visibility != "public") throw ApiError{400, "可见范围无效", "INVALID_VISIBILITY"};
        support.add_entry({"", a.ticket.id, "comment", body, visibility, me, a.member.role == "admin" || a.member.role == "owner" ? "admin" : "agent", json::object(), 0});
        // A ticket without a source conversation keeps a public comment in its timeline only.
        if (visibility == "public" && !a.ticket.source_conversation_id.empty()) desk->post_as_agent(a.ticket.source_conversation_id, me, body);
        CsTicketRow t = a.ticket;
        support.save_ticket(t);
        return ok(ticket_json(*support.ticket(t.id)), "评论成功");
    });

    // A state change: allowed from `from` (empty: any but closed), for the assignee unless `anyone`.
    struct Move {
        const char* verb;
        // The list is complete: a status not in it gets 409.
        std::vector<std::string> from;
        bool assignee_only;
    };
    // Registers one POST route per verb. `move` itself may capture by reference since it is used
    // only while this function runs, but the handler inside is kept by the router and so copies
    // `mv`, `apply` and the helpers. `apply` edits a copy of the row, so if it throws, the ticket
    // is not saved.
    auto move = [&](const Move& mv, std::function<void(CsTicketRow&, const json&, const std::string& me)> apply) {
        r.api.add("POST", std::string("/api/v1/me/cs/tickets/:ticket/") + mv.verb, Access::Authenticated,
                  [mv, apply, access, record, reply, &support](Request& req) {
                      auto a = access(req, true);
                      const std::string me = req.caller->user_id;
                      CsTicketRow t = a.ticket;
                      // Tested before the state, so someone who does not hold the ticket gets 403
                      // even when the state would also forbid the move.
                      if (mv.assignee_only && t.assignee_id != me) throw ApiError{403, "仅负责人可操作该工单", "TICKET_NOT_ASSIGNEE"};
                      if (!one_of(t.status, mv.from)) throw ApiError{409, "工单当前状态不允许该操作", "TICKET_STATE"};
                      // Kept because `apply` overwrites the status. A move that leaves it alone,
                      // such as transfer, gets no status entry here and writes its own.
                      std::string before = t.status;
                      apply(t, req.json_body(), me);
                      support.save_ticket(t);
                      if (t.status != before) record(t, me, before);
                      return reply(t.id);
                  });
    };
    // Reopening keeps the assignee, so claim must allow for a ticket that already has one. If A
    // held it, A can claim it again after a reopen, while B gets 409 TICKET_TAKEN.
    move({"claim", {"open", "reopened"}, false}, [](CsTicketRow& t, const json&, const std::string& me) {
        if (!t.assignee_id.empty() && t.assignee_id != me) throw ApiError{409, "工单已被领取", "TICKET_TAKEN"};
        t.assignee_id = me;
        t.status = "in_progress";
    });
    // The summary is optional. Resolving a second time without one replaces the earlier text with
    // an empty string.
    move({"resolve", {"in_progress", "pending_customer", "reopened"}, true}, [](CsTicketRow& t, const json& b, const std::string&) {
        t.summary = trim(bounded_text(b, "summary", 4000).value_or(""));
        t.status = "resolved";
    });
    // As this needs the assignee, an open ticket that nobody holds has to be claimed before it can
    // be closed.
    move({"close", {"in_progress", "pending_customer", "resolved", "open", "reopened"}, true},
         [](CsTicketRow& t, const json&, const std::string&) { t.status = "closed"; });
    // Open to members other than viewers, not just the assignee. Assignee and summary stay as they
    // were.
    move({"reopen", {"closed", "resolved"}, false}, [](CsTicketRow& t, const json&, const std::string&) { t.status = "reopened"; });
    move({"status", {"in_progress", "pending_customer"}, true}, [](CsTicketRow& t, const json& b, const std::string&) {
        std::string to = text_field(b, "to");
        // `from` can only say where a move starts, so the pairs are tested here. in_progress to
        // pending_customer and back are allowed; in_progress to in_progress gets 409.
        bool ok_move = (t.status == "in_progress" && to == "pending_customer") || (t.status == "pending_customer" && to == "in_progress");
        if (!ok_move) throw ApiError{409, "工单当前状态不允许该操作", "TICKET_STATE"};
        t.status = to;
    });
    move({"transfer", {"open", "in_progress", "pending_customer", "resolved", "reopened"}, true},
         [&support](CsTicketRow& t, const json& b, const std::string& me) {
             std::string to = text_field(b, "toUserId");
             // An empty target, the caller, a user outside the ticket's domain and a viewer all
             // end in the same 400.
             auto target = to.empty() || to == me ? std::nullopt : support.membership(to, t.domain_id);
             if (!target || target->role == "viewer") throw ApiError{400, "目标客服无效", "CS_TARGET_UNAVAILABLE"};
             // Read before the entry is added, so an over-long reason stops the transfer while the
             // timeline is still untouched.
             std::string reason = trim(bounded_text(b, "reason", 500).value_or(""));
             support.add_entry({"", t.id, "assignment", "", "public", me, "agent", {{"fromAgentId", me}, {"toAgentId", to}, {"reason", reason}}, 0});
             // The status stays, so a ticket in progress is still in progress under its new
             // assignee, who need not claim it.
             t.assignee_id = to;
         });

    r.api.add("PATCH", "/api/v1/me/cs/tickets/:ticket", Access::Authenticated, [&support, access, reply](Request& req) {
        auto a = access(req, true);
        const std::string me = req.caller->user_id;
        if (a.ticket.assignee_id != me && a.ticket.creator_id != me) throw ApiError{403, "仅负责人或创建人可修改", "TICKET_FORBIDDEN"};
        json b = req.json_body();
        CsTicketRow t = a.ticket;
        // Absent fields keep their stored values; the ones sent are laid over the copy.
        if (auto v = bounded_text(b, "title", 200)) t.title = trim(*v);
        if (auto v = bounded_text(b, "description", 4000)) t.description = trim(*v);
        if (b.contains("priority")) t.priority = text_field(b, "priority");
        if (b.contains("category")) t.category = text_field(b, "category");
        // Checks the merged row, so stored and new values pass the same test. A title of spaces is
        // refused, and so is an empty priority, which would become "normal" at creation.
        if (t.title.empty() || !one_of(t.priority, kPriorities) || !one_of(t.category, kCategories)) throw ApiError{400, "工单信息无效", "INVALID_TICKET"};
        support.save_ticket(t);
        return reply(t.id);
    });
}

}  // namespace velnor::ds
