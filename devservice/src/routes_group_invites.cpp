// Invite links and joining by code, and the group's audit log. Links belong to normal groups and
// are made and changed by the owner and admins; a code admits directly, unless it has expired,
// is used up, was revoked, or the person is on the group's blacklist.
#include "group_access.hpp"
#include "ids.hpp"
#include "store_inbox.hpp"
#include "validation.hpp"

namespace velnor::ds {

namespace {

// Lets managers create, list, change and revoke invite links, and lets a signed-in person preview
// or use a code. The management routes load the group, check the caller's role and the group type,
// and then work on the InviteRow; preview and join both go through usable, so they refuse a code
// for the same reasons. Whether a link is expired or used up is worked out from its row and the
// clock at each request, not stored. The last route pages through the group's recorded actions.
constexpr int64_t kDayMs = 24LL * 3600 * 1000;

std::string link_of(const std::string& code) { return "velnor://join-group?code=" + code; }

// expires_at 0 means no expiry. The end is exclusive: a link whose expires_at equals now is
// already expired.
bool expired(const InviteRow& i, int64_t now) { return i.expires_at != 0 && i.expires_at <= now; }
// max_uses 0 means unlimited. With max_uses 3, a used_count of 2 still admits one more and 3 does
// not.
bool exhausted(const InviteRow& i) { return i.max_uses != 0 && i.used_count >= i.max_uses; }

json invite_json(const InviteRow& i, int64_t now) {
    return json{{"code", i.code},
                {"link", link_of(i.code)},
                {"maxUses", i.max_uses},
                {"usedCount", i.used_count},
                {"expiresAt", i.expires_at ? json(iso_millis(i.expires_at)) : json(nullptr)},
                {"isExpired", expired(i, now)},
                {"isExhausted", exhausted(i)},
                {"createdAt", iso_millis(i.created_at)}};
}

// A whole number in [lo, hi] from the body, or `fallback` when absent.
int64_t whole_in(const json& b, const char* key, int64_t lo, int64_t hi, int64_t fallback, const char* text) {
    // An explicit null counts as absent. This must come before b[key], because reading a missing
    // key from a const json object is undefined.
    if (!b.contains(key) || b[key].is_null()) return fallback;
    const json& v = b[key];
    // Rejects the string "5" and also 5.0, which JSON parsing stores as a float.
    if (!v.is_number_integer()) throw ApiError{400, text, "INVALID_BODY"};
    int64_t n = v.get<int64_t>();
    if (n < lo || n > hi) throw ApiError{400, text, "INVALID_BODY"};
    return n;
}

int64_t max_uses_of(const json& b, int64_t fallback) {
    int64_t n = whole_in(b, "maxUses", 0, 1'000'000, fallback, "最大使用次数需为0或1到1000000的整数");
    return n;
}

int64_t expires_of(const json& b, int64_t now, int64_t fallback) {
    // The range starts at 1, so 0 can stand for "not given" and select the fallback. With 7 days
    // the result is now + 604,800,000 ms.
    int64_t days = whole_in(b, "expiresInDays", 1, 3650, 0, "有效天数需为1到3650的整数");
    return days ? now + days * kDayMs : fallback;
}

// A usable code's invite and group, or the refusal.
std::pair<InviteRow, GroupCtx> usable(GroupDeps& d, const json& b, const std::string& me) {
    std::string code = trim(text_field(b, "code"));
    auto i = code.empty() ? std::nullopt : d.groups.invite(code);
    // Unknown, empty and revoked codes get the same reply.
    if (!i || i->revoked) throw ApiError{404, "邀请链接无效或已被撤销", "INVITE_NOT_FOUND"};
    int64_t now = d.mx.clock().millis();
    if (expired(*i, now)) throw ApiError{410, "邀请链接已过期", "INVITE_EXPIRED"};
    GroupCtx g = load_group(d, i->group_id, me);
    if (d.groups.blacklisted(g.id(), me)) throw ApiError{403, "你已被该群组拉黑，无法加入", "GROUP_BLACKLISTED"};
    // Members skip this check because using the code again takes up no use; expiry and the
    // blacklist still apply to them.
    if (!g.member() && exhausted(*i)) throw ApiError{410, "邀请链接使用次数已达上限", "INVITE_EXHAUSTED"};
    return {*i, std::move(g)};
}

}  // namespace

void add_group_invite_routes(Routes r, GroupDeps& d) {
    // The handlers run after this function has returned, so they hold a pointer to the caller's
    // GroupDeps, which must outlive the routes.
    GroupDeps* dp = &d;

    // {maxUses?, expiresInDays?}
    r.api.add("POST", "/api/v1/groups/:id/invite-links", Access::Authenticated, [dp](Request& req) {
        GroupDeps& d = *dp;
        const std::string& me = req.caller->user_id;
        GroupCtx g = load_group(d, req.params["id"], me);
        require_manager(g);
        require_normal(g, "邀请链接");
        // An empty body is accepted and gives a link with unlimited uses and no expiry.
        json b = req.body.empty() ? json::object() : req.json_body();
        int64_t now = d.mx.clock().millis();
        InviteRow i = d.groups.create_invite(g.id(), me, max_uses_of(b, 0), expires_of(b, now, 0));
        d.groups.record(g.id(), "invite_create", me);
        return ok(invite_json(i, now), "邀请链接已创建");
    });

    r.api.add("GET", "/api/v1/groups/:id/invite-links", Access::Authenticated, [dp](Request& req) {
        GroupDeps& d = *dp;
        GroupCtx g = load_group(d, req.params["id"], req.caller->user_id);
        require_manager(g);
        require_normal(g, "邀请链接");
        int64_t now = d.mx.clock().millis();
        json list = json::array();
        for (const auto& i : d.groups.invites(g.id())) list.push_back(invite_json(i, now));
        return ok(json{{"links", list}});
    });

    // Looks up a code for changing it. The group comparison is needed because the role check
    // covered the group in the path, while codes are looked up across groups. A revoked link
    // counts as missing, so it can't be edited or revoked again.
    auto own_invite = [](GroupDeps& d, const GroupCtx& g, const std::string& code) {
        auto i = d.groups.invite(code);
        if (!i || i->group_id != g.id() || i->revoked) throw ApiError{404, "邀请链接不存在", "INVITE_NOT_FOUND"};
        return *i;
    };

    r.api.add("DELETE", "/api/v1/groups/:id/invite-links/:code", Access::Authenticated, [dp, own_invite](Request& req) {
        GroupDeps& d = *dp;
        const std::string& me = req.caller->user_id;
        GroupCtx g = load_group(d, req.params["id"], me);
        require_manager(g);
        require_normal(g, "邀请链接");
        InviteRow i = own_invite(d, g, req.params["code"]);
        i.revoked = true;
        d.groups.save_invite(i);
        d.groups.record(g.id(), "invite_revoke", me);
        return ok(nullptr, "邀请链接已撤销");
    });

    // {maxUses, expiresInDays?}: without expiresInDays the link never expires.
    r.api.add("PATCH", "/api/v1/groups/:id/invite-links/:code", Access::Authenticated, [dp, own_invite](Request& req) {
        GroupDeps& d = *dp;
        GroupCtx g = load_group(d, req.params["id"], req.caller->user_id);
        require_manager(g);
        require_normal(g, "邀请链接");
        InviteRow i = own_invite(d, g, req.params["code"]);
        json b = req.json_body();
        int64_t now = d.mx.clock().millis();
        // Both limits are replaced, not merged: leaving out maxUses makes the link unlimited.
        // used_count stays, so setting maxUses to 3 on a link used 5 times exhausts it at once.
        i.max_uses = max_uses_of(b, 0);
        i.expires_at = expires_of(b, now, 0);
        d.groups.save_invite(i);
        return ok(invite_json(i, now), "邀请链接已更新");
    });

    // {code}: what joining by this code would do.
    r.api.add("POST", "/api/v1/groups/join-by-code/preview", Access::Authenticated, [dp](Request& req) {
        GroupDeps& d = *dp;
        const std::string& me = req.caller->user_id;
        auto [invite, g] = usable(d, req.json_body(), me);
        std::string status = "none";
        if (g.member()) {
            status = muted_now(d.groups.member_state(g.id(), me), d.mx.clock().millis()) ? "muted" : "active";
        } else if (auto row = d.groups.join_request(g.id(), me); row && row->status == "pending") {
            status = "pending";
        }
        return ok(json{{"group", {{"id", g.id()}, {"name", g.c.name}, {"avatar", g.c.avatar}, {"memberCount", g.active_count()}}},
                       {"membershipStatus", status},
                       {"wouldJoinAs", "active"}});
    });

    r.api.add("POST", "/api/v1/groups/join-by-code", Access::Authenticated, [dp](Request& req) {
        GroupDeps& d = *dp;
        const std::string& me = req.caller->user_id;
        auto [invite, g] = usable(d, req.json_body(), me);
        json reply = {{"status", "active"}, {"groupId", g.id()}, {"groupName", g.c.name}, {"conversationId", g.c.id}};
        // Returns before the room check and the count, so a member who uses the code again
        // succeeds even in a full group and spends no use.
        if (g.member()) return ok(reply, "您已在该群组中");
        // With max_members 200, the 200th person gets in (199 + 1) and the next is refused.
        if (g.active_count() + 1 > g.s.max_members) {
            throw ApiError{400, "群成员数已达上限（" + std::to_string(g.s.max_members) + "人）", "MEMBER_LIMIT"};
        }
        // The use is counted after admitting, so if admit throws, the link's count stays as it
        // was.
        admit(d, g, {me});
        invite.used_count += 1;
        d.groups.save_invite(invite);
        return ok(reply, "已加入群组");
    });

    r.api.add("GET", "/api/v1/groups/:id/recent-actions", Access::Authenticated, [dp](Request& req) {
        GroupDeps& d = *dp;
        GroupCtx g = load_group(d, req.params["id"], req.caller->user_id);
        require_manager(g);
        int64_t page = req.query_int("page", 1, 1, 1'000'000);
        int64_t limit = req.query_int("limit", 30, 1, 100);
        auto [rows, total] = d.groups.actions(g.id(), page, limit);
        json list = json::array();
        for (const auto& a : rows) {
            // Names are looked up when the log is read; the rows hold ids. Actions such as
            // invite_create are recorded without a target, and their targetName is null.
            list.push_back({{"id", std::to_string(a.id)},
                            {"action", a.action},
                            {"operatorId", a.operator_id},
                            {"operatorName", user_name(d, a.operator_id)},
                            {"targetId", a.target_id},
                            {"targetName", a.target_id.empty() ? json(nullptr) : json(user_name(d, a.target_id))},
                            {"createdAt", iso_millis(a.created_at)}});
        }
        return ok(json{{"actions", list}, {"pagination", pagination_json(page, limit, total)}});
    });
}

}  // namespace velnor::ds
