// The group role table as the service enforces it: every management route tried by owner,
// admin, member, a stranger and a blacklisted user, with nothing changed by a refusal; sends
// under a member's mute, an expired mute, muteAll and a closed send permission; invite codes
// that are used up or expired; join requests and their decision.
#include "test_support.hpp"

using namespace velnor::ds;
using namespace velnor::ds::testing;

namespace {

// A new fixture is built for each test, so every test starts with its own service and a fresh
// group of four: olga as owner, adam as admin, mia and tess as plain members. Nina stays outside,
// and bart stays outside and is blacklisted as well. Tess is the one acted upon, which leaves mia
// free to be the plain member who tries things.
class GroupRights : public ::testing::Test {
  protected:
    // The order matters: accounts must exist before they sign in, the sign-ins supply the ids for
    // memberIds, and adam must be in the group before he can be given a role. A failed ASSERT here
    // makes googletest skip the test body, so no test runs against a half-built group.
    void SetUp() override {
        for (const char* name : {"olga", "adam", "mia", "nina", "bart", "tess"}) {
            svc.create_user({{"username", name}, {"password", "abc123"}});
        }
        owner = svc.sign_in("olga", "d1");
        admin = svc.sign_in("adam", "d1");
        member = svc.sign_in("mia", "d1");
        stranger = svc.sign_in("nina", "d1");
        barred = svc.sign_in("bart", "d1");
        target = svc.sign_in("tess", "d1");
        // The creator is not listed in memberIds and becomes the owner. Bart is left out, so the
        // blacklisting below hits somebody who was not a member.
        auto r = svc.post("/api/v1/groups",
                          {{"name", "Crew"}, {"type", "private"}, {"memberIds", {admin.id, member.id, target.id}}},
                          owner.token);
        ASSERT_EQ(r.status, 200u) << r.body;
        group = r.json_body["data"]["id"];
        conversation = r.json_body["data"]["conversationId"];
        // This promotion is recorded as admin_add, and the three people added above as join.
        // AuditLogRecordsTheCodes counts on these four entries, so a change to the setup changes
        // the list it expects.
        ASSERT_EQ(call("PUT", "/members/" + admin.id + "/role", owner, {{"role", "admin"}}).status, 200u);
        ASSERT_EQ(call("POST", "/blacklist", owner, {{"userId", barred.id}}).status, 200u);
    }
    // The tail is appended straight to the group id: an empty one addresses the group itself
    // (rename, settings, dismiss), the others start with a slash. It works only after SetUp has
    // filled in the group id.
    Reply call(const std::string& method, const std::string& tail, const User& who, const json& body = nullptr) {
        return svc.call(method, "/api/v1/groups/" + group + tail, body,
                        {{"Authorization", "Bearer " + who.token}});
    }
    // Collects the members, detail, invite links and blacklist into one value, so that two
    // snapshots can be compared with a single equality. It reads as the owner, who has the right
    // to all four, whichever role is being tried. The audit log and the join requests are not part
    // of it.
    json state() {
        json d = call("GET", "/members?limit=2000", owner).json_body["data"];
        json g = svc.get("/api/v1/groups/detail?groupId=" + group, owner.token).json_body["data"];
        json links = call("GET", "/invite-links", owner).json_body["data"];
        json black = call("GET", "/blacklist", owner).json_body["data"];
        return {{"members", d["members"]}, {"group", g}, {"links", links}, {"blacklist", black}};
    }
    // Returns the reply unchecked, because the mute tests expect refusals as often as successes.
    Reply send(const User& who, const std::string& text = "hi") {
        return svc.post("/api/v1/messages/send",
                        {{"conversationId", conversation}, {"content", text}, {"messageType", "text"}}, who.token);
    }

    TestService svc;
    User owner, admin, member, stranger, barred, target;
    std::string group, conversation;
};

}  // namespace

