// The desktop services behind the clipboard, opener and notification plug-ins, on GTK, GIO and
// libnotify; and the hook that routes the web view's own Notification objects the same way.
#pragma once

#include <memory>
#include <string>

#include "framework/platform.h"

typedef struct _WebKitWebView WebKitWebView;

namespace velnor::fw::gtk {

// Notifications through the desktop's notification service (org.freedesktop.Notifications).
// available() asks the session bus with a short time-out and never blocks for long; without a
// session bus it answers false at once. Safe to call from any thread.
std::unique_ptr<Notifier> make_notifier(const std::string& app_name);

// The CLIPBOARD selection. Main thread only.
std::unique_ptr<Clipboard> make_clipboard();

// Opens local paths and addresses with their default application (GIO). Main thread only.
// Test builds: with VELNOR_TEST_OPEN_LOG set, nothing is launched; each path or address is
// appended as one line to that file instead, so tests can see what would have opened.
std::unique_ptr<Opener> make_opener();

// Grants the page's Notification permission requests when `notifier` has a service, and shows
// the page's notifications through `notifier` (off the main thread). The web view only ever
// holds our own origin, so no origin filter is needed here. `notifier` must outlive `view`.
void route_web_notifications(WebKitWebView* view, Notifier* notifier);

}  // namespace velnor::fw::gtk
