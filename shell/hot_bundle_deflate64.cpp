// Enhanced deflate is deflate with a 64 KiB window, length code 285 carrying 16 extra bits
// (lengths 3 to 65538) and distance codes 30 and 31 (up to 65536 back).
#include "hot_bundle_deflate64.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

namespace velnor::hotbundle {

namespace {

// Carries a decoding error out of the nested calls: inflate64_entry returns its text, inflate64
// turns it into nullopt.
struct Fail : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Pulls compressed bytes from somewhere, LSB-first bits.
class BitReader {
public:
    // pull fills at most the given number of bytes and returns how many it wrote; 0 means there is
    // no more input.
    explicit BitReader(std::function<size_t(unsigned char*, size_t)> pull) : pull_(std::move(pull)) {}

    // Takes n bits, lowest first. From the byte 0x05, bits(1) gives 1 and bits(2) gives 2, which
    // run reads as a last block with dynamic codes. Bytes are loaded only while too few bits are
    // held, so fewer than 8 remain afterwards. A request for 0 bits returns 0 and reads nothing,
    // which codes without extra bits depend on.
    unsigned bits(int n) {
        while (count_ < n) {
            bitbuf_ |= static_cast<std::uint64_t>(byte()) << count_;
            count_ += 8;
        }
        const unsigned v = static_cast<unsigned>(bitbuf_ & ((std::uint64_t{1} << n) - 1));
        bitbuf_ >>= n;
        count_ -= n;
        return v;
    }

    // At most 7 bits are held between calls of bits, so this drops just the rest of the current
    // byte and no whole one.
    void align() {
        bitbuf_ = 0;
        count_ = 0;
    }

    // Reads past the bit buffer, so direct callers must call align first or the held bits would
    // end up out of order.
    unsigned char byte() {
        if (pos_ == len_) {
            len_ = pull_(buf_.data(), buf_.size());
            pos_ = 0;
            if (len_ == 0) throw Fail("deflate64: unexpected end of data");
        }
        return buf_[pos_++];
    }

private:
    std::function<size_t(unsigned char*, size_t)> pull_;
    std::array<unsigned char, 1 << 16> buf_{};
    size_t pos_ = 0, len_ = 0;
    std::uint64_t bitbuf_ = 0;
    int count_ = 0;
};

// A canonical code in two tables: count holds how many codes each length has, symbol holds the
// symbols sorted by length and then by value. The codes themselves are not stored, because decode
// can derive them from the counts.
struct Huffman {
    std::array<std::uint16_t, 16> count{};
    std::array<std::uint16_t, 320> symbol{};

    // Canonical code from code lengths; an over-subscribed set is refused.
    void build(const std::uint8_t* lengths, int n) {
        count.fill(0);
        for (int s = 0; s < n; ++s) ++count[lengths[s]];
        // left is the number of codes still free at the current length. It doubles with each extra
        // bit and drops by the codes used: three codes of length 1 give 2 - 3 = -1 and are
        // refused. A set that leaves codes free is accepted, and decode throws if the data uses
        // one of those.
        int left = 1;
        for (int len = 1; len < 16; ++len) {
            left = (left << 1) - count[len];
            if (left < 0) throw Fail("deflate64: invalid code lengths");
        }
        // offs[len] is where the symbols of that length begin. Lengths {2, 1, 2} give offs[1] = 0
        // and offs[2] = 1, so symbol becomes {1, 0, 2}. Symbols of length 0 are unused and left
        // out.
        std::array<std::uint16_t, 16> offs{};
        for (int len = 1; len < 15; ++len) offs[len + 1] = static_cast<std::uint16_t>(offs[len] + count[len]);
        for (int s = 0; s < n; ++s) {
            if (lengths[s]) symbol[offs[lengths[s]]++] = static_cast<std::uint16_t>(s);
        }
        count[0] = 0;
    }

