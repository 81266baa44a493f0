// The route areas. Each area adds its API routes and, when the service runs with test hooks, its
// hooks; it is handed only the stores it works on.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "clock.hpp"
#include "router.hpp"

namespace velnor::ds {

class Db;
class ConfigStore;
class UserStore;
class SessionStore;
class CodeOutbox;
class Realtime;
class TestControls;
class ContactStore;
class Messaging;
class DebugReportStore;
class MessageStore;
class CodeBook;
class Captchas;
class OperationTokens;
class UpdateStore;
class Badges;
class PushTokenStore;
class GroupStore;
class InboxStore;
class SearchStore;
class EnterpriseStore;
class SupportStore;
class ObjectStore;
class HistoryStore;
class FavoriteStore;
class CalendarStore;
class AttendanceStore;
class Ledger;
class WalletOrders;
class RedPacketStore;
class SmsStore;

struct Routes {
    Router& api;    // under /api/v1
    Router* hooks;  // under /__test/, loopback only; null without --test-hooks
};

void add_config_routes(Routes r, ConfigStore& config);
void add_auth_routes(Routes r, const Clock& clock, UserStore& users, SessionStore& sessions,
                     CodeOutbox& outbox);
void add_signup_routes(Routes r, ConfigStore& config, UserStore& users, SessionStore& sessions,
                       CodeOutbox& outbox, CodeBook& codes, Captchas& captchas, Realtime& realtime);
void add_account_routes(Routes r, ConfigStore& config, UserStore& users, SessionStore& sessions,
                        CodeOutbox& outbox, CodeBook& codes, OperationTokens& operations,
                        Realtime& realtime, MessageStore& messages);
void add_device_routes(Routes r, SessionStore& sessions, Realtime& realtime);
struct UserRow;
// Called after a user's public profile (names, avatar) changed.
using ProfileListener = std::function<void(const UserRow&)>;
void add_user_routes(Routes r, UserStore& users, ProfileListener on_profile = {});
// Reading other users: profile, basic record, search.
void add_user_profile_routes(Routes r, UserStore& users, ContactStore& contacts,
                             EnterpriseStore& enterprises);
void add_ws_routes(Routes r, Realtime& realtime, UserStore& users);
struct ContactRouteDeps {
    UserStore& users;
    ContactStore& contacts;
    EnterpriseStore& enterprises;
    Messaging& messaging;
    InboxStore& inbox;
    Realtime& realtime;
};
void add_contact_routes(Routes r, ContactRouteDeps deps);
ProfileListener profile_fanout(ContactStore& contacts, EnterpriseStore& enterprises, MessageStore& messages,
                               Realtime& realtime);
void add_message_routes(Routes r, Messaging& messaging);
void add_conversation_routes(Routes r, Messaging& messaging);
void add_group_routes(Routes r, Messaging& messaging, GroupStore& groups, ConfigStore& config,
                      InboxStore& inbox);
void add_diagnostics_routes(Routes r, const Clock& clock, DebugReportStore& reports);
// `listen_origin` gives the service's own origin for absolute download addresses (empty while
// unknown: the request's Host is used).
void add_update_routes(Routes r, UpdateStore& updates, std::function<std::string()> listen_origin);
void add_badge_routes(Routes r, Badges& badges, SessionStore& sessions);
void add_push_routes(Routes r, PushTokenStore& tokens, UserStore& users);
void add_inbox_routes(Routes r, InboxStore& inbox, UserStore& users, Realtime& realtime);
void add_moderation_routes(Routes r, InboxStore& inbox);
// Link previews from a fixed table; never fetches outward.
void add_link_preview_routes(Routes r);
// `groups` gives the public groups that a search with `allowMemberSearch` lists.
void add_search_routes(Routes r, UserStore& users, Messaging& messaging, ContactStore& contacts,
                       SearchStore& search, GroupStore& groups);
struct EnterpriseDeps;  // enterprise_access.hpp
void add_enterprise_routes(Routes r, EnterpriseDeps deps);
void add_support_routes(Routes r, SupportStore& support, UserStore& users, Messaging& messaging);
class FeedbackStore;
// The author of an article, moment or a comment on either (empty when there is none).
using ContentAuthorOf = std::function<std::string(const std::string& target_type, const std::string& target_id)>;
void add_feedback_routes(Routes r, FeedbackStore& store, Messaging& messaging, InboxStore& inbox, Captchas& captchas,
                         ContentAuthorOf author_of);
// Files and object storage (the /objects/ path itself is object_gate.hpp); the caller's files
// also answer /search/files through `set_file_search`.
void add_storage_routes(Routes r, ObjectStore& store, Messaging& messaging, std::function<std::string()> origin);
void set_file_search(std::function<json(const std::string&, const std::string&)> find);
const std::function<json(const std::string&, const std::string&)>& file_search();
void add_history_routes(Routes r, HistoryStore& history);
void add_favorite_routes(Routes r, FavoriteStore& favorites);
// Call signalling relayed between the two parties, TURN credentials, call feedback.
void add_call_routes(Routes r, Db& db, Messaging& messaging, ContactStore& contacts, Realtime& realtime,
                     UserStore& users);
// The sticker code host's stand-in: answers /repos/... and /sticker-files/..., else nullopt.
std::optional<Response> handle_code_host(const Request& req, const std::string& listen_origin);
std::string sticker_pack_url(std::string_view folder);
void add_sticker_hooks(Routes r, ConfigStore& config);
// Calendar events of their owners, pushed to the owner's sockets; reminders as inbox items.
void add_calendar_routes(Routes r, CalendarStore& calendar, InboxStore& inbox, Realtime& realtime);
// Gives the calendar reminders whose time has come (the minute check and its hook); the count.
size_t give_calendar_reminders(CalendarStore& calendar, InboxStore& inbox, Realtime& realtime);
// Attendance punches of enterprise members, their records and statistics.
void add_attendance_routes(Routes r, AttendanceStore& store, EnterpriseStore& enterprises, UserStore& users);
// Approval requests, their templates, lists, statistics and notices (approvals.hpp).
struct ApprovalDeps;
void add_approval_routes(Routes r, ApprovalDeps deps);
// Many accounts and chats in one request, for tests that need a crowd.
void add_seed_hooks(Routes r, UserStore& users, SessionStore& sessions, Messaging& messaging);
// Runs a function on the service's thread after some milliseconds (App::later).
using Scheduler = std::function<void(int64_t ms, std::function<void()> fn)>;
// Bot accounts (a test hook), their answers to commands, inline queries and button callbacks.
void add_bot_routes(Routes r, Messaging& messaging, UserStore& users, Scheduler later);
// Moments, articles and discover (social.hpp).
struct SocialDeps;
void add_social_routes(Routes r, SocialDeps d);
ContentAuthorOf social_author_lookup(Db& db, const Clock& clock);
// Forced replies and request counts.
void add_control_hooks(Router& hooks, TestControls& controls);

struct WalletDeps {
    Ledger& ledger;
    WalletOrders& orders;
    UserStore& users;
    ContactStore& contacts;
    ObjectStore& objects;
};
void add_wallet_routes(Routes r, WalletDeps deps);
void add_sms_routes(Routes r, SmsStore& sms);
void add_redpacket_routes(Routes r, RedPacketStore& packets, Messaging& messaging, ConfigStore& config);

}  // namespace velnor::ds
