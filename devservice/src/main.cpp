// velnor-devservice --data <dir> [--host 127.0.0.1] [--port 4100|0] [--web <dist dir>]
//                   [--test-hooks] [--seed-demo] [--text-key <passphrase>] [--update-key <file>]
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include "app.hpp"
#include "crypto.hpp"
#include "log.hpp"
#include "server.hpp"

namespace {

// Returns 2 as the exit status for a bad command line; --help prints the same text but exits with
// 0.
int usage() {
    std::cerr << "usage: velnor-devservice --data <dir> [--host 127.0.0.1] [--port 4100|0] "
                 "[--web <dist dir>] [--test-hooks] [--seed-demo] [--text-key <passphrase>] "
                 "[--update-key <file>]\n";
    return 2;
}

}  // namespace

// Options are read first, then the environment fills two gaps, then the app and the server are
// built and run. A bad command line gives status 2, an exception after parsing gives 1.
int main(int argc, char** argv) {
    velnor::ds::Options opts;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            // Thrown when the option is the last word; the catch below turns it into the usage
            // text. The next word is taken as it stands, even when it looks like an option.
            if (i + 1 >= argc) throw std::invalid_argument(a);
            return argv[++i];
        };
        try {
            if (a == "--data")
                opts.data_dir = value();
            else if (a == "--host")
                opts.host = value();
            else if (a == "--port") {
                int p = std::stoi(value());
                // Checked before the narrowing cast, which would turn 65536 into 0.
                if (p < 0 || p > 65535) return usage();
                opts.port = static_cast<uint16_t>(p);
            } else if (a == "--web")
                opts.web_dir = value();
            else if (a == "--text-key")
                opts.text_key = value();
            else if (a == "--update-key")
                opts.update_key = value();
            else if (a == "--test-hooks")
                opts.test_hooks = true;
            else if (a == "--seed-demo")
                opts.seed_demo = true;
            else if (a == "--help" || a == "-h")
                return usage(), 0;
            else
                return usage();
        } catch (const std::exception&) {
            return usage();
        }
    }
    if (opts.data_dir.empty()) return usage();
    // The command line wins over the environment; an empty --text-key counts as not given.
    if (opts.text_key.empty()) {
        if (const char* env = std::getenv("VELNOR_TEXT_KEY")) opts.text_key = env;
    }
    if (!opts.update_key) {
        // An --update-key on the command line keeps the variable out, and an empty variable leaves
        // the option unset.
        if (const char* env = std::getenv("VELNOR_UPDATE_KEY"); env && *env) opts.update_key = env;
    }

    try {
        // Comes first, so nothing built below can use crypto code before it is set up.
        velnor::ds::crypto_init();
        velnor::ds::App app(opts);
        if (opts.seed_demo) {
            auto made = app.seed_demo_accounts();
            if (made.empty()) {
                std::cout << "demo accounts: the data folder already holds accounts; nothing seeded"
                          << std::endl;
            }
            for (const auto& [name, password] : made) {
                std::cout << "demo account: " << name << "  password: " << password << std::endl;
            }
        }
        velnor::ds::Server server(app, opts.host, opts.port);
        server.stop_on_signals();
        // Writing to a connection the peer has closed then fails with an error instead of ending
        // the process.
        std::signal(SIGPIPE, SIG_IGN);
        if (opts.test_hooks) velnor::ds::log_line("test hooks are on (loopback only)");
        // The address is asked of the server rather than taken from the options, since --port 0
        // names no real port.
        std::cout << "devservice listening on " << server.origin() << std::endl;
        server.run();
    } catch (const std::exception& e) {
        std::cerr << "velnor-devservice: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
