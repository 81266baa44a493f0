// Visitor chats of the customer-service desk: who hears of a visitor's message, who may claim,
// send, transfer, close, join and block, that a pending chat is claimed once, and roundRobin
// assignment.
#include <thread>

#include "test_support.hpp"

using namespace velnor::ds;
using namespace velnor::ds::testing;

namespace {

// Googletest builds a new fixture object for each test, so the service, its users and the
// memberships start over and a test may change them freely. Outsider belongs to another domain,
// which gives the tests a caller who is signed in but has no membership in "shop".
class CsDesk : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"alice", "bob", "viewer", "admin", "outsider"}) {
            svc.create_user({{"username", name}, {"password", "abc123"}});
            hook("/__test/cs/agents", {{"username", name}, {"customerService", true}});
        }
        member("alice", "shop", "agent", "receiving");
        member("bob", "shop", "agent", "receiving");
        member("viewer", "shop", "viewer", "receiving");
        member("admin", "shop", "admin", "idle");
        member("outsider", "other", "agent", "receiving");
        for (const char* name : {"alice", "bob", "viewer", "admin", "outsider"}) users[name] = svc.sign_in(name);
    }
    // Hooks are called without a token. The check is an EXPECT because googletest's ASSERT macros
    // need a function that returns void; after a failed hook the test goes on with whatever data
    // the reply held.
    json hook(const std::string& path, const json& body) {
        auto r = svc.post(path, body);
        EXPECT_EQ(r.status, 200u) << path << " " << r.body;
        return r.json_body["data"];
    }
    // Calling it again for the same user and domain has to replace the earlier settings: the
    // transfer test caps bob at one chat and later pauses him this way. A max of 0 does not mean
    // zero chats, since bob accepts a transfer with it in the rights test.
    void member(const std::string& user, const std::string& domain, const std::string& role, const std::string& status,
                const std::string& strategy = "manual", int max = 0) {
        hook("/__test/cs/memberships", {{"username", user}, {"domainId", domain}, {"role", role}, {"receivingStatus", status},
                                        {"assignStrategy", strategy}, {"maxConcurrent", max}});
    }
    // Besides returning the conversation id it stores the visitor's id in visitor, overwriting the
    // one before. After two calls visitor belongs to the second chat.
    std::string open_chat(const std::string& domain = "shop", const std::string& name = "游客小王") {
        json v = hook("/__test/cs/visitors", {{"domainId", domain}, {"name", name}});
        visitor = v["id"];
        return v["conversationId"];
    }
    unsigned act(const std::string& who, const std::string& path, const json& body = json::object()) {
        return svc.post("/api/v1/me/cs" + path, body, users[who].token).status;
    }
    unsigned send(const std::string& who, const std::string& conv) {
        return svc.post("/api/v1/messages/send", {{"conversationId", conv}, {"content", "您好"}, {"messageType", "text"}}, users[who].token)
            .status;
    }
    // Looks the chat up in the list that who sees, so the result depends on that user's view: null
    // means the chat is not in the page of up to 100 items listed for them.
    json block(const std::string& who, const std::string& conv) {
        json items = svc.get("/api/v1/me/cs/conversations?domainId=shop&limit=100", users[who].token).json_body["data"]["items"];
        for (const auto& item : items)
            if (item["id"] == conv) return item["customerService"];
        return nullptr;
    }

    TestService svc;
    std::map<std::string, User> users;
    std::string visitor;
};

}  // namespace

