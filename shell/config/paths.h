// Where the shell keeps its files on disk.
#pragma once

#include <filesystem>

namespace velnor::config {

inline constexpr const char* kIdentifier = "com.velnor.client";

// The application cache folder: <user cache folder>/com.velnor.client ($APPCACHE).
// Honours VELNOR_CACHE_ROOT in test builds so tests never touch the real cache folder.
std::filesystem::path app_cache_dir();

// The hot-bundle store inside the application cache folder.
inline std::filesystem::path hot_bundle_dir() { return app_cache_dir() / "hot-bundle"; }

}  // namespace velnor::config
