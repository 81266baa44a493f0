// The page's own downloads (an `<a download>` of a blob or a data URL) go to the user's download
// folder under a safe, free name (framework/download_names.h).
#pragma once

#include <webkit2/webkit2.h>

namespace velnor::fw::gtk {

void route_page_downloads(WebKitWebContext* context);

}  // namespace velnor::fw::gtk
