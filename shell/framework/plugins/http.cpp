// HTTP client plug-in ("http"), on libsoup 3 and the GLib main loop.
//
// fetch  {url, method?="GET", headers?: {name: value} | [[name, value]...],
//         body?: base64 text | [bytes], connectTimeout?: ms, timeout?: ms}
//        -> rid (number). Prepares the request; nothing goes out yet.
//        connectTimeout bounds the time until the connection is up; timeout is a total
//        deadline over sending and reading the whole body. Both off when absent or 0.
//        With send: true the request goes out at once and the answer is send's, with the body's
//        start read through: data (base64, at most 256 KiB) and done, so a small answer crosses
//        in one call (the rid is gone when done). key (a number the page picks) then names the
//        request for cancel until it has answered; a later request given the same key takes it.
// send   {rid} -> {status, statusText, url (final, after redirects), headers: [[name, value]...],
//        rid}. The rid names the response body from then on. Redirects are followed only while
//        PluginEnv::http_url_allowed admits their target (start-up hands it the scope).
// read_body {rid} -> {data: base64 text, done: bool}. The next piece of the body (at most
//        256 KiB); done with empty data at the end, after which the rid is gone. Bodies are never
//        held whole, so large downloads stream through.
// cancel {rid} | {key} -> null. Aborts the request (a pending send fails with "request
//        cancelled").
// cancel_body {rid} -> null. Drops the response body.
//
// A redirect to another origin drops the request's Authorization header.
// Nothing here logs URLs' queries, headers or bodies.
#include <libsoup/soup.h>

#include <cstring>
#include <map>
#include <optional>

#include "framework/plugins/common.h"
#include "framework/plugins/factories.h"

namespace velnor::plugins {
namespace {

constexpr gsize kChunk = 256 * 1024;

struct Call {
    std::uint64_t id = 0;
    SoupMessage* msg = nullptr;
    GCancellable* cancel = g_cancellable_new();
    GInputStream* body = nullptr;
    guint deadline_src = 0;
    guint connect_src = 0;
    std::uint64_t connect_timeout_ms = 0;
    std::uint64_t timeout_ms = 0;
    bool started = false;
    bool reading = false;
    bool timed_out = false;
    bool connect_timed_out = false;
    bool cancelled = false;
    bool redirect_refused = false;
    bool inline_body = false;
    std::optional<std::uint64_t> key;
    std::function<bool(const std::string&)> url_allowed;

    ~Call() {
        clear_connect_timer();
        if (deadline_src) g_source_remove(deadline_src);
        if (msg) g_signal_handlers_disconnect_by_data(msg, this);
        g_cancellable_cancel(cancel);
        if (body) g_object_unref(body);
        if (msg) g_object_unref(msg);
        g_object_unref(cancel);
    }
    void clear_connect_timer() {
        if (connect_src) g_source_remove(connect_src);
        connect_src = 0;
    }
    std::string failure_text(const GError* err) const {
        if (timed_out) return "request timed out";
        if (connect_timed_out) return "connection timed out";
        if (cancelled) return "request cancelled";
        return std::string("error sending request: ") + (err ? err->message : "unknown error");
    }
};

struct State {
    SoupSession* session = nullptr;
    std::map<std::uint64_t, std::shared_ptr<Call>> calls;
    std::map<std::uint64_t, std::uint64_t> keys;  // page's key -> call id, until it answers
    std::uint64_t next_id = 1;