// Each route by each role: the status, and for refusals an unchanged group.
TEST_F(GroupRights, RoleTableOnEveryRoute) {
    // One management request; the name is also the key into the expected table, and a null body
    // marks a route called without one.
    struct Route {
        const char* name;
        std::string method, tail;
        json body;
    };
    // The order counts in the last loop, which runs the admin's allowed routes one after another
    // on the same group. Muting tess has to come before promoting her, since an admin may not mute
    // another admin.
    const std::vector<Route> routes = {
        {"rename", "PUT", "", {{"name", "X"}}},
        {"avatar", "PUT", "", {{"avatar", "http://127.0.0.1/a.png"}}},
        {"settings", "PUT", "", {{"settings", {{"muteAll", true}}}}},
        {"public switch", "PUT", "", {{"settings", {{"allowMemberSearch", true}}}}},
        {"mute", "PATCH", "/members/" + target.id + "/status", {{"status", "muted"}}},
        {"promote", "PUT", "/members/" + target.id + "/role", {{"role", "admin"}}},
        {"demote admin", "PUT", "/members/" + admin.id + "/role", {{"role", "member"}}},
        {"invite link", "POST", "/invite-links", json::object()},
        {"blacklist", "POST", "/blacklist", {{"userId", stranger.id}}},
        {"audit log", "GET", "/recent-actions", nullptr},
        {"join requests", "GET", "/join-requests", nullptr},
        {"announcement", "PUT", "/announcement", {{"content", "news"}}},
        {"transfer", "POST", "/transfer-owner", {{"userId", target.id}}},
        {"remove", "DELETE", "/members/" + target.id, nullptr},
        {"dismiss", "DELETE", "", nullptr},
    };
    // owner, admin, member, stranger, blacklisted
    const std::map<std::string, std::vector<unsigned>> expected = {
        {"rename", {200, 200, 403, 403, 403}},      {"settings", {200, 200, 403, 403, 403}},
        {"avatar", {200, 200, 403, 403, 403}},
        {"public switch", {200, 200, 403, 403, 403}}, {"mute", {200, 200, 403, 403, 403}},
        {"promote", {200, 200, 403, 403, 403}},     {"demote admin", {200, 403, 403, 403, 403}},
        {"invite link", {200, 200, 403, 403, 403}}, {"blacklist", {200, 200, 403, 403, 403}},
        {"audit log", {200, 200, 403, 403, 403}},   {"join requests", {200, 200, 403, 403, 403}},
        {"announcement", {200, 200, 403, 403, 403}}, {"transfer", {200, 403, 403, 403, 403}},
        {"remove", {200, 200, 403, 403, 403}},      {"dismiss", {200, 403, 403, 403, 403}},
    };
    // The positions here must match the columns of the expected table, with the two outsiders
    // last: the message check below treats index 3 and above as non-members.
    const User* who[] = {&owner, &admin, &member, &stranger, &barred};
    const char* names[] = {"owner", "admin", "member", "stranger", "blacklisted"};
    for (const auto& route : routes) {
        // Refusals first, each leaving the group as it was; then the allowed ones.
        for (int i = 4; i >= 0; --i) {
            // A route missing from the table makes at() throw and fails the test instead of being
            // passed over. The owner's column is 200 throughout, so index 0 is always skipped.
            // With 15 routes refused to the three lower roles, and three of them (demote admin,
            // transfer, dismiss) refused to the admin too, 48 refusals are tried.
            unsigned want = expected.at(route.name)[static_cast<size_t>(i)];
            if (want == 200) continue;
            // Taken anew for each attempt, so a change is pinned on the one route and role that
            // caused it.
            json before = state();
            auto r = call(route.method, route.tail, *who[i], route.body);
            EXPECT_EQ(r.status, want) << route.name << " by " << names[i] << ": " << r.body;
            EXPECT_EQ(state(), before) << route.name << " by " << names[i] << " changed the group";
            // A reply without a message counts as empty text, which then fails the check below for
            // a non-member.
            std::string text = r.json_body.value("message", "");
            // Only a non-member reads a not-a-member text.
            bool not_member_text = text.find("已不在该群") != std::string::npos || text.find("无权限查看") != std::string::npos;
            // This checks both directions: nina and bart must be told they are not in the group,
            // while a refused member or admin must not be told so, because they are still in it.
            EXPECT_EQ(not_member_text, i >= 3) << route.name << " by " << names[i] << ": " << text;
        }
    }
    // Allowed for an admin (the owner's rights are a superset and run in the flows below).
    for (const auto& route : routes) {
        // Index 1 is the admin's column, so demote admin, transfer and dismiss drop out here and
        // the group survives the loop.
        if (expected.at(route.name)[1] != 200) continue;
        // By this point the promote route has made tess an admin, so she is no longer the plain
        // member for whom the table allows the removal.
        if (std::string(route.name) == "remove") continue;
        auto r = call(route.method, route.tail, admin, route.body);
        EXPECT_EQ(r.status, 200u) << route.name << ": " << r.body;
    }
}

