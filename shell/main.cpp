// The process entry: hands over to start-up. Release builds read no arguments.
#include <chrono>
#include <cstring>

#include "app.h"
#include "framework/gtk/gtk_host.h"
#include "framework/gtk/plugin_services_gtk.h"
#include "tray.h"

int main(int argc, char** argv) {
    velnor::fw::gtk::HostOptions options;
#ifdef VELNOR_TEST_BUILD
    options.started_ms = std::chrono::duration<double, std::milli>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    // --automation: started by WebKitWebDriver, the one web view is handed to the session.
    // --report-load: bench/ reads the page's load time from stdout.
    // --user-rendering: under automation, render as a user's window does.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
        if (std::strcmp(argv[i], "--report-load") == 0) options.report_load = true;
        if (std::strcmp(argv[i], "--user-rendering") == 0) options.user_rendering = true;
    }
#else
    (void)argc;
    (void)argv;
#endif
    velnor::PlatformServices services;
    services.tray_factory = velnor::create_indicator_tray;
    services.make_notifier = velnor::fw::gtk::make_notifier;
    auto host = velnor::fw::gtk::make_host(options);  // initialises GTK
    services.clipboard = velnor::fw::gtk::make_clipboard();
    services.opener = velnor::fw::gtk::make_opener();
    return velnor::run(*host, velnor::fw::embedded_assets(), std::move(services));
}
