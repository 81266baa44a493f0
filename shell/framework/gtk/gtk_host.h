// The GTK 3 / WebKitGTK host. No toolkit types leak out of this header.
#pragma once

#include <memory>

#include "framework/host.h"

namespace velnor::fw::gtk {

struct HostOptions {
    // Test builds only: let WebKitWebDriver drive the one web view.
    bool automation = false;
    // Test builds only: print "load <epoch ms>" on stdout once the page's load event has ended,
    // so bench/ can time start-up in the configuration users run.
    bool report_load = false;
    // Test builds only: under automation, still render in software as a user's window does, so
    // that bench/ measures what users run (the e2e specs' screenshots need the GL path).
    bool user_rendering = false;
    // With report_load: when main() began (epoch ms), the first mark of the start-up timeline
    // the host prints as "trace <epoch ms> <step>" lines.
    double started_ms = 0;
};

// Initialises GTK; call once, on the main thread.
std::unique_ptr<Host> make_host(const HostOptions& options);

}  // namespace velnor::fw::gtk
