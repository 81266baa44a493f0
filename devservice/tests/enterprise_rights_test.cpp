// Enterprises over HTTP: every route's right for each role and for outsiders, in an active and a
// disabled enterprise; invitations, join links and applications; the rules no form may break;
// read-only fields; operation tokens of transfers and deletion; ranks' and settings' limits.
#include "test_support.hpp"

using namespace velnor::ds;
using namespace velnor::ds::testing;

namespace {

// A reply whose meta has no errorCode gives "", so a comparison with an expected code fails as a
// normal mismatch.
std::string error_code(const Reply& r) { return r.json_body["meta"].value("errorCode", ""); }

// Acme starts with six members: the owner and one user for each of five roles. Outsider and carol
// have accounts but no membership; carol's e-mail is unverified, which the transfer test needs for
// its refusal. A new service is built for each test, so a status or limit set in one does not
// carry over.
class Enterprises : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"owner", "admin", "dmgr", "dadmin", "mgr", "emp", "outsider", "carol"}) {
            svc.create_user({{"username", name}, {"password", "abc123"}, {"email", std::string(name) + "@x.test"},
                             {"emailVerified", std::string(name) != "carol"}});
            users[name] = svc.sign_in(name);
        }
        // allowPublicJoin is switched on because the join-link tests depend on it. The owner
        // becomes a member through this hook and so has no entry in members.
        acme = hook("/__test/enterprises", {{"name", "Acme"}, {"owner", "owner"}, {"settings", {{"allowPublicJoin", true}}}})["id"];
        for (auto [name, role] : std::vector<std::pair<std::string, std::string>>{
                 {"admin", "admin"}, {"dmgr", "dept_manager"}, {"dadmin", "dept_admin"}, {"mgr", "manager"}, {"emp", "employee"}}) {
            members[name] = hook("/__test/enterprises/" + acme + "/members", {{"username", name}, {"role", role}})["memberId"];
        }
    }
    json hook(const std::string& path, const json& body) {
        auto r = svc.post(path, body);
        EXPECT_EQ(r.status, 200u) << path << " " << r.body;
        return r.json_body["data"];
    }
    // Tests pass nullptr for a call without a body; anything but a GET then sends an empty object.
    // The token is read from users at the time of the call, so replacing an entry there is enough
    // to go on with a new session.
    Reply call(const std::string& who, const std::string& method, const std::string& path, const json& body = nullptr) {
        std::map<std::string, std::string> h{{"Authorization", "Bearer " + users[who].token}};
        return svc.call(method, "/api/v1" + path, body.is_null() && method != "GET" ? json::object() : body, h);
    }
    // Runs the whole confirmation: it asks for a code, reads the code back through a test hook
    // instead of a mailbox, and trades it for an operation token. The action goes into all three
    // steps, since a token is accepted just for the purpose it was issued for. who serves as the
    // username too, so it has to match the account name.
    std::string token(const std::string& who, const std::string& action) {
        auto r = call(who, "POST", "/auth/send-operation-code", {{"action", action}, {"channel", "email"}});
        EXPECT_EQ(r.status, 200u) << r.body;
        auto code = svc.get("/__test/last-code?username=" + who + "&purpose=" + action).json_body["data"].value("code", "");
        r = call(who, "POST", "/auth/verify-operation-code", {{"action", action}, {"code", code}});
        EXPECT_EQ(r.status, 200u) << r.body;
        return r.json_body["data"].value("operationToken", "");
    }
    std::string invite(const std::string& by, const std::string& who, const std::string& role = "employee") {
        auto r = call(by, "POST", "/enterprises/" + acme + "/employees", {{"userId", users[who].id}, {"role", role}});
        EXPECT_EQ(r.status, 200u) << r.body;
        return r.json_body["data"].value("id", "");
    }

    TestService svc;
    std::map<std::string, User> users;
    // Membership ids by username. The employee routes take these and not the user ids in users;
    // the owner's has to be fetched from the employee list.
    std::map<std::string, std::string> members;
    std::string acme;
};

// What each role holds.
const std::map<std::string, std::set<std::string>> kRights = {
    {"owner", {"employee.view", "employee.create", "employee.update", "employee.delete", "department.view", "department.manage", "enterprise.view", "enterprise.manage"}},
    {"admin", {"employee.view", "employee.create", "employee.update", "employee.delete", "department.view", "department.manage", "enterprise.view", "enterprise.manage"}},
    {"dmgr", {"employee.view", "department.view", "department.manage"}},
    {"dadmin", {"employee.view", "department.view"}},
    {"mgr", {"employee.view", "department.view"}},
    {"emp", {"department.view"}},
    {"outsider", {}},
};

