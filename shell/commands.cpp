/*
 * Takes a command name and JSON arguments, decodes the arguments into typed values and sends the
 * outcome back through the reply. One static table holds, for each command, the keys it reads, how
 * they are decoded, which thread the body runs on and the body itself. Registration on the bridge
 * and direct dispatch by name meet in run_command, which decodes every argument before the body
 * starts, so a body can rely on its declared arguments being present. Blocking work keeps
 * references to the table row and to the caller's ShellEnv, so the ShellEnv must outlive that work
 * as well as the registered handlers.
 */
#include "commands.h"

#include <limits>
#include <map>
#include <set>
#include <thread>
#include <variant>
#include <vector>

#include "hot_bundle.h"
#include "tray.h"
#include "tray_model.h"

namespace velnor {

using nlohmann::json;

namespace {

// Expectation texts for decode_payload: the first for a value that is neither object nor array,
// the second for an array of the wrong length.
constexpr const char* kRecord = "struct TrayStatePayload";
constexpr const char* kRecordArray = "struct TrayStatePayload with 5 elements";

// How a decoder names a JSON value it did not expect.
std::string unexpected(const json& v) {
    // Numbers and strings are shown as their JSON text, so the string abc appears with its quotes.
    // Arrays and objects are named by kind alone, which keeps a message short whatever they hold.
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
        case json::value_t::number_float: return "floating point `" + v.dump() + "`";
        case json::value_t::string: return "string " + v.dump();
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        default: return "value";
    }
}

std::string invalid_type(const json& v, const std::string& expected) {
    return "invalid type: " + unexpected(v) + ", expected " + expected;
}

// Each decoder writes the value into `out` or answers the decoder's message.
using Error = std::optional<std::string>;

// Nothing is converted: the number 5 is answered with "invalid type: integer `5`, expected a
// string", and out keeps its old value.
Error decode_string(const json& v, std::string& out) {
    if (!v.is_string()) return invalid_type(v, "a string");
    out = v.get<std::string>();
    return std::nullopt;
}

// Null clears out, so a value left from earlier cannot survive. Other non-strings are refused as
// in decode_string.
Error decode_optional_string(const json& v, std::optional<std::string>& out) {
    if (v.is_null()) {
        out.reset();
        return std::nullopt;
    }
    if (!v.is_string()) return invalid_type(v, "a string");
    out = v.get<std::string>();
    return std::nullopt;
}

// Accepts 0 to 4294967295. 4294967296 and -1 are an "invalid value", while 3.0 is an "invalid
// type", because a floating-point number is refused even when it is whole.
Error decode_u32(const json& v, std::uint32_t& out) {
    // is_number_integer() is also true for unsigned values, so this test comes first and lets
    // numbers above the signed 64-bit range be compared without a change of sign.
    if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        if (n > std::numeric_limits<std::uint32_t>::max()) {
            return "invalid value: integer `" + v.dump() + "`, expected u32";
        }
        out = static_cast<std::uint32_t>(n);
        return std::nullopt;
    }
    if (v.is_number_integer()) {  // a signed integer: parsed negatives, or built in code
        auto n = v.get<std::int64_t>();
        if (n < 0 || n > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max())) {
            return "invalid value: integer `" + v.dump() + "`, expected u32";
        }
        out = static_cast<std::uint32_t>(n);
        return std::nullopt;
    }
    return invalid_type(v, "u32");
}

// Accepts the record as an object with camelCase keys or as an array by position. Fields are read
// in a fixed order and the first failure is the answer. By then p may be partly filled, so callers
// must drop it on error.
Error decode_payload(const json& value, TrayStatePayload& p) {
    if (value.is_object()) {
        const auto field = [&](const char* key) -> const json* {
            auto it = value.find(key);
            return it == value.end() ? nullptr : &*it;
        };
        const auto missing = [](const char* key) { return std::string("missing field `") + key + "`"; };
        const json* v;
        if (!(v = field("tooltip"))) return missing("tooltip");
        if (auto e = decode_string(*v, p.tooltip)) return e;
        // An absent statusLine is allowed, so the reset is needed to keep an old value of p from
        // showing through.
        p.status_line.reset();
        if ((v = field("statusLine"))) {
            if (auto e = decode_optional_string(*v, p.status_line)) return e;
        }
        if (!(v = field("showLabel"))) return missing("showLabel");
        if (auto e = decode_string(*v, p.show_label)) return e;
        if (!(v = field("quitLabel"))) return missing("quitLabel");
        if (auto e = decode_string(*v, p.quit_label)) return e;
        if (!(v = field("unreadTotal"))) return missing("unreadTotal");
        return decode_u32(*v, p.unread_total);
    }
    if (value.is_array()) {
        // The length is checked before indexing, because operator[] on a constant array does not
        // check its range. Four elements give "invalid length 4, expected struct TrayStatePayload
        // with 5 elements".
        if (value.size() != 5) {
            return "invalid length " + std::to_string(value.size()) + ", expected " + kRecordArray;
        }
        // Position carries the meaning here, so an empty status line has to be sent as null in the
        // second place; it cannot be left out as in the object form.
        if (auto e = decode_string(value[0], p.tooltip)) return e;
        if (auto e = decode_optional_string(value[1], p.status_line)) return e;
        if (auto e = decode_string(value[2], p.show_label)) return e;
        if (auto e = decode_string(value[3], p.quit_label)) return e;
        return decode_u32(value[4], p.unread_total);
    }
    return invalid_type(value, kRecord);
}

