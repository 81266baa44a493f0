#include "badges.hpp"

#include <optional>
#include <set>

#include "messaging.hpp"
#include "realtime.hpp"
#include "store_users.hpp"

namespace velnor::ds {

json Badges::summary(const std::string& user_id) {
    int64_t total = 0;
    int64_t unmuted = 0;
    auto& store = messaging_.store();
    for (const auto& id : store.list_of(user_id)) {
        auto p = store.participant(id, user_id);
        if (!p) continue;
        int64_t n = store.unread_count(*p);
        if (n <= 0) continue;
        total += n;
        // A muted conversation still counts while it holds an unread mention of the user.
        if (!p->muted || store.unread_mentions(*p).first > 0) unmuted += n;
    }
    return json{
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
