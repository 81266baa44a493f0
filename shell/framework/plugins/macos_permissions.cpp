// macOS privacy-permission plug-in ("macos-permissions"). Linux has no such prompts: media
// access is the web view's business, so every check and request answers true (granted).
//
// check_<kind> -> true; request_<kind> -> true, for accessibility, camera, full_disk_access,
// input_monitoring, microphone, screen_recording.
#include "framework/plugins/common.h"
#include "framework/plugins/factories.h"

namespace velnor::plugins {
namespace {

class MacosPermissionsPlugin final : public fw::Plugin {
  public:
    std::string name() const override { return "macos-permissions"; }
    void register_operations(fw::Registry& r, fw::EventSink&) override {
        for (const char* kind : {"accessibility", "camera", "full_disk_access", "input_monitoring",
                                 "microphone", "screen_recording"}) {
            for (const char* verb : {"check_", "request_"}) {
                add_sync_op(r, "macos-permissions", std::string(verb) + kind, {},
                            [](const Json&) -> Json { return true; });
            }
        }
    }
};

}  // namespace

std::unique_ptr<fw::Plugin> make_macos_permissions_plugin(const PluginEnv&) {
    return std::make_unique<MacosPermissionsPlugin>();
}

}  // namespace velnor::plugins