TEST_F(CsDesk, APendingVisitorMessageReachesEveryReceivingAgentOfTheDomainOnly) {
    // The sockets are opened before the visitor writes, so the three users are connected when the
    // message is handed out and silence on two of them means something.
    auto alice_ws = svc.socket(users["alice"].token);
    auto admin_ws = svc.socket(users["admin"].token);
    auto outsider_ws = svc.socket(users["outsider"].token);
    std::string conv = open_chat();
    hook("/__test/cs/visitor-messages", {{"conversationId", conv}, {"text", "在吗"}});

    auto frame = alice_ws->next_of("message");
    ASSERT_TRUE(frame);
    const json& d = (*frame)["data"];
    EXPECT_EQ(d["conversationId"], conv);
    EXPECT_EQ(d["conversationType"], "cs_visitor");
    EXPECT_EQ(d["senderType"], "visitor");
    EXPECT_EQ(d["sender"]["name"], "游客小王");
    EXPECT_EQ(d["cs"]["broadcast"], "pending");
    EXPECT_EQ(d["cs"]["domainId"], "shop");
    EXPECT_EQ(d["cs"]["status"], "pending");
    // The admin is idle, the outsider serves another domain.
    EXPECT_FALSE(admin_ws->next_of("message", std::chrono::milliseconds(300)));
    // The 300 ms wait above already gave a stray frame time to arrive, so this second wait can be
    // shorter.
    EXPECT_FALSE(outsider_ws->next_of("message", std::chrono::milliseconds(100)));

    // Listed for the domain's members with its block and the visitor's message as preview.
    auto items = svc.get("/api/v1/me/cs/conversations?domainId=shop", users["bob"].token).json_body["data"]["items"];
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]["lastMessage"]["preview"], "在吗");
    EXPECT_EQ(items[0]["unreadCount"], 1);
    // The badge summary leaves visitor chats to the client's customer-service mode.
    EXPECT_EQ(svc.get("/api/v1/badges/summary", users["bob"].token).json_body["data"]["conversations"]["totalUnread"], 0);
    EXPECT_EQ(items[0]["customerService"]["visitorId"], visitor);
    // A domain the caller does not belong to is refused outright, not answered with an empty list.
    EXPECT_EQ(svc.get("/api/v1/me/cs/conversations?domainId=shop", users["outsider"].token).status, 403u);
}

TEST_F(CsDesk, TwoConcurrentClaimsOneWins) {
    std::string conv = open_chat();
    unsigned a = 0, b = 0;
    std::thread ta([&] { a = act("alice", "/conversations/" + conv + "/claim"); });
    std::thread tb([&] { b = act("bob", "/conversations/" + conv + "/claim"); });
    ta.join();
    tb.join();
    // Either agent may win, so the pair is compared without regard to order: 200 and 409 give min
    // 200 and max 409 both ways round, while two successful claims would give max 200 and fail.
    EXPECT_EQ(std::min(a, b), 200u);
    EXPECT_EQ(std::max(a, b), 409u);
    std::string winner = a == 200u ? users["alice"].id : users["bob"].id;
    // For the admin the claimed chat is no longer listed, so block returns null, and indexing a
    // null json value yields null again.
    EXPECT_EQ(block("admin", conv)["currentAgentId"], nullptr) << "the admin lists pending and own chats only";
    EXPECT_EQ(block(a == 200u ? "alice" : "bob", conv)["currentAgentId"], winner);
    EXPECT_EQ(act(a == 200u ? "alice" : "bob", "/conversations/" + conv + "/claim"), 409u) << "claimed once, also by the winner";
}

