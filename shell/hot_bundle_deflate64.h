// Zip entries compressed with enhanced deflate (method 9), which libarchive does not read.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velnor::hotbundle {

// Where an enhanced-deflate entry's data lies in the archive file.
struct Deflate64Entry {
    std::uint64_t local_header_offset = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint32_t crc32 = 0;
    bool encrypted = false;
};

// Per stored name, in archive offset order: the method-9 entry, or nullopt for another method.
using CentralDirectory = std::map<std::string, std::vector<std::optional<Deflate64Entry>>>;

// Reads the central directory of the zip open at `fd`. Empty when the archive holds no
// method-9 entry or the directory cannot be read (libarchive then reports the problem).
CentralDirectory find_deflate64_entries(int fd);

// Decompresses one entry, handing the bytes to `sink` in order. Empty on success, else the text.
std::string inflate64_entry(int fd, const Deflate64Entry& entry,
                            const std::function<bool(const char*, size_t)>& sink);

// Decompresses a whole enhanced-deflate stream held in memory (for tests).
std::optional<std::string> inflate64(const std::string& compressed);

}  // namespace velnor::hotbundle
