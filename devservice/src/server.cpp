/*
 * Accepts TCP connections and serves HTTP and realtime sockets from one event loop. Each
 * connection reads a request head, then takes one of two paths: object uploads go chunk by chunk
 * to a staging file, while other requests are read whole and handed to the app or, for an upgrade
 * on `/ws`, turned into a socket session. Connections have no owner; the handler of their pending
 * operation holds them, and they end when none is left. State is touched without locks because
 * handlers run one after another on the loop, so a handler that blocks holds up every connection.
 */
#include "server.hpp"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <deque>
#include <fstream>
#include <limits>
#include <vector>

#include <boost/asio/steady_timer.hpp>

#include "joined_file.hpp"
#include "log.hpp"

namespace velnor::ds {

namespace beast = boost::beast;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

constexpr size_t kFrameLimit = 1024 * 1024;
// Passing 65,536 header bytes makes the header read fail, and that error takes the same refusal
// path as a broken body.
constexpr uint32_t kHeaderLimit = 64 * 1024;

namespace websocket = beast::websocket;

// One realtime socket. The hub holds it weakly; its pending operations keep it alive.
class WsSession : public Connection, public std::enable_shared_from_this<WsSession> {
  public:
    WsSession(beast::tcp_stream stream, Realtime& hub) : ws_(std::move(stream)), hub_(hub) {}

    void start(http::request<http::string_body> upgrade, std::string ticket) {
        ticket_ = std::move(ticket);
        // These timeouts belong to the WebSocket layer and replace the deadline the HTTP session
        // switched off before handing its stream over.
        ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& res) {
            res.set(http::field::server, "velnor-devservice");
        }));
        ws_.read_message_max(kFrameLimit);
        ws_.async_accept(
            upgrade, [self = shared_from_this()](beast::error_code ec) { self->on_accept(ec); });
    }

    // Beast allows one write at a time on a stream, so texts wait in `queue_` and go out in order.
    // A call while a write is pending just appends, and that write's handler sends it later. Texts
    // offered after `close` are dropped.
    void send_text(std::string text) override {
        if (closing_) return;
        queue_.push_back(std::move(text));
        if (!writing_) write_next();
    }

    // The first close wins; later ones are ignored. Texts already queued still go out first,
    // because the close frame is sent by `write_next` once the queue is empty.
    void close(uint16_t code, std::string reason) override {
        if (closing_) return;
        closing_ = true;
        // The reason fits a control frame and stays whole UTF-8.
        size_t n = std::min(reason.size(), websocket::close_reason().reason.max_size());
        // Steps back while the first byte cut off is a UTF-8 continuation byte. The maximum is 123
        // bytes, so if a two-byte character sits at bytes 122 and 123, n goes from 123 to 122 and
        // the whole character is left out.
        while (n < reason.size() && n > 0 && (static_cast<unsigned char>(reason[n]) & 0xC0) == 0x80)
            --n;
        close_reason_ = websocket::close_reason(code);
        close_reason_.reason = reason.substr(0, n);
        if (!writing_) write_next();
    }

  private:
    void on_accept(beast::error_code ec) {
        // Nothing is pending after a failed handshake, so returning releases the session. Its
        // ticket has not been consumed.
        if (ec) return;
        auto caller = hub_.consume_ticket(ticket_);
        ticket_.clear();
        if (!caller) {
            // The page learns why only from the close code; it stops reconnecting on 1008.
            close(Realtime::kPolicyViolation, "invalid ticket");
            read();  // completes when the close handshake does
            return;
        }
        // The id must be set before the first read, since `on_read` passes on messages only when
        // it is nonzero.
        id_ = hub_.attach(weak_from_this(), *caller);
        read();
    }

    // One read stays pending for the life of the socket. It keeps the session alive and also lets
    // Beast process pings and close frames, which are handled inside reads.
    void read() {
        ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, size_t) {
            self->on_read(ec);
        });
    }

    void on_read(beast::error_code ec) {
        if (ec) {
            // The id is zero when the ticket was refused, and then the hub has nothing to detach.
            // Clearing it afterwards keeps the detach to one call.
            if (id_) hub_.detach(id_);
            id_ = 0;
            return;
        }
        std::string text = beast::buffers_to_string(buffer_.data());
        buffer_.consume(buffer_.size());
        // Binary messages are read and dropped, as is anything a refused socket sends while its
        // close handshake is under way.
        if (id_ && ws_.got_text()) hub_.receive(id_, text);
        read();
    }

    void write_next() {
        if (queue_.empty()) {
            writing_ = false;
            // Reached with the queue drained. `close_sent_` keeps the close to a single call.
            if (closing_ && !close_sent_) {
                close_sent_ = true;
                ws_.async_close(close_reason_, [self = shared_from_this()](beast::error_code) {});
            }
            return;
        }
        writing_ = true;
        ws_.text(true);
        // The buffer points into the front string, so that string stays in the queue until the
        // handler pops it. Appending to a deque does not move its existing elements.
        ws_.async_write(asio::buffer(queue_.front()),
                        [self = shared_from_this()](beast::error_code ec, size_t) {
                            if (ec) {
                                // The remaining texts are dropped here, but detaching from the hub
                                // is left to the read path.
                                self->queue_.clear();
                                self->writing_ = false;
                                return;
                            }
                            self->queue_.pop_front();
                            self->write_next();
                        });
    }

    websocket::stream<beast::tcp_stream> ws_;
    Realtime& hub_;
    std::string ticket_;
    SocketId id_ = 0;
    beast::flat_buffer buffer_;
    std::deque<std::string> queue_;
    bool writing_ = false;
    bool closing_ = false;
    bool close_sent_ = false;
    websocket::close_reason close_reason_;
};