// Each row runs in order against one pending chat P and one chat A that alice holds.
TEST_F(CsDesk, RightsOfEveryActionByRole) {
    // The order matters: held is opened last, so visitor ends up as the visitor of held, and the
    // block and labels rows act on the visitor whose chat alice has.
    std::string pending = open_chat("shop", "游客甲");
    std::string held = open_chat("shop", "游客乙");
    ASSERT_EQ(act("alice", "/conversations/" + held + "/claim"), 200u);
    struct Row {
        const char* who;
        std::string path;  // "send:<conv>" sends a message
        // A row written with {} leaves this null, which the loop turns into an empty object before
        // posting.
        json body;
        unsigned expected;
    };
    std::string A = "/conversations/" + held, P = "/conversations/" + pending, V = "/visitors/" + visitor;
    // The rows share one state, so a row can't be moved or dropped on its own. Alice's transfer to
    // bob makes him the holder, which is why the same send by alice gives 200 early and 403
    // afterwards; bob's close and reopen then switch his send to 403 and back to 200. The admin's
    // refused send comes before the join and so says nothing about an admin who has joined.
    std::vector<Row> rows = {
        {"alice", "send:" + pending, {}, 403},  // claim first
        {"bob", "send:" + held, {}, 403},
        {"viewer", "send:" + held, {}, 403},
        {"admin", "send:" + held, {}, 403},
        {"outsider", "send:" + held, {}, 403},
        {"alice", "send:" + held, {}, 200},
        {"viewer", P + "/claim", {}, 403},
        {"outsider", P + "/claim", {}, 403},
        {"bob", A + "/claim", {}, 409},
        {"bob", A + "/transfer", {{"toUserId", "x"}}, 403},
        {"viewer", A + "/close", {}, 403},
        {"admin", A + "/close", {}, 403},
        {"outsider", A + "/close", {}, 403},
        {"bob", A + "/escalate", {}, 403},
        {"alice", P + "/close", {}, 403},  // nobody holds it yet
        {"alice", A + "/join", {}, 403},
        {"viewer", A + "/join", {}, 403},
        {"admin", P + "/join", {}, 409},
        {"admin", A + "/join", {}, 200},
        {"alice", V + "/block", {}, 403},
        {"viewer", V + "/block", {}, 403},
        {"outsider", V + "/block", {}, 404},
        {"admin", V + "/block", {}, 200},
        {"viewer", V + "/labels", {{"add", {"VIP"}}}, 403},
        {"alice", V + "/labels", {{"add", {std::string(65, 'x')}}}, 400},
        {"alice", V + "/labels", {{"add", {"VIP"}}}, 200},
        {"viewer", A + "/tags", {{"add", {"退款"}}}, 403},
        {"alice", A + "/tags", {{"add", {"退款"}}}, 200},
        {"viewer", A + "/pin", {}, 200},  // a pin is the viewer's own
        {"outsider", A + "/pin", {}, 403},
        {"alice", A + "/transfer", {{"toUserId", users["viewer"].id}}, 400},  // viewers take no chats
        {"alice", A + "/transfer", {{"toUserId", users["bob"].id}}, 200},
        {"alice", "send:" + held, {}, 403},  // no longer hers
        {"bob", "send:" + held, {}, 200},
        {"alice", A + "/close", {}, 403},
        {"bob", A + "/close", {{"issueCategoryCode", "nonsense"}}, 400},
        {"bob", A + "/close", {{"reason", "已解决"}, {"resolutionStatus", "resolved"}}, 200},
        {"bob", "send:" + held, {}, 403},  // closed
        {"viewer", A + "/reopen", {}, 403},
        {"bob", A + "/reopen", {}, 200},
        {"bob", "send:" + held, {}, 200},
    };
    for (const auto& row : rows) {
        // rfind with position 0 tests for a prefix, and substr(5) drops the five characters of
        // "send:", so "send:c1" sends into chat c1. Other paths go to act.
        unsigned got = row.path.rfind("send:", 0) == 0 ? send(row.who, row.path.substr(5)) : act(row.who, row.path, row.body.is_null() ? json::object() : row.body);
        EXPECT_EQ(got, row.expected) << row.who << " " << row.path;
    }
    // The end state reflects just the accepted rows: three transfers were tried and one went
    // through, hence a count of 1.
    json b = block("bob", held);
    EXPECT_EQ(b["status"], "reopened");
    EXPECT_EQ(b["transferCount"], 1);
    EXPECT_EQ(b["conversationTags"], json::array({"退款"}));
    auto v = svc.get("/api/v1/me/cs/visitors/" + visitor, users["alice"].token).json_body["data"];
    EXPECT_EQ(v["riskStatus"], "blocked");
    // Alice's 65-character label was refused with 400 and left nothing beside "VIP".
    EXPECT_EQ(v["tags"], json::array({"VIP"}));
}

TEST_F(CsDesk, TransferOnlyToAReceivingAgentWithRoom) {
    member("bob", "shop", "agent", "receiving", "manual", 1);
    std::string first = open_chat("shop", "一"), second = open_chat("shop", "二");
    ASSERT_EQ(act("bob", "/conversations/" + first + "/claim"), 200u);
    ASSERT_EQ(act("alice", "/conversations/" + second + "/claim"), 200u);
    EXPECT_EQ(act("alice", "/conversations/" + second + "/transfer", {{"toUserId", users["bob"].id}}), 400u) << "bob is at 1/1";
    // The limit goes back to 0 together with the pause, so his status is the one thing left that
    // can refuse the transfer.
    member("bob", "shop", "agent", "paused", "manual", 0);
    EXPECT_EQ(act("alice", "/conversations/" + second + "/transfer", {{"toUserId", users["bob"].id}}), 400u) << "bob paused";
    EXPECT_EQ(act("alice", "/conversations/" + second + "/transfer", {{"toUserId", users["alice"].id}}), 400u) << "not to myself";

    auto agents = svc.get("/api/v1/me/cs/domains/shop/agents", users["alice"].token).json_body["data"]["items"];
    std::map<std::string, json> by;
    for (const auto& a : agents) by[a["username"]] = a;
    EXPECT_EQ(by["alice"]["isMe"], true);
    // The three transfers above failed, so the second chat still counts towards alice's load.
    EXPECT_EQ(by["alice"]["currentLoad"], 1);
    EXPECT_EQ(by["bob"]["receivingStatus"], "paused");
    EXPECT_EQ(svc.get("/api/v1/me/cs/domains/shop/agents", users["outsider"].token).status, 403u);
}

