/*
 * Decides where an address may go from its lower-cased scheme, and for the shell's own pages from
 * the host too. The functions keep no state and differ by situation: a new window, a frame, or a
 * main-frame load that failed. main_frame_content_rules writes the main-frame limit as JSON from
 * the same scheme table that is_own_scheme reads, so a scheme added there reaches both.
 */
#include "framework/navigation.h"

#include <algorithm>
#include <string>

namespace velnor::fw {

namespace {

constexpr const char* kOwnSchemes[] = {"velnor", "hotbundle"};

std::string scheme_of(std::string_view uri) {
    auto colon = uri.find(':');
    if (colon == std::string_view::npos) return {};
    std::string s(uri.substr(0, colon));
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool is_web(const std::string& s) { return s == "http" || s == "https"; }
bool is_mail_or_phone(const std::string& s) { return s == "mailto" || s == "tel"; }

}  // namespace

bool is_own_scheme(std::string_view uri) {
    auto s = scheme_of(uri);
    if (std::none_of(std::begin(kOwnSchemes), std::end(kOwnSchemes),
                     [&](const char* own) { return s == own; }))
        return false;
    // Only the one origin of each scheme: velnor://scan and the like are data, not pages of ours.
    auto rest = uri.substr(s.size() + 1);
    constexpr std::string_view kHost = "//localhost";
    if (rest.substr(0, kHost.size()) != kHost) return false;
    rest.remove_prefix(kHost.size());
    return rest.empty() || rest[0] == '/' || rest[0] == '?' || rest[0] == '#';
}

Navigation new_window_navigation(std::string_view uri) {
    auto s = scheme_of(uri);
    return is_web(s) || is_mail_or_phone(s) ? Navigation::OpenExternally : Navigation::Refuse;
}

Navigation frame_navigation(std::string_view uri, bool link_click) {
    if (is_own_scheme(uri)) return Navigation::Allow;
    auto s = scheme_of(uri);
    if (is_mail_or_phone(s)) return Navigation::OpenExternally;
    if (is_web(s)) return link_click ? Navigation::OpenExternally : Navigation::Allow;
    if (s == "blob" || s == "data") return Navigation::Allow;
    return Navigation::Refuse;
}

bool hand_to_desktop_after_block(std::string_view uri) { return is_web(scheme_of(uri)); }

std::string main_frame_content_rules() {
    std::string rules = R"([{"trigger":{"url-filter":".*","resource-type":["document"],)"
                        R"("load-context":["top-frame"]},"action":{"type":"block"}})";
    // These entries must come after the block entry, because ignore-previous-rules cancels only
    // the rules listed before it.
    for (const char* own : kOwnSchemes) {
        rules += std::string(R"(,{"trigger":{"url-filter":"^)") + own +
                 R"(://localhost/"},"action":{"type":"ignore-previous-rules"}})";
    }
    return rules + "]";
}

}  // namespace velnor::fw
