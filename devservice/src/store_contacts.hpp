// Contacts: who has blocked whom (a blocked user cannot message the blocker) and friend
// requests; an accepted request makes the two friends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "clock.hpp"
#include "db.hpp"

namespace velnor::ds {

struct FriendRequestRow {
    std::string id;
    std::string from_id;
    std::string to_id;
    std::string message;
    std::string status;  // "pending", "accepted" or "rejected"
    int64_t created_at = 0;  // milliseconds
    int64_t updated_at = 0;
};

struct BlockRow {
    std::string blocked_id;
    int64_t created_at = 0;  // seconds
};

class ContactStore {
  public:
    ContactStore(Db& db, const Clock& clock);

    void set_blocked(const std::string& user_id, const std::string& blocked_id, bool blocked);
    bool has_blocked(const std::string& user_id, const std::string& blocked_id);
    // Whom `user_id` has blocked, latest first.
    std::vector<BlockRow> blocked_by(const std::string& user_id);

    FriendRequestRow add_request(const std::string& from_id, const std::string& to_id,
                                 const std::string& message, const std::string& status);
    std::optional<FriendRequestRow> find_request(const std::string& id);
    // `direction`: "received", "sent" or anything else for both; latest first.
    std::pair<std::vector<FriendRequestRow>, int64_t> requests_of(const std::string& user_id,
                                                                  const std::string& direction,
                                                                  int64_t page, int64_t limit);
    int64_t received_pending(const std::string& user_id);
    void set_request_status(const std::string& id, const std::string& status);
    // The other side of every accepted request of `user_id`.
    std::vector<std::string> friends_of(const std::string& user_id);

  private:
    Db& db_;
    const Clock& clock_;
};

}  // namespace velnor::ds