struct RouteCase {
    std::string method;
    std::string path;  // {id} is the enterprise, {bogus} a membership or record that does not exist
    json body;
    std::string right;        // "" = any member; "owner" = the owner only; codes joined by "|"
    bool writes;              // refused while disabled
    unsigned allowed_status;  // what a caller who passes the right gets (the body fails later on purpose)
};

// Many rows send a bogus id or a bad body, so a permitted caller gets 400 or 404 and Acme stays as
// it was for the next call. The same rows show the order of checks: a caller without the right
// must see 403 before the body or the id is judged. A new row has to leave Acme usable too, since
// it runs 14 times, for seven callers in two states.
const std::vector<RouteCase> kRoutes = {
    {"GET", "/enterprises/{id}", nullptr, "", false, 200},
    {"GET", "/enterprises/{id}/statistics", nullptr, "", false, 200},
    {"PUT", "/enterprises/{id}", {{"name", "x"}}, "enterprise.manage", true, 400},
    {"GET", "/enterprises/{id}/employees", nullptr, "employee.view", false, 200},
    {"POST", "/enterprises/{id}/employees", {{"userId", "nobody"}}, "employee.create", true, 404},
    {"PUT", "/enterprises/{id}/employees/{bogus}", {{"displayName", "x"}}, "employee.update", true, 404},
    {"DELETE", "/enterprises/{id}/employees/{bogus}", nullptr, "employee.delete", true, 404},
    {"POST", "/admin/enterprises/{id}/employees/{bogus}/resign", {{"reason", "personal"}}, "employee.delete", true, 404},
    {"POST", "/enterprises/{id}/employees/{bogus}/approve", nullptr, "employee.create", true, 404},
    {"POST", "/enterprises/{id}/employees/{bogus}/reject", nullptr, "employee.create", true, 404},
    {"POST", "/enterprises/{id}/invitations/{bogus}/cancel", nullptr, "employee.delete", true, 404},
    {"POST", "/enterprises/{id}/join-links", nullptr, "employee.create", true, 200},
    {"GET", "/enterprises/{id}/departments", nullptr, "department.view|department.manage", false, 200},
    {"POST", "/enterprises/{id}/departments", {{"name", " "}}, "department.manage", true, 400},
    {"PUT", "/enterprises/{id}/departments/{bogus}", {{"name", "x"}}, "department.manage", true, 404},
    {"DELETE", "/enterprises/{id}/departments/{bogus}", nullptr, "department.manage", true, 404},
    {"GET", "/enterprises/{id}/ranks", nullptr, "department.view|department.manage", false, 200},
    {"POST", "/enterprises/{id}/ranks", {{"code", ""}}, "department.manage", true, 400},
    {"PUT", "/enterprises/{id}/ranks/{bogus}", {{"code", "A"}}, "department.manage", true, 404},
    {"DELETE", "/enterprises/{id}/ranks/{bogus}", nullptr, "department.manage", true, 404},
    {"GET", "/enterprises/{id}/positions", nullptr, "department.view|department.manage", false, 200},
    {"POST", "/enterprises/{id}/positions", {{"name", ""}}, "department.manage", true, 400},
    {"GET", "/enterprises/{id}/admins", nullptr, "owner", false, 200},
    {"GET", "/enterprises/{id}/transfer", nullptr, "owner", false, 200},
    {"POST", "/enterprises/{id}/transfer", {{"toUserId", "nobody"}}, "owner", true, 400},
    {"POST", "/enterprises/{id}/transfer/cancel", nullptr, "owner", false, 404},
    // The owner of a disabled enterprise can still cancel it.
    {"POST", "/enterprises/{id}/cancellation-applications", {{"reason", "short"}}, "owner", false, 400},
    {"POST", "/enterprises/{id}/cancellation-applications/cancel", nullptr, "owner", false, 400},
    {"GET", "/enterprises/{id}/cancellation-applications/latest", nullptr, "", false, 200},
    {"DELETE", "/enterprises/{id}", {{"operationToken", "x"}}, "owner", false, 400},
};

