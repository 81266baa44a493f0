// The points ledger. Every account has a balance and a frozen part (both never below 0), and
// every movement leaves a transaction row with the balance before and after. Each movement runs
// in one BEGIN IMMEDIATE transaction that checks the balance and writes every side and its rows,
// or changes nothing, so no point is created, lost or spent twice.
//
// Points enter only by a settled recharge order or an administrative credit, and leave only by
// an executed withdrawal or a rental charge; transfers and red packets move them between
// accounts (a packet holds its unclaimed rest until it is claimed or refunded).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "clock.hpp"
#include "db.hpp"
#include "http_types.hpp"

namespace velnor::ds {

// One side of a movement as it is written to the transaction list.
struct LedgerEntry {
    std::string type;  // recharge, consume, refund, freeze, unfreeze
    std::string biz_type;
    int64_t amount = 0;  // positive; the sign comes from the type
    std::string description;
    std::string reference;
};

// An amount of points as sent: a whole number from 1 to `max`, else nothing.
std::optional<int64_t> points_of(const json& v, int64_t max = 1'000'000'000'000);

class Ledger {
  public:
    Ledger(Db& db, const Clock& clock);
    Db& db() { return db_; }
    const Clock& clock() const { return clock_; }

    // Inside the caller's open transaction: moves the balance and the frozen part by the deltas
    // and writes the row. ApiError 400 (nothing written) when either would drop below 0.
    json post(const std::string& user_id, int64_t balance_delta, int64_t frozen_delta,
              const LedgerEntry& e);

    // Inside the caller's open transaction: the answer stored for this caller's key, or nothing
    // when the key is new. The same key with another request body is refused with 409.
    std::optional<json> replay(const std::string& user_id, const std::string& scope,
                               const std::string& key, const std::string& fingerprint);
    // Inside the same transaction as the movement it answers.
    void remember(const std::string& user_id, const std::string& scope, const std::string& key,
                  const std::string& fingerprint, const json& answer);

    std::pair<int64_t, int64_t> account(const std::string& user_id);  // balance, frozen
    json balance_json(const std::string& user_id);
    // Income and expense of the current calendar month (UTC).
    json stats(const std::string& user_id);
    std::pair<std::vector<json>, int64_t> transactions(const std::string& user_id, int64_t page,
                                                      int64_t limit, const std::string& type);
    std::optional<json> transaction(const std::string& user_id, const std::string& id);

    // Movements, each in its own transaction.
    json credit(const std::string& user_id, int64_t amount);  // the administrative credit
    // To a friend (the caller checks friendship); a repeated key answers the first result.
    json transfer(const std::string& from, const std::string& to, int64_t amount,
                  const std::string& remark, const std::string& key,
                  const std::string& fingerprint);

  private:
    Db& db_;
    const Clock& clock_;
};

// Recharge channels and orders, withdrawal addresses and orders.
class WalletOrders {
  public:
    explicit WalletOrders(Ledger& ledger);

    std::vector<json> channels();
    std::optional<json> channel(const std::string& id);
    json create_recharge(const std::string& user_id, const json& channel, const std::string& onchain_amount,
                         const std::string& memo, const std::string& proof_file_id, const std::string& note);
    std::pair<std::vector<json>, int64_t> recharges(const std::string& user_id, int64_t page, int64_t limit);
    // Staff decisions (the test hooks): settle credits the points once; reject only marks it.
    // `points` empty: the channel's rate times the amount. False when no such pending order.
    bool settle_recharge(const std::string& id, std::optional<int64_t> points);
    bool reject_recharge(const std::string& id, const std::string& reason);

    std::vector<json> addresses(const std::string& user_id);
    json add_address(const std::string& user_id, const std::string& asset, const std::string& network,
                     const std::string& address, const std::string& label);
    bool update_address(const std::string& user_id, const std::string& id, const json& patch);
    bool remove_address(const std::string& user_id, const std::string& id);

    // Freezes the points until the order is executed or rejected.
    json create_withdrawal(const std::string& user_id, const std::string& address_id, int64_t points);
    std::pair<std::vector<json>, int64_t> withdrawals(const std::string& user_id, int64_t page, int64_t limit);
    bool execute_withdrawal(const std::string& id, const std::string& tx_hash);
    bool reject_withdrawal(const std::string& id, const std::string& reason);

  private:
    Ledger& ledger_;
};

}  // namespace velnor::ds