// Members may change the picture (and the rest of the information) once the owner allows it.
TEST_F(GroupRights, MembersChangeTheAvatarOnlyWhenAllowed) {
    // The reply is handed back whole, since the same request is expected to fail before the
    // owner's change and to succeed after it.
    auto avatar = [&](const User& who, const std::string& url) { return call("PUT", "", who, {{"avatar", url}}); };
    EXPECT_EQ(avatar(member, "http://127.0.0.1/m.png").status, 403u);
    // Only the one permission is sent. The same request from mia is refused just before this and
    // accepted just after, so nothing else can account for the difference.
    ASSERT_EQ(call("PUT", "", owner, {{"settings", {{"memberPermissions", {{"changeGroupInfo", true}}}}}}).status, 200u);
    ASSERT_EQ(avatar(member, "http://127.0.0.1/m.png").status, 200u);
    // Read back as tess, not as mia who made the change, so the check covers what is stored for
    // others and not an echo to the caller.
    json g = svc.get("/api/v1/groups/detail?groupId=" + group, target.token).json_body["data"];
    EXPECT_EQ(g["avatar"], "http://127.0.0.1/m.png");
    // The conversation carries the same picture for every member's list.
    json list = svc.get("/api/v1/messages/conversations?page=1&limit=50", target.token).json_body["data"];
    // Accepts the list either as a bare array or wrapped in an object under conversations;
    // anything else in the object form gives an empty list and fails at the ASSERT below.
    json convs = list.is_array() ? list : list.value("conversations", json::array());
    auto it = std::find_if(convs.begin(), convs.end(), [&](const json& c) { return c.value("id", "") == conversation; });
    // This has to be fatal, because the next line dereferences the iterator.
    ASSERT_NE(it, convs.end()) << list;
    EXPECT_EQ((*it)["avatar"], "http://127.0.0.1/m.png");
    // The permission widens what members may do and gives an outsider nothing, even while it is
    // on.
    EXPECT_EQ(avatar(stranger, "http://127.0.0.1/s.png").status, 403u);
}

// Tess is made a second admin first, so that there is an admin for adam to act on. The mute he
// tries then is the same request the role table allows him while she is a plain member.
TEST_F(GroupRights, AdminsCannotTouchAdminsOrTheOwner) {
    ASSERT_EQ(call("PUT", "/members/" + target.id + "/role", owner, {{"role", "admin"}}).status, 200u);
    EXPECT_EQ(call("PATCH", "/members/" + target.id + "/status", admin, {{"status", "muted"}}).status, 403u);
    EXPECT_EQ(call("DELETE", "/members/" + owner.id, admin).status, 403u);
    // Adam aims at himself here: the removal route does not serve as a way out for an admin.
    EXPECT_EQ(call("DELETE", "/members/" + admin.id, admin).status, 403u);
    // The owner has the right to remove people, so what is left to report is that nina is not in
    // the group: 404, not 403.
    auto gone = call("DELETE", "/members/" + stranger.id, owner);
    EXPECT_EQ(gone.status, 404u);
    EXPECT_EQ(gone.json_body["message"], "成员不存在或已离开群组");
}

// Follows the only way out shown for an owner: leaving is refused, the transfer turns olga into an
// admin, and as an admin she may leave.
TEST_F(GroupRights, OwnerCannotLeaveButTransfersAndBecomesAdmin) {
    auto r = call("POST", "/leave", owner);
    EXPECT_EQ(r.status, 403u);
    EXPECT_EQ(r.json_body["message"], "群主不能退出群组，请先转让群主或解散群组");
    ASSERT_EQ(call("POST", "/transfer-owner", owner, {{"userId", member.id}}).status, 200u);
    json g = svc.get("/api/v1/groups/detail?groupId=" + group, owner.token).json_body["data"];
    EXPECT_EQ(g["userRole"], "admin");
    EXPECT_EQ(g["ownerId"], member.id);
    EXPECT_EQ(call("POST", "/leave", owner).status, 200u);
    // Her token is still good, so the answer is about membership and not about signing in.
    EXPECT_EQ(svc.get("/api/v1/groups/detail?groupId=" + group, owner.token).json_body["message"], "您已不在该群组中");
}