TEST_F(CsDesk, EscalationTellsTheDomainsAdminsAndOwners) {
    svc.create_user({{"username", "boss"}, {"password", "abc123"}});
    hook("/__test/cs/agents", {{"username", "boss"}, {"customerService", true}});
    member("boss", "shop", "owner", "idle");
    auto boss_ws = svc.socket(svc.sign_in("boss").token);
    std::string conv = open_chat();
    ASSERT_EQ(act("alice", "/conversations/" + conv + "/claim"), 200u);
    auto r = svc.post("/api/v1/me/cs/conversations/" + conv + "/escalate", {{"reason", "大客户"}}, users["alice"].token);
    ASSERT_EQ(r.status, 200u) << r.body;
    // The two targets are the admin from SetUp and boss, both idle. Bob is receiving but a plain
    // agent, and is not counted.
    EXPECT_EQ(r.json_body["data"]["targetCount"], 2);
    auto notice = boss_ws->next_of("cs.escalation");
    ASSERT_TRUE(notice);
    EXPECT_EQ((*notice)["data"]["reason"], "大客户");
}

TEST_F(CsDesk, RoundRobinAssignsAWaitingVisitorToAReceivingAgentWithRoom) {
    // The strategy is set on memberships of a separate domain, so "shop" stays manual. Alice is
    // the one candidate here, since bob is idle, and her limit of 1 makes the second visitor find
    // nobody free.
    member("alice", "rr", "agent", "receiving", "roundRobin", 1);
    member("bob", "rr", "agent", "idle", "roundRobin");
    auto alice_ws = svc.socket(users["alice"].token);
    std::string conv = open_chat("rr");
    hook("/__test/cs/visitor-messages", {{"conversationId", conv}, {"text", "你好"}});
    auto assigned = alice_ws->next_of("message");
    ASSERT_TRUE(assigned);
    // Both frames have the type "message" and must be read in this order: the visitor's own
    // message goes out as a pending broadcast first, then the system message that reports the
    // assignment.
    EXPECT_EQ((*assigned)["data"]["cs"]["broadcast"], "pending");
    auto lifecycle = alice_ws->next_of("message");
    ASSERT_TRUE(lifecycle);
    EXPECT_EQ((*lifecycle)["data"]["cs"]["broadcast"], "lifecycle");
    EXPECT_EQ((*lifecycle)["data"]["content"]["system"]["action"], "cs_assigned");
    EXPECT_EQ((*lifecycle)["data"]["content"]["system"]["data"]["agentId"], users["alice"].id);
    EXPECT_EQ(send("alice", conv), 200u);

    // Alice is full now: the next visitor waits.
    std::string next = open_chat("rr", "第二位");
    hook("/__test/cs/visitor-messages", {{"conversationId", next}, {"text", "你好"}});
    // Asked as bob, whose idle status does not hide pending chats. The first chat is alice's and
    // is missing from his list, so the single item has to be the second one.
    auto items = svc.get("/api/v1/me/cs/conversations?domainId=rr", users["bob"].token).json_body["data"]["items"];
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]["customerService"]["status"], "pending");
}

