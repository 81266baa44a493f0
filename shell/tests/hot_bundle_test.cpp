// The hot-bundle store on real zip archives written here byte by byte, each entry compressed
// by libarchive's own stream filters, so every method the reader claims is exercised.
#include "hot_bundle.h"
#include "hot_bundle_deflate64.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace velnor::hotbundle;

namespace {

// Drives the hot-bundle store from archive bytes to served pages inside a temporary folder. The
// helpers compress data, wrap it in hand-built zip records and write it into the store; activation
// then checks the digest, extracts and replaces the active folder. Later tests read that folder
// through the version, start URL and scheme functions. Because the archives are made by hand, they
// can hold hostile names, symlinks, wrong checksums and enhanced-deflate streams. The values here
// are the method numbers that go into the zip headers.
enum Method : std::uint16_t { Stored = 0, Deflate = 8, Deflate64 = 9, Bzip2 = 12, Lzma = 14, Zstd = 93, Xz = 95 };

// The CRC-32 that zip stores: the register starts as all ones, takes one table step per byte and
// is inverted at the end, so empty data gives 0.
std::uint32_t crc32(const std::string& data) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            // One step per bit, lowest bit first, which is why the polynomial is in its reflected
            // form.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xffffffffu;
    for (unsigned char b : data) c = table[(c ^ b) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

// One stream of `data` through a libarchive write filter.
std::string filtered(const std::string& data, int (*add_filter)(archive*)) {
    archive* a = archive_write_new();
    // The raw format adds no archive framing, so the output is the filter's stream and nothing
    // else.
    archive_write_set_format_raw(a);
    if (add_filter(a) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(a));
    // The buffer does not grow while writing. The constant leaves room for stream headers when the
    // data is tiny or empty.
    std::string buf(data.size() * 2 + 4096, '\0');
    size_t used = 0;
    archive_write_open_memory(a, buf.data(), buf.size(), &used);
    archive_entry* e = archive_entry_new();
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_pathname(e, "x");
    archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
    archive_write_header(a, e);
    archive_write_data(a, data.data(), data.size());
    archive_entry_free(e);
    archive_write_close(a);
    archive_write_free(a);
    // The count is final only after the close above, which flushes the filter's last bytes.
    buf.resize(used);
    return buf;
}

// Compressed bytes of an entry as the zip method wants them, and its general-purpose flags.
std::pair<std::string, std::uint16_t> compress(const std::string& data, Method m) {
    switch (m) {
        case Stored: return {data, 0};
        // Such entries must bring their own bytes in ZipEntry::packed, which keeps make_zip from
        // calling this function.
        case Deflate64: throw std::logic_error("enhanced deflate streams come from Deflate64Writer");
        case Deflate: {
            // A gzip member without optional fields: 10-byte header, raw deflate, 8-byte trailer.
            std::string gz = filtered(data, archive_write_add_filter_gzip);
            // A set flag would announce optional fields after the tenth byte, and the cut below
            // would then start too early.
            if (static_cast<unsigned char>(gz[3]) != 0) throw std::runtime_error("gzip header flags");
            // 18 is the 10-byte header plus the 8-byte trailer, so a 100-byte member leaves 82
            // bytes of deflate data.
            return {gz.substr(10, gz.size() - 18), 0};
        }
        case Bzip2: return {filtered(data, archive_write_add_filter_bzip2), 0};
        case Zstd: return {filtered(data, archive_write_add_filter_zstd), 0};
        case Xz: return {filtered(data, archive_write_add_filter_xz), 0};
        case Lzma: {
            // .lzma: 5 property bytes, 8-byte size (unknown), then the stream with an end marker.
            // In a zip: encoder version, property size, properties, stream; flag bit 1 = end marker.
            std::string alone = filtered(data, archive_write_add_filter_lzma);
            // The last two bytes are the property size, 5, with the low byte first.
            std::string out{'\x09', '\x14', '\x05', '\x00'};
            out += alone.substr(0, 5);
            // Skips 13 bytes, the 5 property bytes already copied and the 8-byte size, which has
            // no place in the zip form.
            out += alone.substr(13);
            return {out, 0x0002};
        }
    }
    throw std::logic_error("method");
}

// One archive member. The headers take their size and CRC from `data` even when `packed` supplies
// the stored bytes, so a test can make the two disagree.
struct ZipEntry {
    std::string name;
    std::string data;
    Method method = Deflate;
    std::uint32_t unix_mode = 0100644;  // 0120777 makes a symlink whose data is the target
    std::optional<std::string> packed = std::nullopt;  // compressed bytes made elsewhere
};

// Zip numbers are little-endian: 0x5a21 is written as 21 5a.
void put16(std::string& s, std::uint16_t v) {
    s.push_back(static_cast<char>(v & 0xff));
    s.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& s, std::uint32_t v) {
    put16(s, static_cast<std::uint16_t>(v & 0xffff));
    put16(s, static_cast<std::uint16_t>(v >> 16));
}

// Builds the archive in one pass: local headers and data go to `out`, while the matching directory
// records collect in `central` and are appended afterwards with the end record. There are no zip64
// fields, so sizes and offsets must fit 32 bits and the entry count 16.
std::string make_zip(const std::vector<ZipEntry>& entries) {
    std::string out, central;
    for (const auto& e : entries) {
        // Bytes made elsewhere go in untouched with zero flags; otherwise the compressor also says
        // which flags its stream needs.
        auto [packed, flags] = e.packed ? std::pair{*e.packed, std::uint16_t{0}} : compress(e.data, e.method);
        // Taken before the local header is written, because the directory record must point at
        // that header's first byte.
        const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
        // The zip version needed to extract, times ten: 20 means 2.0.
        const std::uint16_t needed = e.method == Stored || e.method == Deflate ? 20 : e.method == Deflate64 ? 21 : 63;
        // Zip checks the unpacked bytes, so the CRC is taken over `data`, not over `packed`.
        const std::uint32_t crc = crc32(e.data);
        put32(out, 0x04034b50);
        put16(out, needed);
        put16(out, flags);
        put16(out, e.method);
        put16(out, 0);       // time
        put16(out, 0x5a21);  // date
        put32(out, crc);
        put32(out, static_cast<std::uint32_t>(packed.size()));
        put32(out, static_cast<std::uint32_t>(e.data.size()));
        put16(out, static_cast<std::uint16_t>(e.name.size()));
        // No extra field, so the entry's data starts right after its name. The corruption test
        // relies on this to find its target.
        put16(out, 0);
        out += e.name;
        out += packed;

        put32(central, 0x02014b50);
        put16(central, 0x0300 | 63);  // made on Unix
        put16(central, needed);
        put16(central, flags);
        put16(central, e.method);
        put16(central, 0);
        put16(central, 0x5a21);
        put32(central, crc);
        put32(central, static_cast<std::uint32_t>(packed.size()));
        put32(central, static_cast<std::uint32_t>(e.data.size()));
        put16(central, static_cast<std::uint16_t>(e.name.size()));
        put16(central, 0);  // extra
        put16(central, 0);  // comment
        put16(central, 0);  // disk
        put16(central, 0);  // internal attributes
        const bool dir = !e.name.empty() && e.name.back() == '/';
        // The upper half of the external attributes holds the Unix mode, which counts because the
        // record says it was made on Unix. A name ending in a slash gets a folder mode whatever
        // the entry asks for.
        put32(central, (dir ? 040755u : e.unix_mode) << 16);
        put32(central, offset);
        central += e.name;
    }
    // Must be read before the directory is appended, since it is where the directory begins.
    const std::uint32_t cd_offset = static_cast<std::uint32_t>(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    // The entry count appears twice, for this disk and for the whole archive; with a single volume
    // both are the same.
    put16(out, static_cast<std::uint16_t>(entries.size()));
    put16(out, static_cast<std::uint16_t>(entries.size()));
    put32(out, static_cast<std::uint32_t>(central.size()));
    put32(out, cd_offset);
    put16(out, 0);
    return out;
}

// Creates the parent folders first and replaces any earlier content.
void write_file(const fs::path& p, const std::string& data) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

// A file that cannot be opened reads as an empty string, so empty content has to be checked by
// other means.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every path below `root`, relative, with a trailing "@" for symlinks.
std::set<std::string> tree(const fs::path& root) {
    std::set<std::string> out;
    // A root that does not exist looks the same as an empty one.
    if (!fs::exists(root)) return out;
    // The iterator does not enter linked folders, so nothing behind a link is listed.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string rel = fs::relative(it->path(), root).string();
        if (it->is_symlink()) rel += "@";
        out.insert(rel);
    }
    return out;
}

// Script-like text that compresses well. The generator's sequence is set by the C++ standard, so
// the same size and seed give the same bytes everywhere; the last word is cut off at `n`.
std::string noise(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    const char* words[] = {"function ", "return ", "const ", "=> ", "{", "}", "\n", "velnor", ";"};
    size_t i = 0;
    while (i < n) {
        const char* w = words[rng() % 9];
        for (; *w && i < n; ++w) s[i++] = *w;
    }
    return s;
}

// An enhanced-deflate stream written token by token with the fixed codes, so it can use what
// plain deflate cannot: lengths above 258 (code 285 with 16 extra bits) and distances above 32 KiB.
class Deflate64Writer {
public:
    // Each call that adds content extends both the coded stream and `data_`, the plain bytes a
    // decoder must return.
    void literal(unsigned char c) {
        lit(c);
        data_.push_back(static_cast<char>(c));
    }
    // Writes a length code, its extra bits, a distance code and its extra bits, then performs the
    // copy on `data_`. The length must be 3 to 65538, and the distance at least 1 and no more than
    // the bytes written so far.
    void match(std::uint32_t len, std::uint32_t dist) {
        static const std::uint32_t lbase[29] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27,
                                                31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
        static const int lextra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
        // Stops at the last entry when no earlier range fits. 258 lies in 227 to 258 and takes
        // code 284 with extra 31; 300 falls through to code 285 with extra 297.
        int i = 0;
        while (i < 28 && !(len >= lbase[i] && len < lbase[i] + (1u << lextra[i]))) ++i;
        lit(257 + i);
        bits(len - lbase[i], lextra[i]);
        int d = 0;
        std::uint32_t base = 1;
        for (;; ++d) {
            // Codes 0 to 3 carry no extra bits; after that every two codes gain one. Code 31
            // starts at 49153 with 14 extra bits, so distance 60000 is sent as 31 plus 10847.
            const int extra = d < 4 ? 0 : (d - 2) / 2;
            if (dist < base + (1u << extra)) {
                rev(static_cast<std::uint32_t>(d), 5);
                bits(dist - base, extra);
                break;
            }
            base += 1u << extra;
        }
        // Copied byte by byte because source and target may overlap: with distance 1 each step
        // reads the byte the previous step appended.
        for (std::uint32_t k = 0; k < len; ++k) data_.push_back(data_[data_.size() - dist]);
    }
    // The header is the last-block bit followed by block type 1, the fixed codes.
    void begin_fixed(bool last) {
        bits(last, 1);
        bits(1, 2);
    }
    void end_block() { lit(256); }
    // Block type 0 holds raw bytes behind a 16-bit length, so one call can carry at most 65535
    // bytes.
    void stored(const std::string& bytes, bool last) {
        bits(last, 1);
        bits(0, 2);
        // The length must start on a byte boundary, so the rest of the header's byte is filled
        // with zeros.
        if (nbits_) bits(0, 8 - nbits_);
        bits(static_cast<std::uint32_t>(bytes.size()), 16);
        // The complement lets a decoder check the length: 18 is 0x0012 and its partner is 0xffed.
        bits(static_cast<std::uint32_t>(~bytes.size() & 0xffff), 16);
        for (unsigned char c : bytes) bits(c, 8);
        data_ += bytes;
    }
    // Adds the unfinished byte, zero-padded at the top, without changing the writer.
    std::string stream() const { return nbits_ ? out_ + static_cast<char>(acc_) : out_; }
    const std::string& data() const { return data_; }

private:
    // Packs values lowest bit first, filling each byte from its low end. Header fields and extra
    // bits use this order directly.
    void bits(std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) {
            acc_ |= ((v >> i) & 1u) << nbits_;
            if (++nbits_ == 8) {
                out_.push_back(static_cast<char>(acc_));
                acc_ = 0;
                nbits_ = 0;
            }
        }
    }
    // Huffman codes travel highest bit first, the opposite of every other field, so they are sent
    // one bit at a time.
    void rev(std::uint32_t code, int n) {
        for (int i = n - 1; i >= 0; --i) bits((code >> i) & 1u, 1);
    }
    // The fixed literal and length code: 'A' (65) becomes 0x71 in 8 bits, the end mark 256 becomes
    // 0 in 7 bits, and 285 becomes 0xc5 in 8 bits.
    void lit(int sym) {
        if (sym < 144) rev(0x30 + sym, 8);
        else if (sym < 256) rev(0x190 + sym - 144, 9);
        else if (sym < 280) rev(sym - 256, 7);
        else rev(0xc0 + sym - 280, 8);
    }
    std::string out_, data_;
    // Holds the 0 to 7 bits that do not yet fill a byte; `nbits_` says how many there are.
    std::uint32_t acc_ = 0;
    int nbits_ = 0;
};

// Makes a stream of two blocks, fixed codes and then stored, that plain deflate could not express.
// The stored block also tests the realignment after a block that may end in mid-byte.
Deflate64Writer far_and_long_matches() {
    Deflate64Writer w;
    w.begin_fixed(false);
    std::mt19937 rng(9);
    // 70000 bytes give the distances below something to reach back into. They are random, so a
    // copy from a wrong distance would show.
    for (int i = 0; i < 70000; ++i) w.literal(static_cast<unsigned char>(rng()));
    w.match(40000, 60000);  // distance code 31, length code 285
    w.match(300, 40000);    // distance code 30
    for (unsigned char c : std::string("tail")) w.literal(c);
    // Distance 3 repeats "ail" 86 times.
    w.match(258, 3);     // code 284 reaches 258 here
    // 65538 is 3 plus 65535, with all 16 extra bits set.
    w.match(65538, 1);   // the longest length
    w.end_block();
    w.stored("stored block after", true);
    return w;
}

// Gives each test its own folder, named after the process and the test, with the store two levels
// down so that escapes from it can be seen.
class HotBundleTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("velnor-hb-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        store = root / "cache" / "hot-bundle";
        fs::create_directories(store);
    }
    void TearDown() override { fs::remove_all(root); }

