// Approvals over HTTP: who may read, edit, decide and withdraw a request; a sequential and a
// parallel flow with their notices and lists; what a submission needs; templates; a make-up that
// becomes a punch; and open approvals holding back an enterprise's transfer and cancellation.
#include "test_support.hpp"

using namespace velnor::ds;
using namespace velnor::ds::testing;

namespace {

// Gives an empty string when meta carries no errorCode, so a comparison fails with a readable
// difference. The reply is const, so the lookup cannot create meta: the reply must already have
// that object.
std::string error_code(const Reply& r) { return r.json_body["meta"].value("errorCode", ""); }

// The test clock: 1,800,000,000 s = 2027-01-15T08:00:00Z = 16:00 in Shanghai (the default zone).
class Approvals : public ::testing::Test {
  protected:
    // GoogleTest runs this before each test on a new fixture object, so requests, notices and
    // clock changes do not leak between tests. Users come first because the enterprise hooks refer
    // to them by username.
    void SetUp() override {
        for (const char* name : {"boss", "ann", "ben", "cat", "dan", "olga"}) {
            svc.create_user({{"username", name}, {"password", "abc123"}, {"email", std::string(name) + "@x.test"},
                             {"emailVerified", true}});
            // Keeps the token that call() sends and the id that people() puts into request bodies.
            users[name] = svc.sign_in(name);
        }
        acme = hook("/__test/enterprises", {{"name", "Acme"}, {"owner", "boss"}})["id"];
        // olga has an account but is left out of Acme, so tests can use her as an outsider or
        // bring her in with a chosen status or role.
        for (const char* name : {"ann", "ben", "cat", "dan"}) hook("/__test/enterprises/" + acme + "/members", {{"username", name}});
    }
    // Posts to the path as given, without the /api/v1 prefix or the Authorization header that
    // call() adds. It uses EXPECT because ASSERT needs a function returning void, so a failed hook
    // is reported and the test goes on.
    json hook(const std::string& path, const json& body) {
        auto r = svc.post(path, body);
        EXPECT_EQ(r.status, 200u) << path << " " << r.body;
        return r.json_body["data"];
    }
    // Sends a request as the named user and returns the reply unchecked, so that tests can also
    // assert refusals. A missing body becomes {} except on GET. The name must be one from SetUp:
    // users[who] would insert an empty user for another and send a bearer header without a real
    // token.
    Reply call(const std::string& who, const std::string& method, const std::string& path, const json& body = nullptr) {
        std::map<std::string, std::string> h{{"Authorization", "Bearer " + users[who].token}};
        return svc.call(method, "/api/v1" + path, body.is_null() && method != "GET" ? json::object() : body, h);
    }
    // Builds the id and username pairs in the order given. That order matters for sequential
    // requests, where the first approver is the first step.
    json people(const std::vector<std::string>& names) {
        json out = json::array();
        for (const auto& n : names) out.push_back({{"id", users[n].id}, {"username", n}});
        return out;
    }
    // A body that passes submission as long as the people named are other active members. Tests
    // change single fields of the returned copy to get the case they need.
    json body(const std::vector<std::string>& approvers, const std::string& type = "sequential",
              const std::vector<std::string>& cc = {}) {
        return {{"templateId", "custom"}, {"title", "Trip"}, {"category", "custom"},
                {"formData", {{"description", "to the fair"}}}, {"urgent", false},
                {"approvers", people(approvers)}, {"approvalType", type}, {"cc", people(cc)}};
    }
    // Creates a request without sending it to its approvers. The id it returns is what the submit,
    // decision and cancel routes take in their paths.
    std::string draft(const json& b, const std::string& who = "ann") {
        auto r = call(who, "POST", "/messages/approvals", b);
        EXPECT_EQ(r.status, 200u) << r.body;
        return r.json_body["data"].value("id", "");
    }
    // Draft and submit in one go, both as the same user, leaving a request that waits for its
    // first approver.
    std::string submitted(const json& b, const std::string& who = "ann") {
        std::string id = draft(b, who);
        auto r = call(who, "POST", "/messages/approvals/" + id + "/submit");
        EXPECT_EQ(r.status, 200u) << r.body;
        return id;
    }
    // Returns the reply rather than checking it, because many tests expect a 403, 409 or 400 here.
    Reply decide(const std::string& who, const std::string& id, const std::string& decision, const std::string& comment = "") {
        return call(who, "POST", "/messages/approvals/" + id + "/decision", {{"decision", decision}, {"comment", comment}});
    }
    // Expects 200, so the reader must have the right to see the request. The default, ann, is the
    // applicant in these tests and can read it in any state, drafts included.
    json detail(const std::string& id, const std::string& who = "ann") {
        auto r = call(who, "GET", "/messages/approvals/" + id);
        EXPECT_EQ(r.status, 200u) << r.body;
        return r.json_body["data"];
    }
    // Returns the data part as it comes: an object with items and pagination for paged routes, a
    // plain array for templates, an object of figures for the dashboard.
    json list(const std::string& who, const std::string& path) {
        auto r = call(who, "GET", path);
        EXPECT_EQ(r.status, 200u) << r.body;
        return r.json_body["data"];
    }
    // Keeps the order of the page, so comparing with a vector checks the order and also that
    // nothing else was listed.
    std::vector<std::string> ids(const json& page) {
        std::vector<std::string> out;
        for (const auto& i : page["items"]) out.push_back(i["id"]);
        return out;
    }
    // The user's approval notices, newest first.
    json notices(const std::string& who) {
        return list(who, "/notifications/inbox?bucket=approvals")["items"];
    }
    // Counts requests waiting for this user's decision now, not unread notices. Approving a step
    // lowers it for one approver and raises it for the next.
    int64_t due_badge(const std::string& who) {
        return call(who, "GET", "/badges/summary").json_body["data"]["approvals"]["pendingApprovalsForMe"];
    }

