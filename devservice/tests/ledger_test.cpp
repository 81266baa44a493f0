// The ledger under races and long random runs: two connections claiming the last share, and the
// sum over all accounts and unclaimed packets staying what came in minus what went out.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "store_redpackets.hpp"
#include "store_sms.hpp"
#include "store_wallet.hpp"
#include "test_support.hpp"

using namespace velnor::ds;
using velnor::ds::testing::make_temp_dir;

namespace {

// One service-side connection to the data file, as each server thread would hold.
struct Side {
    // Members are built in the order they are declared, not the order of this list. `clock` and
    // `db` must stay above `ledger`, and `ledger` above the two stores that take it.
    explicit Side(const std::filesystem::path& file) : db(file), ledger(db, clock), packets(ledger), sms(ledger) {}
    Clock clock;
    Db db;
    Ledger ledger;
    RedPacketStore packets;
    SmsStore sms;
};

// `amount` is the whole sum for a lucky packet but the size of one share for a fixed one: 10 with
// 3 shares totals 10 when lucky and 30 when fixed.
NewRedPacket group_packet(const std::string& sender, const std::string& type, int64_t amount, int64_t count,
                          const std::string& key) {
    NewRedPacket p;
    p.sender_id = sender;
    p.conversation_id = "c1";
    p.scene = "group";
    p.type = type;
    p.count = count;
    p.amount = amount;
    p.total_amount = type == "lucky" ? amount : amount * count;
    // The key also serves as the fingerprint, so a caller that wants a new packet must pass a new
    // key.
    p.idempotency_key = key;
    p.fingerprint = key;
    return p;
}

class Ledgers : public ::testing::Test {
  protected:
    // Each `Side` is a local of the test body, so its connection is closed before the directory is
    // removed here.
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir = make_temp_dir();
    // Built from `dir`, which must therefore stay declared first.
    std::filesystem::path file = dir / "ds.sqlite";
};

}  // namespace

TEST(LuckySplit, EveryShareIsAtLeastOneAndTheySumToTheTotal) {
    // {5, 5} and {7, 1} are the forced cases: five shares of 1, and a single share of 7.
    for (auto [total, count] : std::vector<std::pair<int64_t, int64_t>>{{10, 3}, {5, 5}, {1000, 100}, {7, 1}, {1'000'000, 2}}) {
        for (int round = 0; round < 50; ++round) {
            auto shares = split_lucky(total, count);
            ASSERT_EQ(static_cast<int64_t>(shares.size()), count);
            int64_t sum = 0;
            for (auto s : shares) {
                ASSERT_GE(s, 1);
                sum += s;
            }
            ASSERT_EQ(sum, total);
        }
    }
}

TEST_F(Ledgers, OfTwoConnectionsClaimingTheLastShareOneWins) {
    // Two connections to one file, so the race is between separate stores and not within one
    // object.
    Side a(file), b(file);
    // Exactly enough for the 20 packets of one 5-point share, so the sender must end at 0.
    a.ledger.credit("sender", 100);
    for (int round = 0; round < 20; ++round) {
        auto [packet, fresh] = a.packets.create(group_packet("sender", "fixed", 5, 1, "k" + std::to_string(round)));
        ASSERT_TRUE(fresh);
        std::atomic<int> won{0}, refused{0};
        // Runs inside a thread, where an escaping exception would end the whole process, so the
        // loser's ApiError is caught and counted here. The loser must see a conflict, 409.
        auto claim = [&](Side& side, const std::string& user) {
            try {
                side.packets.claim(packet.id, user);
                ++won;
            } catch (const ApiError& e) {
                EXPECT_EQ(e.status, 409u) << e.message;
                ++refused;
            }
        };
        std::thread t1([&] { claim(a, "u1"); });
        std::thread t2([&] { claim(b, "u2"); });
        t1.join();
        t2.join();
        ASSERT_EQ(won.load(), 1);
        ASSERT_EQ(refused.load(), 1);
    }
    // Which user wins a round is open, so only the sum is fixed: 20 rounds of 5 points.
    EXPECT_EQ(a.ledger.account("u1").first + a.ledger.account("u2").first, 100);
    EXPECT_EQ(a.ledger.account("sender").first, 0);
}

TEST_F(Ledgers, ARefundHappensOnceAndTheSenderNeverClaims) {
    Side s(file);
    s.ledger.credit("sender", 10);
    auto [packet, fresh] = s.packets.create(group_packet("sender", "lucky", 10, 3, "k"));
    // Refused while all three shares are still free, so the reason is who asks, not an empty
    // packet.
    EXPECT_THROW(s.packets.claim(packet.id, "sender"), ApiError);
    auto claimed = s.packets.claim(packet.id, "u1");
    EXPECT_THROW(s.packets.claim(packet.id, "u1"), ApiError);
    // The share varies: with 10 points in three shares of at least 1 it lies between 1 and 8. The
    // refund is therefore checked against it; a share of 4 leaves the sender with 6.
    int64_t got = claimed.claims.at(0).amount;
    EXPECT_FALSE(s.packets.refund_if_expired(packet.id));  // not yet due
    s.packets.expire_now(packet.id);
    EXPECT_TRUE(s.packets.refund_if_expired(packet.id));
    // A repeated refund answers false instead of throwing, and the balance below shows that
    // nothing was paid twice.
    EXPECT_FALSE(s.packets.refund_if_expired(packet.id));
    EXPECT_THROW(s.packets.claim(packet.id, "u2"), ApiError);
    EXPECT_EQ(s.ledger.account("sender").first, 10 - got);
    EXPECT_EQ(s.packets.find(packet.id)->status, "refunded");
    EXPECT_EQ(s.packets.held_total(), 0);
}

