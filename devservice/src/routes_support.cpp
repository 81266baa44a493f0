// Customer service for agents: my domain memberships, my receiving status per domain, my visitor
// conversations of a domain and a visitor's record; only for users with the feature and, per
// domain, only for its members. The hooks turn the feature on, add memberships, visitor
// conversations and visitors.
#include "routes.hpp"
#include "store_support.hpp"
#include "store_users.hpp"

namespace velnor::ds {

namespace {

json membership_json(const CsMembershipRow& m) {
    return json{{"domain", {{"id", m.domain_id}, {"name", m.domain_name}, {"code", m.domain_code}, {"assignStrategy", m.assign_strategy}}},
                {"domainRole", m.role},
                {"receivingStatus", m.receiving_status},
                {"isDefault", m.is_default}};
}

void require_feature(SupportStore& support, const Request& req) {
    if (!support.feature_enabled(req.caller->user_id)) throw ApiError{403, "未开通客服功能", "CS_FEATURE_DISABLED"};
}

CsMembershipRow require_member(SupportStore& support, const Request& req, const std::string& domain_id) {
    auto m = domain_id.empty() ? std::nullopt : support.membership(req.caller->user_id, domain_id);
    if (!m) throw ApiError{403, "不是该客服域成员", "NOT_DOMAIN_MEMBER"};
    return *m;
}

// The visitor as agents read it: the hook's fields over the defaults, the id always the asked one.
json visitor_json(SupportStore& support, const std::string& id, const json& stored) {
    json v = {{"externalUserId", ""}, {"nickname", ""}, {"avatar", ""}, {"phone", ""}, {"email", ""},
              {"tags", json::array()}, {"internalRemark", ""}, {"riskStatus", "normal"},
              {"sessionCount", support.visitor_sessions(id)}, {"firstSeenAt", nullptr},
              {"lastSeenAt", nullptr}, {"lastSessionAt", nullptr}};
    if (stored.is_object()) {
        for (const auto& [k, value] : stored.items())
            if (v.contains(k)) v[k] = value;
    }
    v["id"] = id;
    v["visitorId"] = id;
    return v;
}

}  // namespace

void add_support_routes(Routes r, SupportStore& support, UserStore& users) {
    r.api.add("GET", "/api/v1/me/cs/domains", Access::Authenticated, [&support](Request& req) {
        require_feature(support, req);
        json items = json::array();
        for (const auto& m : support.memberships(req.caller->user_id)) items.push_back(membership_json(m));
        return ok(json{{"items", items}}, "获取成功");
    });

    r.api.add("POST", "/api/v1/me/cs/receiving/status", Access::Authenticated, [&support](Request& req) {
        require_feature(support, req);
        json b = req.json_body();
        std::string domain = b.contains("domainId") && b["domainId"].is_string() ? b["domainId"].get<std::string>() : "";
        std::string status = b.contains("receivingStatus") && b["receivingStatus"].is_string() ? b["receivingStatus"].get<std::string>() : "";
        if (status != "receiving" && status != "paused" && status != "idle") {
            throw ApiError{400, "接待状态无效", "INVALID_STATUS"};
        }
        require_member(support, req, domain);
        support.set_receiving(req.caller->user_id, domain, status);
        return ok(membership_json(*support.membership(req.caller->user_id, domain)), "设置成功");
    });

    r.api.add("GET", "/api/v1/me/cs/conversations", Access::Authenticated, [&support](Request& req) {
        require_feature(support, req);
        std::string domain = req.query_value("domainId");
        require_member(support, req, domain);
        int64_t limit = req.query_int("limit", 50, 1, 100);
        json items = json::array();
        for (auto& item : support.conversations(domain, req.caller->user_id, limit)) {
            if (item.is_object()) items.push_back(item);
        }
        return ok(json{{"items", items}}, "获取成功");
    });

    // Only an agent of a domain the visitor wrote to reads them; anyone else cannot tell an
    // unknown visitor from one of another domain.
    r.api.add("GET", "/api/v1/me/cs/visitors/:id", Access::Authenticated, [&support](Request& req) {
        require_feature(support, req);
        const std::string& id = req.params["id"];
        auto stored = id.empty() ? std::nullopt : support.visitor(id);
        bool reachable = false;
        if (stored) {
            for (const auto& domain : support.visitor_domains(id))
                if (support.membership(req.caller->user_id, domain)) reachable = true;
        }
        if (!reachable) throw ApiError{404, "访客不存在", "VISITOR_NOT_FOUND"};
        return ok(visitor_json(support, id, *stored), "获取成功");
    });

    if (!r.hooks) return;

    // {id, nickname?, avatar?, externalUserId?, phone?, email?, tags?, internalRemark?,
    //  riskStatus?, firstSeenAt?, lastSeenAt?, lastSessionAt?}
    r.hooks->add("POST", "/__test/cs/visitors", Access::Public, [&support](Request& req) {
        json b = req.json_body();
        if (!b.is_object() || !b.contains("id") || !b["id"].is_string() || b["id"].get<std::string>().empty())
            throw ApiError{400, "id required", "INVALID_BODY"};
        std::string id = b["id"].get<std::string>();
        support.put_visitor(id, b);
        return ok(visitor_json(support, id, b));
    });

    // {username, customerService}
    r.hooks->add("POST", "/__test/cs/agents", Access::Public, [&support, &users](Request& req) {
        json b = req.json_body();
        auto u = users.find_by_login(b.value("username", ""));
        if (!u) throw ApiError{404, "no such user", "NOT_FOUND"};
        bool on = b.value("customerService", true);
        support.set_feature(u->id, on);
        return ok(json{{"userId", u->id}, {"customerService", on}});
    });

    // {username, domainId, domainName?, role?, receivingStatus?, isDefault?}
    r.hooks->add("POST", "/__test/cs/memberships", Access::Public, [&support, &users](Request& req) {
        json b = req.json_body();
        auto u = users.find_by_login(b.value("username", ""));
        std::string domain = b.value("domainId", "");
        if (!u || domain.empty()) throw ApiError{400, "username and domainId required", "INVALID_BODY"};
        CsMembershipRow m;
        m.domain_id = domain;
        m.user_id = u->id;
        m.domain_name = b.value("domainName", domain);
        m.domain_code = b.value("domainCode", domain);
        m.role = b.value("role", "agent");
        m.receiving_status = b.value("receivingStatus", "idle");
        m.is_default = b.value("isDefault", false);
        support.put_membership(m);
        return ok(membership_json(m));
    });

    // {domainId, agent? (username), item: the visitor conversation as listed}
    r.hooks->add("POST", "/__test/cs/conversations", Access::Public, [&support, &users](Request& req) {
        json b = req.json_body();
        std::string agent;
        if (b.contains("agent")) {
            auto u = users.find_by_login(b.value("agent", ""));
            if (!u) throw ApiError{404, "no such agent", "NOT_FOUND"};
            agent = u->id;
        }
        if (!b.contains("item") || !b["item"].is_object() || !b["item"].contains("id")) {
            throw ApiError{400, "item with id required", "INVALID_BODY"};
        }
        support.put_conversation(b.value("domainId", ""), agent, b["item"]);
        return ok(json{{"id", b["item"]["id"]}});
    });
}

}  // namespace velnor::ds
