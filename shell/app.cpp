#include "app.h"

#include <glib.h>
#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>

#include "commands.h"
#include "config/paths.h"
#include "framework/plugins/all.h"
#include "hot_bundle.h"
#include "tray_model.h"

namespace velnor {

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

struct ContextJob {
    const std::function<config::AppContext()>* builder;
    std::optional<config::AppContext> result;
    std::string error;
};

void* context_thread(void* arg) {
    auto* job = static_cast<ContextJob*>(arg);
    try {
        job->result = (*job->builder)();
    } catch (const std::exception& e) {
        job->error = e.what();
    } catch (...) {
        job->error = "unknown failure";
    }
    return nullptr;
}

fw::SchemeResponse hot_bundle_response(const std::string& uri, const config::RawConfig& raw,
                                       const std::filesystem::path& active) {
    auto r = hotbundle::serve_hot_bundle(uri, active);
    if (r.status != 200) {
        // Page routes of the web app's history-mode router ("/", "/chat/12") are index.html, as
        // in the embedded table; files that are missing stay missing.
        auto path = fw::request_path(uri);
        if (path) {
            auto last = path->substr(path->rfind('/') + 1);
            if (last.find('.') == std::string::npos)
                r = hotbundle::serve_hot_bundle("hotbundle://localhost/index.html", active);
        }
    }
    fw::SchemeResponse out;
    out.status = r.status;
    out.content_type = r.content_type.value_or("");
    out.body = std::move(r.body);
    // A hot bundle's pages run under the same policy as the embedded ones, with their own hashes.
    std::vector<std::string> hashes;
    if (out.content_type.rfind("text/html", 0) == 0) hashes = fw::inline_script_hashes(out.body);
    out.headers.emplace_back("Content-Security-Policy", config::csp_with_hashes(raw, hashes));
    return out;
}

}  // namespace

std::optional<config::AppContext> build_context_on_thread(
    const std::function<config::AppContext()>& builder, bool* create_failed) {
    ContextJob job{&builder, std::nullopt, {}};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kContextStack);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, &context_thread, &job);
    pthread_attr_destroy(&attr);
    if (create_failed) *create_failed = rc != 0;
    if (rc != 0) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
        return std::nullopt;
    }
    pthread_setname_np(thread, "gen-app-context");
    pthread_join(thread, nullptr);
    if (!job.result) {
        std::fprintf(stderr, "the generated application context panicked during creation: %s\n",
                     job.error.c_str());
        return std::nullopt;
    }
    return std::move(job.result);
}

