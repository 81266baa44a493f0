// Where a page's own download (an `<a download>` of a blob or a data URL) is saved: the user's
// download folder, under the suggested name made safe the way chat files are saved: reserved
// and control characters become "_", at most 200 characters, and "", "." or ".." become "file".
// A name already taken there gets " (n)" before its extension, so nothing is overwritten.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace velnor::fw {

// The safe base name of a suggested file name (UTF-8; cut on a character boundary).
std::string safe_download_name(std::string_view suggested);

// "<folder>/<name>", or "<folder>/<stem> (n)<ext>" with the first n whose path is free.
std::string free_download_path(const std::string& folder, std::string_view suggested,
                               const std::function<bool(const std::string&)>& taken);

}  // namespace velnor::fw