    // Writes the archive into the store and activates it with its true checksum.
    Result activate_zip(const std::string& bytes, const std::string& version,
                        const std::string& file = "bundle.zip") {
        const fs::path zip = store / file;
        write_file(zip, bytes);
        // The digest is computed from the file just written, so it matches even for broken
        // content, and failures come from the later steps. The archive stays in the store.
        return activate(store, zip.string(), version, file_sha256(zip));
    }

    fs::path root, store;
};

// A complete bundle, with a folder entry of its own ahead of the files in it.
const std::vector<ZipEntry> kBundle = {
    {"index.html", "<!doctype html><title>b</title><script src=\"/assets/app.js\"></script>", Deflate},
    {"assets/", "", Stored},
    {"assets/app.js", noise(200000, 1), Deflate},
    {"assets/app.css", "body{color:red}", Stored},
};

// Runs one activation per method in the same store, so each round also replaces the previous
// bundle.
TEST_F(HotBundleTest, ExtractsEveryCompressionMethodTheReaderSupports) {
    struct Case {
        const char* label;
        Method method;
    };
    for (const Case& c : {Case{"stored", Stored}, Case{"deflate", Deflate}, Case{"bzip2", Bzip2},
                          Case{"lzma", Lzma}, Case{"xz", Xz}, Case{"zstd", Zstd}}) {
        SCOPED_TRACE(c.label);
        const std::string small = "<html>" + std::string(c.label) + "</html>";
        const std::string big = noise(300000, static_cast<unsigned>(c.method));
        Result r = activate_zip(make_zip({{"index.html", small, c.method},
                                          {"assets/big.js", big, c.method},
                                          {"assets/empty.txt", "", c.method}}),
                                c.label);
        ASSERT_TRUE(r.ok) << r.text;
        EXPECT_EQ(r.text, std::string("Bundle ") + c.label + " 已激活");
        EXPECT_EQ(read_file(store / "active" / "index.html"), small);
        EXPECT_EQ(read_file(store / "active" / "assets" / "big.js"), big);
        // read_file cannot tell an empty file from an absent one, so existence and size are
        // checked separately.
        EXPECT_TRUE(fs::is_regular_file(store / "active" / "assets" / "empty.txt"));
        EXPECT_EQ(fs::file_size(store / "active" / "assets" / "empty.txt"), 0u);
        EXPECT_EQ(bundle_info(store), std::optional<std::string>(c.label));
        EXPECT_FALSE(fs::exists(store / "staging"));
    }
}

