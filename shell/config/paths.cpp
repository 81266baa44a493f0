/*
 * Composes the per-application cache path by joining a base folder and the identifier; it only
 * builds the path and creates no folder.
 */
#include "config/paths.h"

#include <glib.h>

#include <cstdlib>

namespace velnor::config {

std::filesystem::path app_cache_dir(const std::string& identifier) {
#ifdef VELNOR_TEST_BUILD
    if (const char* root = std::getenv("VELNOR_CACHE_ROOT"); root && *root) {
        return std::filesystem::path(root) / identifier;
    }
#endif
    return std::filesystem::path(g_get_user_cache_dir()) / identifier;
}

}  // namespace velnor::config