// One HTTP connection. The head is read first: object PUTs stream their body to a staging file
// in chunks (with the test hooks' speed cap and cut-offs), everything else is read whole under
// its route's body limit.
class Session : public std::enable_shared_from_this<Session> {
  public:
    Session(tcp::socket socket, App& app)
        : stream_(std::move(socket)), app_(app), timer_(stream_.get_executor()) {}

    void start() { read(); }

  private:
    void read() {
        // A Beast parser handles one message, so each request on a kept-alive connection gets a
        // new one. `buffer_` is kept, as it may already hold the start of the next request.
        head_.emplace();
        // The route's own limit is set once the request line is known.
        head_->header_limit(kHeaderLimit);
        // (Not boost::none: this Beast compares a declared length with it as with zero.)
        head_->body_limit(std::numeric_limits<std::uint64_t>::max());
        // The deadline is not renewed between the head and an ordinary body, so both must arrive
        // within these 120 seconds. Uploads renew it for each chunk.
        stream_.expires_after(std::chrono::seconds(120));
        http::async_read_header(
            stream_, buffer_, *head_,
            [self = shared_from_this()](beast::error_code ec, size_t) { self->on_header(ec); });
    }

    void on_header(beast::error_code ec) {
        if (ec) return on_read(ec);
        const auto& head = head_->get();
        // Uploads branch off before the route limit is looked up; their limit comes from the plan
        // instead.
        if ((head.method() == http::verb::put || head.method() == http::verb::post) && head.target().starts_with("/objects/"))
            return start_object_put();
        std::string target(head.target());
        std::string path = percent_decode(target.substr(0, target.find('?')), false);
        size_t limit = app_.body_limit(std::string(head.method_string()), path);
        // A declared length over the limit is refused before any of the body is read. A length
        // equal to the limit passes.
        if (auto length = head_->content_length(); length && *length > limit) {
            reply_refusal(413);
            return;
        }
        // Changing the body type keeps the parsed head. Beast permits this only before body bytes
        // have been parsed, which is why the head is read on its own.
        parser_.emplace(std::move(*head_));
        parser_->body_limit(limit);  // chunked bodies are counted as they come
        http::async_read(
            stream_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code ec, size_t) { self->on_read(ec); });
    }

    // ---- object PUT: streamed to disk ----

    void start_object_put() {
        object_req_ = head_request(head_->get());
        // The plan is made from the head alone, so a refusal costs no disk write. It is sent
        // without keep-alive because the unread body would otherwise be taken for the next
        // request.
        plan_ = app_.plan_object_put(object_req_);
        if (plan_.refusal) {
            log_request(object_req_, plan_.refusal->status);
            return send(head_->get().version(), false, std::move(*plan_.refusal), object_req_.method);
        }
        body_.emplace(std::move(*head_));
        // Lifts Beast's default body limit; `on_chunk` enforces `plan_.limit` itself.
        body_->body_limit(std::numeric_limits<std::uint64_t>::max());
        // A failed open is not tested here; it shows as a bad stream state after the first chunk
        // is written.
        out_.open(plan_.staged, std::ios::binary | std::ios::trunc);
        received_ = 0;
        chunk_.resize(64 * 1024);
        read_chunk();
    }

    // Runs once per chunk until the parser is done; an empty body finishes without a read. The
    // parser overwrites the data pointer and size as it fills the buffer, so both are set again
    // each time.
    void read_chunk() {
        if (body_->is_done()) return finish_object_put();
        body_->get().body().data = chunk_.data();
        body_->get().body().size = chunk_.size();
        stream_.expires_after(std::chrono::seconds(120));
        http::async_read_some(
            stream_, buffer_, *body_,
            [self = shared_from_this()](beast::error_code ec, size_t) { self->on_chunk(ec); });
    }

    void on_chunk(beast::error_code ec) {
        // This error only says the chunk buffer is full, which is normal for a body larger than
        // one chunk.
        if (ec == http::error::need_buffer) ec = {};
        if (ec) return abandon_object_put();
        // The size now holds the space left over: with 15,536 of 65,536 bytes unused, 50,000
        // arrived.
        size_t got = chunk_.size() - body_->get().body().size;
        // Zero means no cut-off. With a cut-off at 100,000, 65,536 bytes received and 40,000 more
        // arriving, the sum is 105,536, so the upload is abandoned and this chunk is not written.
        if (plan_.drop_after && received_ + got >= plan_.drop_after) return abandon_object_put();
        received_ += got;
        out_.write(chunk_.data(), static_cast<std::streamsize>(got));
        // Exactly the limit is accepted. Going over it, or a failed write, ends the connection
        // without a reply.
        if (received_ > plan_.limit || !out_) {
            abandon_object_put();
            return;
        }
        // Waits as long as the chunk should have taken: 65,536 bytes at 131,072 per second give
        // 500,000 microseconds. The pause comes on top of the time spent reading, so the real rate
        // stays at or below the cap.
        if (plan_.bytes_per_second && got) {
            auto wait = std::chrono::microseconds(
                static_cast<int64_t>(got * 1'000'000 / plan_.bytes_per_second));
            timer_.expires_after(wait);
            timer_.async_wait([self = shared_from_this()](beast::error_code) { self->read_chunk(); });
            return;
        }
        read_chunk();
    }

    void finish_object_put() {
        // Closing flushes the buffered bytes, so the app finds them in the staged file.
        out_.close();
        Response res = app_.finish_object_put(object_req_, plan_);
        log_request(object_req_, res.status);
        bool keep = body_->get().keep_alive();
        send(body_->get().version(), keep, std::move(res), object_req_.method);
    }

    // Ends an upload without a reply and removes its partial file. The file is closed before it is
    // removed, and a failed removal is ignored because it may not exist.
    void abandon_object_put() {
        out_.close();
        std::error_code ignored;
        std::filesystem::remove(plan_.staged, ignored);
        close();
    }

    // ---- everything else ----

    void on_read(beast::error_code ec) {
        // The peer closed between requests, which is the ordinary end of a kept-alive connection.
        if (ec == http::error::end_of_stream) return close();
        if (ec) {
            // What the peer sent wrong is answered before the close; a dropped or timed-out
            // connection just closes.
            if (auto status = refusal_status(ec)) {
                reply_refusal(*status);
                return;
            }
            return close();
        }
        auto raw = parser_->release();
        Request req = to_request(raw);

        if (websocket::is_upgrade(raw)) {
            if (req.path != "/ws") {
                reply_plain(404, "Not found\n", false);
                return;
            }
            // Logged without its query: the ticket never reaches the log.
            velnor::ds::log_line("GET /ws (upgrade)");
            stream_.expires_never();
            // The stream moves to the new session, so this one starts no further operation and is
            // released when the handler returns. The ticket comes from `req`, which was built
            // before `raw` is moved away.
            std::make_shared<WsSession>(std::move(stream_), app_.realtime())
                ->start(std::move(raw), req.query_value("ticket"));
            return;
        }

        Response res = app_.handle(req);
        bool drop = false;
        // This header is an instruction to the transport: the connection closes with no reply and
        // no log line. The name is matched with exact case.
        for (auto it = res.headers.begin(); it != res.headers.end();) {
            if (it->first == "X-Devservice-Drop") {
                drop = true;
                it = res.headers.erase(it);
            } else {
                ++it;
            }
        }
        if (drop) return close();
        log_request(req, res.status);
        send(raw.version(), raw.keep_alive(), std::move(res), req.method);
    }

    void send(unsigned version, bool keep, Response res, const std::string& method) {
        // A body made of files is sent from disk rather than loaded into memory. If the files fail
        // the check or cannot be opened, control falls through to the 404 below.
        if (!res.body_files.empty()) {
            auto out = std::make_shared<http::response<http::basic_file_body<JoinedFile>>>();
            beast::error_code ec;
            JoinedFile file(std::move(res.body_files));
            if (file.check(ec)) out->body().reset(std::move(file), ec);
            if (!ec) {
                out->version(version);
                out->result(res.status);
                out->set(http::field::server, "velnor-devservice");
                out->set(http::field::content_type, res.content_type);
                // `insert` keeps repeated names, such as several Set-Cookie headers, where `set`
                // would leave just the last.
                for (const auto& [k, v] : res.headers) out->insert(k, v);
                out->keep_alive(keep);
                out->prepare_payload();
                // Copies the finished header, including the length set by `prepare_payload`, so
                // HEAD reports what GET would send. The files are closed when `out` goes out of
                // scope.
                if (method == "HEAD") {
                    auto head = std::make_shared<http::response<http::empty_body>>(out->base());
                    head->keep_alive(keep);
                    return write(head);
                }
                return write(out);
            }
            res.status = 404;
            res.body = "Not found\n";
        }
        auto out = std::make_shared<http::response<http::string_body>>();
        out->version(version);
        out->result(res.status);
        out->set(http::field::server, "velnor-devservice");
        if (res.status != 204) out->set(http::field::content_type, res.content_type);
        for (const auto& [k, v] : res.headers) out->insert(k, v);
        out->keep_alive(keep);
        if (method == "HEAD") {
            // The length is set by hand because the body itself is left empty.
            out->content_length(res.body.size());
        } else {
            out->body() = std::move(res.body);
            out->prepare_payload();
        }
        write(out);
    }

    // A peer whose address cannot be read counts as not local.
    bool from_loopback() {
        beast::error_code ec;
        auto remote = stream_.socket().remote_endpoint(ec);
        return !ec && remote.address().is_loopback();
    }

    Request head_request(const http::request_header<>& raw) {
        return request_from_head(raw, from_loopback());
    }

    Request to_request(const http::request<http::string_body>& raw) {
        return request_from(raw, from_loopback());
    }

    void log_request(const Request& req, unsigned status) {
        // Method, path and status only: no query (tickets, signatures), headers (tokens) or bodies.
        if (req.path.rfind("/api/", 0) == 0 || req.path.rfind("/__test/", 0) == 0 ||
            req.path.rfind("/objects/", 0) == 0) {
            velnor::ds::log_line(req.method + " " + req.raw_path + " " + std::to_string(status));
        }
    }

    void reply_plain(unsigned status, const char* text, bool keep) {
        auto out = std::make_shared<http::response<http::string_body>>();
        out->version(11);
        out->result(status);
        out->set(http::field::content_type, "text/plain; charset=utf-8");
        out->keep_alive(keep);
        out->body() = text;
        out->prepare_payload();
        write(out);
    }

    // A refusal of the transport in the service's envelope; the connection closes after it.
    void reply_refusal(unsigned status) {
        Response res = fail(status, default_text_for(status), refusal_code(status));
        auto out = std::make_shared<http::response<http::string_body>>();
        out->version(11);
        out->result(status);
        out->set(http::field::server, "velnor-devservice");
        out->set(http::field::content_type, res.content_type);
        out->keep_alive(false);
        out->body() = std::move(res.body);
        out->prepare_payload();
        velnor::ds::log_line("refused request: " + std::to_string(status));
        // The handler holds `out` because the write uses the message until it completes.
        http::async_write(stream_, *out, [self = shared_from_this(), out](beast::error_code ec, size_t) {
            if (ec) return self->close();
            self->linger();
        });
    }

    // After a refusal the rest of what the peer sends is read and dropped for a moment before
    // the close: closing on unread data resets the connection, and the peer could lose the reply.
    void linger() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        // Two seconds cover the whole drain, since the deadline is not renewed between reads. The
        // byte cap ends it sooner for a fast sender: 4 MiB is 64 full reads of 64 KiB.
        stream_.expires_after(std::chrono::seconds(2));
        drain_.resize(64 * 1024);
        drain_left_ = 4 * 1024 * 1024;
        drain();
    }

    void drain() {
        stream_.async_read_some(asio::buffer(drain_),
                                [self = shared_from_this()](beast::error_code ec, size_t n) {
                                    if (ec || n >= self->drain_left_) return self->close();
                                    self->drain_left_ -= n;
                                    self->drain();
                                });
    }

    // Both the session and the message are held until the write ends. The next request is read
    // only after that, so replies on a connection keep the order of their requests.
    template <class Message>
    void write(std::shared_ptr<Message> out) {
        http::async_write(stream_, *out,
                          [self = shared_from_this(), out](beast::error_code ec, size_t) {
                              if (ec || !out->keep_alive()) return self->close();
                              self->read();
                          });
    }

    // Errors are ignored, since the peer may already have disconnected.
    void close() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        stream_.socket().close(ec);
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    // One request uses the head parser and then at most one of the two below, which takes over its
    // state by move.
    std::optional<http::request_parser<http::empty_body>> head_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::optional<http::request_parser<http::buffer_body>> body_;
    App& app_;
    asio::steady_timer timer_;
    Request object_req_;
    ObjectPutPlan plan_;
    std::ofstream out_;
    std::vector<char> chunk_;
    uint64_t received_ = 0;
    std::vector<char> drain_;
    size_t drain_left_ = 0;
};

}  // namespace

