#include "platform/ui/window_picture.h"

#include <QPixmap>
#include <QString>
#include <QWidget>

#include "platform/ui/qt/bridge.h"

bool platform::ui::saveWindowPicture(HWND hwnd, const std::string& pngPath) {
    QWidget* widget = qt::widgetOf(hwnd);
    if (!widget) return false;
    // The widget renders itself and its children into the pixmap, as they would show.
    return widget->grab().save(QString::fromStdString(pngPath), "PNG");
}
