/*
 * Derives the application's configuration from a service URL and turns it into the context used at
 * run time. default_raw_config produces plain text: policy sources, grants and their scope
 * patterns. build_context then checks the version and updater endpoints and parses the patterns
 * into a permission set. A ConfigError from either stage leaves no context, and run then ends with
 * status 101. The policy text is joined separately by csp_with_hashes, because script hashes
 * differ from page to page.
 */
#include "config/app_config.h"

#include <algorithm>
#include <cstdlib>

#include "framework/plugins/menu_tray_ops.h"

namespace velnor::config {

namespace {

// Window patterns for the grants below. The narrower list is for relaunching and updating the
// program.
const std::vector<std::string> kEvery = {"*", "main"};
const std::vector<std::string> kMainOnly = {"main"};

// A colon can only come from an IPv6 address here, as the port is held apart from the host. An
// empty host also counts as a literal, since all_of is true for no characters, and so gets no
// domain.
bool is_ip_literal(const std::string& host) {
    if (host.find(':') != std::string::npos) return true;
    return std::all_of(host.begin(), host.end(),
                       [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

}  // namespace

std::string compiled_geocoder_urls() { return VELNOR_GEOCODER_URLS; }

// Reduces a list of URLs to distinct origins in order of first appearance. Two URLs that differ
// only in path give one origin. A single bad entry throws and rejects the whole list.
std::vector<std::string> geocoder_origins(const std::string& urls) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < urls.size()) {
        size_t end = urls.find_first_of(" \t\n;", at);
        // The last URL has no separator after it, so it ends with the text. Neighbouring
        // separators, such as a semicolon and a space, produce an empty piece that is skipped
        // below.
        if (end == std::string::npos) end = urls.size();
        std::string url = urls.substr(at, end - at);
        at = end + 1;
        if (url.empty()) continue;
        auto u = parse_url(url);
        if (!u || u->host.empty() || (u->scheme != "http" && u->scheme != "https"))
            throw ConfigError("geocoder URL `" + url + "` does not parse");
        // An IPv6 host needs its brackets back, or its colons would run into the port.
        std::string host = u->host.find(':') != std::string::npos ? "[" + u->host + "]" : u->host;
        std::string origin = u->scheme + "://" + host;
        // The port is written only when it differs from the scheme's default, so a URL that spells
        // out the default port gives the same origin as one that omits it.
        if (u->port != default_port(u->scheme)) origin += ":" + std::to_string(u->port);
        if (std::find(out.begin(), out.end(), origin) == out.end()) out.push_back(origin);
    }
    return out;
}

// Splits the service URL into the parts that the policy and the URL scopes are built from. For
// https on api.example.com with port 8443, authority is api.example.com:8443, ws_scheme is wss and
// domain is example.com.
ServiceHosts derive_service_hosts(const std::string& service_url) {
    auto u = parse_url(service_url);
    if (!u || (u->scheme != "http" && u->scheme != "https"))
        throw ConfigError("service URL `" + service_url + "` does not parse");
    ServiceHosts s;
    s.scheme = u->scheme;
    s.ws_scheme = u->scheme == "https" ? "wss" : "ws";
    s.host = u->host;
    // The local variable hides the function of the same name, so the call has to be qualified.
    bool default_port = u->port == config::default_port(u->scheme);
    std::string host_text = u->host.find(':') != std::string::npos ? "[" + u->host + "]" : u->host;
    s.authority = default_port ? host_text : host_text + ":" + std::to_string(u->port);
    s.origin = s.scheme + "://" + s.authority;
    // api.example.com -> example.com; example.com stays; IPs and single labels have no subdomains.
    if (!is_ip_literal(u->host)) {
        // Only the first label is cut: a.b.example.com has three dots and gives b.example.com.
        // localhost has none, so domain stays empty and the wildcard entries that depend on it are
        // left out.
        auto dots = std::count(u->host.begin(), u->host.end(), '.');
        if (dots >= 2)
            s.domain = u->host.substr(u->host.find('.') + 1);
        else if (dots == 1)
            s.domain = u->host;
    }
    return s;
}

// Does no input or output. Throws ConfigError when the service URL or a geocoder URL cannot be
// used.
RawConfig default_raw_config(const std::string& service_url, const std::string& sticker_api_host,
                             const std::string& geocoder_urls) {
    RawConfig c;
    c.product_name = "Orvane";
    c.version = "1.1.6";
    c.identifier = "com.velnor.client";
    c.package_name = "velnor-app";
    c.authors = "Orvane Team";
    c.description = c.product_name + " 是一款即时通讯与协同办公客户端。";
    c.window.title = c.product_name;
    c.service = derive_service_hosts(service_url);
    const ServiceHosts& s = c.service;
    const bool secure = s.scheme == "https";

    // Content security policy. Script hashes of the served page go into default-src.
    std::vector<std::string> connect = {"'self'", s.origin};
    if (!s.domain.empty()) connect.push_back(s.scheme + "://*." + s.domain);
    // WebSocket connections fall under connect-src as well, so the service is listed again under
    // its WebSocket scheme.
    connect.push_back(s.ws_scheme + "://" + s.authority);
    if (!s.domain.empty()) connect.push_back(s.ws_scheme + "://*." + s.domain);
    // CSP host sources can only wildcard the leftmost label: this covers every bucket and region.
    connect.push_back("https://*.amazonaws.com");
    // Without this test an empty host would add a source with a scheme and no host.
    if (!sticker_api_host.empty()) connect.push_back("https://" + sticker_api_host);
    // The location picker's geocoder, when the build points it away from the service host.
    for (const auto& origin : geocoder_origins(geocoder_urls)) {
        // A geocoder on the service's own origin is already in the list and is not added twice.
        if (std::find(connect.begin(), connect.end(), origin) == connect.end()) connect.push_back(origin);
    }
    std::vector<std::string> img = {"'self'", "asset:", "http://asset.localhost",
                                    "blob:",  "data:",  "https:"};
    std::vector<std::string> media = {"'self'", "blob:", "data:", "https:"};
    // The bare https: source above already admits images and media from any HTTPS host, so only a
    // plain HTTP service needs its own entry.
    if (!secure) {
        // The local service speaks plain HTTP; its avatars and media must load like the https ones.
        img.push_back(s.origin);
        media.push_back(s.origin);
    }
    // There is no script-src, so browsers apply default-src to scripts, which is why
    // csp_with_hashes puts the hashes there. Adding a script-src here would leave those hashes
    // without effect.
    c.csp = {
        {"default-src", {"'self'", "velnor:", "asset:", "hotbundle:"}},
        {"connect-src", connect},
        {"img-src", img},
        {"media-src", media},
        {"style-src", {"'self'", "'unsafe-inline'"}},
        {"frame-src", {"https:", "http:"}},
        {"child-src", {"https:", "http:", "blob:"}},
    };

    c.capabilities = {"notification-dev", "http", "websocket",  "macos-permissions",
                      "clipboard",        "os",   "opener",     "fs",
                      "updater",          "app",  "device-info"};
    c.updater_endpoints = {s.origin + "/api/v1/app-update/{{target}}/{{arch}}/{{current_version}}"};
    c.updater_pubkey = VELNOR_UPDATER_PUBKEY;

    // URL scope A (HTTP client): the service's scheme for its own hosts, HTTPS for the rest.
    std::vector<std::string> scope_a = {s.scheme + "://" + s.authority + "/**"};
    // For api.example.com this adds example.com and its subdomains. A non-default port appears
    // only in the authority entry above, not in these two.
    if (!s.domain.empty()) {
        scope_a.push_back(s.scheme + "://" + s.domain + "/**");
        scope_a.push_back(s.scheme + "://*." + s.domain + "/**");
    }
    scope_a.push_back("https://*.s3.amazonaws.com/**");
    scope_a.push_back("https://*.s3.*.amazonaws.com/**");
    if (!sticker_api_host.empty()) scope_a.push_back("https://" + sticker_api_host + "/**");
    // URL scope B (WebSocket).
    std::vector<std::string> scope_b = {
        "wss://" + s.authority + "/**", "ws://" + s.authority + "/**", "wss://localhost:*/**",
        "ws://localhost:*/**",          "wss://127.0.0.1:*/**",        "ws://127.0.0.1:*/**",
    };
    const std::vector<std::string> cache_scope = {"$APPCACHE/**"};

    // Each entry lists plug-in, operations, windows, URL scope and path scope. Test builds depend
    // on the order: apply_test_fault changes the first entry and the one at index 6, which is
    // http.
    auto& g = c.grants;
    g.push_back({"app",
                 {"bundle_type", "identifier", "name", "framework_version", "version",
                  "register_listener", "remove_listener", "supports_multiple_windows"},
                 kEvery,
                 {},
                 {}});
    g.push_back({"event", {"listen", "unlisten"}, kEvery, {}, {}});
    g.push_back({"path", {"resolve_directory", "join"}, kEvery, {}, {}});
    g.push_back(
        {"window", {"set_badge_count", "set_badge_label", "set_overlay_icon"}, kEvery, {}, {}});
    // Menu and tray take their operations from the plug-ins' own lists, so an operation added
    // there is granted here too.
    g.push_back({"menu", plugins::kMenuOperations, kEvery, {}, {}});
    g.push_back({"tray", plugins::kTrayOperations, kEvery, {}, {}});
    // run also checks redirect targets against the scope of fetch, so a change to scope_a changes
    // where redirects may lead.
    g.push_back(
        {"http", {"fetch", "send", "read_body", "cancel", "cancel_body"}, kEvery, scope_a, {}});
    g.push_back({"websocket", {"connect", "send"}, kEvery, scope_b, {}});
    g.push_back({"fs",
                 {"exists", "mkdir", "open", "read_dir", "read_file", "read_text_file",
                  "read_text_file_lines", "read_text_file_lines_next", "write", "write_file"},
                 kEvery,
                 {},
                 cache_scope});
    // A scope applies to its whole grant, so the two opener operations need separate entries to
    // have different scopes.
    g.push_back({"opener", {"open_path"}, kEvery, {}, cache_scope});
    g.push_back({"opener", {"open_url"}, kEvery, {}, {}});  // no URL scope entry: every URL refused
    g.push_back({"clipboard", {"write_text"}, kEvery, {}, {}});
    g.push_back({"os",
                 {"arch", "exe_extension", "family", "locale", "os_type", "platform", "version"},
                 kEvery,
                 {},
                 {}});
    g.push_back({"notification",
                 {"permission_state", "is_permission_granted", "request_permission",
                  "check_permissions", "notify", "show", "batch", "cancel", "get_pending",
                  "get_active", "remove_active", "register_action_types", "register_listener",
                  "create_channel", "delete_channel", "list_channels"},
                 kEvery,
                 {},
                 {}});
    g.push_back({"macos-permissions",
                 {"check_accessibility", "request_accessibility", "check_camera", "request_camera",
                  "check_full_disk_access", "request_full_disk_access", "check_input_monitoring",
                  "request_input_monitoring", "check_microphone", "request_microphone",
                  "check_screen_recording", "request_screen_recording"},
                 kEvery,
                 {},
                 {}});
    g.push_back({"process", {"relaunch"}, kMainOnly, {}, {}});
    g.push_back(
        {"updater", {"check", "download", "install", "download_and_install"}, kMainOnly, {}, {}});
    g.push_back(
        {"device-info", {"device", "battery", "display", "network", "storage"}, kEvery, {}, {}});
    return c;
}

// Called between default_raw_config and build_context to damage one value, chosen by an
// environment variable. An unset or unknown name changes nothing, and outside test builds the
// variable is not read.
void apply_test_fault(RawConfig& raw) {
#ifdef VELNOR_TEST_BUILD
    const char* fault = std::getenv("VELNOR_TEST_CONFIG_FAULT");
    if (!fault) return;
    std::string f = fault;
    if (f == "glob")
        raw.grants.front().windows.push_back("[main");
    else if (f == "url")
        raw.grants[6].url_scope.push_back("https//api.broken/**");
    else if (f == "version")
        raw.version = "1.1";
#else
    (void)raw;
#endif
}

AppContext build_context(const RawConfig& raw, const std::filesystem::path& app_cache) {
    if (!is_valid_version(raw.version))
        throw ConfigError("version `" + raw.version + "` does not parse");
    for (const auto& ep : raw.updater_endpoints) {
        // The placeholders are filled in a copy, so the endpoint is tested in the shape it will
        // have when used: its last three path parts become x/x/x. The stored endpoint keeps its
        // placeholders.
        std::string probe = ep;
        for (const char* ph : {"{{target}}", "{{arch}}", "{{current_version}}"}) {
            // Searching again from the start replaces repeated placeholders too. It ends because
            // the inserted x cannot form a new one.
            for (auto pos = probe.find(ph); pos != std::string::npos; pos = probe.find(ph))
                probe.replace(pos, std::string(ph).size(), "x");
        }
        if (!parse_url(probe)) throw ConfigError("updater endpoint `" + ep + "` does not parse");
    }
    AppContext ctx;
    ctx.config = raw;
    ctx.app_cache_dir = app_cache;
    for (const auto& rg : raw.grants) {
        Grant g;
        for (const auto& w : rg.windows) {
            // One raw pattern serves for both the window and the webview.
            g.windows.push_back(Glob::parse(w));
            g.webviews.push_back(Glob::parse(w));
        }
        for (const auto& u : rg.url_scope) g.urls.push_back(UrlPattern::parse(u));
        for (const auto& p : rg.path_scope) g.paths.push_back(PathPattern::parse(p, app_cache));
        // Each operation is granted separately with the same parsed scopes, so the http entry
        // makes five grants that share one set of URL patterns.
        for (const auto& op : rg.operations) ctx.permissions.grant(rg.plugin, op, g);
    }
    // This is the policy without script hashes; pages with inline scripts get theirs from a
    // separate call.
    ctx.csp = csp_with_hashes(raw, {});
    return ctx;
}

// Keeps the directives in configured order, with "; " between them and none at the end. Hashes are
// written exactly as given, so they must already have the form a policy source needs.
std::string csp_with_hashes(const RawConfig& raw, const std::vector<std::string>& hashes) {
    std::string out;
    for (const auto& d : raw.csp) {
        if (!out.empty()) out += "; ";
        out += d.name;
        for (const auto& s : d.sources) out += " " + s;
        if (d.name == "default-src") {
            for (const auto& h : hashes) out += " " + h;
        }
    }
    return out;
}

}  // namespace velnor::config
