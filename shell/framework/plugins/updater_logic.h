// The updater's pure parts, apart so they can be tested without a network.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "framework/plugin.h"
#include "framework/plugins/minisign.h"

namespace velnor::plugins {

struct UpdateManifest {
    std::string version;
    std::string notes;
    std::string pub_date;
    std::string url;
    std::string signature;
};

// {{target}}, {{arch}} and {{current_version}} filled in.
std::string fill_endpoint(const std::string& tmpl, const std::string& target,
                          const std::string& arch, const std::string& version);
// -1, 0, 1 as a is older, the same, newer than b (semantic versions, optional leading "v");
// none when either does not parse.
std::optional<int> compare_versions(const std::string& a, const std::string& b);
// `platform_key` like "linux-x86_64" picks the entry of a `platforms` map. Sets `error`.
std::optional<UpdateManifest> parse_manifest(const fw::Json& j, const std::string& platform_key,
                                             std::string& error);
// Copies `package` beside `target`, verifies the copy, keeps the target's mode and renames it
// over the target. Empty on success, else the reason (and the target is untouched).
std::string install_file(const std::filesystem::path& package, const std::filesystem::path& target,
                         const MinisignKey& key, const MinisignSignature& sig);

}  // namespace velnor::plugins
