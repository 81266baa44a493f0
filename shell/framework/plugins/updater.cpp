// Updater plug-in ("updater"). Granted to the window "main" only.
//
// check {timeout?: ms, headers?} -> null when there is no newer version, else
//     {rid, currentVersion, version, date, body}. Asks the endpoint (the configured template with
//     {{target}} = "linux", {{arch}} = uname's machine, {{current_version}} = the running version);
//     204 means no update. The manifest: {version, notes?, pub_date?, url, signature} or with
//     `platforms: {"linux-<arch>": {url, signature}}`; `signature` is the minisign signature
//     file's text or its base64. A manifest whose version is not newer answers null.
// download {rid, event?} -> null. Streams the package to a private temporary folder, reporting on
//     the event `event` (default "updater://download/<rid>"):
//       {event: "Started", data: {contentLength: number | null}}
//       {event: "Progress", data: {chunkLength: number}}
//       {event: "Finished"}
//     then checks the minisign signature against the configured key. A truncated download or a
//     bad signature fails and keeps nothing.
// install {rid} -> null. Copies the verified package beside the installed executable, checks the
//     signature of that copy again, and renames it over the executable.
// download_and_install {rid, event?} -> null. Both, in order. The page then calls
//     process.relaunch.
#include <fcntl.h>
#include <libsoup/soup.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <thread>

#include "framework/plugins/common.h"
#include "framework/plugins/factories.h"
#include "framework/plugins/minisign.h"
#include "framework/plugins/updater_logic.h"

#ifndef VELNOR_SERVICE_URL
// Applies unless the build defines its own value. UpdaterPlugin puts it in front of the default
// endpoint path, and only when the environment brings no endpoint.
#define VELNOR_SERVICE_URL "http://127.0.0.1:4100"
#endif

namespace velnor::plugins {

namespace sfs = std::filesystem;

// Each placeholder may occur several times or not at all, and a placeholder with another name
// stays in the text. "/{{target}}/{{arch}}/{{current_version}}" with "linux", "x86_64" and "1.2.0"
// becomes "/linux/x86_64/1.2.0".
std::string fill_endpoint(const std::string& tmpl, const std::string& target,
                          const std::string& arch, const std::string& version) {
    std::string out = tmpl;
    auto replace = [&](const std::string& key, const std::string& value) {
        for (std::size_t pos; (pos = out.find(key)) != std::string::npos;)
            out.replace(pos, key.size(), value);
    };
    replace("{{target}}", target);
    replace("{{arch}}", arch);
    replace("{{current_version}}", version);
    return out;
}

namespace {

// Splits a version into three numbers and the pre-release text: "v1.4.0-rc.1+b7" gives {1, 4, 0}
// and "rc.1". `pre` is written only when there is a dash, so callers pass in an empty string. None
// for an empty text, an empty part ("1..2"), a non-digit, or more or fewer than three parts.
std::optional<std::array<long long, 3>> parse_core(const std::string& v, std::string& pre) {
    std::string s = v;
    if (!s.empty() && (s[0] == 'v' || s[0] == 'V')) s.erase(0, 1);
    // The build suffix is cut before the dash is looked for, because it may hold a dash itself:
    // "1.2.3+a-b" must become "1.2.3", not a pre-release "b".
    if (auto plus = s.find('+'); plus != std::string::npos) s.resize(plus);
    if (auto dash = s.find('-'); dash != std::string::npos) {
        pre = s.substr(dash + 1);
        s.resize(dash);
    }
    std::array<long long, 3> out{};
    std::size_t part = 0, start = 0;
    // Runs one step past the last character, so that the end of the text closes the last number
    // just as a dot does.
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == '.') {
            if (part >= 3 || i == start) return std::nullopt;
            std::string num = s.substr(start, i - start);
            for (char c : num)
                if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
            // Fifteen digits fit a long long with room to spare; without the limit std::stoll
            // would throw on a long run of digits.
            if (num.size() > 15) return std::nullopt;
            out[part++] = std::stoll(num);
            start = i + 1;
        }
    }
    if (part != 3) return std::nullopt;
    return out;
}

}  // namespace

