#include "config/paths.h"

#include <cstdlib>

#include <glib.h>

namespace velnor::config {

std::filesystem::path app_cache_dir() {
#ifdef VELNOR_TEST_BUILD
    if (const char* root = std::getenv("VELNOR_CACHE_ROOT"); root && *root) {
        return std::filesystem::path(root) / kIdentifier;
    }
#endif
    return std::filesystem::path(g_get_user_cache_dir()) / kIdentifier;
}

}  // namespace velnor::config
