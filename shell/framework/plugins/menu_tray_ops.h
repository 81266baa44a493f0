// The framework's menu and tray operations: granted to every window by the permission set, and
// answered "not available" by this shell, whose menu and tray are its own (tray commands).
// One list, so a grant never names an operation that no plug-in registers.
#pragma once

#include <string>
#include <vector>

namespace velnor::plugins {

// Operation names are bare, without the plug-in they belong to. Two of them, "new" and "set_icon",
// also stand in kTrayOperations, so a name identifies an operation only together with its plug-in.
// Code that joins the two lists must keep that pairing or the duplicates collide. Names are
// compared as text by whoever uses the list, so a spelling changed here changes the operation
// itself. As an inline variable, the list is one object shared by all sources that include this
// header, not a copy in each.
inline const std::vector<std::string> kMenuOperations = {"new",
                                                         "create_default",
                                                         "get",
                                                         "items",
                                                         "append",
                                                         "prepend",
                                                         "insert",
                                                         "remove",
                                                         "remove_at",
                                                         "popup",
                                                         "text",
                                                         "set_text",
                                                         "set_icon",
                                                         "set_accelerator",
                                                         "is_checked",
                                                         "set_checked",
                                                         "is_enabled",
                                                         "set_enabled",
                                                         "set_as_app_menu",
                                                         "set_as_window_menu",
                                                         "set_as_help_menu_for_nsapp",
                                                         "set_as_windows_menu_for_nsapp"};

// Kept apart from the menu list because the two overlap. An entry added here belongs to the tray
// alone, even when the menu has one of the same name. The vector is const, so it can be read from
// several threads without a lock and cannot be extended at run time.
inline const std::vector<std::string> kTrayOperations = {"new",
                                                         "get_by_id",
                                                         "remove_by_id",
                                                         "set_icon",
                                                         "set_icon_as_template",
                                                         "set_icon_with_as_template",
                                                         "set_menu",
                                                         "set_show_menu_on_left_click",
                                                         "set_temp_dir_path",
                                                         "set_title",
                                                         "set_tooltip",
                                                         "set_visible"};

}  // namespace velnor::plugins
