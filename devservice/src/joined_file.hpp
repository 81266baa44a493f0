// Several files read as one, in order: an object completed from uploaded parts keeps its part
// files and is read across them (no copy at completion). Each piece's size is checked when it
// is opened, so a piece changed on disk fails the read instead of shifting the bytes after it.
// Meets Beast's File requirements, so a response streams it through basic_file_body.
#pragma once

#include <boost/beast/core/error.hpp>
#include <boost/beast/core/file_base.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "http_types.hpp"

namespace velnor::ds {

class JoinedFile {
  public:
    using error_code = boost::beast::error_code;

    JoinedFile() = default;
    explicit JoinedFile(std::vector<FilePiece> pieces);
    JoinedFile(JoinedFile&& other) noexcept;
    JoinedFile& operator=(JoinedFile&& other) noexcept;
    JoinedFile(const JoinedFile&) = delete;
    JoinedFile& operator=(const JoinedFile&) = delete;
    ~JoinedFile();

    bool is_open() const { return open_; }
    void close(error_code& ec);
    // One file as the only piece (read only).
    void open(const char* path, boost::beast::file_mode mode, error_code& ec);
    uint64_t size(error_code& ec) const;
    uint64_t pos(error_code& ec) const;
    void seek(uint64_t offset, error_code& ec);
    size_t read(void* buffer, size_t n, error_code& ec);
    size_t write(const void* buffer, size_t n, error_code& ec);

    // Every piece is there with its recorded size (checked again as each is read).
    bool check(error_code& ec) const;
    // Reads exactly n bytes from `offset`; false when the pieces end or fail first.
    bool read_at(uint64_t offset, char* out, size_t n);

  private:
    bool open_piece(size_t index, error_code& ec);

    std::vector<FilePiece> pieces_;
    uint64_t total_ = 0;
    uint64_t pos_ = 0;
    int fd_ = -1;         // the piece open now
    size_t fd_piece_ = 0;  // which piece fd_ is
    bool open_ = false;
};

}  // namespace velnor::ds
