// Contract between the bridge and everything the web content can call.
//
// A call from the page names a command: one of the shell's own commands ("get_bundle_info", ...)
// or a plug-in operation "plugin:<plugin>|<operation>". Arguments are one JSON object. The answer
// resolves the page's promise with a JSON value or rejects it with a display text.
//
// Plug-in operations pass the compiled permission set before their handler runs; shell commands
// do not. Handlers may answer later and from any thread: Reply marshals back to the main loop.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace velnor::fw {

using Json = nlohmann::json;

// Who is calling: labels of the window and web view the call came from.
struct CallContext {
    std::string window_label;
    std::string webview_label;
};

// The outcome of one call.
struct Outcome {
    bool ok = true;
    Json value;         // when ok
    std::string error;  // display text when !ok

    static Outcome success(Json v = nullptr) { return {true, std::move(v), {}}; }
    static Outcome failure(std::string text) { return {false, nullptr, std::move(text)}; }
};

// The refusal text of a call whose arguments do not decode: "invalid args `<key>` for command
// `<command>`: <why>". Without a key the arguments as a whole are meant.
std::string invalid_args_text(const std::string& key, const std::string& command,
                              const std::string& why);

// Called exactly once per call. Safe to call from any thread and after the handler returned.
using Reply = std::function<void(Outcome)>;

// Sends a named event with a JSON payload to the page's listeners (window.__VELNOR_SHELL__.listen).
// Safe to call from any thread; delivery order per emitter is preserved.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void emit(const std::string& event, const Json& payload) = 0;
    // The same with the payload already written as JSON text (a socket's frames: no JSON value is
    // built for each one). The text must be well-formed JSON.
    virtual void emit_json(const std::string& event, std::string payload) {
        emit(event, Json::parse(payload));
    }
};

using Handler = std::function<void(const CallContext&, const Json& args, Reply reply)>;

// Which argument the permission set checks for a scoped operation.
enum class ScopeKind { None, Url, Path };
struct ScopeArg {
    ScopeKind kind = ScopeKind::None;
    std::string key;  // argument key holding the URL or path, e.g. "url" or "path"
};

// Plug-ins register their operations here (in registration order, as start-up does).
class Registry {
public:
    virtual ~Registry() = default;
    // Registers "plugin:<plugin>|<operation>".
    virtual void add_operation(const std::string& plugin, const std::string& operation,
                               ScopeArg scope, Handler handler) = 0;
    // Registers one of the shell's own commands (not subject to the permission set).
    virtual void add_command(const std::string& name, Handler handler) = 0;
};

// One plug-in of the framework. `events` outlives the plug-in.
class Plugin {
public:
    virtual ~Plugin() = default;
    virtual std::string name() const = 0;
    virtual void register_operations(Registry& registry, EventSink& events) = 0;
};

}  // namespace velnor::fw
