// The AppIndicator behind a tray made by create_indicator_tray, for display tests.
#pragma once

#include <libayatana-appindicator/app-indicator.h>

#include "framework/platform.h"

namespace velnor {

// nullptr when `tray` was not made by create_indicator_tray.
AppIndicator* indicator_of(fw::Tray& tray);

}  // namespace velnor
