// Enterprises and customer service as the conversation list uses them: my enterprises, switching
// the current one (members only), enterprise groups listed only under their enterprise, unread
// counts per enterprise, join applications for owners and admins; the customer-service feature
// flag, memberships, receiving status and visitor conversations.
#include "test_support.hpp"

using namespace velnor::ds;
using namespace velnor::ds::testing;

namespace {

// GoogleTest builds a new fixture object for each test, so each one starts from its own
// TestService holding just the accounts and enterprises that SetUp seeds. Groups, messages and
// customer-service data are added by the tests that need them.
class EnterpriseArea : public ::testing::Test {
  protected:
    void SetUp() override {
        // The accounts come first because the sign-ins and the hooks below refer to them by
        // username. The applicant is created but not signed in here; the one test that acts as the
        // applicant signs in itself.
        for (const char* name : {"owner", "worker", "outsider", "applicant"}) {
            svc.create_user({{"username", name}, {"password", "abc123"}});
        }
        owner = sign_in("owner");
        worker = sign_in("worker");
        outsider = sign_in("outsider");
        // The reply's id converts implicitly from JSON to std::string, so a reply without a string
        // id throws here instead of leaving a blank id in later paths.
        acme = hook("/__test/enterprises", {{"name", "Acme"}, {"owner", "owner"}})["id"];
        // The owner holds two enterprises, one of them suspended, which lets the tests check a
        // list longer than one and a status other than the default.
        globex = hook("/__test/enterprises", {{"name", "Globex"}, {"owner", "owner"}, {"status", "suspended"}})["id"];
        hook("/__test/enterprises/" + acme + "/members", {{"username", "worker"}});
        // An applying record links the applicant to Acme without making them a member: it must
        // show up among the applications yet give no right to switch to Acme.
        hook("/__test/enterprises/" + acme + "/members", {{"username", "applicant"}, {"status", "applying"}});
    }
    User sign_in(const std::string& name) { return svc.sign_in(name); }
    // Posts to a test-only route and returns the data part of the reply. The check is EXPECT,
    // since ASSERT returns without a value and cannot be used in a non-void function; after a
    // failure the test therefore carries on with whatever data came back.
    json hook(const std::string& path, const json& body) {
        auto r = svc.post(path, body);
        EXPECT_EQ(r.status, 200u) << path << " " << r.body;
        return r.json_body["data"];
    }
    // Returns the conversation names that the user sees, sorted so that expectations need not
    // depend on the server's order. The query is appended after limit=50, so it must start with
    // "&", as in "&enterpriseId=" plus an id.
    std::vector<std::string> listed(const User& u, const std::string& query = "") {
        auto r = svc.get("/api/v1/messages/conversations?limit=50" + query, u.token);
        EXPECT_EQ(r.status, 200u) << r.body;
        std::vector<std::string> out;
        for (const auto& c : r.json_body["data"]["conversations"]) out.push_back(c["name"]);
        std::sort(out.begin(), out.end());
        return out;
    }
    // Creates a group through the public route as the given user and returns its conversation id.
    // The creator joins without being named in members. The new group belongs to no enterprise
    // until the groups hook attaches it to one.
    std::string group(const User& by, const std::string& name, const std::vector<std::string>& members) {
        auto r = svc.post("/api/v1/messages/conversations/group", {{"name", name}, {"memberIds", members}}, by.token);
        EXPECT_EQ(r.status, 200u) << r.body;
        return r.json_body["data"]["conversationId"];
    }

    TestService svc;
    User owner, worker, outsider;
    std::string acme, globex;
};

}  // namespace

TEST_F(EnterpriseArea, ListsMyEnterprisesWithRoleAndStatus) {
    auto mine = svc.get("/api/v1/enterprises/my", owner.token).json_body["data"];
    // The size is asserted before indexing, because operator[] on a non-const JSON array fills
    // missing positions with nulls and would blur the real failure.
    ASSERT_EQ(mine.size(), 2u);
    EXPECT_EQ(mine[0]["name"], "Acme");
    EXPECT_EQ(mine[0]["role"], "owner");
    // Suspension does not take an enterprise off the list; the entry stays and carries its status.
    EXPECT_EQ(mine[1]["status"], "suspended");
    EXPECT_EQ(svc.get("/api/v1/enterprises/my", worker.token).json_body["data"].size(), 1u);
    // Someone with no enterprise gets an empty array, not null, so a client can loop over the
    // reply unconditionally.
    EXPECT_EQ(svc.get("/api/v1/enterprises/my", outsider.token).json_body["data"], json::array());
}