    explicit State(const std::string& user_agent) {
        session = soup_session_new_with_options("user-agent", user_agent.c_str(), "timeout", 60u,
                                                "idle-timeout", 60u, nullptr);
    }
    ~State() {
        calls.clear();
        soup_session_abort(session);
        g_object_unref(session);
    }
    std::shared_ptr<Call> find(std::uint64_t id) {
        auto it = calls.find(id);
        return it == calls.end() ? nullptr : it->second;
    }
    std::shared_ptr<Call> find_key(std::uint64_t key) {
        auto it = keys.find(key);
        return it == keys.end() ? nullptr : find(it->second);
    }
    void release_key(const Call& call) {
        if (!call.key) return;
        auto it = keys.find(*call.key);
        if (it != keys.end() && it->second == call.id) keys.erase(it);
    }
    void erase(const Call& call) {
        release_key(call);
        calls.erase(call.id);
    }
};

struct Pending {
    std::shared_ptr<State> state;
    std::shared_ptr<Call> call;
    fw::Reply reply;
};

// The head's answer waiting for the start of the body (fetch with send: true).
struct InlineRead {
    std::shared_ptr<State> state;
    std::shared_ptr<Call> call;
    fw::Reply reply;
    Json answer;
    std::string data;
};

void read_inline(std::unique_ptr<InlineRead> r);

void on_network_event(SoupMessage*, GSocketClientEvent event, GIOStream*, gpointer data) {
    if (event == G_SOCKET_CLIENT_COMPLETE) static_cast<Call*>(data)->clear_connect_timer();
}

void on_wrote_headers(SoupMessage*, gpointer data) {
    static_cast<Call*>(data)->clear_connect_timer();
}

bool same_origin(GUri* a, GUri* b) {
    if (!a || !b) return false;
    const char* ha = g_uri_get_host(a);
    const char* hb = g_uri_get_host(b);
    return g_ascii_strcasecmp(g_uri_get_scheme(a), g_uri_get_scheme(b)) == 0 && ha && hb &&
           g_ascii_strcasecmp(ha, hb) == 0 && g_uri_get_port(a) == g_uri_get_port(b);
}

// A redirect must stay where the first URL was allowed to go: stop following it otherwise.
void on_got_headers(SoupMessage* msg, gpointer data) {
    auto* call = static_cast<Call*>(data);
    if (!SOUP_STATUS_IS_REDIRECTION(soup_message_get_status(msg))) return;
    const char* location =
        soup_message_headers_get_one(soup_message_get_response_headers(msg), "Location");
    if (!location) return;
    GUri* next = g_uri_parse_relative(soup_message_get_uri(msg), location,
                                      static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr);
    char* text = next ? g_uri_to_string(next) : nullptr;
    bool allowed = text && call->url_allowed && call->url_allowed(text);
    g_free(text);
    if (!allowed) {
        call->redirect_refused = true;
        soup_message_add_flags(msg, SOUP_MESSAGE_NO_REDIRECT);
    } else if (!same_origin(soup_message_get_uri(msg), next)) {
        // A token meant for one origin (the service's file bytes) must not follow the redirect
        // to another host of the scope, such as a storage bucket.
        soup_message_headers_remove(soup_message_get_request_headers(msg), "Authorization");
    }
    if (next) g_uri_unref(next);
}

gboolean on_deadline(gpointer data) {
    auto* call = static_cast<Call*>(data);
    call->deadline_src = 0;
    call->timed_out = true;
    g_cancellable_cancel(call->cancel);
    return G_SOURCE_REMOVE;
}

gboolean on_connect_deadline(gpointer data) {
    auto* call = static_cast<Call*>(data);
    call->connect_src = 0;
    call->connect_timed_out = true;
    g_cancellable_cancel(call->cancel);
    return G_SOURCE_REMOVE;
}

void collect_header(const char* name, const char* value, gpointer data) {
    // Servers may send Latin-1 in headers; the bridge speaks JSON, which must be UTF-8.
    static_cast<Json*>(data)->push_back(Json::array({fw::lossy_utf8(name), fw::lossy_utf8(value)}));
}

void on_sent(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Pending> p(static_cast<Pending*>(data));
    Call& call = *p->call;
    GError* err = nullptr;
    GInputStream* stream = soup_session_send_finish(SOUP_SESSION(source), result, &err);
    call.clear_connect_timer();
    bool still_listed = p->state->find(call.id) == p->call;
    if (!stream || !still_listed) {
        std::string text = call.failure_text(err);
        if (!stream && !still_listed) text = "request cancelled";
        if (err) g_error_free(err);
        if (stream) g_object_unref(stream);
        p->state->erase(call);
        p->reply(fw::Outcome::failure(fw::lossy_utf8(text)));
        return;
    }
    if (call.redirect_refused) {
        g_object_unref(stream);
        p->state->erase(call);
        p->reply(fw::Outcome::failure("http.fetch: the redirect leads outside the allowed scope"));
        return;
    }
    call.body = stream;
    Json headers = Json::array();
    soup_message_headers_foreach(soup_message_get_response_headers(call.msg), collect_header,
                                 &headers);
    char* url = g_uri_to_string(soup_message_get_uri(call.msg));
    const char* reason = soup_message_get_reason_phrase(call.msg);
    Json answer = {{"status", soup_message_get_status(call.msg)},
                   {"statusText", fw::lossy_utf8(reason ? reason : "")},
                   {"url", fw::lossy_utf8(url ? url : "")},
                   {"headers", std::move(headers)},
                   {"rid", call.id}};
    g_free(url);
    if (call.inline_body) {
        read_inline(std::unique_ptr<InlineRead>(
            new InlineRead{p->state, p->call, std::move(p->reply), std::move(answer), {}}));
        return;
    }
    p->reply(fw::Outcome::success(std::move(answer)));
}

std::string read_failure(const Call& call, const GError* err) {
    return call.timed_out   ? "request timed out"
           : call.cancelled ? "response body cancelled"
                            : std::string("error reading response body: ") +
                                  (err ? err->message : "unknown error");
}

void on_read_inline(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<InlineRead> r(static_cast<InlineRead*>(data));
    Call& call = *r->call;
    GError* err = nullptr;
    GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &err);
    if (!bytes || r->state->find(call.id) != r->call) {
        // Cancelled before the head reached the page: the page waits for a request's text.
        std::string text = call.timed_out   ? "request timed out"
                           : call.cancelled ? "request cancelled"
                                            : read_failure(call, err);
        if (err) g_error_free(err);
        if (bytes) g_bytes_unref(bytes);
        r->state->erase(call);
        r->reply(fw::Outcome::failure(text));
        return;
    }
    gsize size = 0;
    const auto* raw = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    r->data.append(raw, size);
    g_bytes_unref(bytes);
    bool done = size == 0;
    if (!done && r->data.size() < kChunk) return read_inline(std::move(r));
    r->answer["data"] =
        base64_encode(reinterpret_cast<const std::uint8_t*>(r->data.data()), r->data.size());
    r->answer["done"] = done;
    if (done) {
        r->state->erase(call);
    } else {
        r->state->release_key(call);  // from here on the page holds the rid
    }
    r->reply(fw::Outcome::success(std::move(r->answer)));
}

void read_inline(std::unique_ptr<InlineRead> r) {
    GInputStream* body = r->call->body;
    GCancellable* cancel = r->call->cancel;
    gsize room = kChunk - r->data.size();
    g_input_stream_read_bytes_async(body, room, G_PRIORITY_DEFAULT, cancel, on_read_inline,
                                    r.release());
}

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Pending> p(static_cast<Pending*>(data));
    Call& call = *p->call;
    call.reading = false;
    GError* err = nullptr;
    GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &err);
    if (!bytes) {
        std::string text = read_failure(call, err);
        if (err) g_error_free(err);
        p->state->erase(call);
        p->reply(fw::Outcome::failure(text));
        return;
    }
    gsize size = 0;
    const auto* raw = static_cast<const std::uint8_t*>(g_bytes_get_data(bytes, &size));
    Json answer = {{"data", base64_encode(raw, size)}, {"done", size == 0}};
    g_bytes_unref(bytes);
    if (size == 0) p->state->erase(call);
    p->reply(fw::Outcome::success(std::move(answer)));
}