TEST_F(Ledgers, AThousandRandomOperationsKeepEveryPoint) {
    Side s(file);
    // The fixed seed makes the draws of this test repeat from run to run with the same standard
    // library.
    std::mt19937 rng(12345);
    // Yields 0 to n - 1, so n must be at least 1; the cases below check for empty lists before
    // drawing from them.
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    const std::vector<std::string> users = {"u0", "u1", "u2", "u3", "u4"};
    auto any_user = [&] { return users[pick(static_cast<int>(users.size()))]; };
    WalletOrders orders(s.ledger);
    std::map<std::string, std::string> address_of;
    for (const auto& u : users) address_of[u] = orders.add_address(u, "USDT", "TRC20", "T" + u, "")["_id"];
    std::vector<std::string> withdrawals, packets, numbers;
    // `entered` and `left` are the test's own books, compared with the database after every
    // operation.
    int64_t entered = 0, left = 0, refusals = 0;

    for (int op = 0; op < 1000; ++op) {
        std::string u = any_user();
        int64_t amount = std::uniform_int_distribution<int64_t>(1, 400)(rng);
        try {
            switch (pick(10)) {
                case 0:
                    s.ledger.credit(u, amount);
                    // Counted after the call, so a refused operation throws past this line and
                    // leaves the books alone. The other cases keep the same order.
                    entered += amount;
                    break;
                case 1:
                    // Only 50 keys are in use, so they come up again with the same or another
                    // amount. Transfers stay between users and touch neither book.
                    s.ledger.transfer(u, any_user(), amount, "", "t" + std::to_string(pick(50)), std::to_string(amount));
                    break;
                case 2:
                    // Not yet counted in `left`: until the order is executed its points are still
                    // in the account's balance or frozen sum.
                    withdrawals.push_back(orders.create_withdrawal(u, address_of[u], amount)["_id"]);
                    break;
                case 3: {
                    if (withdrawals.empty()) break;
                    std::string id = withdrawals[pick(static_cast<int>(withdrawals.size()))];
                    // Read before the order is settled, and only while it is pending; an order
                    // settled earlier gives 0.
                    auto st = s.ledger.db().prepare("SELECT points FROM withdrawal_orders WHERE id = ? AND status = 'pending'");
                    st.bind(1, id);
                    int64_t points = st.step() ? st.integer(0) : 0;
                    // Only an execution that returns true takes points out. The comma expression
                    // makes a rejection yield false, since its points stay with the user.
                    if (pick(2) ? orders.execute_withdrawal(id, "0x") : (orders.reject_withdrawal(id, "no"), false)) left += points;
                    break;
                }
                case 4:
                case 5: {
                    bool lucky = pick(2);
                    // A fixed share is 1 to 41 points after the integer division, so four shares
                    // cost at most 164.
                    auto made = s.packets.create(group_packet(u, lucky ? "lucky" : "fixed", lucky ? amount : 1 + amount / 10,
                                                              1 + pick(4), "p" + std::to_string(op)));
                    packets.push_back(made.first.id);
                    break;
                }
                case 6:
                case 7:
                    // The user may be the sender or have claimed before; such refusals are part of
                    // the mix.
                    if (!packets.empty()) s.packets.claim(packets[pick(static_cast<int>(packets.size()))], u);
                    break;
                case 8:
                    if (!packets.empty()) {
                        std::string id = packets[pick(static_cast<int>(packets.size()))];
                        // A refund pays nothing before the packet is due. It moves held points
                        // back to the sender, so neither book changes.
                        s.packets.expire_now(id);
                        s.packets.refund_if_expired(id);
                    }
                    break;
                case 9: {
                    const auto& countries = SmsStore::countries();
                    const auto& c = countries[pick(static_cast<int>(countries.size()))];
                    if (numbers.empty() || pick(2)) {
                        numbers.push_back(s.sms.rent(u, c.code, "").id);
                        left += c.price;
                    } else {
                        auto n = s.sms.number(u, numbers[pick(static_cast<int>(numbers.size()))]);
                        // The number may belong to another user. This leaves the switch, not the
                        // loop, so the sum is still checked.
                        if (!n) break;
                        s.sms.renew(u, n->id);
                        left += SmsStore::country(n->country_code)->price;
                    }
                    break;
                }
            }
        } catch (const ApiError&) {
            ++refusals;  // refused movements must change nothing
        }
        // COALESCE covers the time before any account exists, when SUM gives NULL. For example, a
        // credit of 100 and a packet of 40 leave 60 in accounts and 40 held, still 100.
        auto st = s.ledger.db().prepare("SELECT COALESCE(SUM(balance + frozen), 0) FROM wallet_accounts");
        st.step();
        ASSERT_EQ(st.integer(0) + s.packets.held_total(), entered - left) << "after operation " << op;
    }
    // These two show that the run met refusals and outgoing points, so the sum was not kept by
    // idleness.
    EXPECT_GT(refusals, 0);
    EXPECT_GT(left, 0);
    // `left` mixes withdrawals with number charges; taking off the executed withdrawals leaves
    // what the number store must report.
    EXPECT_EQ(s.sms.charged_total(), left - [&] {
        auto st = s.ledger.db().prepare("SELECT COALESCE(SUM(amount), 0) FROM wallet_transactions WHERE biz_type = 'points_withdraw_execute'");
        st.step();
        return st.integer(0);
    }());
}
