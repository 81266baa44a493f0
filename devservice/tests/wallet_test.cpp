// The wallet over HTTP: transfers to friends once per key, recharge orders settled once,
// withdrawals frozen until executed or rejected, and refusals that leave every balance as it was.
#include "test_support.hpp"

using namespace velnor::ds;
using namespace velnor::ds::testing;

namespace {

// Each test gets its own service with three accounts. Alice and bob are friends and carol is a
// friend of neither; alice starts with 1000 points, the others with 0. The amounts expected below
// all build on these figures.
class Wallet : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"alice", "bob", "carol"}) svc.create_user({{"username", name}, {"password", "abc123"}});
        alice = svc.sign_in("alice");
        bob = svc.sign_in("bob");
        carol = svc.sign_in("carol");
        befriend(alice, bob);
        credit("alice", 1000);
    }
    // `a` sends the request, then `b` looks it up among those received and accepts it. The first
    // item is taken, so `b` should have no other request waiting.
    void befriend(const User& a, const User& b) {
        ASSERT_EQ(svc.post("/api/v1/users/contacts/friends", {{"friendId", b.id}, {"source", "search"}}, a.token).status, 200u);
        json items = svc.get("/api/v1/users/contacts/friend-requests?type=received", b.token).json_body["data"]["items"];
        ASSERT_FALSE(items.empty());
        ASSERT_EQ(svc.put("/api/v1/users/contacts/friends/" + items[0]["id"].get<std::string>(), {{"action", "accept"}}, b.token).status, 200u);
    }
    // Adds points through the test hook. It also leaves a row in the transaction list, which tests
    // that count rows must include.
    void credit(const std::string& username, int64_t amount) {
        auto r = svc.post("/__test/wallet/credit", {{"username", username}, {"amount", amount}});
        ASSERT_EQ(r.status, 200u) << r.body;
    }
    json balance(const User& u) { return svc.get("/api/v1/wallet/balance", u.token).json_body["data"]; }
    // The part that can be spent; points held for withdrawals are reported apart, as
    // frozenBalance.
    int64_t available(const User& u) { return balance(u)["balance"].get<int64_t>(); }
    Reply transfer(const User& from, const json& body) { return svc.post("/api/v1/wallet/transfer/friend", body, from.token); }
    // An image uploaded by `who` (the direct-upload road); gives its file id.
    std::string upload_image(const User& who) {
        const std::string png = "\x89PNG\r\n";
        auto c = svc.post("/api/v1/files/s3/credentials",
                          {{"fileName", "proof.png"}, {"fileSize", png.size()}, {"fileType", "image/png"}, {"category", "image"}}, who.token);
        EXPECT_EQ(c.status, 200u) << c.body;
        std::string url = c.json_body["data"]["uploadUrl"];
        // The upload URL is cut down to its path from "/objects/" on, since http_call connects to
        // the service's port itself. This request carries no account token.
        auto put = http_call(svc.port(), "PUT", url.substr(url.find("/objects/")), png, {{"Content-Type", "image/png"}});
        EXPECT_EQ(put.status, 200u) << put.body;
        auto done = svc.post("/api/v1/files/s3/complete",
                             {{"key", c.json_body["data"]["key"]}, {"fileName", "proof.png"}, {"fileSize", png.size()}}, who.token);
        EXPECT_EQ(done.status, 200u) << done.body;
        json f = done.json_body["data"];
        // The id is accepted under either name, `fileId` first.
        return f.contains("fileId") ? f["fileId"].get<std::string>() : f["id"].get<std::string>();
    }

    TestService svc;
    User alice, bob, carol;
};

}  // namespace

TEST_F(Wallet, ARepeatedTransferKeyMovesPointsOnce) {
    json body = {{"toUserId", bob.id}, {"amount", 50}, {"idempotencyKey", "friend-1-" + bob.id}};
    auto first = transfer(alice, body);
    ASSERT_EQ(first.status, 200u) << first.body;
    auto again = transfer(alice, body);
    ASSERT_EQ(again.status, 200u) << again.body;
    // The repeat is answered with the first transfer's data, so a client that lost the reply can
    // send the request again and learn the outcome.
    EXPECT_EQ(again.json_body["data"], first.json_body["data"]);
    // 1000 - 50, taken once although the request was accepted twice.
    EXPECT_EQ(available(alice), 950);
    EXPECT_EQ(available(bob), 50);

    // The same key with another body is a conflict and moves nothing.
    body["amount"] = 60;
    EXPECT_EQ(transfer(alice, body).status, 409u);
    EXPECT_EQ(available(alice), 950);

    // The rows: one out for alice, one in for bob, each with before and after.
    json mine = svc.get("/api/v1/wallet/transactions?limit=5", alice.token).json_body["data"]["transactions"];
    ASSERT_EQ(mine.size(), 2u);  // the transfer and the credit
    // Rows come newest first, so the transfer is at 0 and the credit from SetUp at 1.
    EXPECT_EQ(mine[0]["bizType"], "points_transfer_out");
    EXPECT_EQ(mine[0]["type"], "consume");
    EXPECT_EQ(mine[0]["balanceBefore"], 1000);
    EXPECT_EQ(mine[0]["balanceAfter"], 950);
    // A transfer received is listed under the type "recharge", just as one sent is listed under
    // "consume".
    json theirs = svc.get("/api/v1/wallet/transactions?type=recharge", bob.token).json_body["data"]["transactions"];
    ASSERT_EQ(theirs.size(), 1u);
    EXPECT_EQ(theirs[0]["bizType"], "points_transfer_in");
    auto detail = svc.get("/api/v1/wallet/transactions/" + theirs[0]["_id"].get<std::string>(), bob.token);
    EXPECT_EQ(detail.json_body["data"]["amount"], 50);
    // Each side has its own row: asking for bob's with alice's token gives 404, as for an id that
    // does not exist.
    EXPECT_EQ(svc.get("/api/v1/wallet/transactions/" + theirs[0]["_id"].get<std::string>(), alice.token).status, 404u);
    EXPECT_EQ(svc.get("/api/v1/wallet/stats", alice.token).json_body["data"]["expense"], 50);
}

