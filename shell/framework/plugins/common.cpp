/*
 * Gives plug-in operations one path from JSON arguments to a single reply. add_op wraps a body in
 * run_guarded, the arg_ functions decode what the body needs and throw ArgError on bad input, and
 * run_guarded turns the exception into a refusal that names the command. The optional decoders do
 * the type checks, and the required ones add the error for an absent key. confine_path and
 * SerialWorker stand apart from that path and serve file work.
 */
#include "framework/plugins/common.h"

#include <sodium.h>
#include <sys/utsname.h>

#include "framework/confine.h"

namespace velnor::plugins {

namespace fs = std::filesystem;

namespace {

const char* type_name(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "a boolean";
        case Json::value_t::string:
            return "a string";
        case Json::value_t::array:
            return "a sequence";
        case Json::value_t::object:
            return "a map";
        default:
            return "a number";
    }
}

// Treats an explicit null like an absent key, and arguments that are not an object like an empty
// one. The pointer refers into args and is valid only as long as args is.
const Json* find(const Json& args, const std::string& key) {
    if (!args.is_object()) return nullptr;
    auto it = args.find(key);
    if (it == args.end() || it->is_null()) return nullptr;
    return &*it;
}

[[noreturn]] void missing(const std::string& key) {
    throw ArgError(key, "missing required key " + key);
}

[[noreturn]] void mistyped(const std::string& key, const Json& v, const char* expected) {
    throw ArgError(key, std::string("invalid type: ") + type_name(v) + ", expected " + expected);
}

}  // namespace

std::string arg_string(const Json& args, const std::string& key) {
    auto v = arg_opt_string(args, key);
    if (!v) missing(key);
    return *v;
}

std::optional<std::string> arg_opt_string(const Json& args, const std::string& key) {
    const Json* v = find(args, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) mistyped(key, *v, "a string");
    return v->get<std::string>();
}

std::uint64_t arg_u64(const Json& args, const std::string& key) {
    auto v = arg_opt_u64(args, key);
    if (!v) missing(key);
    return *v;
}

std::optional<std::uint64_t> arg_opt_u64(const Json& args, const std::string& key) {
    const Json* v = find(args, key);
    if (!v) return std::nullopt;
    if (v->is_number_unsigned()) return v->get<std::uint64_t>();
    // Reached by values stored as signed integers. A negative one passes both this test and the
    // float test and ends in the type error.
    if (v->is_number_integer() && v->get<std::int64_t>() >= 0) return v->get<std::int64_t>();
    if (v->is_number_float()) {
        double d = v->get<double>();
        // The range is tested before the cast because converting a double outside the target's
        // range is undefined. The limit is 2^53, up to which a double holds every whole number
        // exactly. 3.0 gives 3, while 3.5 casts to 3, compares unequal and is refused.
        if (d >= 0 && d <= 9007199254740992.0 &&
            d == static_cast<double>(static_cast<std::uint64_t>(d)))
            return static_cast<std::uint64_t>(d);
    }
    mistyped(key, *v, "a non-negative whole number");
}

std::optional<bool> arg_opt_bool(const Json& args, const std::string& key) {
    const Json* v = find(args, key);
    if (!v) return std::nullopt;
    if (!v->is_boolean()) mistyped(key, *v, "a boolean");
    return v->get<bool>();
}

std::vector<std::uint8_t> bytes_from_json(const Json& v, const std::string& key) {
    if (v.is_string()) {
        auto out = base64_decode(v.get<std::string>());
        if (!out) throw ArgError(key, "invalid base64 text");
        return std::move(*out);
    }
    if (v.is_array()) {
        std::vector<std::uint8_t> out;
        out.reserve(v.size());
        for (const auto& b : v) {
            // A float such as 7.0 is refused here, although arg_opt_u64 would take it. An unsigned
            // value too large for int64 turns negative in the conversion and is refused as well.
            if (!b.is_number_integer() || b.get<std::int64_t>() < 0 || b.get<std::int64_t>() > 255)
                throw ArgError(key, "invalid value: expected a byte 0..255");
            out.push_back(static_cast<std::uint8_t>(b.get<std::int64_t>()));
        }
        return out;
    }
    mistyped(key, v, "base64 text or an array of bytes");
}

std::vector<std::uint8_t> arg_bytes(const Json& args, const std::string& key) {
    const Json* v = find(args, key);
    if (!v) missing(key);
    return bytes_from_json(*v, key);
}

