/*
 * Runs a drag from the mouse press to the drop inside one modal loop. DoDragDrop holds the
 * capture, turns mouse, key and timer messages into calls on the drop target under the pointer,
 * and asks the drop source after each mouse or key message whether to go on. The data reaches
 * targets as mime data that the source renders on demand. The local `over` names the target window
 * that has been entered and still needs a leave or a drop; the loop ends when the source settles
 * the drag or the capture moves away.
 */
#include "platform/ui/ole_drag.h"

#include <QByteArray>
#include <QMimeData>
#include <QStringList>

#include <algorithm>
#include <map>

#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "platform/ui/wnd.h"

namespace {

constexpr UINT kDragMouseFirst = 0x0200, kDragMouseLast = 0x020E;  // WM_MOUSEMOVE to the last button message
// The drag's scroll timer on the window that holds the capture (an id no window's own timer uses).
constexpr UINT_PTR kDragScrollTimer = 0xD5C0;

// The data of an in-process drag: each offered format is rendered by the source the first time
// a target asks for it and kept for the rest of the drag.
class DelayedDragData final : public QMimeData {
public:
    // Takes the list of formats once, at the start of the drag; a format without a mime name is
    // not offered. The source is held by plain pointer and must outlive this object.
    explicit DelayedDragData(COleDataSource* source) : source_(source) {
        for (CLIPFORMAT f : source->GetOfferedFormats()) {
            const std::string mime = platform::ui::mimeTypeOfFormat(f);
            if (!mime.empty())
                mimes_[QString::fromStdString(mime)] = f;
        }
    }
    // Asking for a format renders it, so one that the source fails to deliver is reported as
    // absent.
    bool hasFormat(const QString& mime) const override {
        auto it = mimes_.find(mime);
        return it != mimes_.end() && !Render(it->first, it->second).isNull();
    }
    QStringList formats() const override {
        QStringList out;
        for (const auto& [mime, format] : mimes_)
            if (!Render(mime, format).isNull())
                out << mime;
        return out;
    }

protected:
    QVariant retrieveData(const QString& mime, QMetaType) const override {
        auto it = mimes_.find(mime);
        if (it == mimes_.end())
            return {};
        const QByteArray bytes = Render(it->first, it->second);
        return bytes.isNull() ? QVariant() : QVariant(bytes);
    }

private:
    // A null array when the source cannot render the format.
    QByteArray Render(const QString& mime, CLIPFORMAT format) const {
        // Failures are kept too, as null arrays, so the source is asked once per mime name.
        auto done = rendered_.find(mime);
        if (done != rendered_.end())
            return done->second;
        std::vector<std::uint8_t> file;
        QByteArray bytes;
        // Null and empty mean different things here: an empty file becomes a non-null array of
        // length 0 and counts as rendered, while a failure leaves the array null.
        if (source_->OnRenderFileData(format, &file))
            bytes = file.empty() ? QByteArray("", 0) : QByteArray(reinterpret_cast<const char*>(file.data()),
                                                                   static_cast<qsizetype>(file.size()));
        rendered_[mime] = bytes;
        return bytes;
    }

    COleDataSource* source_;
    std::map<QString, CLIPFORMAT> mimes_;
    mutable std::map<QString, QByteArray> rendered_;
};

// The buttons come from the caller, which follows them through the messages; only Ctrl and Shift
// are read from the key state, where the high bit means down.
DWORD currentKeyState(DWORD buttons) {
    DWORD state = buttons & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON);
    if (::GetKeyState(VK_CONTROL) & 0x8000) state |= MK_CONTROL;
    if (::GetKeyState(VK_SHIFT) & 0x8000) state |= MK_SHIFT;
    return state;
}

// The registered target of the window under a screen point or of its nearest ancestor.
HWND targetWindowAt(POINT screen) {
    for (HWND w = ::WindowFromPoint(screen); w; w = ::GetParent(w))
        if (platform::ui::dropTargetOf(w))
            return w;
    return nullptr;
}

// The effect the keys ask for among the allowed ones, as the system chooses it.
DROPEFFECT keyEffect(DWORD keyState, DWORD allowed) {
    DROPEFFECT wanted = (keyState & MK_CONTROL) ? ((keyState & MK_SHIFT) ? DROPEFFECT_LINK : DROPEFFECT_COPY)
                                                : DROPEFFECT_MOVE;
    // When the wanted effect is not allowed, the first allowed one of move, copy, link is taken.
    // With Ctrl held and only move and link allowed, copy drops out and the result is move.
    if (allowed & wanted) return wanted;
    for (DROPEFFECT e : {DROPEFFECT_MOVE, DROPEFFECT_COPY, DROPEFFECT_LINK})
        if (allowed & e) return e;
    return DROPEFFECT_NONE;
}

}  // namespace

