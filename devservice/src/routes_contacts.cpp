// Contacts: no client routes yet; the test hook that blocks and unblocks.
#include "routes.hpp"
#include "store_contacts.hpp"
#include "store_users.hpp"

namespace velnor::ds {

void add_contact_routes(Routes r, UserStore& users, ContactStore& contacts) {
    if (!r.hooks) return;

    // {username, blocked, on = true}: `username` blocks (or unblocks) `blocked`.
    r.hooks->add("POST", "/__test/blocks", Access::Public, [&users, &contacts](Request& req) {
        json b = req.json_body();
        auto user = users.find_by_login(b.value("username", ""));
        auto blocked = users.find_by_login(b.value("blocked", ""));
        if (!user || !blocked) throw ApiError{404, "no such user", "NOT_FOUND"};
        bool on = b.value("on", true);
        contacts.set_blocked(user->id, blocked->id, on);
        return ok(json{{"userId", user->id}, {"blockedId", blocked->id}, {"on", on}});
    });
}

}  // namespace velnor::ds
