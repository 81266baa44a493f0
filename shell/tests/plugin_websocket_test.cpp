// The WebSocket plug-in against a loopback server: frames in order on the connection's own event,
// text/binary/close both ways, several sockets at once.
#include "plugin_test_support.h"

using namespace plugtest;

namespace {

// Server side of the echo: a frame goes back with the type it came with, so text returns as text
// and binary as binary. The text "close-me" is the one exception. It closes the socket with 4001
// and "bye" and is not echoed, so a test sees no further text frame before the close.
void echo_message(SoupWebsocketConnection* ws, gint type, GBytes* message, gpointer) {
    gsize n = 0;
    // GLib may return null for zero-length data, and std::string must not be built from a null
    // pointer, hence the fallback to "" below. The explicit length keeps NUL bytes inside the
    // text.
    const char* raw = static_cast<const char*>(g_bytes_get_data(message, &n));
    std::string text(raw ? raw : "", n);
    if (type == SOUP_WEBSOCKET_DATA_TEXT && text == "close-me") {
        soup_websocket_connection_close(ws, 4001, "bye");
        return;
    }
    soup_websocket_connection_send_message(ws, static_cast<SoupWebsocketDataType>(type), message);
}

class WebSocketPluginTest : public ::testing::Test {
  protected:
    WebSocketPluginTest() : h(velnor::plugins::PluginEnv{}) {
        // Runs once per accepted connection and greets before the echo handler is attached. Every
        // socket to /ws therefore starts with two known frames, the welcome text and the bytes 1,
        // 2, 3, and the tests look for their own traffic from index 2 on.
        server.websocket("/ws", [](SoupWebsocketConnection* ws, SoupServerMessage* msg) {
            // The welcome text carries the request header back, which shows that headers given to
            // connect reach the handshake. Without X-Probe the text is "welcome -".
            const char* probe = soup_message_headers_get_one(
                soup_server_message_get_request_headers(msg), "X-Probe");
            std::string hello = std::string("welcome ") + (probe ? probe : "-");
            soup_websocket_connection_send_text(ws, hello.c_str());
            const guint8 bin[] = {1, 2, 3};
            soup_websocket_connection_send_binary(ws, bin, sizeof bin);
            g_signal_connect(ws, "message", G_CALLBACK(echo_message), nullptr);
        });
    }

    // Hands back the plug-in's reply, from which the tests take "id" and "event". A failed connect
    // is reported with EXPECT, because ASSERT needs a function returning void, so the calling test
    // carries on after it.
    Json connect(const std::string& event, const Json& headers = Json::object()) {
        auto out = h.call("websocket", "connect",
                          {{"url", server.ws_url("/ws")}, {"headers", headers}, {"event", event}});
        EXPECT_TRUE(out.ok) << out.error;
        return out.value;
    }

    // Returns what the sink holds under this event name once the wait ends. That can be more than
    // n, so callers compare the size before they index.
    std::vector<Json> wait_events(const std::string& event, std::size_t n) {
        spin_until([&] { return h.sink.of(event).size() >= n; });
        return h.sink.of(event);
    }

    // Declared before the harness on purpose: members are destroyed in reverse order, so the
    // harness and its client sockets go first, while the server they talk to still exists.
    LoopbackServer server;
    PluginHarness h;
};

TEST_F(WebSocketPluginTest, FramesArriveInOrderAndEchoBothKinds) {
    Json c = connect("ws-a", {{"X-Probe", "p1"}});
    EXPECT_EQ(c["event"], "ws-a");
    auto id = c["id"];
    ASSERT_TRUE(h.call("websocket", "send",
                       {{"id", id}, {"message", {{"type", "Text"}, {"data", "ping 1"}}}})
                    .ok);
    ASSERT_TRUE(
        h.call("websocket", "send",
               {{"id", id}, {"message", {{"type", "Binary"}, {"data", Json::array({0, 255, 7})}}}})
            .ok);
    ASSERT_TRUE(h.call("websocket", "send",
                       {{"id", id}, {"message", {{"type", "Text"}, {"data", "ping 2 中文"}}}})
                    .ok);
    // Five is the two greeting frames plus three echoes. The sends did not wait for the greeting,
    // so this also checks that it still comes first.
    auto events = wait_events("ws-a", 5);
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0], (Json{{"type", "Text"}, {"data", "welcome p1"}}));
    EXPECT_EQ(events[1], (Json{{"type", "Binary"}, {"data", Json::array({1, 2, 3})}}));
    EXPECT_EQ(events[2], (Json{{"type", "Text"}, {"data", "ping 1"}}));
    EXPECT_EQ(events[3], (Json{{"type", "Binary"}, {"data", Json::array({0, 255, 7})}}));
    EXPECT_EQ(events[4], (Json{{"type", "Text"}, {"data", "ping 2 中文"}}));
}

