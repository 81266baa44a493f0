// Capture requests: the microphone for our own pages, nothing else.
#include <gtest/gtest.h>

#include "framework/media_policy.h"

using velnor::fw::allow_media_capture;

TEST(MediaPolicy, GrantsOnlyTheMicrophoneToOurOwnPages) {
    struct Case {
        bool audio;
        bool video;
        const char* uri;
        bool allowed;
    } cases[] = {
        {true, false, "velnor://localhost/index.html#/chat/1", true},
        {true, false, "hotbundle://localhost/index.html", true},
        {true, true, "velnor://localhost/index.html", false},
        {false, true, "velnor://localhost/index.html", false},
        {false, false, "velnor://localhost/index.html", false},
        {true, false, "https://example.com/", false},
        {true, false, "http://127.0.0.1:4100/", false},
        {true, false, "velnor://evil.example/index.html", false},
        {true, false, "", false},
        {true, false, "about:blank", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(allow_media_capture(c.audio, c.video, c.uri), c.allowed)
            << c.uri << " audio=" << c.audio << " video=" << c.video;
    }
}
