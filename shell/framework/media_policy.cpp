/*
 * Decides whether a page may capture media or read the location, by comparing its origin with one
 * fixed list. origin_of() reduces an address to the form that list uses, and the allow functions
 * take such an origin. The guard script carries the same list into the page, so a change to the
 * list alters both the native answers and the script.
 */
#include "framework/media_policy.h"

#include <algorithm>
#include <cctype>

namespace velnor::fw {

namespace {
// Compared exactly, so entries must be lower case, with no path or trailing slash. They also go
// unescaped into the script's string literals.
constexpr std::string_view kCaptureOrigins[] = {"velnor://localhost", "hotbundle://localhost"};

std::string lower(std::string_view s) {
    std::string out(s);
    // The cast matters because std::tolower is undefined for negative char values.
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}
}  // namespace

bool capture_origin_allowed(std::string_view origin) {
    return std::find(std::begin(kCaptureOrigins), std::end(kCaptureOrigins), origin) !=
           std::end(kCaptureOrigins);
}

std::string origin_of(std::string_view uri) {
    auto sep = uri.find("://");
    if (sep == std::string_view::npos || sep == 0) return "null";
    std::string_view scheme = uri.substr(0, sep);
    bool scheme_ok = std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
    std::string_view rest = uri.substr(sep + 3);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // Credentials before the host never make an address ours.
    if (!scheme_ok || authority.empty() || authority.find('@') != std::string_view::npos)
        return "null";
    return lower(scheme) + "://" + lower(authority);
}

bool allow_media_capture(bool audio, bool video, bool display, std::string_view origin) {
    // A request that includes the display is refused even if it also asks for audio or video, and
    // so is one that asks for nothing.
    return (audio || video) && !display && capture_origin_allowed(origin);
}

bool allow_geolocation(std::string_view origin) { return capture_origin_allowed(origin); }

std::string frame_capture_guard_script() {
    std::string list;
    for (auto o : kCaptureOrigins) list += std::string(list.empty() ? "" : ",") + "\"" + std::string(o) + "\"";
    return "(() => {\n"
           "  if ([" + list + "].includes(self.origin)) return;\n"
           "  const refuse = () => Promise.reject(new DOMException("
           "'Capture is not allowed in this frame', 'NotAllowedError'));\n"
           "  const take = (proto, name) => {\n"
           "    if (proto && Object.prototype.hasOwnProperty.call(proto, name))\n"
           "      Object.defineProperty(proto, name, { value: refuse, writable: false, configurable: false });\n"
           "  };\n"
           "  if (typeof MediaDevices !== 'undefined') {\n"
           "    take(MediaDevices.prototype, 'getUserMedia');\n"
           "    take(MediaDevices.prototype, 'getDisplayMedia');\n"
           "  }\n"
           "  take(Navigator.prototype, 'getUserMedia');\n"
           "  take(Navigator.prototype, 'webkitGetUserMedia');\n"
           "})();\n";
}

}  // namespace velnor::fw
