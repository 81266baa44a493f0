// The application configuration compiled into the executable, and the context built from it.
//
// default_raw_config() holds the configuration as data (texts, as written by hand). build_context()
// parses every glob, URL and version in it and resolves the permission set; anything that does not
// parse throws ConfigError and start-up ends with status 101.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/patterns.h"
#include "config/permissions.h"

namespace velnor::config {

// What the one service-host setting gives the rest of the configuration.
struct ServiceHosts {
    std::string scheme;     // "http" or "https", as the setting
    std::string ws_scheme;  // "ws" or "wss"
    std::string host;       // lowercase host of the API
    std::string authority;  // host[:port]
    std::string origin;     // scheme://authority
    std::string
        domain;  // the service domain whose subdomains are allowed; empty for IPs and single labels
};
ServiceHosts derive_service_hosts(const std::string& service_url);

struct WindowConfig {
    std::string label = "main";
    std::string url = "index.html";
    std::string title;
    int width = 430, height = 900;
    int min_width = 360, min_height = 640;
    bool centered = true;
    std::string theme = "light";
    bool resizable = true, maximizable = true, minimizable = true, closable = true;
    bool decorations = true, focus = true, visible = true;
    bool fullscreen = false, maximized = false, always_on_top = false;
};

struct CspDirective {
    std::string name;
    std::vector<std::string> sources;
};

// A plug-in operation grant as written in the configuration.
struct RawGrant {
    std::string plugin;
    std::vector<std::string> operations;
    std::vector<std::string> windows;  // glob patterns over window and web-view labels
    std::vector<std::string> url_scope;
    std::vector<std::string> path_scope;
};

struct RawConfig {
    // Identity; default_raw_config() holds the values.
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string package_name;
    std::string authors;
    std::string description;
    ServiceHosts service;
    WindowConfig window;
    std::vector<CspDirective> csp;
    std::vector<std::string> capabilities;
    bool shell_open = true;
    std::vector<std::string> updater_endpoints;
    std::string updater_pubkey;
    std::string windows_install_mode = "passive";
    std::vector<RawGrant> grants;
};

// The build's geocoder base addresses (VELNOR_GEOCODER_URLS).
std::string compiled_geocoder_urls();

// The compiled-in configuration for a service URL (VELNOR_SERVICE_URL by default), sticker host
// and geocoder base addresses (space-separated; the web build's NOMINATIM_URL and MAPBOX_API_URL).
RawConfig default_raw_config(const std::string& service_url = VELNOR_SERVICE_URL,
                             const std::string& sticker_api_host = VELNOR_STICKER_API_HOST,
                             const std::string& geocoder_urls = compiled_geocoder_urls());

// The origins ("scheme://host[:port]") of space-separated http(s) addresses, each once; a
// ConfigError names an address that does not parse.
std::vector<std::string> geocoder_origins(const std::string& urls);

// In test builds, VELNOR_TEST_CONFIG_FAULT=glob|url|version spoils one value of the configuration
// so the start-up failure can be observed. Release builds ignore it.
void apply_test_fault(RawConfig& raw);

struct AppContext {
    RawConfig config;
    PermissionSet permissions;
    std::string csp;  // the policy line without the page's script hashes
    std::filesystem::path app_cache_dir;
};

// Parses and resolves. Throws ConfigError.
AppContext build_context(const RawConfig& raw, const std::filesystem::path& app_cache);

// The policy line with the inline-script hashes of one page added to default-src.
std::string csp_with_hashes(const RawConfig& raw, const std::vector<std::string>& hashes);

}  // namespace velnor::config
