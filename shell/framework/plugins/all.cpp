#include "framework/plugins/all.h"

namespace velnor::plugins {

namespace {

// Placeholder until each plug-in lands in its own file.
class EmptyPlugin final : public fw::Plugin {
public:
    explicit EmptyPlugin(std::string name) : name_(std::move(name)) {}
    std::string name() const override { return name_; }
    void register_operations(fw::Registry&, fw::EventSink&) override {}

private:
    std::string name_;
};

}  // namespace

std::vector<std::unique_ptr<fw::Plugin>> make_default_plugins(const PluginEnv&) {
    std::vector<std::unique_ptr<fw::Plugin>> out;
    for (const char* n : {"http", "shell", "clipboard", "os", "opener", "fs", "websocket",
                          "notification", "macos-permissions", "process", "updater"}) {
        out.push_back(std::make_unique<EmptyPlugin>(n));
    }
    return out;
}

std::vector<std::unique_ptr<fw::Plugin>> make_core_plugins(const PluginEnv&) {
    std::vector<std::unique_ptr<fw::Plugin>> out;
    for (const char* n : {"app", "path", "window", "menu", "tray"}) {
        out.push_back(std::make_unique<EmptyPlugin>(n));
    }
    return out;
}

}  // namespace velnor::plugins