// The three numbers decide first, compared as numbers: "1.10.0" is newer than "1.9.0". The
// pre-release text counts only when they are equal, and build suffixes do not count at all, so
// "1.2.3+a" equals "1.2.3+b".
std::optional<int> compare_versions(const std::string& a, const std::string& b) {
    std::string pa, pb;
    auto ca = parse_core(a, pa);
    auto cb = parse_core(b, pb);
    if (!ca || !cb) return std::nullopt;
    if (*ca != *cb) return *ca < *cb ? -1 : 1;
    if (pa == pb) return 0;
    if (pa.empty()) return 1;  // a release is newer than its pre-releases
    if (pb.empty()) return -1;
    return pa < pb ? -1 : 1;
}

// Takes version, notes and date from the top level, but the URL and signature from the platform's
// entry when there is a `platforms` object. On failure `error` holds the reason; on success every
// field except notes and pub_date is filled.
std::optional<UpdateManifest> parse_manifest(const Json& j, const std::string& platform_key,
                                             std::string& error) {
    if (!j.is_object()) {
        error = "the update manifest is not a JSON object";
        return std::nullopt;
    }
    UpdateManifest m;
    // A key with a value of another type counts as missing, so a numeric version ends in the
    // "lacks a version" error below instead of a JSON type exception.
    auto text = [&](const Json& o, const char* key) -> std::string {
        auto it = o.find(key);
        return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    m.version = text(j, "version");
    m.notes = text(j, "notes");
    m.pub_date = text(j, "pub_date");
    const Json* source = &j;
    // Once a `platforms` object is there, a top-level URL is no fallback: a platform it does not
    // list is an error. A `platforms` value that is not an object is ignored.
    if (auto p = j.find("platforms"); p != j.end() && p->is_object()) {
        auto entry = p->find(platform_key);
        if (entry == p->end() || !entry->is_object()) {
            error = "the update manifest has no package for " + platform_key;
            return std::nullopt;
        }
        source = &*entry;
    }
    m.url = text(*source, "url");
    m.signature = text(*source, "signature");
    if (m.version.empty() || m.url.empty()) {
        error = "the update manifest lacks a version or a download URL";
        return std::nullopt;
    }
    if (m.signature.empty()) {
        error = "the update manifest carries no signature";
        return std::nullopt;
    }
    std::string pre;
    // compare_versions answers none for such a version, which on_manifest would turn into "no
    // update". Parsing it here makes it a visible error instead.
    if (!parse_core(m.version, pre)) {
        error = "the update manifest's version is not valid: " + fw::lossy_utf8(m.version);
        return std::nullopt;
    }
    return m;
}

// Works in a fixed order: copy, flush, verify the copy, set the mode, rename. The target is
// touched only by the last step, so an earlier failure leaves the installed program as it was. It
// blocks on disk and hashing, which is why the plug-in calls it from a worker thread.
std::string install_file(const sfs::path& package, const sfs::path& target, const MinisignKey& key,
                         const MinisignSignature& sig) {
    sfs::path dir = target.parent_path();
    // The temporary file lies in the target's own folder because rename cannot cross file systems.
    // For a target named "app" it is ".app.update-" and six characters that mkstemp writes into
    // this buffer.
    std::string tmpl = (dir / ("." + target.filename().string() + ".update-XXXXXX")).string();
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return "cannot write beside " + target.string() + ": " + std::strerror(errno);
    sfs::path tmp = tmpl;
    // For every failure between mkstemp and the final close. Messages that use errno are built as
    // the argument, before close and unlink here can change it.
    auto fail = [&](std::string text) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return text;
    };
    int in = ::open(package.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return fail("cannot read the downloaded package");
    std::vector<char> buf(1 << 20);
    for (;;) {
        ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(in);
            return fail("cannot read the downloaded package");
        }
        if (n == 0) break;
        // write may take fewer bytes than offered, so the rest is offered again from `off` until
        // the whole block is stored.
        for (ssize_t off = 0; off < n;) {
            ssize_t w = ::write(fd, buf.data() + off, static_cast<std::size_t>(n - off));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
                ::close(in);
                return fail(std::string("cannot write the update: ") + std::strerror(errno));
            }
            off += w;
        }
    }
    ::close(in);
    // The data must be on disk before the rename gives it the executable's name; otherwise a crash
    // could leave that name on an incomplete file.
    if (::fsync(fd) != 0)
        return fail(std::string("cannot write the update: ") + std::strerror(errno));
    // The copy beside the executable is what gets installed: check that very file.
    if (auto err = minisign_verify_file(key, sig, tmp); !err.empty()) return fail(err);
    // mkstemp creates the file readable and writable by its owner only, so without this the new
    // program could not be started. If there is no target yet, 0755 is used.
    struct stat st {};
    mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0755;
    ::fchmod(fd, mode);
    ::close(fd);
    // Replaces the directory entry in one step. A running process keeps the old file, while
    // writing into a running executable would be refused by Linux.
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        // The text is built first, since unlink may overwrite errno.
        std::string text = std::string("cannot replace the executable: ") + std::strerror(errno);
        ::unlink(tmp.c_str());
        return text;
    }
    return {};
}