// Goes through the four causes of silence one at a time, clearing each before the next, so that a
// refusal can have only one source: a timed mute, its expiry, muteAll, and the sendMessages
// permission.
TEST_F(GroupRights, SendsUnderMutes) {
    auto mute = [&](const json& until) {
        return call("PATCH", "/members/" + member.id + "/status", admin, {{"status", "muted"}, {"muteUntil", until}});
    };
    ASSERT_EQ(send(member).status, 200u);
    // In turn: a month 13, text that is no date, a time already past, and one centuries ahead. All
    // must be refused without muting mia.
    for (const char* bad : {"2999-13-01T00:00:00Z", "soon", "2000-01-01T00:00:00Z", "2300-01-01T00:00:00Z"}) {
        EXPECT_EQ(mute(bad).status, 400u) << bad;
    }
    // The service clock counts seconds: now plus 600 is ten minutes ahead, times 1000 gives
    // milliseconds, which iso divides away again.
    int64_t in10 = (svc.now() + 600) * 1000;
    // Formats in UTC through gmtime, because the text ends in Z; local time would shift the mute
    // by the zone's offset. The result is 20 characters plus the terminator, well inside the
    // buffer.
    auto iso = [](int64_t ms) {
        std::time_t s = ms / 1000;
        char buf[32];
        std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&s));
        return std::string(buf);
    };
    ASSERT_EQ(mute(iso(in10)).status, 200u);
    auto refused = send(member);
    EXPECT_EQ(refused.status, 403u);
    EXPECT_NE(refused.json_body.value("message", "").find("禁言"), std::string::npos);
    // The keyword narrows the list to mia, so the first entry is hers.
    json listed = call("GET", "/members?keyword=mia", owner).json_body["data"]["members"][0];
    EXPECT_EQ(listed["memberStatus"], "muted");
    // 601 seconds is one past the ten minutes set above. No unmute is sent: both the send and the
    // listed status must recover by the clock alone.
    svc.advance(601);  // the mute has run out
    EXPECT_EQ(send(member).status, 200u);
    EXPECT_EQ(call("GET", "/members?keyword=mia", owner).json_body["data"]["members"][0]["memberStatus"], "active");

    ASSERT_EQ(call("PUT", "", owner, {{"settings", {{"muteAll", true}}}}).status, 200u);
    EXPECT_NE(send(member).json_body.value("message", "").find("禁言"), std::string::npos);
    // muteAll silences plain members and leaves admins free to speak.
    EXPECT_EQ(send(admin).status, 200u);
    // muteAll is switched off in the same request that closes sendMessages; left on, it would
    // explain the next refusal by itself.
    ASSERT_EQ(call("PUT", "", owner, {{"settings", {{"muteAll", false}, {"memberPermissions", {{"sendMessages", false}}}}}}).status, 200u);
    auto closed = send(member);
    EXPECT_EQ(closed.status, 403u);
    EXPECT_NE(closed.json_body.value("message", "").find("禁言"), std::string::npos);
    // The other permissions keep their defaults.
    json s = svc.get("/api/v1/groups/detail?groupId=" + group, member.token).json_body["data"]["settings"];
    EXPECT_EQ(s["memberPermissions"], (json{{"sendMessages", false}, {"addMembers", true}, {"changeGroupInfo", false}}));
}

