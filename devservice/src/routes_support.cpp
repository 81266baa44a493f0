// Customer service for agents: my domain memberships, my receiving status per domain, the visitor
// conversations of a domain and what agents do with them, the domain's agents and quick replies,
// and the visitors' records; only for users with the feature and, per domain, only for its
// members (the rights of each action are the desk's). The hooks turn the feature on, add
// memberships and quick replies, open visitor chats and write as the visitor.
#include <algorithm>
#include <memory>

#include "cs_desk.hpp"
#include "ids.hpp"
#include "routes.hpp"
#include "store_support.hpp"
#include "store_users.hpp"
#include "validation.hpp"

namespace velnor::ds {

namespace {

// The domain's own fields are nested under "domain"; the role, status and default flag, which
// belong to this user's membership, stay outside it.
json membership_json(const CsMembershipRow& m) {
    return json{{"domain", {{"id", m.domain_id}, {"name", m.domain_name}, {"code", m.domain_code}, {"assignStrategy", m.assign_strategy}}},
                {"domainRole", m.role},
                {"receivingStatus", m.receiving_status},
                {"isDefault", m.is_default}};
}

// Comes first in the agent routes, so a user without the feature gets this 403 before domains,
// chats or bodies are looked at. It dereferences req.caller and therefore needs an Authenticated
// route.
void require_feature(SupportStore& support, const Request& req) {
    if (!support.feature_enabled(req.caller->user_id)) throw ApiError{403, "未开通客服功能", "CS_FEATURE_DISABLED"};
}

// An empty domain id, as from a missing query value, is refused without asking the store. An
// unknown domain and one the caller does not belong to give the same 403. Returns a copy of the
// row for callers that need the role.
CsMembershipRow require_member(SupportStore& support, const Request& req, const std::string& domain_id) {
    auto m = domain_id.empty() ? std::nullopt : support.membership(req.caller->user_id, domain_id);
    if (!m) throw ApiError{403, "不是该客服域成员", "NOT_DOMAIN_MEMBER"};
    return *m;
}

// The visitor as agents read it: the hook's fields over the defaults, the id always the asked one.
json visitor_json(SupportStore& support, const std::string& id, const json& stored) {
    // These defaults also serve as the list of fields agents may see, so a new visitor field stays
    // hidden until it is named here.
    json v = {{"externalUserId", ""}, {"nickname", ""}, {"avatar", ""}, {"phone", ""}, {"email", ""},
              {"tags", json::array()}, {"internalRemark", ""}, {"riskStatus", "normal"},
              {"sessionCount", support.visitor_sessions(id)}, {"firstSeenAt", nullptr},
              {"lastSeenAt", nullptr}, {"lastSessionAt", nullptr}};
    if (stored.is_object()) {
        // Fields not in the defaults, such as siteId, are dropped. A stored field with a known
        // name replaces the default, even sessionCount: a stored 7 wins over the number counted
        // above.
        for (const auto& [k, value] : stored.items())
            if (v.contains(k)) v[k] = value;
    }
    v["id"] = id;
    v["visitorId"] = id;
    return v;
}

// {add: [tag]} or {remove: [tag]}: each tag trimmed, 1 to 64 characters.
std::pair<std::vector<std::string>, bool> tag_change(const json& b) {
    // "add" decides the direction whenever it is present, so a body with both lists is an add and
    // its "remove" is ignored.
    bool add = b.contains("add");
    const char* key = add ? "add" : "remove";
    if (!b.contains(key) || !b[key].is_array() || b[key].empty()) throw ApiError{400, "请提供标签", "INVALID_TAGS"};
    std::vector<std::string> tags;
    for (const auto& t : b[key]) {
        std::string tag = t.is_string() ? trim(t.get<std::string>()) : "";
        // The length is counted in characters, not bytes: 64 three-byte characters take 192 bytes
        // and still pass. A tag of spaces is empty after the trim and refused. One bad tag throws
        // before the callers change anything, so a list is applied whole or not at all.
        if (tag.empty() || utf8_length(tag) > 64) throw ApiError{400, "标签需为 1 到 64 个字符", "INVALID_TAGS"};
        tags.push_back(tag);
    }
    return {tags, add};
}

// Works on its own copy and returns it, so callers have to assign the result. Adding b and c to
// [a, b] gives [a, b, c]; removing a from that gives [b, c]. Adding a present tag or removing an
// absent one changes nothing, so repeating a request does no harm.
json apply_tags(json list, const std::vector<std::string>& tags, bool add) {
    // Lets a record that has no proper tag list yet start from an empty one.
    if (!list.is_array()) list = json::array();
    for (const auto& tag : tags) {
        // Searched anew for each tag, because push_back and erase can invalidate an iterator kept
        // from the round before.
        auto it = std::find(list.begin(), list.end(), json(tag));
        if (add && it == list.end()) list.push_back(tag);
        if (!add && it != list.end()) list.erase(it);
    }
    return list;
}

}  // namespace

// The handlers hold the stores by reference, so support and users must outlive the router, as must
// what the desk keeps of messaging.
void add_support_routes(Routes r, SupportStore& support, UserStore& users, Messaging& messaging) {
    // One desk serves the agent routes, the ticket routes and the hooks. The handlers that use it
    // copy the shared pointer, which keeps it alive after this function returns.
    auto desk = std::make_shared<CsDesk>(support, messaging);
    desk->install();
    add_ticket_routes(r, support, desk);

    r.api.add("GET", "/api/v1/me/cs/domains", Access::Authenticated, [&support](Request& req) {
        require_feature(support, req);
        json items = json::array();
        for (const auto& m : support.memberships(req.caller->user_id)) items.push_back(membership_json(m));
        return ok(json{{"items", items}}, "获取成功");
    });

    r.api.add("POST", "/api/v1/me/cs/domains/:domain/default", Access::Authenticated, [&support](Request& req) {
        require_feature(support, req);
        const std::string& domain = req.params["domain"];
        // Has to run before the loop. With a domain the caller is not in, no row would match and
        // the loop would clear the default everywhere.
        require_member(support, req, domain);
        // Each of the caller's rows is rewritten, which leaves exactly one default: with A set and
        // B chosen, A is stored as false and B as true. The loop variable is a copy, so
        // put_membership is what makes the change last.
        for (auto m : support.memberships(req.caller->user_id)) {
            m.is_default = m.domain_id == domain;
            support.put_membership(m);
        }
        // Read again from the store, so the answer shows the row as saved.
        return ok(membership_json(*support.membership(req.caller->user_id, domain)), "设置成功");
    });

    r.api.add("POST", "/api/v1/me/cs/receiving/status", Access::Authenticated, [&support](Request& req) {
        require_feature(support, req);
        json b = req.json_body();
        std::string domain = text_field(b, "domainId");
        std::string status = text_field(b, "receivingStatus");
        // The status is checked before membership, so a bad word answers 400 even to someone
        // outside the domain, and set_receiving gets one of these three values.
        if (status != "receiving" && status != "paused" && status != "idle") {
            throw ApiError{400, "接待状态无效", "INVALID_STATUS"};
        }
        require_member(support, req, domain);
        support.set_receiving(req.caller->user_id, domain, status);
        return ok(membership_json(*support.membership(req.caller->user_id, domain)), "设置成功");
    });

    r.api.add("GET", "/api/v1/me/cs/conversations", Access::Authenticated, [&support, desk](Request& req) {
        require_feature(support, req);
        std::string domain = req.query_value("domainId");
        require_member(support, req, domain);
        // 50 chats when no limit is given, and at most 100.
        int64_t limit = req.query_int("limit", 50, 1, 100);
        json items = json::array();
        // The caller's id goes into both the query and the rendering, because parts of a chat,
        // such as the pin, belong to one agent.
        for (const auto& s : support.sessions_for(domain, req.caller->user_id, limit)) items.push_back(desk->item_json(s, req.caller->user_id));
        return ok(json{{"items", items}}, "获取成功");
    });

    // The actions on one chat answer the chat as listed, with its new block.
    using Action = std::function<CsSessionRow(const std::string& conv, const std::string& me, const json& body)>;
    // Registers one verb on a chat. This outer lambda captures by reference and is used just while
    // the function runs; the handler inside outlives it and therefore copies run, desk and done.
    // done is a bare pointer, so pass string literals, which last for the whole program.
    auto action = [&](const std::string& verb, Action run, const char* done) {
        r.api.add("POST", "/api/v1/me/cs/conversations/:conv/" + verb, Access::Authenticated,
                  [&support, desk, run, done](Request& req) {
                      require_feature(support, req);
                      // No domain check is made here, since the path names a chat and not a
                      // domain: run has to get the rights checked through the desk. The body is
                      // parsed for every verb, also for those that ignore it.
                      CsSessionRow s = run(req.params["conv"], req.caller->user_id, req.json_body());
                      return ok(desk->item_json(s, req.caller->user_id), done);
                  });
    };
    action("claim", [desk](const std::string& c, const std::string& me, const json&) { return desk->claim(c, me); }, "已接入");
    // A missing toUserId reaches the desk as an empty string.
    action("transfer", [desk](const std::string& c, const std::string& me, const json& b) { return desk->transfer(c, me, text_field(b, "toUserId")); }, "已转接");
    action("close", [desk](const std::string& c, const std::string& me, const json& b) {
        static const std::vector<std::string> categories = {"pre_sales", "order", "account", "after_sales", "technical", "complaint", "other"};
        static const std::vector<std::string> results = {"resolved", "unresolved", "unknown"};
        std::string reason = trim(bounded_text(b, "reason", 1000).value_or(""));
        std::string category = text_field(b, "issueCategoryCode");
        std::string result = text_field(b, "resolutionStatus");
        // Blank fields get their defaults before the check, so "other" and "unknown" must stay in
        // the lists above, or closing without details would fail. A body with just the category
        // "order" closes as order and unknown, while a misspelt category is refused and not
        // replaced.
        if (category.empty()) category = "other";
        if (result.empty()) result = "unknown";
        if (std::find(categories.begin(), categories.end(), category) == categories.end() ||
            std::find(results.begin(), results.end(), result) == results.end())
            throw ApiError{400, "关闭信息无效", "INVALID_CLOSE"};
        return desk->close(c, me, {{"reason", reason}, {"issueCategoryCode", category}, {"resolutionStatus", result}});
    }, "会话已结束");
    action("reopen", [desk](const std::string& c, const std::string& me, const json&) { return desk->reopen(c, me); }, "已重开");
    action("join", [desk](const std::string& c, const std::string& me, const json&) { return desk->join(c, me); }, "已加入会话");
    action("request-satisfaction", [desk](const std::string& c, const std::string& me, const json&) { return desk->request_satisfaction(c, me); }, "已发送评价邀请");
    // Registers pin and unpin from one body. on is captured by value because the loop variable is
    // gone by the time a request arrives.
    for (bool on : {true, false}) {
        action(on ? "pin" : "unpin", [desk, &support, on](const std::string& c, const std::string& me, const json&) {
            // Access is asked for before the pin is written. The pin is stored for this agent and
            // chat, not in the session, so other agents' lists do not change and no save_session
            // is needed.
            auto [s, m] = desk->access(c, me);
            support.set_pin(c, me, on);
            return s;
        }, "设置成功");
    }
    // The order matters: access, then role, then the tag list, and the session is touched after
    // all three. save_session is what stores the changed row; the returned s then shows the new
    // tags.
    action("tags", [desk, &support](const std::string& c, const std::string& me, const json& b) {
        auto [s, m] = desk->access(c, me);
        if (m.role == "viewer") throw ApiError{403, "观察者不能修改标签", "CS_VIEWER"};
        auto [tags, add] = tag_change(b);
        s.conversation_tags = apply_tags(s.conversation_tags, tags, add);
        support.save_session(s);
        return s;
    }, "设置成功");

    // Not built with the action helper, because it answers the number of people notified and not
    // the chat.
    r.api.add("POST", "/api/v1/me/cs/conversations/:conv/escalate", Access::Authenticated, [&support, desk](Request& req) {
        require_feature(support, req);
        std::string reason = trim(bounded_text(req.json_body(), "reason", 500).value_or(""));
        // The reason is optional: without one the desk gets an empty string.
        int64_t count = desk->escalate(req.params["conv"], req.caller->user_id, reason);
        return ok(json{{"targetCount", count}}, "已通知本域管理员");
    });

    r.api.add("GET", "/api/v1/me/cs/domains/:domain/tags", Access::Authenticated, [&support](Request& req) {
        require_feature(support, req);
        const std::string& domain = req.params["domain"];
        require_member(support, req, domain);
        json tags = json::array();
        // Folds the tags of the domain's chats into one list without repeats, in the order first
        // met: [vip, refund] and then [refund, new] give [vip, refund, new]. It relies on a
        // session for each listed conversation and on tags that are an array of strings, since the
        // conversion throws on anything else.
        for (const auto& id : support.domain_conversations(domain)) tags = apply_tags(tags, support.session(id)->conversation_tags.get<std::vector<std::string>>(), true);
        return ok(json{{"items", tags}}, "获取成功");
    });

    r.api.add("GET", "/api/v1/me/cs/domains/:domain/agents", Access::Authenticated, [&support, desk](Request& req) {
        require_feature(support, req);
        const std::string& domain = req.params["domain"];
        // Membership is enough here; a viewer sees the same list, for instance to find who could
        // take a chat.
        require_member(support, req, domain);
        json items = json::array();
        for (const auto& m : support.domain_members(domain)) items.push_back(desk->agent_json(m, req.caller->user_id));
        return ok(json{{"items", items}}, "获取成功");
    });

    r.api.add("GET", "/api/v1/me/cs/quick-replies", Access::Authenticated, [&support](Request& req) {
        require_feature(support, req);
        std::string domain = req.query_value("domainId");
        // The domain comes from the query, so this check is what keeps one domain's replies from
        // the agents of another.
        require_member(support, req, domain);
        json items = json::array();
        for (const auto& q : support.quick_replies(domain))
            items.push_back({{"id", q.id}, {"title", q.title}, {"category", q.category}, {"content", q.content}, {"usedCount", q.used_count}});
        return ok(json{{"items", items}}, "获取成功");
    });

    r.api.add("POST", "/api/v1/me/cs/quick-replies/:id/use", Access::Authenticated, [&support](Request& req) {
        require_feature(support, req);
        auto q = support.quick_reply(req.params["id"]);
        // The path holds just the reply's id, so the domain to check is taken from the reply
        // itself. A reply of a foreign domain answers like an unknown one, and the use is counted
        // after the check.
        if (!q || !support.membership(req.caller->user_id, q->domain_id)) throw ApiError{404, "快捷回复不存在", "NOT_FOUND"};
        support.use_quick_reply(q->id);
        return ok(nullptr, "OK");
    });

    // Only an agent of a domain the visitor wrote to reads them; anyone else cannot tell an
    // unknown visitor from one of another domain. Changes also need a role above viewer; blocking
    // needs an admin or owner.
    auto visitor_of = [&support](Request& req) {
        // Shared by the visitor routes: checks the feature, finds the visitor, and returns the
        // stored record with the caller's strongest membership among the visitor's domains.
        require_feature(support, req);
        const std::string& id = req.params["id"];
        auto stored = id.empty() ? std::nullopt : support.visitor(id);
        std::optional<CsMembershipRow> best;
        if (stored) {
            for (const auto& domain : support.visitor_domains(id)) {
                auto m = support.membership(req.caller->user_id, domain);
                // An owner or admin row replaces whatever was found, a viewer gives way to
                // anything, and an agent stays until an admin or owner turns up. Viewer, agent,
                // admin in that order ends as admin; owner then agent stays owner. Which of owner
                // and admin is kept depends on the order, but the routes below treat them alike.
                if (m && (!best || best->role == "viewer" || m->role == "owner" || m->role == "admin")) best = m;
            }
        }
        // best is set just when stored has a value, so this one test also covers the unknown
        // visitor and makes *stored valid on the next line.
        if (!best) throw ApiError{404, "访客不存在", "VISITOR_NOT_FOUND"};
        // The record is handed out as a copy. A route that changes it has to call put_visitor, or
        // the change is lost.
        return std::make_pair(*stored, *best);
    };
    r.api.add("GET", "/api/v1/me/cs/visitors/:id", Access::Authenticated, [&support, visitor_of](Request& req) {
        auto [stored, m] = visitor_of(req);
        return ok(visitor_json(support, req.params["id"], stored), "获取成功");
    });
    r.api.add("POST", "/api/v1/me/cs/visitors/:id/labels", Access::Authenticated, [&support, visitor_of](Request& req) {
        auto [stored, m] = visitor_of(req);
        if (m.role == "viewer") throw ApiError{403, "观察者不能修改标签", "CS_VIEWER"};
        auto [tags, add] = tag_change(req.json_body());
        // A record without tags starts from an empty array. The whole record is then written back,
        // so its other fields have to stay in stored.
        stored["tags"] = apply_tags(stored.value("tags", json::array()), tags, add);
        support.put_visitor(req.params["id"], stored);
        return ok(visitor_json(support, req.params["id"], stored), "设置成功");
    });
    r.api.add("POST", "/api/v1/me/cs/visitors/:id/remark", Access::Authenticated, [&support, visitor_of](Request& req) {
        auto [stored, m] = visitor_of(req);
        if (m.role == "viewer") throw ApiError{403, "观察者不能修改备注", "CS_VIEWER"};
        // A body without a remark stores an empty string, which is how a remark is cleared.
        stored["internalRemark"] = bounded_text(req.json_body(), "remark", 4000).value_or("");
        support.put_visitor(req.params["id"], stored);
        return ok(visitor_json(support, req.params["id"], stored), "设置成功");
    });
    r.api.add("POST", "/api/v1/me/cs/visitors/:id/block", Access::Authenticated, [&support, visitor_of](Request& req) {
        auto [stored, m] = visitor_of(req);
        // The role is the best one from visitor_of: an admin in one of the visitor's domains may
        // block, even when just an agent in another.
        if (m.role != "admin" && m.role != "owner") throw ApiError{403, "需域管理员权限", "CS_ADMIN_ONLY"};
        // Sets a field of the visitor's record; blocking again writes the same value.
        stored["riskStatus"] = "blocked";
        support.put_visitor(req.params["id"], stored);
        return ok(visitor_json(support, req.params["id"], stored), "已拉黑");
    });

    // Everything below exists just when hooks are given. Register routes meant for every server
    // above this line.
    if (!r.hooks) return;

    // {id?, nickname?, name?, avatar?, tags?, riskStatus?, ... , domainId?, siteId?}: stores the
    // visitor (id made when absent) and, with a domain, opens a chat of theirs there.
    r.hooks->add("POST", "/__test/cs/visitors", Access::Public, [&support, desk](Request& req) {
        json b = req.json_body();
        std::string id = text_field(b, "id");
        std::string domain = text_field(b, "domainId");
        // With a domain alone the hook makes up an id; with an id alone it stores the visitor and
        // opens no chat.
        if (id.empty() && domain.empty()) throw ApiError{400, "id or domainId required", "INVALID_BODY"};
        if (id.empty()) id = "vis-" + new_id(0);
        // Starts from the stored record, so a second call with the same id updates the fields it
        // names and leaves the rest.
        json record = support.visitor(id).value_or(json::object());
        for (const auto& [k, v] : b.items()) record[k] = v;
        // A name becomes the nickname when the merged record has none: {name: "Ann"} gives the
        // nickname Ann, but one sent now or stored earlier wins.
        if (!record.contains("nickname") && b.contains("name")) record["nickname"] = b["name"];
        // domainId steers this hook and is no property of the visitor, who may write to several
        // domains.
        record.erase("domainId");
        // Stored before the chat is opened, so the visitor's record already exists when the desk
        // starts working with the id.
        support.put_visitor(id, record);
        json out = visitor_json(support, id, record);
        if (!domain.empty()) {
            // Taken from the merged record, not the body, so a nickname stored by an earlier call
            // is used; the fallback text stands in for an empty one.
            std::string name = text_field(record, "nickname");
            CsSessionRow s = desk->open(domain, id, name.empty() ? "游客" : name, text_field(b, "siteId"));
            out["conversationId"] = s.conversation_id;
        }
        return ok(out);
    });

    // {conversationId, text}
    r.hooks->add("POST", "/__test/cs/visitor-messages", Access::Public, [desk](Request& req) {
        json b = req.json_body();
        std::string text = text_field(b, "text");
        if (text.empty()) throw ApiError{400, "text required", "INVALID_BODY"};
        // A missing conversationId is passed on as an empty string; just the text is checked here.
        MessageRow m = desk->visitor_says(text_field(b, "conversationId"), text);
        return ok(json{{"messageId", m.id}, {"conversationId", m.conversation_id}});
    });

    // {username, customerService}
    r.hooks->add("POST", "/__test/cs/agents", Access::Public, [&support, &users](Request& req) {
        json b = req.json_body();
        auto u = users.find_by_login(b.value("username", ""));
        if (!u) throw ApiError{404, "no such user", "NOT_FOUND"};
        // A body with nothing but the username turns the feature on; send false to turn it off.
        // Unlike text_field, value() throws when the field is present with another type.
        bool on = b.value("customerService", true);
        support.set_feature(u->id, on);
        return ok(json{{"userId", u->id}, {"customerService", on}});
    });

    // {username, domainId, domainName?, domainCode?, assignStrategy?, role?, receivingStatus?,
    //  isDefault?, maxConcurrent?}
    r.hooks->add("POST", "/__test/cs/memberships", Access::Public, [&support, &users, desk](Request& req) {
        json b = req.json_body();
        auto u = users.find_by_login(b.value("username", ""));
        std::string domain = b.value("domainId", "");
        // An unknown user and a missing domain share one answer, and nothing has been stored at
        // this point.
        if (!u || domain.empty()) throw ApiError{400, "username and domainId required", "INVALID_BODY"};
        CsMembershipRow m;
        m.domain_id = domain;
        m.user_id = u->id;
        // Name and code fall back to the domain id, so a membership needs no more than a username
        // and a domainId; it is then an idle agent with manual assignment, not the default.
        m.domain_name = b.value("domainName", domain);
        m.domain_code = b.value("domainCode", domain);
        m.assign_strategy = b.value("assignStrategy", "manual");
        m.role = b.value("role", "agent");
        m.receiving_status = b.value("receivingStatus", "idle");
        m.is_default = b.value("isDefault", false);
        m.max_concurrent = b.value("maxConcurrent", int64_t{0});
        // The row is stored before the desk is told, so that the desk finds the new membership if
        // it looks it up.
        support.put_membership(m);
        desk->member_added(domain, u->id);
        json out = membership_json(m);
        out["userId"] = u->id;
        return ok(out);
    });

    // {domainId, id?, title, category?, content}
    r.hooks->add("POST", "/__test/cs/quick-replies", Access::Public, [&support](Request& req) {
        json b = req.json_body();
        // Filled by position, so the order must follow the fields of CsQuickReplyRow; the final 0
        // starts the use count.
        CsQuickReplyRow q{text_field(b, "id"), text_field(b, "domainId"), text_field(b, "title"), text_field(b, "category"), text_field(b, "content"), 0};
        if (q.domain_id.empty() || q.content.empty()) throw ApiError{400, "domainId and content required", "INVALID_BODY"};
        // Made after the check, so a refused body uses up no id. A caller that sends its own id
        // can address the reply later without reading the answer.
        if (q.id.empty()) q.id = new_id(0);
        support.put_quick_reply(q);
        return ok(json{{"id", q.id}});
    });
}

}  // namespace velnor::ds
