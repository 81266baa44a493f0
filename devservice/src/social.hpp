// Moments, articles and discover: the areas share what they are handed and a few readers.
#pragma once

#include <string>

#include "routes.hpp"

namespace velnor::ds {

class Db;
class ContactStore;
class InboxStore;
class Realtime;
class ConfigStore;
class UserStore;

struct SocialDeps {
    Db& db;
    const Clock& clock;
    UserStore& users;
    ContactStore& contacts;
    InboxStore& inbox;
    Realtime& realtime;
    ConfigStore& config;
    FavoriteStore& favorites;
};

void add_moment_routes(Routes r, SocialDeps d);
void add_article_routes(Routes r, SocialDeps d);
void add_discover_routes(Routes r, SocialDeps d);

// A user's display name (nickname, else user name; empty for an unknown id).
std::string social_name(UserStore& users, const std::string& user_id);
// Whether the text holds one of the words the service filters (the words the test hook sets).
bool social_filtered(ConfigStore& config, const std::string& text);
// Files an inbox notice for `user_id` and pushes it to their clients.
void social_notice(SocialDeps& d, const std::string& user_id, const std::string& type, const std::string& title,
                   const std::string& body, const json& payload);
// An http(s) address, or an in-app path ("/..." but not "//...").
bool social_link_allowed(const std::string& url, bool in_app_too);

}  // namespace velnor::ds
