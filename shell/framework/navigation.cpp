#include "framework/navigation.h"

#include <algorithm>
#include <string>

namespace velnor::fw {

namespace {

std::string scheme_of(std::string_view uri) {
    auto colon = uri.find(':');
    if (colon == std::string_view::npos) return {};
    std::string s(uri.substr(0, colon));
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool is_external(const std::string& s) {
    return s == "http" || s == "https" || s == "mailto" || s == "tel";
}

}  // namespace

bool is_own_scheme(std::string_view uri) {
    auto s = scheme_of(uri);
    if (s != "velnor" && s != "hotbundle") return false;
    // Only the one origin of each scheme: velnor://scan and the like are data, not pages of ours.
    auto rest = uri.substr(s.size() + 1);
    constexpr std::string_view kHost = "//localhost";
    if (rest.substr(0, kHost.size()) != kHost) return false;
    rest.remove_prefix(kHost.size());
    return rest.empty() || rest[0] == '/' || rest[0] == '?' || rest[0] == '#';
}

Navigation main_frame_navigation(std::string_view uri) {
    if (is_own_scheme(uri)) return Navigation::Allow;
    return is_external(scheme_of(uri)) ? Navigation::OpenExternally : Navigation::Refuse;
}

Navigation any_frame_navigation(std::string_view uri, bool link_click) {
    auto s = scheme_of(uri);
    if (s == "velnor" || s == "hotbundle")
        return is_own_scheme(uri) ? Navigation::Allow : Navigation::Refuse;
    if (s == "mailto" || s == "tel") return Navigation::OpenExternally;
    if (s == "http" || s == "https")
        return link_click ? Navigation::OpenExternally : Navigation::Allow;
    if (s == "about" || s == "blob" || s == "data") return Navigation::Allow;
    return Navigation::Refuse;
}

}  // namespace velnor::fw