int run(fw::Host& host, const fw::EmbeddedAssets& embedded, PlatformServices services) {
    // The context first, on its own thread, joined at once: the plug-ins get their checks and
    // the shell its identity from it.
    std::function<config::AppContext()> builder = [] {
        auto r = config::default_raw_config();
        config::apply_test_fault(r);
        return config::build_context(r, config::app_cache_dir(r.identifier));
    };
    const auto ctx = build_context_on_thread(builder);
    if (!ctx) return 101;
    const config::RawConfig& cfg = ctx->config;
    const config::PermissionSet& permissions = ctx->permissions;
    const std::filesystem::path store = config::hot_bundle_dir(ctx->app_cache_dir);

    fw::Bridge& bridge = host.bridge();
    bridge.set_permission_check(
        [&permissions](const std::string& plugin, const std::string& op, const fw::ScopeArg& scope,
                       const fw::CallContext& caller, const fw::Json& args) {
            return permissions.check(plugin, op, scope, caller, args);
        });
    const auto notifier = services.make_notifier ? services.make_notifier(cfg.product_name)
                                                 : std::unique_ptr<fw::Notifier>();
    host.set_web_notifier(notifier.get());
    host.set_desktop_opener(services.opener.get());

    std::unique_ptr<fw::Tray> tray;

    // 1. The plug-ins, framework core first, then the eleven in their order.
    plugins::PluginEnv env;
    env.app_name = cfg.product_name;
    env.app_identifier = cfg.identifier;
    env.app_version = cfg.version;
    env.app_cache_dir = ctx->app_cache_dir;
    env.post_to_main = host.poster();
    env.notifier = notifier.get();
    env.clipboard = services.clipboard.get();
    env.opener = services.opener.get();
    env.updater_endpoint = cfg.updater_endpoints.empty() ? "" : cfg.updater_endpoints.front();
    env.updater_public_key = cfg.updater_pubkey;
    env.relaunch = [&host] { host.quit(); };
    // A redirect may lead only where the page's own fetch could go.
    env.http_url_allowed = [&permissions](const std::string& url) {
        return permissions.url_in_scope("http", "fetch", url);
    };
    // No dock on Linux: the badge count shows on the tray's label, as the unread total does.
    env.set_badge_count = [&tray](long long count) {
        if (!tray) return;
        const auto clamped = static_cast<std::uint32_t>(std::clamp<long long>(count, 0, UINT32_MAX));
        tray->set_title(tray::title_for(clamped));
    };
    auto core = plugins::make_core_plugins(env);
    auto plugins = plugins::make_default_plugins(env);
    for (auto& p : core) p->register_operations(bridge, bridge);
    for (auto& p : plugins) p->register_operations(bridge, bridge);

    // 2. A close request hides the window.
    host.set_hide_on_close(true);

    // 3. The hotbundle scheme (answers with the policy of the compiled-in configuration).
    host.register_scheme(hotbundle::kScheme,
                         [&cfg, active = hotbundle::active_dir(store)](const std::string& uri) {
                             return hot_bundle_response(uri, cfg, active);
                         });

    // 4. The shell's own commands.
    ShellEnv shell_env;
    shell_env.find_window = [&host](const std::string& label) { return host.find_window(label); };
    shell_env.find_tray = [&tray](const std::string& id) -> fw::Tray* {
        return tray && tray->id() == id ? tray.get() : nullptr;
    };
    shell_env.post_main = host.poster();
    shell_env.hot_bundle_store = store.string();
    register_shell_commands(bridge, shell_env);

    // 5. The set-up hook builds the tray once the window exists.
    host.add_setup_hook([&] {
        if (!services.tray_factory) return;
        tray = setup_tray(services.tray_factory, bridge, [&host] { host.quit(); });
    });

    fw::AssetTable assets(embedded);
    fw::RunSpec spec;
    spec.window.label = cfg.window.label;
    spec.window.title = cfg.window.title;
    spec.window.width = cfg.window.width;
    spec.window.height = cfg.window.height;
    spec.window.min_width = cfg.window.min_width;
    spec.window.min_height = cfg.window.min_height;
    spec.window.centered = cfg.window.centered;
    spec.window.resizable = cfg.window.resizable;
    spec.window.dark = cfg.window.theme == "dark";
    spec.window.icon_rgba = &brand_icon_rgba();
    spec.window.icon_size = kTrayIconSize;
    // index.html is served at the root, so the web app's history-mode router starts on "/".
    spec.start_url = hotbundle::hot_bundle_start_url(store).value_or(
        cfg.window.url == "index.html" ? "velnor://localhost/"
                                       : "velnor://localhost/" + cfg.window.url);
    spec.data_dir = std::string(g_get_user_data_dir()) + "/" + cfg.identifier;
    spec.cache_dir = (ctx->app_cache_dir / "webview").string();
    spec.assets = &assets;
    spec.csp = [&cfg](const std::vector<std::string>& hashes) {
        return config::csp_with_hashes(cfg, hashes);
    };
    spec.app_name = cfg.package_name;
    std::sscanf(cfg.version.c_str(), "%d.%d.%d", &spec.version[0], &spec.version[1],
                &spec.version[2]);
    int status = host.run(spec);
    // process.relaunch quit the loop to start again (after an installed update).
    if (status == 0 && plugins::relaunch_requested()) plugins::exec_self();
    return status;
}

}  // namespace velnor
