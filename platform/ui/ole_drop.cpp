/*
 * Turns Qt's drag events on a window into calls on the drop target registered for it, and Qt's
 * MIME data into numbered formats. dragInput finds the target in a map that Register fills and
 * Revoke empties, calls it, and answers the Qt event with the effect it returned. The effect of
 * the last enter or move is kept per window, because a drop goes ahead only with that effect.
 * Registered names get their numbers from their place in a table that only grows, and the same
 * table yields the MIME type of a registered format.
 */
#include "platform/ui/ole_drop.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <map>

#include "platform/ui/controls.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/qt/window_widget.h"
#include "platform/ui/window.h"
#include "platform/ui/wnd.h"

namespace {

struct FormatTable {
    std::vector<std::u16string> names;  // index = format - 0xC000
};
FormatTable& formats() {
    static FormatTable table;
    return table;
}

// Folds only A to Z, so names that differ in the case of other letters count as different formats.
std::u16string lowered(std::u16string s) {
    for (char16_t& c : s) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return s;
}

// Holds plain pointers and owns no target; a target's destructor takes its own entry out through
// Revoke.
std::map<HWND, COleDropTarget*>& targets() {
    static std::map<HWND, COleDropTarget*> map;
    return map;
}
// The effect the target last answered for a drag over each window; a drop carries it.
std::map<HWND, DROPEFFECT>& lastEffects() {
    static std::map<HWND, DROPEFFECT> map;
    return map;
}

DWORD keyStateOf(const QDropEvent* e) {
    DWORD state = 0;
    const Qt::KeyboardModifiers mods = e->modifiers();
    if (mods & Qt::ControlModifier) state |= MK_CONTROL;
    if (mods & Qt::ShiftModifier) state |= MK_SHIFT;
    const Qt::MouseButtons buttons = e->buttons();
    if (buttons & Qt::LeftButton) state |= MK_LBUTTON;
    if (buttons & Qt::RightButton) state |= MK_RBUTTON;
    return static_cast<DWORD>(state);
}

// Qt is given a single action, so combined flags resolve in the order move, copy, link: effect 3
// (copy and move) becomes MoveAction.
Qt::DropAction actionOf(DROPEFFECT effect) {
    if (effect & DROPEFFECT_MOVE) return Qt::MoveAction;
    if (effect & DROPEFFECT_COPY) return Qt::CopyAction;
    if (effect & DROPEFFECT_LINK) return Qt::LinkAction;
    return Qt::IgnoreAction;
}

// Answers a drag event with the target's effect.
void answer(QDropEvent* e, DROPEFFECT effect) {
    if (effect == DROPEFFECT_NONE) {
        e->ignore();
        return;
    }
    e->setDropAction(actionOf(effect));
    e->accept();
}

}  // namespace

UINT RegisterClipboardFormatW(LPCWSTR name) {
    if (!name || !*name) return 0;
    const std::u16string key = lowered(name);
    auto& names = formats().names;
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == key) return static_cast<UINT>(0xC000 + i);
    }
    // Keeps the numbers within the 16 bits of CLIPFORMAT: the last index given out is 0x3FFE,
    // which makes 0xFFFE.
    if (names.size() >= 0x3FFF) return 0;
    names.push_back(key);
    return static_cast<UINT>(0xC000 + names.size() - 1);
}

namespace platform::ui {
std::string mimeTypeOfFormat(UINT format) {
    // The standard formats other programs read: RIFF data, and the file list as a URL list.
    if (format == 11) return "application/x-riff";
    if (format == 15) return "text/uri-list";
    const auto& names = formats().names;
    // The lower bound is tested first, because the unsigned subtraction would wrap for a smaller
    // number. The empty result is what makes IsDataAvailable answer FALSE for unknown formats.
    if (format < 0xC000 || format - 0xC000 >= names.size()) return {};
    // Names become a parameter of one private type, percent-encoded so any name is a valid MIME type.
    const QByteArray encoded = QString::fromStdU16String(names[format - 0xC000]).toUtf8().toPercentEncoding();
    return "application/x-vexil-format;name=" + encoded.toStdString();
}
}  // namespace platform::ui

