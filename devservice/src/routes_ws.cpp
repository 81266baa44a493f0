// One-time tickets for the realtime socket.
#include "realtime.hpp"
#include "routes.hpp"

namespace velnor::ds {

void add_ws_routes(Routes r, Realtime& realtime) {
    r.api.add("POST", "/api/v1/ws/ticket", Access::Authenticated, [&realtime](Request& req) {
        return ok(json{{"ticket", realtime.issue_ticket(req.caller->user_id)},
                       {"expiresIn", Realtime::kTicketSeconds}});
    });
}

}  // namespace velnor::ds
