// Badge summaries: every area's pending counts for one user, computed from the stores (areas this
// service does not have yet count 0), and the pushes that keep clients' counts current.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "http_types.hpp"

namespace velnor::ds {

class Messaging;
class SessionStore;
class Realtime;
class InboxStore;
class ContactStore;

class Badges {
  public:
    Badges(Messaging& messaging, SessionStore& sessions, Realtime& realtime)
        : messaging_(messaging), sessions_(sessions), realtime_(realtime) {}

    // {conversations, contacts, enterprise, approvals, groups, calendar, moments, help, system}
    json summary(const std::string& user_id);

    // After the unread counts of these users changed: the other accounts linked with each of
    // them on an install get `linked_badge_updated` with its whole summary. (The user's own
    // clients follow their conversation list.)
    void unread_changed(const std::vector<std::string>& user_ids);

    // The inbox whose unread open notices feed the notice counters.
    void set_inbox(InboxStore* inbox) { inbox_ = inbox; }
    // The friend requests whose received pending ones are counted.
    void set_contacts(ContactStore* contacts) { contacts_ = contacts; }
    // The approvals waiting for the user's decision. Once set, `pendingApprovalsForMe` counts
    // them instead of the turn notices about requests this service holds.
    void set_pending_approvals(std::function<int64_t(const std::string&)> count) { pending_approvals_ = std::move(count); }

  private:
    Messaging& messaging_;
    SessionStore& sessions_;
    Realtime& realtime_;
    InboxStore* inbox_ = nullptr;
    ContactStore* contacts_ = nullptr;
    std::function<int64_t(const std::string&)> pending_approvals_;
};

}  // namespace velnor::ds
