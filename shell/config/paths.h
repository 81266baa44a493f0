// Where the shell keeps its files on disk.
#pragma once

#include <filesystem>
#include <string>

namespace velnor::config {

// The application cache folder: the folder named by the configuration's identifier inside the
// user's cache folder ($APPCACHE). Honours VELNOR_CACHE_ROOT in test builds so tests never touch
// the real cache folder.
std::filesystem::path app_cache_dir(const std::string& identifier);

// The hot-bundle store inside the application cache folder.
inline std::filesystem::path hot_bundle_dir(const std::filesystem::path& app_cache) {
    return app_cache / "hot-bundle";
}

}  // namespace velnor::config