    // Adds one bit at a time; first is the smallest code of the current length and index its place
    // in symbol. With lengths {2, 1, 2}, bit 0 matches at length 1 and gives symbol[0] = 1. For
    // bits 1, 0 length 1 fails, then first = 2, index = 1 and code = 2, which gives symbol[1] = 0.
    int decode(BitReader& in) const {
        int code = 0, first = 0, index = 0;
        for (int len = 1; len < 16; ++len) {
            code |= static_cast<int>(in.bits(1));
            const int c = count[len];
            if (code - c < first) return symbol[index + (code - first)];
            index += c;
            first = (first + c) << 1;
            code <<= 1;
        }
        // No code is longer than 15 bits, so the bits belong to a code the set leaves free. An
        // empty set ends here as well.
        throw Fail("deflate64: invalid code");
    }
};

// Indexed by the symbol minus 257. Symbol 266 has index 9: base 13 and one extra bit, so length 13
// or 14.
constexpr std::uint16_t kLenBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                        31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr std::uint8_t kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                        2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
// The last code starts at 49153 and has 14 extra bits, so it reaches 49153 + 16383 = 65536,
// exactly the window size.
constexpr std::uint32_t kDistBase[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                         49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                         2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::uint8_t kDistExtra[32] = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                         7, 7, 8,  8,  9,  9,  10, 10, 11, 11, 12, 12, 13, 13, 14, 14};

// Decodes a whole stream block by block. The window and the byte total live across blocks, so a
// match may reach back into an earlier block. An instance is meant for one run, since run does not
// reset them.
class Inflater {
public:
    Inflater(BitReader& in, std::function<bool(const char*, size_t)> sink) : in_(in), sink_(std::move(sink)) {}

    std::uint64_t run() {
        bool last;
        do {
            last = in_.bits(1);
            switch (in_.bits(2)) {
                case 0: stored(); break;
                case 1: fixed(); break;
                case 2: dynamic(); break;
                default: throw Fail("deflate64: invalid block type");
            }
        } while (!last);
        // Hands over the last piece, which is usually shorter than a full chunk.
        flush();
        return total_;
    }

private:
    // Each output byte passes through here, literal, stored or copied, so window, total and
    // pending chunk stay in step. The low 16 bits of the total select the window slot.
    void put(unsigned char c) {
        window_[total_ & 0xffff] = c;
        ++total_;
        chunk_.push_back(static_cast<char>(c));
        if (chunk_.size() >= (1 << 16)) flush();
    }

    void flush() {
        // extract_into compares this text to tell a failed write from bad data.
        if (!chunk_.empty() && !sink_(chunk_.data(), chunk_.size())) throw Fail("deflate64: write failed");
        chunk_.clear();
    }

    void stored() {
        in_.align();
        unsigned len = in_.byte();
        len |= static_cast<unsigned>(in_.byte()) << 8;
        unsigned nlen = in_.byte();
        nlen |= static_cast<unsigned>(in_.byte()) << 8;
        // The length is followed by its ones' complement: 0x0005 needs 0xFFFA. A length of 0 is
        // valid and adds no output.
        if (len != (~nlen & 0xffff)) throw Fail("deflate64: invalid stored block length");
        while (len--) put(in_.byte());
    }

    void codes(const Huffman& lit, const Huffman& dist) {
        for (;;) {
            int sym = lit.decode(in_);
            if (sym < 256) {
                put(static_cast<unsigned char>(sym));
            } else if (sym == 256) {
                return;
            } else {
                sym -= 257;
                // The fixed code also has symbols 286 and 287, which have no table entry.
                if (sym >= 29) throw Fail("deflate64: invalid length code");
                const std::uint32_t len = kLenBase[sym] + in_.bits(kLenExtra[sym]);
                const int ds = dist.decode(in_);
                if (ds >= 32) throw Fail("deflate64: invalid distance code");
                const std::uint32_t d = kDistBase[ds] + in_.bits(kDistExtra[ds]);
                // Refuses a match that starts before the first output byte, where the window holds
                // only its initial zeros.
                if (d > total_) throw Fail("deflate64: distance too far back");
                // Copied byte by byte because source and target may overlap: with distance 1 and
                // length 5, the last byte is repeated five times as put advances the total. At
                // distance 65536 the source is the very slot put is about to overwrite, so it must
                // be read first.
                for (std::uint32_t i = 0; i < len; ++i) put(window_[(total_ - d) & 0xffff]);
            }
        }
    }