// The test's own model of the rights, kept apart from the service so that a change on either side
// shows up as a mismatch.
bool holds(const std::string& who, const std::string& right) {
    // This has to come before the empty right, which stands for any member and would let the
    // outsider in.
    if (who == "outsider") return false;
    if (right.empty()) return true;
    if (right == "owner") return who == "owner";
    const auto& mine = kRights.at(who);
    for (size_t at = 0;;) {
        size_t bar = right.find('|', at);
        // Takes the codes between bars one by one. For "department.view|department.manage" the
        // first bar is at 15, giving "department.view", and the search resumes at 16; without a
        // further bar the length is npos and the piece runs to the end. One match is enough.
        if (mine.count(right.substr(at, bar == std::string::npos ? std::string::npos : bar - at))) return true;
        if (bar == std::string::npos) return false;
        at = bar + 1;
    }
}

// path is a copy, so the table keeps its placeholders for the next caller. Each key is replaced
// once, which suffices as no route repeats one.
std::string fill(std::string path, const std::string& id) {
    auto put = [&](const std::string& key, const std::string& v) {
        if (auto at = path.find(key); at != std::string::npos) path.replace(at, key.size(), v);
    };
    put("{id}", id);
    put("{bogus}", "aaaaaaaaaaaaaaaaaaaaaaaa");
    return path;
}

}  // namespace

TEST_F(Enterprises, EveryRouteChecksTheRightOfTheCallerInActiveAndDisabledEnterprises) {
    for (const char* state : {"active", "disabled"}) {
        hook("/__test/enterprises/" + acme + "/status", {{"status", state}});
        for (const auto& route : kRoutes) {
            for (const auto& [who, _] : kRights) {
                // A disabled enterprise turns just the writing routes into 403. For example the
                // admin's POST of a rank expects 400 while active and 403 while disabled, but the
                // owner's cancellation application expects 400 in both.
                bool allowed = holds(who, route.right) && !(route.writes && std::string(state) == "disabled");
                auto r = call(who, route.method, fill(route.path, acme), route.body);
                EXPECT_EQ(r.status, allowed ? route.allowed_status : 403u)
                    << state << " " << who << " " << route.method << " " << route.path << " " << r.body;
            }
        }
    }
}

TEST_F(Enterprises, AHookOverridesOneMembersPermissions) {
    EXPECT_EQ(call("emp", "GET", "/enterprises/" + acme + "/employees").status, 403u);
    // The list given here replaces the role's rights and is not added to them: emp gains
    // employee.view and loses department.view, so the department list, open to employees before,
    // answers 403 below.
    hook("/__test/enterprises/" + acme + "/permissions", {{"username", "emp"}, {"permissions", {"employee.view"}}});
    EXPECT_EQ(call("emp", "GET", "/enterprises/" + acme + "/employees").status, 200u);
    auto mine = call("emp", "GET", "/enterprises/" + acme).json_body["data"];
    EXPECT_EQ(mine["permissions"], json::array({"employee.view"}));
    EXPECT_EQ(call("emp", "GET", "/enterprises/" + acme + "/departments").status, 403u);
}

TEST_F(Enterprises, CreatedEnterprisesWaitForReviewAndRefuseInvitationsUntilActive) {
    // The form carries a status and an ownerId that the creator may not choose; the checks below
    // show that both are ignored, as the status is pending and carol is the owner. Her unverified
    // address does not stop her from creating an enterprise.
    auto r = call("carol", "POST", "/enterprises",
                  {{"name", "Carol Co"}, {"email", "c@x.test"}, {"contactEmail", "c@x.test"}, {"phone", "86 13912345678"},
                   {"website", "https://carol.test"}, {"status", "active"}, {"ownerId", users["emp"].id}});
    ASSERT_EQ(r.status, 200u) << r.body;
    json e = r.json_body["data"];
    EXPECT_EQ(e["status"], "pending");
    EXPECT_EQ(e["role"], "owner");
    EXPECT_EQ(e["ownerId"], users["carol"].id);
    EXPECT_EQ(e["id"].get<std::string>().size(), 24u);
    std::string id = e["id"];
    // Carol is the owner and holds the right to invite, so the 400 comes from the pending status.
    EXPECT_EQ(call("carol", "POST", "/enterprises/" + id + "/employees", {{"userId", users["emp"].id}}).status, 400u);

    // "C " has one letter besides the blank. The other rows use a valid name so that one field
    // alone is wrong: a website without a scheme, an e-mail without an @, a logo with a
    // javascript: scheme.
    for (const json& bad : {json{{"name", "C "}}, json{{"name", "Okay"}, {"website", "carol.test"}},
                            json{{"name", "Okay"}, {"email", "nope"}}, json{{"name", "Okay"}, {"logo", "javascript:x"}}}) {
        EXPECT_EQ(call("carol", "POST", "/enterprises", bad).status, 400u) << bad;
    }
}

