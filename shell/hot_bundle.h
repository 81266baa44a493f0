// The hot-bundle store: downloaded web bundles, the active one, and the hotbundle scheme.
//
// Layout in the store folder (config::hot_bundle_dir() of the application cache folder):
//   bundle-<version>.zip   downloaded by the web content
//   staging/               the archive being extracted
//   active/                the active bundle, with .bundle-version holding the version text
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velnor::hotbundle {

inline constexpr const char* kScheme = "hotbundle";
inline constexpr const char* kVersionFile = ".bundle-version";

// The store's folders.
std::filesystem::path active_dir(const std::filesystem::path& store);  // <store>/active
std::filesystem::path staging_dir(const std::filesystem::path& store); // <store>/staging

// A command's answer: success with a text, or an error text.
struct Result {
    bool ok = false;
    std::string text;
};

// The content of active/.bundle-version, unchanged, or nullopt when absent, unreadable or not UTF-8.
std::optional<std::string> bundle_info(const std::filesystem::path& store);

// The store folder as text, created with its parents when missing (failure ignored).
std::string bundle_cache_dir(const std::filesystem::path& store);

// Lowercase hex SHA-256 of a file, or nullopt when it cannot be read.
std::optional<std::string> file_sha256(const std::filesystem::path& file);

// Extracts the zip at `zip_path` into staging and swaps it in as active. Blocking; call off the
// main thread. `checksum` must be the archive's SHA-256 as 64 lowercase hex digits. A failure
// once staging was made removes it again; a refused archive or checksum changes nothing.
Result activate(const std::filesystem::path& store, const std::string& zip_path,
                const std::string& version, const std::optional<std::string>& checksum);

// Removes the active bundle. Blocking; call off the main thread.
Result rollback(const std::filesystem::path& store);

// One answer of the hotbundle scheme.
struct HotBundleResponse {
    int status = 404;
    std::optional<std::string> content_type;  // the only header, on 200
    std::string body;
};

// Serves a request URI such as "hotbundle://localhost/assets/app.js?v=1" from `active`.
HotBundleResponse serve_hot_bundle(std::string_view request_uri,
                                   const std::filesystem::path& active);

// The URL the window starts with when a bundle is active (.bundle-version and index.html both
// present): "hotbundle://localhost/index.html". nullopt means the embedded build.
std::optional<std::string> hot_bundle_start_url(const std::filesystem::path& store);

}  // namespace velnor::hotbundle
