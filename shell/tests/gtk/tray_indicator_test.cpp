// The AppIndicator tray on a real display (Xvfb): icon, label, title and menu as drawn.
#include "framework/gtk/tray_indicator.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tray.h"

using namespace velnor;

namespace {

// Builds the tray through its public set-up and sync calls, then reads back from the AppIndicator
// object what a desktop would draw. Activating a menu item stands in for a click: it ends either
// in the recording sink declared here or in the quit callback. The sink and the callback's
// captures must outlive the tray, so the tests declare them first.
struct Events : fw::EventSink {
    std::vector<std::pair<std::string, fw::Json>> sent;
    void emit(const std::string& e, const fw::Json& p) override { sent.emplace_back(e, p); }
};

// Lists the menu's direct children in order, or nothing when there is no menu. The widgets are
// borrowed, so fetch them again after a sync rather than keeping them.
std::vector<GtkWidget*> items_of(AppIndicator* ind) {
    std::vector<GtkWidget*> out;
    GtkMenu* menu = app_indicator_get_menu(ind);
    if (!menu) return out;
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* l = children; l; l = l->next) out.push_back(GTK_WIDGET(l->data));
    g_list_free(children);
    return out;
}

// Folds the kind, the enabled state and the text into one string, so a whole menu can be compared
// at once; a disabled "alice" reads "(off) alice". Separators are tested first because they are
// menu items too.
std::string text_of(GtkWidget* w) {
    if (GTK_IS_SEPARATOR_MENU_ITEM(w)) return "---";
    const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(w));
    return std::string(gtk_widget_get_sensitive(w) ? "" : "(off) ") + (label ? label : "");
}

class TrayIndicator : public ::testing::Test {
protected:
    // The checking form of init returns false without a display, where gtk_init would end the
    // process.
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }
};

TEST_F(TrayIndicator, SetUpDrawsTheDefaultStateAndShowEmits) {
    Events events;
    int quits = 0;
    auto tray = setup_tray(create_indicator_tray, events, [&] { ++quits; });
    AppIndicator* ind = indicator_of(*tray);
    ASSERT_NE(ind, nullptr);
    EXPECT_STREQ(app_indicator_get_id(ind), "velnor-main-tray");
    EXPECT_STREQ(app_indicator_get_title(ind), "Velnor");
    const char* label = app_indicator_get_label(ind);
    EXPECT_TRUE(label == nullptr || std::string(label).empty());
    EXPECT_EQ(app_indicator_get_status(ind), APP_INDICATOR_STATUS_ACTIVE);

    // The icon file the indicator points at is the 512 x 512 brand image.
    const std::string icon = std::string(app_indicator_get_icon_theme_path(ind)) + "/" +
                             app_indicator_get_icon(ind) + ".png";
    GError* err = nullptr;
    GdkPixbuf* pb = gdk_pixbuf_new_from_file(icon.c_str(), &err);
    // On failure the pixbuf is null and the loader's message explains why.
    ASSERT_NE(pb, nullptr) << (err ? err->message : "");
    EXPECT_EQ(gdk_pixbuf_get_width(pb), 512);
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(pb));
    g_object_unref(pb);

    auto items = items_of(ind);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(text_of(items[0]), "Show");
    EXPECT_EQ(text_of(items[1]), "Quit");
    // The secondary target is what a middle click on the icon activates.
    EXPECT_EQ(app_indicator_get_secondary_activate_target(ind), items[0]);

    // The signal runs its handlers before returning, so the event can be checked on the next line.
    gtk_menu_item_activate(GTK_MENU_ITEM(items[0]));
    ASSERT_EQ(events.sent.size(), 1u);
    EXPECT_EQ(events.sent[0].first, "tray-action");
    EXPECT_EQ(events.sent[0].second, fw::Json("show"));
    gtk_menu_item_activate(GTK_MENU_ITEM(items[1]));
    EXPECT_EQ(quits, 1);
    // Quit goes through the callback alone and adds no event.
    EXPECT_EQ(events.sent.size(), 1u);
}

TEST_F(TrayIndicator, SyncReplacesLabelTitleAndMenu) {
    Events events;
    auto tray = setup_tray(create_indicator_tray, events, [] {});
    AppIndicator* ind = indicator_of(*tray);
    ASSERT_NE(ind, nullptr);

    // A count of 120 is drawn as "99+", while the 7 further down is drawn as it is.
    ASSERT_EQ(sync_tray_state(tray.get(), {"Orvane - alice", std::string("alice"), "显示窗口", "退出", 120}), "");
    EXPECT_STREQ(app_indicator_get_title(ind), "Orvane - alice");
    EXPECT_STREQ(app_indicator_get_label(ind), "99+");
    std::vector<std::string> texts;
    for (GtkWidget* w : items_of(ind)) texts.push_back(text_of(w));
    EXPECT_EQ(texts, (std::vector<std::string>{"(off) alice", "---", "显示窗口", "退出"}));

    // Without a user name both the name row and its separator go, from four items to two.
    ASSERT_EQ(sync_tray_state(tray.get(), {"", std::nullopt, "Show", "Quit", 7}), "");
    EXPECT_STREQ(app_indicator_get_label(ind), "7");
    EXPECT_EQ(items_of(ind).size(), 2u);
    // The rebuilt "Show" item must still be connected to the sink.
    gtk_menu_item_activate(GTK_MENU_ITEM(items_of(ind)[0]));
    EXPECT_EQ(events.sent.size(), 1u);
}

}  // namespace
