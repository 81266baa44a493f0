// The route areas. Each area adds its API routes and, when the service runs with test hooks, its
// hooks; it is handed only the stores it works on.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "clock.hpp"
#include "router.hpp"

namespace velnor::ds {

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
void add_support_routes(Routes r, SupportStore& support, UserStore& users);
// Files and object storage (the /objects/ path itself is object_gate.hpp); the caller's files
// also answer /search/files through `set_file_search`.
void add_storage_routes(Routes r, ObjectStore& store, Messaging& messaging, std::function<std::string()> origin);
void set_file_search(std::function<json(const std::string&, const std::string&)> find);
const std::function<json(const std::string&, const std::string&)>& file_search();
void add_history_routes(Routes r, HistoryStore& history);
void add_favorite_routes(Routes r, FavoriteStore& favorites);
// Call signalling relayed between the two parties, TURN credentials, call feedback.
void add_call_routes(Routes r, Messaging& messaging, ContactStore& contacts, Realtime& realtime,
                     UserStore& users);
// The sticker code host's stand-in: answers /repos/... and /sticker-files/..., else nullopt.
std::optional<Response> handle_code_host(const Request& req, const std::string& listen_origin);
std::string sticker_pack_url(std::string_view folder);
void add_sticker_hooks(Routes r, ConfigStore& config);
// Many accounts and chats in one request, for tests that need a crowd.
void add_seed_hooks(Routes r, UserStore& users, SessionStore& sessions, Messaging& messaging);
// Forced replies and request counts.
void add_control_hooks(Router& hooks, TestControls& controls);

}  // namespace velnor::ds
