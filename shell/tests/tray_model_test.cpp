/*
 * Checks the tray from its plain model up to its wiring. The model tests turn an unread total into
 * a title and a state into a menu, with menus flattened to strings so that one comparison covers
 * kind, id, text and order. The setup, sync and window tests then run the real functions against
 * recording fakes, so no platform tray is needed, and clicks are played by calling the handler
 * that setup stored. The last test samples pixels of the drawn icon.
 */
#include "tray_model.h"

#include <gtest/gtest.h>

#include "tray.h"
#include "tray_fakes.h"

using namespace velnor;
using velnor::testing::FakeEvents;
using velnor::testing::FakeTray;
using velnor::testing::FakeWindow;
using Kind = fw::TrayMenuItem::Kind;

namespace {

// Fixes the tooltip and the two labels so that tests vary only the status line and the unread
// total. The braces fill the payload by position, so the order of its fields matters here.
TrayStatePayload state(std::optional<std::string> status, std::uint32_t unread) {
    return {"提示", std::move(status), "显示", "退出", unread};
}

// "kind:id:text" per item, for readable comparisons.
std::vector<std::string> describe(const std::vector<fw::TrayMenuItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) {
        // Whatever is neither Disabled nor Separator is shown as "action". A separator has no id
        // or text and comes out as "separator::".
        const char* k = i.kind == Kind::Disabled ? "disabled" : i.kind == Kind::Separator ? "separator" : "action";
        out.push_back(std::string(k) + ":" + i.id + ":" + i.text);
    }
    return out;
}

TEST(TrayModel, TitleForUnreadCount) {
    // The cases sit on the edges: 0 gives no title, 99 is the last number shown as it is, and 100
    // up to the largest 32-bit value become "99+".
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, ""}, {1, "1"}, {9, "9"}, {10, "10"}, {99, "99"}, {100, "99+"}, {4294967295u, "99+"}};
    for (const auto& [n, title] : cases) EXPECT_EQ(tray::title_for(n), title) << n;
}

TEST(TrayModel, StatusLineAndSeparatorOnlyWhenPresent) {
    const std::vector<std::string> plain = {"action:tray_show:显示", "action:quit:退出"};
    EXPECT_EQ(describe(tray::menu_for(state(std::nullopt, 0))), plain);
    // An empty status counts as no status, and an unread total of 3 does not bring the line back
    // by itself.
    EXPECT_EQ(describe(tray::menu_for(state(std::string(), 3))), plain);
    EXPECT_EQ(describe(tray::menu_for(state(std::string("alice · 3 条未读"), 3))),
              (std::vector<std::string>{"disabled:tray_status:alice · 3 条未读", "separator::",
                                        "action:tray_show:显示", "action:quit:退出"}));
}

TEST(TrayModel, InitialStateIsTheBuiltInEnglish) {
    const TrayStatePayload s = tray::initial_state();
    EXPECT_EQ(s.tooltip, "Velnor");
    EXPECT_FALSE(s.status_line.has_value());
    EXPECT_EQ(describe(tray::menu_for(s)), (std::vector<std::string>{"action:tray_show:Show", "action:quit:Quit"}));
    EXPECT_EQ(tray::title_for(s.unread_total), "");
}