    TestService svc;
    std::map<std::string, User> users;
    std::string acme;
};

}  // namespace

TEST_F(Approvals, RightsOfEachPartyOverAPendingRequest) {
    struct Case {
        const char* who;
        // Expected status of each action. 403 means the user has no such right over the request;
        // 409 means the right party at the wrong moment.
        unsigned detail, patch, decide, withdraw;
    } cases[] = {
        {"ann", 200, 409, 403, 200},   // applicant: edits only drafts, decides nothing
        {"ben", 200, 403, 200, 403},   // approver of the current step
        {"cat", 200, 403, 409, 403},   // approver of a later step: not yet
        {"dan", 200, 403, 403, 403},   // copy recipient
        {"olga", 403, 403, 403, 403},  // outsider
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.who);
        // A new request for every party, because an accepted decision or withdrawal would change
        // what the next party meets.
        std::string id = submitted(body({"ben", "cat"}, "sequential", {"dan"}));
        const std::string path = "/messages/approvals/" + id;
        EXPECT_EQ(call(c.who, "GET", path).status, c.detail);
        EXPECT_EQ(call(c.who, "PATCH", path, {{"title", "Changed"}}).status, c.patch);
        // The order of the calls matters. When ben approves here, the request moves on to cat and
        // stays pending, so his 403 on the cancel below comes from his role and not from an ended
        // request.
        EXPECT_EQ(decide(c.who, id, "approved").status, c.decide);
        EXPECT_EQ(call(c.who, "POST", path + "/cancel").status, c.withdraw);
        // Whatever the reply to the PATCH was, the stored title must be unchanged.
        EXPECT_EQ(detail(id)["title"], "Trip");
    }
}

