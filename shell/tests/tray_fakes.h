// Recording stand-ins for the platform's tray, window and event sink.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "framework/platform.h"
#include "framework/plugin.h"

namespace velnor::testing {

// Keeps the last value given to each setter instead of drawing anything. The action handler is
// stored too, so a test plays a click by calling it with an item id.
struct FakeTray : fw::Tray {
    std::string tray_id = "velnor-main-tray";
    // The marker tells "never set" apart from "set to empty", which matters because an unread
    // total of 0 sets an empty title.
    std::string tooltip = "<unset>", title = "<unset>";
    std::vector<fw::TrayMenuItem> menu;
    int menu_sets = 0;
    std::function<void(const std::string&)> handler;

    std::string id() const override { return tray_id; }
    void set_tooltip(const std::string& t) override { tooltip = t; }
    void set_title(const std::string& t) override { title = t; }
    void set_menu(const std::vector<fw::TrayMenuItem>& items) override {
        menu = items;
        ++menu_sets;
    }
    void on_action(std::function<void(const std::string&)> h) override { handler = std::move(h); }
};

// Logs the calls by name in the order they come, so a test can compare the whole sequence.
struct FakeWindow : fw::Window {
    explicit FakeWindow(std::string l) : window_label(std::move(l)) {}
    std::string window_label;
    std::vector<std::string> calls;
    bool throw_on_show = false;

    std::string label() const override { return window_label; }
    void show() override {
        // Logged before the throw, so a show that fails still appears in the list.
        calls.push_back("show");
        if (throw_on_show) throw std::runtime_error("show failed");
    }
    void hide() override { calls.push_back("hide"); }
    void unminimize() override { calls.push_back("unminimize"); }
    void set_focus() override { calls.push_back("focus"); }
    bool is_visible() const override { return true; }
};

// Keeps name and payload of what was emitted, in order of emission.
struct FakeEvents : fw::EventSink {
    std::vector<std::pair<std::string, fw::Json>> sent;
    void emit(const std::string& event, const fw::Json& payload) override { sent.emplace_back(event, payload); }
};

}  // namespace velnor::testing
