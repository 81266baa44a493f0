#include "app.hpp"
namespace velnor::ds {
void add_auth_routes(App&) {}
}
