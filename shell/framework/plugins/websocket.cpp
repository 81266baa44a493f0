// WebSocket plug-in ("websocket"), on libsoup 3 and the GLib main loop.
//
// connect {url (ws:// or wss://), headers?: {name: value} | [[name, value]...],
//          protocols?: [text], event?: text}
//         -> {id, event}. A handshake answered with a redirect fails: like a browser's WebSocket,
//         the plug-in follows none, so it never connects outside the scope the URL passed.
//         Everything the socket receives goes to the page as events named
//         `event`; pass your own name (and listen to it before connecting) so that no early
//         frame is missed, else "websocket://<id>" is used.
//         Event payloads, in arrival order:
//           {type: "Text", data: text}
//           {type: "Binary", data: [bytes]}
//           {type: "Close", data: {code, reason}}   (last event; the id is gone afterwards)
// send    {id, message: {type: "Text", data: text}
//                     | {type: "Binary", data: base64 text | [bytes]}
//                     | {type: "Close", data?: {code?=1000, reason?=""}}}
//         -> null. Fails when the socket is not open.
#include <libsoup/soup.h>

#include <map>

#include "framework/plugins/common.h"
#include "framework/plugins/factories.h"

namespace velnor::plugins {
namespace {

struct State;

struct Conn {
    std::uint64_t id = 0;
    std::string event;
    SoupWebsocketConnection* ws = nullptr;
    std::weak_ptr<State> state;
    fw::EventSink* sink = nullptr;

    ~Conn() {
        if (!ws) return;
        g_signal_handlers_disconnect_by_data(ws, this);
        if (soup_websocket_connection_get_state(ws) == SOUP_WEBSOCKET_STATE_OPEN)
            soup_websocket_connection_close(ws, SOUP_WEBSOCKET_CLOSE_GOING_AWAY, nullptr);
        g_object_unref(ws);
    }
};

struct State {
    explicit State(const std::string& user_agent)
        : session(soup_session_new_with_options("user-agent", user_agent.c_str(), nullptr)) {}
    SoupSession* session;
    GCancellable* cancel = g_cancellable_new();
    std::map<std::uint64_t, std::unique_ptr<Conn>> conns;
    std::uint64_t next_id = 1;
    ~State() {
        g_cancellable_cancel(cancel);
        conns.clear();
        g_object_unref(cancel);
        g_object_unref(session);
    }
};

struct PendingConnect {
    std::shared_ptr<State> state;
    fw::EventSink* sink;
    std::uint64_t id;
    std::string event;
    fw::Reply reply;
    SoupMessage* msg;  // the handshake, held until it is answered

    ~PendingConnect() { g_object_unref(msg); }
};

void on_message(SoupWebsocketConnection*, gint type, GBytes* message, gpointer data) {
    auto* c = static_cast<Conn*>(data);
    gsize size = 0;
    const auto* raw = static_cast<const std::uint8_t*>(g_bytes_get_data(message, &size));
    if (type == SOUP_WEBSOCKET_DATA_TEXT) {
        // Written as JSON text at once: a backlog is thousands of frames a second.
        std::string payload = R"({"type":"Text","data":)";
        fw::append_json_string(payload, {reinterpret_cast<const char*>(raw), size});
        payload += '}';
        c->sink->emit_json(c->event, std::move(payload));
    } else {
        c->sink->emit(c->event, {{"type", "Binary"}, {"data", byte_array(raw, size)}});
    }
}

void on_closed(SoupWebsocketConnection* ws, gpointer data) {
    auto* c = static_cast<Conn*>(data);
    const char* reason = soup_websocket_connection_get_close_data(ws);
    c->sink->emit(c->event, {{"type", "Close"},
                             {"data",
                              {{"code", soup_websocket_connection_get_close_code(ws)},
                               {"reason", fw::lossy_utf8(reason ? reason : "")}}}});
    if (auto state = c->state.lock()) state->conns.erase(c->id);  // destroys c
}

void on_connected(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingConnect> p(static_cast<PendingConnect*>(data));
    GError* err = nullptr;
    SoupWebsocketConnection* ws =
        soup_session_websocket_connect_finish(SOUP_SESSION(source), result, &err);
    if (!ws) {
        std::string text =
            SOUP_STATUS_IS_REDIRECTION(soup_message_get_status(p->msg))
                ? "websocket.connect: the server answered with a redirect, which is not followed"
                : std::string("error connecting: ") + (err ? err->message : "unknown error");
        if (err) g_error_free(err);
        p->reply(fw::Outcome::failure(fw::lossy_utf8(text)));
        return;
    }
    // The service's frames can be large (history batches); the library default is 128 KiB.
    soup_websocket_connection_set_max_incoming_payload_size(ws, 64 * 1024 * 1024);
    auto conn = std::make_unique<Conn>();
    conn->id = p->id;
    conn->event = p->event;
    conn->ws = ws;
    conn->state = p->state;
    conn->sink = p->sink;
    g_signal_connect(ws, "message", G_CALLBACK(on_message), conn.get());
    g_signal_connect(ws, "closed", G_CALLBACK(on_closed), conn.get());
    p->state->conns[p->id] = std::move(conn);
    p->reply(fw::Outcome::success(Json{{"id", p->id}, {"event", p->event}}));
}

class WebSocketPlugin final : public fw::Plugin {
  public:
    explicit WebSocketPlugin(const PluginEnv& env) : env_(env) {}
    ~WebSocketPlugin() override {
        if (state_) g_cancellable_cancel(state_->cancel);
    }
    std::string name() const override { return "websocket"; }

