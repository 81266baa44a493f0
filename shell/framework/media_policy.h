// Which capture requests of the web content are granted: the microphone, to frames whose own
// origin is one of our pages (velnor://localhost, hotbundle://localhost). A frame of another
// origin is refused whatever its embedder delegated to it with `allow="microphone"`.
// Cameras and screens are not asked for by anything we ship, so they are refused.
//
// WebKitGTK's capture request names no origin (and a WebDriver session answers capture requests
// itself), so the decision is applied twice: natively on the main frame's address, and inside
// every frame by frame_capture_guard_script(), which takes the capture calls away from a frame
// whose own origin may not capture before any of its scripts run.
#pragma once

#include <string>
#include <string_view>

namespace velnor::fw {

// Whether a frame of this serialised origin ("velnor://localhost") may capture at all.
bool capture_origin_allowed(std::string_view origin);

// The origin of an address: "scheme://host[:port]", or "null" for one without a host.
std::string origin_of(std::string_view uri);

// The microphone and the camera, never the screen, for our own pages. `origin` is the
// requesting frame's own origin (or the main frame's, natively).
bool allow_media_capture(bool audio, bool video, bool display, std::string_view origin);

// The position (the location picker), for our own pages only. Judged on the main frame's origin:
// frames of other origins cannot ask, since nothing we embed is delegated geolocation.
bool allow_geolocation(std::string_view origin);

// Script for every frame at document start: in a frame whose own origin may not capture,
// getUserMedia and getDisplayMedia reject with NotAllowedError and cannot be put back.
std::string frame_capture_guard_script();

}  // namespace velnor::fw