TEST_F(Enterprises, UpdatesIgnoreReadOnlyFieldsAndOnlyARejectedEnterpriseReapplies) {
    // The admin may edit the enterprise, so the reply is 200 and the read-only fields are dropped
    // silently instead of failing the whole update.
    auto r = call("admin", "PUT", "/enterprises/" + acme,
                  {{"description", "Widgets"}, {"status", "approved"}, {"role", "owner"}, {"ownerId", users["admin"].id},
                   {"enterpriseCode", "HACKED"}, {"permissions", json::array()}});
    ASSERT_EQ(r.status, 200u) << r.body;
    json e = r.json_body["data"];
    EXPECT_EQ(e["description"], "Widgets");
    EXPECT_EQ(e["status"], "active");
    EXPECT_EQ(e["role"], "admin");
    EXPECT_EQ(e["ownerId"], users["owner"].id);
    EXPECT_NE(e["enterpriseCode"], "HACKED");

    hook("/__test/enterprises/" + acme + "/status", {{"status", "rejected"}, {"reason", "blurry logo"}});
    EXPECT_EQ(call("owner", "GET", "/enterprises/" + acme).json_body["data"]["rejectionReason"], "blurry logo");
    // From rejected, sending the status "pending" is taken as a new application, whereas the
    // status sent while Acme was active had no effect.
    r = call("owner", "PUT", "/enterprises/" + acme, {{"status", "pending"}});
    EXPECT_EQ(r.json_body["data"]["status"], "pending");
}

TEST_F(Enterprises, MaxMembersIsAWholeNumberFrom1To1000NeverBelowTheMemberCount) {
    struct Case { json value; unsigned status; };
    // Acme has six members, so 5 is refused and 6 is the lowest limit allowed; the text "10" and
    // 12.5 fail because they are not whole numbers. The accepted 6 has to stay last, because the
    // second half of the test needs a full enterprise.
    for (const auto& c : std::vector<Case>{{1000, 200}, {1001, 400}, {12.5, 400}, {0, 400}, {"10", 400}, {5, 400}, {6, 200}}) {
        auto r = call("owner", "PUT", "/enterprises/" + acme, {{"settings", {{"maxMembers", c.value}}}});
        EXPECT_EQ(r.status, c.status) << c.value << " " << r.body;
    }
    // Six members and a limit of six: nobody else gets in.
    auto link = call("owner", "POST", "/enterprises/" + acme + "/join-links").json_body["data"]["token"].get<std::string>();
    // Without approval an application becomes a membership at once, so it meets the limit
    // directly. The update names one setting, and maxMembers must keep its 6 for ENTERPRISE_FULL
    // to come.
    call("owner", "PUT", "/enterprises/" + acme, {{"settings", {{"requireApproval", false}}}});
    auto r = call("carol", "POST", "/enterprises/join-links/" + link + "/apply");
    EXPECT_EQ(error_code(r), "ENTERPRISE_FULL") << r.body;
}