// A ticket from alice's chat worked through its states: each row is one call in order.
TEST_F(CsDesk, TicketActionsFollowStatusAndAssignee) {
    std::string conv = open_chat();
    ASSERT_EQ(act("alice", "/conversations/" + conv + "/claim"), 200u);
    EXPECT_EQ(act("bob", "/tickets", {{"conversationId", conv}, {"title", "退款"}}), 403u) << "not bob's chat";
    EXPECT_EQ(act("alice", "/tickets", {{"conversationId", conv}, {"title", "  "}}), 400u);
    auto created = svc.post("/api/v1/me/cs/tickets", {{"conversationId", conv}, {"title", "退款"}, {"priority", "high"}}, users["alice"].token);
    ASSERT_EQ(created.status, 200u) << created.body;
    std::string id = created.json_body["data"]["id"];
    // The two refused attempts above used up no number, so the first ticket stored gets 1.
    EXPECT_EQ(created.json_body["data"]["code"], "TK000001");
    EXPECT_EQ(created.json_body["data"]["status"], "open");
    std::string T = "/tickets/" + id;
    struct Row {
        const char* who;
        std::string path;
        json body;
        unsigned expected;
    };
    // The ticket goes from open through alice's claim to pending_customer, is handed to bob, then
    // resolved, reopened and closed; a row's answer depends on where it stands. Moving to
    // "resolved" through /status gives 409 even for the assignee, while bob's later /resolve is
    // accepted. An outsider gets 404 here, where the chat routes answer 403.
    std::vector<Row> rows = {
        {"outsider", T + "/claim", {}, 404},
        {"viewer", T + "/claim", {}, 403},
        {"alice", T + "/resolve", {}, 403},  // nobody's yet
        {"alice", T + "/comments", {{"body", "先内部记录"}, {"visibility", "internal"}}, 200},  // the creator may comment
        {"bob", T + "/comments", {{"body", "路过"}}, 403},
        {"alice", T + "/claim", {}, 200},
        {"bob", T + "/claim", {}, 409},
        {"bob", T + "/close", {}, 403},
        {"alice", T + "/status", {{"to", "pending_customer"}}, 200},
        {"alice", T + "/status", {{"to", "resolved"}}, 409},
        {"alice", T + "/transfer", {{"toUserId", users["viewer"].id}}, 400},
        {"alice", T + "/transfer", {{"toUserId", users["bob"].id}}, 200},
        {"alice", T + "/resolve", {}, 403},
        {"bob", T + "/resolve", {{"summary", "已退款"}}, 200},
        {"bob", T + "/resolve", {}, 409},
        {"alice", T + "/reopen", {}, 200},  // anyone of the domain but viewers
        {"bob", T + "/close", {}, 200},
        {"bob", T + "/comments", {{"body", "晚了"}}, 409},
        {"bob", T + "/close", {}, 409},
        {"viewer", T + "/reopen", {}, 403},
    };
    for (const auto& row : rows) EXPECT_EQ(act(row.who, row.path, row.body.is_null() ? json::object() : row.body), row.expected) << row.who << " " << row.path;

    auto timeline = [&](const std::string& who) { return svc.get("/api/v1/me/cs" + T + "/comments", users[who].token).json_body["data"]; };
    json seen = timeline("bob");
    EXPECT_EQ(seen["viewerCanInternal"], true);
    std::vector<std::string> kinds;
    for (const auto& e : seen["items"]) kinds.push_back(e["kind"]);
    // The seven accepted calls left one entry each, in call order: the internal comment, claim,
    // move to pending_customer, transfer, resolve, reopen and close. A claim is recorded as a
    // status change and just the transfer as an assignment.
    EXPECT_EQ(kinds, (std::vector<std::string>{"comment", "status_change", "status_change", "assignment", "status_change", "status_change", "status_change"}));
    json viewer = timeline("viewer");
    EXPECT_EQ(viewer["viewerCanInternal"], false);
    EXPECT_EQ(viewer["items"].size(), 6u) << "the internal note is not shown to viewers";

    auto listed = [&](const std::string& who, const std::string& query) {
        return svc.get("/api/v1/me/cs/tickets?" + query, users[who].token).json_body["data"]["items"].size();
    };
    EXPECT_EQ(listed("alice", "domainId=shop&conversationId=" + conv), 1u);
    EXPECT_EQ(listed("alice", "domainId=shop&status=open,in_progress"), 0u);
    EXPECT_EQ(listed("bob", "scope=mine&status=closed"), 1u);
    // Without a domainId the outsider's search comes back empty, while naming a domain that is not
    // the outsider's own is refused with 403.
    EXPECT_EQ(listed("outsider", ""), 0u);
    EXPECT_EQ(svc.get("/api/v1/me/cs/tickets?domainId=shop", users["outsider"].token).status, 403u);
}

TEST_F(CsDesk, APublicTicketCommentIsPostedIntoTheSourceChat) {
    std::string conv = open_chat();
    ASSERT_EQ(act("alice", "/conversations/" + conv + "/claim"), 200u);
    std::string id = svc.post("/api/v1/me/cs/tickets", {{"conversationId", conv}, {"title", "物流"}}, users["alice"].token).json_body["data"]["id"];
    ASSERT_EQ(act("alice", "/tickets/" + id + "/comments", {{"body", "已为您加急处理"}, {"visibility", "public"}}), 200u);
    // The internal note comes second: if it were posted into the chat too, it would replace the
    // public text as the preview checked below.
    ASSERT_EQ(act("alice", "/tickets/" + id + "/comments", {{"body", "内部：催仓库"}, {"visibility", "internal"}}), 200u);
    auto items = svc.get("/api/v1/me/cs/conversations?domainId=shop", users["alice"].token).json_body["data"]["items"];
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]["lastMessage"]["preview"], "已为您加急处理");
}