namespace {

// One update found by a check, shared by the map in State, the running transfer and the worker
// threads. Whoever lets go last runs the destructor, so the folder is not deleted under a thread
// that still reads the package.
struct Update {
    std::uint64_t rid = 0;
    UpdateManifest manifest;
    // Empty means there is nothing to install: download clears it at the start and sets it again
    // only after the signature check, and install refuses while it is empty.
    sfs::path downloaded;  // set once downloaded and verified
    sfs::path temp_dir;
    // Set from the start of a download until its verification ends, and during an install. It
    // keeps a second download from truncating a package that is being hashed or copied.
    bool busy = false;
    ~Update() {
        // The error_code form is used so that a failed removal does not throw out of a destructor.
        std::error_code ec;
        if (!temp_dir.empty()) sfs::remove_all(temp_dir, ec);
    }
};

// Holds the HTTP session and the known updates. Requests in flight keep their own shared_ptr, so
// the session lives until their callbacks have run, even when the plug-in has gone. The 60 seconds
// limit a stalled socket, not the length of the whole transfer.
struct State {
    explicit State(const std::string& user_agent)
        : session(soup_session_new_with_options("user-agent", user_agent.c_str(), "timeout", 60u,
                                                nullptr)) {}
    SoupSession* session;
    GCancellable* cancel = g_cancellable_new();
    std::map<std::uint64_t, std::shared_ptr<Update>> updates;
    std::uint64_t next_rid = 1;
    ~State() {
        g_cancellable_cancel(cancel);
        g_object_unref(cancel);
        g_object_unref(session);
    }
};

// One package transfer. It has a single owner at any time: released as a raw pointer into each
// asynchronous call and taken back into a unique_ptr by the callback, which either passes it on or
// finishes it.
struct Download {
    std::shared_ptr<State> state;
    std::shared_ptr<Update> update;
    fw::EventSink* sink;
    std::string event;
    std::function<void(std::string error)> done;
    GInputStream* stream = nullptr;
    int fd = -1;
    sfs::path file;
    std::optional<std::uint64_t> expected;
    std::uint64_t received = 0;

    ~Download() {
        if (fd >= 0) ::close(fd);
        if (stream) g_object_unref(stream);
    }
    // Ends the transfer and hands the result on, an empty error meaning success. The file is
    // closed before `done` runs, because `done` starts the verification; resetting fd keeps the
    // destructor from closing it twice. A partial file is removed.
    void finish(std::string error) {
        if (fd >= 0) ::close(fd);
        fd = -1;
        if (!error.empty() && !file.empty()) ::unlink(file.c_str());
        done(std::move(error));
    }
};

void read_next(std::unique_ptr<Download> d);

// Handles one block: store it, count it, report it, ask for the next. The next read is requested
// only after the block is written, so at most one block is held in memory.
void on_chunk(GObject* src, GAsyncResult* res, gpointer data) {
    std::unique_ptr<Download> d(static_cast<Download*>(data));
    GError* err = nullptr;
    GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(src), res, &err);
    if (!bytes) {
        std::string text =
            std::string("the update download failed: ") + (err ? err->message : "read error");
        if (err) g_error_free(err);
        return d->finish(text);
    }
    gsize size = 0;
    const char* raw = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // An empty block marks the end of the stream. With an announced length of 1000 and 900 bytes
    // received, this is the "incomplete" failure; without an announced length the end is accepted
    // and the signature check decides.
    if (size == 0) {
        g_bytes_unref(bytes);
        if (d->expected && d->received != *d->expected) {
            return d->finish("the update download is incomplete: received " +
                             std::to_string(d->received) + " of " + std::to_string(*d->expected) +
                             " bytes");
        }
        // Tells the page that all bytes have arrived. The signature is checked after this, so only
        // the reply to the call says whether the package was accepted.
        d->sink->emit(d->event, {{"event", "Finished"}});
        return d->finish({});
    }
    for (gsize off = 0; off < size;) {
        ssize_t w = ::write(d->fd, raw + off, size - off);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) {
            g_bytes_unref(bytes);
            return d->finish(std::string("cannot store the update: ") + std::strerror(errno));
        }
        off += static_cast<gsize>(w);
    }
    g_bytes_unref(bytes);
    d->received += size;
    // Stops at the first block that goes over the announced length, instead of filling the disk
    // until the server ends the stream.
    if (d->expected && d->received > *d->expected)
        return d->finish("the update download is longer than announced");
    d->sink->emit(d->event, {{"event", "Progress"}, {"data", {{"chunkLength", size}}}});
    read_next(std::move(d));
}