// The argument under `key`, or nullptr when missing.
const json* arg(const json& args, const char* key) {
    // Arguments that are not an object behave as if each key were missing. A command that declares
    // no keys therefore still runs with them.
    if (!args.is_object()) return nullptr;
    auto it = args.find(key);
    return it == args.end() ? nullptr : &*it;
}

// What a command reads from its argument object, in this order.
enum class ArgKind { Text, OptionalText, TrayState };
struct ArgSpec {
    const char* key;
    ArgKind kind;
};

// The decoded arguments of one call, by key.
using ArgValue = std::variant<std::string, std::optional<std::string>, TrayStatePayload>;
using CallArgs = std::map<std::string, ArgValue, std::less<>>;

// This and the two accessors below use the found entry without a check. The key must be declared
// in the command's ArgSpec list, with the kind that matches the accessor. The reference lives as
// long as the CallArgs.
const std::string& text(const CallArgs& a, std::string_view key) {
    return std::get<std::string>(a.find(key)->second);
}
const std::optional<std::string>& optional_text(const CallArgs& a, std::string_view key) {
    return std::get<std::optional<std::string>>(a.find(key)->second);
}
const TrayStatePayload& tray_state(const CallArgs& a, std::string_view key) {
    return std::get<TrayStatePayload>(a.find(key)->second);
}

// Where a command's body runs: at once on the calling (main) thread, or as blocking work off it.
enum class Runs { Main, Blocking };

struct ShellCommand {
    const char* name;
    std::vector<ArgSpec> args;
    Runs runs;
    std::function<fw::Outcome(const CallArgs&, const ShellEnv&)> body;
};

// The detached thread is never joined, so work must own what it uses or refer to things that
// outlive it.
void run_off_main(ShellEnv& env, std::function<void()> work) {
    if (env.run_blocking) {
        env.run_blocking(std::move(work));
    } else {
        std::thread(std::move(work)).detach();
    }
}

std::filesystem::path store_of(const ShellEnv& env) { return env.hot_bundle_store; }

// r.text is the result on success and the message on failure.
fw::Outcome from(const hotbundle::Result& r) {
    return r.ok ? fw::Outcome::success(r.text) : fw::Outcome::failure(r.text);
}

// The six commands.
const std::vector<ShellCommand>& command_table() {
    // Built on first use and not changed afterwards, so pointers and references to its rows stay
    // valid in handlers and worker threads.
    static const std::vector<ShellCommand> table = {
        {"get_bundle_info",
         {},
         Runs::Main,
         [](const CallArgs&, const ShellEnv& env) {
             // Having no bundle information is a success with JSON null, not a failure.
             auto info = hotbundle::bundle_info(store_of(env));
             return fw::Outcome::success(info ? json(*info) : json(nullptr));
         }},
        {"get_bundle_cache_dir",
         {},
         Runs::Main,
         [](const CallArgs&, const ShellEnv& env) {
             return fw::Outcome::success(hotbundle::bundle_cache_dir(store_of(env)));
         }},
        {"activate_bundle",
         {{"zipPath", ArgKind::Text},
          {"version", ArgKind::Text},
          {"checksum", ArgKind::OptionalText}},
         Runs::Blocking,
         [](const CallArgs& a, const ShellEnv& env) {
             // The checksum is empty both when the key is missing and when it is null.
             return from(hotbundle::activate(store_of(env), text(a, "zipPath"), text(a, "version"),
                                             optional_text(a, "checksum")));
         }},
        {"rollback_bundle",
         {},
         Runs::Blocking,
         [](const CallArgs&, const ShellEnv& env) {
             return from(hotbundle::rollback(store_of(env)));
         }},
        {"sync_tray_state",
         {{"payload", ArgKind::TrayState}},
         Runs::Main,
         [](const CallArgs& a, const ShellEnv& env) {
             // The tray is looked up on each call, since set-up may create it after registration.
             // A missing tray is passed on as nullptr, and an empty string back means success.
             fw::Tray* tray = env.find_tray ? env.find_tray(tray::kTrayId) : nullptr;
             std::string err = sync_tray_state(tray, tray_state(a, "payload"));
             return err.empty() ? fw::Outcome::success() : fw::Outcome::failure(err);
         }},
        {"tray_show_window",
         {{"windowLabel", ArgKind::Text}},
         Runs::Main,
         [](const CallArgs& a, const ShellEnv& env) {
             // Without a window lookup this does nothing and still answers success.
             if (env.find_window) tray_show_window(env.find_window, text(a, "windowLabel"));
             return fw::Outcome::success();
         }},
    };
    return table;
}