TEST(TraySetup, BuildsTheIconAndRoutesItsActions) {
    FakeEvents events;
    // Only observes the fake. Ownership goes to the returned pointer, so this stays valid as long
    // as `tray` below does.
    FakeTray* made = nullptr;
    std::string asked_id;
    int quits = 0;
    auto tray = setup_tray(
        [&](const std::string& id) {
            asked_id = id;
            auto t = std::make_unique<FakeTray>();
            made = t.get();
            return t;
        },
        events, [&] { ++quits; });
    ASSERT_EQ(tray.get(), made);
    EXPECT_EQ(asked_id, "velnor-main-tray");
    EXPECT_EQ(made->tooltip, "Velnor");
    // Empty rather than "<unset>", so setup did set the title.
    EXPECT_EQ(made->title, "");
    EXPECT_EQ(describe(made->menu), (std::vector<std::string>{"action:tray_show:Show", "action:quit:Quit"}));
    ASSERT_TRUE(made->handler);

    // Four ids go in and two events come out: "tray_show" and "activate" both ask to show, while
    // the status line's id and an unknown id do nothing.
    made->handler("tray_show");
    made->handler("activate");
    made->handler("tray_status");
    made->handler("something-else");
    ASSERT_EQ(events.sent.size(), 2u);
    for (const auto& [name, payload] : events.sent) {
        EXPECT_EQ(name, "tray-action");
        EXPECT_EQ(payload, fw::Json("show"));
    }
    EXPECT_EQ(quits, 0);
    made->handler("quit");
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(events.sent.size(), 2u);
}

TEST(TraySetup, FailureToCreateTheIconIsAnError) {
    FakeEvents events;
    // Covers both ways a factory can fail, returning null and throwing. The caller sees a
    // std::runtime_error for either.
    EXPECT_THROW(setup_tray([](const std::string&) { return std::unique_ptr<fw::Tray>(); }, events, [] {}),
                 std::runtime_error);
    EXPECT_THROW(setup_tray(
                     [](const std::string&) -> std::unique_ptr<fw::Tray> { throw std::runtime_error("no host"); },
                     events, [] {}),
                 std::runtime_error);
}

TEST(TraySync, ReplacesTooltipTitleAndMenu) {
    FakeTray t;
    // An empty result means success. The four menu items are the status line, the separator, show
    // and quit.
    EXPECT_EQ(sync_tray_state(&t, state(std::string("bob"), 100)), "");
    EXPECT_EQ(t.tooltip, "提示");
    EXPECT_EQ(t.title, "99+");
    EXPECT_EQ(t.menu.size(), 4u);
    // A second sync must leave nothing of the first: the empty tooltip and title overwrite the old
    // ones, and the menu shrinks from four items to two.
    EXPECT_EQ(sync_tray_state(&t, {"", std::nullopt, "S", "Q", 0}), "");
    EXPECT_EQ(t.tooltip, "");
    EXPECT_EQ(t.title, "");
    EXPECT_EQ(describe(t.menu), (std::vector<std::string>{"action:tray_show:S", "action:quit:Q"}));
    EXPECT_EQ(sync_tray_state(nullptr, state(std::nullopt, 1)), "tray not found");
}

TEST(TrayShowWindow, FallsBackToMainAndIgnoresFailures) {
    FakeWindow main("main"), other("other");
    auto find = [&](const std::string& l) -> fw::Window* {
        if (l == "main") return &main;
        if (l == "other") return &other;
        return nullptr;
    };
    tray_show_window(find, "other");
    EXPECT_EQ(other.calls, (std::vector<std::string>{"show", "unminimize", "focus"}));
    EXPECT_TRUE(main.calls.empty());

    // An unknown label falls back to the main window, whose show now throws. The later steps must
    // still run and nothing may escape.
    main.throw_on_show = true;
    tray_show_window(find, "nowhere");
    EXPECT_EQ(main.calls, (std::vector<std::string>{"show", "unminimize", "focus"}));

    tray_show_window([](const std::string&) -> fw::Window* { return nullptr; }, "main");  // no window: nothing
}

TEST(BrandIcon, IsA512SquareWithTransparentCornersAndOpaqueBody) {
    const auto& px = brand_icon_rgba();
    // 512 * 512 pixels at 4 bytes each.
    ASSERT_EQ(px.size(), 1048576u);
    // Pixels lie row by row as R, G, B, A, so offset 3 is the alpha byte.
    auto alpha = [&](int x, int y) { return px[(static_cast<size_t>(y) * 512 + x) * 4 + 3]; };
    EXPECT_EQ(alpha(0, 0), 0);
    EXPECT_EQ(alpha(511, 511), 0);
    EXPECT_EQ(alpha(256, 100), 255);
}

}  // namespace