    void fixed() {
        // These lengths never change, so the tables are built at first use and shared.
        // Initialisation of a local static runs once even with several threads.
        static const auto tables = [] {
            std::array<std::uint8_t, 288> l{};
            int s = 0;
            for (; s < 144; ++s) l[s] = 8;
            for (; s < 256; ++s) l[s] = 9;
            for (; s < 280; ++s) l[s] = 7;
            for (; s < 288; ++s) l[s] = 8;
            std::array<std::uint8_t, 32> d{};
            d.fill(5);
            std::pair<Huffman, Huffman> t;
            t.first.build(l.data(), 288);
            t.second.build(d.data(), 32);
            return t;
        }();
        codes(tables.first, tables.second);
    }

    void dynamic() {
        // Lengths of the code-length code arrive in this order, and those not sent stay 0. With
        // ncode 4 only the symbols 16, 17, 18 and 0 get a length.
        static constexpr std::uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        const int nlen = static_cast<int>(in_.bits(5)) + 257;
        const int ndist = static_cast<int>(in_.bits(5)) + 1;
        const int ncode = static_cast<int>(in_.bits(4)) + 4;
        // At most 288 + 32 lengths can be announced, which is exactly the size of this array.
        std::array<std::uint8_t, 320> lengths{};
        for (int i = 0; i < ncode; ++i) lengths[order[i]] = static_cast<std::uint8_t>(in_.bits(3));
        Huffman lencode;
        lencode.build(lengths.data(), 19);
        lengths.fill(0);
        // Both sets are read as one list, so a repeat may run from the literal lengths into the
        // distance lengths. Symbol 16 with extra bits 2 repeats the previous length 3 + 2 = 5
        // times.
        for (int i = 0; i < nlen + ndist;) {
            int sym = lencode.decode(in_);
            if (sym < 16) {
                lengths[i++] = static_cast<std::uint8_t>(sym);
                continue;
            }
            std::uint8_t value = 0;
            int repeat;
            if (sym == 16) {
                if (i == 0) throw Fail("deflate64: repeat with no first length");
                value = lengths[i - 1];
                repeat = 3 + static_cast<int>(in_.bits(2));
            } else if (sym == 17) {
                repeat = 3 + static_cast<int>(in_.bits(3));
            } else {
                repeat = 11 + static_cast<int>(in_.bits(7));
            }
            // Checked before writing, so a repeat cannot run past the announced lengths.
            if (i + repeat > nlen + ndist) throw Fail("deflate64: too many lengths");
            while (repeat--) lengths[i++] = value;
        }
        // Symbol 256 is the regular way out of codes; without it the block could end only in an
        // error.
        if (lengths[256] == 0) throw Fail("deflate64: no end-of-block code");
        Huffman lit, dist;
        lit.build(lengths.data(), nlen);
        dist.build(lengths.data() + nlen, ndist);
        codes(lit, dist);
    }

    // Held by reference, so the reader must outlive the inflater.
    BitReader& in_;
    std::function<bool(const char*, size_t)> sink_;
    std::array<unsigned char, 1 << 16> window_{};
    std::uint64_t total_ = 0;
    std::vector<char> chunk_;
};

std::uint32_t crc32_update(std::uint32_t crc, const char* data, size_t n) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    // Inverting on entry and on exit cancels out between calls, so a checksum can be continued
    // chunk by chunk, starting from 0.
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) crc = table[(crc ^ static_cast<unsigned char>(data[i])) & 0xff] ^ (crc >> 8);
    return ~crc;
}

