// What a sign-in tells about the device it came from: the shell's device headers when present,
// else what the browser's user agent says.
#pragma once

#include <string>

#include "http_types.hpp"

namespace velnor::ds {

struct DeviceInfo {
    std::string id;        // X-Device-Id
    std::string name;      // e.g. "Linux - Chrome 120"
    std::string platform;  // "windows", "macos", "linux", "android", "ios" or "unknown"
    std::string os;        // e.g. "Android 14"
    std::string type;      // "mobile", "tablet", "desktop" or "unknown"
};

DeviceInfo device_from(const Request& req);
// Reads a user agent alone (the browser case).
DeviceInfo device_from_user_agent(const std::string& user_agent);

}  // namespace velnor::ds
