#include "framework/gtk/gtk_host.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <map>
#include <string>
#include <memory>

#include "framework/gtk/downloads_gtk.h"
#include "framework/gtk/plugin_services_gtk.h"
#include "framework/media_policy.h"
#include "framework/navigation.h"

namespace velnor::fw::gtk {

namespace {

constexpr const char* kAppScheme = "velnor";
constexpr const char* kChannel = "velnor";
constexpr const char* kQuietChannel = "velnorQuiet";

// Posts a function to the main loop; order of posts is kept.
void post_main(std::function<void()> fn) {
    auto* boxed = new std::function<void()>(std::move(fn));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Capture requests: the microphone for our own pages (voice messages); the position for our own
// pages (the location picker); everything else refused. Other permission requests
// (notifications) are left to their own handlers.
gboolean on_media_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) {
        const char* uri = webkit_web_view_get_uri(view);
        if (velnor::fw::allow_geolocation(velnor::fw::origin_of(uri ? uri : "")))
            webkit_permission_request_allow(request);
        else
            webkit_permission_request_deny(request);
        return TRUE;
    }
    if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return FALSE;
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    // The request names no frame: here the main frame's origin decides; a frame of another
    // origin has lost the capture calls to frame_capture_guard_script() before it could ask.
    const char* uri = webkit_web_view_get_uri(view);
    bool allow = velnor::fw::allow_media_capture(
        webkit_user_media_permission_is_for_audio_device(media) != 0,
        webkit_user_media_permission_is_for_video_device(media) != 0,
        webkit_user_media_permission_is_for_display_device(media) != 0,
        velnor::fw::origin_of(uri ? uri : ""));
    if (allow) {
        webkit_permission_request_allow(request);
    } else {
        webkit_permission_request_deny(request);
    }
    return TRUE;
}

void set_feature(WebKitSettings* settings, const char* identifier, bool enabled) {
    WebKitFeatureList* all = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(all); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(all, i);
        if (g_strcmp0(webkit_feature_get_identifier(feature), identifier) == 0)
            webkit_settings_set_feature_enabled(settings, feature, enabled);
    }
    webkit_feature_list_unref(all);
}

// Epoch milliseconds, the clock the page's performance.timeOrigin counts from.
double epoch_ms() { return static_cast<double>(g_get_real_time()) / 1000.0; }

void make_private_dir(const std::string& dir) {
    if (dir.empty()) return;
    g_mkdir_with_parents(dir.c_str(), 0700);
    ::chmod(dir.c_str(), 0700);
}

class GtkWindowImpl final : public Window {
  public:
    GtkWindowImpl(std::string label, GtkWidget* window)
        : label_(std::move(label)), window_(window) {}
    std::string label() const override { return label_; }
    void show() override { gtk_widget_show(window_); }
    void hide() override { gtk_widget_hide(window_); }
    void unminimize() override { gtk_window_deiconify(GTK_WINDOW(window_)); }
    void set_focus() override { gtk_window_present(GTK_WINDOW(window_)); }
    bool is_visible() const override { return gtk_widget_get_visible(window_); }

  private:
    std::string label_;
    GtkWidget* window_;
};

class GtkHost final : public Host {
  public:
    explicit GtkHost(const HostOptions& options)
        : options_(options),
          bridge_(make_launch_secret(), post_main,
                  [this](std::string list, std::function<void()> ran) {
                      deliver_batch(list, std::move(ran));
                  }) {
        if (options_.report_load) trace(options_.started_ms, "main");
        gtk_init(nullptr, nullptr);
        trace("gtk-initialised");
    }

    Bridge& bridge() override { return bridge_; }
    MainLoopPost poster() override { return post_main; }
    void set_hide_on_close(bool hide) override { hide_on_close_ = hide; }
    void set_web_notifier(Notifier* notifier) override { web_notifier_ = notifier; }
    void set_desktop_opener(Opener* opener) override { opener_ = opener; }
    void register_scheme(const std::string& scheme, SchemeHandler handler) override {
        schemes_[scheme] = std::move(handler);
    }
    void add_setup_hook(std::function<void()> hook) override { hooks_.push_back(std::move(hook)); }
    Window* find_window(const std::string& label) override {
        return window_ && window_->label() == label ? window_.get() : nullptr;
    }
    void quit() override { gtk_main_quit(); }