std::string base64_encode(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return {};
    // The length macro counts the terminating NUL that sodium writes: one byte of data needs 5
    // characters here, and the resize below leaves 4.
    std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode(const std::string& text) {
    // An upper bound for the decoded size: 10 characters give 2 * 3 + 3 = 9 bytes of room for at
    // most 7. The real length arrives in len.
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    std::size_t len = 0;
    const char* end = nullptr;
    // Given an end pointer, sodium stops at the first foreign character and still reports success,
    // so end must also be compared with the end of the text. Spaces and line breaks are skipped,
    // and empty text decodes to an empty vector, not to a failure.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \r\n\t", &len, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(len);
    return out;
}

Json byte_array(const std::uint8_t* data, std::size_t size) {
    Json arr = Json::array();
    for (std::size_t i = 0; i < size; ++i) arr.push_back(data[i]);
    return arr;
}

// An absent key gives an empty list. The array form keeps the page's order and repeated names,
// which an object cannot express.
std::vector<std::pair<std::string, std::string>> arg_headers(const Json& args,
                                                             const std::string& key) {
    std::vector<std::pair<std::string, std::string>> out;
    const Json* v = find(args, key);
    if (!v) return out;
    auto value_text = [&](const Json& x) -> std::string {
        if (x.is_string()) return x.get<std::string>();
        if (x.is_number()) return x.dump();
        throw ArgError(key, "invalid header value: expected a string");
    };
    if (v->is_object()) {
        for (auto it = v->begin(); it != v->end(); ++it) {
            // A null value drops the header in the map form only; in a pair it reaches value_text
            // and is refused.
            if (it->is_null()) continue;
            out.emplace_back(it.key(), value_text(*it));
        }
    } else if (v->is_array()) {
        for (const auto& pair : *v) {
            if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string())
                throw ArgError(key, "invalid header: expected a [name, value] pair");
            out.emplace_back(pair[0].get<std::string>(), value_text(pair[1]));
        }
    } else {
        mistyped(key, *v, "a map or a sequence of pairs");
    }
    // Both forms are checked here, after decoding. A colon is refused in names, where it would end
    // the name early, but allowed in values.
    for (const auto& [name, value] : out) {
        // CR/LF in a header would let the page forge more headers or a body.
        if (name.empty() || name.find_first_of("\r\n:") != std::string::npos ||
            value.find_first_of("\r\n") != std::string::npos)
            throw ArgError(key, "invalid header name or value");
    }
    return out;
}

std::string not_available_text(const std::string& plugin, const std::string& operation) {
    return plugin + "." + operation + " is not available in this shell";
}

// Catches only what body throws before it returns; work that body posts elsewhere must report its
// own failures through reply. Body must not throw once it has replied, or the call would be
// answered twice.
void run_guarded(const std::string& cmd, const fw::Reply& reply,
                 const std::function<void()>& body) {
    try {
        body();
    } catch (const ArgError& e) {
        reply(fw::Outcome::failure(fw::invalid_args_text(e.key, cmd, e.what())));
    } catch (const std::exception& e) {
        reply(fw::Outcome::failure(fw::lossy_utf8(e.what())));
    }
}

void add_op(fw::Registry& registry, const std::string& plugin, const std::string& operation,
            fw::ScopeArg scope, OpBody body) {
    std::string cmd = "plugin:" + plugin + "|" + operation;
    registry.add_operation(plugin, operation, std::move(scope),
                           [cmd, body = std::move(body)](const fw::CallContext& ctx,
                                                         const Json& args, fw::Reply reply) {
                               // body runs inside this call, so capturing by reference is enough
                               // here. A body that answers later must copy what it needs from
                               // args.
                               run_guarded(cmd, reply, [&] { body(ctx, args, reply); });
                           });
}

void add_sync_op(fw::Registry& registry, const std::string& plugin, const std::string& operation,
                 fw::ScopeArg scope, SyncBody body) {
    add_op(registry, plugin, operation, std::move(scope),
           [body = std::move(body)](const fw::CallContext&, const Json& args, fw::Reply reply) {
               // The value is computed before replying, so an exception from body leaves the reply
               // unused for run_guarded.
               Json value = body(args);
               reply(fw::Outcome::success(std::move(value)));
           });
}

void add_unavailable_op(fw::Registry& registry, const std::string& plugin,
                        const std::string& operation) {
    std::string text = not_available_text(plugin, operation);
    registry.add_operation(plugin, operation, {},
                           [text](const fw::CallContext&, const Json&, fw::Reply reply) {
                               reply(fw::Outcome::failure(text));
                           });
}

fs::path confine_path(const fs::path& root, const std::string& requested) {
    if (requested.empty()) throw OpError("path is empty");
    // System calls take C strings and would stop at the NUL, so the path opened would differ from
    // the path checked.
    if (requested.find('\0') != std::string::npos) throw OpError("path holds a NUL character");
    fs::path p(requested);
    if (!p.is_absolute()) throw OpError("path must be absolute: " + requested);
    // Compares whole components, so a file named "a..b" is accepted.
    for (const auto& part : p) {
        if (part == "..") throw OpError("path must not hold '..': " + requested);
    }
    // The root is resolved as well, so that a cache folder reached through a symbolic link still
    // matches. With root /cache and a link /cache/out to /tmp, "/cache/out/x" resolves to /tmp/x
    // and is refused.
    auto real_root = fw::resolve_path(root);
    auto resolved = fw::resolve_path(p);
    if (!real_root || !resolved) throw OpError("path cannot be resolved: " + requested);
    if (!fw::is_within(*real_root, *resolved)) {
        throw OpError("path is outside the application cache folder: " + requested);
    }
    return *resolved;
}

// The thread may enter run() at once, so thread_ has to stay the last member declared: the mutex,
// condition and queue are then already built.
SerialWorker::SerialWorker() : thread_([this] { run(); }) {}

// Blocks until every job already queued has run. It must not be called from a job, since a thread
// cannot join itself.
SerialWorker::~SerialWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void SerialWorker::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    cv_.notify_one();
}

void SerialWorker::run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // An empty queue after the wait means stopping_ is set. Testing the queue and not the
            // flag lets the remaining jobs finish first.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Runs without the lock, so a job may post further jobs. An exception leaving a job would
        // end the whole process, so jobs must catch their own.
        job();
    }
}

// Names the running kernel's architecture, which can differ from the one the program was built
// for, as with a 32-bit build on x86_64.
std::string machine_arch() {
    struct utsname u {};
    if (uname(&u) != 0) return "unknown";
    return u.machine;
}

}  // namespace velnor::plugins