bool valid_method(const std::string& m) {
    if (m.empty()) return false;
    for (char c : m) {
        if (!g_ascii_isalnum(c) &&
            std::string_view("!#$%&'*+-.^_`|~").find(c) == std::string_view::npos)
            return false;
    }
    return true;
}

class HttpPlugin final : public fw::Plugin {
  public:
    explicit HttpPlugin(const PluginEnv& env) : env_(env) {}
    ~HttpPlugin() override {
        // Callbacks still pending hold the state; cancelling lets them finish promptly.
        if (state_) {
            for (auto& [id, call] : state_->calls) {
                call->cancelled = true;
                g_cancellable_cancel(call->cancel);
            }
        }
    }
    std::string name() const override { return "http"; }

    void register_operations(fw::Registry& r, fw::EventSink&) override {
        add_op(r, "http", "fetch", {fw::ScopeKind::Url, "url"},
               [this](const fw::CallContext&, const Json& args, fw::Reply reply) {
                   auto url = arg_string(args, "url");
                   auto method = arg_opt_string(args, "method").value_or("GET");
                   for (auto& c : method) c = g_ascii_toupper(c);
                   if (!valid_method(method)) throw ArgError("method", "invalid HTTP method");
                   auto headers = arg_headers(args, "headers");
                   std::vector<std::uint8_t> body;
                   if (args.contains("body") && !args["body"].is_null())
                       body = arg_bytes(args, "body");
                   auto connect_ms = arg_opt_u64(args, "connectTimeout").value_or(0);
                   auto total_ms = arg_opt_u64(args, "timeout").value_or(0);
                   bool send_now = args.contains("send") && args["send"].is_boolean() &&
                                   args["send"].get<bool>();
                   auto key = arg_opt_u64(args, "key");
                   on_main(env_, [this, url, method, headers, body = std::move(body), connect_ms,
                                  total_ms, send_now, key, reply]() mutable {
                       auto prepared =
                           prepare(url, method, headers, std::move(body), connect_ms, total_ms);
                       if (!send_now || !prepared.ok) return reply(std::move(prepared));
                       auto call = state()->find(prepared.value.get<std::uint64_t>());
                       call->inline_body = true;
                       if (key) {
                           call->key = key;
                           state()->keys[*key] = call->id;
                       }
                       send(call->id, reply);
                   });
               });
        add_op(r, "http", "send", {},
               [this](const fw::CallContext&, const Json& args, fw::Reply reply) {
                   auto rid = arg_u64(args, "rid");
                   on_main(env_, [this, rid, reply] { send(rid, reply); });
               });
        add_op(r, "http", "read_body", {},
               [this](const fw::CallContext&, const Json& args, fw::Reply reply) {
                   auto rid = arg_u64(args, "rid");
                   on_main(env_, [this, rid, reply] { read_body(rid, reply); });
               });
        auto cancel = [this](const fw::CallContext&, const Json& args, fw::Reply reply) {
            bool by_key = !args.contains("rid") && args.contains("key");
            auto id = by_key ? arg_u64(args, "key") : arg_u64(args, "rid");
            on_main(env_, [this, by_key, id, reply] {
                if (auto call = by_key ? state()->find_key(id) : state()->find(id)) {
                    call->cancelled = true;
                    g_cancellable_cancel(call->cancel);
                    state()->erase(*call);
                }
                reply(fw::Outcome::success());
            });
        };
        add_op(r, "http", "cancel", {}, cancel);
        add_op(r, "http", "cancel_body", {}, cancel);
    }