TEST_F(HotBundleTest, EntryNamesAreConfinedToTheBundleFolder) {
    const std::vector<ZipEntry> entries = {
        {"index.html", "ok", Deflate},
        {"assets\\js\\app.js", "backslashes", Deflate},  // folders written the Windows way
        {"../escape.txt", "x", Deflate},
        {"assets/../../escape2.txt", "x", Deflate},
        {"..\\escape3.txt", "x", Deflate},
        {"/abs.txt", "x", Deflate},
        {"\\abs2.txt", "x", Deflate},
        {"\\\\server\\share\\unc.txt", "x", Deflate},
        {"assets/a..b.js", "two dots in a file name", Deflate},
        {"assets/..hidden", "x", Deflate},
        {"C:\\win\\drive.txt", "drive letter", Deflate},
        {"C:/win2/drive.txt", "drive letter", Deflate},
        {"./dot.txt", "dot", Deflate},
        {".", "the folder itself", Deflate},
    };
    // Refused names do not fail the activation; their entries are left out. Names with two dots
    // anywhere are among them, even the harmless "a..b.js".
    Result r = activate_zip(make_zip(entries), "1.0.0");
    ASSERT_TRUE(r.ok) << r.text;
    // A drive letter is only a folder name here; it stays below the bundle folder.
    EXPECT_EQ(tree(store / "active"),
              (std::set<std::string>{".bundle-version", "index.html", "assets", "assets/js",
                                     "assets/js/app.js", "C:", "C:/win", "C:/win/drive.txt", "C:/win2",
                                     "C:/win2/drive.txt", "dot.txt"}));
    EXPECT_EQ(read_file(store / "active" / "assets" / "js" / "app.js"), "backslashes");
    // Nothing appeared beside the store or above it.
    std::set<std::string> elsewhere;
    // Paths under the active folder were compared above. What remains must be just the store's own
    // folders and the archive.
    for (const auto& p : tree(root)) {
        if (p.rfind("cache/hot-bundle/active/", 0) != 0) elsewhere.insert(p);
    }
    EXPECT_EQ(elsewhere, (std::set<std::string>{"cache", "cache/hot-bundle", "cache/hot-bundle/bundle.zip",
                                                "cache/hot-bundle/active"}));
}

