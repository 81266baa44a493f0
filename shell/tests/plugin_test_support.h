// The plug-in tests' own boundary: a registry that records operations, an event sink that
// records events, a main loop to run them on, and a loopback HTTP/WebSocket server.
#pragma once

#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "framework/plugin.h"
#include "framework/plugins/all.h"

namespace plugtest {

using velnor::fw::Json;
using velnor::fw::Outcome;

// Runs the default main context until `done` or `timeout` passes.
template <typename Pred>
bool spin_until(Pred done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    auto end = std::chrono::steady_clock::now() + timeout;
    // A blocking iteration returns only when some source is ready. This tick makes one ready about
    // every 10 ms, so `done` and the deadline are looked at again even when nothing else happens.
    guint tick = g_timeout_add(
        10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!done() && std::chrono::steady_clock::now() < end)
        g_main_context_iteration(nullptr, TRUE);
    g_source_remove(tick);
    // Asked once more after the loop, so a condition met right at the deadline still counts.
    // `done` is called many times and should have no side effects.
    return done();
}

// Waits while the main loop keeps dispatching, which a plain sleep would not do. The timeout lies
// 100 ms beyond the wanted end, so normally the predicate ends the wait.
inline void spin_for(std::chrono::milliseconds ms) {
    auto end = std::chrono::steady_clock::now() + ms;
    spin_until([&] { return std::chrono::steady_clock::now() >= end; },
               ms + std::chrono::milliseconds(100));
}

// Gives the plug-ins a way to run code on the default main context. GLib may run `fn` inside the
// call when the calling thread already owns that context, and otherwise queues it, so callers
// can't count on it being deferred. The function is copied to the heap and deleted by the destroy
// notify.
inline velnor::fw::MainLoopPost main_poster() {
    return [](std::function<void()> fn) {
        g_main_context_invoke_full(
            nullptr, G_PRIORITY_DEFAULT,
            [](gpointer p) -> gboolean {
                (*static_cast<std::function<void()>*>(p))();
                // One run per post: any other result would make GLib call the function again.
                return G_SOURCE_REMOVE;
            },
            new std::function<void()>(std::move(fn)),
            [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
    };
}

// Keeps events in the order they were emitted. The mutex allows emit() on a worker thread while
// the test reads through of().
class FakeSink : public velnor::fw::EventSink {
  public:
    void emit(const std::string& event, const Json& payload) override {
        std::lock_guard lock(mutex);
        events.emplace_back(event, payload);
        // Ends a blocking iteration at once, so a test waiting for this event need not wait for
        // the next tick.
        g_main_context_wakeup(nullptr);
    }
    // Returns copies of the payloads with this name, oldest first, so the caller can inspect them
    // without holding the lock.
    std::vector<Json> of(const std::string& event) {
        std::lock_guard lock(mutex);
        std::vector<Json> out;
        for (auto& [e, p] : events)
            if (e == event) out.push_back(p);
        return out;
    }
    std::mutex mutex;
    std::vector<std::pair<std::string, Json>> events;
};

// Stores handlers under "plugin|operation", for example "fs|open". Tests run them with call() or
// read `ops` directly to inspect the scopes.
class FakeRegistry : public velnor::fw::Registry {
  public:
    struct Op {
        velnor::fw::ScopeArg scope;
        velnor::fw::Handler handler;
    };
    void add_operation(const std::string& plugin, const std::string& operation,
                       velnor::fw::ScopeArg scope, velnor::fw::Handler handler) override {
        // Registering the same key twice replaces the earlier entry without a complaint.
        ops[plugin + "|" + operation] = {std::move(scope), std::move(handler)};
    }
    void add_command(const std::string& name, velnor::fw::Handler handler) override {
        // Commands are kept under their bare name with a default scope. call() looks up
        // "plugin|operation" keys, so it does not find a name without the bar.
        ops[name] = {{}, std::move(handler)};
    }

    // Calls an operation and runs the main loop until it answers.
    Outcome call(const std::string& plugin, const std::string& op,
                 const Json& args = Json::object(),
                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        auto it = ops.find(plugin + "|" + op);
        // An unknown name becomes an ordinary failure, so a misspelt operation shows up in the
        // test's comparison instead of crashing.
        if (it == ops.end()) return Outcome::failure("<no such operation in the fake registry>");
        struct Slot {
            std::mutex m;
            std::atomic<int> replies{0};
            Outcome out = Outcome::failure("<no reply>");
        };
        // Shared with the reply callback, because a reply may still arrive after call() has timed
        // out and returned.
        auto slot = std::make_shared<Slot>();
        it->second.handler({"main", "main"}, args, [slot](Outcome o) {
            // The reply may come from another thread. The outcome is stored before the counter
            // goes up, so a waiting caller that sees the count finds the outcome in place.
            std::lock_guard lock(slot->m);
            slot->out = std::move(o);
            ++slot->replies;
            g_main_context_wakeup(nullptr);
        });
        bool answered = spin_until([&] { return slot->replies.load() > 0; }, timeout);
        if (!answered) return Outcome::failure("<timed out waiting for a reply>");
        // Taking the lock waits for a reply callback that has raised the counter but not yet
        // returned.
        std::lock_guard lock(slot->m);
        // A handler must answer once. A second reply is caught only if it has arrived by now.
        EXPECT_EQ(slot->replies.load(), 1) << plugin << "." << op << " answered more than once";
        return slot->out;
    }

    std::map<std::string, Op> ops;
};

// The identity start-up hands the plug-ins, from the compiled-in configuration.
inline velnor::plugins::PluginEnv configured_env() {
    const auto cfg = velnor::config::default_raw_config();
    velnor::plugins::PluginEnv env;
    env.app_name = cfg.product_name;
    env.app_identifier = cfg.identifier;
    env.app_version = cfg.version;
    return env;
}

// The plug-ins of the shell over a fake registry and sink, on the default main context.
struct PluginHarness {
    explicit PluginHarness(velnor::plugins::PluginEnv env) {
        // A poster supplied by the test is kept. `env` is taken by value, so filling it in here
        // does not change the caller's copy.
        if (!env.post_to_main) env.post_to_main = main_poster();
        core = velnor::plugins::make_core_plugins(env);
        plugins = velnor::plugins::make_default_plugins(env);
        for (auto& p : core) p->register_operations(registry, sink);
        for (auto& p : plugins) p->register_operations(registry, sink);
    }
    // The plug-ins go first, then the loop runs while the registry and sink still exist, so
    // callbacks already queued have somewhere to report to.
    ~PluginHarness() {
        plugins.clear();
        core.clear();
        spin_for(std::chrono::milliseconds(20));  // let cancelled callbacks run out
    }
    Outcome call(const std::string& plugin, const std::string& op,
                 const Json& args = Json::object(),
                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return registry.call(plugin, op, args, timeout);
    }
    // Registry and sink are declared before the plug-ins because registration hands out references
    // to them, and members are destroyed in reverse order.
    FakeRegistry registry;
    FakeSink sink;
    std::vector<std::unique_ptr<velnor::fw::Plugin>> core;
    std::vector<std::unique_ptr<velnor::fw::Plugin>> plugins;
};

// A loopback HTTP and WebSocket server on 127.0.0.1 and a port the OS picks.
class LoopbackServer {
  public:
    using Route = std::function<void(SoupServerMessage*, const char* path)>;
    using WsHandler = std::function<void(SoupWebsocketConnection*, SoupServerMessage*)>;

    LoopbackServer() {
        server_ = soup_server_new(nullptr, nullptr);
        GError* err = nullptr;
        // Port 0 lets the OS choose a free port, so tests can run side by side. The chosen port is
        // read back from the server's URI below.
        if (!soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &err)) {
            ADD_FAILURE() << "listen failed: " << (err ? err->message : "?");
            g_clear_error(&err);
        }
        GSList* uris = soup_server_get_uris(server_);
        port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
        // A null path makes dispatch() the handler for paths without one of their own. It receives
        // `this`, so the server object must stay at the same address.
        soup_server_add_handler(server_, nullptr, &LoopbackServer::dispatch, this, nullptr);
    }
    ~LoopbackServer() {
        for (auto* ws : sockets_) g_object_unref(ws);
        soup_server_disconnect(server_);
        g_object_unref(server_);
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::string ws_url(const std::string& path) const {
        return "ws://127.0.0.1:" + std::to_string(port_) + path;
    }

    void route(const std::string& path, Route r) { routes_[path] = std::move(r); }
    // The handler is stored before the path is registered, so on_ws() finds it when the first
    // connection arrives.
    void websocket(const std::string& path, WsHandler h) {
        ws_handlers_[path] = std::move(h);
        soup_server_add_websocket_handler(server_, path.c_str(), nullptr, nullptr,
                                          &LoopbackServer::on_ws, this, nullptr);
    }

    // Copies the body because callers pass temporaries. A 204 must not carry a body, so none is
    // set for it.
    static void reply(SoupServerMessage* msg, guint status, const std::string& body,
                      const char* type = "text/plain") {
        soup_server_message_set_status(msg, status, nullptr);
        if (status != 204)
            soup_server_message_set_response(msg, type, SOUP_MEMORY_COPY, body.data(), body.size());
    }

    std::vector<SoupServerMessage*> held;  // messages left paused on purpose

  private:
    static void dispatch(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                         gpointer self) {
        auto* s = static_cast<LoopbackServer*>(self);
        // The path must match exactly and comes without its query: "/manifest?t=linux" is served
        // by the "/manifest" route.
        auto it = s->routes_.find(path);
        if (it == s->routes_.end()) return reply(msg, 404, "not found");
        it->second(msg, path);
    }
    static void on_ws(SoupServer*, SoupServerMessage* msg, const char* path,
                      SoupWebsocketConnection* ws, gpointer self) {
        auto* s = static_cast<LoopbackServer*>(self);
        // The extra reference keeps the connection open after this callback returns. The
        // destructor gives it back.
        s->sockets_.push_back(static_cast<SoupWebsocketConnection*>(g_object_ref(ws)));
        s->ws_handlers_[path](ws, msg);
    }

    SoupServer* server_ = nullptr;
    guint port_ = 0;
    std::map<std::string, Route> routes_;
    std::map<std::string, WsHandler> ws_handlers_;
    std::vector<SoupWebsocketConnection*> sockets_;
};

inline std::string b64(const std::string& s) {
    gchar* out = g_base64_encode(reinterpret_cast<const guchar*>(s.data()), s.size());
    std::string r = out;
    g_free(out);
    return r;
}

// The string is built with the decoded length, so zero bytes in binary data survive.
inline std::string unb64(const std::string& s) {
    gsize len = 0;
    guchar* out = g_base64_decode(s.c_str(), &len);
    std::string r(reinterpret_cast<char*>(out), len);
    g_free(out);
    return r;
}

}  // namespace plugtest
