/*
 * Keeps points balances in SQLite, with a history row for each change. Balance changes go through
 * post, which reads the account, rejects a change that would take either amount below zero, then
 * writes the new totals and a history row. It opens no transaction itself: credit and transfer
 * wrap it in one, so the totals it read still hold when it writes. transfer also uses replay
 * before posting and remember after it, so a repeated request gets the stored answer instead of
 * moving points twice. The reading methods build JSON for the balance, monthly sums and paged
 * history.
 */
#include "store_wallet.hpp"

#include <cmath>
#include <ctime>

#include "ids.hpp"
#include "store_inbox.hpp"

namespace velnor::ds {

namespace {
// The CHECK constraints back up the tests in post: neither balance nor frozen can be stored below
// zero. A transaction amount is positive in both directions, so type tells whether points came in
// or went out. UNIQUE(user_id, scope, key) allows one remembered answer per user, operation and
// request key.
const std::vector<Migration> kSteps = {
    {1, R"SQL(
CREATE TABLE wallet_accounts(
  user_id TEXT PRIMARY KEY,
  balance INTEGER NOT NULL DEFAULT 0 CHECK(balance >= 0),
  frozen INTEGER NOT NULL DEFAULT 0 CHECK(frozen >= 0));
CREATE TABLE wallet_transactions(
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL,
  type TEXT NOT NULL,
  biz_type TEXT NOT NULL,
  status TEXT NOT NULL,
  amount INTEGER NOT NULL CHECK(amount > 0),
  balance_before INTEGER NOT NULL,
  balance_after INTEGER NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  reference TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL);
CREATE INDEX wallet_transactions_user ON wallet_transactions(user_id, created_at);
CREATE TABLE wallet_idempotency(
  user_id TEXT NOT NULL,
  scope TEXT NOT NULL,
  key TEXT NOT NULL,
  fingerprint TEXT NOT NULL,
  answer TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  UNIQUE(user_id, scope, key));
CREATE TABLE recharge_channels(
  id TEXT PRIMARY KEY,
  asset TEXT NOT NULL,
  network TEXT NOT NULL,
  deposit_address TEXT NOT NULL,
  memo_hint TEXT NOT NULL DEFAULT '',
  points_per_unit INTEGER NOT NULL DEFAULT 0,
  rate_description TEXT NOT NULL DEFAULT '',
  limit_summary TEXT NOT NULL DEFAULT '',
  position INTEGER NOT NULL);
CREATE TABLE recharge_orders(
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL,
  channel_id TEXT NOT NULL,
  onchain_amount TEXT NOT NULL,
  memo TEXT NOT NULL DEFAULT '',
  proof_file_id TEXT NOT NULL,
  user_note TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'pending',
  points INTEGER NOT NULL DEFAULT 0,
  reject_reason TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL);
CREATE INDEX recharge_orders_user ON recharge_orders(user_id, created_at);
CREATE TABLE withdrawal_addresses(
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL,
  asset TEXT NOT NULL,
  network TEXT NOT NULL,
  address TEXT NOT NULL,
  label TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL);
CREATE TABLE withdrawal_orders(
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL,
  asset TEXT NOT NULL,
  network TEXT NOT NULL,
  address TEXT NOT NULL,
  points INTEGER NOT NULL CHECK(points > 0),
  status TEXT NOT NULL DEFAULT 'pending',
  reject_reason TEXT NOT NULL DEFAULT '',
  tx_hash TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL);
CREATE INDEX withdrawal_orders_user ON withdrawal_orders(user_id, created_at);
INSERT INTO recharge_channels VALUES
  ('5f0000000000000000000001', 'USDT', 'TRC20', 'TQ7v1S9dWb8k3YbQ4JxR2mFzN6pLhC5aEu', '', 100, '1 USDT = 100 积分', '单笔限额 10–10,000 USDT', 1),
  ('5f0000000000000000000002', 'USDT', 'ERC20', '0x3f9a7C21b04dE8a51F6c9B2e7D4a0c8E15b6F923', '', 100, '1 USDT = 100 积分', '', 2),
  ('5f0000000000000000000003', 'BTC', 'Bitcoin', 'bc1q9h6x7k2m4t8v3n5p0r7s2w4y6z8a0c2e4g6j8', '转账备注填写你的用户名', 0, '人工核定积分，单笔限额 0.001 BTC 起', '', 3);
)SQL"},
};

// With exceptions turned off, text that is not valid JSON gives a discarded value instead of
// throwing.
json answer_of(const std::string& text) { return json::parse(text, nullptr, false); }

// Reads columns by position, so the statement must select kTxColumns in its order; index 9 is
// created_at.
json tx_json(Statement& st) {
    json out = {{"_id", st.text(0)},        {"type", st.text(1)},
                {"bizType", st.text(2)},    {"status", st.text(3)},
                {"amount", st.integer(4)},  {"balanceBefore", st.integer(5)},
                {"balanceAfter", st.integer(6)},
                {"createdAt", iso_millis(st.integer(9))}};
    out["id"] = out["_id"];
    // Empty text means not set, so the key is left out rather than sent as an empty string.
    if (!st.text(7).empty()) out["description"] = st.text(7);
    if (!st.text(8).empty()) out["reference"] = st.text(8);
    return out;
}

// The order is shared by the selects, the indexes in tx_json and the insert in post; change them
// together.
constexpr const char* kTxColumns =
    "id, type, biz_type, status, amount, balance_before, balance_after, description, reference, "
    "created_at";

// The first millisecond of the current month (UTC).
int64_t month_start_millis(int64_t now_millis) {
    std::time_t t = static_cast<std::time_t>(now_millis / 1000);
    std::tm tm{};
    gmtime_r(&t, &tm);
    tm.tm_mday = 1;
    tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
    // timegm reads the fields as UTC, matching gmtime_r; mktime would shift the result by the
    // local time zone. The 15th at 10:20:30 becomes the 1st at 00:00:00.
    return static_cast<int64_t>(timegm(&tm)) * 1000;
}
}  // namespace

// Accepts a whole number from 1 to max, also when written as a float: 5.0 gives 5, while 5.5, 0
// and the string "5" give nullopt.
std::optional<int64_t> points_of(const json& v, int64_t max) {
    int64_t n = 0;
    if (v.is_number_integer()) {
        // An unsigned value too large for int64_t turns negative here and is then refused by the n
        // < 1 test.
        n = v.get<int64_t>();
    } else if (v.is_number_float()) {
        double d = v.get<double>();
        // The 1e15 bound keeps the cast below within int64_t and in the range where a double holds
        // whole numbers exactly.
        if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 1e15) return std::nullopt;
        n = static_cast<int64_t>(d);
    } else {
        return std::nullopt;
    }
    if (n < 1 || n > max) return std::nullopt;
    return n;
}

