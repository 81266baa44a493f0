/*
 * Describes the client behind a request. A first guess is read out of the user agent, and
 * device_from() then lays the x-device headers over it field by field, so a plain browser that
 * sends none still gets a platform, type and name.
 */
#include "devices.hpp"

#include <regex>

#include "crypto.hpp"

namespace velnor::ds {

namespace {

// Header values outside printable ASCII arrive percent-encoded.
std::string header_text(const Request& req, const char* name) {
    std::string v = percent_decode(req.header(name), false);
    // Cut after decoding, so the limit counts bytes of the real text and not of its
    // percent-encoded form.
    if (v.size() > 120) v.resize(120);
    return v;
}

// Gives the first capture group, or an empty string when nothing matches.
std::string first_match(const std::string& text, const std::regex& re) {
    std::smatch m;
    return std::regex_search(text, m, re) && m.size() > 1 ? m[1].str() : std::string();
}

std::string os_name(const std::string& platform, const std::string& version) {
    static const std::pair<const char*, const char*> names[] = {{"windows", "Windows"},
                                                                {"macos", "macOS"},
                                                                {"linux", "Linux"},
                                                                {"android", "Android"},
                                                                {"ios", "iOS"}};
    for (const auto& [key, name] : names) {
        if (platform == key) return version.empty() ? name : std::string(name) + " " + version;
    }
    // An unlisted platform yields the bare version, which may be empty; device_from() fills that
    // gap.
    return version;
}

}  // namespace

DeviceInfo device_from_user_agent(const std::string& ua) {
    DeviceInfo d;
    std::string l = to_lower(ua);
    std::string version;
    const auto icase = std::regex::icase;
    // Order matters: iPhone agents also say "like Mac OS X" and Android ones also say "Linux", so
    // the narrower names are tested first.
    if (l.find("windows") != std::string::npos) {
        d.platform = "windows";
        version = first_match(ua, std::regex(R"(windows nt ([\d.]+))", icase));
        // Only this value is shortened; "6.1" stays and gives "Windows 6.1".
        if (version == "10.0") version = "10";
    } else if (l.find("iphone") != std::string::npos || l.find("ipad") != std::string::npos) {
        d.platform = "ios";
        version = first_match(ua, std::regex(R"(os ([\d_]+) like mac os x)", icase));
        // Apple writes the version with underscores: "17_2" becomes "17.2".
        for (auto& c : version) c = c == '_' ? '.' : c;
    } else if (l.find("android") != std::string::npos) {
        d.platform = "android";
        version = first_match(ua, std::regex(R"(android ([\d.]+))", icase));
    } else if (l.find("macintosh") != std::string::npos || l.find("mac os") != std::string::npos) {
        d.platform = "macos";
    } else if (l.find("linux") != std::string::npos) {
        d.platform = "linux";
    } else {
        d.platform = "unknown";
    }
    d.os = os_name(d.platform, version);
    // Tablets go first because an iPad's agent may also contain "Mobile". An Android agent without
    // the word "tablet" counts as mobile.
    if (l.find("ipad") != std::string::npos || l.find("tablet") != std::string::npos) {
        d.type = "tablet";
    } else if (l.find("mobile") != std::string::npos || l.find("iphone") != std::string::npos ||
               d.platform == "android") {
        d.type = "mobile";
    } else if (d.platform != "unknown") {
        d.type = "desktop";
    } else {
        d.type = "unknown";
    }
    std::string browser;
    // Edge also names Chrome, and Chrome also names Safari, so the most specific is tried first
    // and Safari last.
    if (auto v = first_match(ua, std::regex(R"(edg(?:e|a|ios)?/(\d+))", icase)); !v.empty()) {
        browser = "Edge " + v;
    } else if (auto c = first_match(ua, std::regex(R"(chrom(?:e|ium)/(\d+))", icase)); !c.empty()) {
        browser = "Chrome " + c;
    } else if (auto f = first_match(ua, std::regex(R"(firefox/(\d+))", icase)); !f.empty()) {
        browser = "Firefox " + f;
    } else if (auto s = first_match(ua, std::regex(R"(version/(\d+).*safari)", icase));
               !s.empty()) {
        browser = "Safari " + s;
    }
    if (!d.os.empty() && !browser.empty()) {
        // For example "Windows 10 - Chrome 120"; with one half missing, the other stands alone.
        d.name = d.os + " - " + browser;
    } else {
        d.name = !browser.empty() ? browser : d.os;
    }
    return d;
}

DeviceInfo device_from(const Request& req) {
    DeviceInfo d = device_from_user_agent(req.header("user-agent"));
    d.id = req.header("x-device-id");
    // Unlike the other headers, the id is used without percent-decoding and has its own limit of
    // 128 bytes.
    if (d.id.size() > 128) d.id.resize(128);
    // The shell knows better than the user agent.
    std::string platform = to_lower(header_text(req, "x-device-platform"));
    if (!platform.empty()) {
        d.platform = platform;
        d.os = os_name(platform, header_text(req, "x-device-os-version"));
        // An unlisted platform without a version, say "freebsd", is shown under its own name.
        if (d.os.empty()) d.os = platform;
        // Replaces the guess from the user agent, so an iPad whose shell sends "ios" becomes
        // "mobile".
        d.type = platform == "android" || platform == "ios" ? "mobile" : "desktop";
    }
    std::string name = header_text(req, "x-device-name");
    // Without this header the name made from the user agent stays, even if the platform was
    // replaced above.
    if (!name.empty()) d.name = name;
    return d;
}

}  // namespace velnor::ds