TEST_F(Enterprises, InvitationsGoOnlyToNonMembersAndAreAnsweredByTheInvitee) {
    auto ws = svc.socket(users["carol"].token);
    EXPECT_EQ(error_code(call("admin", "POST", "/enterprises/" + acme + "/employees", {{"userId", users["emp"].id}})), "ALREADY_MEMBER");
    // The role owner cannot be offered, and the refused attempt must leave no invitation behind,
    // or the next line would report ALREADY_INVITED.
    EXPECT_EQ(call("admin", "POST", "/enterprises/" + acme + "/employees", {{"userId", users["carol"].id}, {"role", "owner"}}).status, 400u);
    std::string id = invite("admin", "carol", "manager");
    EXPECT_EQ(error_code(call("admin", "POST", "/enterprises/" + acme + "/employees", {{"userId", users["carol"].id}})), "ALREADY_INVITED");

    auto notice = ws->next_of("inbox_notification_created");
    ASSERT_TRUE(notice);
    EXPECT_EQ((*notice)["data"]["notification"]["type"], "enterprise.invitation");
    auto pushed = ws->next_of("enterprise_invitation");
    ASSERT_TRUE(pushed);
    EXPECT_EQ((*pushed)["data"]["invitationId"], id);

    auto mine = call("carol", "GET", "/enterprises/invitations").json_body["data"];
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0]["enterpriseName"], "Acme");
    // Someone else's invitation looks like one that does not exist, and so does carol's own once
    // accepted, at the end of the test.
    EXPECT_EQ(call("emp", "POST", "/enterprises/invitations/" + id + "/accept").status, 404u);
    ASSERT_EQ(call("carol", "POST", "/enterprises/invitations/" + id + "/accept").status, 200u);
    EXPECT_EQ(call("carol", "GET", "/enterprises/" + acme).json_body["data"]["role"], "manager");
    EXPECT_EQ(call("carol", "POST", "/enterprises/invitations/" + id + "/accept").status, 404u);
}

TEST_F(Enterprises, AcceptingWhereJoiningIsBarredAsksTheClientToReject) {
    // The invitation has to be made while Acme is still active, since a suspended enterprise may
    // not invite.
    std::string id = invite("owner", "carol");
    hook("/__test/enterprises/" + acme + "/status", {{"status", "suspended"}});
    auto r = call("carol", "POST", "/enterprises/invitations/" + id + "/accept");
    EXPECT_EQ(r.status, 400u);
    // shouldReject tells the client that accepting cannot succeed now; rejecting still works in
    // this state and clears carol's list.
    EXPECT_EQ(r.json_body["data"]["shouldReject"], true);
    EXPECT_EQ(call("carol", "POST", "/enterprises/invitations/" + id + "/reject").status, 200u);
    EXPECT_EQ(call("carol", "GET", "/enterprises/invitations").json_body["data"], json::array());
    // Pending, inactive, suspended and rejected enterprises invite nobody and issue no join links.
    for (const char* s : {"pending", "inactive", "suspended", "rejected"}) {
        hook("/__test/enterprises/" + acme + "/status", {{"status", s}});
        EXPECT_EQ(call("owner", "POST", "/enterprises/" + acme + "/employees", {{"userId", users["outsider"].id}}).status, 400u) << s;
        EXPECT_EQ(call("owner", "POST", "/enterprises/" + acme + "/join-links").status, 400u) << s;
    }
}

TEST_F(Enterprises, JoinLinksBringApplicationsThatManagersDecide) {
    auto ws = svc.socket(users["admin"].token);
    std::string link = call("owner", "POST", "/enterprises/" + acme + "/join-links").json_body["data"]["token"];
    EXPECT_GE(link.size(), 32u);
    EXPECT_EQ(call("carol", "GET", "/enterprises/join-links/" + link + "x/info").status, 404u);
    auto info = call("carol", "GET", "/enterprises/join-links/" + link + "/info").json_body["data"];
    EXPECT_EQ(info["enterprise"]["name"], "Acme");
    EXPECT_EQ(info["applicationStatus"], "none");

    ASSERT_EQ(call("carol", "POST", "/enterprises/join-links/" + link + "/apply").status, 200u);
    EXPECT_EQ(error_code(call("carol", "POST", "/enterprises/join-links/" + link + "/apply")), "ALREADY_APPLYING");
    auto notice = ws->next_of("inbox_notification_created");
    ASSERT_TRUE(notice);
    EXPECT_EQ((*notice)["data"]["notification"]["type"], "approval.turn");
    EXPECT_EQ((*notice)["data"]["notification"]["payload"]["kind"], "enterprise.join_application");

    // An application is a membership record in the state applying, so the id found here is the one
    // that the approve and reject routes take.
    auto apps = call("admin", "GET", "/enterprises/" + acme + "/employees?status=applying").json_body["data"]["list"];
    ASSERT_EQ(apps.size(), 1u);
    std::string member = apps[0]["id"];
    EXPECT_EQ(call("mgr", "POST", "/enterprises/" + acme + "/employees/" + member + "/approve").status, 403u);
    ASSERT_EQ(call("admin", "POST", "/enterprises/" + acme + "/employees/" + member + "/reject", {{"reason", "who?"}}).status, 200u);
    info = call("carol", "GET", "/enterprises/join-links/" + link + "/info").json_body["data"];
    EXPECT_EQ(info["applicationStatus"], "rejected");
    EXPECT_EQ(info["employee"]["rejectReason"], "who?");

    ASSERT_EQ(call("carol", "POST", "/enterprises/join-links/" + link + "/apply").status, 200u);
    // The id from the first application still works: applying again after a rejection reuses the
    // same record.
    ASSERT_EQ(call("admin", "POST", "/enterprises/" + acme + "/employees/" + member + "/approve").status, 200u);
    EXPECT_EQ(call("carol", "GET", "/enterprises/join-links/" + link + "/info").json_body["data"]["applicationStatus"], "active");

    // Only active enterprises take applications; with public joining off the link stops working.
    hook("/__test/enterprises/" + acme + "/status", {{"status", "approved"}});
    EXPECT_EQ(call("outsider", "POST", "/enterprises/join-links/" + link + "/apply").status, 400u);
}