    void register_operations(fw::Registry& r, fw::EventSink& events) override {
        sink_ = &events;
        add_op(r, "websocket", "connect", {fw::ScopeKind::Url, "url"},
               [this](const fw::CallContext&, const Json& args, fw::Reply reply) {
                   auto url = arg_string(args, "url");
                   auto headers = arg_headers(args, "headers");
                   std::vector<std::string> protocols;
                   if (args.contains("protocols") && args["protocols"].is_array()) {
                       for (const auto& p : args["protocols"]) {
                           if (!p.is_string()) throw ArgError("protocols", "expected texts");
                           protocols.push_back(p.get<std::string>());
                       }
                   }
                   auto event = arg_opt_string(args, "event");
                   on_main(env_, [this, url, headers, protocols, event, reply] {
                       connect(url, headers, protocols, event, reply);
                   });
               });
        add_op(r, "websocket", "send", {},
               [this](const fw::CallContext&, const Json& args, fw::Reply reply) {
                   auto id = arg_u64(args, "id");
                   if (!args.contains("message") || !args["message"].is_object())
                       throw ArgError("message", "missing required key message");
                   const Json& m = args["message"];
                   auto type = arg_string(m, "type");
                   std::string text;
                   std::vector<std::uint8_t> bytes;
                   gushort code = SOUP_WEBSOCKET_CLOSE_NORMAL;
                   std::string reason;
                   if (type == "Text") {
                       text = arg_string(m, "data");
                   } else if (type == "Binary") {
                       bytes = arg_bytes(m, "data");
                   } else if (type == "Close") {
                       if (m.contains("data") && m["data"].is_object()) {
                           auto c =
                               arg_opt_u64(m["data"], "code").value_or(SOUP_WEBSOCKET_CLOSE_NORMAL);
                           if (c > 4999) throw ArgError("code", "invalid close code");
                           code = static_cast<gushort>(c);
                           reason = arg_opt_string(m["data"], "reason").value_or("");
                       }
                   } else {
                       throw ArgError("message", "unknown message type " + type);
                   }
                   auto act = [this, id, type, text = std::move(text), bytes = std::move(bytes),
                               code, reason, reply] {
                       auto it = state()->conns.find(id);
                       if (it == state()->conns.end() ||
                           soup_websocket_connection_get_state(it->second->ws) !=
                               SOUP_WEBSOCKET_STATE_OPEN)
                           return reply(fw::Outcome::failure("connection " + std::to_string(id) +
                                                             " is not open"));
                       SoupWebsocketConnection* ws = it->second->ws;
                       if (type == "Text") {
                           GBytes* b = g_bytes_new(text.data(), text.size());
                           soup_websocket_connection_send_message(ws, SOUP_WEBSOCKET_DATA_TEXT, b);
                           g_bytes_unref(b);
                       } else if (type == "Binary") {
                           soup_websocket_connection_send_binary(ws, bytes.data(), bytes.size());
                       } else {
                           soup_websocket_connection_close(
                               ws, code, reason.empty() ? nullptr : reason.c_str());
                       }
                       reply(fw::Outcome::success());
                   };
                   // The page's calls arrive on the main loop: the frame leaves at once, in call
                   // order, without a main-loop turn of its own per frame.
                   if (g_main_context_is_owner(g_main_context_default()))
                       act();
                   else
                       on_main(env_, std::move(act));
               });
    }

  private:
    std::shared_ptr<State>& state() {
        if (!state_) state_ = std::make_shared<State>(env_.user_agent());
        return state_;
    }

    void connect(std::string url, const std::vector<std::pair<std::string, std::string>>& headers,
                 const std::vector<std::string>& protocols, const std::optional<std::string>& event,
                 const fw::Reply& reply) {
        // libsoup speaks the handshake over http(s) URIs.
        if (url.rfind("ws://", 0) == 0) {
            url = "http://" + url.substr(5);
        } else if (url.rfind("wss://", 0) == 0) {
            url = "https://" + url.substr(6);
        } else {
            return reply(fw::Outcome::failure("only ws and wss URLs can be connected"));
        }
        SoupMessage* msg = soup_message_new("GET", url.c_str());
        if (!msg) return reply(fw::Outcome::failure("invalid URL"));
        soup_message_add_flags(msg, SOUP_MESSAGE_NO_REDIRECT);
        for (const auto& [name, value] : headers)
            soup_message_headers_append(soup_message_get_request_headers(msg), name.c_str(),
                                        value.c_str());
        std::vector<char*> protos;
        for (const auto& p : protocols) protos.push_back(const_cast<char*>(p.c_str()));
        protos.push_back(nullptr);
        std::uint64_t id = state()->next_id++;
        std::string name = event && !event->empty() ? *event : "websocket://" + std::to_string(id);
        soup_session_websocket_connect_async(
            state()->session, msg, nullptr, protocols.empty() ? nullptr : protos.data(),
            G_PRIORITY_DEFAULT, state()->cancel, on_connected,
            new PendingConnect{state(), sink_, id, name, reply, msg});
    }

    PluginEnv env_;
    fw::EventSink* sink_ = nullptr;
    std::shared_ptr<State> state_;
};

}  // namespace

std::unique_ptr<fw::Plugin> make_websocket_plugin(const PluginEnv& env) {
    return std::make_unique<WebSocketPlugin>(env);
}

}  // namespace velnor::plugins
