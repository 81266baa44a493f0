// Helpers shared by the plug-ins: argument decoding with the bridge's error texts, bytes on the
// bridge, paths confined to the cache folder, and a serial worker for blocking file work.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "framework/plugin.h"
#include "framework/text.h"

namespace velnor::plugins {

using fw::Json;

// A missing or mistyped argument. The operation wrapper turns it into the bridge's text
// "invalid args `<key>` for command `<cmd>`: <message>".
struct ArgError : std::runtime_error {
    ArgError(std::string key, const std::string& message)
        : std::runtime_error(message), key(std::move(key)) {}
    std::string key;
};

// A failure whose text goes to the page as it stands.
struct OpError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string arg_string(const Json& args, const std::string& key);
std::optional<std::string> arg_opt_string(const Json& args, const std::string& key);
std::uint64_t arg_u64(const Json& args, const std::string& key);
std::optional<std::uint64_t> arg_opt_u64(const Json& args, const std::string& key);
std::optional<bool> arg_opt_bool(const Json& args, const std::string& key);

// Bytes cross the bridge either as a base64 text or as an array of numbers 0..255.
std::vector<std::uint8_t> arg_bytes(const Json& args, const std::string& key);
std::vector<std::uint8_t> bytes_from_json(const Json& value, const std::string& key);
std::string base64_encode(const std::uint8_t* data, std::size_t size);
std::optional<std::vector<std::uint8_t>> base64_decode(const std::string& text);
Json byte_array(const std::uint8_t* data, std::size_t size);

// Headers from the page: an object {name: value} or an array of [name, value] pairs.
std::vector<std::pair<std::string, std::string>> arg_headers(const Json& args,
                                                             const std::string& key);

// Runs `body`; an ArgError it throws answers with the invalid-arguments text of `cmd`, any other
// exception with its own text.
void run_guarded(const std::string& cmd, const fw::Reply& reply, const std::function<void()>& body);

// Registers one operation whose body may throw ArgError/OpError (turned into refusals) and
// answers through the reply itself.
using OpBody = std::function<void(const fw::CallContext&, const Json& args, fw::Reply reply)>;
void add_op(fw::Registry& registry, const std::string& plugin, const std::string& operation,
            fw::ScopeArg scope, OpBody body);
// Same, for operations that answer at once with a value.
using SyncBody = std::function<Json(const Json& args)>;
void add_sync_op(fw::Registry& registry, const std::string& plugin, const std::string& operation,
                 fw::ScopeArg scope, SyncBody body);
// An operation the shell grants but does not provide on this platform.
void add_unavailable_op(fw::Registry& registry, const std::string& plugin,
                        const std::string& operation);
std::string not_available_text(const std::string& plugin, const std::string& operation);

// Resolves `requested` for use inside `root` (the cache folder): the path must be absolute and
// hold no ".." component; it is resolved component by component (symbolic links included, see
// fw::resolve_path) and must stay inside the resolved root. Returns the resolved absolute path;
// throws OpError otherwise.
std::filesystem::path confine_path(const std::filesystem::path& root, const std::string& requested);

// Runs jobs one after the other on one thread, in submission order.
class SerialWorker {
  public:
    SerialWorker();
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;
    void post(std::function<void()> job);

  private:
    void run();
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

// uname's machine name, e.g. "x86_64" or "aarch64".
std::string machine_arch();

}  // namespace velnor::plugins