TEST_F(Enterprises, TheOwnerIsNeverSetChangedOrRemovedByOthersAndNobodyResignsThemselves) {
    // members has no entry for the owner, so the id comes from the list; the test counts on the
    // owner being its first item.
    std::string owner_member = call("owner", "GET", "/enterprises/" + acme + "/employees").json_body["data"]["list"][0]["id"];
    const std::string base = "/enterprises/" + acme + "/employees/";
    struct Case { std::string who, method, path; json body; unsigned status; };
    // Two kinds of refusal are kept apart. The admin touching the owner's record, the owner
    // changing their own role and the admin removing themselves give 403. Making emp an owner and
    // the owner quitting give 400: the caller may use the route, but not for this.
    for (const auto& c : std::vector<Case>{
             {"admin", "PUT", base + members["emp"], {{"role", "owner"}}, 400},
             {"admin", "PUT", base + owner_member, {{"displayName", "Boss"}}, 403},
             {"owner", "PUT", base + owner_member, {{"role", "admin"}}, 403},
             {"admin", "DELETE", base + owner_member, nullptr, 403},
             {"admin", "POST", "/admin" + base + owner_member + "/resign", {{"reason", "personal"}}, 403},
             {"admin", "POST", "/admin" + base + members["admin"] + "/resign", {{"reason", "personal"}}, 403},
             {"admin", "DELETE", base + members["admin"], nullptr, 403},
             {"owner", "POST", "/enterprises/" + acme + "/quit", nullptr, 400},
         }) {
        EXPECT_EQ(call(c.who, c.method, c.path, c.body).status, c.status) << c.who << " " << c.method << " " << c.path;
    }
    EXPECT_EQ(call("owner", "PUT", base + owner_member, {{"displayName", "Boss"}}).status, 200u);

    auto ws = svc.socket(users["emp"].token);
    ASSERT_EQ(call("admin", "POST", "/admin" + base + members["emp"] + "/resign", {{"reason", "contract_end"}}).status, 200u);
    auto notice = ws->next_of("inbox_notification_created");
    ASSERT_TRUE(notice);
    EXPECT_EQ((*notice)["data"]["notification"]["type"], "enterprise.removed");
    EXPECT_EQ(call("emp", "GET", "/enterprises/" + acme).status, 403u);
}

TEST_F(Enterprises, RanksHaveShortUniqueCodesAndLevelsFrom1To99) {
    const std::string path = "/enterprises/" + acme + "/ranks";
    ASSERT_EQ(call("dmgr", "POST", path, {{"code", "P1"}, {"name", "Junior"}, {"level", 1}}).status, 200u);
    struct Case { json body; unsigned status; };
    // A code may have ten characters: "ABCDEFGHIJ" passes and the eleventh in "ABCDEFGHIJK" gives
    // 413. Levels 0 and 100 lie just outside the range. P2 can be used again and again because its
    // rows are refused for another reason and store nothing.
    for (const auto& c : std::vector<Case>{{{{"code", "P1"}, {"name", "Dup"}, {"level", 2}}, 409},
                                           {{{"code", "ABCDEFGHIJK"}, {"name", "Long"}, {"level", 2}}, 413},
                                           {{{"code", "P2"}, {"name", "Zero"}, {"level", 0}}, 400},
                                           {{{"code", "P2"}, {"name", "Big"}, {"level", 100}}, 400},
                                           {{{"code", "P2"}, {"name", "Cat"}, {"level", 3}, {"category", "astral"}}, 400},
                                           {{{"code", "ABCDEFGHIJ"}, {"name", "Ten"}, {"level", 99}, {"category", "sales"}}, 200}}) {
        EXPECT_EQ(call("dmgr", "POST", path, c.body).status, c.status) << c.body;
    }
    EXPECT_EQ(call("dmgr", "GET", path).json_body["data"]["total"], 2);
}

