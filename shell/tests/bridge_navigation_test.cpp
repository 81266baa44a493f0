// Where the web view may go: the main frame stays on our schemes, web/mail/phone links go to the
// desktop, anything else is refused.
#include <gtest/gtest.h>

#include "framework/navigation.h"

using velnor::fw::Navigation;

TEST(Navigation, MainFrameStaysOnOwnSchemes) {
    const std::pair<const char*, Navigation> cases[] = {
        {"velnor://localhost/index.html", Navigation::Allow},
        {"hotbundle://localhost/chat/1", Navigation::Allow},
        {"VELNOR://localhost/", Navigation::Allow},
        {"velnor://localhost", Navigation::Allow},
        {"velnor://scan?v=1&type=add_friend", Navigation::Refuse},
        {"velnor://localhost.evil/", Navigation::Refuse},
        {"hotbundle://localhost@evil/", Navigation::Refuse},
        {"https://example.com/", Navigation::OpenExternally},
        {"http://127.0.0.1:4100/", Navigation::OpenExternally},
        {"mailto:support@example.com", Navigation::OpenExternally},
        {"tel:+861234", Navigation::OpenExternally},
        {"file:///etc/passwd", Navigation::Refuse},
        {"javascript:alert(1)", Navigation::Refuse},
        {"data:text/html,<script>1</script>", Navigation::Refuse},
        {"about:blank", Navigation::Refuse},
        {"ftp://example.com/", Navigation::Refuse},
        {"no scheme at all", Navigation::Refuse},
    };
    for (const auto& [uri, want] : cases)
        EXPECT_EQ(velnor::fw::main_frame_navigation(uri), want) << uri;
}

TEST(Navigation, FramesMayShowWebPagesButLinksLeave) {
    EXPECT_EQ(velnor::fw::any_frame_navigation("https://docs.example.com/view", false),
              Navigation::Allow);
    EXPECT_EQ(velnor::fw::any_frame_navigation("https://example.com/", true),
              Navigation::OpenExternally);
    EXPECT_EQ(velnor::fw::any_frame_navigation("about:srcdoc", false), Navigation::Allow);
    EXPECT_EQ(velnor::fw::any_frame_navigation("mailto:a@b.c", false), Navigation::OpenExternally);
    EXPECT_EQ(velnor::fw::any_frame_navigation("file:///etc/passwd", false), Navigation::Refuse);
    EXPECT_EQ(velnor::fw::any_frame_navigation("velnor://localhost/x", true), Navigation::Allow);
    EXPECT_EQ(velnor::fw::any_frame_navigation("velnor://scan?v=1", true), Navigation::Refuse);
}