TEST_F(EnterpriseArea, OnlyMembersSwitchToAnEnterprise) {
    EXPECT_EQ(svc.put("/api/v1/users/current-enterprise", {{"enterpriseId", acme}}, outsider.token).status, 403u);
    auto applicant = sign_in("applicant");
    // An application still waiting for a decision counts as no membership, so the applicant is
    // refused just like the outsider.
    EXPECT_EQ(svc.put("/api/v1/users/current-enterprise", {{"enterpriseId", acme}}, applicant.token).status, 403u);
    // The worker is a member, so only the type of the id is wrong here: a number is a malformed
    // request (400), not a forbidden one (403).
    EXPECT_EQ(svc.put("/api/v1/users/current-enterprise", {{"enterpriseId", 42}}, worker.token).status, 400u);

    ASSERT_EQ(svc.put("/api/v1/users/current-enterprise", {{"enterpriseId", acme}}, worker.token).status, 200u);
    // The choice is read back through two routes, the profile and the current enterprise, which
    // must agree.
    EXPECT_EQ(svc.get("/api/v1/users/me", worker.token).json_body["data"]["currentEnterpriseId"], acme);
    EXPECT_EQ(svc.get("/api/v1/users/current-enterprise", worker.token).json_body["data"]["id"], acme);
    // An explicit null leaves the current enterprise, after which the route still answers but with
    // null data.
    ASSERT_EQ(svc.put("/api/v1/users/current-enterprise", {{"enterpriseId", nullptr}}, worker.token).status, 200u);
    EXPECT_TRUE(svc.get("/api/v1/users/current-enterprise", worker.token).json_body["data"].is_null());
}

TEST_F(EnterpriseArea, EnterpriseGroupsShowOnlyUnderTheirEnterpriseAndCountPerEnterprise) {
    // All three groups have the same two people, so any difference between the lists below comes
    // from the enterprise alone and not from who is in the group.
    std::string team = group(owner, "Acme team", {worker.id});
    group(owner, "Friends", {worker.id});
    std::string dept = group(owner, "Globex dept", {worker.id});
    hook("/__test/enterprises/" + acme + "/groups", {{"conversationId", team}});
    // The kind given when attaching is what the conversation detail later reports as groupType.
    hook("/__test/enterprises/" + globex + "/groups", {{"conversationId", dept}, {"kind", "department"}});

    // Without an enterpriseId only the unattached group appears, although the worker is in all
    // three.
    EXPECT_EQ(listed(worker), std::vector<std::string>{"Friends"});
    // Naming an enterprise adds its groups to the unattached ones instead of replacing them, and
    // groups of the other enterprise stay hidden: Acme gives "Acme team" and "Friends", never
    // "Globex dept".
    EXPECT_EQ(listed(worker, "&enterpriseId=" + acme), (std::vector<std::string>{"Acme team", "Friends"}));
    EXPECT_EQ(listed(owner, "&enterpriseId=" + globex), (std::vector<std::string>{"Friends", "Globex dept"}));

    auto detail = svc.get("/api/v1/messages/conversations/" + dept, owner.token).json_body["data"];
    EXPECT_EQ(detail["groupType"], "department");
    EXPECT_EQ(detail["enterpriseId"], globex);

    // The owner sends both messages, so they are unread for the worker.
    for (int i = 0; i < 2; ++i) {
        auto r = svc.post("/api/v1/messages/send", {{"conversationId", team}, {"content", "hi"}, {"messageType", "text"}}, owner.token);
        ASSERT_EQ(r.status, 200u) << r.body;
    }
    auto unread = svc.get("/api/v1/messages/conversations/unread-by-enterprise", worker.token).json_body["data"];
    // The braces build an object with the Acme id as key and 2 as value. Equality is exact, so
    // enterprises with nothing unread must be left out, not listed with zero.
    EXPECT_EQ(unread, json({{acme, 2}}));
    EXPECT_EQ(svc.get("/api/v1/messages/conversations/unread-by-enterprise", outsider.token).json_body["data"], json::object());
}