TEST_F(Enterprises, DepartmentsWithMembersNeedForceToGo) {
    const std::string path = "/enterprises/" + acme + "/departments";
    std::string root = call("owner", "POST", path, {{"name", "Eng"}}).json_body["data"]["id"];
    std::string child = call("owner", "POST", path, {{"name", "Web"}, {"parentId", root}}).json_body["data"]["id"];
    // Web is below Eng, so making it Eng's parent would close a cycle.
    EXPECT_EQ(call("owner", "PUT", path + "/" + root, {{"parentId", child}}).status, 400u);
    ASSERT_EQ(call("owner", "PUT", "/enterprises/" + acme + "/employees/" + members["emp"], {{"departmentId", child}}).status, 200u);
    auto tree = call("emp", "GET", path).json_body["data"]["list"];
    ASSERT_EQ(tree.size(), 1u);
    EXPECT_EQ(tree[0]["children"][0]["memberCount"], 1);
    // Emp sits in Web and not in Eng itself, so members of sub-departments count too. With force
    // the whole branch goes, which leaves the tree empty.
    EXPECT_EQ(error_code(call("owner", "DELETE", path + "/" + root)), "DEPARTMENT_HAS_MEMBERS");
    ASSERT_EQ(call("owner", "DELETE", path + "/" + root + "?force=true").status, 200u);
    EXPECT_EQ(call("emp", "GET", path).json_body["data"]["list"], json::array());
}

TEST_F(Enterprises, ATransferNeedsAFreshTokenOfItsPurposeAndAVerifiedAdmin) {
    const std::string path = "/enterprises/" + acme + "/transfer";
    hook("/__test/enterprises/" + acme + "/members", {{"username", "carol"}, {"role", "admin"}});
    std::string wrong = token("owner", "enterprise_cancel");
    EXPECT_EQ(call("owner", "POST", path, {{"toUserId", users["admin"].id}, {"operationToken", wrong}}).status, 403u);
    std::string tok = token("owner", "enterprise_transfer");
    // Both refusals must leave tok unused, because the offer to admin below is made with it. Carol
    // is an admin but unverified; emp is verified but not an admin.
    EXPECT_EQ(error_code(call("owner", "POST", path, {{"toUserId", users["carol"].id}, {"operationToken", tok}})), "RECIPIENT_UNVERIFIED");
    EXPECT_EQ(error_code(call("owner", "POST", path, {{"toUserId", users["emp"].id}, {"operationToken", tok}})), "INVALID_RECIPIENT");

    auto r = call("owner", "POST", path, {{"toUserId", users["admin"].id}, {"operationToken", tok}, {"fromUserChoice", {{"leaveEnterprise", false}}}});
    ASSERT_EQ(r.status, 200u) << r.body;
    // tok is used up by now, yet the answer is 400 and not 403, so the pending transfer is checked
    // before the token. After the cancel below the same call gets as far as the token and gives
    // 403.
    EXPECT_EQ(call("owner", "POST", path, {{"toUserId", users["admin"].id}, {"operationToken", tok}}).status, 400u);  // one pending
    ASSERT_EQ(call("owner", "POST", path + "/cancel").status, 200u);
    EXPECT_EQ(call("owner", "POST", path, {{"toUserId", users["admin"].id}, {"operationToken", tok}}).status, 403u);  // used

    tok = token("owner", "enterprise_transfer");
    ASSERT_EQ(call("owner", "POST", path, {{"toUserId", users["admin"].id}, {"operationToken", tok}}).status, 200u);
    auto offered = call("admin", "GET", "/enterprises/transfers/pending").json_body["data"];
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0]["enterpriseSnapshot"]["name"], "Acme");
    EXPECT_EQ(offered[0]["fromUserSnapshot"]["username"], "owner");
    EXPECT_EQ(call("emp", "POST", path + "/accept").status, 404u);
    ASSERT_EQ(call("admin", "POST", path + "/accept").status, 200u);
    EXPECT_EQ(call("admin", "GET", "/enterprises/" + acme).json_body["data"]["role"], "owner");
    EXPECT_EQ(call("owner", "GET", "/enterprises/" + acme).json_body["data"]["role"], "admin");
}