TEST_F(Wallet, RefusedTransfersChangeNothing) {
    struct Case {
        const char* what;
        json body;
        unsigned status;
    } cases[] = {
        {"more than the balance", {{"toUserId", bob.id}, {"amount", 1001}, {"idempotencyKey", "k1"}}, 400},
        {"zero", {{"toUserId", bob.id}, {"amount", 0}, {"idempotencyKey", "k2"}}, 400},
        {"a fraction", {{"toUserId", bob.id}, {"amount", 2.5}, {"idempotencyKey", "k3"}}, 400},
        {"a number as text", {{"toUserId", bob.id}, {"amount", "5"}, {"idempotencyKey", "k4"}}, 400},
        {"no key", {{"toUserId", bob.id}, {"amount", 5}}, 400},
        {"a key past 100 characters", {{"toUserId", bob.id}, {"amount", 5}, {"idempotencyKey", std::string(101, 'k')}}, 400},
        {"not a friend", {{"toUserId", carol.id}, {"amount", 5}, {"idempotencyKey", "k5"}}, 403},
        {"oneself", {{"toUserId", alice.id}, {"amount", 5}, {"idempotencyKey", "k6"}}, 403},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(transfer(alice, c.body).status, c.status) << c.what;
    }
    // Checked after the whole list, so a single refused case that moved points would show here.
    EXPECT_EQ(available(alice), 1000);
    EXPECT_EQ(available(bob), 0);
    // A refused key was not kept: it can carry a good transfer afterwards.
    EXPECT_EQ(transfer(alice, {{"toUserId", bob.id}, {"amount", 1000}, {"idempotencyKey", "k1"}}).status, 200u);
    EXPECT_EQ(available(alice), 0);
}

TEST_F(Wallet, ConcurrentDeliveriesOfOneTransferApplyOnce) {
    json body = {{"toUserId", bob.id}, {"amount", 300}, {"idempotencyKey", "friend-2-" + bob.id}};
    std::vector<std::thread> threads;
    std::atomic<int> oks{0};
    for (int i = 0; i < 6; ++i) {
        threads.emplace_back([&] {
            // Threads only count successes, and the expectations run after the join; the counter
            // is atomic because all six may raise it at once.
            if (transfer(alice, body).status == 200u) ++oks;
        });
    }
    for (auto& t : threads) t.join();
    // Every delivery must succeed, not just the one that moves the points: the other five are
    // answered as repeats. The balances then show one transfer, 1000 - 300 = 700.
    EXPECT_EQ(oks.load(), 6);
    EXPECT_EQ(available(alice), 700);
    EXPECT_EQ(available(bob), 300);
}