std::chrono::milliseconds accept_backoff(unsigned failures) {
    if (failures == 0) return std::chrono::milliseconds(0);
    // 50, 100, 200 … ms, at most a second between tries.
    unsigned shift = std::min(failures - 1, 5u);
    return std::chrono::milliseconds(std::min(50u << shift, 1000u));
}

Server::Server(App& app, const std::string& host, uint16_t port)
    : app_(app), acceptor_(io_), retry_(io_), minute_(io_), host_(host) {
    // The host must be a literal IP address; a name is not resolved and makes this throw.
    tcp::endpoint ep(asio::ip::make_address(host), port);
    acceptor_.open(ep.protocol());
    acceptor_.set_option(asio::socket_base::reuse_address(true));
    acceptor_.bind(ep);
    acceptor_.listen(asio::socket_base::max_listen_connections);
    // Read back after binding because port 0 lets the system choose. The origin is built from this
    // value, so it is set afterwards.
    port_ = acceptor_.local_endpoint().port();
    app_.set_listen_origin(origin());
    // Called from request handlers, so on the I/O thread.
    app_.set_scheduler([this](int64_t ms, std::function<void()> fn) {
        // The timer is held by its own handler, which keeps it alive until it fires.
        auto timer = std::make_shared<asio::steady_timer>(io_);
        timer->expires_after(std::chrono::milliseconds(ms));
        timer->async_wait([timer, fn = std::move(fn)](beast::error_code ec) {
            if (!ec) fn();
        });
    });
}