TEST_F(Enterprises, ATransferExpiresAfterSevenDaysAndARejectionTellsTheOwner) {
    const std::string path = "/enterprises/" + acme + "/transfer";
    ASSERT_EQ(call("owner", "POST", path, {{"toUserId", users["admin"].id}, {"operationToken", token("owner", "enterprise_transfer")}}).status, 200u);
    // 7 * 24 * 3600 is 604800 seconds; an offer of that age has expired.
    svc.advance(7 * 24 * 3600);
    // Both get new tokens after the jump, so the age of the old sessions cannot be what answers
    // the next calls.
    for (const char* name : {"owner", "admin"}) users[name] = svc.sign_in(name);
    EXPECT_EQ(call("admin", "POST", path + "/accept").status, 404u);
    EXPECT_TRUE(call("owner", "GET", path).json_body["data"].is_null());

    auto ws = svc.socket(users["owner"].token);
    // An expired offer does not count as pending, so a new one can be made without cancelling.
    ASSERT_EQ(call("owner", "POST", path, {{"toUserId", users["admin"].id}, {"operationToken", token("owner", "enterprise_transfer")}}).status, 200u);
    ASSERT_EQ(call("admin", "POST", path + "/reject", {{"reason", "busy"}}).status, 200u);
    auto notice = ws->next_of("inbox_notification_created");
    ASSERT_TRUE(notice);
    EXPECT_EQ((*notice)["data"]["notification"]["type"], "enterprise.transfer.rejected");
    EXPECT_EQ((*notice)["data"]["notification"]["payload"]["reason"], "busy");
}

TEST_F(Enterprises, CancellationNeedsAnApprovedApplicationAndACodeThenMovesEveryonesCurrentEnterprise) {
    // The owner's second enterprise gives the service somewhere to move the current enterprise to
    // once Acme is deleted.
    std::string other = hook("/__test/enterprises", {{"name", "Other"}, {"owner", "owner"}})["id"];
    ASSERT_EQ(call("owner", "PUT", "/users/current-enterprise", {{"enterpriseId", acme}}).status, 200u);
    const std::string apps = "/enterprises/" + acme + "/cancellation-applications";
    // Ten characters with the blank, nine without it: the blank at the end does not count towards
    // the minimum.
    EXPECT_EQ(call("owner", "POST", apps, {{"reason", "123456789 "}}).status, 400u);
    ASSERT_EQ(call("owner", "POST", apps, {{"reason", "We are closing down."}}).status, 200u);
    EXPECT_EQ(error_code(call("owner", "POST", apps, {{"reason", "We are closing down."}})), "CANCELLATION_PENDING");
    EXPECT_EQ(call("emp", "GET", apps + "/latest").json_body["data"]["status"], "pending");

    // The token is obtained once and tried before the approval; the refusal must not use it up,
    // since the successful delete below sends it again.
    std::string tok = token("owner", "enterprise_cancel");
    EXPECT_EQ(error_code(svc.call("DELETE", "/api/v1/enterprises/" + acme, {{"operationToken", tok}}, {{"Authorization", "Bearer " + users["owner"].token}})),
              "CANCELLATION_NOT_APPROVED");
    hook("/__test/enterprises/" + acme + "/cancellation-review", {{"status", "approved"}});
    // Disabled is the state in which writes are refused, so the delete below also shows that the
    // owner can still remove the enterprise from there.
    hook("/__test/enterprises/" + acme + "/status", {{"status", "disabled"}});
    EXPECT_EQ(call("owner", "DELETE", "/enterprises/" + acme, {{"operationToken", token("owner", "enterprise_transfer")}}).status, 403u);
    ASSERT_EQ(call("owner", "DELETE", "/enterprises/" + acme, {{"operationToken", tok}}).status, 200u);
    EXPECT_EQ(call("owner", "GET", "/enterprises/" + acme).status, 403u);
    EXPECT_EQ(call("owner", "GET", "/users/me").json_body["data"]["currentEnterpriseId"], other);
}