void read_next(std::unique_ptr<Download> d) {
    // Both pointers are read before the call, since the order in which arguments are evaluated is
    // not fixed: d.release() could run first and leave `d` null.
    GInputStream* s = d->stream;
    GCancellable* c = d->state->cancel;
    g_input_stream_read_bytes_async(s, 256 * 1024, G_PRIORITY_DEFAULT, c, on_chunk, d.release());
}

void on_package_headers(GObject* src, GAsyncResult* res, gpointer data) {
    std::unique_ptr<Download> d(static_cast<Download*>(data));
    GError* err = nullptr;
    d->stream = soup_session_send_finish(SOUP_SESSION(src), res, &err);
    if (!d->stream) {
        std::string text =
            std::string("the update download failed: ") + (err ? err->message : "error");
        if (err) g_error_free(err);
        return d->finish(text);
    }
    SoupMessage* m = soup_session_get_async_result_message(SOUP_SESSION(src), res);
    guint status = soup_message_get_status(m);
    // An HTTP error still counts as a completed request and has a body; without this test an error
    // page would be stored as the package.
    if (status < 200 || status > 299)
        return d->finish("the update download failed: HTTP " + std::to_string(status));
    goffset len = soup_message_headers_get_content_length(soup_message_get_response_headers(m));
    // libsoup reports a length of 0 when none was announced, so the encoding is what tells an
    // unknown length from an empty body. `expected` then stays unset, and the page gets null.
    if (soup_message_headers_get_encoding(soup_message_get_response_headers(m)) ==
        SOUP_ENCODING_CONTENT_LENGTH)
        d->expected = static_cast<std::uint64_t>(len);
    d->sink->emit(
        d->event,
        {{"event", "Started"},
         {"data", {{"contentLength", d->expected ? Json(*d->expected) : Json(nullptr)}}}});
    read_next(std::move(d));
}

class UpdaterPlugin final : public fw::Plugin {
  public:
    explicit UpdaterPlugin(const PluginEnv& env) : env_(env) {
        if (env_.updater_endpoint.empty())
            env_.updater_endpoint = std::string(VELNOR_SERVICE_URL) +
                                    "/api/v1/app-update/{{target}}/{{arch}}/{{current_version}}";
    }
    ~UpdaterPlugin() override {
        // Transfers in flight hold the state themselves, so dropping the plug-in's pointer would
        // not stop them; the cancellation does.
        if (state_) g_cancellable_cancel(state_->cancel);
    }
    std::string name() const override { return "updater"; }

