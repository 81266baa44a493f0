#include "framework/media_policy.h"

#include "framework/navigation.h"

namespace velnor::fw {

bool allow_media_capture(bool audio, bool video, std::string_view page_uri) {
    return audio && !video && is_own_scheme(page_uri);
}

}  // namespace velnor::fw
