// The realtime socket: tickets open it once, within their minute, and nothing else does; the
// heartbeat; several sockets per user; the hooks that reach a user's sockets.
#include "ids.hpp"
#include "test_support.hpp"

using namespace velnor::ds;
using namespace velnor::ds::testing;
using namespace std::chrono_literals;

namespace {

struct Signed {
    std::string token;
    std::string id;
};

// The id is not taken from the login reply; a second request with the new token asks for it, which
// also shows that the token works.
Signed sign_in(TestService& svc, const std::string& name, const std::string& device = "d1") {
    std::string token = svc.login(name, "abc123", device)["accessToken"];
    std::string id = svc.get("/api/v1/users/me", token).json_body["data"]["id"];
    return {token, id};
}

// Trades an access token for the ticket that goes into the socket's query string. A refused
// request has no ticket in its reply, and the conversion to a string then throws, which fails the
// test.
std::string ticket(TestService& svc, const std::string& token) {
    return svc.post("/api/v1/ws/ticket", json::object(), token).json_body["data"]["ticket"];
}

}  // namespace

TEST(Socket, OpensOnceWithAFreshTicketAndClosesWith1008Otherwise) {
    TestService svc;
    svc.create_user({{"username", "alice"}, {"password", "abc123"}});
    Signed alice = sign_in(svc, "alice");

    std::string good = ticket(svc, alice.token);
    {
        // The inner block ends this first connection before its ticket is tried again below.
        WsClient ws(svc.port(), "?ticket=" + good);
        auto hello = ws.next();
        ASSERT_TRUE(hello.has_value());
        EXPECT_EQ((*hello)["type"], "connected");
        EXPECT_EQ((*hello)["data"]["userId"], alice.id);
        EXPECT_TRUE((*hello)["timestamp"].is_number_integer());
    }
    std::string stale = ticket(svc, alice.token);
    // Moves the service's clock one second past the ticket's lifetime, so nothing has to sleep.
    // The constant comes from the service, and a changed lifetime needs no change here.
    svc.advance(Realtime::kTicketSeconds + 1);
    struct Case {
        const char* what;
        std::string query;
    };
    const Case refused[] = {
        {"missing", ""},
        {"empty", "?ticket="},
        {"unknown", "?ticket=" + std::string(48, 'a')},
        {"used", "?ticket=" + good},
        {"expired", "?ticket=" + stale},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        WsClient ws(svc.port(), c.query);
        // The refusal comes as a close frame, so the handshake itself succeeds first. The close
        // code is awaited before next(0ms): frames arrive in order, so one sent ahead of the close
        // would already be there and no further wait is needed.
        EXPECT_EQ(ws.close_code(), 1008);
        EXPECT_FALSE(ws.next(0ms).has_value()) << "no connected frame before the close";
    }
    // The expired ticket is gone too, not merely refused once.
    WsClient again(svc.port(), "?ticket=" + stale);
    EXPECT_EQ(again.close_code(), 1008);
    // A ticket needs a signed-in caller.
    EXPECT_EQ(svc.post("/api/v1/ws/ticket", json::object()).status, 401u);
}

TEST(Socket, AnswersEveryPingUntilTheHookStopsIt) {
    TestService svc;
    svc.create_user({{"username", "alice"}, {"password", "abc123"}});
    svc.create_user({{"username", "bob"}, {"password", "abc123"}});
    Signed alice = sign_in(svc, "alice");
    Signed bob = sign_in(svc, "bob");
    // The socket helper leaves no greeting to read: the first frame each test takes from such a
    // socket is already the reply or push it expects, unlike with a bare WsClient.
    auto a = svc.socket(alice.token);
    auto b = svc.socket(bob.token);

    for (int i = 0; i < 3; ++i) {
        a->send({{"type", "ping"}, {"timestamp", 1}});
        auto pong = a->next();
        ASSERT_TRUE(pong.has_value());
        EXPECT_EQ((*pong)["type"], "pong");
    }
    // Garbage and unknown frames cost nothing: the socket still answers.
    a->send("not an object");
    a->send({{"type", "no.such.frame"}});
    a->send({{"type", "ping"}});
    EXPECT_EQ((*a->next())["type"], "pong");

    svc.post("/__test/ws/pings", {{"answer", false}, {"username", "alice"}});
    // Bob's pong is awaited first, which shows the service is handling pings before alice's
    // silence is measured. The 300 ms are spent in full on each passing run.
    a->send({{"type", "ping"}});
    b->send({{"type", "ping"}});
    EXPECT_EQ((*b->next())["type"], "pong") << "only alice's pings go unanswered";
    EXPECT_FALSE(a->next(300ms).has_value());
    svc.post("/__test/ws/pings", {{"answer", true}, {"username", "alice"}});
    // The same socket as before, so the unanswered ping did not close it.
    a->send({{"type", "ping"}});
    EXPECT_EQ((*a->next())["type"], "pong");

    // Without a username the switch applies to everybody, shown here on bob, who was not touched
    // by the earlier one.
    svc.post("/__test/ws/pings", {{"answer", false}});
    b->send({{"type", "ping"}});
    EXPECT_FALSE(b->next(300ms).has_value());
}

TEST(Socket, HooksPushToAndCloseEverySocketOfAUser) {
    TestService svc;
    svc.create_user({{"username", "alice"}, {"password", "abc123"}});
    svc.create_user({{"username", "bob"}, {"password", "abc123"}});
    Signed phone = sign_in(svc, "alice", "phone");
    Signed desk = sign_in(svc, "alice", "desk");
    Signed bob = sign_in(svc, "bob");
    auto a1 = svc.socket(phone.token);
    auto a2 = svc.socket(desk.token);
    auto a3 = svc.socket(desk.token);  // a second tab of the same device
    auto b = svc.socket(bob.token);
    // Sockets are counted per connection, not per device or session: one for the phone and two for
    // the desk make 3, and bob's is left out.
    EXPECT_EQ(svc.get("/__test/ws/sockets?username=alice").json_body["data"]["sockets"], 3);

    json frame = {{"type", "user.disabled"}, {"message", "x"}};
    auto pushed = svc.post("/__test/ws/push", {{"username", "alice"}, {"frame", frame}});
    EXPECT_EQ(pushed.json_body["data"]["sockets"], 3);
    // The whole frame is compared, so the hook must pass it on as given, with no added field such
    // as a timestamp.
    for (auto* ws : {a1.get(), a2.get(), a3.get()}) EXPECT_EQ(ws->next(), frame);
    EXPECT_FALSE(b->next(200ms).has_value());

    auto closed = svc.post("/__test/ws/close", {{"username", "alice"}, {"code", 4001}});
    EXPECT_EQ(closed.json_body["data"]["sockets"], 3);
    // The code given to the hook reaches the client unchanged; 4001 lies in the range WebSocket
    // leaves to applications.
    for (auto* ws : {a1.get(), a2.get(), a3.get()}) EXPECT_EQ(ws->close_code(), 4001);
    b->send({{"type", "ping"}});
    EXPECT_EQ((*b->next())["type"], "pong");
    // Closed sockets leave the count, so it reads 0 and not 3.
    EXPECT_EQ(svc.get("/__test/ws/sockets?username=alice").json_body["data"]["sockets"], 0);
    // A user who does not exist is a 404, which differs from a known user with no open socket.
    EXPECT_EQ(svc.post("/__test/ws/push", {{"username", "nobody"}, {"frame", frame}}).status, 404u);
}