TEST_F(Approvals, ADraftIsTheApplicantsAloneAndAnEndedRequestTakesNoDecision) {
    // ben is named as approver already, which gives him no rights until the request is submitted.
    std::string id = draft(body({"ben"}));
    const std::string path = "/messages/approvals/" + id;
    EXPECT_EQ(call("ben", "GET", path).status, 403u);  // not sent to anyone yet
    EXPECT_EQ(call("ben", "PATCH", path, {{"title", "Mine"}}).status, 403u);
    EXPECT_EQ(decide("ben", id, "approved").status, 403u);
    // A draft cannot be withdrawn, even by its applicant: there is nothing sent to take back.
    EXPECT_EQ(call("ann", "POST", path + "/cancel").status, 409u);
    // Replaces the approver list as well as the title, so from here on cat is the approver, not
    // ben.
    auto r = call("ann", "PATCH", path, {{"title", "Trip to Lyon"}, {"approvers", people({"cat"})}});
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(detail(id)["title"], "Trip to Lyon");
    EXPECT_EQ(detail(id)["approvers"][0]["username"], "cat");
    EXPECT_EQ(call("ann", "GET", "/messages/approvals/ffffffffffffffffffffffff").status, 404u);

    ASSERT_EQ(call("ann", "POST", path + "/submit").status, 200u);
    EXPECT_EQ(call("ann", "POST", path + "/submit").status, 409u);
    ASSERT_EQ(call("ann", "POST", path + "/cancel").status, 200u);
    EXPECT_EQ(detail(id)["status"], "canceled");
    // cat was the current approver until the withdrawal, so the 409 comes from the ended state and
    // not from a missing right.
    EXPECT_EQ(decide("cat", id, "approved").status, 409u);
    EXPECT_EQ(call("ann", "POST", path + "/cancel").status, 409u);
}

TEST_F(Approvals, SequentialRequestMovesStepByStepAndTellsEachInTurn) {
    std::string id = submitted(body({"ben", "cat"}, "sequential", {"dan"}));
    json r = detail(id);
    // ASSERT, since the lines below index into both steps.
    ASSERT_EQ(r["steps"].size(), 2u);
    EXPECT_EQ(r["steps"][0]["status"], "pending");
    // A later step starts as waiting and turns pending when the step before it is approved.
    EXPECT_EQ(r["steps"][1]["status"], "waiting");
    EXPECT_EQ(r["currentStepIndex"], 0);
    EXPECT_EQ(r["enterpriseId"], acme);
    EXPECT_EQ(r["applicant"]["username"], "ann");

    // Only the first approver is told and counts it as theirs; the copy is told as a copy.
    ASSERT_EQ(notices("ben").size(), 1u);
    EXPECT_EQ(notices("ben")[0]["type"], "approval.turn");
    EXPECT_EQ(notices("ben")[0]["payload"]["kind"], "approver_turn");
    EXPECT_EQ(notices("ben")[0]["payload"]["metadata"]["requestTitle"], "Trip");
    EXPECT_TRUE(notices("cat").empty());
    EXPECT_EQ(notices("dan")[0]["payload"]["kind"], "approval_cc");
    EXPECT_EQ(due_badge("ben"), 1);
    EXPECT_EQ(due_badge("cat"), 0);
    EXPECT_EQ(due_badge("dan"), 0);
    EXPECT_EQ(ids(list("ben", "/messages/approvals?status=pending")), std::vector<std::string>{id});
    EXPECT_TRUE(ids(list("cat", "/messages/approvals?status=pending")).empty());
    EXPECT_EQ(ids(list("dan", "/messages/approvals/cc")), std::vector<std::string>{id});

    // Opened before ben decides, so that the notice his approval triggers for cat can arrive over
    // this connection.
    auto ws = svc.socket(users["cat"].token);
    ASSERT_EQ(decide("ben", id, "approved", "fine").status, 200u);
    r = detail(id);
    // One approval of two closes step 0 and moves the index from 0 to 1, while the request as a
    // whole stays pending.
    EXPECT_EQ(r["status"], "pending");
    EXPECT_EQ(r["currentStepIndex"], 1);
    EXPECT_EQ(r["steps"][0]["status"], "approved");
    EXPECT_EQ(r["steps"][0]["decisions"][0]["approverId"], users["ben"].id);
    EXPECT_EQ(r["steps"][0]["decisions"][0]["comment"], "fine");
    EXPECT_EQ(r["steps"][1]["status"], "pending");
    auto turn = ws->next_of("inbox_notification_created");
    ASSERT_TRUE(turn);
    EXPECT_EQ((*turn)["data"]["notification"]["payload"]["kind"], "approver_turn");
    EXPECT_EQ(due_badge("ben"), 0);
    EXPECT_EQ(due_badge("cat"), 1);
    // The approver's list filters by that person's own part: ben's is completed although the
    // request is still pending with cat.
    EXPECT_EQ(ids(list("ben", "/messages/approvals?status=completed")), std::vector<std::string>{id});
    EXPECT_EQ(decide("ben", id, "approved").status, 409u);
    // The applicant hears of progress, without a final decision yet.
    EXPECT_EQ(notices("ann")[0]["type"], "approval.update");
    EXPECT_FALSE(notices("ann")[0]["payload"]["metadata"].contains("decision"));

    ASSERT_EQ(decide("cat", id, "approved").status, 200u);
    r = detail(id);
    EXPECT_EQ(r["status"], "approved");
    // The last step's approval ends the request and sets the completion time.
    EXPECT_TRUE(r["completedAt"].is_string());
    EXPECT_EQ(notices("ann")[0]["payload"]["metadata"]["decision"], "approved");
    // The applicant's list filters by the status of the request itself, unlike the approver's list
    // above.
    EXPECT_EQ(ids(list("ann", "/messages/approvals/my?status=approved")), std::vector<std::string>{id});
    EXPECT_EQ(due_badge("cat"), 0);
}

