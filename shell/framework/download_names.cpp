/*
 * Turns a suggested name into a file name, then tries numbered variants of it through the caller's
 * `taken` until one is free. Nothing is created or reserved here, so the path returned is free
 * only as of that check.
 */
#include "framework/download_names.h"

#include <cstddef>

namespace velnor::fw {

namespace {
constexpr std::size_t kMaxNameChars = 200;

bool reserved(unsigned char c) {
    return c < 0x20 ||
           std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string_view::npos;
}
}  // namespace

std::string safe_download_name(std::string_view suggested) {
    std::string out;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < suggested.size();) {
        // Unsigned, because a negative char would pass the `< 0x80` test and be taken for a
        // control character.
        const auto c = static_cast<unsigned char>(suggested[i]);
        // The length of this UTF-8 sequence; a stray byte counts as one character.
        std::size_t len = c < 0x80           ? 1
                          : (c >> 5) == 0x6  ? 2
                          : (c >> 4) == 0xE  ? 3
                          : (c >> 3) == 0x1E ? 4
                                             : 1;
        // A sequence cut short by the end of the input keeps the bytes it has.
        if (i + len > suggested.size()) len = suggested.size() - i;
        if (chars == kMaxNameChars) break;
        if (len == 1 && reserved(c))
            out += '_';
        else
            out.append(suggested.substr(i, len));
        i += len;
        ++chars;
    }
    if (out.empty() || out == "." || out == "..") return "file";
    return out;
}

std::string free_download_path(const std::string& folder, std::string_view suggested,
                               const std::function<bool(const std::string&)>& taken) {
    const std::string name = safe_download_name(suggested);
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    if (!taken(prefix + name)) return prefix + name;
    const std::size_t dot = name.rfind('.');
    // A leading dot starts no extension: ".profile" becomes ".profile (1)", while "a.tar.gz"
    // splits at its last dot into "a.tar (1).gz".
    const bool has_ext = dot != std::string::npos && dot > 0;
    const std::string stem = has_ext ? name.substr(0, dot) : name;
    const std::string ext = has_ext ? name.substr(dot) : "";
    // Ends only once `taken` returns false.
    for (int n = 1;; ++n) {
        std::string candidate = prefix + stem + " (" + std::to_string(n) + ")" + ext;
        if (!taken(candidate)) return candidate;
    }
}

}  // namespace velnor::fw