// Two codes are followed to their end, one through its use limit and one through its age. Both
// then answer 410, while a code that was never issued answers 404.
TEST_F(GroupRights, InviteCodes) {
    // The three refused requests must create nothing, as the list read further down expects the
    // single-use link in first place.
    EXPECT_EQ(call("POST", "/invite-links", owner, {{"maxUses", 1.5}}).status, 400u);
    EXPECT_EQ(call("POST", "/invite-links", owner, {{"maxUses", 1000001}}).status, 400u);
    EXPECT_EQ(call("POST", "/invite-links", owner, {{"expiresInDays", 3651}}).status, 400u);
    auto once = call("POST", "/invite-links", owner, {{"maxUses", 1}});
    ASSERT_EQ(once.status, 200u) << once.body;
    std::string code = once.json_body["data"]["code"];
    EXPECT_GE(code.size(), 32u);
    EXPECT_EQ(once.json_body["data"]["link"], "velnor://join-group?code=" + code);

    // Looking at a code does not spend it: this one allows a single use, and the join below still
    // goes through after the preview.
    auto preview = svc.post("/api/v1/groups/join-by-code/preview", {{"code", code}}, stranger.token);
    EXPECT_EQ(preview.json_body["data"]["membershipStatus"], "none");
    EXPECT_EQ(preview.json_body["data"]["wouldJoinAs"], "active");
    // A refused join does not spend the use either; otherwise nina's join, next, would find the
    // code exhausted.
    EXPECT_EQ(svc.post("/api/v1/groups/join-by-code", {{"code", code}}, barred.token).status, 403u);
    auto joined = svc.post("/api/v1/groups/join-by-code", {{"code", code}}, stranger.token);
    ASSERT_EQ(joined.status, 200u) << joined.body;
    EXPECT_EQ(joined.json_body["data"]["conversationId"], conversation);
    EXPECT_EQ(svc.post("/api/v1/groups/join-by-code/preview", {{"code", code}}, stranger.token).json_body["data"]["membershipStatus"], "active");
    json links = call("GET", "/invite-links", owner).json_body["data"]["links"];
    // One use out of one allowed, so the previews and bart's attempt were not counted.
    EXPECT_EQ(links[0]["usedCount"], 1);
    EXPECT_EQ(links[0]["isExhausted"], true);

    // Nina is taken out again so that the next join is decided by the code and not by her
    // membership. Removing her does not give the use back.
    ASSERT_EQ(call("DELETE", "/members/" + stranger.id, owner).status, 200u);
    EXPECT_EQ(svc.post("/api/v1/groups/join-by-code", {{"code", code}}, stranger.token).status, 410u);

    auto day = call("POST", "/invite-links", owner, {{"expiresInDays", 1}});
    std::string short_code = day.json_body["data"]["code"];
    // One day is 86400 seconds, and this goes one second past it. The tokens issued in SetUp age
    // with the same clock, so later calls need a new sign-in.
    svc.advance(24 * 3600 + 1);
    stranger = svc.sign_in("nina", "d2");  // the old token has run out too
    auto late = svc.post("/api/v1/groups/join-by-code", {{"code", short_code}}, stranger.token);
    EXPECT_EQ(late.status, 410u);
    // The status is the same as for a used-up code; the message is what tells the two apart.
    EXPECT_EQ(late.json_body["message"], "邀请链接已过期");
    EXPECT_EQ(svc.post("/api/v1/groups/join-by-code", {{"code", "nope"}}, stranger.token).status, 404u);
}

TEST_F(GroupRights, ApplyAndDecide) {
    // Private groups take no applications; public ones do, not from the blacklisted.
    EXPECT_EQ(call("POST", "/join", stranger).status, 403u);
    // allowMemberSearch is what opens the group to search and to applications. History is closed
    // to newcomers at the same time, for the last check of this test.
    ASSERT_EQ(call("PUT", "", owner, {{"settings", {{"allowMemberSearch", true}, {"showHistoryToNewMembers", false}}}}).status, 200u);
    // This has to be sent before nina is approved, as it stands for the history she must not see.
    ASSERT_EQ(send(member, "before you came").status, 200u);
    auto found = svc.post("/api/v1/search/groups", {{"keyword", ""}, {"allowMemberSearch", true}}, stranger.token);
    ASSERT_EQ(found.status, 200u) << found.body;
    EXPECT_EQ(found.body.find(group) != std::string::npos, true);
    // Bart's identical search succeeds as a request but must not show him the group.
    EXPECT_EQ(svc.post("/api/v1/search/groups", {{"keyword", ""}, {"allowMemberSearch", true}}, barred.token).body.find(group), std::string::npos);
    EXPECT_EQ(call("POST", "/join", barred).status, 403u);
    EXPECT_EQ(call("POST", "/join", stranger, {{"message", std::string(201, 'x')}}).status, 400u);
    auto applied = call("POST", "/join", stranger, {{"message", "let me in"}});
    ASSERT_EQ(applied.status, 200u) << applied.body;
    EXPECT_EQ(applied.json_body["data"]["status"], "pending");
    // The repeat is accepted but changes nothing: the total below stays 1 and the first message is
    // kept, although this call sends none.
    EXPECT_EQ(call("POST", "/join", stranger).status, 200u);  // still one request
    json requests = call("GET", "/join-requests", admin).json_body["data"];
    EXPECT_EQ(requests["pagination"]["total"], 1);
    EXPECT_EQ(requests["requests"][0]["applyMessage"], "let me in");
    // The admin gets one open notice for the request, not a second one for the repeat.
    auto notices = svc.get("/api/v1/notifications/inbox?type=group.join_request&status=open", admin.token);
    EXPECT_EQ(notices.json_body["data"]["pagination"]["total"], 1) << notices.body;

    EXPECT_EQ(call("POST", "/join-requests/" + stranger.id + "/approve", member).status, 403u);
    ASSERT_EQ(call("POST", "/join-requests/" + stranger.id + "/approve", admin).status, 200u);
    // The first approval used up the request, so there is nothing left to decide. Mia's refused
    // try before it left the request pending.
    EXPECT_EQ(call("POST", "/join-requests/" + stranger.id + "/approve", admin).status, 404u);
    // Deciding the request also closes the notice that announced it.
    EXPECT_EQ(svc.get("/api/v1/notifications/inbox?type=group.join_request&status=open", admin.token).json_body["data"]["pagination"]["total"], 0);
    EXPECT_EQ(svc.get("/api/v1/groups/detail?groupId=" + group, stranger.token).json_body["data"]["userRole"], "member");
    // Earlier messages stay hidden from the new member.
    auto history = svc.get("/api/v1/messages/history?conversationId=" + conversation + "&limit=50", stranger.token);
    EXPECT_EQ(history.body.find("before you came"), std::string::npos) << history.body;
}

