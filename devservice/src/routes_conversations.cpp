// Conversations: the user's list (paged), one conversation, private and group creation, the
// user's own settings of a conversation (pin, mute, background), search, read marks, clearing
// and deletion; and the area's test hooks.
#include <algorithm>

#include "crypto.hpp"
#include "ids.hpp"
#include "messaging.hpp"
#include "routes.hpp"
#include "store_users.hpp"
#include "validation.hpp"

namespace velnor::ds {

namespace {

// The creator counts towards this number.
constexpr size_t kMaxGroupMembers = 500;
// 8,388,608 bytes, compared with the length of the background text as it is sent.
constexpr size_t kMaxBackgroundBytes = 8 * 1024 * 1024;

// Length in characters (code points), for the name limits.
size_t char_count(const std::string& utf8) {
    size_t n = 0;
    // The comparison gives 1 for a byte that starts a character and 0 for a continuation byte, so
    // "群a" (four bytes) adds 1 + 0 + 0 + 1 = 2.
    for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
    return n;
}

// Cuts one page out of the full id list, so filtering has to be done before the call for the total
// to be right. With 45 ids and limit 20, page 3 covers indexes 40 to 44, and page 4 starts at 60
// and gives an empty list, not an error. Memberships are loaded only for the ids on the page.
json page_of(Messaging& mx, const std::vector<std::string>& ids, const std::string& user_id,
             int64_t page, int64_t limit) {
    json list = json::array();
    int64_t total = static_cast<int64_t>(ids.size());
    for (int64_t i = (page - 1) * limit; i < std::min(total, page * limit); ++i) {
        list.push_back(mx.conversation_json(mx.member_of(ids[i], user_id)));
    }
    return json{{"conversations", list}, {"pagination", pagination_json(page, limit, total)}};
}

// A participant who still belongs to the conversation (a removed group member does not).
Membership current_member(Messaging& mx, const std::string& conversation_id,
                          const std::string& user_id) {
    Membership m = mx.member_of(conversation_id, user_id);
    // A removed member still has a membership row, so member_of alone does not keep them out. The
    // background routes use this stricter form; the others call member_of directly, and some of
    // them handle removed members themselves.
    if (!m.self.active) throw ApiError{403, "您已不是该群成员", "NOT_MEMBER"};
    return m;
}

// Accepts only a JSON true or false. A missing key, 1 or "true" is refused, so a malformed body
// cannot switch a setting by accident.
bool body_flag(const json& b, const char* key) {
    if (!b.contains(key) || !b[key].is_boolean()) {
        throw ApiError{400, "请求参数错误", "INVALID_BODY"};
    }
    return b[key].get<bool>();
}

}  // namespace

void add_conversation_routes(Routes r, Messaging& mx) {
    // The handlers below share one pattern: member_of loads the caller's membership, a field of
    // m.self is changed, and store().save writes it back. The checks come before the save, so a
    // refused request stores nothing. The handlers hold mx by reference, so it must outlive the
    // routes.
    const std::string base = "/api/v1/messages/conversations";

    r.api.add("GET", base, Access::Authenticated, [&mx](Request& req) {
        int64_t page = req.query_int("page", 1, 1, 1'000'000);
        int64_t limit = req.query_int("limit", 20, 1, 100);
        const std::string& me = req.caller->user_id;
        // Enterprise groups show only under their own enterprise.
        std::string enterprise = req.query_value("enterpriseId");
        std::vector<std::string> ids;
        for (const auto& id : mx.store().list_of(me)) {
            // A conversation without an enterprise tag is kept whatever enterprise is asked for; a
            // tagged one is kept only when the ids are equal. This runs before paging, so the
            // total counts only what the user can see in this view.
            auto tag = mx.group_enterprise(id);
            if (!tag || tag->first == enterprise) ids.push_back(id);
        }
        return ok(page_of(mx, ids, me, page, limit));
    });

    r.api.add("GET", base + "/search", Access::Authenticated, [&mx](Request& req) {
        std::string keyword = to_lower(trim(req.query_value("keyword")));
        int64_t page = req.query_int("page", 1, 1, 1'000'000);
        int64_t limit = req.query_int("limit", 20, 1, 100);
        const std::string& me = req.caller->user_id;
        std::vector<std::string> found;
        // An empty keyword gives an empty page. Without this test find would match it at position
        // 0 of each name and return the whole list.
        if (!keyword.empty()) {
            for (const auto& id : mx.store().list_of(me)) {
                // The search runs on the JSON built for this user, so it matches the names as they
                // are shown to that user.
                json item = mx.conversation_json(mx.member_of(id, me));
                for (const char* field : {"name", "nickname"}) {
                    if (to_lower(item.value(field, "")).find(keyword) != std::string::npos) {
                        found.push_back(id);
                        // One matching field is enough; going on could add the same conversation
                        // twice.
                        break;
                    }
                }
            }
        }
        return ok(page_of(mx, found, me, page, limit));
    });

    r.api.add("POST", base + "/private", Access::Authenticated, [&mx](Request& req) {
        json b = req.json_body();
        const std::string& me = req.caller->user_id;
        ConversationRow c = mx.private_with(me, text_field(b, "targetUserId"));
        Membership m = mx.member_of(c.id, me);
        // Deleting a conversation only hides it, so opening the private chat again has to bring it
        // back. It is saved only when it was hidden.
        if (m.self.hidden) {
            m.self.hidden = false;
            mx.store().save(m.self);
        }
        return ok(mx.conversation_json(m), "会话创建成功");
    });

    r.api.add("POST", base + "/group", Access::Authenticated, [&mx](Request& req) {
        json b = req.json_body();
        const std::string& me = req.caller->user_id;
        ConversationRow g;
        g.owner_id = me;
        g.name = trim(text_field(b, "name"));
        g.description = trim(text_field(b, "description"));
        g.avatar = trim(bounded_text(b, "avatar", kAvatarMaxChars).value_or(""));
        // The limits are checked before the member list is read, so an overlong name is refused
        // without looking up users.
        if (char_count(g.name) > 20) throw ApiError{400, "群名称不能超过20个字符", "INVALID_NAME"};
        if (char_count(g.description) > 500) {
            throw ApiError{400, "群描述不能超过500个字符", "INVALID_DESCRIPTION"};
        }
        std::vector<std::string> members;
        if (b.contains("memberIds") && !b["memberIds"].is_array()) {
            throw ApiError{400, "请求参数错误", "INVALID_BODY"};
        }
        for (const auto& v : b.value("memberIds", json::array())) {
            // An entry that is not a text becomes an empty id and is refused with the next check.
            // One bad entry fails the whole request, so no group is made with part of its members.
            std::string id = v.is_string() ? id_or_empty(v.get<std::string>()) : std::string();
            if (id.empty() || !mx.users().find(id)) {
                throw ApiError{400, "成员不存在", "MEMBER_NOT_FOUND"};
            }
            // Drops the caller and repeated ids: for caller A, the list [A, B, B] becomes [B].
            if (id != me && std::find(members.begin(), members.end(), id) == members.end()) {
                members.push_back(id);
            }
        }
        // The 1 is the creator, who is not in `members`: 499 others make 500 and pass, 500 others
        // make 501 and fail.
        if (members.size() + 1 > kMaxGroupMembers) {
            throw ApiError{400, "群成员数量超出上限", "TOO_MANY_MEMBERS"};
        }
        std::string group_id = text_field(b, "groupId");
        // The groupId is optional. A text that id_or_empty turns into an empty one is an error and
        // is not treated as missing.
        if (!group_id.empty()) {
            g.group_id = id_or_empty(group_id);
            if (g.group_id.empty()) throw ApiError{400, "群组ID无效", "INVALID_GROUP_ID"};
            // The group already has its conversation: hand it to its members.
            if (auto existing = mx.store().conversation_by_group(g.group_id)) {
                return ok(mx.conversation_json(mx.member_of(existing->id, me)), "群聊已存在");
            }
        }
        if (g.name.empty()) {
            // Named after its first members until someone names it.
            std::string name = mx.user_brief(me).value("name", "");
            // Takes at most two others, in the order they were sent: a group made by A with B, C
            // and D is called "A、B、C", and one without others just "A".
            for (size_t i = 0; i < members.size() && i < 2; ++i) {
                name += "、" + mx.user_brief(members[i]).value("name", "");
            }
            g.name = name;
        }
        ConversationRow c = mx.store().create_group(g, members);
        Membership m = mx.member_of(c.id, me);
        // Sent only after the group is stored, with the ids and the name taken from the row that
        // create_group returned.
        mx.tell_members(
            m,
            mx.frame("group_member_added",
                     {{"groupId", c.group_id}, {"groupName", c.name}, {"conversationId", c.id}}),
            me, {});
        return ok(mx.conversation_json(m), "群聊创建成功");
    });

    r.api.add("GET", base + "/:id", Access::Authenticated, [&mx](Request& req) {
        Membership m = mx.member_of(req.params["id"], req.caller->user_id);
        json j = mx.conversation_json(m);
        // Asked for, a group's bot list is there even when empty.
        std::string bots = req.query_value("include_group_bot_commands");
        // Adds the empty list only when conversation_json has not already set the key, so existing
        // bot commands are not overwritten.
        if (m.conversation.type == "group" && (bots == "1" || bots == "true") && !j.contains("groupBotCommands"))
            j["groupBotCommands"] = json::array();
        return ok(j);
    });

    // The user's own on/off settings of a conversation.
    struct Switch {
        const char* path;
        const char* key;
        // A pointer to the member of the participant row that the switch controls; it lets one
        // handler body serve both pin and mute.
        bool ParticipantRow::*field;
        const char* on_text;
        const char* off_text;
    };
    for (const Switch& s :
         {Switch{"/:id/pin", "isPinned", &ParticipantRow::pinned, "会话已置顶", "已取消置顶"},
          Switch{"/:id/mute", "isMuted", &ParticipantRow::muted, "已开启消息免打扰",
                 "已关闭消息免打扰"}}) {
        // `s` is captured by copy because the list it comes from is gone after the loop, while the
        // handler runs much later.
        r.api.add("PUT", base + s.path, Access::Authenticated, [&mx, s](Request& req) {
            json b = req.json_body();
            Membership m = mx.member_of(req.params["id"], req.caller->user_id);
            // body_flag runs before the assignment and throws on a bad value, so the row is then
            // neither changed nor saved. `on` gets the same value for the answer.
            bool on = m.self.*s.field = body_flag(b, s.key);
            mx.store().save(m.self);
            return ok(json{{"conversationId", m.conversation.id}, {s.key, on}},
                      on ? s.on_text : s.off_text);
        });
    }

    r.api.add("PUT", base + "/:id/background", Access::Authenticated, [&mx](Request& req) {
        json b = req.json_body();
        Membership m = current_member(mx, req.params["id"], req.caller->user_id);
        // A missing key, null and an empty text all end up as null, which clears the background,
        // so the reader has one form to test for.
        json bg = b.contains("background") ? b["background"] : json(nullptr);
        if (bg.is_string() && bg.get<std::string>().empty()) bg = nullptr;
        if (!bg.is_null() && !bg.is_string()) {
            throw ApiError{400, "聊天背景格式错误", "INVALID_BACKGROUND"};
        }
        if (bg.is_string() && bg.get<std::string>().size() > kMaxBackgroundBytes) {
            throw ApiError{400, "聊天背景过大", "INVALID_BACKGROUND"};
        }
        m.self.background = bg;
        mx.store().save(m.self);
        return ok(json{{"conversationId", m.conversation.id}, {"background", bg}}, "设置成功");
    });

    r.api.add("GET", base + "/:id/background", Access::Authenticated, [&mx](Request& req) {
        Membership m = current_member(mx, req.params["id"], req.caller->user_id);
        return ok(json{{"conversationId", m.conversation.id}, {"background", m.self.background}},
                  "获取成功");
    });

    r.api.add("PUT", base + "/:id/read", Access::Authenticated, [&mx](Request& req) {
        json b = req.json_body();
        Membership m = mx.member_of(req.params["id"], req.caller->user_id);
        // Others are told unless the body holds an explicit JSON false; a missing key, null or 0
        // leaves the notice on.
        bool notify = !b.contains("notifyOthers") || b["notifyOthers"] != false;
        // A removed member can mark as read only up to the point of removal: with last_sequence 90
        // and removed_sequence 70, the mark goes to 70. This is why the route uses member_of and
        // not current_member.
        int64_t upto = m.self.active ? m.conversation.last_sequence : m.self.removed_sequence;
        int64_t at = mx.read(*req.caller, m, upto, notify);
        return ok(json{{"conversationId", m.conversation.id},
                       {"unreadCount", 0},
                       {"readAt", at},
                       {"lastReadSequence", upto}},
                  "已标记为已读");
    });

    r.api.add("DELETE", base + "/:id/messages", Access::Authenticated, [&mx](Request& req) {
        const Caller& me = *req.caller;
        Membership m = mx.member_of(req.params["id"], me.user_id);
        // Only the exact text "true" limits the clearing to the caller; a missing or different
        // value clears for the other members as well.
        bool only_self = req.query_value("onlySelf") == "true";
        int64_t upto = m.conversation.last_sequence;
        if (only_self) {
            // No message is deleted here; only the mark moves. max keeps it from going back: a
            // mark at 80 stays at 80 when upto is 75.
            m.self.cleared_sequence = std::max(m.self.cleared_sequence, upto);
            mx.store().save(m.self);
        } else {
            bool group = m.conversation.type == "group";
            // In a group this takes an owner or admin who is still active. In a private
            // conversation either side may clear for both, so no role is asked for.
            if (group && (!m.self.active || (m.self.role != "owner" && m.self.role != "admin"))) {
                throw ApiError{403, "只有群主或管理员可以清空所有成员的聊天记录", "NOT_GROUP_ADMIN"};
            }
            // `p` is a copy, so each changed row has to be saved inside the loop.
            for (auto p : m.members) {
                p.cleared_sequence = std::max(p.cleared_sequence, upto);
                mx.store().save(p);
            }
            // Goes out after the rows are saved, so a client that reloads on this frame finds the
            // new marks.
            mx.tell_members(
                m,
                mx.frame("messages_cleared", {{"conversationId", m.conversation.id},
                                              {"clearType", group ? "group_all" : "private_both"},
                                              {"clearSequence", upto},
                                              {"clearedBy", me.user_id}}),
                me.user_id, me.session_id);
        }
        return ok(json{{"conversationId", m.conversation.id},
                       {"clearSequence", upto},
                       {"onlySelf", only_self}},
                  "聊天记录已清空");
    });

    r.api.add("DELETE", base + "/:id", Access::Authenticated, [&mx](Request& req) {
        Membership m = mx.member_of(req.params["id"], req.caller->user_id);
        // Hides the conversation for this user alone. The membership and the clear mark stay as
        // they were, and the private route above shows the conversation again.
        m.self.hidden = true;
        mx.store().save(m.self);
        return ok(json{{"conversationId", m.conversation.id}}, "会话已删除");
    });

    if (!r.hooks) return;

    // {status: "active" | "disabled" | "dissolved"} of a group conversation.
    r.hooks->add("PATCH", "/__test/conversations/:id", Access::Public, [&mx](Request& req) {
        json b = req.json_body();
        auto c = mx.store().conversation(id_or_empty(req.params["id"]));
        if (!c) throw ApiError{404, "no such conversation", "NOT_FOUND"};
        std::string status = text_field(b, "status");
        if (status != "active" && status != "disabled" && status != "dissolved") {
            throw ApiError{400, "status must be active, disabled or dissolved", "INVALID_BODY"};
        }
        // Only the status is stored; no frame tells the members about it.
        mx.store().set_status(c->id, status);
        return ok(json{{"conversationId", c->id}, {"status", status}});
    });

    // {active?, role?}: a member removed from the group, or given the role "owner", "admin" or
    // "member". (A member's mute is the groups area's member status.)
    r.hooks->add("PATCH", "/__test/conversations/:id/members/:username", Access::Public,
                 [&mx](Request& req) {
                     json b = req.json_body();
                     auto user = mx.users().find_by_login(req.params["username"]);
                     auto c = mx.store().conversation(id_or_empty(req.params["id"]));
                     // An unknown user, an unknown conversation and a user outside the
                     // conversation give the same 404.
                     if (!user || !c) throw ApiError{404, "no such member", "NOT_FOUND"};
                     auto p = mx.store().participant(c->id, user->id);
                     if (!p) throw ApiError{404, "no such member", "NOT_FOUND"};
                     // Both keys are optional and change the loaded row only. The single save at
                     // the end means that a valid role sent with a bad "active" value is not
                     // stored either.
                     if (b.contains("role")) {
                         std::string role = text_field(b, "role");
                         if (role != "owner" && role != "admin" && role != "member") {
                             throw ApiError{400, "role must be owner, admin or member",
                                            "INVALID_BODY"};
                         }
                         p->role = role;
                     }
                     if (b.contains("active")) {
                         bool active = body_flag(b, "active");
                         // Removal is stamped only when an active member becomes inactive, so a
                         // repeated false keeps the first time and sequence. The read route uses
                         // this removed_sequence as its upper end. Setting the member active again
                         // leaves the old stamps in the row, where that route ignores them.
                         if (p->active && !active) {
                             p->removed_at = mx.clock().millis();
                             p->removed_sequence = c->last_sequence;
                         }
                         p->active = active;
                     }
                     mx.store().save(*p);
                     return ok(json{{"conversationId", c->id},
                                    {"userId", user->id},
                                    {"role", p->role},
                                    {"active", p->active}});
                 });
}

}  // namespace velnor::ds
