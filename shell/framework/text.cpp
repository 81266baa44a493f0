/*
 * Validates, repairs and encodes byte strings for JSON and hex output. The UTF-8 functions all
 * rest on sequence_at, which returns a sequence length or 0; a caller steps by that length on
 * success and decides for itself how to treat the single byte at which it got 0. Nothing is kept
 * between calls.
 */
#include "framework/text.h"

#include <cstdint>

namespace velnor::fw {

namespace {

// Length of the well-formed UTF-8 sequence at s[i], or 0.
std::size_t sequence_at(std::string_view s, std::size_t i) {
    // Plain char may be signed, so bytes are compared as unsigned; otherwise 0xC3 could be
    // negative and pass as ASCII.
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const unsigned char c = p[i];
    if (c < 0x80) return 1;
    std::size_t n;
    std::uint32_t cp;
    if ((c & 0xe0) == 0xc0) {
        n = 2;
        cp = c & 0x1f;
    } else if ((c & 0xf0) == 0xe0) {
        n = 3;
        cp = c & 0x0f;
    } else if ((c & 0xf8) == 0xf0) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the view is refused before its missing bytes are read.
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((p[i + k] & 0xc0) != 0x80) return 0;
        cp = (cp << 6) | (p[i + k] & 0x3f);
    }
    // Overlong forms decode to too small a value: C0 AF gives 0x2F, below 0x80, and is refused.
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) ||
        cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
        return 0;
    }
    return n;
}

}  // namespace

bool is_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = sequence_at(bytes, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes) {
    if (is_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = sequence_at(bytes, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // Only one byte is skipped, so E2 82 41 becomes two U+FFFD followed by "A".
            ++i;
        } else {
            out.append(bytes, i, n);
            i += n;
        }
    }
    return out;
}

void append_json_string(std::string& out, std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    out.reserve(out.size() + size + 2);
    out.push_back('"');
    std::size_t run = 0;  // start of the bytes not yet copied
    for (std::size_t i = 0; i < size;) {
        const unsigned char c = p[i];
        // Bytes that need no change are only stepped over; they stay in the pending run and are
        // copied together later.
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            const std::size_t n = sequence_at(bytes, i);
            if (n != 0) {
                i += n;
                continue;
            }
        }
        // The pending run goes out before the replacement, which keeps the output in input order.
        out.append(bytes.data() + run, i - run);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out.push_back(kDigits[c >> 4]);
                    out.push_back(kDigits[c & 0xf]);
                } else {
                    out += "\xEF\xBF\xBD";  // not the start of a well-formed sequence
                }
        }
        // Steps past the replaced byte and starts the next run behind it, so the byte itself is
        // not copied.
        run = ++i;
    }
    out.append(bytes.data() + run, size - run);
    out.push_back('"');
}

std::string hex_lower(const unsigned char* data, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(kDigits[data[i] >> 4]);
        out.push_back(kDigits[data[i] & 0xf]);
    }
    return out;
}

}  // namespace velnor::fw