const ShellCommand* find_command(std::string_view name) {
    for (const auto& c : command_table()) {
        if (name == c.name) return &c;
    }
    return nullptr;
}

// The one decoder of the commands' arguments. A missing optional value or null is absent.
Decoded<CallArgs> decode_args(const ShellCommand& command, const json& args) {
    CallArgs out;
    for (const ArgSpec& spec : command.args) {
        const json* v = arg(args, spec.key);
        // Only an absent key counts as missing. A required text given as null goes on to
        // decode_string and fails with "invalid type: null, expected a string".
        if (!v && spec.kind != ArgKind::OptionalText) {
            return Decoded<CallArgs>::failure(fw::invalid_args_text(
                spec.key, command.name,
                std::string("command ") + command.name + " missing required key " + spec.key));
        }
        Error err;
        switch (spec.kind) {
            case ArgKind::Text: {
                std::string s;
                err = decode_string(*v, s);
                out.emplace(spec.key, std::move(s));
                break;
            }
            case ArgKind::OptionalText: {
                std::optional<std::string> s;
                // v can be nullptr only in this case. The entry is stored even when empty, because
                // optional_text expects to find it.
                if (v) err = decode_optional_string(*v, s);
                out.emplace(spec.key, std::move(s));
                break;
            }
            case ArgKind::TrayState: {
                TrayStatePayload p;
                err = decode_payload(*v, p);
                out.emplace(spec.key, std::move(p));
                break;
            }
        }
        if (err) {
            return Decoded<CallArgs>::failure(fw::invalid_args_text(spec.key, command.name, *err));
        }
    }
    return Decoded<CallArgs>(std::move(out));
}

// Decoding happens on the calling thread for both kinds of command, so a decoding failure is
// answered there even when the body would have run elsewhere.
void run_command(const ShellCommand& command, const json& args, ShellEnv& env, fw::Reply reply) {
    auto decoded = decode_args(command, args);
    if (!decoded) return reply(fw::Outcome::failure(decoded.error));
    if (command.runs == Runs::Main) return reply(command.body(*decoded.value, env));
    // The arguments and the reply move into the closure because this call returns before the work
    // is done. The reply is then called from the thread that ran the body.
    run_off_main(env, [&command, &env, a = std::move(*decoded.value), reply = std::move(reply)] {
        reply(command.body(a, env));
    });
}

}  // namespace

Decoded<TrayStatePayload> decode_tray_state(const json& value) {
    TrayStatePayload p;
    if (auto e = decode_payload(value, p)) return Decoded<TrayStatePayload>::failure(*e);
    return Decoded<TrayStatePayload>(std::move(p));
}

// A repeat counts within one object only: {"a":1,"b":{"a":2}} passes, while {"a":1,"a":2} gives
// "duplicate field `a`".
Decoded<json> parse_call_args(std::string_view text) {
    // One set of seen keys per open object; a repeated key stops the parse.
    std::vector<std::set<std::string>> seen;
    std::string duplicate;
    json::parser_callback_t cb = [&](int, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start: seen.emplace_back(); break;
            case json::parse_event_t::object_end: seen.pop_back(); break;
            case json::parse_event_t::key:
                // The first repeated key is noted and the parse goes on, so a syntax error later
                // in the text is reported instead of the duplicate.
                if (!seen.back().insert(parsed.get<std::string>()).second && duplicate.empty()) {
                    duplicate = parsed.get<std::string>();
                }
                break;
            default: break;
        }
        // True keeps the parsed value; false would make the parser drop it from the result.
        return true;
    };
    json out;
    try {
        out = json::parse(text.begin(), text.end(), cb);
    } catch (const json::parse_error& e) {
        return Decoded<json>::failure(e.what());
    }
    if (!duplicate.empty()) return Decoded<json>::failure("duplicate field `" + duplicate + "`");
    return Decoded<json>(std::move(out));
}

bool is_shell_command(std::string_view name) { return find_command(name) != nullptr; }

void command_dispatch(const std::string& name, const json& args, ShellEnv& env, fw::Reply reply) {
    if (const ShellCommand* command = find_command(name)) {
        run_command(*command, args, env, std::move(reply));
    } else {
        reply(fw::Outcome::failure("command " + name + " not found"));
    }
}

// The handlers capture the table row itself, which lives until exit, and the caller's env. They do
// not look at the call context.
void register_shell_commands(fw::Registry& registry, ShellEnv& env) {
    for (const ShellCommand& command : command_table()) {
        registry.add_command(command.name, [&command, &env](const fw::CallContext&,
                                                            const json& args, fw::Reply reply) {
            run_command(command, args, env, std::move(reply));
        });
    }
}

}  // namespace velnor
