// Enterprises as the conversation list sees them: my enterprises, my current one (members only),
// unread counts per enterprise, an enterprise's join applications (its owner and admins only),
// my invitations (none are made yet); and the hooks that seed enterprises, members and groups.
#include "messaging.hpp"
#include "routes.hpp"
#include "store_enterprise.hpp"
#include "store_users.hpp"
#include "validation.hpp"

namespace velnor::ds {

namespace {

const char* kNotMember = "无权限访问该企业";

// Owners hold every permission; admins manage members; employees only view.
json permissions_of(const std::string& role) {
    if (role == "owner" || role == "admin") {
        return json::array({"enterprise.view", "enterprise.manage", "employee.view", "employee.create",
                            "employee.update", "employee.delete", "department.view", "department.manage"});
    }
    return json::array({"enterprise.view", "employee.view", "department.view"});
}

json enterprise_json(const EnterpriseRow& e, const EnterpriseMemberRow& m) {
    return json{{"id", e.id},
                {"name", e.name},
                {"logo", e.logo},
                {"status", e.status},
                {"ownerId", e.owner_id},
                {"createdBy", e.owner_id},
                {"role", m.role},
                {"permissions", permissions_of(m.role)},
                {"createdAt", e.created_at * 1000}};
}

}  // namespace

void add_enterprise_routes(Routes r, EnterpriseStore& enterprises, UserStore& users, Messaging& mx) {
    mx.set_group_enterprise_source(
        [&enterprises](const std::string& conversation_id) { return enterprises.group_tag(conversation_id); });

    r.api.add("GET", "/api/v1/enterprises/my", Access::Authenticated, [&enterprises](Request& req) {
        json list = json::array();
        for (const auto& [e, m] : enterprises.of_user(req.caller->user_id)) list.push_back(enterprise_json(e, m));
        return ok(list, "获取成功");
    });

    // Invitations are not made by this service yet.
    r.api.add("GET", "/api/v1/enterprises/invitations", Access::Authenticated,
              [](Request&) { return ok(json::array(), "获取成功"); });

    r.api.add("GET", "/api/v1/enterprises/:id/employees", Access::Authenticated,
              [&enterprises, &users](Request& req) {
                  const std::string id = req.params["id"];
                  auto me = enterprises.member(id, req.caller->user_id);
                  if (!me || me->status != "active") throw ApiError{403, kNotMember, "NOT_ENTERPRISE_MEMBER"};
                  std::string status = req.query_value("status", "active");
                  if (status != "active" && status != "applying") {
                      throw ApiError{400, "请求参数错误", "INVALID_STATUS"};
                  }
                  // Applications are for those who decide on them.
                  if (status == "applying" && me->role != "owner" && me->role != "admin") {
                      throw ApiError{403, "无权限查看入圈申请", "FORBIDDEN"};
                  }
                  json list = json::array();
                  for (const auto& m : enterprises.members(id, status)) {
                      auto u = users.find(m.user_id);
                      if (!u) continue;
                      list.push_back({{"id", m.user_id},
                                      {"userId", m.user_id},
                                      {"username", u->username},
                                      {"nickname", u->nickname.empty() ? u->username : u->nickname},
                                      {"avatar", u->avatar},
                                      {"role", m.role},
                                      {"status", m.status},
                                      {"joinedAt", m.joined_at}});
                  }
                  json reply = {{"list", list}, {"total", list.size()}};
                  return ok(reply, "获取成功");
              });

    r.api.add("GET", "/api/v1/users/current-enterprise", Access::Authenticated,
              [&enterprises, &users](Request& req) {
                  auto u = users.find(req.caller->user_id);
                  if (!u) throw ApiError{401, "登录状态无效，请重新登录", "TOKEN_INVALID"};
                  if (!u->current_enterprise_id) return ok(nullptr, "OK");
                  auto e = enterprises.find(*u->current_enterprise_id);
                  auto m = e ? enterprises.member(e->id, u->id) : std::nullopt;
                  if (!e || !m || m->status != "active") return ok(nullptr, "OK");
                  return ok(enterprise_json(*e, *m), "OK");
              });

    r.api.add("PUT", "/api/v1/users/current-enterprise", Access::Authenticated,
              [&enterprises, &users](Request& req) {
                  json b = req.json_body();
                  auto u = users.find(req.caller->user_id);
                  if (!u) throw ApiError{401, "登录状态无效，请重新登录", "TOKEN_INVALID"};
                  bool clearing = !b.contains("enterpriseId") || b["enterpriseId"].is_null() ||
                                  (b["enterpriseId"].is_string() && b["enterpriseId"].get<std::string>().empty());
                  if (clearing) {
                      u->current_enterprise_id.reset();
                      users.save(*u);
                      return ok(json{{"enterpriseId", nullptr}}, "切换成功");
                  }
                  if (!b["enterpriseId"].is_string()) throw ApiError{400, "请求参数错误", "INVALID_BODY"};
                  std::string id = b["enterpriseId"].get<std::string>();
                  auto m = enterprises.member(id, u->id);
                  if (!m || m->status != "active") throw ApiError{403, kNotMember, "NOT_ENTERPRISE_MEMBER"};
                  u->current_enterprise_id = id;
                  users.save(*u);
                  return ok(json{{"enterpriseId", id}}, "切换成功");
              });

    r.api.add("GET", "/api/v1/messages/conversations/unread-by-enterprise", Access::Authenticated,
              [&enterprises, &mx](Request& req) {
                  const std::string& me = req.caller->user_id;
                  json counts = json::object();
                  for (const auto& [e, m] : enterprises.of_user(me)) counts[e.id] = 0;
                  for (const auto& id : mx.store().list_of(me)) {
                      auto tag = enterprises.group_tag(id);
                      if (!tag || !counts.contains(tag->first)) continue;
                      json c = mx.conversation_json(mx.member_of(id, me));
                      counts[tag->first] = counts[tag->first].get<int64_t>() + c.value("unreadCount", int64_t{0});
                  }
                  return ok(counts, "获取成功");
              });

    if (!r.hooks) return;

    // {name, owner (username), status?, logo?}
    r.hooks->add("POST", "/__test/enterprises", Access::Public, [&enterprises, &users](Request& req) {
        json b = req.json_body();
        auto owner = users.find_by_login(b.value("owner", ""));
        std::string name = trim(b.value("name", ""));
        if (!owner || name.empty()) throw ApiError{400, "name and owner required", "INVALID_BODY"};
        EnterpriseRow e = enterprises.create(name, owner->id, b.value("status", "active"), b.value("logo", ""));
        return ok(json{{"id", e.id}, {"name", e.name}});
    });

    // {username, role?, status? ("active" | "applying")}
    r.hooks->add("POST", "/__test/enterprises/:id/members", Access::Public,
                 [&enterprises, &users](Request& req) {
                     json b = req.json_body();
                     auto e = enterprises.find(req.params["id"]);
                     auto u = users.find_by_login(b.value("username", ""));
                     if (!e || !u) throw ApiError{404, "no such enterprise or user", "NOT_FOUND"};
                     std::string status = b.value("status", "active");
                     if (status != "active" && status != "applying") {
                         throw ApiError{400, "status must be active or applying", "INVALID_BODY"};
                     }
                     enterprises.put_member({e->id, u->id, b.value("role", "employee"), status, 0});
                     return ok(json{{"enterpriseId", e->id}, {"userId", u->id}, {"status", status}});
                 });

    // {conversationId, kind? ("enterprise" | "department")}: a group conversation of the enterprise.
    r.hooks->add("POST", "/__test/enterprises/:id/groups", Access::Public, [&enterprises, &mx](Request& req) {
        json b = req.json_body();
        auto e = enterprises.find(req.params["id"]);
        auto c = mx.store().conversation(b.value("conversationId", ""));
        if (!e || !c || c->type != "group") throw ApiError{404, "no such enterprise or group", "NOT_FOUND"};
        std::string kind = b.value("kind", "enterprise");
        if (kind != "enterprise" && kind != "department") {
            throw ApiError{400, "kind must be enterprise or department", "INVALID_BODY"};
        }
        enterprises.tag_group(c->id, e->id, kind);
        return ok(json{{"conversationId", c->id}, {"enterpriseId", e->id}, {"kind", kind}});
    });
}

}  // namespace velnor::ds
