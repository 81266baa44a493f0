// Groups as the conversation page reads them: the detail, the members, the member's anonymous
// alias; the anonymous rules of sending; and the hooks that set roles, settings and the
// announcement.
#include <ctime>

#include "ids.hpp"
#include "messaging.hpp"
#include "routes.hpp"
#include "store_history.hpp"
#include "store_config.hpp"
#include "store_groups.hpp"
#include "store_users.hpp"
#include "validation.hpp"

namespace velnor::ds {

namespace {

constexpr int64_t kAliasCooldownMinutes = 10;

std::string iso_millis(int64_t ms) {
    std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    char out[48];
    std::snprintf(out, sizeof out, "%s.%03dZ", buf, static_cast<int>(ms % 1000));
    return out;
}

bool config_flag(ConfigStore& config, const std::string& key, bool fallback) {
    json c = config.public_config({key}, "");
    if (!c.contains(key)) return fallback;
    const json& v = c[key];
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_string()) return v.get<std::string>() != "false" && v.get<std::string>() != "0";
    if (v.is_number()) return v.get<double>() != 0;
    return fallback;
}

// The group conversation named by a group id (or, failing that, by its conversation id).
ConversationRow group_by_id(Messaging& mx, const std::string& id) {
    std::string clean = id_or_empty(id);
    if (clean.empty()) throw ApiError{400, "群组ID无效", "INVALID_GROUP_ID"};
    auto c = mx.store().conversation_by_group(clean);
    if (!c) c = mx.store().conversation(clean);
    if (!c || c->type != "group") throw ApiError{404, "群组不存在", "GROUP_NOT_FOUND"};
    return *c;
}

// The caller as an active member of the group.
Membership active_member(Messaging& mx, const ConversationRow& c, const std::string& user_id) {
    Membership m = mx.membership(c, user_id);
    if (m.self.user_id.empty() || !m.self.active) {
        throw ApiError{403, "您不在该群聊中", "NOT_IN_GROUP"};
    }
    return m;
}

int64_t active_count(const Membership& m) {
    int64_t n = 0;
    for (const auto& p : m.members) n += p.active ? 1 : 0;
    return n;
}

json alias_json(const AnonymousIdentityRow& a) {
    std::string text = a.nickname.size() >= 3 ? a.nickname.substr(0, 3) : a.nickname;
    return json{{"nickname", a.nickname}, {"avatarText", text}, {"avatarColor", "#8c8c8c"}};
}

}  // namespace