    int run(const RunSpec& spec) override {
        trace("host-run");
        spec_ = spec;
        make_private_dir(spec.data_dir);
        make_private_dir(spec.cache_dir);
        WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
            "base-data-directory", spec.data_dir.c_str(), "base-cache-directory",
            spec.cache_dir.c_str(), nullptr);
        context_ = WEBKIT_WEB_CONTEXT(
            g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, nullptr));
        g_object_unref(data);
        trace("web-context");
        if (options_.report_load)
            g_signal_connect(context_, "initialize-web-process-extensions",
                             G_CALLBACK(+[](WebKitWebContext*, gpointer self) {
                                 static_cast<GtkHost*>(self)->trace("web-process-launch");
                             }),
                             this);
        // One app, one page: little back/forward or page cache is worth its memory. The document
        // viewer model keeps no unused resource in memory at all, so a module the page preloads
        // was gone again before its import asked for it and was fetched twice.
        webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
        route_page_downloads(context_);

        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
        schemes_[kAppScheme] = [this](const std::string& uri) { return serve_asset(uri); };
        for (auto& [name, handler] : schemes_) {
            webkit_web_context_register_uri_scheme(context_, name.c_str(),
                                                   &GtkHost::on_scheme_request, this, nullptr);
            webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
            webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
        }

        if (options_.automation) {
            webkit_web_context_set_automation_allowed(context_, TRUE);
            g_signal_connect(context_, "automation-started",
                             G_CALLBACK(&GtkHost::on_automation_started), this);
        }

        // The main frame's content rule is compiled while the window is made; nothing loads
        // before it is in place.
        RulesJob rules;
        start_compiling_rules(spec, rules);

        WebKitUserContentManager* content = webkit_user_content_manager_new();
        WebKitUserScript* script = webkit_user_script_new(
            bridge_.page_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
        WebKitUserScript* capture_guard = webkit_user_script_new(
            velnor::fw::frame_capture_guard_script().c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, capture_guard);
        webkit_user_script_unref(capture_guard);
        g_signal_connect(content, "script-message-with-reply-received::velnor",
                         G_CALLBACK(&GtkHost::on_script_message), this);
        webkit_user_content_manager_register_script_message_handler_with_reply(content, kChannel,
                                                                               nullptr);
        g_signal_connect(content, "script-message-received::velnorQuiet",
                         G_CALLBACK(&GtkHost::on_quiet_message), this);
        webkit_user_content_manager_register_script_message_handler(content, kQuietChannel);

        view_ = WEBKIT_WEB_VIEW(g_object_new(
            WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content,
            "is-controlled-by-automation", options_.automation ? TRUE : FALSE, nullptr));
        g_object_unref(content);
        WebKitSettings* settings = webkit_web_view_get_settings(view_);
        webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
        webkit_settings_set_enable_developer_extras(settings, FALSE);
        // The web view opens no connection the page did not ask for: without this it connects to
        // a link's origin as soon as the link is clicked, before the navigation is decided.
        set_feature(settings, "LinkPreconnect", false);
        // Voice messages record from the microphone through getUserMedia.
        webkit_settings_set_enable_media_stream(settings, TRUE);
        set_feature(settings, "MediaRecorder", true);
#ifdef VELNOR_TEST_BUILD
        // Test builds record from WebKit's mock devices, so no sound hardware is needed; their
        // requests still pass our permission decision rather than being granted by WebKit.
        webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
        set_feature(settings, "MockCaptureDevicesPromptEnabled", true);
#endif
        g_signal_connect(view_, "permission-request", G_CALLBACK(on_media_permission_request), nullptr);
        // Software rendering: a chat window gains little from GL compositing and the GL stack
        // costs the web process tens of MiB (measured by bench/). A WebDriver session keeps the
        // default, as its screenshots come from the accelerated path, unless it asks to render as
        // users do; on a machine without a GPU that path composites every frame in software GL.
        if (!options_.automation || options_.user_rendering)
            webkit_settings_set_hardware_acceleration_policy(
                settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        if (web_notifier_) route_web_notifications(view_, web_notifier_);
        g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkHost::on_decide_policy), this);
        g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkHost::on_load_changed), this);
        g_signal_connect(view_, "load-failed", G_CALLBACK(&GtkHost::on_load_failed), this);

        trace("view-made");
        while (!rules.done) g_main_context_iteration(nullptr, TRUE);
        trace("rules-ready");
        if (!rules.filter) {
            std::fprintf(stderr, "error while running the application: %s\n", rules.error.c_str());
            return 101;
        }
        webkit_user_content_manager_add_filter(webkit_web_view_get_user_content_manager(view_),
                                               rules.filter);
        webkit_user_content_filter_unref(rules.filter);
        // The load goes first: the web process starts while the window is made.
        webkit_web_view_load_uri(view_, spec.start_url.c_str());
        trace("load-asked");

        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                     spec.window.dark, nullptr);
        GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(win), spec.window.title.c_str());
        if (spec.window.icon_rgba && spec.window.icon_size > 0 &&
            spec.window.icon_rgba->size() ==
                static_cast<std::size_t>(spec.window.icon_size) * spec.window.icon_size * 4) {
            GdkPixbuf* icon = gdk_pixbuf_new_from_data(
                spec.window.icon_rgba->data(), GDK_COLORSPACE_RGB, TRUE, 8, spec.window.icon_size,
                spec.window.icon_size, spec.window.icon_size * 4, nullptr, nullptr);
            gtk_window_set_icon(GTK_WINDOW(win), icon);
            g_object_unref(icon);
        }
        gtk_window_set_default_size(GTK_WINDOW(win), spec.window.width, spec.window.height);
        GdkGeometry hints{};
        hints.min_width = spec.window.min_width;
        hints.min_height = spec.window.min_height;
        gtk_window_set_geometry_hints(GTK_WINDOW(win), nullptr, &hints, GDK_HINT_MIN_SIZE);
        gtk_window_set_resizable(GTK_WINDOW(win), spec.window.resizable);
        if (spec.window.centered) gtk_window_set_position(GTK_WINDOW(win), GTK_WIN_POS_CENTER);
        gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view_));
        g_signal_connect(win, "delete-event", G_CALLBACK(&GtkHost::on_delete), this);
        window_ = std::make_unique<GtkWindowImpl>(spec.window.label, win);

