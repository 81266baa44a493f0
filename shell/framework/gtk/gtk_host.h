// The GTK 3 / WebKitGTK host. No toolkit types leak out of this header.
#pragma once

#include <memory>

#include "framework/host.h"

namespace velnor::fw::gtk {

struct HostOptions {
    // Test builds only: let WebKitWebDriver drive the one web view.
    bool automation = false;
    // Shows the page's own Notification objects through this service; may be null.
    Notifier* web_notifications = nullptr;
};

// Initialises GTK; call once, on the main thread.
std::unique_ptr<Host> make_host(const HostOptions& options);

}  // namespace velnor::fw::gtk