TEST_F(HotBundleTest, SymlinkEntriesNeverBecomeLinks) {
    const fs::path outside = root / "outside";
    fs::create_directories(outside);
    // The mode marks these entries as links and their data is the target, yet they must come out
    // as ordinary files.
    Result r = activate_zip(make_zip({{"link", outside.string(), Stored, 0120777},
                                      {"rel", "../../..", Stored, 0120777},
                                      {"index.html", "ok", Deflate}}),
                            "v");
    ASSERT_TRUE(r.ok) << r.text;
    // symlink_status does not follow links, so a link would be reported as one here.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(store / "active" / "link")));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(store / "active" / "rel")));

    // A later entry below the link's name must not land in the link's target, whatever the
    // outcome of the activation.
    activate_zip(make_zip({{"link", outside.string(), Stored, 0120777},
                           {"link/payload.txt", "through the link", Deflate},
                           {"rel", "../../..", Stored, 0120777},
                           {"rel/payload2.txt", "through the link", Deflate}}),
                 "w", "links.zip");
    EXPECT_TRUE(tree(outside).empty());
    // From the active or staging folder, "../../.." leads to `root`, where a followed link would
    // have put the file.
    EXPECT_FALSE(fs::exists(root / "payload2.txt"));
    EXPECT_FALSE(fs::exists(root / "cache" / "payload2.txt"));
    // Whether the activation succeeded or not, neither folder may hold a link; one that does not
    // exist passes as empty.
    for (const fs::path& dir : {store / "active", store / "staging"}) {
        for (const auto& p : tree(dir)) EXPECT_EQ(p.find('@'), std::string::npos) << p;
    }
}

