// The inbox of notices and moderation appeals: each user sees and marks only their own notices,
// the badge summary counts unread open notices by type, hooks push what they file and close, and
// a case takes one appeal from the user it concerns.
#include "test_support.hpp"

using namespace velnor::ds;
using namespace velnor::ds::testing;

namespace {

// Each test gets its own service with two signed-in users, so no notice carries over from one test
// to the next. Tests file notices through the `/__test/inbox` hook, then read them back as a user
// through the list and summary routes; the second user is there to show that nothing crosses
// between accounts.
class Inbox : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"alice", "bob"}) svc.create_user({{"username", name}, {"password", "abc123"}});
        alice = sign_in("alice");
        bob = sign_in("bob");
    }
    User sign_in(const std::string& name) { return svc.sign_in(name); }
    // Returns the item as the hook answered it, so a test can use its id and derived fields. The
    // status check is an EXPECT because gtest's ASSERT macros return without a value and do not
    // compile in a function that returns json.
    json notice(const std::string& user, const std::string& type, json payload = json::object(),
                json extra = json::object()) {
        json body = {{"username", user}, {"type", type}, {"payload", payload}};
        // Applied after the base fields, so a key in `extra` is added at the top level or replaces
        // the one already there.
        for (auto& [k, v] : extra.items()) body[k] = v;
        auto r = svc.post("/__test/inbox", body);
        EXPECT_EQ(r.status, 200u) << r.body;
        return r.json_body["data"];
    }
    // `query` is appended as it stands: it needs its own leading "?" and must already be
    // percent-encoded.
    json list(const User& u, const std::string& query = "") {
        auto r = svc.get("/api/v1/notifications/inbox" + query, u.token);
        EXPECT_EQ(r.status, 200u) << r.body;
        return r.json_body["data"];
    }
    json summary(const User& u) { return svc.get("/api/v1/badges/summary", u.token).json_body["data"]; }

    TestService svc;
    User alice, bob;
};

// Keeps the order of the reply, so comparing the result with a vector checks sorting as well as
// membership.
std::vector<std::string> ids_of(const json& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i["id"]);
    return out;
}

}  // namespace

TEST_F(Inbox, ListsOnlyTheCallersNoticesNewestFirstWithFilters) {
    json first = notice("alice", "group.join_request", {{"groupId", "g1"}, {"groupName", "一组"}});
    // Time moves between filings so that newest-first has distinct times to sort by instead of a
    // tie.
    svc.advance(5);
    json second = notice("alice", "moderation.ban", {{"metadata", {{"caseId", "case-1"}}}}, {{"title", "封禁"}});
    svc.advance(5);
    json third = notice("alice", "group.member.removed", {{"groupId", "g2"}});
    // Filed last, so if the list ignored the owner this one would come first for alice and make
    // her total 4.
    notice("bob", "group.join_request");

    // No bucket was sent with these notices; it follows from the type.
    EXPECT_EQ(first["bucket"], "groups");
    EXPECT_EQ(second["bucket"], "system");
    EXPECT_TRUE(second["readAt"].is_null());
    EXPECT_EQ(second["status"], "open");

    json all = list(alice);
    EXPECT_EQ(ids_of(all["items"]), (std::vector<std::string>{third["id"], second["id"], first["id"]}));
    EXPECT_EQ(all["pagination"]["total"], 3);

    // Two of alice's notices are in this bucket. Newest first with one per page, page 1 holds
    // `third` and page 2 holds `first`; the total of 2 counts matches before paging.
    json groups = list(alice, "?bucket=groups&limit=1&page=2&status=open&unreadOnly=false");
    EXPECT_EQ(ids_of(groups["items"]), (std::vector<std::string>{first["id"]}));
    EXPECT_EQ(groups["pagination"]["total"], 2);
    EXPECT_EQ(groups["pagination"]["page"], 2);
    EXPECT_EQ(groups["pagination"]["pages"], 2);
    // Three notices at two per page round up to 2 pages.
    EXPECT_EQ(list(alice, "?limit=2")["pagination"]["pages"], 2);
    // A bucket that matches nothing is an empty result with 0 pages, whereas an unknown status
    // below is refused with 400.
    EXPECT_EQ(list(alice, "?bucket=none")["pagination"]["pages"], 0);

    // A filter value is data, never SQL.
    EXPECT_EQ(list(alice, "?bucket=groups'%20OR%20'1'='1")["pagination"]["total"], 0);
    EXPECT_EQ(svc.get("/api/v1/notifications/inbox?status=bogus", alice.token).status, 400u);
    EXPECT_EQ(svc.get("/api/v1/notifications/inbox").status, 401u);
}

