#include "badges.hpp"

#include <optional>
#include <set>

#include "messaging.hpp"
#include "realtime.hpp"
#include "store_contacts.hpp"
#include "store_inbox.hpp"
#include "store_users.hpp"

namespace velnor::ds {

namespace {

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

std::string payload_text(const json& payload, const char* key) {
    if (!payload.is_object()) return {};
    auto it = payload.find(key);
    if (it != payload.end() && it->is_string()) return it->get<std::string>();
    auto meta = payload.find("metadata");
    if (meta != payload.end() && meta->is_object()) {
        auto m = meta->find(key);
        if (m != meta->end() && m->is_string()) return m->get<std::string>();
    }
    return {};
}

// Raises `field` of `section` by one and moves the section's activity times to the item's.
void raise(json& out, const char* section, const char* field, const InboxItem& item,
           std::initializer_list<const char*> times = {"lastActiveAt"}) {
    json& s = out[section];
    s[field] = s[field].get<int64_t>() + 1;
    for (const char* t : times) {
        if (s[t].is_null() || s[t].get<std::string>() < iso_millis(item.last_event_at))
            s[t] = iso_millis(item.last_event_at);
    }
}

// The unread open notices of the inbox into the counters each notice type feeds.
// `held_requests`: turn notices that name a request are counted from the requests instead.
void add_inbox_counts(json& out, const std::vector<InboxItem>& items, bool held_requests) {
    static const std::pair<const char*, const char*> enterprise[] = {
        {"enterprise.invitation", "pendingInvitations"},
        {"enterprise.transfer.request", "pendingTransfers"},
        {"enterprise.transfer.rejected", "pendingTransferRejections"},
        {"enterprise.removed", "pendingRemovals"},
        {"enterprise.quit", "pendingQuits"},
        {"enterprise.reactivated", "pendingReactivations"},
    };
    for (const auto& i : items) {
        const std::string& t = i.type;
        if (t == "feedback.reply") {
            raise(out, "help", "unreadFeedbackReplies", i, {"lastActiveAt", "feedbackLastActiveAt"});
        } else if (t == "report.reply") {
            raise(out, "help", "unreadReportReplies", i, {"lastActiveAt", "reportLastActiveAt"});
        } else if (starts_with(t, "moderation.") || t == "report.received" || t == "cs.escalation" ||
                   starts_with(t, "wallet.")) {
            raise(out, "system", "unreadSystemNotifications", i);
        } else if (starts_with(t, "moment.") || starts_with(t, "article.")) {
            raise(out, "moments", "unreadLikesAndComments", i);
        } else if (t == "calendar.reminder") {
            raise(out, "calendar", "unreadReminders", i);
        } else if (starts_with(t, "approval.")) {
            raise(out, "approvals", "unreadApprovalNotifications", i);
            std::string kind = payload_text(i.payload, "kind");
            bool for_me = kind == "approver_turn" ||
                          (t == "approval.turn" && kind != "enterprise.join_application" &&
                           kind != "approval_cc" && kind != "applicant_update");
            if (held_requests && !payload_text(i.payload, "requestId").empty()) for_me = false;
            if (for_me) out["approvals"]["pendingApprovalsForMe"] = out["approvals"]["pendingApprovalsForMe"].get<int64_t>() + 1;
        } else if (t == "group.join_request") {
            raise(out, "groups", "pendingJoinRequests", i);
            std::string group = payload_text(i.payload, "groupId");
            if (!group.empty()) {
                json& by = out["groups"]["byGroupId"];
                by[group] = (by.contains(group) ? by[group].get<int64_t>() : 0) + 1;
            }
        } else if (t == "group.member.removed") {
            raise(out, "groups", "pendingRemovals", i);
        } else {
            for (const auto& [type, field] : enterprise) {
                if (t == type) raise(out, "enterprise", field, i);
            }
        }
    }
}

}  // namespace

json Badges::summary(const std::string& user_id) {
    int64_t total = 0;
    int64_t unmuted = 0;
    auto& store = messaging_.store();
    for (const auto& id : store.list_of(user_id)) {
        auto p = store.participant(id, user_id);
        if (!p) continue;
        // Visitor chats count only in the client's customer-service mode, which it adds itself.
        if (auto c = store.conversation(id); c && c->type == "cs_visitor") continue;
        int64_t n = store.unread_count(*p);
        if (n <= 0) continue;
        total += n;
        // A muted conversation still counts while it holds an unread mention of the user.
        if (!p->muted || store.unread_mentions(*p).first > 0) unmuted += n;
    }
    json out{
        {"conversations", {{"totalUnread", total}, {"totalUnreadUnmuted", unmuted}}},
        {"contacts", {{"pendingFriendRequests", 0}, {"lastActiveAt", nullptr}}},
        {"enterprise",
         {{"pendingInvitations", 0},
          {"pendingTransfers", 0},
          {"pendingRemovals", 0},
          {"pendingQuits", 0},
          {"pendingTransferRejections", 0},
          {"pendingReactivations", 0},
          {"lastActiveAt", nullptr}}},
        {"approvals", {{"unreadApprovalNotifications", 0}, {"pendingApprovalsForMe", 0}, {"lastActiveAt", nullptr}}},
        {"groups", {{"pendingJoinRequests", 0}, {"pendingRemovals", 0}, {"byGroupId", json::object()}, {"lastActiveAt", nullptr}}},
        {"calendar", {{"unreadReminders", 0}, {"lastActiveAt", nullptr}}},
        {"moments", {{"unreadLikesAndComments", 0}, {"lastActiveAt", nullptr}}},
        {"help",
         {{"unreadFeedbackReplies", 0},
          {"unreadReportReplies", 0},
          {"lastActiveAt", nullptr},
          {"feedbackLastActiveAt", nullptr},
          {"reportLastActiveAt", nullptr}}},
        {"system", {{"unreadSystemNotifications", 0}, {"lastActiveAt", nullptr}}},
    };
    if (inbox_) add_inbox_counts(out, inbox_->unread_open(user_id), static_cast<bool>(pending_approvals_));
    if (pending_approvals_) {
        json& a = out["approvals"]["pendingApprovalsForMe"];
        a = a.get<int64_t>() + pending_approvals_(user_id);
    }
    if (contacts_) out["contacts"]["pendingFriendRequests"] = contacts_->received_pending(user_id);
    return out;
}

void Badges::unread_changed(const std::vector<std::string>& user_ids) {
    for (const auto& user_id : std::set<std::string>(user_ids.begin(), user_ids.end())) {
        std::optional<json> s;
        std::set<std::string> told;
        for (const auto& install : sessions_.installs_of(user_id)) {
            for (const auto& other : sessions_.linked_accounts(install)) {
                if (other == user_id || !told.insert(other).second) continue;
                if (!s) s = summary(user_id);
                realtime_.push(other, realtime_.frame("linked_badge_updated", {{"userId", user_id}, {"badges", *s}}));
            }
        }
    }
}

}  // namespace velnor::ds