TEST_F(EnterpriseArea, JoinApplicationsAreForOwnersAndAdmins) {
    auto apps = svc.get("/api/v1/enterprises/" + acme + "/employees?status=applying", owner.token);
    ASSERT_EQ(apps.status, 200u) << apps.body;
    // The owner and the worker also belong to Acme, so a single entry shows that the status filter
    // was applied.
    ASSERT_EQ(apps.json_body["data"]["list"].size(), 1u);
    EXPECT_EQ(apps.json_body["data"]["list"][0]["username"], "applicant");
    EXPECT_FALSE(apps.json_body["data"]["list"][0].contains("email"));
    // Plain membership is not enough to read applications. The outsider below is refused even
    // without the filter.
    EXPECT_EQ(svc.get("/api/v1/enterprises/" + acme + "/employees?status=applying", worker.token).status, 403u);
    EXPECT_EQ(svc.get("/api/v1/enterprises/" + acme + "/employees", outsider.token).status, 403u);
    // An unknown status is rejected, even for the owner, rather than answered with an empty list.
    EXPECT_EQ(svc.get("/api/v1/enterprises/" + acme + "/employees?status=gone", owner.token).status, 400u);
}

TEST_F(EnterpriseArea, CustomerServiceNeedsTheFeatureAndAMembership) {
    EXPECT_EQ(svc.get("/api/v1/users/me", worker.token).json_body["data"]["featureFlags"]["customerService"], false);
    EXPECT_EQ(svc.get("/api/v1/me/cs/domains", worker.token).status, 403u);

    hook("/__test/cs/agents", {{"username", "worker"}, {"customerService", true}});
    EXPECT_EQ(svc.get("/api/v1/users/me", worker.token).json_body["data"]["featureFlags"]["customerService"], true);
    // The feature alone opens the route but brings no domains; those come from memberships.
    EXPECT_EQ(svc.get("/api/v1/me/cs/domains", worker.token).json_body["data"]["items"], json::array());

    hook("/__test/cs/memberships", {{"username", "worker"}, {"domainId", "d1"}, {"domainName", "Shop"}, {"receivingStatus", "receiving"}});
    hook("/__test/cs/memberships", {{"username", "worker"}, {"domainId", "d2"}, {"domainName", "Web"}});
    // The owner serves as a colleague in the same domain, needed so that one chat can be taken by
    // someone else.
    hook("/__test/cs/agents", {{"username", "owner"}, {"customerService", true}});
    hook("/__test/cs/memberships", {{"username", "owner"}, {"domainId", "d1"}, {"receivingStatus", "receiving"}});
    std::string v1 = hook("/__test/cs/visitors", {{"domainId", "d1"}, {"name", "游客 1"}})["conversationId"];
    std::string v2 = hook("/__test/cs/visitors", {{"domainId", "d1"}, {"name", "游客 2"}})["conversationId"];
    // This third conversation is left unclaimed, so its id is not kept. With the two claims below,
    // d1 holds one chat of the worker's, one of the owner's and one pending.
    hook("/__test/cs/visitors", {{"domainId", "d1"}, {"name", "游客 3"}});
    ASSERT_EQ(svc.post("/api/v1/me/cs/conversations/" + v1 + "/claim", json::object(), worker.token).status, 200u);
    ASSERT_EQ(svc.post("/api/v1/me/cs/conversations/" + v2 + "/claim", json::object(), owner.token).status, 200u);

    // My chats and the pending ones; not a colleague's.
    auto convs = svc.get("/api/v1/me/cs/conversations?domainId=d1&limit=100", worker.token).json_body["data"]["items"];
    std::vector<std::string> names;
    for (const auto& c : convs) names.push_back(c["name"]);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"游客 1", "游客 3"}));
    EXPECT_EQ(svc.get("/api/v1/me/cs/conversations?domainId=d9", worker.token).status, 403u);

    // Receiving in d2 pauses d1; idle is accepted; other values and other domains are refused.
    ASSERT_EQ(svc.post("/api/v1/me/cs/receiving/status", {{"domainId", "d2"}, {"receivingStatus", "receiving"}}, worker.token).status, 200u);
    auto domains = svc.get("/api/v1/me/cs/domains", worker.token).json_body["data"]["items"];
    std::map<std::string, std::string> status;
    // Keyed by domain id, the result does not depend on list order. The worker began as receiving
    // in d1, and switching d2 on moved d1 to paused.
    for (const auto& m : domains) status[m["domain"]["id"]] = m["receivingStatus"];
    EXPECT_EQ(status, (std::map<std::string, std::string>{{"d1", "paused"}, {"d2", "receiving"}}));
    EXPECT_EQ(svc.post("/api/v1/me/cs/receiving/status", {{"domainId", "d2"}, {"receivingStatus", "idle"}}, worker.token).status, 200u);
    // Each refused request of the worker's has one fault, so the status tells which check
    // answered: a bad value in an own domain gives 400, a good value in a foreign domain 403.
    EXPECT_EQ(svc.post("/api/v1/me/cs/receiving/status", {{"domainId", "d2"}, {"receivingStatus", "busy"}}, worker.token).status, 400u);
    EXPECT_EQ(svc.post("/api/v1/me/cs/receiving/status", {{"domainId", "d9"}, {"receivingStatus", "idle"}}, worker.token).status, 403u);
    // The outsider has neither the feature nor a membership, so even a real domain and a valid
    // value are refused.
    EXPECT_EQ(svc.post("/api/v1/me/cs/receiving/status", {{"domainId", "d1"}, {"receivingStatus", "idle"}}, outsider.token).status, 403u);
}