TEST_F(Inbox, ReadMarksOnlyTheCallersOwnItems) {
    json mine = notice("alice", "system.notification");
    json theirs = notice("bob", "system.notification");

    // Someone else's notice gets the same 404 as an id that does not exist, so the answer does not
    // reveal that it is there. The next check shows the refused call left it unread.
    EXPECT_EQ(svc.post("/api/v1/notifications/inbox/" + theirs["id"].get<std::string>() + "/read", json::object(), alice.token).status, 404u);
    EXPECT_TRUE(list(bob)["items"][0]["readAt"].is_null());
    EXPECT_EQ(svc.post("/api/v1/notifications/inbox/nope/read", json::object(), alice.token).status, 404u);

    auto r = svc.post("/api/v1/notifications/inbox/" + mine["id"].get<std::string>() + "/read", json::object(), alice.token);
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_TRUE(r.json_body["data"]["readAt"].is_string());
    EXPECT_EQ(list(alice, "?unreadOnly=true")["pagination"]["total"], 0);
}

TEST_F(Inbox, MarkAllReadTouchesOneBucketOfTheCallersOpenItems) {
    // Of these four notices only the first should be marked; the others differ from it in status,
    // bucket or owner, so each guards one condition of the update.
    notice("alice", "group.join_request");
    notice("alice", "group.join_request", json::object(), {{"status", "closed"}});
    notice("alice", "moderation.warn");
    notice("bob", "group.join_request");

    auto r = svc.post("/api/v1/notifications/inbox/mark-all-read", {{"bucket", "groups"}}, alice.token);
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.json_body["data"]["updated"], 1);  // status defaults to open
    EXPECT_EQ(list(alice, "?bucket=groups&unreadOnly=true")["pagination"]["total"], 1);  // the closed one
    EXPECT_EQ(list(alice, "?bucket=system&unreadOnly=true")["pagination"]["total"], 1);
    EXPECT_EQ(list(bob, "?unreadOnly=true")["pagination"]["total"], 1);
}

