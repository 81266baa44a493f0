#include "commands.h"

#include <limits>
#include <set>
#include <thread>
#include <vector>

#include "hot_bundle.h"
#include "tray.h"
#include "tray_model.h"

namespace velnor {

using nlohmann::json;

namespace {

constexpr const char* kGetBundleInfo = "get_bundle_info";
constexpr const char* kGetBundleCacheDir = "get_bundle_cache_dir";
constexpr const char* kActivateBundle = "activate_bundle";
constexpr const char* kRollbackBundle = "rollback_bundle";
constexpr const char* kSyncTrayState = "sync_tray_state";
constexpr const char* kTrayShowWindow = "tray_show_window";

constexpr const char* kRecord = "struct TrayStatePayload";
constexpr const char* kRecordArray = "struct TrayStatePayload with 5 elements";

// How a decoder names a JSON value it did not expect.
std::string unexpected(const json& v) {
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

Error decode_string(const json& v, std::string& out) {
    if (!v.is_string()) return invalid_type(v, "a string");
    out = v.get<std::string>();
    return std::nullopt;
}

Error decode_optional_string(const json& v, std::optional<std::string>& out) {
    if (v.is_null()) {
        out.reset();
        return std::nullopt;
    }
    if (!v.is_string()) return invalid_type(v, "a string");
    out = v.get<std::string>();
    return std::nullopt;
}

Error decode_u32(const json& v, std::uint32_t& out) {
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
        if (value.size() != 5) {
            return "invalid length " + std::to_string(value.size()) + ", expected " + kRecordArray;
        }
        if (auto e = decode_string(value[0], p.tooltip)) return e;
        if (auto e = decode_optional_string(value[1], p.status_line)) return e;
        if (auto e = decode_string(value[2], p.show_label)) return e;
        if (auto e = decode_string(value[3], p.quit_label)) return e;
        return decode_u32(value[4], p.unread_total);
    }
    return invalid_type(value, kRecord);
}

std::string invalid_args(const std::string& key, const std::string& command,
                         const std::string& message) {
    return "invalid args `" + key + "` for command `" + command + "`: " + message;
}

// The argument under `key`, or nullptr when missing.
const json* arg(const json& args, const char* key) {
    if (!args.is_object()) return nullptr;
    auto it = args.find(key);
    return it == args.end() ? nullptr : &*it;
}

// A required argument: decoded into `out`, or the rejection text.
template <typename T>
Error required(const json& args, const char* key, const char* command,
               Error (*decode)(const json&, T&), T& out) {
    const json* v = arg(args, key);
    if (!v) return invalid_args(key, command, std::string("command ") + command +
                                                  " missing required key " + key);
    if (auto err = decode(*v, out)) return invalid_args(key, command, *err);
    return std::nullopt;
}

void run_off_main(ShellEnv& env, std::function<void()> work) {
    if (env.run_blocking) {
        env.run_blocking(std::move(work));
    } else {
        std::thread(std::move(work)).detach();
    }
}

std::filesystem::path store_of(const ShellEnv& env) {
    return env.hot_bundle_store.empty() ? hotbundle::store_dir()
                                        : std::filesystem::path(env.hot_bundle_store);
}

fw::Outcome from(const hotbundle::Result& r) {
    return r.ok ? fw::Outcome::success(r.text) : fw::Outcome::failure(r.text);
}

}  // namespace

Decoded<TrayStatePayload> decode_tray_state(const json& value) {
    TrayStatePayload p;
    if (auto e = decode_payload(value, p)) return Decoded<TrayStatePayload>::failure(*e);
    return Decoded<TrayStatePayload>(std::move(p));
}

Decoded<json> parse_call_args(std::string_view text) {
    // One set of seen keys per open object; a repeated key stops the parse.
    std::vector<std::set<std::string>> seen;
    std::string duplicate;
    json::parser_callback_t cb = [&](int, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start: seen.emplace_back(); break;
            case json::parse_event_t::object_end: seen.pop_back(); break;
            case json::parse_event_t::key:
                if (!seen.back().insert(parsed.get<std::string>()).second && duplicate.empty()) {
                    duplicate = parsed.get<std::string>();
                }
                break;
            default: break;
        }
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

bool is_shell_command(std::string_view name) {
    for (const char* n : {kGetBundleInfo, kGetBundleCacheDir, kActivateBundle, kRollbackBundle,
                          kSyncTrayState, kTrayShowWindow}) {
        if (name == n) return true;
    }
    return false;
}

void command_dispatch(const std::string& name, const json& args, ShellEnv& env, fw::Reply reply) {
    if (name == kGetBundleInfo) {
        auto info = hotbundle::bundle_info(store_of(env));
        reply(fw::Outcome::success(info ? json(*info) : json(nullptr)));
        return;
    }
    if (name == kGetBundleCacheDir) {
        reply(fw::Outcome::success(hotbundle::bundle_cache_dir(store_of(env))));
        return;
    }
    if (name == kActivateBundle) {
        std::string zip_path, version;
        std::optional<std::string> checksum;
        if (auto e = required(args, "zipPath", kActivateBundle, decode_string, zip_path)) {
            reply(fw::Outcome::failure(*e));
            return;
        }
        if (auto e = required(args, "version", kActivateBundle, decode_string, version)) {
            reply(fw::Outcome::failure(*e));
            return;
        }
        if (const json* v = arg(args, "checksum")) {
            if (auto e = decode_optional_string(*v, checksum)) {
                reply(fw::Outcome::failure(invalid_args("checksum", kActivateBundle, *e)));
                return;
            }
        }
        run_off_main(env, [store = store_of(env), zip_path = std::move(zip_path),
                           version = std::move(version), checksum = std::move(checksum),
                           reply = std::move(reply)] {
            reply(from(hotbundle::activate(store, zip_path, version, checksum)));
        });
        return;
    }
    if (name == kRollbackBundle) {
        run_off_main(env, [store = store_of(env), reply = std::move(reply)] {
            reply(from(hotbundle::rollback(store)));
        });
        return;
    }
    if (name == kSyncTrayState) {
        TrayStatePayload payload;
        if (auto e = required(args, "payload", kSyncTrayState, decode_payload, payload)) {
            reply(fw::Outcome::failure(*e));
            return;
        }
        fw::Tray* tray = env.find_tray ? env.find_tray(tray::kTrayId) : nullptr;
        std::string err = sync_tray_state(tray, payload);
        reply(err.empty() ? fw::Outcome::success() : fw::Outcome::failure(err));
        return;
    }
    if (name == kTrayShowWindow) {
        std::string label;
        if (auto e = required(args, "windowLabel", kTrayShowWindow, decode_string, label)) {
            reply(fw::Outcome::failure(*e));
            return;
        }
        if (env.find_window) tray_show_window(env.find_window, label);
        reply(fw::Outcome::success());
        return;
    }
    reply(fw::Outcome::failure("command " + name + " not found"));
}

void register_shell_commands(fw::Registry& registry, ShellEnv& env) {
    for (const char* name : {kGetBundleInfo, kGetBundleCacheDir, kActivateBundle, kRollbackBundle,
                             kSyncTrayState, kTrayShowWindow}) {
        registry.add_command(name, [name = std::string(name), &env](const fw::CallContext&,
                                                                     const json& args, fw::Reply reply) {
            command_dispatch(name, args, env, std::move(reply));
        });
    }
}

}  // namespace velnor