// Escape is tested first, so it cancels even when the buttons are already up. The drop comes when
// neither the left nor the right button is down; 0 lets the drag go on.
SCODE COleDropSource::QueryContinueDrag(BOOL escapePressed, DWORD keyState) {
    if (escapePressed) return DRAGDROP_S_CANCEL;
    if (!(keyState & (MK_LBUTTON | MK_RBUTTON))) return DRAGDROP_S_DROP;
    return 0;
}

void COleDataSource::DelayRenderFileData(CLIPFORMAT format) {
    if (format != 0 && std::find(m_formats.begin(), m_formats.end(), format) == m_formats.end())
        m_formats.push_back(format);
}

void COleDataSource::CacheGlobalData(CLIPFORMAT format, std::vector<std::uint8_t> bytes) {
    if (format == 0)
        return;
    // Puts the format on the offered list too; without that DelayedDragData would never ask for
    // the bytes. Caching a format again replaces its bytes.
    DelayRenderFileData(format);
    for (auto& [f, held] : m_cached)
        if (f == format) {
            held = std::move(bytes);
            return;
        }
    m_cached.emplace_back(format, std::move(bytes));
}

void COleDataSource::Empty() {
    m_formats.clear();
    m_cached.clear();
}

// Answers from the cached bytes only; a format that was just announced through DelayRenderFileData
// gives FALSE here.
BOOL COleDataSource::OnRenderFileData(CLIPFORMAT format, std::vector<std::uint8_t>* file) {
    for (const auto& [f, held] : m_cached)
        if (f == format) {
            *file = held;
            return TRUE;
        }
    return FALSE;
}

