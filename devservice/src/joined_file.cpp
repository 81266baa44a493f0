/*
 * Serves a list of files as one read-only run of bytes. A logical position runs over the pieces,
 * and read maps it to a piece and an offset inside it, holding at most one descriptor open at a
 * time. Lengths come from the recorded FilePiece sizes, so open_piece compares them with the disk
 * before bytes of a piece are served. seek, read and read_at share that position and descriptor,
 * so one object must not be used from two threads at once.
 */
#include "joined_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace velnor::ds {

namespace {
boost::beast::error_code errno_code(int e) { return {e, boost::system::system_category()}; }
}  // namespace

JoinedFile::JoinedFile(std::vector<FilePiece> pieces) : pieces_(std::move(pieces)), open_(true) {
    for (const auto& p : pieces_) total_ += p.size;
}

JoinedFile::JoinedFile(JoinedFile&& other) noexcept { *this = std::move(other); }

JoinedFile& JoinedFile::operator=(JoinedFile&& other) noexcept {
    if (this == &other) return *this;
    if (fd_ >= 0) ::close(fd_);
    pieces_ = std::move(other.pieces_);
    total_ = std::exchange(other.total_, 0);
    pos_ = std::exchange(other.pos_, 0);
    // Leaves -1 behind, so the source's destructor does not close the descriptor this object now
    // owns.
    fd_ = std::exchange(other.fd_, -1);
    fd_piece_ = std::exchange(other.fd_piece_, 0);
    open_ = std::exchange(other.open_, false);
    return *this;
}

JoinedFile::~JoinedFile() {
    if (fd_ >= 0) ::close(fd_);
}

void JoinedFile::close(error_code& ec) {
    ec = {};
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    open_ = false;
    pieces_.clear();
    total_ = pos_ = 0;
}

void JoinedFile::open(const char* path, boost::beast::file_mode mode, error_code& ec) {
    // Drops the old pieces first, so a failed open leaves the object closed and empty.
    close(ec);
    if (mode != boost::beast::file_mode::read && mode != boost::beast::file_mode::scan) {
        ec = errno_code(EROFS);
        return;
    }
    struct stat st {};
    if (::stat(path, &st) != 0) {
        ec = errno_code(errno);
        return;
    }
    *this = JoinedFile({{path, static_cast<uint64_t>(st.st_size)}});
}

uint64_t JoinedFile::size(error_code& ec) const {
    ec = {};
    return total_;
}

uint64_t JoinedFile::pos(error_code& ec) const {
    ec = {};
    return pos_;
}

void JoinedFile::seek(uint64_t offset, error_code& ec) {
    // An offset equal to total_ is allowed: it is the end, where read returns 0 without an error.
    ec = offset <= total_ ? error_code{} : errno_code(EINVAL);
    if (!ec) pos_ = offset;
}

bool JoinedFile::check(error_code& ec) const {
    ec = {};
    for (const auto& p : pieces_) {
        struct stat st {};
        if (::stat(p.path.c_str(), &st) != 0) ec = errno_code(errno);
        else if (static_cast<uint64_t>(st.st_size) != p.size) ec = errno_code(EIO);
        if (ec) return false;
    }
    return true;
}

bool JoinedFile::open_piece(size_t index, error_code& ec) {
    // Reads that stay in one piece reuse its descriptor, so the size comparison below runs once
    // per opening, not once per read.
    if (fd_ >= 0 && fd_piece_ == index) return true;
    if (fd_ >= 0) ::close(fd_);
    fd_ = ::open(pieces_[index].path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        ec = errno_code(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || static_cast<uint64_t>(st.st_size) != pieces_[index].size) {
        ::close(fd_);
        fd_ = -1;
        ec = errno_code(EIO);
        return false;
    }
    fd_piece_ = index;
    return true;
}

size_t JoinedFile::read(void* buffer, size_t n, error_code& ec) {
    ec = {};
    char* out = static_cast<char*>(buffer);
    size_t done = 0;
    // The piece holding pos_ and where it starts.
    size_t index = 0;
    // With pieces of 10, 0 and 5 bytes and pos_ at 12, the loop below passes the first two and
    // stops at index 2 with start 10, so reading begins at byte 2 of the last piece.
    uint64_t start = 0;
    while (index < pieces_.size() && start + pieces_[index].size <= pos_) start += pieces_[index++].size;
    while (done < n && index < pieces_.size()) {
        const FilePiece& p = pieces_[index];
        uint64_t within = pos_ - start;
        size_t want = static_cast<size_t>(std::min<uint64_t>(n - done, p.size - within));
        // n - done is above zero here, so a zero means this piece is used up or empty.
        if (want == 0) {
            start += p.size;
            ++index;
            continue;
        }
        // Bytes copied so far stay counted and pos_ has moved past them, even when ec is set.
        if (!open_piece(index, ec)) return done;
        ssize_t got = ::pread(fd_, out + done, want, static_cast<off_t>(within));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ec = errno_code(got < 0 ? errno : EIO);  // a piece shorter than recorded
            return done;
        }
        done += static_cast<size_t>(got);
        pos_ += static_cast<uint64_t>(got);
    }
    return done;
}

size_t JoinedFile::write(const void*, size_t, error_code& ec) {
    ec = errno_code(EROFS);
    return 0;
}

// Moves the shared position, so a later plain read goes on from where this one stopped.
bool JoinedFile::read_at(uint64_t offset, char* out, size_t n) {
    error_code ec;
    seek(offset, ec);
    if (ec) return false;
    return read(out, n, ec) == n && !ec;
}

}  // namespace velnor::ds
