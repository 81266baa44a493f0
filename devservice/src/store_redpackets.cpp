/*
 * Turns a ledger debit into a packet row with shares cut in advance, hands the shares out in
 * position order, and posts what is left back to the sender after expiry. The methods create,
 * claim and refund_if_expired pair their table writes with a ledger post inside one Transaction on
 * the ledger's own Db, so points and packet state change together. A packet starts as pending and
 * leaves that status for claimed, refunded or expired. The ids that due lists are the ones
 * refund_if_expired can settle.
 */
#include "store_redpackets.hpp"

#include <random>

#include "ids.hpp"

namespace velnor::ds {

namespace {
// The CHECKs on remaining_count and remaining_amount stop a claim from taking more than the packet
// holds. The index on (status, expires_at) serves the query in due.
const std::vector<Migration> kSteps = {
    {1, R"SQL(
CREATE TABLE red_packets(
  id TEXT PRIMARY KEY,
  sender_id TEXT NOT NULL,
  conversation_id TEXT NOT NULL,
  scene TEXT NOT NULL,
  type TEXT NOT NULL,
  peer_id TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'pending',
  amount INTEGER NOT NULL,
  total_amount INTEGER NOT NULL CHECK(total_amount > 0),
  count INTEGER NOT NULL CHECK(count > 0),
  remaining_count INTEGER NOT NULL CHECK(remaining_count >= 0),
  remaining_amount INTEGER NOT NULL CHECK(remaining_amount >= 0),
  refunded_amount INTEGER NOT NULL DEFAULT 0,
  cover_text TEXT NOT NULL DEFAULT '',
  message_id TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL);
CREATE INDEX red_packets_due ON red_packets(status, expires_at);
CREATE TABLE red_packet_shares(
  packet_id TEXT NOT NULL REFERENCES red_packets(id),
  position INTEGER NOT NULL,
  amount INTEGER NOT NULL CHECK(amount > 0),
  PRIMARY KEY(packet_id, position));
CREATE TABLE red_packet_claims(
  id TEXT PRIMARY KEY,
  packet_id TEXT NOT NULL REFERENCES red_packets(id),
  user_id TEXT NOT NULL,
  position INTEGER NOT NULL,
  amount INTEGER NOT NULL,
  claimed_at INTEGER NOT NULL,
  UNIQUE(packet_id, user_id),
  UNIQUE(packet_id, position));
)SQL"},
};

constexpr const char* kColumns =
    "id, sender_id, conversation_id, scene, type, peer_id, status, amount, total_amount, count, "
    "remaining_count, remaining_amount, refunded_amount, cover_text, message_id, created_at, expires_at";

// Reads by index, so the numbers must follow the order of kColumns; a column added there shifts
// the ones after it. The claims list stays empty here and is filled by find.
RedPacketRow row_of(Statement& st) {
    RedPacketRow r;
    r.id = st.text(0);
    r.sender_id = st.text(1);
    r.conversation_id = st.text(2);
    r.scene = st.text(3);
    r.type = st.text(4);
    r.peer_id = st.text(5);
    r.status = st.text(6);
    r.amount = st.integer(7);
    r.total_amount = st.integer(8);
    r.count = st.integer(9);
    r.remaining_count = st.integer(10);
    r.remaining_amount = st.integer(11);
    r.refunded_amount = st.integer(12);
    r.cover_text = st.text(13);
    r.message_id = st.text(14);
    r.created_at = st.integer(15);
    r.expires_at = st.integer(16);
    return r;
}
}  // namespace

// Example with total 10 and count 3: the first draw is from 1 to min(10 - 2, 2 * 10 / 3) = 6. If
// it gives 6, 4 are left and the second draw is from 1 to min(4 - 1, 2 * 4 / 2) = 3, so the last
// share still gets at least 1.
std::vector<int64_t> split_lucky(int64_t total, int64_t count) {
    thread_local std::mt19937_64 rng{std::random_device{}()};
    std::vector<int64_t> out;
    int64_t left = total;
    for (int64_t i = count; i > 1; --i) {
        // At least 1, and enough left for the others; at most twice the mean of what is left.
        int64_t most = std::min(left - (i - 1), std::max<int64_t>(1, 2 * left / i));
        int64_t share = std::uniform_int_distribution<int64_t>(1, most)(rng);
        out.push_back(share);
        left -= share;
    }
    // The last share is whatever remains, which makes the sum exactly total. With count 1 the loop
    // is skipped and this is the whole amount.
    out.push_back(left);
    // The range of a draw depends on the draws before it; shuffling keeps a share's position from
    // showing when it was drawn.
    std::shuffle(out.begin(), out.end(), rng);
    return out;
}

RedPacketStore::RedPacketStore(Ledger& ledger) : ledger_(ledger) { migrate(ledger_.db(), "red_packets", kSteps); }

std::optional<RedPacketRow> RedPacketStore::find(const std::string& id) {
    Db& db = ledger_.db();
    auto st = db.prepare(std::string("SELECT ") + kColumns + " FROM red_packets WHERE id = ?");
    st.bind(1, id);
    if (!st.step()) return std::nullopt;
    RedPacketRow r = row_of(st);
    // Positions are given out in claim order, so this lists the claims from first to last.
    auto c = db.prepare("SELECT id, user_id, amount, claimed_at FROM red_packet_claims WHERE packet_id = ? ORDER BY position");
    c.bind(1, id);
    while (c.step()) r.claims.push_back({c.text(0), c.text(1), c.integer(2), c.integer(3)});
    return r;
}

// Fixed packets need total_amount == amount * count from the caller: the debit and the remaining
// amount use the total, while the shares use amount.
std::pair<RedPacketRow, bool> RedPacketStore::create(const NewRedPacket& p) {
    Db& db = ledger_.db();
    std::string id;
    {
        Transaction tx(db);
        // The lookup sits in the same transaction as the debit and the remember call below, so a
        // repeated key finds the earlier packet before anything is charged again.
        if (auto earlier = ledger_.replay(p.sender_id, "redpacket", p.idempotency_key, p.fingerprint)) {
            tx.commit();
            auto found = find((*earlier)["id"].get<std::string>());
            if (!found) throw ApiError{500, "红包记录缺失", "PACKET_MISSING"};
            return {*found, false};
        }
        id = new_id(ledger_.clock().seconds());
        int64_t now = ledger_.clock().millis();
        ledger_.post(p.sender_id, -p.total_amount, 0, {"consume", "redpacket_send", p.total_amount, "", id});
        // Three of the 17 columns are literals: status, refunded_amount and message_id. The 14
        // binds therefore do not line up with the column numbers. Remaining count and amount start
        // equal to the full count and total.
        db.prepare(std::string("INSERT INTO red_packets(") + kColumns +
                   ") VALUES(?, ?, ?, ?, ?, ?, 'pending', ?, ?, ?, ?, ?, 0, ?, '', ?, ?)")
            .bind(1, id)
            .bind(2, p.sender_id)
            .bind(3, p.conversation_id)
            .bind(4, p.scene)
            .bind(5, p.type)
            .bind(6, p.peer_id)
            .bind(7, p.amount)
            .bind(8, p.total_amount)
            .bind(9, p.count)
            .bind(10, p.count)
            .bind(11, p.total_amount)
            .bind(12, p.cover_text)
            .bind(13, now)
            .bind(14, now + kLifetimeMillis)
            .run();
        // Positions start at 0 because claim computes the next one as count - remaining_count.
        std::vector<int64_t> shares =
            p.type == "lucky" ? split_lucky(p.total_amount, p.count) : std::vector<int64_t>(p.count, p.amount);
        for (size_t i = 0; i < shares.size(); ++i) {
            db.prepare("INSERT INTO red_packet_shares(packet_id, position, amount) VALUES(?, ?, ?)")
                .bind(1, id)
                .bind(2, static_cast<int64_t>(i))
                .bind(3, shares[i])
                .run();
        }
        ledger_.remember(p.sender_id, "redpacket", p.idempotency_key, p.fingerprint, json{{"id", id}});
        tx.commit();
    }
    return {*find(id), true};
}

// A new packet has an empty message_id; this fills it in afterwards. An unknown id changes no row.
void RedPacketStore::set_message(const std::string& id, const std::string& message_id) {
    ledger_.db().prepare("UPDATE red_packets SET message_id = ? WHERE id = ?").bind(1, message_id).bind(2, id).run();
}

// The order of the checks decides which error a user sees: someone who already claimed gets
// ALREADY_CLAIMED even when the packet has since expired or run out.
RedPacketRow RedPacketStore::claim(const std::string& id, const std::string& user_id) {
    Db& db = ledger_.db();
    {
        Transaction tx(db);
        auto st = db.prepare(std::string("SELECT ") + kColumns + " FROM red_packets WHERE id = ?");
        st.bind(1, id);
        if (!st.step()) throw ApiError{404, "红包不存在", "NOT_FOUND"};
        RedPacketRow p = row_of(st);
        if (p.sender_id == user_id) throw ApiError{403, "不能领取自己发的红包", "SENDER_CANNOT_CLAIM"};
        if (p.scene != "group" && p.peer_id != user_id) throw ApiError{403, "这个红包不是发给你的", "NOT_RECIPIENT"};
        auto mine = db.prepare("SELECT 1 FROM red_packet_claims WHERE packet_id = ? AND user_id = ?");
        mine.bind(1, id).bind(2, user_id);
        if (mine.step()) throw ApiError{409, "你已领取过这个红包", "ALREADY_CLAIMED"};
        // Covers a packet whose time is up but which refund_if_expired has not settled yet; the
        // next line covers the settled ones.
        if (p.status == "pending" && p.expires_at <= ledger_.clock().millis()) throw ApiError{410, "红包已过期", "EXPIRED"};
        if (p.status == "expired" || p.status == "refunded") throw ApiError{410, "红包已过期", "EXPIRED"};
        if (p.status != "pending" || p.remaining_count <= 0) throw ApiError{409, "红包已被领完", "FULLY_CLAIMED"};
        // The number of shares already taken is the next free position: with count 5 and
        // remaining_count 3, positions 0 and 1 are gone and this is 2.
        int64_t position = p.count - p.remaining_count;
        auto share = db.prepare("SELECT amount FROM red_packet_shares WHERE packet_id = ? AND position = ?");
        share.bind(1, id).bind(2, position);
        if (!share.step()) throw ApiError{500, "红包份额缺失", "SHARE_MISSING"};
        int64_t amount = share.integer(0);
        db.prepare(
              "INSERT INTO red_packet_claims(id, packet_id, user_id, position, amount, claimed_at) "
              "VALUES(?, ?, ?, ?, ?, ?)")
            .bind(1, new_id(ledger_.clock().seconds()))
            .bind(2, id)
            .bind(3, user_id)
            .bind(4, position)
            .bind(5, amount)
            .bind(6, ledger_.clock().millis())
            .run();
        // SQL evaluates the right-hand sides on the row as it was before the update, so
        // remaining_count = 1 in the CASE means that this claim takes the last share.
        db.prepare(
              "UPDATE red_packets SET remaining_count = remaining_count - 1, remaining_amount = remaining_amount - ?, "
              "status = CASE WHEN remaining_count = 1 THEN 'claimed' ELSE status END WHERE id = ?")
            .bind(1, amount)
            .bind(2, id)
            .run();
        ledger_.post(user_id, amount, 0, {"recharge", "redpacket_receive", amount, "", id});
        tx.commit();
    }
    return *find(id);
}

// Reads the row again inside the transaction, so an id from an older due list that has been
// claimed out or settled meanwhile gives false and moves no points.
bool RedPacketStore::refund_if_expired(const std::string& id) {
    Db& db = ledger_.db();
    Transaction tx(db);
    auto st = db.prepare(std::string("SELECT ") + kColumns + " FROM red_packets WHERE id = ?");
    st.bind(1, id);
    if (!st.step()) return false;
    RedPacketRow p = row_of(st);
    if (p.status != "pending" || p.expires_at > ledger_.clock().millis()) return false;
    if (p.remaining_amount > 0) {
        // The assignment to refunded_amount sees the old remaining_amount, although the same
        // statement sets that to 0. The post below uses the value read into p before the update.
        db.prepare("UPDATE red_packets SET status = 'refunded', refunded_amount = remaining_amount, remaining_amount = 0 WHERE id = ?")
            .bind(1, id)
            .run();
        ledger_.post(p.sender_id, p.remaining_amount, 0, {"refund", "redpacket_refund", p.remaining_amount, "", id});
    } else {
        db.prepare("UPDATE red_packets SET status = 'expired' WHERE id = ?").bind(1, id).run();
    }
    tx.commit();
    return true;
}

// Setting the expiry to the current time is enough, since claim, due and refund_if_expired treat a
// packet as expired when expires_at equals now.
void RedPacketStore::expire_now(const std::string& id) {
    ledger_.db().prepare("UPDATE red_packets SET expires_at = ? WHERE id = ?").bind(1, ledger_.clock().millis()).bind(2, id).run();
}

std::vector<std::string> RedPacketStore::due() {
    auto st = ledger_.db().prepare("SELECT id FROM red_packets WHERE status = 'pending' AND expires_at <= ?");
    st.bind(1, ledger_.clock().millis());
    std::vector<std::string> out;
    while (st.step()) out.push_back(st.text(0));
    return out;
}

// COALESCE turns the NULL that SUM gives over no rows into 0, and an aggregate query yields one
// row even then.
int64_t RedPacketStore::held_total() {
    auto st = ledger_.db().prepare("SELECT COALESCE(SUM(remaining_amount), 0) FROM red_packets WHERE status = 'pending'");
    st.step();
    return st.integer(0);
}

}  // namespace velnor::ds