    void register_operations(fw::Registry& r, fw::EventSink& events) override {
        sink_ = &events;
        // Each operation reads its arguments in the call and copies them into the closure, as
        // `args` is only a reference. The work itself goes through on_main, where the state and
        // the map of updates are used.
        add_op(r, "updater", "check", {},
               [this](const fw::CallContext&, const Json& args, fw::Reply reply) {
                   auto headers = arg_headers(args, "headers");
                   auto timeout = arg_opt_u64(args, "timeout").value_or(0);
                   on_main(env_,
                           [this, headers, timeout, reply] { check(headers, timeout, reply); });
               });
        add_op(r, "updater", "download", {},
               [this](const fw::CallContext&, const Json& args, fw::Reply reply) {
                   auto rid = arg_u64(args, "rid");
                   auto event = arg_opt_string(args, "event");
                   on_main(env_, [this, rid, event, reply] {
                       download(rid, event, [reply](std::string err) {
                           reply(err.empty() ? fw::Outcome::success() : fw::Outcome::failure(err));
                       });
                   });
               });
        add_op(r, "updater", "install", {},
               [this](const fw::CallContext&, const Json& args, fw::Reply reply) {
                   auto rid = arg_u64(args, "rid");
                   on_main(env_, [this, rid, reply] { install(rid, reply); });
               });
        add_op(r, "updater", "download_and_install", {},
               [this](const fw::CallContext&, const Json& args, fw::Reply reply) {
                   auto rid = arg_u64(args, "rid");
                   auto event = arg_opt_string(args, "event");
                   on_main(env_, [this, rid, event, reply] {
                       // Runs after download has set `downloaded` and cleared `busy`, the two
                       // conditions install checks. A failed download is answered here and nothing
                       // is installed.
                       download(rid, event, [this, rid, reply](std::string err) {
                           if (!err.empty()) return reply(fw::Outcome::failure(err));
                           install(rid, reply);
                       });
                   });
               });
    }

  private:
    // Creates the session on first use, so the user agent is asked for only then.
    std::shared_ptr<State>& state() {
        if (!state_) state_ = std::make_shared<State>(env_.user_agent());
        return state_;
    }

    std::string platform_key() const { return "linux-" + machine_arch(); }

    // Sends the manifest request and answers through on_manifest. A timeout of 0, which also
    // stands for a missing one, sets no timer.
    void check(const std::vector<std::pair<std::string, std::string>>& headers,
               std::uint64_t timeout, const fw::Reply& reply) {
        std::string url =
            fill_endpoint(env_.updater_endpoint, "linux", machine_arch(), env_.app_version);
        SoupMessage* msg = soup_message_new("GET", url.c_str());
        if (!msg) return reply(fw::Outcome::failure("the update endpoint is not a valid URL"));
        soup_message_headers_replace(soup_message_get_request_headers(msg), "Accept",
                                     "application/json");
        // Appended rather than replaced: an Accept header from the caller joins the one set above.
        for (const auto& [n, v] : headers)
            soup_message_headers_append(soup_message_get_request_headers(msg), n.c_str(),
                                        v.c_str());
        struct Ctx {
            UpdaterPlugin* self;
            std::shared_ptr<State> state;
            fw::Reply reply;
            SoupMessage* msg;
            GCancellable* cancel;
            guint timer;
        };
        GCancellable* cancel = g_cancellable_new();
        // Ties this request's own cancellable to the shared one: cancelling the state stops the
        // check, while the timer below stops this check alone. The connection ends when `cancel`
        // is destroyed.
        g_signal_connect_object(state()->cancel, "cancelled", G_CALLBACK(g_cancellable_cancel),
                                cancel, G_CONNECT_SWAPPED);
        guint timer = 0;
        if (timeout)
            timer = g_timeout_add(
                static_cast<guint>(timeout),
                [](gpointer c) -> gboolean {
                    g_cancellable_cancel(G_CANCELLABLE(c));
                    return G_SOURCE_REMOVE;
                },
                cancel);
        // Keeps a reference to the message and the cancellable until the callback, which still
        // reads the status and the cancelled flag from them.
        auto* ctx = new Ctx{this, state(), reply, msg, cancel, timer};
        soup_session_send_and_read_async(
            state()->session, msg, G_PRIORITY_DEFAULT, cancel,
            [](GObject* src, GAsyncResult* res, gpointer data) {
                std::unique_ptr<Ctx> c(static_cast<Ctx*>(data));
                bool timed_out = g_cancellable_is_cancelled(c->cancel);
                if (c->timer && !timed_out) g_source_remove(c->timer);
                GError* err = nullptr;
                GBytes* body = soup_session_send_and_read_finish(SOUP_SESSION(src), res, &err);
                guint status = soup_message_get_status(c->msg);
                g_object_unref(c->msg);
                g_object_unref(c->cancel);
                if (!body) {
                    std::string text = timed_out ? "the update check timed out"
                                                 : std::string("the update check failed: ") +
                                                       (err ? err->message : "error");
                    if (err) g_error_free(err);
                    return c->reply(fw::Outcome::failure(text));
                }
                gsize size = 0;
                const char* raw = static_cast<const char*>(g_bytes_get_data(body, &size));
                // g_bytes_get_data may give null for an empty body, such as that of a 204, and a
                // std::string must not be built from null.
                std::string text(raw ? raw : "", size);
                g_bytes_unref(body);
                c->reply(c->self->on_manifest(status, text));
            },
            ctx);
    }