DROPEFFECT COleDataSource::DoDragDrop(DWORD allowedEffects, const RECT* startRect, COleDropSource* source) {
    COleDropSource defaultSource;
    if (!source) source = &defaultSource;
    // The drag needs a window to hold the capture, since losing it is one of the ways the loop
    // ends.
    HWND owner = ::GetCapture();
    if (!owner) owner = ::GetFocus();
    if (!owner) return DROPEFFECT_NONE;

    // Where the pointer was at the last message taken: the press, or a move that already left the
    // start rectangle (the drag then begins at once).
    const DWORD pos = ::GetMessagePos();
    // The macros keep the sign, so positions left of or above the primary screen stay negative.
    const POINT start{GET_X_LPARAM(static_cast<LPARAM>(pos)), GET_Y_LPARAM(static_cast<LPARAM>(pos))};
    RECT band{};
    if (startRect) {
        band = *startRect;
    } else {
        const int cx = std::max(1, ::GetSystemMetrics(SM_CXDRAG)), cy = std::max(1, ::GetSystemMetrics(SM_CYDRAG));
        // The right and bottom edges are exclusive, hence the + 1. With start.x 100 and cx 4 the
        // band is 96 to 105: x 104 is still inside and 105 starts the drag.
        band = RECT{start.x - cx, start.y - cy, start.x + cx + 1, start.y + cy + 1};
    }

    // Both objects live on this stack frame, so a target may use the data only until DoDragDrop
    // returns.
    DelayedDragData mime(this);
    COleDataObject data(&mime);
    ::SetCapture(owner);

    bool dragging = false;
    bool finished = false;
    DROPEFFECT result = DROPEFFECT_NONE;
    HWND over = nullptr;           // the target window the pointer is over
    DROPEFFECT overEffect = DROPEFFECT_NONE;
    POINT last = start;            // screen position of the pointer
    // The left button is taken as held until the first mouse message tells the real state.
    DWORD buttons = MK_LBUTTON;

    auto clientOf = [](HWND w, POINT screen) {
        ::ScreenToClient(w, &screen);
        return screen;
    };
    // The target is looked up again on each call instead of being kept, because it may have been
    // unregistered since the last one.
    auto leave = [&] {
        if (over) {
            if (COleDropTarget* t = platform::ui::dropTargetOf(over)) t->OnDragLeave(CWnd::FromHandle(over));
            over = nullptr;
        }
        overEffect = DROPEFFECT_NONE;
    };
    // Tells the target under the pointer; enter and leave as the pointer changes windows.
    auto track = [&](DWORD keyState) {
        const HWND now = targetWindowAt(last);
        // A change of window sends a leave to the old target and an enter to the new one;
        // OnDragOver starts with the next call. The answers are masked with allowedEffects, so a
        // target cannot obtain an effect that the source did not offer.
        if (now != over) {
            leave();
            over = now;
            if (over)
                if (COleDropTarget* t = platform::ui::dropTargetOf(over))
                    overEffect = t->OnDragEnter(CWnd::FromHandle(over), &data, keyState, clientOf(over, last)) &
                                 allowedEffects;
            return;
        }
        if (over)
            if (COleDropTarget* t = platform::ui::dropTargetOf(over))
                overEffect = t->OnDragOver(CWnd::FromHandle(over), &data, keyState, clientOf(over, last)) &
                             allowedEffects;
    };
    auto drop = [&](DWORD keyState) {
        // A target that refused the data gets a leave in place of a drop.
        if (!over || overEffect == DROPEFFECT_NONE) {
            leave();
            return;
        }
        COleDropTarget* t = platform::ui::dropTargetOf(over);
        const HWND w = over;
        // The drop ends the visit, so clearing this first keeps a later leave from reaching the
        // same target.
        over = nullptr;
        if (!t) return;
        const POINT at = clientOf(w, last);
        // The keys decide if the target's last answer includes their effect. With Ctrl held and
        // copy allowed, a target that answered copy gets copy; one that answered move only gets
        // move.
        const DROPEFFECT wanted = (overEffect & keyEffect(keyState, allowedEffects)) ? keyEffect(keyState, allowedEffects)
                                                                                     : overEffect;
        DROPEFFECT done = t->OnDropEx(CWnd::FromHandle(w), &data, wanted, allowedEffects, at);
        // An answer of -1 means OnDropEx did not handle the drop, and OnDrop is tried; its TRUE
        // stands for the wanted effect.
        if (done == static_cast<DROPEFFECT>(-1)) done = t->OnDrop(CWnd::FromHandle(w), &data, wanted, at) ? wanted : 0;
        result = done;
    };
    // Before the pointer has left the band no target has been entered, so a plain click finishes
    // here with DROPEFFECT_NONE and no target call.
    auto ask = [&](BOOL escape, DWORD keyState) {
        const SCODE answer = source->QueryContinueDrag(escape, keyState);
        if (answer == DRAGDROP_S_CANCEL) {
            if (dragging) leave();
            result = DROPEFFECT_NONE;
            finished = true;
        } else if (answer == DRAGDROP_S_DROP) {
            if (dragging) drop(keyState);
            finished = true;
        }
    };

    auto outside = [&](POINT p) { return !(p.x >= band.left && p.x < band.right && p.y >= band.top && p.y < band.bottom); };
    if (outside(start)) {
        dragging = true;
        track(currentKeyState(buttons));
    }
    // Each scroll interval the target under the pointer may scroll its window, the pointer
    // resting or not; when it did, it is told the point again so that its feedback follows.
    const UINT_PTR scrollTimer = ::SetTimer(owner, kDragScrollTimer, COleDropTarget::kScrollInterval, nullptr);
    auto scroll = [&] {
        if (!dragging || !over)
            return;
        COleDropTarget* t = platform::ui::dropTargetOf(over);
        const DWORD keys = currentKeyState(buttons);
        if (t && (t->OnDragScroll(CWnd::FromHandle(over), keys, clientOf(over, last)) & DROPEFFECT_SCROLL))
            track(keys);
    };

    platform::ui::runModalLoop(
        platform::ui::ModalLoop{}, [&] { return finished || ::GetCapture() != owner; },
        [&](MSG& m) {
            if (m.message >= kDragMouseFirst && m.message <= kDragMouseLast) {
                POINT p{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
                ::ClientToScreen(m.hwnd, &p);
                last = p;
                buttons = static_cast<DWORD>(m.wParam) & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON);
                // The release must read as button up whatever wParam says, since QueryContinueDrag
                // takes that as the drop.
                if (m.message == WM_LBUTTONUP) buttons &= ~static_cast<DWORD>(MK_LBUTTON);
                if (m.message == WM_RBUTTONUP) buttons &= ~static_cast<DWORD>(MK_RBUTTON);
                const DWORD keys = currentKeyState(buttons);
                // The move that leaves the band both starts the drag and reaches the target
                // through the next line.
                if (!dragging && m.message == WM_MOUSEMOVE && outside(p))
                    dragging = true;
                // The target is told before the source is asked, so an answer of drop acts on the
                // target's current effect.
                if (dragging && m.message == WM_MOUSEMOVE) track(keys);
                ask(FALSE, keys);
                // Swallowed, so no window sees ordinary mouse input during the drag.
                return true;
            }
            // Only the drag's own timer is taken here; other timers are dispatched as usual.
            if (m.message == WM_TIMER && m.hwnd == owner && m.wParam == kDragScrollTimer) {
                scroll();
                return true;
            }
            if (m.message == WM_KEYDOWN || m.message == WM_KEYUP || m.message == WM_SYSKEYDOWN ||
                m.message == WM_SYSKEYUP) {
                ::TranslateMessage(&m);  // keeps the key state current
                const bool escape = m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE;
                const DWORD keys = currentKeyState(buttons);
                if (dragging && !escape) track(keys);  // Ctrl and Shift change the effect at once
                ask(escape ? TRUE : FALSE, keys);
                return true;
            }
            return false;
        });
    if (scrollTimer) ::KillTimer(owner, kDragScrollTimer);
    // The loop ended without an answer from the source, so an entered target still has to be told
    // that the drag is over.
    if (!finished && dragging) leave();
    // The capture may belong to another window by now and must then be left alone.
    if (::GetCapture() == owner) ::ReleaseCapture();
    return finished ? result : DROPEFFECT_NONE;
}
