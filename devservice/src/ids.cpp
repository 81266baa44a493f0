/*
 * Builds record ids that begin with a time stamp and brings ids from outside into their stored
 * form, with is_id as the one test of shape.
 */
#include "ids.hpp"

#include <cstdio>

#include "crypto.hpp"

namespace velnor::ds {

std::string new_id(int64_t now_seconds) {
    char stamp[9];
    // The mask keeps the low 32 bits, so the stamp is exactly 8 digits and fits the 9-byte buffer:
    // second 1 gives 00000001.
    std::snprintf(stamp, sizeof stamp, "%08x", static_cast<unsigned>(now_seconds & 0xffffffff));
    return std::string(stamp) + random_hex(8);
}

bool is_id(std::string_view s) {
    if (s.size() != 24) return false;
    for (char c : s) {
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

std::string id_or_empty(std::string_view s) {
    if (!is_id(s)) return {};
    return to_lower(s);
}

}  // namespace velnor::ds
