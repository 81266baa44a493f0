// Where the web view may go, decided from the address alone: our pages load, web/mail/phone
// addresses go to the desktop, the rest is refused. (Which frame a navigation is for the web
// view does not say; the main frame's content rule and the real shell's end-to-end table cover
// that part.)
#include <gtest/gtest.h>

#include "framework/navigation.h"

using velnor::fw::Navigation;

namespace {

struct Case {
    const char* uri;
    Navigation frame;       // a navigation of any frame, not a followed link
    Navigation link;        // the same address as a followed link
    Navigation new_window;  // target=_blank, window.open
};

TEST(Navigation, DecidedFromTheAddress) {
    constexpr auto A = Navigation::Allow, D = Navigation::OpenExternally, R = Navigation::Refuse;
    const Case cases[] = {
        {"velnor://localhost/index.html", A, A, R},
        {"hotbundle://localhost/chat/1", A, A, R},
        {"VELNOR://localhost/", A, A, R},
        {"velnor://localhost", A, A, R},
        {"velnor://scan?v=1&type=add_friend", R, R, R},
        {"velnor://localhost.evil/", R, R, R},
        {"hotbundle://localhost@evil/", R, R, R},
        // Web pages load in frames only: the main frame's content rule stops them.
        {"https://example.com/", A, D, D},
        {"http://127.0.0.1:4100/", A, D, D},
        {"mailto:support@example.com", D, D, D},
        {"tel:+861234", D, D, D},
        {"blob:velnor://localhost/0d1c", A, A, R},
        {"data:text/html,<script>1</script>", A, A, R},
        {"about:blank", R, R, R},
        {"about:srcdoc", R, R, R},
        {"file:///etc/passwd", R, R, R},
        {"javascript:alert(1)", R, R, R},
        {"ftp://example.com/", R, R, R},
        {"no scheme at all", R, R, R},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(velnor::fw::frame_navigation(c.uri, false), c.frame) << c.uri;
        EXPECT_EQ(velnor::fw::frame_navigation(c.uri, true), c.link) << c.uri << " (link)";
        EXPECT_EQ(velnor::fw::new_window_navigation(c.uri), c.new_window) << c.uri << " (window)";
    }
}

TEST(Navigation, OnlyWebAddressesStoppedInTheMainFrameGoToTheDesktop) {
    EXPECT_TRUE(velnor::fw::hand_to_desktop_after_block("https://example.com/a?b=1"));
    EXPECT_TRUE(velnor::fw::hand_to_desktop_after_block("HTTP://127.0.0.2:9/"));
    EXPECT_FALSE(velnor::fw::hand_to_desktop_after_block("blob:velnor://localhost/0d1c"));
    EXPECT_FALSE(velnor::fw::hand_to_desktop_after_block("velnor://scan?v=1"));
}

}  // namespace