// A visitor's record reaches only agents of a domain the visitor wrote to; to everyone else an
// existing visitor looks like an unknown one.
TEST_F(EnterpriseArea, VisitorRecordForAgentsOfTheVisitorsDomainsOnly) {
    // The owner is left out on purpose and stands for a signed-in user without the feature further
    // down.
    for (const char* name : {"worker", "outsider"}) hook("/__test/cs/agents", {{"username", name}, {"customerService", true}});
    // The viewer role is enough to read a visitor's record.
    hook("/__test/cs/memberships", {{"username", "worker"}, {"domainId", "d1"}, {"role", "viewer"}});
    hook("/__test/cs/memberships", {{"username", "outsider"}, {"domainId", "d2"}});
    // No domainId is given, so this stores the record without any conversation; the sessions are
    // added separately below.
    hook("/__test/cs/visitors", {{"id", "vis-1"},
                                 {"nickname", "游客小王"},
                                 {"tags", {"VIP"}},
                                 {"riskStatus", "flagged"},
                                 {"firstSeenAt", "2026-01-02T03:04:05Z"},
                                 {"passwordHash", "never served"}});
    hook("/__test/cs/visitors", {{"id", "vis-2"}, {"nickname", "没写过"}});
    // Posting a known id with a domain adds a session to that visitor each time, hence the
    // sessionCount of 2. These posts carry no profile fields, and the ones stored earlier must
    // survive them.
    for (int i = 0; i < 2; ++i) hook("/__test/cs/visitors", {{"id", "vis-1"}, {"domainId", "d1"}});

    auto r = svc.get("/api/v1/me/cs/visitors/vis-1", worker.token);
    ASSERT_EQ(r.status, 200u) << r.body;
    // The reference points into r, which must stay alive while v is used. On a const object
    // operator[] requires the key to exist, so absence is tested with contains.
    const json& v = r.json_body["data"];
    EXPECT_EQ(v["id"], "vis-1");
    EXPECT_EQ(v["visitorId"], "vis-1");
    EXPECT_EQ(v["nickname"], "游客小王");
    EXPECT_EQ(v["tags"], json::array({"VIP"}));
    EXPECT_EQ(v["riskStatus"], "flagged");
    EXPECT_EQ(v["sessionCount"], 2);
    // A remark that was never stored is served as an empty string, not left out.
    EXPECT_EQ(v["internalRemark"], "");
    EXPECT_FALSE(v.contains("passwordHash"));

    // Another domain's agent, a visitor who wrote nowhere, an unknown id: the same 404.
    EXPECT_EQ(svc.get("/api/v1/me/cs/visitors/vis-1", outsider.token).status, 404u);
    EXPECT_EQ(svc.get("/api/v1/me/cs/visitors/vis-2", worker.token).status, 404u);
    EXPECT_EQ(svc.get("/api/v1/me/cs/visitors/nobody", worker.token).status, 404u);
    // Without the feature, nothing; without a token, nothing.
    EXPECT_EQ(svc.get("/api/v1/me/cs/visitors/vis-1", owner.token).status, 403u);
    EXPECT_EQ(svc.get("/api/v1/me/cs/visitors/vis-1").status, 401u);
    // An encoded id reaches the same record.
    EXPECT_EQ(svc.get("/api/v1/me/cs/visitors/vis%2D1", worker.token).status, 200u);
}