BOOL COleDataObject::IsDataAvailable(CLIPFORMAT format) const {
    const std::string mime = platform::ui::mimeTypeOfFormat(format);
    return m_data && !mime.empty() && m_data->hasFormat(QString::fromStdString(mime));
}

std::vector<std::uint8_t> COleDataObject::GetData(CLIPFORMAT format) const {
    if (!IsDataAvailable(format)) return {};
    const QByteArray bytes = m_data->data(QString::fromStdString(platform::ui::mimeTypeOfFormat(format)));
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

BOOL COleDataObject::GetFileList(std::vector<CString>* out) const {
    if (out) out->clear();
    if (!m_data || !m_data->hasUrls()) return FALSE;
    if (out) {
        for (const QUrl& url : m_data->urls()) {
            if (url.isLocalFile()) out->emplace_back(url.toLocalFile().toStdU16String());
        }
    }
    // TRUE says that the drag carries URLs, even if none of them was a local file and the list
    // stays empty.
    return TRUE;
}

// Probes each registered number in the order of registration. RIFF data (11) and the file list
// (15) lie outside the table, so they are not listed even when the drag offers them.
std::vector<CLIPFORMAT> COleDataObject::GetFormats() const {
    std::vector<CLIPFORMAT> out;
    for (size_t i = 0; i < formats().names.size(); ++i) {
        const auto f = static_cast<CLIPFORMAT>(0xC000 + i);
        if (IsDataAvailable(f)) out.push_back(f);
    }
    return out;
}

COleDropTarget::~COleDropTarget() { Revoke(); }

BOOL COleDropTarget::Register(CWnd* wnd) {
    HWND hwnd = wnd ? wnd->GetSafeHwnd() : nullptr;
    // A window that already has a target is refused, not taken over, so the earlier target keeps
    // receiving its drags.
    if (!hwnd || !::IsWindow(hwnd) || targets().count(hwnd)) return FALSE;
    QWidget* widget = platform::ui::qt::widgetOf(hwnd);
    if (!widget) return FALSE;
    widget->setAcceptDrops(true);
    targets()[hwnd] = this;
    m_hWnd = hwnd;
    return TRUE;
}

void COleDropTarget::Revoke() {
    if (!m_hWnd) return;
    auto it = targets().find(m_hWnd);
    // Removes the entry only if it still names this target, so that another target's registration
    // is left alone.
    if (it != targets().end() && it->second == this) targets().erase(it);
    lastEffects().erase(m_hWnd);
    // The window may have been destroyed before its target, so the widget is touched only while
    // the handle is still valid.
    if (::IsWindow(m_hWnd)) {
        if (QWidget* widget = platform::ui::qt::widgetOf(m_hWnd)) widget->setAcceptDrops(false);
    }
    // Makes a second call do nothing, so an explicit Revoke followed by the destructor is fine.
    m_hWnd = nullptr;
}

DROPEFFECT COleDropTarget::OnDragEnter(CWnd*, COleDataObject*, DWORD, POINT) { return DROPEFFECT_NONE; }
DROPEFFECT COleDropTarget::OnDragOver(CWnd*, COleDataObject*, DWORD, POINT) { return DROPEFFECT_NONE; }
BOOL COleDropTarget::OnDrop(CWnd*, COleDataObject*, DROPEFFECT, POINT) { return FALSE; }
void COleDropTarget::OnDragLeave(CWnd*) {}
DROPEFFECT COleDropTarget::OnDragScroll(CWnd*, DWORD, POINT) { return DROPEFFECT_NONE; }

// The two axes are tested separately, so a point in a corner sends both a horizontal and a
// vertical line. With a client width of 200 and an inset of 10, x = 9 scrolls left, 10 to 189 does
// nothing and 190 scrolls right. Where the bands overlap in a small window, left and top win.
BOOL COleDropTarget::ScrollInBand(CWnd* wnd, POINT point, int inset) {
    if (!wnd || !wnd->m_hWnd || inset <= 0)
        return FALSE;
    RECT client{};
    ::GetClientRect(wnd->m_hWnd, &client);
    BOOL sent = FALSE;
    const auto line = [&](UINT message, WPARAM code) {
        ::SendMessageW(wnd->m_hWnd, message, code, 0);
        sent = TRUE;
    };
    if (point.x < client.left + inset)
        line(WM_HSCROLL, SB_LINEUP);
    else if (point.x >= client.right - inset)
        line(WM_HSCROLL, SB_LINEDOWN);
    if (point.y < client.top + inset)
        line(WM_VSCROLL, SB_LINEUP);
    else if (point.y >= client.bottom - inset)
        line(WM_VSCROLL, SB_LINEDOWN);
    return sent;
}
DROPEFFECT COleDropTarget::OnDropEx(CWnd*, COleDataObject*, DROPEFFECT, DROPEFFECT, POINT) {
    return static_cast<DROPEFFECT>(-1);
}

COleDropTarget* platform::ui::dropTargetOf(HWND hwnd) {
    auto it = targets().find(hwnd);
    return it == targets().end() ? nullptr : it->second;
}

namespace platform::ui::detail {

void dragInput(HWND hwnd, QEvent* event) {
    auto it = targets().find(hwnd);
    if (it == targets().end()) {
        event->ignore();
        return;
    }
    COleDropTarget* target = it->second;
    CWnd* wnd = CWnd::FromHandle(hwnd);
    // Must come before the cast below: Qt's leave event is not a QDropEvent and has neither data
    // nor a position.
    if (event->type() == QEvent::DragLeave) {
        lastEffects().erase(hwnd);
        target->OnDragLeave(wnd);
        return;
    }
    auto* e = static_cast<QDropEvent*>(event);
    // Wraps the event's own MIME data for this one call; a target that wants the bytes later has
    // to copy them out.
    COleDataObject data(e->mimeData());
    const QPoint p = e->position().toPoint();
    const POINT point{p.x(), p.y()};
    switch (event->type()) {
        case QEvent::DragEnter: {
            const DROPEFFECT effect = target->OnDragEnter(wnd, &data, keyStateOf(e), point);
            lastEffects()[hwnd] = effect;
            answer(e, effect);
            break;
        }
        case QEvent::DragMove: {
            const DROPEFFECT effect = target->OnDragOver(wnd, &data, keyStateOf(e), point);
            lastEffects()[hwnd] = effect;
            answer(e, effect);
            break;
        }
        case QEvent::Drop: {
            // As with the system's drop, a drop replaces the leave notification.
            const DROPEFFECT effect = lastEffects()[hwnd];
            // The entry goes before the target runs, so the next drag starts without an old
            // effect. If no enter or move was recorded, the lookup above yields 0,
            // DROPEFFECT_NONE, and the target is not asked to drop.
            lastEffects().erase(hwnd);
            DROPEFFECT done = DROPEFFECT_NONE;
            if (effect != DROPEFFECT_NONE) {
                done = target->OnDropEx(wnd, &data, effect, effect, point);
                // OnDropEx passed the drop on, so OnDrop decides: TRUE means that the effect last
                // answered was performed, FALSE that nothing was.
                if (done == static_cast<DROPEFFECT>(-1))
                    done = target->OnDrop(wnd, &data, effect, point) ? effect : DROPEFFECT_NONE;
            }
            if (done != DROPEFFECT_NONE) answer(e, done);
            else e->ignore();
            break;
        }
        default: event->ignore(); break;
    }
}

}  // namespace platform::ui::detail