void add_group_routes(Routes r, Messaging& mx, GroupStore& groups, ConfigStore& config) {
    std::string mode_key = "system.settings.message.anonymousChatMode";
    std::string change_key = "system.settings.message.anonymousAllowUserChange";

    mx.on_anonymous_send([&mx, &groups](const ConversationRow& c, const std::string& user_id) {
        if (mx.anonymous_mode() == "disabled" || !groups.settings(c.group_id).allow_anonymous_chat) {
            throw ApiError{403, "该群未开启匿名发言", "ANONYMOUS_NOT_ALLOWED"};
        }
        return alias_json(groups.identity(c.group_id, user_id));
    });

    // ?conversationId=&groupId= (either names the group).
    r.api.add("GET", "/api/v1/groups/detail", Access::Authenticated, [&mx, &groups](Request& req) {
        std::string group_id = req.query_value("groupId");
        std::string conversation_id = req.query_value("conversationId");
        std::optional<ConversationRow> c;
        if (!group_id.empty()) c = group_by_id(mx, group_id);
        else if (auto found = mx.store().conversation(id_or_empty(conversation_id))) c = *found;
        if (!c || c->type != "group") throw ApiError{404, "群组不存在", "GROUP_NOT_FOUND"};
        Membership m = active_member(mx, *c, req.caller->user_id);
        record_browsing(req, req.caller->user_id, {"", "group", c->id, c->name, c->description, c->avatar, "", 0});
        GroupSettingsRow s = groups.settings(c->group_id);
        int64_t count = active_count(m);
        json j = {{"id", c->group_id},
                  {"groupId", c->group_id},
                  {"conversationId", c->id},
                  {"name", c->name},
                  {"avatar", c->avatar},
                  {"description", c->description},
                  {"ownerId", c->owner_id},
                  // Sending stops in a disabled group; the page knows that state as "inactive".
                  {"status", c->status == "disabled" ? "inactive" : c->status},
                  {"memberCount", count},
                  {"stats", {{"memberCount", count}}},
                  {"userRole", m.self.role},
                  {"settings",
                   {{"allowAnonymousChat", s.allow_anonymous_chat},
                    {"allowAnonymousIdentityChange", s.allow_identity_change}}}};
        if (!s.announcement.empty()) {
            j["announcement"] = {{"content", s.announcement},
                                 {"isActive", s.announcement_active},
                                 {"publishedAt", s.announcement_published_at}};
        }
        return ok(j);
    });

    // The active members, ?page=&limit= (at most 500 a page).
    r.api.add("GET", "/api/v1/groups/:id/members", Access::Authenticated, [&mx](Request& req) {
        ConversationRow c = group_by_id(mx, req.params["id"]);
        Membership m = active_member(mx, c, req.caller->user_id);
        int64_t page = req.query_int("page", 1, 1, 1'000'000);
        int64_t limit = req.query_int("limit", 500, 1, 500);
        std::vector<const ParticipantRow*> active;
        for (const auto& p : m.members) {
            if (p.active) active.push_back(&p);
        }
        json list = json::array();
        int64_t total = static_cast<int64_t>(active.size());
        for (int64_t i = (page - 1) * limit; i < std::min(total, page * limit); ++i) {
            const ParticipantRow& p = *active[static_cast<size_t>(i)];
            json brief = mx.user_brief(p.user_id);
            list.push_back({{"userId", p.user_id},
                            {"role", p.role},
                            {"username", brief.value("username", "")},
                            {"nickname", brief.value("nickname", "")},
                            {"avatar", brief.value("avatar", "")},
                            {"joinedAt", p.joined_at}});
        }
        return ok(json{{"members", list}, {"pagination", pagination_json(page, limit, total)}});
    });

    r.api.add(
        "POST", "/api/v1/groups/:id/anonymous-identity/refresh", Access::Authenticated,
        [&mx, &groups, &config, change_key](Request& req) {
            ConversationRow c = group_by_id(mx, req.params["id"]);
            active_member(mx, c, req.caller->user_id);
            GroupSettingsRow s = groups.settings(c.group_id);
            if (mx.anonymous_mode() == "disabled" || !s.allow_anonymous_chat) {
                throw ApiError{403, "该群未开启匿名发言", "ANONYMOUS_NOT_ALLOWED"};
            }
            if (!config_flag(config, change_key, true) || !s.allow_identity_change) {
                throw ApiError{403, "不允许更换匿名身份", "ANONYMOUS_CHANGE_NOT_ALLOWED"};
            }
            AnonymousIdentityRow current = groups.identity(c.group_id, req.caller->user_id);
            int64_t now = mx.clock().millis();
            int64_t cooldown_ms = kAliasCooldownMinutes * 60 * 1000;
            if (current.changed_at && now < current.changed_at + cooldown_ms) {
                int64_t next = current.changed_at + cooldown_ms;
                throw ApiError{429, "更换过于频繁，请稍后再试", "ANONYMOUS_CHANGE_COOLDOWN",
                               json{{"nextAvailableAt", iso_millis(next)},
                                    {"cooldownMinutes", kAliasCooldownMinutes},
                                    {"retryAfter", (next - now + 999) / 1000}}};
            }
            AnonymousIdentityRow next = groups.change_identity(c.group_id, req.caller->user_id);
            std::string next_at = iso_millis(next.changed_at + cooldown_ms);
            // The user's other devices start the same cooldown.
            mx.push_to_user(req.caller->user_id,
                            mx.frame("anonymous_identity_changed",
                                     {{"groupId", c.group_id},
                                      {"nextAvailableAt", next_at},
                                      {"cooldownMinutes", kAliasCooldownMinutes}}),
                            req.caller->session_id);
            return ok(json{{"anonymousProfile", alias_json(next)},
                           {"nickname", next.nickname},
                           {"nextAvailableAt", next_at},
                           {"cooldownMinutes", kAliasCooldownMinutes}},
                      "已更换匿名身份");
        });

    if (!r.hooks) return;

    // {groupId, username, role: "owner" | "admin" | "member"}
    r.hooks->add("POST", "/__test/groups/role", Access::Public, [&mx](Request& req) {
        json b = req.json_body();
        ConversationRow c = group_by_id(mx, text_field(b, "groupId"));
        auto user = mx.users().find_by_login(text_field(b, "username"));
        if (!user) throw ApiError{404, "no such user", "NOT_FOUND"};
        auto p = mx.store().participant(c.id, user->id);
        if (!p) throw ApiError{404, "no such member", "NOT_FOUND"};
        std::string role = text_field(b, "role");
        if (role != "owner" && role != "admin" && role != "member") {
            throw ApiError{400, "role must be owner, admin or member", "INVALID_BODY"};
        }
        p->role = role;
        mx.store().save(*p);
        return ok(json{{"groupId", c.group_id}, {"userId", user->id}, {"role", role}});
    });

    // {groupId, allowAnonymousChat?, allowAnonymousIdentityChange?, status?}
    r.hooks->add("POST", "/__test/groups/settings", Access::Public, [&mx, &groups](Request& req) {
        json b = req.json_body();
        ConversationRow c = group_by_id(mx, text_field(b, "groupId"));
        GroupSettingsRow s = groups.settings(c.group_id);
        if (b.contains("allowAnonymousChat") && b["allowAnonymousChat"].is_boolean())
            s.allow_anonymous_chat = b["allowAnonymousChat"].get<bool>();
        if (b.contains("allowAnonymousIdentityChange") && b["allowAnonymousIdentityChange"].is_boolean())
            s.allow_identity_change = b["allowAnonymousIdentityChange"].get<bool>();
        groups.save(s);
        if (b.contains("status")) {
            std::string status = text_field(b, "status");
            if (status != "active" && status != "disabled" && status != "dissolved") {
                throw ApiError{400, "status must be active, disabled or dissolved", "INVALID_BODY"};
            }
            mx.store().set_status(c.id, status);
        }
        return ok(json{{"groupId", c.group_id}});
    });

    // {groupId, content, isActive?, publishedAt?}: publishedAt defaults to now.
    r.hooks->add("POST", "/__test/groups/announcement", Access::Public, [&mx, &groups](Request& req) {
        json b = req.json_body();
        ConversationRow c = group_by_id(mx, text_field(b, "groupId"));
        GroupSettingsRow s = groups.settings(c.group_id);
        s.announcement = b.value("content", "");
        s.announcement_active = b.contains("isActive") && b["isActive"].is_boolean() ? b["isActive"].get<bool>() : true;
        s.announcement_published_at = b.contains("publishedAt") && b["publishedAt"].is_string()
                                          ? b["publishedAt"].get<std::string>()
                                          : iso_millis(mx.clock().millis());
        groups.save(s);
        return ok(json{{"groupId", c.group_id}, {"publishedAt", s.announcement_published_at}});
    });
}

}  // namespace velnor::ds