    // Turns the answer into the reply. 204 is handled before parsing, since its empty body is not
    // JSON.
    fw::Outcome on_manifest(guint status, const std::string& body) {
        if (status == 204) return fw::Outcome::success(nullptr);
        if (status < 200 || status > 299)
            return fw::Outcome::failure("the update check failed: HTTP " + std::to_string(status));
        // With exceptions switched off, bad JSON comes back as a discarded value. This runs inside
        // a GLib callback, and an exception must not pass through C code.
        Json j = Json::parse(body, nullptr, false);
        if (j.is_discarded()) return fw::Outcome::failure("the update manifest is not valid JSON");
        std::string error;
        auto m = parse_manifest(j, platform_key(), error);
        if (!m) return fw::Outcome::failure(error);
        auto cmp = compare_versions(m->version, env_.app_version);
        if (!cmp || *cmp <= 0) return fw::Outcome::success(nullptr);
        auto u = std::make_shared<Update>();
        // Every check that finds an update gets a new rid, starting at 1, even for the same
        // version. Earlier rids stay valid as long as the state lives.
        u->rid = state()->next_rid++;
        u->manifest = *m;
        state()->updates[u->rid] = u;
        return fw::Outcome::success(
            Json{{"rid", u->rid},
                 {"currentVersion", env_.app_version},
                 {"version", fw::lossy_utf8(m->version)},
                 {"date", m->pub_date.empty() ? Json(nullptr) : Json(fw::lossy_utf8(m->pub_date))},
                 {"body", m->notes.empty() ? Json(nullptr) : Json(fw::lossy_utf8(m->notes))}});
    }

    // Only parses the two texts; the package is compared with them elsewhere. `key` and `sig` are
    // written only when both parse, else `error` has the reason.
    bool load_key(MinisignKey& key, MinisignSignature& sig, const Update& u, std::string& error) {
        if (env_.updater_public_key.empty()) {
            error = "no update public key is configured";
            return false;
        }
        auto k = parse_minisign_key(env_.updater_public_key, error);
        if (!k) return false;
        auto s = parse_minisign_signature(u.manifest.signature, error);
        if (!s) return false;
        key = *k;
        sig = *s;
        return true;
    }

