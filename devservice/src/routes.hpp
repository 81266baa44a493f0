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
void add_user_routes(Routes r, UserStore& users);
void add_ws_routes(Routes r, Realtime& realtime, UserStore& users);
void add_contact_routes(Routes r, UserStore& users, ContactStore& contacts, EnterpriseStore& enterprises);
void add_message_routes(Routes r, Messaging& messaging);
void add_conversation_routes(Routes r, Messaging& messaging);
void add_group_routes(Routes r, Messaging& messaging, GroupStore& groups, ConfigStore& config);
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
void add_search_routes(Routes r, UserStore& users, Messaging& messaging, ContactStore& contacts,
                       SearchStore& search);
void add_enterprise_routes(Routes r, EnterpriseStore& enterprises, UserStore& users,
                           Messaging& messaging);
void add_support_routes(Routes r, SupportStore& support, UserStore& users);
void add_favorite_routes(Routes r, FavoriteStore& favorites);
// The sticker code host's stand-in: answers /repos/... and /sticker-files/..., else nullopt.
std::optional<Response> handle_code_host(const Request& req, const std::string& listen_origin);
std::string sticker_pack_url(std::string_view folder);
void add_sticker_hooks(Routes r, ConfigStore& config);
// Forced replies and request counts.
void add_control_hooks(Router& hooks, TestControls& controls);

}  // namespace velnor::ds
