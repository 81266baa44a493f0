/*
 * Loads a group together with the caller's place in it, enforces the role rules and builds the
 * group's JSON and pushes. load_group comes first: it refuses only bad ids and groups that cannot
 * be used, and leaves the role empty for anyone who is not an active member. The require_ checks
 * then read that role and throw ApiError 403. A GroupCtx is a snapshot, so admit and tell_removed
 * fetch the membership again before they announce a change. Time parsing and character counting
 * helpers close the file.
 */
#include "group_access.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "ids.hpp"
#include "store_inbox.hpp"

namespace velnor::ds {

bool GroupCtx::flag(const char* key) const {
    json full = full_settings(s);
    // A key missing from the completed settings reads as false.
    return full.value(key, false);
}

bool GroupCtx::member_may(const char* key) const {
    // Relies on full_settings always supplying a "memberPermissions" object: value() throws on a
    // null.
    return full_settings(s)["memberPermissions"].value(key, false);
}

// The pointer leads into this context's member list, so it must not outlive the GroupCtx or a
// change to that list. Someone who has left gives null, even though their row is still there.
const ParticipantRow* GroupCtx::participant(const std::string& user_id) const {
    for (const auto& p : m.members) {
        if (p.user_id == user_id && p.active) return &p;
    }
    return nullptr;
}

int64_t GroupCtx::active_count() const {
    return std::count_if(m.members.begin(), m.members.end(), [](const ParticipantRow& p) { return p.active; });
}

GroupCtx load_group(GroupDeps& d, const std::string& id, const std::string& caller) {
    // An id that does not survive cleaning is a 400; only a usable id reaches the lookups.
    std::string clean = id_or_empty(id);
    if (clean.empty()) throw ApiError{400, "群组ID无效", "INVALID_GROUP_ID"};
    auto c = d.mx.store().conversation_by_group(clean);
    // The id may be a group id or a conversation id; the group id is tried first and wins if both
    // would match.
    if (!c) c = d.mx.store().conversation(clean);
    // A dissolved group and a conversation that is not a group look the same as one that does not
    // exist. A disabled group still loads.
    if (!c || c->type != "group" || c->status == "dissolved") {
        throw ApiError{404, "群组不存在", "GROUP_NOT_FOUND"};
    }
    GroupCtx g{*c, d.mx.membership(*c, caller), d.groups.settings(c->group_id)};
    // Without an enterprise tag the group keeps the type "normal" and an empty enterprise id.
    if (auto tag = d.mx.group_enterprise(c->id)) {
        g.enterprise_id = tag->first;
        g.type = tag->second;
    }
    // A former member's row may still be present in self, so the role is copied only while it is
    // active. require_member uses this difference to choose its text.
    if (!g.m.self.user_id.empty() && g.m.self.active) g.role = g.m.self.role;
    return g;
}

void require_member(const GroupCtx& g) {
    if (g.member()) return;
    // A row without an active role means the caller was once in the group; no row at all means a
    // stranger.
    if (!g.m.self.user_id.empty()) throw ApiError{403, "您已不在该群组中", "NOT_IN_GROUP"};
    throw ApiError{403, "无权限查看此群组", "NOT_IN_GROUP"};
}

void require_viewer(GroupDeps& d, const GroupCtx& g, const std::string& caller) {
    if (g.member()) return;
    if (g.type == "normal" && g.flag("allowMemberSearch") && !d.groups.blacklisted(g.id(), caller)) return;
    // Always throws here, since members have already returned; it picks the refusal text that fits
    // the caller.
    require_member(g);
}

void require_manager(const GroupCtx& g) {
    require_member(g);
    // Membership is checked first, so an outsider gets the not-a-member error and only real
    // members see FORBIDDEN_ROLE.
    if (!g.manager()) throw ApiError{403, "只有群主或管理员可以执行此操作", "FORBIDDEN_ROLE"};
}

void require_owner(const GroupCtx& g) {
    require_member(g);
    if (g.role != "owner") throw ApiError{403, "只有群主可以执行此操作", "FORBIDDEN_ROLE"};
}

void require_normal(const GroupCtx& g, const char* what) {
    if (g.type != "normal") throw ApiError{403, std::string("圈子群不支持") + what, "FORBIDDEN_GROUP_TYPE"};
}

// An admin acting on a plain member passes; on another admin gets FORBIDDEN_ROLE; on the owner
// gets FORBIDDEN_TARGET. The self check precedes the role checks, so an owner who targets
// themselves is told about that.
void require_rights_over(const GroupCtx& g, const std::string& caller, const ParticipantRow& target) {
    require_manager(g);
    if (target.user_id == caller) throw ApiError{403, "不能对自己执行此操作", "FORBIDDEN_TARGET"};
    if (target.role == "owner") throw ApiError{403, "不能对群主执行此操作", "FORBIDDEN_TARGET"};
    if (target.role == "admin" && g.role != "owner") {
        throw ApiError{403, "只有群主可以管理管理员", "FORBIDDEN_ROLE"};
    }
}

bool muted_now(const MemberStateRow& m, int64_t now_ms) {
    // mute_until 0 means no end. Otherwise the mute is over at the very millisecond it names:
    // until 5000, it holds at 4999 and not at 5000.
    return m.status == "muted" && (m.mute_until == 0 || m.mute_until > now_ms);
}

// Falls back to the username, and gives an empty string if the brief has neither.
std::string user_name(GroupDeps& d, const std::string& user_id) {
    json b = d.mx.user_brief(user_id);
    std::string n = b.value("name", "");
    return n.empty() ? b.value("username", "") : n;
}

json group_json(GroupDeps& d, const GroupCtx& g, const std::string& caller) {
    (void)caller;
    int64_t count = g.active_count();
    json j = {{"id", g.id()},
              {"groupId", g.id()},
              {"conversationId", g.c.id},
              {"name", g.c.name},
              {"avatar", g.c.avatar},
              {"description", g.c.description},
              {"ownerId", g.c.owner_id},
              // Sending stops in a disabled group; the page knows that state as "inactive".
              {"status", g.c.status == "disabled" ? "inactive" : g.c.status},
              {"groupType", g.type},
              {"type", g.type},
              {"memberCount", count},
              {"stats", {{"memberCount", count}}},
              {"userRole", g.role.empty() ? json(nullptr) : json(g.role)},
              {"role", g.role.empty() ? json(nullptr) : json(g.role)},
              {"settings", full_settings(g.s)},
              {"lastActiveAt", iso_millis(g.c.last_active_at)}};
    if (!g.enterprise_id.empty()) j["enterpriseId"] = g.enterprise_id;
    if (!g.s.announcement.empty()) {
        j["announcement"] = {{"content", g.s.announcement},
                             {"isActive", g.s.announcement_active},
                             {"publishedAt", g.s.announcement_published_at}};
    }
    // Non-members get no message preview. The query is scoped to the caller's own membership row,
    // so it may find nothing even in a group that has messages.
    if (g.member() && g.c.last_sequence > 0) {
        auto last = d.mx.store().newest(MessageScope::of(g.m.self), 0, 1);
        if (!last.empty()) j["lastMessage"] = {{"type", last[0].message_type}, {"content", last[0].content}};
    }
    return j;
}

json member_json(GroupDeps& d, const GroupCtx& g, const ParticipantRow& p) {
    json brief = d.mx.user_brief(p.user_id);
    MemberStateRow st = d.groups.member_state(g.id(), p.user_id);
    int64_t now = d.mx.clock().millis();
    // A mute whose time has passed reads as active.
    std::string status = st.status == "muted" && !muted_now(st, now) ? "active" : st.status;
    json j = {{"id", p.user_id},
              {"userId", p.user_id},
              {"role", p.role},
              {"username", brief.value("username", "")},
              {"nickname", brief.value("nickname", "")},
              {"name", brief.value("name", "")},
              {"avatar", brief.value("avatar", "")},
              {"groupNickname", st.nickname.empty() ? json(nullptr) : json(st.nickname)},
              {"memberStatus", status},
              {"muteInfo", {{"muteUntil", status == "muted" && st.mute_until ? json(iso_millis(st.mute_until)) : json(nullptr)}}},
              {"joinedAt", iso_millis(p.joined_at)}};
    return j;
}

void admit(GroupDeps& d, const GroupCtx& g, const std::vector<std::string>& user_ids) {
    if (user_ids.empty()) return;
    // With history hidden, a group at sequence 42 gives the newcomer a floor of 42; with it shown,
    // the floor is 0. The sequence is the one read when the group was loaded.
    int64_t floor = g.flag("showHistoryToNewMembers") ? 0 : g.c.last_sequence;
    for (const auto& id : user_ids) {
        d.groups.add_participant(g.c.id, id, floor);
        // Writes a blank state, so a returning member does not keep an old nickname or mute.
        d.groups.save_member_state(g.id(), id, MemberStateRow{});
        d.groups.record(g.id(), "join", id);
    }
    // Read again after the loop, because g.m was loaded before these users joined and would leave
    // them out of the announcement.
    Membership m = d.mx.membership(g.c, user_ids.front());
    json frame = d.mx.frame("group_member_added",
                            {{"groupId", g.id()}, {"groupName", g.c.name}, {"conversationId", g.c.id}});
    d.mx.tell_members(m, frame, {}, {});
}

void tell_removed(GroupDeps& d, const GroupCtx& g, const std::string& removed, const std::string& by) {
    json frame = d.mx.frame("member_removed", {{"groupId", g.id()},
                                               {"conversationId", g.c.id},
                                               {"userId", removed},
                                               {"operatorId", by}});
    Membership m = d.mx.membership(g.c, by);
    d.mx.tell_members(m, frame, {}, {});
    // Pushed directly as well, so the notice does not depend on the removed user still being in
    // the membership.
    d.mx.push_to_user(removed, frame);
}

void file_notice(GroupDeps& d, const std::string& user_id, const std::string& type,
                 const std::string& title, const std::string& body, const json& payload) {
    NewInboxItem n;
    n.type = type;
    n.title = title;
    n.body = body;
    n.payload = payload;
    // Stored first, then pushed, so the frame carries the record that the inbox will return later.
    json item = d.inbox.to_json(d.inbox.create(user_id, n));
    d.mx.push_to_user(user_id, d.mx.frame("inbox_notification_created", {{"notification", item}}));
}

std::optional<int64_t> parse_iso_millis(const std::string& text) {
    int y = 0, mo = 0, da = 0, h = 0, mi = 0, s = 0, consumed = 0;
    // %n stores how many characters were read and is not counted in the result, hence 6. For
    // "2026-01-02T03:04:05.678Z" it gives 19, leaving ".678Z".
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &da, &h, &mi, &s, &consumed) != 6) {
        return std::nullopt;
    }
    // Second 60 is let through for leap seconds; timegm carries it into the next minute.
    if (mo < 1 || mo > 12 || da < 1 || da > 31 || h > 23 || mi > 59 || s > 60) return std::nullopt;
    std::string rest = text.substr(static_cast<size_t>(consumed));
    int ms = 0;
    if (!rest.empty() && rest[0] == '.') {
        size_t i = 1;
        int digits = 0;
        while (i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i]))) {
            // Digits after the third are read but dropped: ".123456" gives 123.
            if (digits < 3) ms = ms * 10 + (rest[i] - '0');
            ++digits;
            ++i;
        }
        if (digits == 0) return std::nullopt;
        // Short fractions are padded to milliseconds: ".5" is read as 5 and becomes 500.
        for (int k = digits; k < 3; ++k) ms *= 10;
        rest = rest.substr(i);
    }
    // Only UTC is accepted. A missing zone, another offset or trailing text makes the time
    // unreadable.
    if (rest != "Z" && rest != "+00:00") return std::nullopt;
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = da;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // timegm reads the fields as UTC; mktime would shift the result by the server's local zone.
    return static_cast<int64_t>(timegm(&tm)) * 1000 + ms;
}

// Counts code points by skipping continuation bytes (10xxxxxx): "群a" is 4 bytes and gives 2. The
// input is not validated.
size_t utf8_length(const std::string& s) {
    size_t n = 0;
    for (unsigned char ch : s) n += (ch & 0xC0) != 0x80;
    return n;
}

}  // namespace velnor::ds
