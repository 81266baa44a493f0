// The messaging area's rules, shared by its message and conversation routes and its socket
// frames: who may read and send where, what a message and a conversation look like to a given
// user, and who is told about what.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "clock.hpp"
#include "http_types.hpp"
#include "realtime.hpp"
#include "store_contacts.hpp"
#include "store_messages.hpp"

namespace velnor::ds {

class ConfigStore;
class UserStore;
struct Membership;

// The customer-service area's say over visitor conversations: who may send (refusals thrown as
// ApiError), who hears of a message, and what messages and list entries carry besides the usual.
struct VisitorChatRules {
    std::function<void(const std::string& sender_id, const Membership&)> check_send;
    std::function<std::vector<std::string>(const Membership&)> audience;
    std::function<void(json& message, const MessageRow&, const Membership&)> decorate_message;
    std::function<void(json& conversation, const Membership&)> decorate_conversation;
};

// A conversation as one of its participants sees it.
struct Membership {
    ConversationRow conversation;
    ParticipantRow self;
    std::vector<ParticipantRow> members;  // all of them, removed ones too
};

// What a sender asks to store.
struct Outgoing {
    std::string message_type = "text";
    json content = "";
    json metadata = json::object();
    std::string image_url;
    std::string client_msg_id;
    // Only the service's own red-packet messages carry a packet summary; a client's is dropped.
    bool service_red_packet = false;
};

class Messaging {
  public:
    Messaging(const Clock& clock, UserStore& users, MessageStore& store, ContactStore& contacts,
              ConfigStore& config, Realtime& realtime);

    // Registers the socket frames of the area.
    void listen();

    MessageStore& store() { return store_; }
    UserStore& users() { return users_; }
    const Clock& clock() const { return clock_; }
    json frame(const std::string& type, json data) const {
        return realtime_.frame(type, std::move(data));
    }

    // The conversation as `user_id` sees it (self stays empty for a stranger).
    Membership membership(const ConversationRow& c, const std::string& user_id);
    // The caller's membership; 404 for an unknown conversation, 403 for a stranger to it.
    Membership member_of(const std::string& conversation_id, const std::string& user_id);
    // The private conversation of two users, made when missing; 404 for an unknown peer.
    ConversationRow private_with(const std::string& user_id, const std::string& peer_id);

    // Stores a message after the checks of sending (refusals as ApiError) and tells everyone
    // concerned. A client message id already stored for this sender gives that message again.
    MessageRow send(const Caller& from, const Membership& m, Outgoing out);
    // Refuses content that the service filters.
    void check_content(const json& content);

    // Marks the conversation read up to `sequence` and tells the reader's other devices and,
    // with `notify_others`, the other participants.
    int64_t read(const Caller& reader, const Membership& m, int64_t sequence, bool notify_others);

    // To every active participant except `except_user`, and to `except_user`'s devices other
    // than `except_session` (both may be empty).
    void tell_members(const Membership& m, const json& frame, const std::string& except_user,
                      const std::string& except_session);

    json message_json(const MessageRow& msg, const Membership& m);
    json conversation_json(const Membership& m);
    json user_brief(const std::string& user_id);

    void set_sync_cap(int64_t cap) { sync_cap_ = cap; }

    // The groups area tells how a member speaks anonymously: the alias profile put on the
    // message, or an ApiError when the group or the service does not allow it.
    using AnonymousProfiler = std::function<json(const ConversationRow&, const std::string& user_id)>;
    void on_anonymous_send(AnonymousProfiler profiler) { anonymous_profiler_ = std::move(profiler); }
    // The groups area refuses a member's send (a muted member, a silenced group) by throwing.
    using GroupSendCheck = std::function<void(const Membership&)>;
    void on_group_send(GroupSendCheck check) { group_send_check_ = std::move(check); }
    // The service's anonymous mode ("disabled", "enabled_owner_visible", "enabled_owner_blind").
    std::string anonymous_mode();
    void push_to_user(const std::string& user_id, const json& frame,
                      const std::string& except_session = {}) {
        realtime_.push(user_id, frame, except_session);
    }
    // The enterprise a group conversation belongs to and its kind ("enterprise" or
    // "department"), when it belongs to one; the enterprise area provides it.
    using GroupEnterprise = std::function<std::optional<std::pair<std::string, std::string>>(const std::string&)>;
    void set_group_enterprise_source(GroupEnterprise source) { group_enterprise_ = std::move(source); }
    std::optional<std::pair<std::string, std::string>> group_enterprise(const std::string& conversation_id) const {
        return group_enterprise_ ? group_enterprise_(conversation_id) : std::nullopt;
    }

    // Told the users whose unread counts a send or a read mark changed.
    using UnreadListener = std::function<void(const std::vector<std::string>& user_ids)>;
    void on_unread_changed(UnreadListener listener) { unread_listener_ = std::move(listener); }
    void set_filtered_words(const std::vector<std::string>& words);
    // Told each message once it is stored and pushed (the bots area answers commands here).
    using SentListener = std::function<void(const Caller& from, const Membership& m, const MessageRow& row)>;
    void on_sent(SentListener listener) { sent_listener_ = std::move(listener); }
    bool user_online(const std::string& user_id) const { return realtime_.online(user_id); }
    void set_visitor_chat_rules(VisitorChatRules rules) { visitor_rules_ = std::move(rules); }
    void unread_changed(const std::vector<std::string>& user_ids) {
        if (unread_listener_ && !user_ids.empty()) unread_listener_(user_ids);
    }

  private:
    SentListener sent_listener_;
    VisitorChatRules visitor_rules_;
    GroupEnterprise group_enterprise_;
    void on_ready_for_sync(const InboundFrame& f);
    void on_delivered(const InboundFrame& f);
    void on_typing(const InboundFrame& f);

    const Clock& clock_;
    UserStore& users_;
    MessageStore& store_;
    ContactStore& contacts_;
    ConfigStore& config_;
    Realtime& realtime_;
    int64_t sync_cap_ = 1000;
    UnreadListener unread_listener_;
    AnonymousProfiler anonymous_profiler_;
    GroupSendCheck group_send_check_;
};

// {page, limit, total, totalPages, hasMore}
json pagination_json(int64_t page, int64_t limit, int64_t total);

// The text a message shows in previews and filters: its text, or an object content's `text`.
std::string message_text(const json& content);

}  // namespace velnor::ds
