// Groups as a whole: the user's group list, creation, the detail and short information, edits
// of name, description, avatar, settings and announcement, dismissal, the member list and one's
// own group nickname, the anonymous alias; the send rules of a group (mutes, muteAll, the
// members' send permission); and the test hooks. Members, joining, invites and the audit log are
// in routes_group_members.cpp and routes_group_invites.cpp; the role table in group_access.
#include <ctime>

#include "group_access.hpp"
#include "ids.hpp"
#include "messaging.hpp"
#include "routes.hpp"
#include "store_history.hpp"
#include "store_config.hpp"
#include "store_groups.hpp"
#include "store_inbox.hpp"
#include "store_users.hpp"
#include "validation.hpp"

namespace velnor::ds {

namespace {

// Sent to clients in minutes as it stands and turned into milliseconds by the refresh route: 10 *
// 60 * 1000 = 600000.
constexpr int64_t kAliasCooldownMinutes = 10;

// Reads one switch from the public configuration, whatever JSON type it was stored as. A missing
// key, null, array or object gives the fallback. For a string just the exact texts "false" and "0"
// mean off, so "off" or "False" count as on. A number is on unless it is zero.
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
    // An id that id_or_empty turns down answers 400 before the store is asked.
    std::string clean = id_or_empty(id);
    if (clean.empty()) throw ApiError{400, "群组ID无效", "INVALID_GROUP_ID"};
    auto c = mx.store().conversation_by_group(clean);
    // The group id is tried first, so the conversation id matters just when no group has that id.
    if (!c) c = mx.store().conversation(clean);
    // A conversation of another type answers the same 404 as an unknown id. The status is not
    // looked at here, so a dissolved group is still returned.
    if (!c || c->type != "group") throw ApiError{404, "群组不存在", "GROUP_NOT_FOUND"};
    return *c;
}

// The caller as an active member of the group.
Membership active_member(Messaging& mx, const ConversationRow& c, const std::string& user_id) {
    Membership m = mx.membership(c, user_id);
    // An empty user id in self means the caller has no place in the group's member list. A caller
    // who has one but is no longer active gets another text below with the same error code, so
    // clients can treat both alike.
    if (m.self.user_id.empty()) throw ApiError{403, "无权限查看此群组", "NOT_IN_GROUP"};
    if (!m.self.active) throw ApiError{403, "您已不在该群组中", "NOT_IN_GROUP"};
    return m;
}

// Builds the public face of an alias. The avatar text is cut by bytes, not characters: three bytes
// hold one common Chinese character in UTF-8, so "匿名" (six bytes) gives "匿". A nickname under
// three bytes is used whole.
json alias_json(const AnonymousIdentityRow& a) {
    std::string text = a.nickname.size() >= 3 ? a.nickname.substr(0, 3) : a.nickname;
    return json{{"nickname", a.nickname}, {"avatarText", text}, {"avatarColor", "#8c8c8c"}};
}

// Case-insensitive substring test. Both strings are taken by value because they are lowered in
// place. An empty needle would match everything, so both callers test for an empty search first.
bool text_contains_ci(std::string hay, std::string needle) {
    // The cast to unsigned char is required: std::tolower is undefined for negative values, and
    // the bytes of Chinese text are negative where char is signed. In the default C locale those
    // bytes stay unchanged, so such text is compared exactly.
    for (auto& ch : hay) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (auto& ch : needle) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return hay.find(needle) != std::string::npos;
}

// The settings that take a plain boolean. memberPermissions is missing here because it holds an
// object and has its own check in apply_settings. A new boolean setting must be added to this
// list, or a patch with it is refused as unknown.
const char* const kTopSettings[] = {"muteAll", "allowMemberSearch", "allowMemberInvite",
                                    "showHistoryToNewMembers", "allowAnonymousChat",
                                    "allowAnonymousIdentityChange"};

// Applies a settings patch after checking each key against the role table.
void apply_settings(GroupCtx& g, const json& patch, const std::string& anonymous_mode) {
    if (!patch.is_object()) throw ApiError{400, "settings 必须是对象", "INVALID_BODY"};
    // The first pass checks and writes nothing. Any bad key throws before the second pass starts,
    // so g.s is never left half changed by a refused patch.
    for (const auto& [key, value] : patch.items()) {
        bool known = key == "memberPermissions";
        for (const char* k : kTopSettings) known = known || key == k;
        if (!known) throw ApiError{400, "未知的群设置: " + key, "INVALID_BODY"};
        if (key == "memberPermissions") {
            if (!value.is_object()) throw ApiError{400, "memberPermissions 必须是对象", "INVALID_BODY"};
            for (const auto& [pk, pv] : value.items()) {
                // Both the permission's name and its type are checked, so {"sendMessages": "no"}
                // is refused just like an unknown name.
                if ((pk != "sendMessages" && pk != "addMembers" && pk != "changeGroupInfo") || !pv.is_boolean()) {
                    throw ApiError{400, "成员权限无效", "INVALID_BODY"};
                }
            }
        } else if (!value.is_boolean()) {
            throw ApiError{400, key + " 必须是布尔值", "INVALID_BODY"};
        }
        // The role is tested after the shape of the key, so a malformed value answers 400 even to
        // a caller who could not change the setting.
        require_manager(g);
        if (key == "allowMemberSearch") require_normal(g, "公开群");
        // The two anonymity settings ask for the owner on top of the manager check above. While
        // the system-wide mode is "disabled" they cannot be changed at all, not even switched off.
        if (key == "allowAnonymousChat" || key == "allowAnonymousIdentityChange") {
            require_owner(g);
            if (anonymous_mode == "disabled") throw ApiError{403, "匿名聊天已被系统关闭", "ANONYMOUS_DISABLED"};
        }
    }
    // The second pass writes to the caller's GroupCtx in memory; the caller has to save g.s
    // afterwards. The two anonymity settings have fields of their own, while the other booleans
    // and memberPermissions go into extra under their own key.
    for (const auto& [key, value] : patch.items()) {
        if (key == "allowAnonymousChat") g.s.allow_anonymous_chat = value.get<bool>();
        else if (key == "allowAnonymousIdentityChange") g.s.allow_identity_change = value.get<bool>();
        else g.s.extra[key] = value;
    }
}

}  // namespace

