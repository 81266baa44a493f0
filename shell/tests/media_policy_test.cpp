// Capture requests: the microphone and the camera for frames whose own origin is one of our
// pages, never the screen, nothing for anyone else.
#include <gtest/gtest.h>

#include "framework/media_policy.h"

using velnor::fw::allow_media_capture;
using velnor::fw::capture_origin_allowed;
using velnor::fw::frame_capture_guard_script;
using velnor::fw::origin_of;

TEST(MediaPolicy, GrantsMicrophoneAndCameraOnlyToFramesOfOurOwnOrigins) {
    struct Case {
        bool audio;
        bool video;
        const char* origin;
        bool allowed;
        // Last, with a default, so that ordinary rows can leave it out. The two rows that set it
        // ask for the screen under an origin that does get the camera, so only this flag can
        // account for their refusal.
        bool display = false;
    } cases[] = {
        {true, false, "velnor://localhost", true},
        {true, false, "hotbundle://localhost", true},
        {true, true, "velnor://localhost", true},
        {false, true, "velnor://localhost", true},
        {false, true, "hotbundle://localhost", true},
        {false, false, "velnor://localhost", false},
        {false, true, "velnor://localhost", false, true},  // the screen
        {true, true, "velnor://localhost", false, true},
        {false, true, "http://127.0.0.2:4100", false},
        {false, true, "https://example.com", false},
        // Frames embedded by our pages with allow="microphone" ask under their own origin.
        {true, false, "http://127.0.0.2:4100", false},
        {true, false, "http://127.0.0.1:4100", false},
        {true, false, "https://example.com", false},
        {true, false, "velnor://evil.example", false},
        {true, false, "velnor://localhost:8080", false},
        {true, false, "null", false},  // sandboxed frames, data: documents
        {true, false, "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(allow_media_capture(c.audio, c.video, c.display, c.origin), c.allowed)
            << c.origin << " audio=" << c.audio << " video=" << c.video << " display=" << c.display;
    }
}

TEST(MediaPolicy, GrantsThePositionOnlyToOurOwnPages) {
    for (const char* origin : {"velnor://localhost", "hotbundle://localhost"}) EXPECT_TRUE(velnor::fw::allow_geolocation(origin)) << origin;
    // The loopback page, the opaque origin "null" and an empty origin must be refused as well as
    // foreign hosts.
    for (const char* origin : {"http://127.0.0.1:4100", "https://example.com", "velnor://evil.example", "null", ""})
        EXPECT_FALSE(velnor::fw::allow_geolocation(origin)) << origin;
}

TEST(MediaPolicy, OriginOfAnAddress) {
    struct Case {
        const char* uri;
        const char* origin;
    } cases[] = {
        {"velnor://localhost/index.html#/chat/1", "velnor://localhost"},
        {"hotbundle://localhost/index.html?x=1", "hotbundle://localhost"},
        {"VELNOR://LocalHost/", "velnor://localhost"},
        {"http://127.0.0.2:4100/frame.html", "http://127.0.0.2:4100"},
        {"velnor://localhost.evil.example/", "velnor://localhost.evil.example"},
        {"velnor://user@localhost/", "null"},
        {"about:blank", "null"},
        {"data:text/html,<p>", "null"},
        {"", "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(origin_of(c.uri), c.origin) << c.uri;
    // The main frame's address decides natively.
    EXPECT_TRUE(capture_origin_allowed(origin_of("velnor://localhost/index.html")));
    // The host must match whole, since this one merely begins with localhost.
    EXPECT_FALSE(capture_origin_allowed(origin_of("velnor://localhost.evil.example/index.html")));
}

TEST(MediaPolicy, TheFrameGuardAllowsExactlyTheCaptureOrigins) {
    // The script is checked as text and not run, so a change in its spacing or quoting breaks
    // these searches even when its behaviour stays the same.
    std::string script = frame_capture_guard_script();
    // The frame's own origin is compared with the same list the native decision uses.
    EXPECT_NE(script.find(R"(["velnor://localhost","hotbundle://localhost"].includes(self.origin))"),
              std::string::npos)
        << script;
    EXPECT_NE(script.find("'getUserMedia'"), std::string::npos);
    EXPECT_NE(script.find("'getDisplayMedia'"), std::string::npos);
    // A JavaScript property defined with this setting cannot be deleted or reconfigured by a later
    // script in the frame.
    EXPECT_NE(script.find("configurable: false"), std::string::npos);
}
