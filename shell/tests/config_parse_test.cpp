// The compiled-in configuration: what it derives from the service host, and that every value
// that does not parse stops the context from being built.
#include <gtest/gtest.h>

#include "app.h"
#include "config/app_config.h"

using namespace velnor;

namespace {

const char* kCache = "/tmp/velnor-parse/com.velnor.client";

// Pins down values that other parts rely on, including the first and last capability. The
// permission count is only a lower bound, so granting further operations does not break the test.
TEST(ConfigParse, DefaultConfigurationBuilds) {
    auto ctx = config::build_context(config::default_raw_config(), kCache);
    EXPECT_EQ(ctx.config.version, "1.1.6");
    EXPECT_EQ(ctx.config.identifier, "com.velnor.client");
    EXPECT_EQ(ctx.config.window.width, 430);
    EXPECT_EQ(ctx.config.window.min_height, 640);
    EXPECT_EQ(ctx.config.capabilities.front(), "notification-dev");
    EXPECT_EQ(ctx.config.capabilities.back(), "device-info");
    EXPECT_GT(ctx.permissions.size(), 110u);
}

// Every row spoils one value in a configuration that otherwise builds, so a throw can be put down
// to that value. The rows address grants by position, 6 for URL patterns and 8 for path patterns,
// so they must be adjusted when the default grants are reordered.
TEST(ConfigParse, EachBrokenValueFails) {
    struct Fault {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*spoil)(config::RawConfig&);
    };
    const Fault faults[] = {
        {"short version", [](config::RawConfig& c) { c.version = "1.1"; }},
        {"version with letters", [](config::RawConfig& c) { c.version = "1.x.6"; }},
        {"glob with a bracket",
         [](config::RawConfig& c) { c.grants[0].windows.push_back("[main"); }},
        {"empty glob", [](config::RawConfig& c) { c.grants[0].windows.push_back(""); }},
        {"URL without ://",
         [](config::RawConfig& c) { c.grants[6].url_scope.push_back("https//api.x/**"); }},
        {"URL with a bad port",
         [](config::RawConfig& c) { c.grants[6].url_scope.push_back("https://api.x:99999/**"); }},
        {"URL with a space in the host",
         [](config::RawConfig& c) { c.grants[6].url_scope.push_back("https://ap i.x/**"); }},
        {"path pattern not a folder glob",
         [](config::RawConfig& c) { c.grants[8].path_scope.push_back("$APPCACHE/*.txt"); }},
        {"relative path pattern",
         [](config::RawConfig& c) { c.grants[8].path_scope.push_back("cache/**"); }},
        {"updater endpoint",
         [](config::RawConfig& c) { c.updater_endpoints = {"not a url/{{target}}"}; }},
    };
    for (const auto& f : faults) {
        // Built anew for each row; otherwise the first fault would remain and make all later rows
        // throw.
        auto raw = config::default_raw_config();
        f.spoil(raw);
        EXPECT_THROW(config::build_context(raw, kCache), config::ConfigError) << f.what;
    }
    // These two are refused one step earlier, while the raw configuration is derived from the
    // service host: one for its scheme, the other for the user name in the address.
    EXPECT_THROW(config::default_raw_config("ftp://files.example.com"), config::ConfigError);
    EXPECT_THROW(config::default_raw_config("https://user@api.example.com"), config::ConfigError);
}