// Built from single bytes, so neither the host's byte order nor the alignment of the pointer
// matters.
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const unsigned char* p) { return le16(p) | (static_cast<std::uint32_t>(le16(p + 2)) << 16); }
std::uint64_t le64(const unsigned char* p) { return le32(p) | (static_cast<std::uint64_t>(le32(p + 4)) << 32); }

// True only when all n bytes were read; short reads continue, end of file fails. pread leaves the
// descriptor's offset alone, which the archive reader working on the same descriptor needs.
bool read_at(int fd, std::uint64_t off, void* buf, size_t n) {
    auto* p = static_cast<char*>(buf);
    while (n) {
        ssize_t r = ::pread(fd, p, n, static_cast<off_t>(off));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
        off += static_cast<std::uint64_t>(r);
    }
    return true;
}

}  // namespace

// Maps each name to one slot per entry, filled for enhanced deflate and empty for other methods.
// The map is empty when no entry uses that method or the directory cannot be read; extract_into
// then leaves all entries to libarchive.
CentralDirectory find_deflate64_entries(int fd) {
    CentralDirectory out;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size < 22) return out;
    const off_t end = st.st_size;
    // Covers the 22-byte end record, the longest possible comment and the 20-byte zip64 locator in
    // front of the record.
    const std::uint64_t tail_len = std::min<std::uint64_t>(static_cast<std::uint64_t>(end), 22 + 65535 + 20);
    std::vector<unsigned char> tail(tail_len);
    if (!read_at(fd, static_cast<std::uint64_t>(end) - tail_len, tail.data(), tail_len)) return out;
    size_t eocd = std::string::npos;
    // Searches backwards from the last position where a whole record fits, so the field reads
    // below stay inside tail.
    for (size_t i = tail_len - 22 + 1; i-- > 0;) {
        if (le32(&tail[i]) == 0x06054b50) {
            eocd = i;
            break;
        }
    }
    if (eocd == std::string::npos) return out;
    std::uint64_t count = le16(&tail[eocd + 10]);
    std::uint64_t cd_size = le32(&tail[eocd + 12]);
    std::uint64_t cd_offset = le32(&tail[eocd + 16]);
    // The locator sits directly before the end record and holds the offset of the zip64 record,
    // whose wider values then replace the ones read above.
    if (eocd >= 20 && le32(&tail[eocd - 20]) == 0x07064b50) {  // zip64 locator
        unsigned char z[56];
        if (read_at(fd, le64(&tail[eocd - 20 + 8]), z, sizeof z) && le32(z) == 0x06064b50) {
            count = le64(z + 32);
            cd_size = le64(z + 40);
            cd_offset = le64(z + 48);
        }
    }
    // The size comes from the file, so it is limited to 2 GiB before memory is reserved for it.
    if (cd_size > (std::uint64_t{1} << 31)) return out;
    std::vector<unsigned char> cd(cd_size);
    if (!read_at(fd, cd_offset, cd.data(), cd.size())) return {};

    struct Row {
        std::uint64_t offset;
        std::string name;
        std::optional<Deflate64Entry> entry;
    };
    std::vector<Row> rows;
    bool any = false;
    size_t p = 0;
    for (std::uint64_t i = 0; i < count && p + 46 <= cd.size(); ++i) {
        const unsigned char* h = &cd[p];
        if (le32(h) != 0x02014b50) return {};
        const std::uint16_t flags = le16(h + 8), method = le16(h + 10);
        Deflate64Entry e;
        e.crc32 = le32(h + 16);
        e.compressed_size = le32(h + 20);
        e.uncompressed_size = le32(h + 24);
        const size_t name_len = le16(h + 28), extra_len = le16(h + 30), comment_len = le16(h + 32);
        e.local_header_offset = le32(h + 42);
        e.encrypted = flags & 1;
        // Checks the variable parts before the name and the extra field are read.
        if (p + 46 + name_len + extra_len + comment_len > cd.size()) return {};
        std::string name(reinterpret_cast<const char*>(h + 46), name_len);
        // Zip64 sizes and offset replace the fields that hold all ones, in this order.
        for (size_t x = 0; x + 4 <= extra_len;) {
            const unsigned char* f = h + 46 + name_len + x;
            const size_t id = le16(f), len = le16(f + 2);
            if (id == 1) {
                size_t q = 4;
                // The extra field holds a 64-bit value only for a header field that is all ones,
                // so q moves only when one is taken. If only the header offset is all ones, the
                // first 8 bytes are that offset.
                auto take = [&](std::uint64_t& field, std::uint64_t small) {
                    if (small == 0xffffffffu && q + 8 <= 4 + len) {
                        field = le64(f + q);
                        q += 8;
                    }
                };
                take(e.uncompressed_size, le32(h + 24));
                take(e.compressed_size, le32(h + 20));
                take(e.local_header_offset, le32(h + 42));
            }
            x += 4 + len;
        }
        // Entries with other methods get a row too; without them the count of equal names in
        // extract_into would pick the wrong slot.
        rows.push_back({e.local_header_offset, std::move(name), method == 9 ? std::optional(e) : std::nullopt});
        any = any || method == 9;
        p += 46 + name_len + extra_len + comment_len;
    }
    if (!any) return {};
    // Puts equal names in the order of their data in the file rather than of their directory
    // records.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.offset < b.offset; });
    for (auto& r : rows) out[r.name].push_back(r.entry);
    return out;
}