#ifdef VELNOR_TEST_BUILD
        // Test builds: SIGUSR2 asks the window to close the way the window manager does. Never
        // SIGUSR1: JavaScriptCore's collector suspends this thread with it to scan its stack, and
        // with the handler taken the collector waits for good and the main thread after it.
        g_unix_signal_add(
            SIGUSR2,
            [](gpointer w) -> gboolean {
                gtk_window_close(GTK_WINDOW(w));
                return G_SOURCE_CONTINUE;
            },
            win);
#endif
        trace("window-made");
        if (options_.report_load)
            g_signal_connect(win, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) {
                                 static_cast<GtkHost*>(self)->trace("window-mapped");
                                 return FALSE;
                             }),
                             this);
        gtk_widget_show_all(win);
        trace("window-shown");

        for (auto& hook : hooks_) {
            try {
                hook();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "error while running the application: %s\n", e.what());
                return 101;
            }
        }
        gtk_main();
        return 0;
    }

  private:
    struct RulesJob {
        bool done = false;
        WebKitUserContentFilter* filter = nullptr;
        std::string error;
        WebKitUserContentFilterStore* store = nullptr;
        std::string json;
        std::string identifier;
    };

    // The compiled list is kept in the cache folder under a name derived from its source, so a
    // start loads it instead of compiling it again; a changed source compiles once under its new
    // name.
    static void start_compiling_rules(const RunSpec& spec, RulesJob& job) {
        const std::string dir =
            (spec.cache_dir.empty() ? std::string(g_get_user_cache_dir()) : spec.cache_dir) +
            "/content-rules";
        job.store = webkit_user_content_filter_store_new(dir.c_str());
        job.json = main_frame_content_rules();
        gchar* digest = g_compute_checksum_for_data(
            G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(job.json.data()), job.json.size());
        job.identifier = std::string("main-frame-documents-") + std::string(digest).substr(0, 32);
        g_free(digest);
        webkit_user_content_filter_store_load(
            job.store, job.identifier.c_str(), nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* job = static_cast<RulesJob*>(data);
                job->filter = webkit_user_content_filter_store_load_finish(
                    WEBKIT_USER_CONTENT_FILTER_STORE(source), result, nullptr);
                if (job->filter) {
                    finish_rules(*job);
                    return;
                }
                compile_rules(*job);
            },
            &job);
    }

    static void compile_rules(RulesJob& job) {
        GBytes* bytes = g_bytes_new(job.json.data(), job.json.size());
        webkit_user_content_filter_store_save(
            job.store, job.identifier.c_str(), bytes, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* job = static_cast<RulesJob*>(data);
                GError* err = nullptr;
                job->filter = webkit_user_content_filter_store_save_finish(
                    WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &err);
                if (!job->filter)
                    job->error = std::string("the navigation rules do not compile: ") +
                                 (err ? err->message : "unknown error");
                g_clear_error(&err);
                finish_rules(*job);
            },
            &job);
        g_bytes_unref(bytes);
    }

    // bench/ reads the start-up timeline from these lines (--report-load only).
    void trace(const char* step, const std::string& detail = {}) { trace(epoch_ms(), step, detail); }
    void trace(double at, const char* step, const std::string& detail = {}) {
        if (!options_.report_load) return;
        std::printf("trace %.3f %s%s%s\n", at, step, detail.empty() ? "" : " ", detail.c_str());
        std::fflush(stdout);
    }

    static void finish_rules(RulesJob& job) {
        g_clear_object(&job.store);
        job.done = true;
    }

    SchemeResponse serve_asset(const std::string& uri) {
        SchemeResponse r;
        auto asset = spec_.assets && is_own_scheme(uri) ? spec_.assets->lookup(uri) : std::nullopt;
        if (!asset) {
            r.status = 404;
            r.content_type = "text/plain";
            r.body = "not found";
            return r;
        }
        // bench/ counts the requests per path.
        if (options_.report_load) {
            std::printf("asset %s\n", asset->path.c_str());
            trace("asset", asset->path);
        }
        r.status = 200;
        r.content_type = asset->mime;
        r.body = *asset->bytes;
        if (spec_.csp)
            r.headers.emplace_back("Content-Security-Policy", spec_.csp(asset->script_hashes));
        return r;
    }

    // The batch goes as a string argument: WebKit hands it over as it stands, where a script
    // would need it escaped here and read back by the page's parser. `ran` is called once the page
    // has run it (WebKit answers every call, with an error if the page went away meanwhile).
    void deliver_batch(const std::string& list, std::function<void()> ran) {
        if (!view_) return ran();
        GVariantDict args;
        g_variant_dict_init(&args, nullptr);
        g_variant_dict_insert(&args, "t", "s", list.c_str());
        static constexpr char kBody[] =
            "const s = window.__VELNOR_SHELL__; if (s) s.__dispatchBatch(t);";
        // Held here whether or not WebKit takes a reference of its own.
        GVariant* arguments = g_variant_ref_sink(g_variant_dict_end(&args));
        webkit_web_view_call_async_javascript_function(
            view_, kBody, -1, arguments, nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::function<void()>> ran(
                    static_cast<std::function<void()>*>(data));
                JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                    WEBKIT_WEB_VIEW(source), result, nullptr);
                if (value) g_object_unref(value);
                (*ran)();
            },
            new std::function<void()>(std::move(ran)));
        g_variant_unref(arguments);
    }

    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self_ptr) {
        auto* self = static_cast<GtkHost*>(self_ptr);
        const char* scheme = webkit_uri_scheme_request_get_scheme(request);
        std::string uri = webkit_uri_scheme_request_get_uri(request);
        auto it = self->schemes_.find(scheme ? scheme : "");
        SchemeResponse r;
        if (it != self->schemes_.end()) {
            try {
                r = it->second(uri);
            } catch (const std::exception& e) {
                r.status = 500;
                r.content_type = "text/plain";
                r.body = e.what();
            }
        }
        auto* body = new std::string(std::move(r.body));
        GBytes* bytes = g_bytes_new_with_free_func(
            body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
            body);
        gint64 length = static_cast<gint64>(g_bytes_get_size(bytes));
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        g_bytes_unref(bytes);
        WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
        g_object_unref(stream);
        webkit_uri_scheme_response_set_status(response, static_cast<guint>(r.status), nullptr);
        if (!r.content_type.empty())
            webkit_uri_scheme_response_set_content_type(response, r.content_type.c_str());
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        for (const auto& [k, v] : r.headers)
            soup_message_headers_append(headers, k.c_str(), v.c_str());
        webkit_uri_scheme_response_set_http_headers(response, headers);
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
    }

    static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                      WebKitScriptMessageReply* reply, gpointer self_ptr) {
        auto* self = static_cast<GtkHost*>(self_ptr);
        // The answer text is made in the context the message arrived in (WebKit's own), held
        // until the answer: a context of ours would be one more script heap in this process.
        JSCContext* ctx = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
        auto answer = [reply, ctx](const Outcome& o) {
            Json r = o.ok ? Json{{"ok", true}, {"value", o.value}}
                          : Json{{"ok", false}, {"error", o.error}};
            std::string text = r.dump(-1, ' ', false, Json::error_handler_t::replace);
            JSCValue* v = jsc_value_new_string(ctx, text.c_str());
            webkit_script_message_reply_return_value(reply, v);
            g_object_unref(v);
            g_object_unref(ctx);
            webkit_script_message_reply_unref(reply);
        };
        webkit_script_message_reply_ref(reply);
        const char* uri = self->view_ ? webkit_web_view_get_uri(self->view_) : nullptr;
        if (!uri || !is_own_scheme(uri)) {
            answer(Outcome::failure("call refused: not from the application's page"));
            return TRUE;
        }
        Json message;
        char* json = jsc_value_to_json(value, 0);
        if (json) {
            message = Json::parse(json, nullptr, false);
            g_free(json);
        }
        CallContext caller{self->window_ ? self->window_->label() : "main",
                           self->window_ ? self->window_->label() : "main"};
        // Answers may come from any thread; the page is answered on the main loop.
        auto shared = std::make_shared<decltype(answer)>(answer);
        std::string traced;
        if (self->options_.report_load) traced = call_trace(message);
        self->bridge_.handle_message(
            caller, message, [shared, self, traced, asked = epoch_ms()](Outcome o) {
                post_main([shared, self, traced, asked, o = std::move(o)] {
                    if (!traced.empty()) {
                        // An HTTP request's rid, answered bare or in a response head.
                        const Json* rid = o.ok && o.value.is_number() ? &o.value : nullptr;
                        if (o.ok && o.value.is_object() && o.value.contains("rid") &&
                            o.value["rid"].is_number())
                            rid = &o.value["rid"];
                        self->trace(asked, "call",
                                    std::to_string(epoch_ms() - asked) + " " + traced +
                                        (rid ? " => " + std::to_string(rid->get<long long>())
                                             : ""));
                    }
                    (*shared)(o);
                });
            });
        return TRUE;
    }

    // A bridge call as the timeline names it: the command, and the address of an HTTP request.
    static std::string call_trace(const Json& message) {
        if (!message.is_object()) return "?";
        std::string cmd = message.value("cmd", std::string("?"));
        const auto args = message.find("args");
        if (args != message.end() && args->is_object()) {
            if (args->contains("url") && (*args)["url"].is_string())
                cmd += " " + (*args)["url"].get<std::string>();
            if (args->contains("rid") && (*args)["rid"].is_number())
                cmd += " rid=" + std::to_string((*args)["rid"].get<long long>());
        }
        return cmd;
    }

    // Calls whose answers the page does not read: the same checks, and a failure is only logged.
    static void on_quiet_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                 gpointer self_ptr) {
        auto* self = static_cast<GtkHost*>(self_ptr);
        const char* uri = self->view_ ? webkit_web_view_get_uri(self->view_) : nullptr;
        if (!uri || !is_own_scheme(uri)) return;
        // The page hands the batch over as JSON text: one string crosses, not an object graph
        // rebuilt in this process's script heap only to be turned into text again.
        Json message;
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        if (jsc_value_is_string(value)) {
            char* text = jsc_value_to_string(value);
            if (text) {
                message = Json::parse(text, nullptr, false);
                g_free(text);
            }
        }
        CallContext caller{self->window_ ? self->window_->label() : "main",
                           self->window_ ? self->window_->label() : "main"};
        self->bridge_.handle_quiet_batch(caller, message);
    }

    void open_externally(const char* uri) {
        std::string err = opener_ ? opener_->open_uri(uri) : "no desktop handler";
        if (!err.empty()) std::fprintf(stderr, "velnor: %s\n", err.c_str());
    }

    // Every navigation is decided here, before anything loads. Which frame it is for is not
    // told; the main frame's content rule (main_frame_content_rules) stops a web page there
    // before its request leaves, and on_load_failed hands the address to the desktop.
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self_ptr) {
        auto* self = static_cast<GtkHost*>(self_ptr);
        switch (type) {
            case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
            case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
                auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
                WebKitNavigationAction* action =
                    webkit_navigation_policy_decision_get_navigation_action(nav);
                const char* uri =
                    webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                if (!uri) {
                    webkit_policy_decision_ignore(decision);
                    return TRUE;
                }
                const Navigation n =
                    type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION
                        ? new_window_navigation(uri)
                        : frame_navigation(uri, webkit_navigation_action_get_navigation_type(
                                                    action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED);
                if (n == Navigation::Allow) {
                    webkit_policy_decision_use(decision);
                } else {
                    if (n == Navigation::OpenExternally) self->open_externally(uri);
                    webkit_policy_decision_ignore(decision);
                }
                return TRUE;
            }
            case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
                // Should a main-frame document of another origin ever get this far, it is not
                // shown.
                auto* resp = WEBKIT_RESPONSE_POLICY_DECISION(decision);
                if (!webkit_response_policy_decision_is_main_frame_main_resource(resp))
                    return FALSE;
                const char* uri =
                    webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(resp));
                if (uri && is_own_scheme(uri)) return FALSE;
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            default:
                return FALSE;
        }
    }

    // A main-frame load that did not happen: the page stays as it was, with no error page. A web
    // address the content rule stopped goes to the desktop.
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                   gpointer self_ptr) {
        auto* self = static_cast<GtkHost*>(self_ptr);
        if (!uri || is_own_scheme(uri)) return FALSE;
        if (error && error->domain == WEBKIT_POLICY_ERROR &&
            error->code != WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE &&
            hand_to_desktop_after_block(uri))
            self->open_externally(uri);
        return TRUE;
    }

    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self_ptr) {
        auto* self = static_cast<GtkHost*>(self_ptr);
        if (event == WEBKIT_LOAD_COMMITTED) self->bridge_.reset_listeners();
        static constexpr const char* kEvents[] = {"load-started", "load-redirected", "load-committed",
                                                  "load-finished"};
        self->trace(kEvents[event]);
        if (event == WEBKIT_LOAD_FINISHED && self->options_.report_load) report_load(view);
    }

    // The load finishes for WebKit before the page records its load event's end, so the page
    // waits for that record. The first rows of the conversation list are reported when the page
    // marks them (a signed-in start); a start that never shows the list reports no mark.
    static void report_load(WebKitWebView* view) {
        static constexpr char kLoad[] =
            "return await new Promise((ok) => { const check = () => {"
            " const n = performance.getEntriesByType('navigation')[0];"
            " if (n && n.loadEventEnd > 0) ok(String(performance.timeOrigin + n.loadEventEnd));"
            " else setTimeout(check, 5); }; check(); });";
        static constexpr char kMark[] =
            "return await new Promise((ok) => { const end = Date.now() + 60000; const check = () => {"
            " const m = performance.getEntriesByName('conversation-list-painted')[0];"
            " if (m) ok(String(performance.timeOrigin + m.startTime));"
            " else if (Date.now() > end) ok('');"
            " else setTimeout(check, 5); }; check(); });";
        // The page's own steps once the list is painted: navigation timing, marks and resources,
        // in epoch milliseconds.
        static constexpr char kPage[] =
            "return await new Promise((ok) => { const end = Date.now() + 60000; const check = () => {"
            " if (performance.getEntriesByName('conversation-list-painted').length) {"
            " const o = performance.timeOrigin; const n = performance.getEntriesByType('navigation')[0] || {};"
            " const steps = { navigation: o };"
            " for (const k of ['responseStart', 'responseEnd', 'domInteractive', 'domContentLoadedEventStart',"
            " 'domContentLoadedEventEnd', 'loadEventEnd']) if (n[k] > 0) steps[k] = o + n[k];"
            " for (const m of performance.getEntriesByType('mark')) steps[m.name] = o + m.startTime;"
            " for (const p of performance.getEntriesByType('paint')) steps[p.name] = o + p.startTime;"
            " ok(JSON.stringify(steps)); }"
            " else if (Date.now() > end) ok('');"
            " else setTimeout(check, 5); }; check(); });";
        report_value(view, kLoad, "load");
        report_value(view, kMark, "mark");
        report_value(view, kPage, "page");
    }

    static void report_value(WebKitWebView* view, const char* body, const char* label) {
        webkit_web_view_call_async_javascript_function(
            view, body, -1, nullptr, nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer label) {
                JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                    WEBKIT_WEB_VIEW(source), result, nullptr);
                if (!value) return;
                char* text = jsc_value_to_string(value);
                if (text && *text) {
                    std::printf("%s %s\n", static_cast<const char*>(label), text);
                    std::fflush(stdout);
                }
                g_free(text);
                g_object_unref(value);
            },
            const_cast<char*>(label));
    }

    static gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer self_ptr) {
        auto* self = static_cast<GtkHost*>(self_ptr);
        if (!self->hide_on_close_) return FALSE;
        gtk_widget_hide(widget);
        return TRUE;
    }

    static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer self_ptr) {
        return static_cast<GtkHost*>(self_ptr)->view_;
    }

    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                      gpointer self_ptr) {
        auto* self = static_cast<GtkHost*>(self_ptr);
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, self->spec_.app_name.c_str());
        webkit_application_info_set_version(info, static_cast<guint64>(self->spec_.version[0]),
                                            static_cast<guint64>(self->spec_.version[1]),
                                            static_cast<guint64>(self->spec_.version[2]));
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkHost::on_create_web_view),
                         self);
    }

    HostOptions options_;
    Bridge bridge_;
    RunSpec spec_;
    bool hide_on_close_ = false;
    Notifier* web_notifier_ = nullptr;
    Opener* opener_ = nullptr;
    std::map<std::string, SchemeHandler> schemes_;
    std::vector<std::function<void()>> hooks_;
    WebKitWebContext* context_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::unique_ptr<GtkWindowImpl> window_;
};

}  // namespace

std::unique_ptr<Host> make_host(const HostOptions& options) {
    return std::make_unique<GtkHost>(options);
}

}  // namespace velnor::fw::gtk
