// Bot accounts as the other areas see them. A bot is a user whose profile has `isBot` true; its
// `bot` record (username, commands, whether it answers inline queries) comes from the profile's
// `bot` object, which the test hook writes.
#pragma once

#include <string>
#include <vector>

#include "http_types.hpp"

namespace velnor::ds {

struct UserRow;
struct Membership;
class UserStore;

bool is_bot(const UserRow& u);
bool answers_inline(const UserRow& u);
// {username, name, commands: [{command, description}], supports_inline_queries}
json bot_record(const UserRow& u);
// The conversation's bots that are still in it (for a group, its members that are bots).
std::vector<UserRow> bots_in(UserStore& users, const Membership& m);

}  // namespace velnor::ds
