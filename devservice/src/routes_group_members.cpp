// Group membership: adding and removing members, a member's status (mute until a time) and
// role, leaving, the ownership transfer, applying to join with the owner's and admins' decision,
// and the group blacklist. Every route checks the caller against the role table of group_access.
#include <algorithm>

#include "group_access.hpp"
#include "ids.hpp"
#include "store_inbox.hpp"
#include "store_users.hpp"
#include "validation.hpp"

namespace velnor::ds {

namespace {

// Changes who belongs to a group and with which role. Handlers load a GroupCtx, check the caller's
// rights on it, write through the store, and then record the action or notify the people concerned
// where the route calls for it. The GroupCtx is a snapshot: set_role and deactivate change the
// stored rows and leave it as loaded, so checks on it must come before the writes. An application
// runs through several routes: join saves it and files notices to managers, and decide admits or
// rejects the person, then closes those notices. The blacklist is consulted wherever someone would
// be added or apply.
constexpr int64_t kHundredYearsMs = 36525LL * 24 * 3600 * 1000;  // 100 × 365.25 days

// Resolves the user id of a path or body to a member of the loaded group, or answers 404. The
// reference comes from g, so treat it as valid no longer than g.
const ParticipantRow& target_member(const GroupCtx& g, const std::string& raw_id) {
    const ParticipantRow* p = g.participant(id_or_empty(raw_id));
    if (!p) throw ApiError{404, "成员不存在或已离开群组", "MEMBER_NOT_FOUND"};
    return *p;
}

// Reads the stored row afresh and changes just its role, so other fields keep their current
// values. A missing row is skipped silently; callers look the member up beforehand.
void set_role(GroupDeps& d, const GroupCtx& g, const std::string& user_id, const std::string& role) {
    auto p = d.mx.store().participant(g.c.id, user_id);
    if (!p) return;
    p->role = role;
    d.mx.store().save(*p);
}

// Ends a membership but keeps the row, marked with the time and the conversation's last sequence
// as of loading g. The role falls back to member, so a former admin's row doesn't keep that role.
void deactivate(GroupDeps& d, const GroupCtx& g, const std::string& user_id) {
    auto p = d.mx.store().participant(g.c.id, user_id);
    // Someone already inactive is left alone, which preserves the time and sequence of the first
    // removal.
    if (!p || !p->active) return;
    p->active = false;
    p->role = "member";
    p->removed_at = d.mx.clock().millis();
    p->removed_sequence = g.c.last_sequence;
    d.mx.store().save(*p);
}

// Refuses a batch as a whole: with a limit of 200 and 198 active, adding 2 passes and adding 3
// throws. Call it before admit, with people who aren't members yet, or seats are counted twice.
void check_room(const GroupCtx& g, size_t adding) {
    if (g.active_count() + static_cast<int64_t>(adding) > g.s.max_members) {
        throw ApiError{400, "群成员数已达上限（" + std::to_string(g.s.max_members) + "人）", "MEMBER_LIMIT"};
    }
}

std::vector<std::string> managers_of(const GroupCtx& g) {
    std::vector<std::string> out;
    for (const auto& p : g.m.members) {
        // The member list can hold inactive rows, so active is tested along with the role.
        if (p.active && (p.role == "owner" || p.role == "admin")) out.push_back(p.user_id);
    }
    return out;
}

// Closes the managers' notices of one application.
void close_request_notices(GroupDeps& d, const GroupCtx& g, const std::string& applicant) {
    for (const auto& manager : managers_of(g)) {
        InboxQuery q;
        q.type = "group.join_request";
        q.status = "open";
        q.limit = 1000;
        for (const auto& item : d.inbox.list(manager, q).first) {
            // A manager's open notices can concern other groups and other applicants, so both ids
            // have to match.
            if (item.payload.value("groupId", "") != g.id() || item.payload.value("userId", "") != applicant) continue;
            // The update is pushed only if close gives back an item, since the frame is built from
            // it.
            if (auto closed = d.inbox.close(item.id)) {
                d.mx.push_to_user(manager, d.mx.frame("inbox_notification_updated",
                                                      {{"notification", d.inbox.to_json(*closed)}}));
            }
        }
    }
}

json join_reply(const GroupCtx& g, const std::string& status) {
    // A pending applicant isn't in the conversation yet, so its id is held back as null.
    return json{{"status", status}, {"groupId", g.id()}, {"groupName", g.c.name},
                {"conversationId", status == "pending" ? json(nullptr) : json(g.c.id)}};
}

}  // namespace

void add_group_member_routes(Routes r, GroupDeps& d) {
    GroupDeps* dp = &d;

    // {userIds}: adds the people who may join; gives invitedCount.
    r.api.add("POST", "/api/v1/groups/:id/members", Access::Authenticated, [dp](Request& req) {
        GroupDeps& d = *dp;
        const std::string& me = req.caller->user_id;
        GroupCtx g = load_group(d, req.params["id"], me);
        require_member(g);
        require_normal(g, "在此添加成员");
        // The owner and admins pass directly. A plain member needs both the group's
        // allowMemberInvite flag and the addMembers permission.
        if (!g.manager() && (!g.flag("allowMemberInvite") || !g.member_may("addMembers"))) {
            throw ApiError{403, "群主已关闭成员邀请", "FORBIDDEN_ROLE"};
        }
        json b = req.json_body();
        if (!b.contains("userIds") || !b["userIds"].is_array()) throw ApiError{400, "请选择要添加的成员", "INVALID_BODY"};
        std::vector<std::string> adding;
        for (const auto& v : b["userIds"]) {
            std::string id = v.is_string() ? id_or_empty(v.get<std::string>()) : std::string();
            // One malformed or unknown id fails the whole request, and as nobody is admitted until
            // the loop has finished, nothing has to be undone.
            if (id.empty() || !d.mx.users().find(id)) throw ApiError{400, "用户不存在", "USER_NOT_FOUND"};
            // Skipping repeats and present members keeps the seat count and invitedCount right.
            // For [A, A, B] with B already a member, A is added once and invitedCount is 1.
            if (g.participant(id) || std::find(adding.begin(), adding.end(), id) != adding.end()) continue;
            // Someone on the group's blacklist cannot be added.
            if (d.groups.blacklisted(g.id(), id)) continue;
            adding.push_back(id);
        }
        // Comes before check_room, so a request with nobody left to add succeeds with 0 instead of
        // being measured against the limit.
        if (adding.empty()) return ok(json{{"invitedCount", 0}}, "没有可添加的成员");
        check_room(g, adding.size());
        admit(d, g, adding);
        return ok(json{{"invitedCount", adding.size()}}, "已添加成员");
    });

    r.api.add("DELETE", "/api/v1/groups/:id/members/:userId", Access::Authenticated, [dp](Request& req) {
        GroupDeps& d = *dp;
        const std::string& me = req.caller->user_id;
        GroupCtx g = load_group(d, req.params["id"], me);
        require_manager(g);
        // Names the department type alone, whereas most other changes here go through
        // require_normal.
        if (g.type == "department") throw ApiError{403, "小组群成员由圈子管理", "FORBIDDEN_GROUP_TYPE"};
        const ParticipantRow& target = target_member(g, req.params["userId"]);
        require_rights_over(g, me, target);
        // Copies the id, so the later steps don't depend on the reference into g.
        std::string removed = target.user_id;
        // The membership ends before anyone is told, so a refusal in the checks above sends no
        // notice.
        deactivate(d, g, removed);
        d.groups.record(g.id(), "kick", me, removed);
        tell_removed(d, g, removed, me);
        file_notice(d, removed, "group.member.removed", "你已被移出群聊「" + g.c.name + "」",
                    user_name(d, me) + " 将你移出了群聊", {{"groupId", g.id()}, {"conversationId", g.c.id}});
        return ok(nullptr, "已移除成员");
    });

    // {status: "active" | "muted", muteUntil?: ISO time within 100 years, or null}
    r.api.add("PATCH", "/api/v1/groups/:id/members/:userId/status", Access::Authenticated, [dp](Request& req) {
        GroupDeps& d = *dp;
        const std::string& me = req.caller->user_id;
        GroupCtx g = load_group(d, req.params["id"], me);
        require_manager(g);
        const ParticipantRow& target = target_member(g, req.params["userId"]);
        require_rights_over(g, me, target);
        json b = req.json_body();
        std::string status = text_field(b, "status");
        if (status != "active" && status != "muted") throw ApiError{400, "成员状态无效", "INVALID_STATUS"};
        MemberStateRow st = d.groups.member_state(g.id(), target.user_id);
        st.status = status;
        // Clears an earlier end time first. Unmuting therefore leaves none behind, and muting
        // without muteUntil stores 0 rather than the old time.
        st.mute_until = 0;
        if (status == "muted" && b.contains("muteUntil") && !b["muteUntil"].is_null()) {
            // A value that isn't a string becomes nullopt and gets the same 400 as a time that
            // can't be parsed.
            auto until = b["muteUntil"].is_string() ? parse_iso_millis(b["muteUntil"].get<std::string>()) : std::nullopt;
            int64_t now = d.mx.clock().millis();
            // The end must lie strictly after now and at most kHundredYearsMs ahead; exactly that
            // far is still accepted.
            if (!until || *until <= now || *until > now + kHundredYearsMs) {
                throw ApiError{400, "禁言结束时间无效", "INVALID_MUTE_UNTIL"};
            }
            st.mute_until = *until;
        }
        d.groups.save_member_state(g.id(), target.user_id, st);
        d.groups.record(g.id(), status == "muted" ? "mute" : "unmute", me, target.user_id);
        return ok(json{{"userId", target.user_id}, {"memberStatus", status}}, status == "muted" ? "已禁言" : "已解除禁言");
    });

    // {role: "admin" | "member"}: the owner's decision, never on self or the owner.
    r.api.add("PUT", "/api/v1/groups/:id/members/:userId/role", Access::Authenticated, [dp](Request& req) {
        GroupDeps& d = *dp;
        const std::string& me = req.caller->user_id;
        GroupCtx g = load_group(d, req.params["id"], me);
        std::string role = text_field(req.json_body(), "role");
        // The wanted role is validated before membership, so a bad value gives 400 even to someone
        // outside the group. "owner" is refused here; ownership moves through transfer-owner.
        if (role != "admin" && role != "member") throw ApiError{400, "角色无效", "INVALID_ROLE"};
        require_member(g);
        const ParticipantRow& target = target_member(g, req.params["userId"]);
        // Admins may promote plain members (from the admin list); only the owner demotes.
        if (!(g.role == "owner" || (g.role == "admin" && role == "admin" && target.role == "member"))) {
            throw ApiError{403, "只有群主可以设置管理员", "FORBIDDEN_ROLE"};
        }
        // Stops the owner from changing their own role, which would leave the group without an
        // owner. An admin naming themselves has already failed above, as their role isn't
        // "member".
        if (target.user_id == me || target.role == "owner") throw ApiError{403, "不能修改群主的角色", "FORBIDDEN_TARGET"};
        set_role(d, g, target.user_id, role);
        d.groups.record(g.id(), role == "admin" ? "admin_add" : "admin_remove", me, target.user_id);
        return ok(json{{"userId", target.user_id}, {"role", role}}, "角色已更新");
    });

    r.api.add("POST", "/api/v1/groups/:id/leave", Access::Authenticated, [dp](Request& req) {
        GroupDeps& d = *dp;
        const std::string& me = req.caller->user_id;
        GroupCtx g = load_group(d, req.params["id"], me);
        require_member(g);
        // Checked before the group type, so an owner is told to transfer or dissolve the group
        // whatever its type.
        if (g.role == "owner") throw ApiError{403, "群主不能退出群组，请先转让群主或解散群组", "OWNER_CANNOT_LEAVE"};
        require_normal(g, "退出");
        deactivate(d, g, me);
        d.groups.record(g.id(), "leave", me);
        // The same id is passed twice: here the person leaving is also the one acting, unlike a
        // removal by a manager.
        tell_removed(d, g, me, me);
        return ok(nullptr, "已退出群组");
    });

    // {userId}: the owner hands the group over and becomes an admin.
    r.api.add("POST", "/api/v1/groups/:id/transfer-owner", Access::Authenticated, [dp](Request& req) {
        GroupDeps& d = *dp;
        const std::string& me = req.caller->user_id;
        GroupCtx g = load_group(d, req.params["id"], me);
        require_owner(g);
        require_normal(g, "转让群主");
        const ParticipantRow& target = target_member(g, text_field(req.json_body(), "userId"));
        if (target.user_id == me) throw ApiError{400, "不能转让给自己", "INVALID_TARGET"};
        std::string next = target.user_id;
        // Promotes before demoting, so between the two writes the group has two owners rather than
        // none.
        set_role(d, g, next, "owner");
        set_role(d, g, me, "admin");
        // The owner is kept on the conversation as well as in the participant rows, so both must
        // change together. Name, avatar and description are handed back as loaded because the call
        // takes them too.
        d.groups.update_conversation(g.c.id, g.c.name, g.c.avatar, g.c.description, next);
        d.groups.record(g.id(), "owner_transfer", me, next);
        return ok(json{{"ownerId", next}}, "群主已转让");
    });

    // {message?}: an application to a public group, one per applicant and group.
    r.api.add("POST", "/api/v1/groups/:id/join", Access::Authenticated, [dp](Request& req) {
        GroupDeps& d = *dp;
        const std::string& me = req.caller->user_id;
        GroupCtx g = load_group(d, req.params["id"], me);
        if (g.member()) throw ApiError{400, "您已在该群组中", "ALREADY_MEMBER"};
        if (d.groups.blacklisted(g.id(), me)) throw ApiError{403, "你已被该群组拉黑，无法加入", "GROUP_BLACKLISTED"};
        // allowMemberSearch is what makes a normal group open to applications.
        if (g.type != "normal" || !g.flag("allowMemberSearch")) throw ApiError{403, "该群组不接受申请", "GROUP_NOT_PUBLIC"};
        json b = req.json_body();
        std::string message = trim(text_field(b, "message"));
        // Counts characters, not bytes: 200 Chinese characters take 600 bytes in UTF-8 and still
        // pass.
        if (utf8_length(message) > 200) throw ApiError{400, "申请理由不能超过200个字符", "INVALID_MESSAGE"};
        auto existing = d.groups.join_request(g.id(), me);
        // Applying again while pending gives the same reply, keeps the first message and files no
        // second round of notices. After a rejection the code goes on and saves a new pending
        // request.
        if (existing && existing->status == "pending") return ok(join_reply(g, "pending"), "已提交申请");
        d.groups.save_join_request({g.id(), me, message, "pending", d.mx.clock().millis()});
        std::string who = user_name(d, me);
        for (const auto& manager : managers_of(g)) {
            // close_request_notices finds these notices again by type, groupId and userId.
            file_notice(d, manager, "group.join_request", who + " 申请加入「" + g.c.name + "」", message,
                        {{"groupId", g.id()}, {"groupName", g.c.name}, {"userId", me}});
        }
        return ok(join_reply(g, "pending"), "已提交申请");
    });

    r.api.add("GET", "/api/v1/groups/:id/join-requests", Access::Authenticated, [dp](Request& req) {
        GroupDeps& d = *dp;
        GroupCtx g = load_group(d, req.params["id"], req.caller->user_id);
        require_manager(g);
        int64_t page = req.query_int("page", 1, 1, 1'000'000);
        int64_t limit = req.query_int("limit", 20, 1, 100);
        auto [rows, total] = d.groups.pending_requests(g.id(), page, limit);
        json list = json::array();
        for (const auto& row : rows) {
            json brief = d.mx.user_brief(row.user_id);
            list.push_back({{"userId", row.user_id},
                            {"username", brief.value("username", "")},
                            {"nickname", brief.value("nickname", "")},
                            {"avatar", brief.value("avatar", "")},
                            {"applyMessage", row.message},
                            {"createdAt", iso_millis(row.created_at)}});
        }
        // Rounds up: 41 requests at 20 a page give 60 / 20 = 3 pages, 40 give 59 / 20 = 2, and
        // none give 0.
        int64_t pages = (total + limit - 1) / limit;
        return ok(json{{"requests", list},
                       {"pagination", {{"page", page}, {"pages", pages}, {"total", total}, {"limit", limit}}}});
    });

    // Body of both approve and reject, which differ in the flag. It goes from checks to admission,
    // then the saved status, the managers' notices and last the message to the applicant.
    auto decide = [dp](Request& req, bool approve) {
        GroupDeps& d = *dp;
        const std::string& me = req.caller->user_id;
        GroupCtx g = load_group(d, req.params["id"], me);
        require_manager(g);
        std::string applicant = id_or_empty(req.params["userId"]);
        auto row = d.groups.join_request(g.id(), applicant);
        // A decided request is no longer pending, so a second decision gets 404 and can't overturn
        // the first.
        if (!row || row->status != "pending") throw ApiError{404, "申请不存在或已处理", "REQUEST_NOT_FOUND"};
        // The applicant may have got in meanwhile, for instance by an invite code. They are then
        // not admitted twice, but the request is still marked approved and its notices closed.
        if (approve && !g.participant(applicant)) {
            if (d.groups.blacklisted(g.id(), applicant)) throw ApiError{403, "该用户已在群黑名单中", "GROUP_BLACKLISTED"};
            // Throws while the status is still pending, so an approval refused for lack of room
            // can be tried again later.
            check_room(g, 1);
            admit(d, g, {applicant});
        }
        row->status = approve ? "approved" : "rejected";
        d.groups.save_join_request(*row);
        close_request_notices(d, g, applicant);
        d.mx.push_to_user(applicant, d.mx.frame("group_join_request_result",
                                                {{"groupId", g.id()},
                                                 {"groupName", g.c.name},
                                                 {"status", row->status},
                                                 {"conversationId", approve ? json(g.c.id) : json(nullptr)}}));
        return ok(json{{"userId", applicant}, {"status", row->status}}, approve ? "已同意" : "已拒绝");
    };
    r.api.add("POST", "/api/v1/groups/:id/join-requests/:userId/approve", Access::Authenticated,
              [decide](Request& req) { return decide(req, true); });
    r.api.add("POST", "/api/v1/groups/:id/join-requests/:userId/reject", Access::Authenticated,
              [decide](Request& req) { return decide(req, false); });

    r.api.add("GET", "/api/v1/groups/:id/blacklist", Access::Authenticated, [dp](Request& req) {
        GroupDeps& d = *dp;
        GroupCtx g = load_group(d, req.params["id"], req.caller->user_id);
        require_manager(g);
        require_normal(g, "群黑名单");
        json list = json::array();
        for (const auto& row : d.groups.blacklist(g.id())) {
            json brief = d.mx.user_brief(row.user_id);
            // id and userId carry the same value, and the reply is a bare list without pagination.
            list.push_back({{"id", row.user_id},
                            {"userId", row.user_id},
                            {"username", brief.value("username", "")},
                            {"nickname", brief.value("nickname", "")},
                            {"name", brief.value("name", "")},
                            {"avatar", brief.value("avatar", "")},
                            {"reason", row.reason},
                            {"createdAt", iso_millis(row.created_at)}});
        }
        return ok(list);
    });

    // {userId, reason?}
    r.api.add("POST", "/api/v1/groups/:id/blacklist", Access::Authenticated, [dp](Request& req) {
        GroupDeps& d = *dp;
        const std::string& me = req.caller->user_id;
        GroupCtx g = load_group(d, req.params["id"], me);
        require_manager(g);
        require_normal(g, "群黑名单");
        json b = req.json_body();
        std::string user = id_or_empty(text_field(b, "userId"));
        if (user.empty() || !d.mx.users().find(user)) throw ApiError{404, "用户不存在", "USER_NOT_FOUND"};
        // Rights over the target matter only if the person is in the group; someone outside can be
        // listed by any manager.
        if (const ParticipantRow* p = g.participant(user)) require_rights_over(g, me, *p);
        if (user == me) throw ApiError{403, "不能对自己执行此操作", "FORBIDDEN_TARGET"};
        std::string reason = trim(text_field(b, "reason"));
        if (utf8_length(reason) > 200) throw ApiError{400, "原因不能超过200个字符", "INVALID_REASON"};
        // Adds the entry without calling deactivate; ending a membership is the work of the
        // members DELETE route.
        d.groups.add_blacklist(g.id(), user, reason);
        return ok(nullptr, "已加入群黑名单");
    });

    r.api.add("DELETE", "/api/v1/groups/:id/blacklist/:userId", Access::Authenticated, [dp](Request& req) {
        GroupDeps& d = *dp;
        GroupCtx g = load_group(d, req.params["id"], req.caller->user_id);
        require_manager(g);
        require_normal(g, "群黑名单");
        // Lifting the entry admits nobody: the person still has to be added, apply or use a code.
        d.groups.remove_blacklist(g.id(), id_or_empty(req.params["userId"]));
        return ok(nullptr, "已移出群黑名单");
    });
}

}  // namespace velnor::ds
