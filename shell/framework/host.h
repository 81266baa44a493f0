// The window framework's host: what start-up registers with it and how it runs. The GTK build
// implements it in framework/gtk/; start-up (app.cpp) talks only to this interface.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/assets.h"
#include "framework/bridge.h"
#include "framework/platform.h"

namespace velnor::fw {

struct SchemeResponse {
    int status = 404;
    std::string content_type;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// Answers a request of a custom scheme from its full URI. Runs on the main loop.
using SchemeHandler = std::function<SchemeResponse(const std::string& uri)>;

struct WindowSpec {
    std::string label = "main";
    std::string title;
    int width = 0, height = 0, min_width = 0, min_height = 0;
    bool centered = true, resizable = true, dark = false;
    // Square RGBA icon, row by row; none when null.
    const std::vector<std::uint8_t>* icon_rgba = nullptr;
    int icon_size = 0;
};

struct RunSpec {
    WindowSpec window;
    std::string start_url;  // e.g. "velnor://localhost/index.html"
    std::string data_dir;   // web data (local storage, IndexedDB), created 0700
    std::string cache_dir;  // the web view's own cache
    const AssetTable* assets = nullptr;
    // The policy for a page of the asset table, given its inline-script hashes.
    std::function<std::string(const std::vector<std::string>& hashes)> csp;
    std::string app_name;
    int version[3] = {0, 0, 0};
};

class Host {
  public:
    virtual ~Host() = default;
    virtual Bridge& bridge() = 0;
    virtual MainLoopPost poster() = 0;
    // A close request hides the window instead of closing it.
    virtual void set_hide_on_close(bool hide) = 0;
    virtual void register_scheme(const std::string& scheme, SchemeHandler handler) = 0;
    // Shows the page's own Notification objects through this service; none when null. Call
    // before run().
    virtual void set_web_notifier(Notifier* notifier) = 0;
    // Where the web view hands addresses that leave the app (web, mail, telephone); they are
    // dropped when null. Call before run().
    virtual void set_desktop_opener(Opener* opener) = 0;
    // Called once the window exists, before the event loop delivers events. A hook that throws
    // ends start-up with status 101.
    virtual void add_setup_hook(std::function<void()> hook) = 0;
    virtual Window* find_window(const std::string& label) = 0;
    // Creates the window and runs the event loop; returns the exit status.
    virtual int run(const RunSpec& spec) = 0;
    virtual void quit() = 0;
};

}  // namespace velnor::fw
