// Start-up of the shell: registrations, the application context on its own thread, the event loop.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "config/app_config.h"
#include "framework/assets.h"
#include "framework/host.h"
#include "framework/platform.h"
#include "tray.h"

namespace velnor {

// The desktop services the toolkit layer provides; any may be missing.
struct PlatformServices {
    TrayFactory tray_factory;
    // Makes the notification service under the configuration's product name.
    std::function<std::unique_ptr<fw::Notifier>(const std::string& app_name)> make_notifier;
    std::unique_ptr<fw::Clipboard> clipboard;
    // Also where the web view hands web, mail and telephone addresses.
    std::unique_ptr<fw::Opener> opener;
};

// Builds the context on a thread with an 8 MiB stack and joins it at once. On failure writes one
// line to standard error and returns nullopt; `create_failed` tells whether the thread itself
// could not be made.
std::optional<config::AppContext> build_context_on_thread(
    const std::function<config::AppContext()>& builder, bool* create_failed = nullptr);

// The whole start-up; returns the process exit status (0, or 101 when start-up fails).
int run(fw::Host& host, const fw::EmbeddedAssets& embedded, PlatformServices services);

}  // namespace velnor