TEST_F(HotBundleTest, StoreBehindALinkedFolderStillExtracts) {
    // User cache folders are often reached through a link (a moved home folder).
    fs::create_directories(root / "real");
    fs::create_directory_symlink(root / "real", root / "linked");
    // Redirects the fixture, so activate_zip works through the link.
    store = root / "linked" / "hot-bundle";
    fs::create_directories(store);
    Result r = activate_zip(make_zip(kBundle), "linked");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_TRUE(fs::exists(root / "real" / "hot-bundle" / "active" / "assets" / "app.js"));
}

TEST_F(HotBundleTest, MissingArchiveChangesNothing) {
    write_file(store / "staging" / "partial.js", "left from before");
    const std::string missing = (store / "bundle-9.zip").string();
    // The digest is well-formed, so it is the absent file that gets reported.
    Result r = activate(store, missing, "9", std::string(64, 'a'));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "ZIP 文件不存在: " + missing);
    // The refusal must come before staging is cleared, which this leftover file shows.
    EXPECT_EQ(read_file(store / "staging" / "partial.js"), "left from before");
}

TEST_F(HotBundleTest, ChecksumRefusalsLeaveTheDiskAlone) {
    ASSERT_TRUE(activate_zip(make_zip(kBundle), "old").ok);
    // Written after the first activation, because a successful one removes the staging folder.
    write_file(store / "staging" / "partial.js", "left from before");
    const fs::path zip = store / "bundle-new.zip";
    write_file(zip, make_zip({{"index.html", "new", Deflate}}));
    const std::string good = *file_sha256(zip);
    // The same digest in capitals is refused too, as the comparison is exact.
    std::string upper = good;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string wrong = good;
    // Changes one digit, whatever the digest happens to be.
    wrong[0] = wrong[0] == '0' ? '1' : '0';

    const std::vector<std::pair<const char*, std::optional<std::string>>> cases = {
        {"absent", std::nullopt},     {"empty", std::string()},
        {"mismatch", wrong},          {"uppercase", upper},
        {"short", good.substr(0, 63)}, {"padded", " " + good},
        {"long", good + "0"},          {"not hex", std::string(64, 'g')},
    };
    for (const auto& [label, sum] : cases) {
        SCOPED_TRACE(label);
        Result r = activate(store, zip.string(), "new", sum);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.text, "ZIP 校验和不匹配: " + zip.string());
        EXPECT_EQ(bundle_info(store), std::optional<std::string>("old"));
        EXPECT_EQ(read_file(store / "staging" / "partial.js"), "left from before");
        EXPECT_EQ(read_file(store / "active" / "assets" / "app.css"), "body{color:red}");
    }
    // The same archive is accepted with its true digest, so the refusals above were about the
    // checksum alone.
    EXPECT_TRUE(activate(store, zip.string(), "new", good).ok);
    EXPECT_EQ(read_file(store / "active" / "index.html"), "new");
}

