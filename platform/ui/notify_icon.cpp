/*
 * Keeps a locked record of the notification icons and mirrors it to Qt tray icons.
 * Shell_NotifyIconW changes the record on the calling thread, then queues an update that runs on
 * the application object's thread. That update carries only the key and reads the record when it
 * runs, so several queued updates for one icon all apply its latest state.
 */
#include "platform/ui/notify_icon.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "resources/bitmaps.h"

namespace {

using Key = std::pair<HWND, UINT>;

std::mutex g_lock;
std::map<Key, platform::ui::NotifyIconState> g_icons;  // what is shown
std::vector<UINT> g_iconNumbers;                       // handle = index + 1

// The caller holds g_lock, which is not recursive; code already under the lock must use this and
// not IconNumberOf. Handle 1 reads entry 0, and null or a handle past the end gives 0.
UINT numberOf(HICON icon) {
    const auto v = reinterpret_cast<std::uintptr_t>(icon);
    return v == 0 || v > g_iconNumbers.size() ? 0 : g_iconNumbers[v - 1];
}

// The UI thread's tray icons, made where a system tray exists.
std::map<Key, std::unique_ptr<QSystemTrayIcon>>& trayIcons() {
    // Never deleted, so no tray icon is destroyed at static destruction, when the QApplication may
    // be gone.
    static auto* icons = new std::map<Key, std::unique_ptr<QSystemTrayIcon>>;
    return *icons;
}

void applyToTray(Key key) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    std::optional<platform::ui::NotifyIconState> state;
    {
        // Held just for the copy, so that no Qt call below runs under the lock.
        std::lock_guard lock(g_lock);
        auto it = g_icons.find(key);
        if (it != g_icons.end()) state = it->second;
    }
    auto& icons = trayIcons();
    // An icon added and deleted before the first update also ends here; the erase then finds
    // nothing.
    if (!state) {
        icons.erase(key);
        return;
    }
    auto& tray = icons[key];
    if (!tray) tray = std::make_unique<QSystemTrayIcon>();
    const auto png = resources::bitmapPng(state->iconNumber);
    QImage image;
    if (!png.empty()) image.loadFromData(png.data(), static_cast<int>(png.size()), "PNG");
    tray->setIcon(QIcon(QPixmap::fromImage(image)));
    tray->setToolTip(QString::fromUtf16(state->tip.data(), static_cast<qsizetype>(state->tip.size())));
    tray->show();
}

void scheduleTray(Key key) {
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [key] { applyToTray(key); }, Qt::QueuedConnection);
}

}  // namespace

UINT IconNumberOf(HICON icon) {
    std::lock_guard lock(g_lock);
    return numberOf(icon);
}

HICON LoadIconNumber(UINT number) {
    std::lock_guard lock(g_lock);
    // Entries are never removed or moved, which keeps issued handles valid.
    for (std::size_t i = 0; i < g_iconNumbers.size(); ++i)
        if (g_iconNumbers[i] == number) return reinterpret_cast<HICON>(i + 1);
    g_iconNumbers.push_back(number);
    return reinterpret_cast<HICON>(g_iconNumbers.size());
}

BOOL Shell_NotifyIconW(DWORD message, NOTIFYICONDATAW* data) {
    if (!data) return FALSE;
    const Key key{data->hWnd, data->uID};
    {
        std::lock_guard lock(g_lock);
        auto it = g_icons.find(key);
        switch (message) {
            case NIM_ADD:
            case NIM_MODIFY: {
                // Fails when NIM_ADD finds the key or NIM_MODIFY does not.
                if ((message == NIM_ADD) != (it == g_icons.end())) return FALSE;
                // Creates the entry for NIM_ADD. Only flagged fields are written, so a NIM_MODIFY
                // with NIF_TIP alone keeps the picture.
                platform::ui::NotifyIconState& state = g_icons[key];
                if (data->uFlags & NIF_ICON) state.iconNumber = numberOf(data->hIcon);
                if (data->uFlags & NIF_TIP) {
                    std::size_t n = 0;
                    while (n < 63 && data->szTip[n]) ++n;
                    state.tip.assign(data->szTip, n);
                }
                break;
            }
            case NIM_DELETE:
                if (it == g_icons.end()) return FALSE;
                g_icons.erase(it);
                break;
            default:
                return FALSE;
        }
    }
    scheduleTray(key);
    return TRUE;
}

namespace platform::ui {

std::optional<NotifyIconState> notifyIconState(HWND owner, UINT id) {
    std::lock_guard lock(g_lock);
    auto it = g_icons.find({owner, id});
    if (it == g_icons.end()) return std::nullopt;
    return it->second;
}

}  // namespace platform::ui
