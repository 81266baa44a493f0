// Conversations and messages: the conversations with their participants (each participant's own
// list settings and read mark), messages numbered per conversation, who each message still has
// to reach (delivery and read marks), mentions and favourites.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "clock.hpp"
#include "db.hpp"
#include "http_types.hpp"

namespace velnor::ds {

struct ConversationRow {
    std::string id;
    std::string type;      // "private" or "group"
    std::string group_id;  // groups only
    std::string name;
    std::string avatar;
    std::string description;
    std::string owner_id;
    std::string status = "active";  // groups: "active", "disabled" or "dissolved"
    int64_t last_sequence = 0;
    int64_t last_active_at = 0;  // ms
    int64_t created_at = 0;      // ms
};

struct ParticipantRow {
    std::string conversation_id;
    std::string user_id;
    std::string role = "member";  // "owner" or "member"
    bool active = true;           // false once removed from a group
    int64_t removed_at = 0;       // ms
    int64_t removed_sequence = 0;
    bool pinned = false;  // the user's own list settings from here on
    bool muted = false;
    json background = nullptr;
    bool hidden = false;  // deleted from the list until the next message
    int64_t cleared_sequence = 0;
    int64_t last_read_sequence = 0;
    int64_t last_read_at = 0;
    int64_t joined_at = 0;

    // The participant sees the messages numbered (floor, ceiling].
    int64_t floor() const { return cleared_sequence; }
    int64_t ceiling() const {
        return active ? std::numeric_limits<int64_t>::max() : removed_sequence;
    }
};

struct MessageRow {
    std::string id;
    std::string conversation_id;
    int64_t sequence = 0;
    std::string sender_id;
    std::string message_type;
    json content;  // text or object
    json metadata = json::object();
    std::string image_url;
    std::string reply_to_id;
    std::string client_msg_id;
    int64_t created_at = 0;  // ms, strictly increasing across the service
    int64_t edited_at = 0;
    bool deleted = false;
};

struct NewMessage {
    std::string conversation_id;
    std::string sender_id;
    std::string message_type;
    json content;
    json metadata = json::object();
    std::string image_url;
    std::string reply_to_id;
    std::string client_msg_id;
    std::vector<std::string> recipients;  // each gets a delivery record
    std::vector<std::string> mentioned;   // user ids; "*" mentions everyone
};

// The messages of one conversation that a participant sees, optionally of some types only.
struct MessageScope {
    std::string conversation_id;
    int64_t floor = 0;
    int64_t ceiling = std::numeric_limits<int64_t>::max();
    std::vector<std::string> types;

    static MessageScope of(const ParticipantRow& p) {
        return {p.conversation_id, p.floor(), p.ceiling(), {}};
    }
};

enum class Order { Sequence, Time };

class MessageStore {
  public:
    MessageStore(Db& db, const Clock& clock);

    std::optional<ConversationRow> conversation(const std::string& id);
    std::optional<ConversationRow> conversation_by_group(const std::string& group_id);
    std::optional<ConversationRow> private_between(const std::string& a, const std::string& b);
    ConversationRow create_private(const std::string& a, const std::string& b);
    // `group.owner_id` becomes the owner; `members` the other participants.
    ConversationRow create_group(ConversationRow group, const std::vector<std::string>& members);
    void set_status(const std::string& conversation_id, const std::string& status);
    // A conversation of another kind (a visitor chat) without participants; `c.type` is kept.
    ConversationRow create_plain(ConversationRow c);
    // Adds the user as a member; nothing when they already are one.
    void add_participant(const std::string& conversation_id, const std::string& user_id);

    std::optional<ParticipantRow> participant(const std::string& conversation_id,
                                              const std::string& user_id);
    std::vector<ParticipantRow> participants(const std::string& conversation_id);
    void save(const ParticipantRow& p);
    // The user's list: pinned first, then latest activity; deleted ones left out.
    std::vector<std::string> list_of(const std::string& user_id);
    // Everyone sharing an active group with the user (the user left out).
    std::vector<std::string> group_peers(const std::string& user_id);

    // Numbers, stamps and stores a message with its delivery and mention records.
    MessageRow add(const NewMessage& m);
    std::optional<MessageRow> message(const std::string& id);
    std::optional<MessageRow> by_client_id(const std::string& conversation_id,
                                           const std::string& sender_id,
                                           const std::string& client_msg_id);
    void update(const MessageRow& m);  // content, metadata, edit and deletion marks
    // Removes every message the user sent (an account deleted with its messages).
    void purge_sender(const std::string& user_id);

    // Visible (not deleted) messages of a scope. `newest` and `before` give newest first,
    // `after` oldest first.
    std::vector<MessageRow> newest(const MessageScope& s, int64_t offset, int64_t limit);
    int64_t count(const MessageScope& s);
    std::vector<MessageRow> before(const MessageScope& s, Order by, int64_t value, int64_t limit);
    std::vector<MessageRow> after(const MessageScope& s, Order by, int64_t value, int64_t limit);
    bool any_before(const MessageScope& s, Order by, int64_t value);
    bool any_after(const MessageScope& s, Order by, int64_t value);

    int64_t unread_count(const ParticipantRow& p);
    // Unread messages that mention the participant (or everyone): count and the newest id.
    std::pair<int64_t, std::string> unread_mentions(const ParticipantRow& p);

    // Messages the user has not acknowledged yet, oldest first.
    std::vector<MessageRow> undelivered(const std::string& user_id, int64_t limit);
    // True when this acknowledgement is the user's first for the message.
    bool mark_delivered(const std::string& message_id, const std::string& user_id, int64_t at);
    // Reads (and so receives) every message up to `sequence`.
    void mark_read(const ParticipantRow& p, int64_t sequence, int64_t at);
    // "read" once anyone read it, "delivered" once anyone received it, else "sent".
    std::string status_of(const std::string& message_id);
    // Who read the message, first reader first: user id and time.
    std::vector<std::pair<std::string, int64_t>> readers(const std::string& message_id);

    void set_favorite(const std::string& user_id, const std::string& message_id, bool on);
    // The user's favourites, newest first: message and when it was saved.
    std::vector<std::pair<MessageRow, int64_t>> favorites(const std::string& user_id,
                                                          int64_t offset, int64_t limit);
    int64_t favorite_count(const std::string& user_id);

  private:
    std::vector<MessageRow> select(const MessageScope& s, const std::string& extra,
                                   const std::vector<int64_t>& values, const char* order,
                                   int64_t offset, int64_t limit);
    int64_t next_time();

    Db& db_;
    const Clock& clock_;
    int64_t last_time_ = 0;
};

}  // namespace velnor::ds