TEST_F(HotBundleTest, DigestIsLowercaseSha256OfTheFile) {
    write_file(root / "abc", "abc");
    EXPECT_EQ(file_sha256(root / "abc"),
              std::optional<std::string>("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    // An unreadable path gives no value rather than the digest of nothing.
    EXPECT_EQ(file_sha256(root / "none"), std::nullopt);
}

TEST_F(HotBundleTest, NonZipFailsLeavingNoStagingAndKeepsActive) {
    ASSERT_TRUE(activate_zip(make_zip(kBundle), "old").ok);
    write_file(store / "staging" / "partial.js", "left from before");
    // The checksum is right here, so the failure comes from reading the archive. Unlike a checksum
    // refusal, it also clears what was already in staging.
    Result r = activate_zip("this is not a zip archive, just text\n", "bad", "bad.zip");
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.text.empty());
    EXPECT_FALSE(fs::exists(store / "staging"));
    EXPECT_EQ(bundle_info(store), std::optional<std::string>("old"));
    EXPECT_TRUE(fs::exists(store / "active" / "assets" / "app.js"));
}

TEST_F(HotBundleTest, CorruptEntryFailsWithTheReaderTextAndKeepsActive) {
    ASSERT_TRUE(activate_zip(make_zip(kBundle), "old").ok);
    // A good entry first: it is extracted before the corrupt one fails, and must not stay.
    std::string bytes = make_zip(
        {{"assets/first.js", "extracted first", Deflate}, {"index.html", noise(5000, 7), Deflate}});
    // The first match is the local header, since the directory comes last in the archive; 10 is
    // the length of the name.
    const size_t data = bytes.find("index.html") + 10;  // the second entry's data
    // Damages 140 bytes inside the compressed data and leaves the headers intact.
    for (size_t i = data + 30; i < data + 170; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
    Result r = activate_zip(bytes, "broken", "broken.zip");
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.text.empty());
    EXPECT_EQ(bundle_info(store), std::optional<std::string>("old"));
    EXPECT_FALSE(fs::exists(store / "staging"));
    EXPECT_FALSE(fs::exists(store / "active" / "assets" / "first.js"));
}

TEST_F(HotBundleTest, SecondActivationOfTheSameVersionReplacesEverything) {
    ASSERT_TRUE(activate_zip(make_zip(kBundle), "2.0.0").ok);
    Result r = activate_zip(make_zip({{"index.html", "second", Deflate}}), "2.0.0", "again.zip");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text, "Bundle 2.0.0 已激活");
    // The first bundle's assets are gone: an activation replaces the folder and does not merge
    // into it.
    EXPECT_EQ(tree(store / "active"), (std::set<std::string>{".bundle-version", "index.html"}));
    EXPECT_EQ(read_file(store / "active" / ".bundle-version"), "2.0.0");
    // The downloaded archives stay.
    EXPECT_TRUE(fs::exists(store / "bundle.zip"));
    EXPECT_TRUE(fs::exists(store / "again.zip"));
}

TEST_F(HotBundleTest, VersionIsKeptAsFreeTextByteForByte) {
    // "../x" shows that the version is kept as text and not used as a path; the others show that
    // surrounding white space survives.
    for (const std::string& v : {std::string(" 1.2.3 \n"), std::string("版本 七"), std::string("../x"),
                                std::string("a\tb\r\n")}) {
        ASSERT_TRUE(activate_zip(make_zip({{"index.html", "x", Stored}}), v).ok);
        EXPECT_EQ(bundle_info(store), std::optional<std::string>(v));
        EXPECT_EQ(read_file(store / "active" / ".bundle-version"), v);
    }
}

TEST_F(HotBundleTest, BundleInfoIsNullWithoutAReadableUtf8Version) {
    EXPECT_EQ(bundle_info(store), std::nullopt);
    fs::create_directories(store / "active");
    EXPECT_EQ(bundle_info(store), std::nullopt);
    // Four bytes, the first two of which cannot occur in UTF-8.
    write_file(store / "active" / ".bundle-version", std::string("\xff\xfe v", 4));
    EXPECT_EQ(bundle_info(store), std::nullopt);
    write_file(store / "active" / ".bundle-version", "");
    // An empty version file is still valid text, so the answer is an empty string and not null.
    EXPECT_EQ(bundle_info(store), std::optional<std::string>(""));
}

