#include "platform/ui/application.h"

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include <atomic>

#include "platform/ui/controls.h"
#include "platform/ui/detail/state.h"

namespace {
std::atomic<std::uint32_t> uiThread{0};
}  // namespace

std::uint32_t platform::ui::detail::uiThreadId() { return uiThread.load(); }

bool platform::ui::startApplication() {
    const std::uint32_t self = detail::currentThreadId();
    if (QCoreApplication::instance()) {
        std::uint32_t expected = 0;
        uiThread.compare_exchange_strong(expected, self);
        return uiThread.load() == self;
    }
    // Fixed 96 dots per inch: no scaling from the desktop's settings.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qputenv("QT_FONT_DPI", "96");
    static int argc = 1;
    static char name[] = "vexil";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives for the rest of the process
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(QApplication::style()->standardPalette());
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    QApplication::setDoubleClickInterval(500);
    uiThread.store(self);
    registerStandardControls();
    return true;
}

bool platform::ui::isUiThread() {
    return uiThread.load() != 0 && uiThread.load() == detail::currentThreadId();
}

void platform::ui::destroyThreadWindows() {
    detail::destroyAll();
    detail::queue().clear();
    detail::resetInputState();
}