TEST_F(Approvals, ARejectionEndsTheRequestAndSkipsTheStepsLeft) {
    std::string id = submitted(body({"ben", "cat"}));
    ASSERT_EQ(decide("ben", id, "rejected", "too dear").status, 200u);
    json r = detail(id);
    EXPECT_EQ(r["status"], "rejected");
    EXPECT_EQ(r["steps"][0]["status"], "rejected");
    // Step 1 goes from waiting to skipped without having been open, so cat is not asked and a
    // decision from cat gets 409.
    EXPECT_EQ(r["steps"][1]["status"], "skipped");
    EXPECT_TRUE(ids(list("cat", "/messages/approvals?status=pending")).empty());
    EXPECT_EQ(decide("cat", id, "approved").status, 409u);
    json n = notices("ann")[0];
    EXPECT_EQ(n["payload"]["metadata"]["decision"], "rejected");
    EXPECT_EQ(n["payload"]["metadata"]["approverName"], "ben");
    // Uses a fresh request with ben as current approver, so the 400 can only come from the unknown
    // decision value.
    EXPECT_EQ(decide("ben", submitted(body({"ben"})), "maybe").status, 400u);
}

TEST_F(Approvals, ParallelRequestIsOneStepThatAnyApprovalCompletes) {
    std::string id = submitted(body({"ben", "cat"}, "parallel"));
    json r = detail(id);
    // Two approvers share a single step here, where a sequential request would give two steps.
    ASSERT_EQ(r["steps"].size(), 1u);
    EXPECT_EQ(r["steps"][0]["type"], "parallel_any");
    EXPECT_EQ(r["steps"][0]["approvers"].size(), 2u);
    for (const char* who : {"ben", "cat"}) {
        EXPECT_EQ(ids(list(who, "/messages/approvals?status=pending")), std::vector<std::string>{id}) << who;
        EXPECT_EQ(notices(who)[0]["payload"]["kind"], "approver_turn") << who;
    }
    // The second approver listed decides first, which shows that the order of the list plays no
    // part.
    ASSERT_EQ(decide("cat", id, "approved").status, 200u);
    r = detail(id);
    EXPECT_EQ(r["status"], "approved");
    EXPECT_EQ(r["steps"][0]["status"], "approved");
    EXPECT_TRUE(ids(list("ben", "/messages/approvals?status=pending")).empty());
    EXPECT_EQ(decide("ben", id, "rejected").status, 409u);
    // The request leaves ben's pending list but stays in his full list, though he took no
    // decision.
    EXPECT_EQ(ids(list("ben", "/messages/approvals?status=all")), std::vector<std::string>{id});
}