TEST_F(HotBundleTest, RollbackRemovesOnlyTheActiveBundle) {
    write_file(store / "staging" / "partial.js", "x");
    Result r = rollback(store);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.text, "已是内置 Bundle");
    EXPECT_TRUE(fs::exists(store / "staging" / "partial.js"));

    ASSERT_TRUE(activate_zip(make_zip(kBundle), "3").ok);
    // Written again because the activation above removed the staging folder.
    write_file(store / "staging" / "partial.js", "x");
    r = rollback(store);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.text, "已回退到内置 Bundle");
    EXPECT_FALSE(fs::exists(store / "active"));
    EXPECT_EQ(bundle_info(store), std::nullopt);
    EXPECT_TRUE(fs::exists(store / "staging" / "partial.js"));
    EXPECT_TRUE(fs::exists(store / "bundle.zip"));
    // Rolling back twice is no error; only the text differs.
    EXPECT_EQ(rollback(store).text, "已是内置 Bundle");
}

TEST_F(HotBundleTest, CacheDirIsCreatedWithItsParents) {
    const fs::path deep = root / "new" / "cache" / "hot-bundle";
    EXPECT_EQ(bundle_cache_dir(deep), deep.string());
    EXPECT_TRUE(fs::is_directory(deep));
    // Calling it again for an existing folder gives the same answer.
    EXPECT_EQ(bundle_cache_dir(deep), deep.string());
}

TEST_F(HotBundleTest, StartUrlNeedsBothVersionAndIndex) {
    EXPECT_EQ(hot_bundle_start_url(store), std::nullopt);
    // A bundle without an index page can be activated but is not offered as a start page.
    ASSERT_TRUE(activate_zip(make_zip({{"assets/app.js", "x", Stored}}), "no-index").ok);
    EXPECT_EQ(hot_bundle_start_url(store), std::nullopt);
    ASSERT_TRUE(activate_zip(make_zip(kBundle), "full").ok);
    EXPECT_EQ(hot_bundle_start_url(store), std::optional<std::string>("hotbundle://localhost/index.html"));
    // The index page is still there, yet without the version file the URL is withdrawn.
    fs::remove(store / "active" / ".bundle-version");
    EXPECT_EQ(hot_bundle_start_url(store), std::nullopt);
}

// Writes the active folder directly instead of activating an archive, which allows links that
// extraction would not create.
class HotBundleSchemeTest : public HotBundleTest {
protected:
    void SetUp() override {
        HotBundleTest::SetUp();
        active = store / "active";
        write_file(active / "index.html", "<html>home</html>");
        write_file(active / "assets" / "app.js", "console.log(1)");
        write_file(active / "assets" / "style.css", "a{}");
        write_file(active / "assets" / "logo.svg", "<svg/>");
        write_file(active / "my%20file.txt", "escaped name");
        write_file(active / "data.bin.unknownext", "u");
        write_file(active / "LICENSE", "l");
        write_file(store / "secret.txt", "outside the bundle");
        // One link leaves the bundle and must not be served; the next stays inside and is.
        fs::create_symlink(store / "secret.txt", active / "leak.txt");
        fs::create_symlink(active / "index.html", active / "alias.html");
    }
    fs::path active;
};

