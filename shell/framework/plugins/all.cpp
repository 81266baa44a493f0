/*
 * Builds the plug-in list by calling one factory per plug-in with the same env and moving each
 * result into a vector that the caller then owns. The order of the push_back calls is the start-up
 * order.
 */
#include "framework/plugins/all.h"

#include "framework/plugins/factories.h"

namespace velnor::plugins {

std::vector<std::unique_ptr<fw::Plugin>> make_default_plugins(const PluginEnv& env) {
    std::vector<std::unique_ptr<fw::Plugin>> out;
    out.push_back(make_http_plugin(env));
    out.push_back(make_shell_plugin(env));
    out.push_back(make_clipboard_plugin(env));
    out.push_back(make_os_plugin(env));
    out.push_back(make_opener_plugin(env));
    out.push_back(make_fs_plugin(env));
    out.push_back(make_websocket_plugin(env));
    out.push_back(make_notification_plugin(env));
    out.push_back(make_macos_permissions_plugin(env));
    out.push_back(make_process_plugin(env));
    out.push_back(make_updater_plugin(env));
    return out;
}

}  // namespace velnor::plugins
