// Where the web view may go. The main frame never leaves our own schemes; links to the web, mail
// and telephone go to the desktop's default handler; everything else is refused.
#pragma once

#include <string_view>

namespace velnor::fw {

enum class Navigation { Allow, OpenExternally, Refuse };

// Our own content: velnor://localhost/… and hotbundle://localhost/….
bool is_own_scheme(std::string_view uri);

// A navigation of the main frame, or a new window (target=_blank, window.open).
Navigation main_frame_navigation(std::string_view uri);

// A navigation whose frame is not known to be the main frame (frames may show web pages; the
// main frame is held back later, when its response arrives).
Navigation any_frame_navigation(std::string_view uri, bool link_click);

}  // namespace velnor::fw