TEST_F(Inbox, SummaryCountsUnreadOpenNoticesByType) {
    // `section` and `field` give the place in the summary reply where a notice of this type must
    // be counted.
    struct Case {
        const char* type;
        json payload;
        const char* section;
        const char* field;
    };
    const std::vector<Case> cases = {
        {"feedback.reply", json::object(), "help", "unreadFeedbackReplies"},
        {"report.reply", json::object(), "help", "unreadReportReplies"},
        {"moderation.mute", json::object(), "system", "unreadSystemNotifications"},
        {"wallet.recharge", json::object(), "system", "unreadSystemNotifications"},
        {"calendar.reminder", json::object(), "calendar", "unreadReminders"},
        {"approval.turn", {{"kind", "approval_cc"}}, "approvals", "unreadApprovalNotifications"},
        {"enterprise.transfer.rejected", json::object(), "enterprise", "pendingTransferRejections"},
        {"group.member.removed", json::object(), "groups", "pendingRemovals"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // A new service per case, because some types share a counter: on one service
        // `moderation.mute` followed by `wallet.recharge` would read 2.
        TestService fresh;
        fresh.create_user({{"username", "u"}, {"password", "abc123"}});
        std::string token = fresh.login("u", "abc123")["accessToken"];
        ASSERT_EQ(fresh.post("/__test/inbox", {{"username", "u"}, {"type", c.type}, {"payload", c.payload}}).status, 200u);
        json s = fresh.get("/api/v1/badges/summary", token).json_body["data"];
        EXPECT_EQ(s[c.section][c.field], 1);
        EXPECT_TRUE(s[c.section]["lastActiveAt"].is_string());
        // Only this counter moved (approval notices copied to someone count as unread, not as theirs to act on).
        EXPECT_EQ(s["approvals"]["pendingApprovalsForMe"], 0);
        EXPECT_EQ(s["contacts"]["pendingFriendRequests"], 0);
    }

    // Here the kind sits under `metadata`, while the table case has it at the top of the payload,
    // and the next notice has none. Both of these count as alice's to act on, hence 2 below.
    notice("alice", "approval.turn", {{"metadata", {{"kind", "approver_turn"}}}});
    notice("alice", "approval.turn");
    // Repeated requests for one group are counted one by one, giving 3; the closed fourth is left
    // out.
    for (int i = 0; i < 3; ++i) notice("alice", "group.join_request", {{"groupId", "g1"}});
    notice("alice", "group.join_request", {{"groupId", "g1"}}, {{"status", "closed"}});
    json s = summary(alice);
    EXPECT_EQ(s["approvals"]["unreadApprovalNotifications"], 2);
    EXPECT_EQ(s["approvals"]["pendingApprovalsForMe"], 2);
    EXPECT_EQ(s["groups"]["pendingJoinRequests"], 3);
    EXPECT_EQ(s["groups"]["byGroupId"]["g1"], 3);
    EXPECT_EQ(summary(bob)["groups"]["pendingJoinRequests"], 0);

    // The notices stay open, so the counts drop only because they are now read. The group's key
    // disappears from `byGroupId` instead of staying at 0, and approvals keep their 2 because they
    // are in another bucket.
    ASSERT_EQ(svc.post("/api/v1/notifications/inbox/mark-all-read", {{"bucket", "groups"}}, alice.token).status, 200u);
    s = summary(alice);
    EXPECT_EQ(s["groups"]["pendingJoinRequests"], 0);
    EXPECT_TRUE(s["groups"]["byGroupId"].empty());
    EXPECT_EQ(s["approvals"]["unreadApprovalNotifications"], 2);
}

TEST_F(Inbox, HooksPushWhatTheyFileAndClose) {
    // Opened before the notice is filed, so the push has a connection to arrive on.
    auto ws = svc.socket(alice.token);
    json item = notice("alice", "group.join_request", {{"groupId", "g1"}});
    auto created = ws->next_of("inbox_notification_created");
    // Stops the test when no event came, since the lines below dereference it.
    ASSERT_TRUE(created);
    EXPECT_EQ((*created)["data"]["notification"]["id"], item["id"]);
    EXPECT_EQ((*created)["data"]["notification"]["payload"]["groupId"], "g1");

    auto r = svc.post("/__test/inbox/" + item["id"].get<std::string>() + "/close", json::object());
    ASSERT_EQ(r.status, 200u) << r.body;
    auto updated = ws->next_of("inbox_notification_updated");
    ASSERT_TRUE(updated);
    EXPECT_EQ((*updated)["data"]["notification"]["status"], "closed");
    // The notice was never marked read, so closing alone takes it out of the badge.
    EXPECT_EQ(summary(alice)["groups"]["pendingJoinRequests"], 0);
    EXPECT_EQ(svc.post("/__test/inbox/nope/close", json::object()).status, 404u);
}

TEST_F(Inbox, AppealIsTakenOnceFromTheUserTheCaseConcerns) {
    // Two notices carry the same case id, so the end of the test can check that one appeal marks
    // both.
    notice("alice", "moderation.ban", {{"metadata", {{"caseId", "case-7"}}}});
    notice("alice", "moderation.ban", {{"metadata", {{"caseId", "case-7"}}}});
    const std::string path = "/api/v1/moderation/cases/case-7/appeal";

    // Bob has no notice of this case and gets the same 404 as for a case nobody has.
    EXPECT_EQ(svc.post(path, {{"reason", "不是我"}}, bob.token).status, 404u);
    EXPECT_EQ(svc.post("/api/v1/moderation/cases/case-x/appeal", {{"reason", "x"}}, alice.token).status, 404u);
    EXPECT_EQ(svc.post(path, {{"reason", "  \n "}}, alice.token).status, 400u);
    EXPECT_EQ(svc.post(path, json::object(), alice.token).status, 400u);
    std::string long_reason;
    // The character takes 3 bytes in UTF-8, so this is 1001 characters in 3003 bytes, one
    // character past the limit.
    for (int i = 0; i < 1001; ++i) long_reason += "理";
    EXPECT_EQ(svc.post(path, {{"reason", long_reason}}, alice.token).status, 400u);
    EXPECT_EQ(svc.post(path, {{"reason", "x"}}).status, 401u);
    // Nothing refused above counted as the appeal.
    for (const auto& i : list(alice)["items"]) EXPECT_FALSE(i["payload"]["metadata"].contains("appealStatus"));

    // 1000 characters after trimming (3000 bytes) are accepted.
    auto r = svc.post(path, {{"reason", "  " + long_reason.substr(3) + "  "}}, alice.token);
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.json_body["message"], "申诉提交成功");
    // A different reason does not make it a new appeal: the case already has one.
    EXPECT_EQ(svc.post(path, {{"reason", "再次"}}, alice.token).status, 409u);
    for (const auto& i : list(alice)["items"]) EXPECT_EQ(i["payload"]["metadata"]["appealStatus"], "pending");
}