Ledger::Ledger(Db& db, const Clock& clock) : db_(db), clock_(clock) { migrate(db_, "wallet", kSteps); }

std::pair<int64_t, int64_t> Ledger::account(const std::string& user_id) {
    auto st = db_.prepare("SELECT balance, frozen FROM wallet_accounts WHERE user_id = ?");
    st.bind(1, user_id);
    // A user without a row counts as having zero of both; the row is first created by post.
    if (!st.step()) return {0, 0};
    return {st.integer(0), st.integer(1)};
}

// The deltas are signed, while e.amount is the positive figure shown in the history. Crediting 50
// to a balance of 120 records amount 50, before 120, after 170. A frozen delta changes the account
// but has no column of its own in the history row. Both checks throw before anything is written.
json Ledger::post(const std::string& user_id, int64_t balance_delta, int64_t frozen_delta,
                  const LedgerEntry& e) {
    auto [balance, frozen] = account(user_id);
    if (balance + balance_delta < 0) throw ApiError{400, "余额不足", "INSUFFICIENT_BALANCE"};
    if (frozen + frozen_delta < 0) throw ApiError{400, "冻结积分不足", "INSUFFICIENT_FROZEN"};
    // Stores absolute totals worked out from the read above, not increments.
    db_.prepare(
           "INSERT INTO wallet_accounts(user_id, balance, frozen) VALUES(?, ?, ?) "
           "ON CONFLICT(user_id) DO UPDATE SET balance = excluded.balance, frozen = excluded.frozen")
        .bind(1, user_id)
        .bind(2, balance + balance_delta)
        .bind(3, frozen + frozen_delta)
        .run();
    std::string id = new_id(clock_.seconds());
    // The status is a literal, so from amount onwards the bind numbers are one lower than the
    // column positions.
    db_.prepare(std::string("INSERT INTO wallet_transactions(") + kTxColumns +
                ", user_id) VALUES(?, ?, ?, 'completed', ?, ?, ?, ?, ?, ?, ?)")
        .bind(1, id)
        .bind(2, e.type)
        .bind(3, e.biz_type)
        .bind(4, e.amount)
        .bind(5, balance)
        .bind(6, balance + balance_delta)
        .bind(7, e.description)
        .bind(8, e.reference)
        .bind(9, clock_.millis())
        .bind(10, user_id)
        .run();
    return {{"_id", id}, {"balanceAfter", balance + balance_delta}};
}

std::optional<json> Ledger::replay(const std::string& user_id, const std::string& scope,
                                   const std::string& key, const std::string& fingerprint) {
    auto st = db_.prepare(
        "SELECT fingerprint, answer FROM wallet_idempotency WHERE user_id = ? AND scope = ? AND key = ?");
    st.bind(1, user_id).bind(2, scope).bind(3, key);
    if (!st.step()) return std::nullopt;
    // The same key with a different fingerprint is another operation, so returning the old answer
    // would mislead the caller.
    if (st.text(0) != fingerprint) {
        throw ApiError{409, "该请求标识已用于另一笔操作", "IDEMPOTENCY_KEY_REUSED"};
    }
    return answer_of(st.text(1));
}

