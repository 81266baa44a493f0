// Red packets. Creating one debits the sender and holds the whole amount in the packet, split
// into its shares at once (lucky shares are random, each at least 1). A claim takes the next share
// under UNIQUE(packet, user) and UNIQUE(packet, share) in the transaction that credits it, so of
// two claims for the last share one wins. After expiry the unclaimed rest goes back once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store_wallet.hpp"

namespace velnor::ds {

struct RedPacketClaim {
    std::string id;
    std::string user_id;
    int64_t amount = 0;
    int64_t claimed_at = 0;  // milliseconds
};

struct RedPacketRow {
    std::string id;
    std::string sender_id;
    std::string conversation_id;
    std::string scene;  // "private" or "group"
    std::string type;   // "fixed" or "lucky"
    std::string peer_id;  // a private packet's one recipient
    std::string status;   // pending, claimed, expired, refunded
    int64_t amount = 0;   // fixed: one packet; lucky: the total
    int64_t total_amount = 0;
    int64_t count = 0;
    int64_t remaining_count = 0;
    int64_t remaining_amount = 0;
    int64_t refunded_amount = 0;
    std::string cover_text;
    std::string message_id;
    int64_t created_at = 0;  // milliseconds
    int64_t expires_at = 0;  // milliseconds
    std::vector<RedPacketClaim> claims;
};

struct NewRedPacket {
    std::string sender_id;
    std::string conversation_id;
    std::string scene;
    std::string type;
    std::string peer_id;
    int64_t amount = 0;
    int64_t total_amount = 0;
    int64_t count = 0;
    std::string cover_text;
    std::string idempotency_key;
    std::string fingerprint;
};

// Splits `total` into `count` random shares, each at least 1 (needs total >= count >= 1).
std::vector<int64_t> split_lucky(int64_t total, int64_t count);

class RedPacketStore {
  public:
    static constexpr int64_t kLifetimeMillis = 24LL * 3600 * 1000;

    explicit RedPacketStore(Ledger& ledger);

    // The packet and whether this call made it (false: the key's earlier packet).
    std::pair<RedPacketRow, bool> create(const NewRedPacket& p);
    std::optional<RedPacketRow> find(const std::string& id);
    void set_message(const std::string& id, const std::string& message_id);
    // Takes one share for `user_id`: ApiError when the packet cannot be claimed by them.
    RedPacketRow claim(const std::string& id, const std::string& user_id);
    // Gives the unclaimed rest of an expired pending packet back; true when this call did.
    bool refund_if_expired(const std::string& id);
    // Moves the packet's expiry to now (the test hook).
    void expire_now(const std::string& id);
    // Pending packets whose time is up.
    std::vector<std::string> due();
    // The points still held by pending packets.
    int64_t held_total();

  private:
    Ledger& ledger_;
};

}  // namespace velnor::ds