// Sets up the two send hooks of the messaging layer, then the group routes, the member and invite
// routes, and last the test hooks. The stores are captured by reference, so they must outlive the
// router and the messaging hooks.
void add_group_routes(Routes r, Messaging& mx, GroupStore& groups, ConfigStore& config, InboxStore& inbox) {
    // A local string, so the refresh handler captures a copy; a reference would dangle once this
    // function returns.
    std::string change_key = "system.settings.message.anonymousAllowUserChange";
    // Lives as long as the service's stores; the route handlers keep it by pointer.
    auto deps = std::make_shared<GroupDeps>(GroupDeps{mx, groups, inbox});
    // A plain reference for use during registration. After the return the object lives on through
    // the copies of deps inside the handlers.
    GroupDeps& d = *deps;

    // Decides whether a member may send under an alias and returns that alias. Mode and group
    // setting are read at each send, so switching either off takes effect from the next message.
    // The system mode wins over the group's own setting.
    mx.on_anonymous_send([&mx, &groups](const ConversationRow& c, const std::string& user_id) {
        if (mx.anonymous_mode() == "disabled" || !groups.settings(c.group_id).allow_anonymous_chat) {
            throw ApiError{403, "该群未开启匿名发言", "ANONYMOUS_NOT_ALLOWED"};
        }
        return alias_json(groups.identity(c.group_id, user_id));
    });

    // Send rules in order: the member's own mute, then the pass for owner and admins, then
    // muteAll, then the sendMessages permission. Throwing refuses the message and a plain return
    // lets it through.
    mx.on_group_send([&mx, &groups](const Membership& m) {
        const std::string& gid = m.conversation.group_id;
        // Stands ahead of the role test, so a muted admin is stopped too. The time comes from the
        // service clock, so a mute with an end time lapses without anyone lifting it.
        if (muted_now(groups.member_state(gid, m.self.user_id), mx.clock().millis())) {
            throw ApiError{403, "您已被禁言，无法发送消息", "MUTED"};
        }
        // The owner and admins leave here, which is why muteAll and a closed sendMessages
        // permission bind ordinary members alone.
        if (m.self.role == "owner" || m.self.role == "admin") return;
        // Works on the full settings rather than the stored row; a missing muteAll reads as off
        // and a missing sendMessages as allowed.
        json s = full_settings(groups.settings(gid));
        if (s.value("muteAll", false)) throw ApiError{403, "全员禁言中，仅群主和管理员可以发言", "MUTED"};
        if (!s["memberPermissions"].value("sendMessages", true)) {
            throw ApiError{403, "群成员发言已关闭（禁言中）", "MUTED"};
        }
    });

    // The caller's groups, ?search= on name and description.
    r.api.add("GET", "/api/v1/groups", Access::Authenticated, [deps](Request& req) {
        GroupDeps& d = *deps;
        const std::string& me = req.caller->user_id;
        std::string search = trim(req.query_value("search"));
        json list = json::array();
        // The store's list can name other conversations and dissolved groups, so each entry is
        // looked up and filtered. The search runs last, on the group's stored name and
        // description.
        for (const auto& id : d.mx.store().list_of(me)) {
            auto c = d.mx.store().conversation(id);
            if (!c || c->type != "group" || c->status == "dissolved") continue;
            GroupCtx g = load_group(d, c->group_id, me);
            if (!g.member()) continue;
            if (!search.empty() && !text_contains_ci(c->name, search) && !text_contains_ci(c->description, search)) continue;
            list.push_back(group_json(d, g, me));
        }
        // The total counts the groups left after the filters, not all the caller's groups.
        return ok(json{{"groups", list}, {"total", list.size()}});
    });

    // {name, description, avatar, type, memberIds}: the group and its conversation at once.
    r.api.add("POST", "/api/v1/groups", Access::Authenticated, [deps](Request& req) {
        GroupDeps& d = *deps;
        json b = req.json_body();
        const std::string& me = req.caller->user_id;
        ConversationRow c;
        c.owner_id = me;
        c.name = trim(text_field(b, "name"));
        c.description = trim(text_field(b, "description"));
        c.avatar = trim(text_field(b, "avatar"));
        // Both limits apply to the trimmed text and count characters, not bytes: 20 Chinese
        // characters take 60 bytes and still pass.
        if (c.name.empty()) throw ApiError{400, "请输入群名称", "INVALID_NAME"};
        if (utf8_length(c.name) > 20) throw ApiError{400, "群名称不能超过20个字符", "INVALID_NAME"};
        if (utf8_length(c.description) > 500) throw ApiError{400, "群介绍不能超过500个字符", "INVALID_DESCRIPTION"};
        if (b.contains("memberIds") && !b["memberIds"].is_array()) throw ApiError{400, "请求参数错误", "INVALID_BODY"};
        std::vector<std::string> members;
        // One unknown or malformed id refuses the whole request before anything is stored. The
        // creator's own id and repeats are dropped quietly, so [A, A, me] gives one member.
        for (const auto& v : b.value("memberIds", json::array())) {
            std::string id = v.is_string() ? id_or_empty(v.get<std::string>()) : std::string();
            if (id.empty() || !d.mx.users().find(id)) throw ApiError{400, "成员不存在", "MEMBER_NOT_FOUND"};
            if (id != me && std::find(members.begin(), members.end(), id) == members.end()) members.push_back(id);
        }
        // The creator is not in the list and is added to the count: 499 others make 500 and pass,
        // 500 others make 501 and are refused.
        if (members.size() + 1 > 500) throw ApiError{400, "群成员数已达上限（500人）", "TOO_MANY_MEMBERS"};
        ConversationRow made = d.mx.store().create_group(c, members);
        // One "join" entry is recorded for each invited member; the creator gets none here.
        for (const auto& id : members) d.groups.record(made.group_id, "join", id);
        // Loads the new group from the store, so the frame and the answer are built from what was
        // saved, including the member list.
        GroupCtx g = load_group(d, made.group_id, me);
        d.mx.tell_members(g.m,
                          d.mx.frame("group_member_added", {{"groupId", made.group_id},
                                                            {"groupName", made.name},
                                                            {"conversationId", made.id}}),
                          me, {});
        return ok(group_json(d, g, me), "群组创建成功");
    });

    // ?conversationId=&groupId= (either names the group).
    r.api.add("GET", "/api/v1/groups/detail", Access::Authenticated, [deps](Request& req) {
        GroupDeps& d = *deps;
        // groupId wins when both are sent. Either value goes through the same load_group call.
        std::string id = req.query_value("groupId");
        if (id.empty()) id = req.query_value("conversationId");
        GroupCtx g = load_group(d, id, req.caller->user_id);
        require_viewer(d, g, req.caller->user_id);
        // Comes after require_viewer, so a refused caller leaves no entry in the history. The
        // entry's target is the conversation id, not the group id, and its fields are given by
        // position, so their order matters.
        record_browsing(req, req.caller->user_id,
                        {"", "group", g.c.id, g.c.name, g.c.description, g.c.avatar, "", 0});
        return ok(group_json(d, g, req.caller->user_id));
    });

    // The short form of the detail route, with the same lookup, viewer check and history entry.
    // The group id is answered under both "id" and "groupId", and memberCount comes from the
    // active members.
    r.api.add("GET", "/api/v1/groups/getGroupInfo", Access::Authenticated, [deps](Request& req) {
        GroupDeps& d = *deps;
        std::string id = req.query_value("groupId");
        if (id.empty()) id = req.query_value("conversationId");
        GroupCtx g = load_group(d, id, req.caller->user_id);
        require_viewer(d, g, req.caller->user_id);
        record_browsing(req, req.caller->user_id,
                        {"", "group", g.c.id, g.c.name, g.c.description, g.c.avatar, "", 0});
        return ok(json{{"id", g.id()}, {"groupId", g.id()}, {"conversationId", g.c.id},
                       {"name", g.c.name}, {"avatar", g.c.avatar}, {"memberCount", g.active_count()}});
    });

    // {name?, description?, avatar?, settings?}: each part checked against the role table.
    r.api.add("PUT", "/api/v1/groups/:id", Access::Authenticated, [deps](Request& req) {
        GroupDeps& d = *deps;
        const std::string& me = req.caller->user_id;
        GroupCtx g = load_group(d, req.params["id"], me);
        require_member(g);
        json b = req.json_body();
        bool info = b.contains("name") || b.contains("description") || b.contains("avatar");
        // Managers pass whatever the permission says; other members need changeGroupInfo. This
        // covers the name, description and avatar, while settings are checked key by key in
        // apply_settings.
        if (info && !g.manager() && !g.member_may("changeGroupInfo")) {
            throw ApiError{403, "群主已关闭成员修改群资料", "FORBIDDEN_ROLE"};
        }
        // Edits go to a copy, and fields that were not sent keep their present value. That matters
        // because update_conversation below is given every field, not just the changed ones.
        ConversationRow c = g.c;
        if (b.contains("name")) {
            // The presence of the key is enough, so an enterprise group refuses even its unchanged
            // name. A client must leave "name" out to edit the rest.
            if (g.type == "enterprise") throw ApiError{403, "圈子群不能修改群名称", "FORBIDDEN_GROUP_TYPE"};
            c.name = trim(text_field(b, "name"));
            if (c.name.empty() || utf8_length(c.name) > 20) throw ApiError{400, "群名称需为1到20个字符", "INVALID_NAME"};
        }
        if (b.contains("description")) {
            c.description = trim(text_field(b, "description"));
            if (utf8_length(c.description) > 500) throw ApiError{400, "群介绍不能超过500个字符", "INVALID_DESCRIPTION"};
        }
        if (b.contains("avatar")) c.avatar = trim(text_field(b, "avatar"));
        if (b.contains("settings")) {
            apply_settings(g, b["settings"], d.mx.anonymous_mode());
        }
        // Writing starts here, after the checks on both parts. A request with a good name and a
        // bad setting therefore changes neither.
        if (info) d.groups.update_conversation(c.id, c.name, c.avatar, c.description, c.owner_id);
        if (b.contains("settings")) {
            d.groups.save(g.s);
            d.groups.record(g.id(), "settings_change", me);
        }
        // Loads the group again, since g still holds the conversation as it was before the update.
        // The frame and the answer then use the stored state.
        GroupCtx after = load_group(d, g.id(), me);
        d.mx.tell_members(after.m, d.mx.frame("group_updated", {{"groupId", g.id()}, {"conversationId", g.c.id}}), {}, {});
        return ok(group_json(d, after, me), "群组信息已更新");
    });

    // Dissolving marks the conversation and deletes nothing here. The group list skips that status
    // afterwards, so the group drops out of it for every member.
    r.api.add("DELETE", "/api/v1/groups/:id", Access::Authenticated, [deps](Request& req) {
        GroupDeps& d = *deps;
        const std::string& me = req.caller->user_id;
        GroupCtx g = load_group(d, req.params["id"], me);
        require_owner(g);
        require_normal(g, "解散");
        json frame = d.mx.frame("group_dissolved", {{"groupId", g.id()}, {"conversationId", g.c.id}});
        // Members are told before the status changes, using the member list loaded while the group
        // was still in its earlier state.
        d.mx.tell_members(g.m, frame, {}, {});
        d.mx.store().set_status(g.c.id, "dissolved");
        return ok(nullptr, "群组已解散");
    });

    // Asks for a viewer, not a member, unlike the edit below. After a clear it answers empty
    // content with isActive false.
    r.api.add("GET", "/api/v1/groups/:id/announcement", Access::Authenticated, [deps](Request& req) {
        GroupDeps& d = *deps;
        GroupCtx g = load_group(d, req.params["id"], req.caller->user_id);
        require_viewer(d, g, req.caller->user_id);
        return ok(json{{"content", g.s.announcement},
                       {"isActive", g.s.announcement_active},
                       {"publishedAt", g.s.announcement_published_at}});
    });

    // {content}: empty clears it.
    r.api.add("PUT", "/api/v1/groups/:id/announcement", Access::Authenticated, [deps](Request& req) {
        GroupDeps& d = *deps;
        const std::string& me = req.caller->user_id;
        GroupCtx g = load_group(d, req.params["id"], me);
        require_member(g);
        // Uses the same permission as the name, description and avatar, so closing changeGroupInfo
        // also closes the announcement to ordinary members.
        if (!g.manager() && !g.member_may("changeGroupInfo")) {
            throw ApiError{403, "群主已关闭成员修改群资料", "FORBIDDEN_ROLE"};
        }
        std::string content = trim(text_field(req.json_body(), "content"));
        if (utf8_length(content) > 1000) throw ApiError{400, "群公告不能超过1000个字符", "INVALID_CONTENT"};
        g.s.announcement = content;
        // The active flag follows from the content alone. Clearing also stamps a new publishedAt,
        // so that time marks the last edit, not the last non-empty text.
        g.s.announcement_active = !content.empty();
        g.s.announcement_published_at = iso_millis(d.mx.clock().millis());
        d.groups.save(g.s);
        d.groups.record(g.id(), "announcement_update", me);
        return ok(json{{"content", content}, {"isActive", g.s.announcement_active}}, "群公告已更新");
    });

    // The active members, ?page=&limit= (at most 2000 a page)&keyword=.
    r.api.add("GET", "/api/v1/groups/:id/members", Access::Authenticated, [deps](Request& req) {
        GroupDeps& d = *deps;
        GroupCtx g = load_group(d, req.params["id"], req.caller->user_id);
        require_viewer(d, g, req.caller->user_id);
        int64_t page = req.query_int("page", 1, 1, 1'000'000);
        int64_t limit = req.query_int("limit", 500, 1, 2000);
        std::string keyword = trim(req.query_value("keyword"));
        std::vector<json> found;
        for (const auto& p : g.m.members) {
            if (!p.active) continue;
            // The JSON is built before the filter because the keyword is matched against its
            // fields: nickname, username and group nickname. One match is enough.
            json j = member_json(d, g, p);
            if (!keyword.empty()) {
                // groupNickname can be null, and the JSON library's value() would throw on a null
                // where a string is expected. The type is therefore tested first.
                std::string nick = j["groupNickname"].is_string() ? j["groupNickname"].get<std::string>() : "";
                if (!text_contains_ci(j.value("nickname", ""), keyword) &&
                    !text_contains_ci(j.value("username", ""), keyword) && !text_contains_ci(nick, keyword)) {
                    continue;
                }
            }
            found.push_back(std::move(j));
        }
        json list = json::array();
        int64_t total = static_cast<int64_t>(found.size());
        // Pages count from 1. With 1200 matches, page 3 and limit 500, i runs from 1000 to 1199
        // and gives 200 members. A page past the end starts beyond total and gives an empty list,
        // not an error.
        for (int64_t i = (page - 1) * limit; i < std::min(total, page * limit); ++i) {
            list.push_back(found[static_cast<size_t>(i)]);
        }
        return ok(json{{"members", list}, {"pagination", pagination_json(page, limit, total)}});
    });

    // {nickname}: at most 30 characters; empty clears it.
    r.api.add("PATCH", "/api/v1/groups/:id/members/me/nickname", Access::Authenticated, [deps](Request& req) {
        GroupDeps& d = *deps;
        const std::string& me = req.caller->user_id;
        GroupCtx g = load_group(d, req.params["id"], me);
        require_member(g);
        std::string nick = trim(text_field(req.json_body(), "nickname"));
        if (utf8_length(nick) > 30) throw ApiError{400, "群昵称不能超过30个字符", "INVALID_NICKNAME"};
        // Reads the whole member state and changes one field, so saving does not lose the member's
        // status or mute time.
        MemberStateRow st = d.groups.member_state(g.id(), me);
        st.nickname = nick;
        d.groups.save_member_state(g.id(), me, st);
        // A cleared nickname is stored as an empty string but answered as null.
        return ok(json{{"groupNickname", nick.empty() ? json(nullptr) : json(nick)}}, "群昵称已更新");
    });

    // Gives the caller a new alias in this group. The checks run from general to personal:
    // membership, anonymous chat, permission to change, and last the cooldown, each with its own
    // error code or text.
    r.api.add(
        "POST", "/api/v1/groups/:id/anonymous-identity/refresh", Access::Authenticated,
        [&mx, &groups, &config, change_key](Request& req) {
            ConversationRow c = group_by_id(mx, req.params["id"]);
            active_member(mx, c, req.caller->user_id);
            GroupSettingsRow s = groups.settings(c.group_id);
            if (mx.anonymous_mode() == "disabled" || !s.allow_anonymous_chat) {
                throw ApiError{403, "该群未开启匿名发言", "ANONYMOUS_NOT_ALLOWED"};
            }
            // Both the system switch and the group's setting must allow the change. The system
            // switch counts as on when it is not configured.
            if (!config_flag(config, change_key, true) || !s.allow_identity_change) {
                throw ApiError{403, "不允许更换匿名身份", "ANONYMOUS_CHANGE_NOT_ALLOWED"};
            }
            AnonymousIdentityRow current = groups.identity(c.group_id, req.caller->user_id);
            int64_t now = mx.clock().millis();
            int64_t cooldown_ms = kAliasCooldownMinutes * 60 * 1000;
            // A changed_at of zero means no change has been made yet, so the first one has no
            // wait. The test is strict: at exactly changed_at + 600000 ms a change is allowed
            // again.
            if (current.changed_at && now < current.changed_at + cooldown_ms) {
                int64_t next = current.changed_at + cooldown_ms;
                throw ApiError{429, "更换过于频繁，请稍后再试", "ANONYMOUS_CHANGE_COOLDOWN",
                               json{{"nextAvailableAt", iso_millis(next)},
                                    {"cooldownMinutes", kAliasCooldownMinutes},
                                    {"retryAfter", (next - now + 999) / 1000}}};
            }
            AnonymousIdentityRow next = groups.change_identity(c.group_id, req.caller->user_id);
            // Counted from the new row's changed_at, so the time told to clients is the one the
            // cooldown test above will use.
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


    // Both get the same GroupDeps object as the handlers above, so all group routes share one set
    // of stores.
    add_group_member_routes(r, d);
    add_group_invite_routes(r, d);

    // Without a hook registry the function ends here and the /__test routes do not exist. Public
    // routes must be added above this line.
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
        // Starts from the stored row, so settings not named in the request survive the save.
        // Values that are not booleans are skipped without an error.
        GroupSettingsRow s = groups.settings(c.group_id);
        if (b.contains("allowAnonymousChat") && b["allowAnonymousChat"].is_boolean())
            s.allow_anonymous_chat = b["allowAnonymousChat"].get<bool>();
        if (b.contains("allowAnonymousIdentityChange") && b["allowAnonymousIdentityChange"].is_boolean())
            s.allow_identity_change = b["allowAnonymousIdentityChange"].get<bool>();
        groups.save(s);
        // Sets the status alone: a group dissolved this way leaves the group list, but no
        // group_dissolved frame is sent from here.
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
        // Defaults to true whatever the content is, unlike the public route, where an empty text
        // makes the announcement inactive. A test can so combine text, flag and time freely.
        s.announcement_active = b.contains("isActive") && b["isActive"].is_boolean() ? b["isActive"].get<bool>() : true;
        s.announcement_published_at = b.contains("publishedAt") && b["publishedAt"].is_string()
                                          ? b["publishedAt"].get<std::string>()
                                          : iso_millis(mx.clock().millis());
        groups.save(s);
        return ok(json{{"groupId", c.group_id}, {"publishedAt", s.announcement_published_at}});
    });

    // {groupId, username, status: "active" | "muted" | "banned", muteUntil?: ms (0: until lifted)}
    r.hooks->add("POST", "/__test/groups/member-status", Access::Public, [&mx, &groups](Request& req) {
        json b = req.json_body();
        ConversationRow c = group_by_id(mx, text_field(b, "groupId"));
        auto user = mx.users().find_by_login(text_field(b, "username"));
        if (!user) throw ApiError{404, "no such user", "NOT_FOUND"};
        // Loads the existing state to keep the group nickname. The new status is set before it is
        // checked, but on this local copy, so a bad value is not saved.
        MemberStateRow st = groups.member_state(c.group_id, user->id);
        st.status = text_field(b, "status");
        if (st.status != "active" && st.status != "muted" && st.status != "banned") {
            throw ApiError{400, "status must be active, muted or banned", "INVALID_BODY"};
        }
        // A missing or non-integer muteUntil becomes 0, which also replaces an end time set by an
        // earlier call.
        st.mute_until = b.contains("muteUntil") && b["muteUntil"].is_number_integer() ? b["muteUntil"].get<int64_t>() : 0;
        groups.save_member_state(c.group_id, user->id, st);
        return ok(json{{"groupId", c.group_id}, {"userId", user->id}});
    });

    // {groupId, maxMembers}
    r.hooks->add("POST", "/__test/groups/limit", Access::Public, [&mx, &groups](Request& req) {
        json b = req.json_body();
        ConversationRow c = group_by_id(mx, text_field(b, "groupId"));
        // The row is read first so that the save changes the limit and keeps the other settings.
        GroupSettingsRow s = groups.settings(c.group_id);
        if (!b.contains("maxMembers") || !b["maxMembers"].is_number_integer()) {
            throw ApiError{400, "maxMembers required", "INVALID_BODY"};
        }
        s.max_members = b["maxMembers"].get<int64_t>();
        groups.save(s);
        return ok(json{{"groupId", c.group_id}, {"maxMembers", s.max_members}});
    });
}

}  // namespace velnor::ds