TEST_F(HotBundleSchemeTest, AnswersByPath) {
    struct Case {
        const char* uri;
        int status;
        std::optional<std::string> type;
        std::string body;
    };
    // The query is dropped before the lookup, the host does not matter and a bare path works too.
    // Folders answer 500, while absent files and paths with ".." answer 404, even when the path
    // would end inside the bundle. Errors carry neither type nor body.
    const Case cases[] = {
        {"hotbundle://localhost/index.html", 200, "text/html", "<html>home</html>"},
        {"hotbundle://localhost/index.html?v=2&x=/../secret.txt", 200, "text/html", "<html>home</html>"},
        {"/index.html", 200, "text/html", "<html>home</html>"},
        {"hotbundle://any-host/assets/app.js", 200, "text/javascript", "console.log(1)"},
        {"hotbundle://localhost/assets/style.css", 200, "text/css", "a{}"},
        {"hotbundle://localhost/assets/logo.svg", 200, "image/svg+xml", "<svg/>"},
        {"hotbundle://localhost/data.bin.unknownext", 200, "application/octet-stream", "u"},
        {"hotbundle://localhost/LICENSE", 200, "application/octet-stream", "l"},
        {"hotbundle://localhost/alias.html", 200, "text/html", "<html>home</html>"},
        // Looked up literally: the escape is three characters of the file name.
        {"hotbundle://localhost/my%20file.txt", 200, "text/plain", "escaped name"},
        {"hotbundle://localhost/missing.js", 404, std::nullopt, ""},
        {"hotbundle://localhost/assets/missing.js?x=1", 404, std::nullopt, ""},
        // The folder itself and sub-folders: there is no index file.
        {"hotbundle://localhost/", 500, std::nullopt, ""},
        {"hotbundle://localhost", 500, std::nullopt, ""},
        {"hotbundle://localhost/assets", 500, std::nullopt, ""},
        {"hotbundle://localhost/assets/", 500, std::nullopt, ""},
        // Never outside the folder.
        {"hotbundle://localhost/../secret.txt", 404, std::nullopt, ""},
        {"hotbundle://localhost/assets/../../secret.txt", 404, std::nullopt, ""},
        {"hotbundle://localhost/assets/../index.html", 404, std::nullopt, ""},
        {"hotbundle://localhost//etc/passwd", 404, std::nullopt, ""},
        {"hotbundle://localhost/leak.txt", 404, std::nullopt, ""},
        {"hotbundle://localhost/%2e%2e/secret.txt", 404, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        HotBundleResponse res = serve_hot_bundle(c.uri, active);
        EXPECT_EQ(res.status, c.status);
        EXPECT_EQ(res.content_type, c.type);
        EXPECT_EQ(res.body, c.body);
    }
}

TEST_F(HotBundleSchemeTest, NoActiveFolderIsNotFound) {
    fs::remove_all(active);
    EXPECT_EQ(serve_hot_bundle("hotbundle://localhost/index.html", active).status, 404);
    // The same address answers 500 while the folder exists.
    EXPECT_EQ(serve_hot_bundle("hotbundle://localhost/", active).status, 404);
}

TEST(Deflate64, DecodesWhatPlainDeflateCannotExpress) {
    const Deflate64Writer w = far_and_long_matches();
    EXPECT_EQ(inflate64(w.stream()), std::optional<std::string>(w.data()));
    // Dynamic-code blocks are shared with plain deflate; zlib's output decodes the same when it
    // uses no 258-byte match.
    const std::string text = noise(100000, 3);
    const std::string gz = filtered(text, archive_write_add_filter_gzip);
    // The slice removes the gzip header and trailer. A 258-byte match would break the comparison,
    // because code 285 has no extra bits in plain deflate and 16 in the enhanced form.
    EXPECT_EQ(inflate64(gz.substr(10, gz.size() - 18)), std::optional<std::string>(text));
    // Broken streams are refused rather than guessed at.
    std::string cut = w.stream();
    cut.resize(cut.size() / 2);
    // Half a stream ends before its final block, so no partial result is returned.
    EXPECT_EQ(inflate64(cut), std::nullopt);
    // The low bit marks the last block and the next two are both set, a type that deflate leaves
    // undefined.
    EXPECT_EQ(inflate64(std::string("\x07", 1)), std::nullopt);  // block type 3
}

TEST_F(HotBundleTest, ExtractsEnhancedDeflateEntries) {
    const Deflate64Writer w = far_and_long_matches();
    Deflate64Writer small;
    small.begin_fixed(true);
    for (unsigned char c : std::string("<html>64</html>")) small.literal(c);
    small.end_block();
    // The last entry has a valid stream but a refused name, so it is left out without failing the
    // rest.
    Result r = activate_zip(make_zip({{"index.html", small.data(), Deflate64, 0100644, small.stream()},
                                      {"assets/plain.js", "plain", Deflate},
                                      {"assets/big.bin", w.data(), Deflate64, 0100644, w.stream()},
                                      {"../skipped", w.data(), Deflate64, 0100644, w.stream()}}),
                            "d64");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(read_file(store / "active" / "index.html"), "<html>64</html>");
    EXPECT_EQ(read_file(store / "active" / "assets" / "plain.js"), "plain");
    EXPECT_EQ(read_file(store / "active" / "assets" / "big.bin"), w.data());

    // A stored CRC that does not match the bytes fails the activation.
    std::string bytes = make_zip({{"index.html", small.data() + "x", Deflate64, 0100644, small.stream()}});
    // The headers were computed from one byte more than the stream holds, so the size differs as
    // well as the CRC.
    Result bad = activate_zip(bytes, "bad-crc", "bad.zip");
    EXPECT_FALSE(bad.ok);
    // The failed activation leaves the earlier bundle in place.
    EXPECT_EQ(bundle_info(store), std::optional<std::string>("d64"));
}

}  // namespace
