/*
 * Chains two WebKit signals: a download starting in the context gets a handler that makes the
 * folder, picks a free name and gives WebKit the destination as a URI. Downloads started before
 * route_page_downloads is called are not routed.
 */
#include "framework/gtk/downloads_gtk.h"

#include <glib/gstdio.h>

#include <string>

#include "framework/download_names.h"

namespace velnor::fw::gtk {

namespace {

std::string download_folder() {
    const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    // GLib owns this string and returns null when no such folder is configured; the fallback built
    // below is ours to free.
    if (special && *special) return special;
    gchar* fallback = g_build_filename(g_get_home_dir(), "Downloads", nullptr);
    std::string out = fallback;
    g_free(fallback);
    return out;
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
    const std::string folder = download_folder();
    // The mode applies only to folders created here; an existing one keeps its own.
    g_mkdir_with_parents(folder.c_str(), 0700);
    const std::string path = free_download_path(
        folder, suggested ? suggested : "",
        [](const std::string& p) { return g_file_test(p.c_str(), G_FILE_TEST_EXISTS) != FALSE; });
    // Null if the path is not absolute, for instance.
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri) {
        webkit_download_cancel(download);
        return TRUE;
    }
    // A file that appears under the chosen name meanwhile is not overwritten: the download fails.
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, uri);
    g_free(uri);
    return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

}  // namespace

void route_page_downloads(WebKitWebContext* context) {
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace velnor::fw::gtk
