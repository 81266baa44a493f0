// Factories of the individual plug-ins (all.cpp lists them in start-up order).
#pragma once

#include <memory>

#include "framework/plugin.h"
#include "framework/plugins/all.h"

namespace velnor::plugins {

std::unique_ptr<fw::Plugin> make_http_plugin(const PluginEnv& env);
std::unique_ptr<fw::Plugin> make_shell_plugin(const PluginEnv& env);
std::unique_ptr<fw::Plugin> make_clipboard_plugin(const PluginEnv& env);
std::unique_ptr<fw::Plugin> make_os_plugin(const PluginEnv& env);
std::unique_ptr<fw::Plugin> make_opener_plugin(const PluginEnv& env);
std::unique_ptr<fw::Plugin> make_fs_plugin(const PluginEnv& env);
std::unique_ptr<fw::Plugin> make_websocket_plugin(const PluginEnv& env);
std::unique_ptr<fw::Plugin> make_notification_plugin(const PluginEnv& env);
std::unique_ptr<fw::Plugin> make_macos_permissions_plugin(const PluginEnv& env);
std::unique_ptr<fw::Plugin> make_process_plugin(const PluginEnv& env);
std::unique_ptr<fw::Plugin> make_updater_plugin(const PluginEnv& env);

// Runs `fn` on the main loop through env.post_to_main, or at once when none is set.
void on_main(const PluginEnv& env, std::function<void()> fn);

}  // namespace velnor::plugins