Server::~Server() {
    stop();
    // The scheduler captures this server, so it is removed before the server goes away. The app
    // must therefore outlive the server.
    app_.set_scheduler({});
}

std::string Server::origin() const {
    std::string h = host_;
    if (h == "0.0.0.0" || h == "::") h = "127.0.0.1";
    if (h.find(':') != std::string::npos) h = "[" + h + "]";
    return "http://" + h + ":" + std::to_string(port_);
}

void Server::accept() {
    acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
        // Closing the acceptor in `stop` ends the pending accept with this error, and returning
        // ends the accept loop.
        if (ec == asio::error::operation_aborted) return;
        // One successful accept resets the count, so the next failure starts again at 50 ms.
        accept_failures_ = ec ? accept_failures_ + 1 : 0;
        if (!ec) std::make_shared<Session>(std::move(socket), app_)->start();
        auto wait = accept_backoff(accept_failures_);
        if (wait.count() == 0) return accept();
        // Out of descriptors (or another failure that repeats at once): the pending connection
        // stays queued while the sockets already open are served; try again after a pause.
        velnor::ds::log_line("accept failed (" + ec.message() + "); retrying in " +
                             std::to_string(wait.count()) + " ms");
        retry_.expires_after(wait);
        retry_.async_wait([this](beast::error_code wec) {
            if (!wec) accept();
        });
    });
}

// The app's timed work runs on the server's one thread, between requests.
void Server::every_minute() {
    minute_.expires_after(std::chrono::minutes(1));
    minute_.async_wait([this](beast::error_code ec) {
        if (ec) return;
        app_.tick();
        // The timer is set again after the tick returns, so ticks cannot overlap, and a slow one
        // pushes the next back.
        every_minute();
    });
}

// Blocks until `stop` takes effect. Both loops are started first, because an event loop with no
// pending work returns at once.
void Server::run() {
    accept();
    every_minute();
    io_.run();
}

void Server::stop_on_signals() {
    signals_ = std::make_unique<asio::signal_set>(io_, SIGINT, SIGTERM);
    signals_->async_wait([this](beast::error_code ec, int) {
        if (!ec) stop();
    });
}

void Server::stop() {
    // Posting makes the teardown run on the loop's thread, so `stop` may be called from another
    // one. Stopping the loop leaves open connections where they are, without waiting for their
    // replies.
    asio::post(io_, [this] {
        beast::error_code ec;
        acceptor_.close(ec);
        retry_.cancel();
        minute_.cancel();
        io_.stop();
    });
}

}  // namespace velnor::ds