TEST(ConfigParse, ContextThreadReportsFailureAndHasItsStack) {
    // Starts as true, so the later check for false proves that the function wrote to it.
    bool create_failed = true;
    std::size_t depth_ok = 0;
    auto ok = build_context_on_thread(
        [&] {
            // Needs more than the 2 MiB a glibc default might give on some systems, less than 8.
            volatile char big[5 * 1024 * 1024];
            // Writing to both ends of the volatile array makes the thread really use the 5 MiB
            // span, so a stack that is too small would crash here.
            big[0] = 1;
            big[sizeof big - 1] = 1;
            depth_ok = sizeof big;
            return config::build_context(config::default_raw_config(), kCache);
        },
        &create_failed);
    EXPECT_FALSE(create_failed);
    EXPECT_TRUE(ok.has_value());
    EXPECT_EQ(depth_ok, 5u * 1024 * 1024);

    // Capture has to start before the thread does, as the failure is reported on stderr and not
    // through the returned value.
    testing::internal::CaptureStderr();
    auto bad = build_context_on_thread([] {
        auto raw = config::default_raw_config();
        // Not a three-part version, so build_context throws inside the thread. The caller must
        // receive an empty optional instead of the exception.
        raw.version = "one";
        return config::build_context(raw, kCache);
    });
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(bad.has_value());
    EXPECT_NE(err.find("panicked during creation"), std::string::npos) << err;
    // One newline means the whole report fits on one line.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

TEST(ConfigParse, PolicyFollowsTheServiceHost) {
    auto prod = config::default_raw_config("https://api.velnor.test", "api.github.test", "");
    std::string csp = config::csp_with_hashes(prod, {"'sha256-abc='"});
    // Compares the beginning of the policy only, up to img-src. The script hash must end up last
    // in default-src, and the second host joins connect-src after the storage wildcard.
    EXPECT_EQ(
        csp.rfind("default-src 'self' velnor: asset: hotbundle: 'sha256-abc='; connect-src 'self' "
                  "https://api.velnor.test https://*.velnor.test wss://api.velnor.test "
                  "wss://*.velnor.test "
                  "https://*.amazonaws.com https://api.github.test; img-src",
                  0),
        0u)
        << csp;
    EXPECT_EQ(std::count(csp.begin(), csp.end(), ';'), 6);  // seven directives
    // The double-brace placeholders must survive unchanged in the endpoint; only the host part is
    // filled in.
    EXPECT_EQ(prod.updater_endpoints.at(0),
              "https://api.velnor.test/api/v1/app-update/{{target}}/{{arch}}/{{current_version}}");

    auto local = config::default_raw_config("http://127.0.0.1:4100", "", "");
    std::string lcsp = config::csp_with_hashes(local, {});
    // The semicolon right after the storage wildcard shows that the empty second and third
    // arguments leave no stray source behind.
    EXPECT_NE(lcsp.find("connect-src 'self' http://127.0.0.1:4100 ws://127.0.0.1:4100 "
                        "https://*.amazonaws.com;"),
              std::string::npos)
        << lcsp;
    EXPECT_EQ(local.updater_endpoints.at(0),
              "http://127.0.0.1:4100/api/v1/app-update/{{target}}/{{arch}}/{{current_version}}");
}

// The third argument is a list separated by spaces, and the doubled space in it is tolerated.
// Paths are dropped and repeats merged, so three addresses give two origins: the search and
// reverse addresses share one, and the other keeps its port 8443.
TEST(ConfigParse, GeocoderAddressesJoinTheConnectSourcesAsOrigins) {
    auto raw = config::default_raw_config("https://api.velnor.test", "",
                                          "https://geo.example.org/search/  https://maps.example.com:8443/v5 "
                                          "https://geo.example.org/reverse");
    std::string csp = config::csp_with_hashes(raw, {});
    EXPECT_NE(csp.find("https://*.amazonaws.com https://geo.example.org https://maps.example.com:8443; img-src"),
              std::string::npos)
        << csp;
    // The service host's own stand-in adds nothing; a default port is not written out.
    auto local = config::default_raw_config("http://127.0.0.1:4100", "", "http://127.0.0.1:4100/geocoder/nominatim");
    EXPECT_EQ(local.csp.at(1).name, "connect-src");
    EXPECT_EQ(local.csp.at(1).sources,
              (std::vector<std::string>{"'self'", "http://127.0.0.1:4100", "ws://127.0.0.1:4100", "https://*.amazonaws.com"}));
    // Port 80 with http and 443 with https are the defaults and disappear, while the brackets
    // around the IPv6 address stay.
    EXPECT_EQ(config::geocoder_origins("http://[::1]:80/x https://h.test:443"),
              (std::vector<std::string>{"http://[::1]", "https://h.test"}));
    // One address with a scheme that is not accepted, one without a scheme, and one without a
    // host.
    for (const char* bad : {"ftp://geo.example.org", "geo.example.org", "https://"}) {
        EXPECT_THROW(config::geocoder_origins(bad), config::ConfigError) << bad;
    }
}

}  // namespace
