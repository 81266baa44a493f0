// The shell's plug-ins and what they need from the rest of the shell.
//
// make_default_plugins returns them in start-up order; the caller registers each one with the
// bridge's Registry. Plug-ins keep pointers into PluginEnv's services, which must outlive them.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/platform.h"
#include "framework/plugin.h"

namespace velnor::plugins {

struct PluginEnv {
    // $APPCACHE: the only folder the fs and opener plug-ins touch. Created on demand.
    std::filesystem::path app_cache_dir;
    // Runs work on the main loop; handlers that need GTK objects go through it.
    fw::MainLoopPost post_to_main;
    fw::Notifier* notifier = nullptr;    // may be null: notify then answers an error
    fw::Clipboard* clipboard = nullptr;  // may be null: write_text then answers an error
    fw::Opener* opener = nullptr;        // may be null: open_path then answers an error
    // The configuration's product name, identifier and version.
    std::string app_name;
    std::string app_identifier;
    std::string app_version;
    // What the plug-ins' own requests name themselves: "<product name>/<version>".
    std::string user_agent() const { return app_name + "/" + app_version; }
    // Update check endpoint with {{target}}, {{arch}} and {{current_version}} placeholders,
    // e.g. "<service>/api/v1/app-update/{{target}}/{{arch}}/{{current_version}}".
    std::string updater_endpoint;
    // The minisign public key that signs updates: either the two-line key file text or its
    // base64 (as the build setting carries it). Empty: every update is refused.
    std::string updater_public_key;
    // The executable an installed update replaces; empty means /proc/self/exe resolved.
    std::filesystem::path installed_executable;
    // Asks the shell to quit its main loop; the shell then sees relaunch_requested() and calls
    // exec_self(). Empty: relaunch answers an error.
    std::function<void()> relaunch;
    // Tells whether a URL lies inside the HTTP plug-in's scope; redirects are checked with it
    // (the permission set only sees the first URL). Empty: no redirect is followed.
    std::function<bool(const std::string& url)> http_url_allowed;
    // Receives the badge count (0 = none) so the tray can show it on its label.
    std::function<void(long long count)> set_badge_count;
};

// The eleven plug-ins in start-up order: http, shell, clipboard, os, opener, fs, websocket,
// notification, macos-permissions, process, updater. Also answers the framework-core plug-ins
// (app, path, window, menu, tray) through make_core_plugins.
std::vector<std::unique_ptr<fw::Plugin>> make_default_plugins(const PluginEnv& env);

// Framework-core operations the permission set grants every window (app, path, window badge,
// menu, tray). Real answers where trivial, a "not available" error otherwise.
std::vector<std::unique_ptr<fw::Plugin>> make_core_plugins(const PluginEnv& env);

// True once the page asked for a relaunch (process.relaunch). The shell checks it after its main
// loop has ended and then calls exec_self().
bool relaunch_requested();

// Replaces the running process with a fresh start of the same executable and arguments
// (/proc/self/exe, /proc/self/cmdline). Call after the main loop has ended; returns only when
// the exec failed.
void exec_self();

}  // namespace velnor::plugins