TEST_F(Wallet, ARechargeOrderSettlesOnceAndARejectedOneCreditsNothing) {
    json channels = svc.get("/api/v1/wallet/recharge/channels", bob.token).json_body["data"]["channels"];
    ASSERT_GE(channels.size(), 2u);
    std::string usdt = channels[0]["_id"];
    // 2.5 units give 250 points, so this channel pays 100 points a unit; the settled order further
    // down must credit the same amount.
    EXPECT_EQ(svc.get("/api/v1/wallet/recharge/estimate?channelId=" + usdt + "&onchainAmount=2.5", bob.token)
                  .json_body["data"]["estimatedPoints"],
              250);

    std::string proof = upload_image(bob);
    json order = {{"channelId", usdt}, {"onchainAmount", 2.5}, {"proofFileIds", {proof}}, {"memo", " tx "}};
    // Someone else's upload is no proof.
    json stolen = order;
    EXPECT_EQ(svc.post("/api/v1/wallet/recharge/crypto-orders", stolen, alice.token).status, 400u);
    json none = order;
    none["proofFileIds"] = json::array();
    EXPECT_EQ(svc.post("/api/v1/wallet/recharge/crypto-orders", none, bob.token).status, 400u);

    auto made = svc.post("/api/v1/wallet/recharge/crypto-orders", order, bob.token);
    ASSERT_EQ(made.status, 200u) << made.body;
    std::string id = made.json_body["data"]["_id"];
    // Orders carry no idempotency key, so the same body sent again makes a second order with its
    // own id. One is settled and the other rejected below.
    auto second = svc.post("/api/v1/wallet/recharge/crypto-orders", order, bob.token);
    std::string other = second.json_body["data"]["_id"];

    EXPECT_EQ(svc.post("/__test/wallet/orders/" + id + "/settle", json::object()).status, 200u);
    // Settled and rejected are both final: another settle or a reject gets 409, in either
    // direction, and so cannot credit twice.
    EXPECT_EQ(svc.post("/__test/wallet/orders/" + id + "/settle", json::object()).status, 409u);
    EXPECT_EQ(svc.post("/__test/wallet/orders/" + id + "/reject", json::object()).status, 409u);
    EXPECT_EQ(svc.post("/__test/wallet/orders/" + other + "/reject", {{"reason", "no transfer"}}).status, 200u);
    EXPECT_EQ(svc.post("/__test/wallet/orders/" + other + "/settle", json::object()).status, 409u);
    // The points of one order; the rejected one adds nothing.
    EXPECT_EQ(available(bob), 250);

    json orders = svc.get("/api/v1/wallet/recharge/crypto-orders?limit=10", bob.token).json_body["data"]["orders"];
    ASSERT_EQ(orders.size(), 2u);
    // Newest first, so the second order, which was rejected, leads the list.
    EXPECT_EQ(orders[0]["status"], "rejected");
    EXPECT_EQ(orders[1]["status"], "completed");
    // An order is created with the channel's id in this field, but the list returns the channel
    // itself there.
    EXPECT_EQ(orders[1]["channelId"]["asset"], "USDT");
}

TEST_F(Wallet, AWithdrawalFreezesUntilExecutedOrRejected) {
    auto addr = svc.post("/api/v1/wallet/withdrawal/addresses",
                         {{"asset", "USDT"}, {"network", "TRC20"}, {"address", "TQ7v1S9dWb8k3YbQ4JxR2mFzN6pLhC5aEu"}}, alice.token);
    ASSERT_EQ(addr.status, 200u) << addr.body;
    std::string address = addr.json_body["data"]["_id"];
    EXPECT_EQ(svc.post("/api/v1/wallet/withdrawal/addresses", {{"asset", "DOGE"}, {"network", "x"}, {"address", "y"}}, alice.token).status, 400u);
    // Another user cannot use or delete the address.
    EXPECT_EQ(svc.post("/api/v1/wallet/withdrawal/orders", {{"withdrawalAddressId", address}, {"pointsAmount", 1}}, bob.token).status, 404u);
    EXPECT_EQ(svc.call("DELETE", "/api/v1/wallet/withdrawal/addresses/" + address, nullptr, {{"Authorization", "Bearer " + bob.token}}).status, 404u);

    auto order = [&](int64_t points) {
        return svc.post("/api/v1/wallet/withdrawal/orders", {{"withdrawalAddressId", address}, {"pointsAmount", points}}, alice.token);
    };
    // One point above the balance. The refusal must freeze nothing, or the figures below would be
    // off.
    EXPECT_EQ(order(1001).status, 400u);
    auto kept = order(300);
    auto back = order(200);
    ASSERT_EQ(kept.status, 200u) << kept.body;
    // Creating an order moves its points from available to frozen at once: 1000 - 300 - 200 leaves
    // 500, with 300 + 200 frozen.
    EXPECT_EQ(balance(alice)["balance"], 500);
    EXPECT_EQ(balance(alice)["frozenBalance"], 500);

    EXPECT_EQ(svc.post("/__test/wallet/orders/" + kept.json_body["data"]["_id"].get<std::string>() + "/execute", {{"txHash", "0xabc"}}).status, 200u);
    EXPECT_EQ(svc.post("/__test/wallet/orders/" + back.json_body["data"]["_id"].get<std::string>() + "/reject", {{"reason", "bad address"}}).status, 200u);
    // A rejected order cannot be executed later; its points have already gone back.
    EXPECT_EQ(svc.post("/__test/wallet/orders/" + back.json_body["data"]["_id"].get<std::string>() + "/execute", json::object()).status, 409u);
    // Executing the first order uses up its 300 frozen points, and rejecting the second returns
    // its 200: 500 + 200 = 700, with nothing left frozen.
    EXPECT_EQ(balance(alice)["balance"], 700);
    EXPECT_EQ(balance(alice)["frozenBalance"], 0);
    json orders = svc.get("/api/v1/wallet/withdrawal/orders", alice.token).json_body["data"]["orders"];
    ASSERT_EQ(orders.size(), 2u);
    // Newest first again: the rejected order was made second.
    EXPECT_EQ(orders[0]["status"], "rejected");
    EXPECT_EQ(orders[0]["rejectReason"], "bad address");
    EXPECT_EQ(orders[1]["txHash"], "0xabc");
}