// Returns an empty string on success. The sink receives data before size and checksum are
// compared, so after an error the caller must discard what was written.
std::string inflate64_entry(int fd, const Deflate64Entry& entry,
                            const std::function<bool(const char*, size_t)>& sink) {
    if (entry.encrypted) return "Encrypted file is unsupported";
    unsigned char local[30];
    if (!read_at(fd, entry.local_header_offset, local, sizeof local) || le32(local) != 0x04034b50) {
        return "deflate64: bad local file header";
    }
    // The name and extra lengths come from the local header, because its extra field may differ in
    // length from the one in the directory.
    std::uint64_t offset = entry.local_header_offset + 30 + le16(local + 26) + le16(local + 28);
    std::uint64_t remaining = entry.compressed_size;
    // Never reads beyond the entry's compressed size. A failed read also returns 0, which
    // BitReader reports as an unexpected end of data.
    BitReader in([&](unsigned char* buf, size_t n) -> size_t {
        const size_t want = static_cast<size_t>(std::min<std::uint64_t>(n, remaining));
        if (want == 0 || !read_at(fd, offset, buf, want)) return 0;
        offset += want;
        remaining -= want;
        return want;
    });
    std::uint32_t crc = 0;
    try {
        Inflater inflater(in, [&](const char* data, size_t n) {
            crc = crc32_update(crc, data, n);
            return sink(data, n);
        });
        const std::uint64_t total = inflater.run();
        if (total != entry.uncompressed_size) return "deflate64: size mismatch";
    } catch (const Fail& e) {
        return e.what();
    }
    if (crc != entry.crc32) return "deflate64: CRC mismatch";
    return {};
}

// Decodes a raw stream held in memory, with no zip headers and no checksum. Output produced before
// an error is dropped.
std::optional<std::string> inflate64(const std::string& compressed) {
    size_t pos = 0;
    BitReader in([&](unsigned char* buf, size_t n) {
        const size_t k = std::min(n, compressed.size() - pos);
        std::memcpy(buf, compressed.data() + pos, k);
        pos += k;
        return k;
    });
    std::string out;
    try {
        Inflater(in, [&](const char* d, size_t n) {
            out.append(d, n);
            return true;
        }).run();
    } catch (const Fail&) {
        return std::nullopt;
    }
    return out;
}

}  // namespace velnor::hotbundle
