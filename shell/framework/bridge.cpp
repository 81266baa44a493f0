/*
 * Routes calls from the page to registered handlers and sends native events back in batches. A
 * call passes has_secret, then invoke picks the handler by name, asking the permission check first
 * for plug-in commands; the answer goes through a reply that fires once. An event is serialised by
 * queue_event on the emitting thread, waits in pending_ under the mutex, is moved to ready_ by
 * flush_events and goes out through send_batch if its name has a listener. listeners_, ready_ and
 * in_flight_ have no lock, so calls and flushes must stay on the main loop.
 */
#include "framework/bridge.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <atomic>
#include <cstdio>
#include <memory>

#include "framework/text.h"

namespace velnor::fw {

namespace {

// Answers once; later answers (a handler that replies and then throws) are dropped.
Reply once(Reply reply) {
    // The flag is shared because copies of the returned function must count as one; exchange lets
    // only the first caller through, even when two threads answer together.
    auto done = std::make_shared<std::atomic<bool>>(false);
    return [done, reply = std::move(reply)](Outcome o) {
        if (!done->exchange(true)) reply(std::move(o));
    };
}

// The arguments with the scheme of the URL under `key` in lower case, so that the scope test and
// the plug-in read the same URL ("WS://host/" is "ws://host/" to both).
Json with_lowercase_scheme(const Json& args, const std::string& key) {
    auto it = args.find(key);
    if (it == args.end() || !it->is_string()) return args;
    std::string url = it->get<std::string>();
    const auto colon = url.find(':');
    if (colon == std::string::npos) return args;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = url[i];
        const bool scheme_char =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
            (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
        if (!scheme_char) return args;
        if (c >= 'A' && c <= 'Z') url[i] = static_cast<char>(c - 'A' + 'a');
    }
    Json out = args;
    out[key] = std::move(url);
    return out;
}

constexpr const char* kNotFromPage = "call refused: not from the application's page";

}  // namespace

std::string invalid_args_text(const std::string& key, const std::string& command,
                              const std::string& why) {
    return "invalid args " + (key.empty() ? std::string() : "`" + key + "` ") + "for command `" +
           command + "`: " + why;
}

std::string make_launch_secret() {
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw std::runtime_error("no randomness for the bridge secret");
    return hex_lower(bytes, sizeof bytes);
}

// Counts a batch as run as soon as deliver returns, so ran re-enters flush_events from inside
// send_batch.
Bridge::Bridge(std::string secret, MainLoopPost post,
               std::function<void(const std::string&)> deliver)
    : Bridge(std::move(secret), std::move(post),
             [deliver = std::move(deliver)](std::string list, std::function<void()> ran) {
                 deliver(list);
                 ran();
             }) {}

Bridge::Bridge(std::string secret, MainLoopPost post, DeliverBatch deliver)
    : secret_(std::move(secret)), post_(std::move(post)), deliver_(std::move(deliver)) {
    // Listening is a plug-in operation of the framework core, so it passes the permission set.
    add_operation("event", "listen", {}, [this](const CallContext&, const Json& args, Reply reply) {
        const std::string cmd = "plugin:event|listen";
        if (!args.contains("event") || !args["event"].is_string())
            return reply(Outcome::failure(invalid_args_text("event", cmd, "expected a string")));
        if (!args.contains("handler") || !args["handler"].is_number_integer())
            return reply(
                Outcome::failure(invalid_args_text("handler", cmd, "expected an integer")));
        long long id = args["handler"].get<long long>();
        // The page picks the id. A repeated listen with the same id changes nothing, and
        // send_batch reads this map to decide whether an event is worth sending.
        listeners_[args["event"].get<std::string>()].insert(id);
        reply(Outcome::success(id));
    });
    add_operation(
        "event", "unlisten", {}, [this](const CallContext&, const Json& args, Reply reply) {
            const std::string cmd = "plugin:event|unlisten";
            if (!args.contains("event") || !args["event"].is_string())
                return reply(
                    Outcome::failure(invalid_args_text("event", cmd, "expected a string")));
            if (!args.contains("eventId") || !args["eventId"].is_number_integer())
                return reply(
                    Outcome::failure(invalid_args_text("eventId", cmd, "expected an integer")));
            auto it = listeners_.find(args["event"].get<std::string>());
            if (it != listeners_.end()) {
                it->second.erase(args["eventId"].get<long long>());
                // Empty sets are dropped, so names no longer listened to do not pile up; an
                // unknown event or id still answers success.
                if (it->second.empty()) listeners_.erase(it);
            }
            reply(Outcome::success());
        });
}

void Bridge::add_operation(const std::string& plugin, const std::string& operation, ScopeArg scope,
                           Handler handler) {
    // plugins_ lets invoke tell an unknown plug-in from an unknown operation of a known one.
    // Adding the same pair again replaces the earlier entry.
    plugins_.insert(plugin);
    operations_[plugin + "|" + operation] = {std::move(scope), std::move(handler)};
}

void Bridge::add_command(const std::string& name, Handler handler) {
    commands_[name] = std::move(handler);
}

bool Bridge::has_secret(const Json& message) const {
    const Json* secret =
        message.is_object() && message.contains("secret") ? &message["secret"] : nullptr;
    // The lengths must match first, because CRYPTO_memcmp reads secret_.size() bytes from both
    // sides; its time does not depend on where they differ.
    return secret && secret->is_string() &&
           secret->get_ref<const std::string&>().size() == secret_.size() &&
           CRYPTO_memcmp(secret->get_ref<const std::string&>().data(), secret_.data(),
                         secret_.size()) == 0;
}

void Bridge::handle_message(const CallContext& caller, const Json& message, Reply reply) {
    reply = once(std::move(reply));
    if (!has_secret(message)) return reply(Outcome::failure(kNotFromPage));
    if (!message.contains("cmd") || !message["cmd"].is_string()) {
        return reply(Outcome::failure("call refused: no command"));
    }
    Json args = message.contains("args") ? message["args"] : Json::object();
    if (args.is_null()) args = Json::object();
    invoke(caller, message["cmd"].get<std::string>(), args, std::move(reply));
}

void Bridge::handle_quiet_batch(const CallContext& caller, const Json& message) {
    auto log = [](Outcome o) {
        if (!o.ok) std::fprintf(stderr, "velnor: %s\n", o.error.c_str());
    };
    if (!message.is_object() || !message.contains("batch") || !message["batch"].is_array())
        return log(Outcome::failure("call refused: no batch"));
    // The secret is checked once for the batch; each call then runs as handle_message's would.
    if (!has_secret(message)) return log(Outcome::failure(kNotFromPage));
    static const Json kNoArgs = Json::object();
    for (const auto& call : message["batch"]) {
        if (!call.is_object() || !call.contains("cmd") || !call["cmd"].is_string()) {
            log(Outcome::failure("call refused: no command"));
            // A malformed entry does not stop the calls after it.
            continue;
        }
        auto args = call.find("args");
        const Json& a = args == call.end() || args->is_null() ? kNoArgs : *args;
        invoke(caller, call["cmd"].get_ref<const std::string&>(), a, log);
    }
}

void Bridge::invoke(const CallContext& caller, const std::string& cmd, const Json& args,
                    Reply reply) {
    reply = once(std::move(reply));
    if (!args.is_object()) {
        return reply(Outcome::failure(invalid_args_text("", cmd, "expected an object")));
    }
    // Runs the handler before invoke returns, hence the captures by reference. reply is not moved
    // away, so an exception can still be answered if the handler has not replied yet.
    auto run = [&](const Handler& h, const Json& handed) {
        try {
            h(caller, handed, reply);
        } catch (const std::exception& e) {
            reply(Outcome::failure(e.what()));
        } catch (...) {
            reply(Outcome::failure("command `" + cmd + "` failed"));
        }
    };
    constexpr std::string_view kPrefix = "plugin:";
    if (cmd.rfind(kPrefix, 0) == 0) {
        auto bar = cmd.find('|', kPrefix.size());
        // In "plugin:event|listen" the bar is at 12, so the plug-in is the 5 characters from 7,
        // "event", and the operation is "listen".
        std::string plugin = cmd.substr(
            kPrefix.size(), bar == std::string::npos ? std::string::npos : bar - kPrefix.size());
        if (bar == std::string::npos || !plugins_.count(plugin)) {
            return reply(Outcome::failure("plugin " + plugin + " not found"));
        }
        std::string operation = cmd.substr(bar + 1);
        auto it = operations_.find(plugin + "|" + operation);
        ScopeArg scope = it != operations_.end() ? it->second.scope : ScopeArg{};
        if (!check_)
            return reply(
                Outcome::failure(plugin + "." + operation + " not allowed: no permission set"));
        // Only a URL-scoped call is copied (to lower its scheme); the rest are read in place.
        Json lowered;
        // Points at args or at lowered, which ends with this call, so a handler that answers later
        // must copy what it needs.
        const Json* scoped = &args;
        if (scope.kind == ScopeKind::Url) {
            lowered = with_lowercase_scheme(args, scope.key);
            scoped = &lowered;
        }
        // The check comes before the missing-operation answer: an unknown operation reaches it
        // with a default scope, and "not found" is told only once the check has let the call
        // through.
        if (auto refused = check_(plugin, operation, scope, caller, *scoped)) {
            return reply(Outcome::failure(*refused));
        }
        if (it == operations_.end())
            return reply(Outcome::failure("command " + cmd + " not found"));
        return run(it->second.handler, *scoped);
    }
    auto it = commands_.find(cmd);
    if (it == commands_.end()) return reply(Outcome::failure("command " + cmd + " not found"));
    run(it->second, args);
}

void Bridge::emit(const std::string& event, const Json& payload) {
    // Compact output; the replace handler turns invalid UTF-8 into U+FFFD, where the default would
    // throw in the emitting thread.
    queue_event(event, payload.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void Bridge::emit_json(const std::string& event, std::string payload) {
    // payload must already be valid JSON: it is spliced in unparsed, and one bad text would make
    // the page's parse of the whole batch throw.
    queue_event(event, std::move(payload));
}

void Bridge::queue_event(const std::string& event, std::string payload) {
    std::string item;
    item.reserve(event.size() + payload.size() + 8);
    item += '[';
    append_json_string(item, event);
    item += ',';
    item += payload;
    item += ']';
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(pending_mutex_);
        pending_.push_back({event, std::move(item)});
        // Only the first event since the last flush posts; later ones ride along with it.
        post = !flush_posted_;
        flush_posted_ = true;
    }
    // Called outside the lock: flush_events takes the same mutex, so a post_ that ran its function
    // at once would deadlock.
    if (post) post_([this] { flush_events(); });
}

void Bridge::flush_events() {
    {
        std::lock_guard<std::mutex> lock(pending_mutex_);
        for (auto& e : pending_) ready_.push_back(std::move(e));
        pending_.clear();
        // Reset under the lock that empties pending_, so an event emitted after this posts a new
        // flush instead of being stranded.
        flush_posted_ = false;
    }
    while (in_flight_ < kInFlight && send_batch()) {
    }
}

bool Bridge::send_batch() {
    std::string list;
    while (!ready_.empty()) {
        PendingEvent& e = ready_.front();
        // Listeners are looked up when the batch is built, not at emit; an event without one by
        // then is dropped.
        auto it = listeners_.find(e.event);
        if (it != listeners_.end() && !it->second.empty()) {
            // With 100000 bytes in the list, an item of 40000 would make 140000, over the limit of
            // 131072, so it stays at the front of ready_ for the next batch. An item larger than
            // the limit still goes out, alone, because the list is then empty.
            if (!list.empty() && list.size() + e.item.size() > kBatchBytes) break;
            list += list.empty() ? '[' : ',';
            list += e.item;
        }
        ready_.pop_front();
    }
    if (list.empty()) return false;
    list += ']';
    // The batch is one JSON text the page parses: far cheaper for it than compiling a script
    // with a call and an object literal per event. The page queues it and handles it in short
    // slices; a handler that throws is caught there, so one event never stops the rest.
    ++in_flight_;
    // in_flight_ is raised before this call because the completion may run inside it. The
    // completion frees the slot and sends what has waited meanwhile; if the bridge is gone by
    // then, the expired weak_ptr keeps it from touching this.
    deliver_(std::move(list), [this, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.lock()) return;
        --in_flight_;
        flush_events();
    });
    return true;
}

}  // namespace velnor::fw
