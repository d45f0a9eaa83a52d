// The bridge between a window and its Qt widget, for code that must hand Qt a widget (tests
// driving input with QTest, later hosts of Qt-made children). UI thread only.
#pragma once

#include <QWidget>

#include "platform/ui/win_types.h"

namespace platform::ui::qt {

// The widget showing the window, nullptr for a stale handle.
QWidget* widgetOf(HWND hwnd);
// The window a widget belongs to (the nearest window widget among it and its parents).
HWND windowOf(const QWidget* widget);

}  // namespace platform::ui::qt
