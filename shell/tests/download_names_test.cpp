// Names of the page's own downloads in the download folder: the saved-file rules, a taken name
// numbered rather than overwritten.
#include "framework/download_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using velnor::fw::free_download_path;
using velnor::fw::safe_download_name;

// Feeds file names to two functions: one turns any text into a single usable name, the other joins
// that name to a folder and counts upwards while the caller's predicate reports a path as taken.
// No disk is touched, because the predicate only looks in a set.
TEST(DownloadNames, KeepsTheBaseNameSafe) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"a:b?.pdf", "a_b_.pdf"},
        {"", "file"},
        {".", "file"},
        {"..", "file"},
        {"../../etc/passwd", ".._.._etc_passwd"},
        {"x\\y|z*<>\"", "x_y_z____"},
        {std::string("tab\there\nnul") + '\0' + "x", "tab_here_nul_x"},
        {"二维码.png", "二维码.png"},
    };
    for (const auto& c : cases) EXPECT_EQ(safe_download_name(c.in), c.out) << c.in;
}

TEST(DownloadNames, CutsAtTwoHundredCharactersWithoutSplittingOne) {
    std::string wide;
    // The character takes three bytes in UTF-8, so 200 of them make 600 bytes.
    for (int i = 0; i < 250; ++i) wide += "图";
    const std::string cut = safe_download_name(wide);
    EXPECT_EQ(cut.size(), 200u * 3);
    EXPECT_EQ(safe_download_name(std::string(300, 'a')), std::string(200, 'a'));
}

TEST(DownloadNames, NumbersATakenNameBeforeItsExtension) {
    std::set<std::string> taken;
    // Captures the set by reference, so each reassignment below changes the answers.
    const auto is_taken = [&](const std::string& p) { return taken.count(p) > 0; };
    EXPECT_EQ(free_download_path("/home/u/Downloads", "qr.png", is_taken),
              "/home/u/Downloads/qr.png");
    taken = {"/d/qr.png", "/d/qr (1).png"};
    EXPECT_EQ(free_download_path("/d/", "qr.png", is_taken), "/d/qr (2).png");
    taken = {"/d/notes", "/d/.bashrc"};
    EXPECT_EQ(free_download_path("/d", "notes", is_taken), "/d/notes (1)");
    // A leading dot starts no extension, so the number goes last.
    EXPECT_EQ(free_download_path("/d", ".bashrc", is_taken), "/d/.bashrc (1)");
    taken = {"/d/file"};
    // The name becomes "file" first, and only then is it checked.
    EXPECT_EQ(free_download_path("/d", "..", is_taken), "/d/file (1)");
}