  private:
    std::shared_ptr<State>& state() {
        if (!state_) state_ = std::make_shared<State>(env_.user_agent());
        return state_;
    }

    fw::Outcome prepare(const std::string& url, const std::string& method,
                        const std::vector<std::pair<std::string, std::string>>& headers,
                        std::vector<std::uint8_t> body, std::uint64_t connect_ms,
                        std::uint64_t total_ms) {
        GUri* uri = g_uri_parse(url.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr);
        if (!uri) return fw::Outcome::failure("invalid URL");
        std::string scheme = g_uri_get_scheme(uri);
        bool has_host = g_uri_get_host(uri) && *g_uri_get_host(uri);
        if ((scheme != "http" && scheme != "https") || !has_host) {
            g_uri_unref(uri);
            return fw::Outcome::failure("only http and https URLs can be fetched");
        }
        SoupMessage* msg = soup_message_new_from_uri(method.c_str(), uri);
        g_uri_unref(uri);
        if (!msg) return fw::Outcome::failure("invalid URL");
        auto* req_headers = soup_message_get_request_headers(msg);
        for (const auto& [name, value] : headers) {
            soup_message_headers_append(req_headers, name.c_str(), value.c_str());
        }
        if (!body.empty() && method != "GET" && method != "HEAD") {
            GBytes* bytes = g_bytes_new(body.data(), body.size());
            soup_message_set_request_body_from_bytes(msg, nullptr, bytes);
            g_bytes_unref(bytes);
        }
        auto call = std::make_shared<Call>();
        call->id = state()->next_id++;
        call->msg = msg;
        call->connect_timeout_ms = connect_ms;
        call->timeout_ms = total_ms;
        call->url_allowed = env_.http_url_allowed;
        state()->calls[call->id] = call;
        return fw::Outcome::success(call->id);
    }

    void send(std::uint64_t rid, const fw::Reply& reply) {
        auto call = state()->find(rid);
        if (!call) return reply(fw::Outcome::failure("unknown request id " + std::to_string(rid)));
        if (call->started)
            return reply(
                fw::Outcome::failure("request " + std::to_string(rid) + " was already sent"));
        call->started = true;
        if (call->connect_timeout_ms) {
            call->connect_src = g_timeout_add(static_cast<guint>(call->connect_timeout_ms),
                                              on_connect_deadline, call.get());
            g_signal_connect(call->msg, "network-event", G_CALLBACK(on_network_event), call.get());
            g_signal_connect(call->msg, "wrote-headers", G_CALLBACK(on_wrote_headers), call.get());
        }
        g_signal_connect(call->msg, "got-headers", G_CALLBACK(on_got_headers), call.get());
        if (call->timeout_ms) {
            call->deadline_src =
                g_timeout_add(static_cast<guint>(call->timeout_ms), on_deadline, call.get());
        }
        soup_session_send_async(state()->session, call->msg, G_PRIORITY_DEFAULT, call->cancel,
                                on_sent, new Pending{state(), call, reply});
    }

    void read_body(std::uint64_t rid, const fw::Reply& reply) {
        auto call = state()->find(rid);
        if (!call || !call->body)
            return reply(fw::Outcome::failure("unknown response id " + std::to_string(rid)));
        if (call->reading)
            return reply(fw::Outcome::failure("a read of this body is already pending"));
        call->reading = true;
        g_input_stream_read_bytes_async(call->body, kChunk, G_PRIORITY_DEFAULT, call->cancel,
                                        on_read, new Pending{state(), call, reply});
    }

    PluginEnv env_;
    std::shared_ptr<State> state_;
};

}  // namespace

std::unique_ptr<fw::Plugin> make_http_plugin(const PluginEnv& env) {
    return std::make_unique<HttpPlugin>(env);
}

void on_main(const PluginEnv& env, std::function<void()> fn) {
    if (env.post_to_main) {
        env.post_to_main(std::move(fn));
    } else {
        fn();
    }
}

}  // namespace velnor::plugins
