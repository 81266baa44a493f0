// The shell's own six commands and how their arguments are decoded.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "framework/platform.h"
#include "framework/plugin.h"

namespace velnor {

// What the commands need from the running application. Everything is looked up at call time, so
// the window and the tray may be created after the commands are registered.
struct ShellEnv {
    // The window with this label, or nullptr.
    std::function<fw::Window*(const std::string& label)> find_window;
    // The tray with this id, or nullptr.
    std::function<fw::Tray*(const std::string& id)> find_tray;
    // Runs a function on the main loop. Unused when commands are already called there.
    fw::MainLoopPost post_main;
    // Runs blocking work (activation, rollback) off the main thread. When empty, each call gets
    // its own detached thread.
    std::function<void(std::function<void()>)> run_blocking;
    // The hot-bundle store folder (config::hot_bundle_dir() of the application cache folder).
    std::string hot_bundle_store;
};

// Tray state handed over by the web content.
struct TrayStatePayload {
    std::string tooltip;
    std::optional<std::string> status_line;
    std::string show_label;
    std::string quit_label;
    std::uint32_t unread_total = 0;
};

// Decoding results: the value, or the decoder's message.
template <typename T>
struct Decoded {
    std::optional<T> value;
    std::string error;  // when there is no value
    explicit Decoded(T v) : value(std::move(v)) {}
    static Decoded failure(std::string message) {
        Decoded d;
        d.error = std::move(message);
        return d;
    }
    explicit operator bool() const { return value.has_value(); }

private:
    Decoded() = default;
};

// Decodes the record from a JSON object (unknown keys ignored) or an array of exactly five values.
Decoded<TrayStatePayload> decode_tray_state(const nlohmann::json& value);

// Decodes a JSON text strictly: a key given twice in one object is refused (the last-wins rule of
// most parsers would let a second value slip past what the caller saw). Returns the message on
// failure.
Decoded<nlohmann::json> parse_call_args(std::string_view text);

// Whether a command name is one of the six.
bool is_shell_command(std::string_view name);

// Decodes the arguments of a call and runs the command. Unknown names answer with the
// command-not-found text. `args` must be an object.
void command_dispatch(const std::string& name, const nlohmann::json& args, ShellEnv& env,
                      fw::Reply reply);

// Registers the six commands with the bridge. `env` must outlive the registry.
void register_shell_commands(fw::Registry& registry, ShellEnv& env);

}  // namespace velnor