    // Fetches the package, verifies it and calls `done` with an empty text or the reason. The
    // refusals up to the opening of the file leave `busy` unset, so the call can be repeated.
    void download(std::uint64_t rid, const std::optional<std::string>& event,
                  std::function<void(std::string)> done) {
        auto it = state()->updates.find(rid);
        if (it == state()->updates.end()) return done("unknown update id " + std::to_string(rid));
        auto u = it->second;
        if (u->busy) return done("this update is already being downloaded or installed");
        MinisignKey key;
        MinisignSignature sig;
        std::string error;
        if (!load_key(key, sig, *u, error)) return done(error);  // refuse before fetching anything
        GUri* uri = g_uri_parse(u->manifest.url.c_str(),
                                static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr);
        // The scheme is copied into a string before the URI is released. A URL that cannot be
        // parsed gives an empty scheme and is refused below.
        std::string scheme = uri ? g_uri_get_scheme(uri) : "";
        if (uri) g_uri_unref(uri);
        if (scheme != "https" && scheme != "http")
            return done("the update URL is not an http(s) URL");
        SoupMessage* msg = soup_message_new("GET", u->manifest.url.c_str());
        if (!msg) return done("the update URL is not valid");

        // A repeated download of the same rid uses the folder again, and O_TRUNC below empties the
        // old package.
        if (u->temp_dir.empty()) {
            std::string tmpl = (sfs::temp_directory_path() / "velnor-update-XXXXXX").string();
            if (!g_mkdtemp_full(tmpl.data(), 0700)) {
                g_object_unref(msg);
                return done("cannot create a folder for the update");
            }
            u->temp_dir = tmpl;
        }
        auto d = std::make_unique<Download>();
        d->state = state();
        d->update = u;
        d->sink = sink_;
        d->event = event && !event->empty() ? *event : "updater://download/" + std::to_string(rid);
        d->file = u->temp_dir / "package";
        d->fd =
            ::open(d->file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (d->fd < 0) {
            g_object_unref(msg);
            return done("cannot store the update");
        }
        u->busy = true;
        // The file behind an earlier path has just been truncated, so that path must no longer
        // count as verified.
        u->downloaded.clear();
        auto post = env_.post_to_main;
        // Called by Download::finish. On an error the partial file is already gone and only `busy`
        // has to be cleared; on success the update stays busy until the signature is checked.
        d->done = [u, key, sig, post, done = std::move(done)](std::string err) {
            if (!err.empty()) {
                u->busy = false;
                return done(err);
            }
            // Hashing a large package takes a moment: keep it off the main loop.
            sfs::path file = u->temp_dir / "package";
            std::thread([u, key, sig, file, post, done] {
                std::string verr = minisign_verify_file(key, sig, file);
                // A package that fails the check is deleted, and `downloaded` stays empty, so
                // install refuses it.
                if (!verr.empty()) ::unlink(file.c_str());
                auto finish = [u, file, verr, done] {
                    // Both fields are set before `done`, because download_and_install starts
                    // install from inside that call.
                    if (verr.empty()) u->downloaded = file;
                    u->busy = false;
                    done(verr);
                };
                if (post) {
                    post(finish);
                } else {
                    finish();
                }
            }).detach();
        };
        soup_session_send_async(state()->session, msg, G_PRIORITY_DEFAULT, state()->cancel,
                                on_package_headers, d.release());
        // The session holds its own reference while the request runs, so this one can be given up.
        g_object_unref(msg);
    }

    // Needs a finished download of the same rid. The key and signature are parsed again, because
    // install_file checks the copy it makes and not just the downloaded file.
    void install(std::uint64_t rid, const fw::Reply& reply) {
        auto it = state()->updates.find(rid);
        if (it == state()->updates.end())
            return reply(fw::Outcome::failure("unknown update id " + std::to_string(rid)));
        auto u = it->second;
        if (u->busy || u->downloaded.empty())
            return reply(fw::Outcome::failure("the update has not been downloaded and verified"));
        MinisignKey key;
        MinisignSignature sig;
        std::string error;
        if (!load_key(key, sig, *u, error)) return reply(fw::Outcome::failure(error));
        sfs::path target = env_.installed_executable;
        if (target.empty()) {
            std::error_code ec;
            // The link is resolved so that the rename replaces the real program file; the link
            // itself lies in /proc, where nothing can be written beside it.
            target = sfs::canonical("/proc/self/exe", ec);
            if (ec) return reply(fw::Outcome::failure("cannot find the installed executable"));
        }
        u->busy = true;
        auto post = env_.post_to_main;
        // The thread works on copies only, the package path included, and reads no member of the
        // plug-in. `busy` is cleared before the reply, so a page that reacts to it finds the
        // update free again.
        std::thread([u, key, sig, target, post, reply, package = u->downloaded] {
            std::string err = install_file(package, target, key, sig);
            auto finish = [u, err, reply] {
                u->busy = false;
                reply(err.empty() ? fw::Outcome::success() : fw::Outcome::failure(err));
            };
            if (post) {
                post(finish);
            } else {
                finish();
            }
        }).detach();
    }

    PluginEnv env_;
    fw::EventSink* sink_ = nullptr;
    std::shared_ptr<State> state_;
};

}  // namespace

std::unique_ptr<fw::Plugin> make_updater_plugin(const PluginEnv& env) {
    return std::make_unique<UpdaterPlugin>(env);
}

}  // namespace velnor::plugins
