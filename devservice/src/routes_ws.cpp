// One-time tickets for the realtime socket.
#include "app.hpp"
#include "crypto.hpp"

namespace velnor::ds {

void add_ws_routes(App& app) {
    app.router.add("POST", "/api/v1/ws/ticket", Access::Authenticated, [&app](Request& req) {
        // Forget expired tickets so the table stays small.
        for (auto it = app.ws_tickets.begin(); it != app.ws_tickets.end();) {
            it = it->second.expires_at <= app.now() ? app.ws_tickets.erase(it) : std::next(it);
        }
        std::string ticket = random_hex(24);
        app.ws_tickets[ticket] = App::WsTicket{req.caller->user_id, app.now() + 60};
        return ok(json{{"ticket", ticket}, {"expiresIn", 60}});
    });
}

}  // namespace velnor::ds
