// Recharge and withdrawal orders. A recharge credits its points once, when staff settle it; a
// withdrawal freezes its points at once and either takes them out (executed) or gives them back
// (rejected). The status change and the ledger rows share one transaction, and the status is
// changed only from "pending", so a second decision finds nothing to do.
#include <cmath>

#include "ids.hpp"
#include "store_inbox.hpp"
#include "store_wallet.hpp"

namespace velnor::ds {

namespace {

// Reads the row by position, so the indexes must follow the order of kChannelColumns, the list
// that both channels() and channel() select with.
json channel_json(Statement& st) {
    json out = {{"_id", st.text(0)},           {"asset", st.text(1)},
                {"network", st.text(2)},       {"depositAddress", st.text(3)},
                {"memoHint", st.text(4)},      {"pointsPerUnit", st.integer(5)},
                {"rateDescription", st.text(6)}, {"limitSummary", st.text(7)}};
    out["id"] = out["_id"];
    return out;
}
// A column inserted anywhere but at the end shifts the indexes that channel_json reads after it.
constexpr const char* kChannelColumns =
    "id, asset, network, deposit_address, memo_hint, points_per_unit, rate_description, limit_summary";

// No shared column list here: the SELECT in addresses() must name id, asset, network, address,
// label and created_at in just this order.
json address_json(Statement& st) {
    return {{"_id", st.text(0)},     {"id", st.text(0)},      {"asset", st.text(1)},
            {"network", st.text(2)}, {"address", st.text(3)}, {"label", st.text(4)},
            {"createdAt", iso_millis(st.integer(5))}};
}

json withdrawal_json(Statement& st) {
    json out = {{"_id", st.text(0)},       {"id", st.text(0)},         {"asset", st.text(1)},
                {"network", st.text(2)},   {"address", st.text(3)},    {"pointsAmount", st.integer(4)},
                {"status", st.text(5)},    {"rejectReason", st.text(6)}, {"txHash", st.text(7)},
                {"createdAt", iso_millis(st.integer(8))}};
    return out;
}
// Used by the SELECT in withdrawals(), whose rows withdrawal_json takes by position, and by the
// INSERT in create_withdrawal, whose VALUES follow the same order with user_id added last. A
// change here must be carried into both.
constexpr const char* kWithdrawalColumns =
    "id, asset, network, address, points, status, reject_reason, tx_hash, created_at";

// Expects a COUNT query with a single placeholder for the user. Such a query yields exactly one
// row, holding 0 when nothing matches, so the result of step() needs no check.
int64_t count_of(Db& db, const std::string& sql, const std::string& user_id) {
    auto st = db.prepare(sql);
    st.bind(1, user_id);
    st.step();
    return st.integer(0);
}

}  // namespace

WalletOrders::WalletOrders(Ledger& ledger) : ledger_(ledger) {}

std::vector<json> WalletOrders::channels() {
    auto st = ledger_.db().prepare(std::string("SELECT ") + kChannelColumns +
                                   " FROM recharge_channels ORDER BY position");
    std::vector<json> out;
    while (st.step()) out.push_back(channel_json(st));
    return out;
}

// An unknown id gives nothing, and the callers here carry on without it: recharges() shows the
// bare id, settle_recharge counts the rate as 0.
std::optional<json> WalletOrders::channel(const std::string& id) {
    auto st = ledger_.db().prepare(std::string("SELECT ") + kChannelColumns +
                                   " FROM recharge_channels WHERE id = ?");
    st.bind(1, id);
    if (!st.step()) return std::nullopt;
    return channel_json(st);
}

// Records the order without touching the ledger, so the balance stays as it is until
// settle_recharge. `channel` is the whole object as channel() returns it: only its "_id" is
// stored, while the answer embeds all of it. The amount is kept as text and must begin with a
// number, since std::stod throws otherwise.
json WalletOrders::create_recharge(const std::string& user_id, const json& channel,
                                   const std::string& onchain_amount, const std::string& memo,
                                   const std::string& proof_file_id, const std::string& note) {
    std::string id = new_id(ledger_.clock().seconds());
    int64_t now = ledger_.clock().millis();
    // The insert names no status, so it relies on the table's default being 'pending', the value
    // that settling and rejecting look for.
    ledger_.db()
        .prepare(
            "INSERT INTO recharge_orders(id, user_id, channel_id, onchain_amount, memo, proof_file_id, "
            "user_note, created_at) VALUES(?, ?, ?, ?, ?, ?, ?, ?)")
        .bind(1, id)
        .bind(2, user_id)
        .bind(3, channel["_id"].get<std::string>())
        .bind(4, onchain_amount)
        .bind(5, memo)
        .bind(6, proof_file_id)
        .bind(7, note)
        .bind(8, now)
        .run();
    return {{"_id", id}, {"id", id}, {"channelId", channel}, {"onchainAmount", std::stod(onchain_amount)},
            {"status", "pending"}, {"createdAt", iso_millis(now)}};
}

std::pair<std::vector<json>, int64_t> WalletOrders::recharges(const std::string& user_id, int64_t page,
                                                             int64_t limit) {
    // Counts all of the user's orders, not just this page, so a client can work out the number of
    // pages.
    int64_t total = count_of(ledger_.db(), "SELECT COUNT(*) FROM recharge_orders WHERE user_id = ?", user_id);
    auto st = ledger_.db().prepare(
        "SELECT id, channel_id, onchain_amount, status, points, reject_reason, created_at FROM recharge_orders "
        "WHERE user_id = ? ORDER BY created_at DESC, rowid DESC LIMIT ? OFFSET ?");
    // Pages start at 1: page 3 with a limit of 20 skips (3 - 1) * 20 = 40 rows. Ordering by rowid
    // after created_at keeps orders of the same millisecond in a fixed order between pages.
    st.bind(1, user_id).bind(2, limit).bind(3, (page - 1) * limit);
    std::vector<json> out;
    while (st.step()) {
        // Looked up afresh for each row, so an old order shows the channel as it is now. When the
        // channel is gone, the stored id takes its place and "channelId" is a string instead of an
        // object.
        auto ch = channel(st.text(1));
        out.push_back({{"_id", st.text(0)},
                       {"id", st.text(0)},
                       {"channelId", ch ? *ch : json(st.text(1))},
                       {"onchainAmount", std::stod(st.text(2))},
                       {"status", st.text(3)},
                       {"points", st.integer(4)},
                       {"rejectReason", st.text(5)},
                       {"createdAt", iso_millis(st.integer(6))}});
    }
    return {out, total};
}

bool WalletOrders::settle_recharge(const std::string& id, std::optional<int64_t> points) {
    Db& db = ledger_.db();
    Transaction tx(db);
    // The pending check runs inside the transaction, so no other decision can slip in before the
    // UPDATE below, which therefore tests only the id.
    auto st = db.prepare(
        "SELECT user_id, channel_id, onchain_amount FROM recharge_orders WHERE id = ? AND status = 'pending'");
    st.bind(1, id);
    if (!st.step()) return false;
    std::string user_id = st.text(0);
    // Points given by staff win over the rate. Otherwise std::llround rounds halves away from
    // zero: 0.25 units at a rate of 10 make 2.5, credited as 3 points.
    if (!points) {
        auto ch = channel(st.text(1));
        int64_t rate = ch ? (*ch)["pointsPerUnit"].get<int64_t>() : 0;
        points = static_cast<int64_t>(std::llround(std::stod(st.text(2)) * static_cast<double>(rate)));
    }
    // Catches a staff value below 1, a missing channel (rate 0) and an amount too small for a
    // point: 0.04 units at a rate of 10 make 0.4, rounded to 0. Nothing has been written yet, so
    // the order stays pending and can still be settled with explicit points.
    if (*points < 1) throw ApiError{400, "到账积分必须大于 0", "INVALID_POINTS"};
    db.prepare("UPDATE recharge_orders SET status = 'completed', points = ? WHERE id = ?").bind(1, *points).bind(2, id).run();
    ledger_.post(user_id, *points, 0, {"recharge", "crypto_recharge_settle", *points, "", id});
    tx.commit();
    return true;
}

// A single UPDATE guarded by the status is enough: creating the order moved no points, so there is
// nothing to give back and no ledger row to write.
bool WalletOrders::reject_recharge(const std::string& id, const std::string& reason) {
    ledger_.db()
        .prepare("UPDATE recharge_orders SET status = 'rejected', reject_reason = ? WHERE id = ? AND status = 'pending'")
        .bind(1, reason)
        .bind(2, id)
        .run();
    // Must directly follow the UPDATE, as it reports on the latest write. 0 means the id is
    // unknown or the order was already decided.
    return ledger_.db().changes() > 0;
}

std::vector<json> WalletOrders::addresses(const std::string& user_id) {
    auto st = ledger_.db().prepare(
        "SELECT id, asset, network, address, label, created_at FROM withdrawal_addresses WHERE user_id = ? "
        "ORDER BY created_at DESC, rowid DESC");
    st.bind(1, user_id);
    std::vector<json> out;
    while (st.step()) out.push_back(address_json(st));
    return out;
}

json WalletOrders::add_address(const std::string& user_id, const std::string& asset, const std::string& network,
                               const std::string& address, const std::string& label) {
    std::string id = new_id(ledger_.clock().seconds());
    int64_t now = ledger_.clock().millis();
    ledger_.db()
        .prepare(
            "INSERT INTO withdrawal_addresses(id, user_id, asset, network, address, label, created_at) "
            "VALUES(?, ?, ?, ?, ?, ?, ?)")
        .bind(1, id)
        .bind(2, user_id)
        .bind(3, asset)
        .bind(4, network)
        .bind(5, address)
        .bind(6, label)
        .bind(7, now)
        .run();
    return {{"_id", id}, {"id", id}, {"asset", asset}, {"network", network}, {"address", address},
            {"label", label}, {"createdAt", iso_millis(now)}};
}

// Changes only the listed fields and skips those that are absent or not strings: {"label": "x",
// "asset": "y"} sets the label and leaves the asset alone.
bool WalletOrders::update_address(const std::string& user_id, const std::string& id, const json& patch) {
    Db& db = ledger_.db();
    Transaction tx(db);
    for (const char* key : {"network", "address", "label"}) {
        if (!patch.contains(key) || !patch[key].is_string()) continue;
        std::string column = key;
        // A placeholder cannot stand for a column name, so the name is joined into the SQL. It
        // comes from the fixed list above, not from the patch.
        db.prepare("UPDATE withdrawal_addresses SET " + column + " = ? WHERE id = ? AND user_id = ?")
            .bind(1, patch[key].get<std::string>())
            .bind(2, id)
            .bind(3, user_id)
            .run();
    }
    // Existence is asked for separately, so a patch without a usable field still returns true for
    // the user's own address.
    auto st = db.prepare("SELECT 1 FROM withdrawal_addresses WHERE id = ? AND user_id = ?");
    st.bind(1, id).bind(2, user_id);
    bool found = st.step();
    tx.commit();
    return found;
}

// Earlier withdrawals are unaffected, because each order holds its own copy of asset, network and
// address.
bool WalletOrders::remove_address(const std::string& user_id, const std::string& id) {
    ledger_.db().prepare("DELETE FROM withdrawal_addresses WHERE id = ? AND user_id = ?").bind(1, id).bind(2, user_id).run();
    return ledger_.db().changes() > 0;
}

// Moves points from the balance to the frozen part: with 500 and 0, a withdrawal of 200 leaves 300
// and 200. Executing it then gives 300 and 0, rejecting it 500 and 0. `points` must be positive,
// since the signs of both deltas rest on it.
json WalletOrders::create_withdrawal(const std::string& user_id, const std::string& address_id, int64_t points) {
    Db& db = ledger_.db();
    Transaction tx(db);
    // Matching on user_id too makes another user's address look the same as an unknown one.
    auto a = db.prepare("SELECT asset, network, address FROM withdrawal_addresses WHERE id = ? AND user_id = ?");
    a.bind(1, address_id).bind(2, user_id);
    if (!a.step()) throw ApiError{404, "提现地址不存在", "ADDRESS_NOT_FOUND"};
    std::string id = new_id(ledger_.clock().seconds());
    int64_t now = ledger_.clock().millis();
    db.prepare(std::string("INSERT INTO withdrawal_orders(") + kWithdrawalColumns +
               ", user_id) VALUES(?, ?, ?, ?, ?, 'pending', '', '', ?, ?)")
        .bind(1, id)
        .bind(2, a.text(0))
        .bind(3, a.text(1))
        .bind(4, a.text(2))
        .bind(5, points)
        .bind(6, now)
        .bind(7, user_id)
        .run();
    // Throws when the balance is too small. The commit is then not reached, so the order inserted
    // above does not remain either.
    ledger_.post(user_id, -points, points, {"freeze", "points_withdraw_freeze", points, "", id});
    tx.commit();
    // Still reads the row that `a` stands on, so `a` must not be stepped again before this.
    return {{"_id", id},          {"id", id},          {"asset", a.text(0)}, {"network", a.text(1)},
            {"address", a.text(2)}, {"pointsAmount", points}, {"status", "pending"},
            {"createdAt", iso_millis(now)}};
}

std::pair<std::vector<json>, int64_t> WalletOrders::withdrawals(const std::string& user_id, int64_t page,
                                                               int64_t limit) {
    int64_t total = count_of(ledger_.db(), "SELECT COUNT(*) FROM withdrawal_orders WHERE user_id = ?", user_id);
    auto st = ledger_.db().prepare(std::string("SELECT ") + kWithdrawalColumns +
                                   " FROM withdrawal_orders WHERE user_id = ? ORDER BY created_at DESC, rowid DESC "
                                   "LIMIT ? OFFSET ?");
    st.bind(1, user_id).bind(2, limit).bind(3, (page - 1) * limit);
    std::vector<json> out;
    while (st.step()) out.push_back(withdrawal_json(st));
    return {out, total};
}

namespace {
// Ends a pending withdrawal: executed takes the frozen points out, rejected gives them back.
bool finish_withdrawal(Ledger& ledger, const std::string& id, bool executed, const std::string& text) {
    Db& db = ledger.db();
    Transaction tx(db);
    // Finds only a pending order, so executing after a rejection, or the reverse, returns false
    // and moves nothing.
    auto st = db.prepare("SELECT user_id, points FROM withdrawal_orders WHERE id = ? AND status = 'pending'");
    st.bind(1, id);
    if (!st.step()) return false;
    std::string user_id = st.text(0);
    int64_t points = st.integer(1);
    if (executed) {
        db.prepare("UPDATE withdrawal_orders SET status = 'completed', tx_hash = ? WHERE id = ?").bind(1, text).bind(2, id).run();
        // The balance delta is 0 because create_withdrawal already took the points from it; only
        // the frozen part shrinks.
        ledger.post(user_id, 0, -points, {"consume", "points_withdraw_execute", points, "", id});
    } else {
        db.prepare("UPDATE withdrawal_orders SET status = 'rejected', reject_reason = ? WHERE id = ?").bind(1, text).bind(2, id).run();
        // The exact reverse of the freeze, using the amount stored in the order.
        ledger.post(user_id, points, -points, {"unfreeze", "points_withdraw_unfreeze", points, "", id});
    }
    tx.commit();
    return true;
}
}  // namespace

// The hash is stored as given; nothing here looks it up on a chain.
bool WalletOrders::execute_withdrawal(const std::string& id, const std::string& tx_hash) {
    return finish_withdrawal(ledger_, id, true, tx_hash);
}

bool WalletOrders::reject_withdrawal(const std::string& id, const std::string& reason) {
    return finish_withdrawal(ledger_, id, false, reason);
}

}  // namespace velnor::ds
