// Where the web view may go. The main frame never leaves our own schemes; addresses of the web,
// mail and telephone go to the desktop's default handler; everything else is refused.
//
// The web view's navigation decisions do not tell the main frame from the frames inside the page,
// so the rules come in two parts: what every navigation may do (decided before anything loads),
// and the content rule that keeps the main frame from loading any document not of our own
// schemes, applied by the web view before the request leaves.
#pragma once

#include <string>
#include <string_view>

namespace velnor::fw {

enum class Navigation { Allow, OpenExternally, Refuse };

// Our own content: velnor://localhost/… and hotbundle://localhost/….
bool is_own_scheme(std::string_view uri);

// A navigation that opens a new window (target=_blank, window.open). None opens: web, mail and
// telephone addresses go to the desktop, the rest is refused.
Navigation new_window_navigation(std::string_view uri);

// A navigation of some frame, the main frame or one inside the page. Our pages load; mail and
// telephone addresses and followed web links go to the desktop; other web pages, blob: and data:
// load in frames (the main frame's content rule stops them there); about: pages are refused, as
// the main frame must never show one and a frame keeps the empty document it starts with; the
// rest is refused.
Navigation frame_navigation(std::string_view uri, bool link_click);

// Whether a main-frame load that failed is handed to the desktop: a web address the content
// rule stopped before any request left.
bool hand_to_desktop_after_block(std::string_view uri);

// The content rules (the web view's JSON rule list) that block every main-frame document load
// but our own schemes', before its request is sent.
std::string main_frame_content_rules();

}  // namespace velnor::fw
