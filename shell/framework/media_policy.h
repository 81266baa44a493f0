// Which capture requests of the web content are granted: the microphone, for our own pages only.
// Cameras and screens are not asked for by anything we ship, so they are refused.
#pragma once

#include <string_view>

namespace velnor::fw {

// `page_uri` is the main frame's address when the request arrives.
bool allow_media_capture(bool audio, bool video, std::string_view page_uri);

}  // namespace velnor::fw