// The group holds four people, so a limit of five leaves one seat. Blacklisted people are left out
// of an add without failing it, whereas a person who would exceed the limit fails it.
TEST_F(GroupRights, MemberLimitAndBlacklistedAdds) {
    ASSERT_EQ(svc.post("/__test/groups/limit", {{"groupId", group}, {"maxMembers", 5}}).status, 200u);
    auto r = call("POST", "/members", member, {{"userIds", {barred.id}}});
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.json_body["data"]["invitedCount"], 0);
    // Nina takes the fifth and last seat and bart is passed over, hence 1 out of 2.
    auto full = call("POST", "/members", member, {{"userIds", {stranger.id, barred.id}}});
    EXPECT_EQ(full.json_body["data"]["invitedCount"], 1);
    // Only the id of this sign-in is used. The group is full, yet adding someone already in it
    // needs no seat.
    auto over = call("POST", "/members", owner, {{"userIds", {svc.sign_in("nina", "d2").id}}});
    EXPECT_EQ(over.json_body["data"]["invitedCount"], 0);  // nina is in already
    svc.create_user({{"username", "zed"}, {"password", "abc123"}});
    User zed = svc.sign_in("zed", "d1");
    // Zed would be the sixth of five.
    auto limit = call("POST", "/members", owner, {{"userIds", {zed.id}}});
    EXPECT_EQ(limit.status, 400u);
    EXPECT_NE(limit.json_body.value("message", "").find("上限"), std::string::npos);
    ASSERT_EQ(call("PUT", "", owner, {{"settings", {{"memberPermissions", {{"addMembers", false}}}}}}).status, 200u);
    // The group is still full, so 403 in place of 400 shows that the permission is decided before
    // the limit.
    EXPECT_EQ(call("POST", "/members", member, {{"userIds", {zed.id}}}).status, 403u);
}

// The six calls below go unchecked on their own; one that failed would be missing from the list of
// codes.
TEST_F(GroupRights, AuditLogRecordsTheCodes) {
    call("PATCH", "/members/" + target.id + "/status", admin, {{"status", "muted"}});
    call("PATCH", "/members/" + target.id + "/status", admin, {{"status", "active"}});
    auto link = call("POST", "/invite-links", owner, json::object());
    // The explicit get turns the JSON value into a string for the path, and throws if the link was
    // not created.
    call("DELETE", "/invite-links/" + link.json_body["data"]["code"].get<std::string>(), owner);
    call("PUT", "/announcement", owner, {{"content", "hello"}});
    call("DELETE", "/members/" + target.id, owner);
    json actions = call("GET", "/recent-actions", owner).json_body["data"]["actions"];
    std::vector<std::string> codes;
    for (const auto& a : actions) codes.push_back(a["action"]);
    // Newest first: the six calls above in reverse, then the promotion and the three joins from
    // SetUp. The blacklisting done there does not appear in this list.
    std::vector<std::string> want = {"kick", "announcement_update", "invite_revoke", "invite_create",
                                     "unmute", "mute", "admin_add", "join", "join", "join"};
    EXPECT_EQ(codes, want);
    EXPECT_EQ(actions[0]["operatorName"], "olga");
    // Tess has been removed by now, and the entry must still carry her name.
    EXPECT_EQ(actions[0]["targetName"], "tess");
}