// A plain insert: a second one for the same user, scope and key breaks the UNIQUE constraint, so
// call replay first.
void Ledger::remember(const std::string& user_id, const std::string& scope, const std::string& key,
                      const std::string& fingerprint, const json& answer) {
    db_.prepare(
           "INSERT INTO wallet_idempotency(user_id, scope, key, fingerprint, answer, created_at) "
           "VALUES(?, ?, ?, ?, ?, ?)")
        .bind(1, user_id)
        .bind(2, scope)
        .bind(3, key)
        .bind(4, fingerprint)
        .bind(5, answer.dump())
        .bind(6, clock_.millis())
        .run();
}

json Ledger::balance_json(const std::string& user_id) {
    auto [balance, frozen] = account(user_id);
    return {{"balance", balance}, {"frozenBalance", frozen}, {"currency", "积分"}};
}

// Sums the current UTC month. Transfers count too, since they are posted as consume for the sender
// and recharge for the receiver. COALESCE turns the NULL sum of no matching rows into 0.
json Ledger::stats(const std::string& user_id) {
    auto st = db_.prepare(
        "SELECT COALESCE(SUM(CASE WHEN type IN ('recharge', 'refund') THEN amount END), 0), "
        "COALESCE(SUM(CASE WHEN type = 'consume' THEN amount END), 0) "
        "FROM wallet_transactions WHERE user_id = ? AND created_at >= ?");
    st.bind(1, user_id).bind(2, month_start_millis(clock_.millis()));
    // An aggregate without GROUP BY yields one row even when nothing matches.
    st.step();
    return {{"income", st.integer(0)}, {"expense", st.integer(1)}};
}

std::pair<std::vector<json>, int64_t> Ledger::transactions(const std::string& user_id, int64_t page,
                                                          int64_t limit, const std::string& type) {
    // Shared by the count and the page so that both filter alike. An empty type matches all types;
    // the numbered parameters let one bind serve both uses.
    std::string where = " FROM wallet_transactions WHERE user_id = ?1 AND (?2 = '' OR type = ?2)";
    auto count = db_.prepare("SELECT COUNT(*)" + where);
    count.bind(1, user_id).bind(2, type);
    count.step();
    int64_t total = count.integer(0);
    // rowid settles ties within one millisecond, keeping the page order stable.
    auto st = db_.prepare(std::string("SELECT ") + kTxColumns + where +
                          " ORDER BY created_at DESC, rowid DESC LIMIT ?3 OFFSET ?4");
    // Pages start at 1: page 3 with limit 20 skips 40 rows.
    st.bind(1, user_id).bind(2, type).bind(3, limit).bind(4, (page - 1) * limit);
    std::vector<json> out;
    while (st.step()) out.push_back(tx_json(st));
    return {out, total};
}

std::optional<json> Ledger::transaction(const std::string& user_id, const std::string& id) {
    // Matching user_id as well makes another user's transaction look the same as an unknown id.
    auto st = db_.prepare(std::string("SELECT ") + kTxColumns +
                          " FROM wallet_transactions WHERE user_id = ? AND id = ?");
    st.bind(1, user_id).bind(2, id);
    if (!st.step()) return std::nullopt;
    return tx_json(st);
}

json Ledger::credit(const std::string& user_id, int64_t amount) {
    Transaction tx(db_);
    json row = post(user_id, amount, 0, {"recharge", "admin_adjust", amount, "", ""});
    tx.commit();
    return row;
}

json Ledger::transfer(const std::string& from, const std::string& to, int64_t amount,
                      const std::string& remark, const std::string& key,
                      const std::string& fingerprint) {
    Transaction tx(db_);
    // Comes before any posting, so a retry returns the first answer, including the balance as it
    // was then.
    if (auto earlier = replay(from, "transfer", key, fingerprint)) return *earlier;
    // The remark stays out of the rows' descriptions: a description replaces the row's title.
    json out = post(from, -amount, 0, {"consume", "points_transfer_out", amount, "", to});
    // The debit comes first, so a short balance throws before the receiver is touched. Moving 100
    // from 500 to an account with 20 leaves 400 and 120; each row's reference names the other
    // side.
    post(to, amount, 0, {"recharge", "points_transfer_in", amount, "", from});
    json answer = {{"transactionId", out["_id"]}, {"amount", amount}, {"toUserId", to},
                   {"remark", remark}, {"balance", out["balanceAfter"]}};
    // Stored before the commit, so the answer and the movement are saved together.
    remember(from, "transfer", key, fingerprint, answer);
    tx.commit();
    return answer;
}

}  // namespace velnor::ds
