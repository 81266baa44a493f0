// The narrow platform interface of the shell. Everything that touches the desktop toolkit lives
// behind these classes; shell/framework/gtk/ implements them with GTK 3, WebKitGTK and
// AppIndicator. Logic outside framework/gtk/ must not include toolkit headers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velnor::fw {

// The one application window with its web view.
class Window {
public:
    virtual ~Window() = default;
    virtual std::string label() const = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void unminimize() = 0;
    virtual void set_focus() = 0;
    virtual bool is_visible() const = 0;
};

// What the tray shows. Built by the tray model; the indicator only draws it.
struct TrayMenuItem {
    enum class Kind { Disabled, Separator, Action };
    Kind kind = Kind::Action;
    std::string id;    // action id, e.g. "show" or "quit"
    std::string text;
};

class Tray {
public:
    virtual ~Tray() = default;
    virtual std::string id() const = 0;
    virtual void set_tooltip(const std::string& text) = 0;
    virtual void set_title(const std::string& text) = 0;
    virtual void set_menu(const std::vector<TrayMenuItem>& items) = 0;
    // Called on the main loop with the item id when a menu item is chosen, and with "activate"
    // on a primary activation where the desktop offers one.
    virtual void on_action(std::function<void(const std::string& id)> handler) = 0;
};

struct NotificationRequest {
    std::string title;
    std::string body;
    std::string icon;
    std::string tag;
};

class Notifier {
public:
    virtual ~Notifier() = default;
    // False when no notification service answers; never blocks for long.
    virtual bool available() = 0;
    // Empty on success, else a display text.
    virtual std::string notify(const NotificationRequest& request) = 0;
};

class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void write_text(const std::string& text) = 0;
};

// The desktop's default handlers.
class Opener {
public:
    virtual ~Opener() = default;
    // Opens an absolute local path with its default application. Empty on success, else a text.
    virtual std::string open_path(const std::string& absolute_path) = 0;
    // Hands a web, mail or telephone address to its default handler. Empty on success, else a
    // text.
    virtual std::string open_uri(const std::string& uri) = 0;
};

// Runs a function on the main loop (the toolkit's thread) from any thread.
using MainLoopPost = std::function<void(std::function<void()>)>;

}  // namespace velnor::fw
