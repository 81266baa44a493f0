// The framework-core plug-ins the permission set grants every window: app, path, window (badge),
// menu and tray. The shell's own menu and tray belong to the shell (tray commands), so the
// page's menu and tray operations answer "not available"; app and path answer what is trivial.
//
// app.version, app.name, app.identifier -> the configuration's version, product name, identifier
// path.resolve_directory {directory: "AppCache"} -> the application cache folder (text);
//     other folders -> "not available"
// path.join {paths: [text]} -> the parts joined with "/" (an absolute part restarts the path)
// window.set_badge_count {count?: number | null} -> null; the count (0 for none) goes to the tray
// window.set_badge_label, window.set_overlay_icon, menu.*, tray.*, and the rest of app.*
//     -> "not available"
#include <cmath>

#include "framework/plugins/common.h"
#include "framework/plugins/factories.h"
#include "framework/plugins/menu_tray_ops.h"

namespace velnor::plugins {
namespace {

class AppPlugin final : public fw::Plugin {
  public:
    explicit AppPlugin(const PluginEnv& env) : env_(env) {}
    std::string name() const override { return "app"; }
    void register_operations(fw::Registry& r, fw::EventSink&) override {
        add_sync_op(r, "app", "version", {},
                    [this](const Json&) -> Json { return env_.app_version; });
        add_sync_op(r, "app", "name", {}, [this](const Json&) -> Json { return env_.app_name; });
        add_sync_op(r, "app", "identifier", {},
                    [this](const Json&) -> Json { return env_.app_identifier; });
        for (const char* op : {"bundle_type", "framework_version", "register_listener",
                               "remove_listener", "supports_multiple_windows"})
            add_unavailable_op(r, "app", op);
    }

  private:
    PluginEnv env_;
};

std::string folded(std::string s) {
    std::string out;
    for (char c : s) {
        if (c != '_' && c != '-' && c != ' ')
            out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return out;
}

class PathPlugin final : public fw::Plugin {
  public:
    explicit PathPlugin(const PluginEnv& env) : env_(env) {}
    std::string name() const override { return "path"; }
    void register_operations(fw::Registry& r, fw::EventSink&) override {
        add_sync_op(r, "path", "resolve_directory", {}, [this](const Json& args) -> Json {
            auto dir = arg_string(args, "directory");
            if (folded(dir) == "appcache") {
                if (env_.app_cache_dir.empty())
                    throw OpError("the application cache folder is unknown");
                return fw::lossy_utf8(env_.app_cache_dir.string());
            }
            throw OpError("path.resolve_directory: folder '" + dir +
                          "' is not available in this shell");
        });
        add_sync_op(r, "path", "join", {}, [](const Json& args) -> Json {
            if (!args.contains("paths") || !args["paths"].is_array())
                throw ArgError("paths", "missing required key paths");
            std::filesystem::path out;
            for (const auto& p : args["paths"]) {
                if (!p.is_string()) throw ArgError("paths", "invalid type: expected texts");
                out /= p.get<std::string>();
            }
            return out.string();
        });
    }

  private:
    PluginEnv env_;
};

class WindowPlugin final : public fw::Plugin {
  public:
    explicit WindowPlugin(const PluginEnv& env) : env_(env) {}
    std::string name() const override { return "window"; }
    void register_operations(fw::Registry& r, fw::EventSink&) override {
        add_op(r, "window", "set_badge_count", {},
               [this](const fw::CallContext&, const Json& args, fw::Reply reply) {
                   long long count = 0;
                   if (args.contains("count") && !args["count"].is_null()) {
                       const Json& c = args["count"];
                       if (!c.is_number())
                           throw ArgError("count", "invalid type: expected a number");
                       double d = c.get<double>();
                       if (!std::isfinite(d) || d < 0)
                           throw ArgError("count", "expected a whole number of at least 0");
                       count = static_cast<long long>(d);
                   }
                   if (env_.set_badge_count) {
                       on_main(env_, [this, count] { env_.set_badge_count(count); });
                   }
                   reply(fw::Outcome::success());
               });
        add_unavailable_op(r, "window", "set_badge_label");
        add_unavailable_op(r, "window", "set_overlay_icon");
    }

  private:
    PluginEnv env_;
};

class UnavailablePlugin final : public fw::Plugin {
  public:
    UnavailablePlugin(std::string name, std::vector<std::string> ops)
        : name_(std::move(name)), ops_(std::move(ops)) {}
    std::string name() const override { return name_; }
    void register_operations(fw::Registry& r, fw::EventSink&) override {
        for (const auto& op : ops_) add_unavailable_op(r, name_, op);
    }

  private:
    std::string name_;
    std::vector<std::string> ops_;
};

}  // namespace

std::vector<std::unique_ptr<fw::Plugin>> make_core_plugins(const PluginEnv& env) {
    std::vector<std::unique_ptr<fw::Plugin>> out;
    out.push_back(std::make_unique<AppPlugin>(env));
    out.push_back(std::make_unique<PathPlugin>(env));
    out.push_back(std::make_unique<WindowPlugin>(env));
    out.push_back(std::make_unique<UnavailablePlugin>("menu", kMenuOperations));
    out.push_back(std::make_unique<UnavailablePlugin>("tray", kTrayOperations));
    return out;
}

}  // namespace velnor::plugins