TEST_F(WebSocketPluginTest, ServerCloseDeliversCodeAndReasonLastAndForgetsTheSocket) {
    Json c = connect("ws-close");
    ASSERT_TRUE(h.call("websocket", "send",
                       {{"id", c["id"]}, {"message", {{"type", "Text"}, {"data", "close-me"}}}})
                    .ok);
    // Two greeting frames and then the close, since "close-me" is not echoed.
    auto events = wait_events("ws-close", 3);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2], (Json{{"type", "Close"}, {"data", {{"code", 4001}, {"reason", "bye"}}}}));
    // Keeps the loop running a little longer so that a late frame or a second Close would be
    // recorded. The count must stay at three, which makes Close the last event.
    spin_for(std::chrono::milliseconds(50));
    EXPECT_EQ(h.sink.of("ws-close").size(), 3u);
    // After the close the id no longer names a socket, and the error quotes it in its JSON form.
    auto out = h.call("websocket", "send",
                      {{"id", c["id"]}, {"message", {{"type", "Text"}, {"data", "x"}}}});
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.error, "connection " + c["id"].dump() + " is not open");
}

TEST_F(WebSocketPluginTest, ClientCloseEndsWithACloseEvent) {
    Json c = connect("ws-client-close");
    // Lets the greeting arrive first, so that the Close event lands at index 2 and no server frame
    // is still under way when the client closes.
    wait_events("ws-client-close", 2);
    ASSERT_TRUE(h.call("websocket", "send",
                       {{"id", c["id"]},
                        {"message",
                         {{"type", "Close"},
                          {"data", {{"code", 1000}, {"reason", "Disconnected by client"}}}}}})
                    .ok);
    auto events = wait_events("ws-client-close", 3);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2]["type"], "Close");
    // The code is pinned but the reason text is not.
    EXPECT_EQ(events[2]["data"]["code"], 1000);
}

TEST_F(WebSocketPluginTest, SeveralSocketsKeepTheirOwnEvents) {
    Json a = connect("ws-1");
    Json b = connect("ws-2");
    EXPECT_NE(a["id"], b["id"]);
    // Sends to the second socket first, the reverse of the order they were opened in, so a plug-in
    // that matched sockets by order instead of by id would swap the two texts.
    ASSERT_TRUE(h.call("websocket", "send",
                       {{"id", b["id"]}, {"message", {{"type", "Text"}, {"data", "to b"}}}})
                    .ok);
    ASSERT_TRUE(h.call("websocket", "send",
                       {{"id", a["id"]}, {"message", {{"type", "Text"}, {"data", "to a"}}}})
                    .ok);
    auto ea = wait_events("ws-1", 3);
    auto eb = wait_events("ws-2", 3);
    ASSERT_EQ(ea.size(), 3u);
    ASSERT_EQ(eb.size(), 3u);
    EXPECT_EQ(ea[2]["data"], "to a");
    EXPECT_EQ(eb[2]["data"], "to b");
}

TEST_F(WebSocketPluginTest, DefaultEventNameAndRefusals) {
    auto out = h.call("websocket", "connect", {{"url", server.ws_url("/ws")}});
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.value["event"], "websocket://" + out.value["id"].dump());
    EXPECT_EQ(wait_events(out.value["event"], 2).size(), 2u);

    auto bad_scheme = h.call("websocket", "connect", {{"url", server.url("/ws")}});
    EXPECT_FALSE(bad_scheme.ok);
    EXPECT_EQ(bad_scheme.error, "only ws and wss URLs can be connected");
    auto not_ws = h.call("websocket", "connect", {{"url", server.ws_url("/nothing-here")}});
    EXPECT_FALSE(not_ws.ok);
    // A search that may match only at position 0, in effect a starts-with test. The rest of the
    // message is left open and printed if the check fails.
    EXPECT_EQ(not_ws.error.rfind("error connecting: ", 0), 0u) << not_ws.error;
    auto bad_type = h.call("websocket", "send", {{"id", 1}, {"message", {{"type", "Shout"}}}});
    EXPECT_EQ(
        bad_type.error,
        "invalid args `message` for command `plugin:websocket|send`: unknown message type Shout");
}

// A handshake answered with a redirect connects nowhere: not to the other server, not even to
// another path of the same one.
TEST_F(WebSocketPluginTest, RedirectedHandshakeIsNotFollowed) {
    // Local to this test and captured by reference in the /away route, which belongs to the
    // longer-lived fixture server. That route may therefore be requested only while this body
    // runs.
    LoopbackServer other;
    int other_hits = 0;
    other.websocket("/ws", [&](SoupWebsocketConnection* ws, SoupServerMessage*) {
        ++other_hits;
        soup_websocket_connection_send_text(ws, "from the other server");
    });
    server.route("/away", [&](SoupServerMessage* m, const char*) {
        soup_server_message_set_redirect(m, 302, other.url("/ws").c_str());
    });
    // The target /ws on this same server does accept sockets, so a client that followed the
    // redirect would connect and fail the test.
    server.route("/here", [&](SoupServerMessage* m, const char*) {
        soup_server_message_set_redirect(m, 307, "/ws");
    });
    for (const char* path : {"/away", "/here"}) {
        // The path doubles as the event name, so any frame from a followed redirect would show up
        // under "/away" or "/here" in the checks below.
        auto out = h.call("websocket", "connect", {{"url", server.ws_url(path)}, {"event", path}});
        EXPECT_FALSE(out.ok) << path;
        EXPECT_EQ(out.error,
                  "websocket.connect: the server answered with a redirect, which is not followed");
    }
    EXPECT_EQ(other_hits, 0);
    EXPECT_TRUE(h.sink.of("/away").empty());
    EXPECT_TRUE(h.sink.of("/here").empty());
}

}  // namespace
