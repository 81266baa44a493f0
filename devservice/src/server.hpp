// HTTP and WebSocket server on one port (Boost.Beast), on one thread: every request goes to
// App::handle, and upgrades at /ws become realtime sockets of the app's hub.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <optional>
#include <cstdint>
#include <memory>
#include <string>

#include "app.hpp"

namespace velnor::ds {

// The pause before the next accept after `failures` failed ones in a row (none after a success).
std::chrono::milliseconds accept_backoff(unsigned failures);

class Server {
  public:
    // Binds and listens at once; port 0 asks the OS for a free one.
    Server(App& app, const std::string& host, uint16_t port);
    ~Server();

    uint16_t port() const { return port_; }
    std::string origin() const;

    void run();              // blocks until stop()
    void stop_on_signals();  // SIGINT and SIGTERM end run()
    void stop();             // safe from any thread

  private:
    void accept();
    void every_minute();

    App& app_;
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer retry_;
    boost::asio::steady_timer minute_;
    unsigned accept_failures_ = 0;
    std::unique_ptr<boost::asio::signal_set> signals_;
    std::string host_;
    uint16_t port_ = 0;
};

}  // namespace velnor::ds
