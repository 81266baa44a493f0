// Hot-bundle activation against `unzip -o` of the same archive into an empty folder.
// Builds a web-build-like bundle of about 20 MB in a few hundred files (text that compresses and
// media that does not), zips it with deflate, then alternates the two for several rounds and
// prints the median of each and their ratio (activation / unzip; target: at most 1.0).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "hot_bundle.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Turns the wait status into the command's exit code, or -1 when the shell did not exit normally,
// so callers can treat everything but 0 as a failure.
int run(const std::string& cmd) {
    int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

void write(const fs::path& p, const std::string& data) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

// Appends random words until the text is at least `n` long and then cuts the last one short. The
// exact length matters because `main` adds `n` to its total without looking at the file.
std::string text_of(size_t n, std::mt19937& rng) {
    static const char* words[] = {"function ", "return ", "const ", "=> ", "{", "}", "\n", "import ",
                                  "export ", "this.", "velnor", ";", "(", ")", "true", "null", "0x",
                                  "useStore", "computed", "watch", "'a'", "[]"};
    std::string s;
    s.reserve(n);
    while (s.size() < n) s += words[rng() % (sizeof words / sizeof *words)];
    s.resize(n);
    return s;
}

// Keeps the low eight bits of one generator draw per byte. Such data has no repeats worth coding,
// so deflate gains almost nothing on it.
std::string bytes_of(size_t n, std::mt19937& rng) {
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

// Takes its own copy, so sorting leaves the caller's samples in order. The list must not be empty;
// an even count gives the upper middle value, so four samples return the third smallest.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // `atoi` gives 0 for text that is no number and `max` lifts it to 1, so `median` gets at least
    // one sample.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const fs::path work = fs::temp_directory_path() / ("velnor-bench-bundle-" + std::to_string(::getpid()));
    fs::remove_all(work);
    const fs::path src = work / "src", store = work / "hot-bundle", zip = store / "bundle-bench.zip";

    // About 20 MB: 300 script and style files (~12 MB of text) and 60 media files (~8 MB).
    std::mt19937 rng(42);
    size_t total = 0;
    write(src / "index.html", "<!doctype html><div id=app></div><script type=module src=/assets/index.js></script>");
    for (int i = 0; i < 300; ++i) {
        // Sizes run from 20000 to 59999 bytes, about 40000 on average, which over 300 files makes
        // the 12 MB.
        const size_t n = 20000 + rng() % 40000;
        const char* ext = i % 5 == 0 ? ".css" : ".js";
        write(src / "assets" / ("chunk-" + std::to_string(i) + ext), text_of(n, rng));
        total += n;
    }
    for (int i = 0; i < 60; ++i) {
        const size_t n = 100000 + rng() % 70000;
        write(src / "media" / ("image-" + std::to_string(i) + ".png"), bytes_of(n, rng));
        total += n;
    }
    fs::create_directories(store);
    // Zipping from inside `src` keeps entry names relative, with `index.html` at the archive's
    // root.
    if (run("cd '" + src.string() + "' && zip -q -r -6 '" + zip.string() + "' .") != 0) {
        std::fprintf(stderr, "zip failed\n");
        return 1;
    }
    // Computed once, outside the timed span, and passed to each activation.
    const auto sum = velnor::hotbundle::file_sha256(zip);
    std::printf("bundle: %zu files, %.1f MB of content, archive %.1f MB\n", size_t{361},
                static_cast<double>(total) / 1e6, static_cast<double>(fs::file_size(zip)) / 1e6);

    std::vector<double> ours, reference;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = Clock::now();
        auto res = velnor::hotbundle::activate(store, zip.string(), "bench", sum);
        auto t1 = Clock::now();
        if (!res.ok) {
            std::fprintf(stderr, "activation failed: %s\n", res.text.c_str());
            return 1;
        }
        ours.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());

        const fs::path out = work / ("unzip-" + std::to_string(r));
        fs::create_directories(out);
        // The clock starts after the folder exists, so the reference time covers the shell, the
        // `unzip` process and the extraction, but not the folder's creation or removal.
        t0 = Clock::now();
        if (run("unzip -o -q '" + zip.string() + "' -d '" + out.string() + "'") != 0) {
            std::fprintf(stderr, "unzip failed\n");
            return 1;
        }
        t1 = Clock::now();
        reference.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        fs::remove_all(out);
    }
    const double a = median(ours), u = median(reference);
    std::printf("activation (checksum, extract, swap): median %.1f ms over %d rounds\n", a, rounds);
    std::printf("unzip -o into an empty folder:        median %.1f ms over %d rounds\n", u, rounds);
    // The verdict compares the unrounded medians: 100.4 ms against 100.0 ms prints 1.00 and still
    // says SLOWER.
    std::printf("ratio activation/unzip: %.2f (target <= 1.00) %s\n", a / u, a <= u ? "OK" : "SLOWER");
    fs::remove_all(work);
    return 0;
}
