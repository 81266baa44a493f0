// "Is this path inside that folder", for every place that keeps the page's paths in one folder:
// the permission set's path scopes, the file-system and opener plug-ins, the hot-bundle store.
#pragma once

#include <filesystem>
#include <optional>

namespace velnor::fw {

// Resolves an absolute path the way the file system will: symbolic links of every existing
// component are followed (also dangling ones, also several in a row), `.` is dropped and `..`
// removes the previous component. nullopt for relative paths or link loops.
std::optional<std::filesystem::path> resolve_path(const std::filesystem::path& path);

// Whether `path` is `folder` itself or lies below it, comparing whole components
// ("/x/app-evil" is not below "/x/app"). Both are taken as they stand: resolve them first.
bool is_within(const std::filesystem::path& folder, const std::filesystem::path& path);

// Resolves both and tests: the resolved candidate when it is inside the resolved folder, else
// nullopt (also when either cannot be resolved).
std::optional<std::filesystem::path> resolve_within(const std::filesystem::path& folder,
                                                    const std::filesystem::path& candidate);

}  // namespace velnor::fw
