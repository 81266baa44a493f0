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
    bool are_friends(const std::string& a, const std::string& b);
    // Ends a friendship: its accepted requests and both remarks go.
    void remove_friendship(const std::string& a, const std::string& b);
    // The latest request between two users in one direction.
    std::optional<FriendRequestRow> latest_request(const std::string& from_id, const std::string& to_id);
    void update_request_message(const std::string& id, const std::string& message);

    // What `user_id` calls `friend_id` (empty when unset).
    std::string remark(const std::string& user_id, const std::string& friend_id);
    void set_remark(const std::string& user_id, const std::string& friend_id, const std::string& remark);

    // User ids whose `column` ("username", "email" or "phone") matches: user names by part (with
    // nicknames), e-mail and phone only whole. Page of ids and the total.
    std::pair<std::vector<std::string>, int64_t> search_users(const std::string& column,
                                                              const std::string& value,
                                                              int64_t page, int64_t limit);

  private:
    Db& db_;
    const Clock& clock_;
};

}  // namespace velnor::ds
