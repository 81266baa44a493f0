#include "app.hpp"
namespace velnor::ds {
void add_user_routes(App&) {}
}