TEST_F(Approvals, SubmissionNeedsTitleCategoryAndApproversWhoAreOtherMembers) {
    // An application still open gives olga a membership record without making her an active
    // member, which is what the member checks below must tell apart.
    hook("/__test/enterprises/" + acme + "/members", {{"username", "olga"}, {"status", "applying"}});
    struct Case {
        const char* what;
        json change;
        const char* code;
    } cases[] = {
        {"no title", {{"title", ""}}, "TITLE_REQUIRED"},
        {"no category", {{"category", " "}}, "CATEGORY_REQUIRED"},
        {"no approver", {{"approvers", json::array()}}, "APPROVERS_REQUIRED"},
        {"applicant approves", {{"approvers", people({"ben", "ann"})}}, "APPROVER_IS_APPLICANT"},
        {"not an active member", {{"approvers", people({"olga"})}}, "APPROVER_NOT_MEMBER"},
        {"copy to an outsider", {{"cc", people({"olga"})}}, "CC_NOT_MEMBER"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        json b = body({"ben"});
        // update() replaces whole top-level keys, so each case breaks one thing in an otherwise
        // valid body. For instance, the approvers [ben] become [ben, ann].
        b.update(c.change);
        // Saving the draft succeeds even with the fault in it; these rules are checked on
        // submission.
        std::string id = draft(b);
        auto r = call("ann", "POST", "/messages/approvals/" + id + "/submit");
        EXPECT_EQ(r.status, 400u) << r.body;
        EXPECT_EQ(error_code(r), c.code);
        // A refused submission leaves the request a draft, so the applicant can correct it and
        // submit again.
        EXPECT_EQ(detail(id)["status"], "draft");
    }
    // These three are refused when the draft is saved, before any submission: a title of 51
    // characters, an unknown approval type and an approver who matches no user.
    EXPECT_EQ(call("ann", "POST", "/messages/approvals", {{"title", std::string(51, 'x')}}).status, 413u);
    EXPECT_EQ(call("ann", "POST", "/messages/approvals", {{"approvalType", "sideways"}}).status, 400u);
    EXPECT_EQ(call("ann", "POST", "/messages/approvals", {{"approvers", json::array({json{{"username", "nobody"}}})}}).status, 400u);

    // Outside an enterprise in service there are no approvals at all.
    EXPECT_EQ(error_code(call("olga", "POST", "/messages/approvals", body({"ben"}))), "NO_ENTERPRISE");
    // Disabling the enterprise shuts out its active members too, for reading as well as writing.
    hook("/__test/enterprises/" + acme + "/status", {{"status", "disabled"}});
    EXPECT_EQ(call("ann", "POST", "/messages/approvals", body({"ben"})).status, 403u);
    EXPECT_EQ(call("ann", "GET", "/messages/approvals/my").status, 403u);
}

TEST_F(Approvals, ListsComePagedAndFilteredWithinTheCurrentEnterprise) {
    // 21 drafts and one submitted request make 22. With 20 to a page that is 2 pages, the second
    // holding 2.
    for (int i = 0; i < 21; ++i) draft(body({"ben"}));
    std::string sent = submitted(body({"ben"}, "sequential", {"dan"}));
    json page = list("ann", "/messages/approvals/my?page=1&limit=20");
    EXPECT_EQ(page["items"].size(), 20u);
    EXPECT_EQ(page["pagination"]["total"], 22);
    EXPECT_EQ(page["pagination"]["pages"], 2);
    EXPECT_EQ(page["items"][0]["id"], sent);  // newest first
    EXPECT_EQ(list("ann", "/messages/approvals/my?page=2&limit=20")["items"].size(), 2u);
    EXPECT_EQ(list("ann", "/messages/approvals/my?status=draft")["pagination"]["total"], 21);
    EXPECT_EQ(ids(list("ann", "/messages/approvals/my?status=pending")), std::vector<std::string>{sent});
    // dan is copied on the pending request, so an empty result shows that the copy list applies
    // the status filter.
    EXPECT_EQ(list("dan", "/messages/approvals/cc?status=approved")["pagination"]["total"], 0);
    // Items in the approver's list also carry the request's id as requestId.
    EXPECT_EQ(list("ben", "/messages/approvals?status=pending&limit=3")["items"][0]["requestId"], sent);
    EXPECT_EQ(call("ann", "GET", "/messages/approvals/my?status=lost").status, 400u);

    // In another enterprise the lists start empty; the request is still there to read.
    std::string other = hook("/__test/enterprises", {{"name", "Other"}, {"owner", "boss"}})["id"];
    hook("/__test/enterprises/" + other + "/members", {{"username", "ann"}});
    // The lists follow the user's current enterprise, so membership alone is not enough and ann
    // has to switch.
    ASSERT_EQ(call("ann", "PUT", "/users/current-enterprise", {{"enterpriseId", other}}).status, 200u);
    EXPECT_EQ(list("ann", "/messages/approvals/my")["pagination"]["total"], 0);
    EXPECT_EQ(detail(sent)["enterpriseId"], acme);
}

TEST_F(Approvals, TemplatesOfTheNineCategoriesAndTheHookThatChangesThem) {
    json all = list("ann", "/messages/approval-templates");
    std::vector<std::string> categories;
    for (const auto& t : all) categories.push_back(t["category"]);
    EXPECT_EQ(categories, (std::vector<std::string>{"leave", "expense", "purchase", "seal", "overtime", "regularization",
                                                    "resignation", "transfer", "checkin_makeup"}));
    // Relies on the order checked above: the first template is the leave one.
    std::string leave = all[0]["id"];
    json one = list("ann", "/messages/approval-templates/" + leave);
    ASSERT_TRUE(one["formSchema"]["fields"].is_array());
    EXPECT_EQ(one["formSchema"]["fields"][0]["type"], "select");

    // With an id the hook changes that template; without one, as in the next call, it adds a new
    // one.
    hook("/__test/approval-templates", {{"id", leave}, {"enable", false}});
    // The extra braces around the field make fields an array holding one object rather than an
    // object.
    json added = hook("/__test/approval-templates", {{"name", "预算申请"}, {"category", "budget"},
                                                    {"formSchema", {{"fields", {{{"key", "amount"}, {"label", "金额"}, {"type", "number"}, {"required", true}}}}}}});
    all = list("ann", "/messages/approval-templates");
    // Nine, less the disabled leave template, plus the added one, is nine again. The list now
    // starts with expense and ends with the new template.
    EXPECT_EQ(all.size(), 9u);
    EXPECT_EQ(all[0]["category"], "expense");
    EXPECT_EQ(all.back()["id"], added["id"]);
    EXPECT_EQ(call("ann", "GET", "/messages/approval-templates/nothing").status, 404u);
    EXPECT_EQ(call("olga", "GET", "/messages/approval-templates").status, 403u);
}

TEST_F(Approvals, AnApprovedMakeUpAddsTheMissingOutPunch) {
    // Ann punched in at 09:00 on the 14th (Shanghai) and never out.
    hook("/__test/attendance/punch", {{"username", "ann"}, {"enterpriseId", acme}, {"type", "in"}, {"at", "2027-01-14T01:00:00Z"}});
    // Fetches the record anew on each call, so it shows the effect of the latest decision. The
    // range runs from 08:00 on the 14th to 08:00 on the 15th in Shanghai. A null value comes back
    // when there is no day in it.
    auto day = [&] {
        json rec = list("ann", "/attendance/check-in/my?enterpriseId=" + acme + "&start=2027-01-14T00:00:00Z&end=2027-01-15T00:00:00Z");
        return rec["daily"].empty() ? json() : rec["daily"][0];
    };
    ASSERT_EQ(day()["status"], "forgot_checkout");

    json b = body({"ben"});
    b["category"] = "checkin_makeup";
    b["templateId"] = "tpl-checkin_makeup";
    b["title"] = "补签申请-2027-01-14";
    // makeupAppliedAt is for the server to set once the punch is added. A value sent by the client
    // must be dropped, which the check after the first submission confirms.
    b["formData"] = {{"enterpriseId", acme}, {"enterpriseName", "Acme"}, {"date", "2027-01-14"}, {"dateKey", "2027-01-14"},
                     {"punchType", "out"}, {"time", "18:30"}, {"reason", "forgot"}, {"makeupAppliedAt", "forged"}};
    std::string rejected = submitted(b);
    EXPECT_FALSE(detail(rejected)["formData"].contains("makeupAppliedAt"));
    ASSERT_EQ(decide("ben", rejected, "rejected").status, 200u);
    // A rejected make-up must leave attendance as it was.
    EXPECT_EQ(day()["status"], "forgot_checkout");

    std::string id = submitted(b);
    ASSERT_EQ(decide("ben", id, "approved").status, 200u);
    EXPECT_TRUE(detail(id)["formData"]["makeupAppliedAt"].is_string());
    json d = day();
    EXPECT_EQ(d["status"], "normal");
    // In at 09:00 and out at 18:30 local time gives 9 h 30 min, 570 minutes, with no break taken
    // off.
    EXPECT_EQ(d["workMinutes"], 9 * 60 + 30);
}

TEST_F(Approvals, OpenApprovalsHoldBackTransferAndCancellation) {
    // olga joins as an admin so that there is a member to transfer the enterprise to.
    hook("/__test/enterprises/" + acme + "/members", {{"username", "olga"}, {"role", "admin"}});
    // Gets a one-time code sent to the owner, reads it back through the test hook and exchanges it
    // for an operation token. The action names the purpose in all three calls, so a token is asked
    // for separately for each operation.
    auto token = [&](const std::string& action) {
        EXPECT_EQ(call("boss", "POST", "/auth/send-operation-code", {{"action", action}, {"channel", "email"}}).status, 200u);
        auto code = svc.get("/__test/last-code?username=boss&purpose=" + action).json_body["data"].value("code", "");
        return call("boss", "POST", "/auth/verify-operation-code", {{"action", action}, {"code", code}})
            .json_body["data"]
            .value("operationToken", "");
    };
    const std::string transfer = "/enterprises/" + acme + "/transfer";
    // Someone else's request, with the owner as its later approver: the owner must still decide.
    std::string id = submitted(body({"ben", "boss"}));
    EXPECT_EQ(call("boss", "GET", "/messages/approvals/enterprise/stats").json_body["data"]["pending"], 1);
    auto r = call("boss", "POST", transfer, {{"toUserId", users["olga"].id}, {"operationToken", token("enterprise_transfer")}});
    EXPECT_EQ(error_code(r), "OPEN_APPROVALS") << r.body;

    // The application and its approved review come first, so that open approvals are what holds
    // back the DELETE below.
    ASSERT_EQ(call("boss", "POST", "/enterprises/" + acme + "/cancellation-applications", {{"reason", "We are closing down."}}).status, 200u);
    hook("/__test/enterprises/" + acme + "/cancellation-review", {{"status", "approved"}});
    std::string other = submitted(body({"cat"}));  // open, but none of the owner's business
    // ben has to go first: until he approves, the boss's step is not open and his decision would
    // get 409.
    ASSERT_EQ(decide("ben", id, "approved").status, 200u);
    ASSERT_EQ(decide("boss", id, "approved").status, 200u);
    // Cancellation is held back by any open request in the enterprise, here the one waiting for
    // cat. Transfer looks only at the owner's own, so it passes just below with that request still
    // open.
    r = call("boss", "DELETE", "/enterprises/" + acme, {{"operationToken", token("enterprise_cancel")}});
    EXPECT_EQ(error_code(r), "OPEN_APPROVALS") << r.body;
    r = call("boss", "POST", transfer, {{"toUserId", users["olga"].id}, {"operationToken", token("enterprise_transfer")}});
    EXPECT_EQ(r.status, 200u) << r.body;
    ASSERT_EQ(call("ann", "POST", "/messages/approvals/" + other + "/cancel").status, 200u);
    EXPECT_EQ(call("boss", "GET", "/messages/approvals/enterprise/stats").json_body["data"]["pending"], 0);
}

TEST_F(Approvals, ApprovalReadRoutesMarkTheSameInboxItems) {
    submitted(body({"ben"}));
    submitted(body({"ben"}));
    json summary = call("ben", "GET", "/badges/summary").json_body["data"]["approvals"];
    EXPECT_EQ(summary["unreadApprovalNotifications"], 2);
    json first = notices("ben")[0];
    // The read route takes the notificationId from the payload's metadata.
    std::string notice_id = first["payload"]["metadata"]["notificationId"];
    // Another user's notice is answered with 404, as if it did not exist, rather than 403.
    EXPECT_EQ(call("ann", "POST", "/messages/approvals/notifications/" + notice_id + "/read").status, 404u);
    ASSERT_EQ(call("ben", "POST", "/messages/approvals/notifications/" + notice_id + "/read").status, 200u);
    EXPECT_TRUE(notices("ben")[0]["readAt"].is_string());
    EXPECT_EQ(list("ben", "/messages/approvals/notifications/summary")["unread"], 1);
    ASSERT_EQ(call("ben", "POST", "/messages/approvals/notifications/read-all").status, 200u);
    summary = call("ben", "GET", "/badges/summary").json_body["data"]["approvals"];
    EXPECT_EQ(summary["unreadApprovalNotifications"], 0);
    // Reading a notice and deciding a request are counted apart: unread falls from 2 to 0 while
    // pending stays at 2.
    EXPECT_EQ(summary["pendingApprovalsForMe"], 2);  // still theirs to decide
    // Notices that have been read stay in the list.
    EXPECT_EQ(list("ben", "/messages/approvals/notifications")["pagination"]["total"], 2);
}

TEST_F(Approvals, DashboardCountsTheEnterprisesRequestsOfThePeriod) {
    std::string a = submitted(body({"ben"}));
    std::string b = submitted(body({"ben"}));
    json leave = body({"cat"});
    leave["category"] = "leave";
    leave["urgent"] = true;
    submitted(leave);
    // Moves the clock from 16:00 to 18:00 on the same day, so the decisions below come two hours
    // after submission and still fall in the same daily bar.
    svc.advance(2 * 3600);
    for (const char* name : {"ann", "ben", "dan"}) users[name] = svc.sign_in(name);  // tokens expired
    ASSERT_EQ(decide("ben", a, "approved").status, 200u);
    ASSERT_EQ(decide("ben", b, "rejected").status, 200u);
    draft(body({"ben"}));  // drafts count nowhere

    json s = list("dan", "/messages/approvals/dashboard/stats?period=week");
    EXPECT_EQ(s["total"], 3);
    EXPECT_EQ(s["pending"], 1);
    EXPECT_EQ(s["urgentCount"], 1);
    EXPECT_EQ(s["approved"], 1);
    EXPECT_EQ(s["rejected"], 1);
    // One approved out of three requests, the pending one included; counting decided ones alone
    // would give 50. The tolerance of 0.01 also requires rounding to one decimal, as 33.33 would
    // fail.
    EXPECT_NEAR(s["approvalRate"].get<double>(), 33.3, 0.01);
    // Averages the two decided requests, at two hours each; the pending one has no duration yet.
    EXPECT_NEAR(s["avgProcessTime"].get<double>(), 2.0, 0.01);
    // ben took both decisions. cat is named as an approver but has not decided, so does not count.
    EXPECT_EQ(s["activeApprovers"], 1);
    // There are no requests from before this period to compare with, and the rise from 0 to 3 is
    // given as 100.
    EXPECT_EQ(s["totalTrend"], 100);
    ASSERT_EQ(s["trendData"].size(), 7u);
    // The bars run from oldest to newest, so index 6 of the seven days is today.
    EXPECT_EQ(s["trendData"][6], (json{{"label", "01-15"}, {"value", 3}}));
    EXPECT_EQ(s["categoryStats"][0], (json{{"name", "custom"}, {"count", 2}}));

    // Both filters apply together and leave the one pending leave request. A year gives twelve
    // monthly bars ending with the current month.
    s = list("dan", "/messages/approvals/dashboard/stats?period=year&category=leave&status=pending");
    EXPECT_EQ(s["total"], 1);
    EXPECT_EQ(s["trendData"].size(), 12u);
    EXPECT_EQ(s["trendData"][11]["label"], "2027-01");
    EXPECT_EQ(list("dan", "/messages/approvals/dashboard/stats?period=today")["trendData"][4]["value"], 3);  // 16:00 bar
    EXPECT_EQ(call("dan", "GET", "/messages/approvals/dashboard/stats?period=decade").status, 400u);
}
