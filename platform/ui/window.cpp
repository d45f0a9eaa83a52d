/*
 * Keeps the table of windows and window classes and implements the Win32 window calls on top of Qt
 * widgets. CreateWindowExW puts a record in a handle table, pairs it with a widget and reports
 * progress to the window's procedure by messages; DefWindowProcW supplies the default answers,
 * including the frame, caption and scroll bars drawn here. SetWindowPos is the central path for
 * geometry: MoveWindow, ShowWindow and SetWindowPlacement go through it. Window code can destroy
 * its own window during a message, so code here pins the record or looks the handle up again after
 * sending one. Records belong to the UI thread; other threads can ask whether a handle is alive
 * and which thread owns it.
 */
#include "platform/ui/window.h"

#include <QApplication>
#include <QWidget>

#include <unistd.h>

#include <algorithm>
#include <map>

#include "platform/system/text.h"
#include "platform/system/thread.h"
#include "platform/ui/application.h"
#include "platform/ui/detail/geometry.h"
#include "platform/ui/detail/scroll_bar_parts.h"
#include "platform/ui/detail/state.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/mdi.h"
#include "platform/ui/notify_icon.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/qt/window_widget.h"
#include "platform/ui/system_info.h"

namespace platform::ui::detail {
namespace {

// Window handles: slot index in the low 16 bits, the slot's generation in the high 16 bits.
// Freed entries are reused oldest first and get a new generation, so a stale handle never names
// a later window. The table's mutex makes liveness checks safe from any thread; the records
// themselves belong to the UI thread.
struct Slot {
    std::uint16_t gen = 0;
    // Cleared once the window has been torn down, while rec can stay behind until the last Pin on
    // it is gone. lookup needs this flag set; lookupAny does without it.
    bool live = false;
    // Copy of the record's thread id, so a handle's owner can be read under the mutex without
    // touching the record.
    std::uint32_t thread = 0;
    std::unique_ptr<WindowRec> rec;
};

struct HandleTable {
    std::mutex mutex;
    std::vector<Slot> entries = std::vector<Slot>(1);  // slot 0 is never used
    std::deque<std::uint32_t> freeSlots;
    std::vector<HWND> topLevel;  // z-order, top first (UI thread)
};

// Allocated once and not freed, so handle checks still work while static objects are being
// destroyed at exit.
HandleTable& table() {
    static HandleTable* t = new HandleTable;
    return *t;
}

std::uint32_t tokenOf(HWND h) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(h)); }

// Splits a handle into slot index and generation: 0x00020005 gives index 5, generation 2. Null,
// values wider than 32 bits and index 0 are refused before the table is touched, so pointer-like
// garbage fails here.
bool decode(HWND h, std::uint32_t& index, std::uint16_t& gen) {
    const auto v = reinterpret_cast<std::uintptr_t>(h);
    if (v == 0 || v > 0xFFFFFFFFu) {
        return false;
    }
    index = static_cast<std::uint32_t>(v & 0xFFFF);
    gen = static_cast<std::uint16_t>(v >> 16);
    return index != 0;
}

// Slot of a handle whose record still exists, under the table lock.
Slot* slotLocked(HWND h) {
    std::uint32_t index;
    std::uint16_t gen;
    if (!decode(h, index, gen)) {
        return nullptr;
    }
    auto& t = table();
    if (index >= t.entries.size() || t.entries[index].gen != gen || !t.entries[index].rec) {
        return nullptr;
    }
    return &t.entries[index];
}

// Takes ownership of the record, stores it in a slot and returns the new handle, which is also
// written into the record. Index 5 with generation 2 becomes (2 << 16) | 5 = 0x00020005. Indexes
// must fit in 16 bits, so the result is null once 0xFFFF slots are in use; the record is then
// destroyed with the argument.
HWND allocate(std::unique_ptr<WindowRec> rec) {
    auto& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    std::uint32_t index;
    if (!t.freeSlots.empty()) {
        index = t.freeSlots.front();
        t.freeSlots.pop_front();
    } else {
        if (t.entries.size() > 0xFFFF) {
            return nullptr;
        }
        index = static_cast<std::uint32_t>(t.entries.size());
        t.entries.emplace_back();
    }
    // Taken after the possible emplace_back, which may move the entries and would leave an earlier
    // reference dangling.
    Slot& s = t.entries[index];
    s.gen = static_cast<std::uint16_t>(s.gen + 1 == 0 ? 1 : s.gen + 1);
    s.live = true;
    s.thread = rec->threadId;
    HWND h = reinterpret_cast<HWND>(static_cast<std::uintptr_t>((std::uint32_t{s.gen} << 16) | index));
    rec->hwnd = h;
    s.rec = std::move(rec);
    return h;
}

// Makes lookup, IsWindow and ownerThread fail for the handle while the record stays in place for
// callers that still have it pinned.
void markDead(HWND h) {
    std::lock_guard<std::mutex> lock(table().mutex);
    if (Slot* s = slotLocked(h)) {
        s->live = false;
    }
}

// Moves the record out under the lock and destroys it after the lock is dropped, so the record's
// destructor does not run with the table's mutex held. With the record gone, slotLocked refuses
// the handle even before the slot gets a new generation.
void release(HWND h) {
    std::unique_ptr<WindowRec> doomed;
    {
        auto& t = table();
        std::lock_guard<std::mutex> lock(t.mutex);
        Slot* s = slotLocked(h);
        if (!s) {
            return;
        }
        doomed = std::move(s->rec);
        s->live = false;
        t.freeSlots.push_back(tokenOf(h) & 0xFFFF);
    }
}

struct ClassTable {
    std::map<std::u16string, std::shared_ptr<ClassRec>> byName;  // case-folded
    // Atoms stay below 0x10000, which lets classKey tell an atom passed as a name from a real
    // string pointer.
    ATOM nextAtom = 0xC000;
};
ClassTable& classes() {
    static ClassTable* t = new ClassTable;
    return *t;
}

// Turns a class name or atom into the key of the class map. A value from 1 to 0xFFFF is taken as
// an atom and searched for linearly; other non-null values are read as strings and case-folded, so
// "Edit" and "EDIT" name the same class. Null and unknown atoms give an empty key, and
// RegisterClassW refuses empty names.
std::u16string classKey(LPCWSTR name) {
    const auto v = reinterpret_cast<std::uintptr_t>(name);
    if (v != 0 && v < 0x10000) {  // an atom
        for (auto& [key, cls] : classes().byName) {
            if (cls->atom == v) {
                return key;
            }
        }
        return {};
    }
    return name ? platform::text::foldCase(std::u16string_view(name)) : std::u16string{};
}

// One pending hook per thread, set by setCreationHook and consumed by CreateWindowExW.
thread_local platform::ui::CreationHook tlsHook = nullptr;
thread_local void* tlsHookContext = nullptr;

// Keeps a record alive while a call into the window's code is in progress; the last one out
// releases a destroyed window.
class Pin {
public:
    // A null record is accepted, which lets CallWindowProcW pin the result of a failed lookup
    // without a check.
    explicit Pin(WindowRec* w) : w_(w), h_(w ? w->hwnd : nullptr) {
        if (w_) ++w_->depth;
    }
    // Pins nest, for example when a message handler sends another message. The record is released
    // when the count returns to zero and finishDestroy has marked it dead; with an outer Pin still
    // held, the outer function can go on reading w->dead.
    ~Pin() {
        if (w_ && --w_->depth == 0 && w_->dead) {
            release(h_);
        }
    }
    Pin(const Pin&) = delete;
    Pin& operator=(const Pin&) = delete;

private:
    WindowRec* w_;
    HWND h_;
};

// Width in pixels of the border on each side. The sizing, dialog and thin borders exclude one
// another in that order, while the extended edges add to them: WS_BORDER with WS_EX_CLIENTEDGE
// gives 1 + 2 = 3. borderRings has to yield a matching number of rings, or the painted border and
// the client area drift apart.
int frameEdge(const WindowRec& w) {
    int edge = 0;
    if (w.style & WS_THICKFRAME) {
        edge += GetSystemMetrics(SM_CXFRAME);
    } else if (w.style & WS_DLGFRAME) {
        edge += GetSystemMetrics(SM_CXDLGFRAME);
    } else if (w.style & WS_BORDER) {
        edge += 1;
    }
    if (w.exStyle & WS_EX_CLIENTEDGE) edge += 2;
    if (w.exStyle & WS_EX_STATICEDGE) edge += 1;
    return edge;
}

// Children of an MDI client with a caption style get a caption band inside their frame edge,
// drawn and hit-tested here, and so do top-level popup frames with a caption and a sizing border
// (dialogs keep their plain look); a maximised window shows none.
int childCaptionHeight(const WindowRec& w) {
    // WS_CAPTION is made of two bits, one of them shared with WS_DLGFRAME and the other with
    // WS_BORDER, so the whole mask is compared; testing for a non-zero result would give plain
    // bordered windows a caption.
    if ((w.style & WS_CAPTION) != WS_CAPTION || (w.style & WS_MAXIMIZE)) return 0;
    if (!w.parent && (w.style & WS_POPUP) && (w.style & WS_THICKFRAME) && w.cls &&
        w.cls->name != std::u16string(u"#32770"))
        return GetSystemMetrics(SM_CYCAPTION);
    if (!(w.style & WS_CHILD)) return 0;
    const WindowRec* p = w.parent ? lookupAny(w.parent) : nullptr;
    if (!p || !p->cls || p->cls->name != std::u16string(kMdiClientClass)) return 0;
    return GetSystemMetrics(SM_CYCAPTION);
}

// Whether the window shows its caption band as active: the active child of its MDI client, or
// the active top-level window.
bool captionActive(const WindowRec& w) {
    if (!w.parent) return GetActiveWindow() == w.hwnd;
    return reinterpret_cast<HWND>(SendMessageW(w.parent, WM_MDIGETACTIVE, 0, 0)) == w.hwnd;
}

// The caption band in window coordinates.
RECT childCaptionRect(const WindowRec& w) {
    const int edge = frameEdge(w);
    return RECT{edge, edge, (w.rect.right - w.rect.left) - edge, edge + childCaptionHeight(w)};
}

// Shrinks r from the window rectangle to the client rectangle. With an edge of 3 and a caption of
// 20, {0, 0, 100, 80} becomes {3, 23, 97, 77}. A window smaller than its frame gets an empty
// rectangle, not an inverted one.
void frameInsets(const WindowRec& w, RECT& r) {
    const int edge = frameEdge(w);
    r.left += edge;
    r.top += edge + childCaptionHeight(w);
    r.right -= edge;
    r.bottom -= edge;
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
}

// Tells whether the frame is laid out and painted here. For other top-level windows WM_NCCALCSIZE
// leaves the rectangle alone, so their insets stay zero by default, and WM_NCPAINT draws nothing.
bool drawsOwnFrame(const WindowRec& w) {
    return (w.style & WS_CHILD) || (w.exStyle & WS_EX_VEXIL_FRAMELESS) || (w.style & WS_POPUP);
}

// Rings of the platform-drawn border, outermost first: top-left and bottom-right colours.
std::vector<std::pair<int, int>> borderRings(const WindowRec& w) {
    std::vector<std::pair<int, int>> rings;
    if (w.style & (WS_THICKFRAME | WS_DLGFRAME)) {
        const int n = (w.style & WS_THICKFRAME) ? GetSystemMetrics(SM_CXFRAME) : GetSystemMetrics(SM_CXDLGFRAME);
        rings.push_back({COLOR_3DLIGHT, COLOR_3DDKSHADOW});
        // The first two rings carry the bevel and further ones are plain face colour, so a frame 4
        // pixels wide gets a light ring, a highlight ring and two flat rings.
        if (n > 1) rings.push_back({COLOR_3DHIGHLIGHT, COLOR_3DSHADOW});
        for (int i = 2; i < n; ++i) rings.push_back({COLOR_3DFACE, COLOR_3DFACE});
    } else if (w.style & WS_BORDER) {
        rings.push_back({COLOR_WINDOWFRAME, COLOR_WINDOWFRAME});
    }
    if (w.exStyle & WS_EX_CLIENTEDGE) {
        rings.push_back({COLOR_3DSHADOW, COLOR_3DHIGHLIGHT});
        rings.push_back({COLOR_3DDKSHADOW, COLOR_3DLIGHT});
    }
    if (w.exStyle & WS_EX_STATICEDGE) {
        rings.push_back({COLOR_3DSHADOW, COLOR_3DHIGHLIGHT});
    }
    return rings;
}

// COLORREF keeps red in the low byte, while the buffer wants it in bits 16 to 23 with full alpha
// on top. 0x00332211 (red 0x11, green 0x22, blue 0x33) becomes 0xFF112233.
std::uint32_t argbOf(COLORREF c) {
    return 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// Writes the rings straight into the window's pixel buffer, ring k lying k pixels in from each
// edge. The columns are drawn after the rows, so the top-right corner ends in the bottom-right
// colour and the bottom-left corner in the top-left colour.
void paintBorder(WindowRec& w) {
    auto rings = borderRings(w);
    const int bw = w.bufferWidth;
    const int bh = w.bufferHeight;
    std::uint32_t* pixels = rings.empty() ? nullptr : bufferPixels(w);
    for (std::size_t i = 0; i < rings.size(); ++i) {
        const int k = static_cast<int>(i);
        // Stops once the rings would meet in a small buffer. At a width of 5, ring 2 is still
        // drawn on the middle column (4 < 5), and ring 3 would start past its own right side.
        if (k * 2 >= bw || k * 2 >= bh) break;
        const std::uint32_t tl = argbOf(sysColour(rings[i].first));
        const std::uint32_t br = argbOf(sysColour(rings[i].second));
        for (int x = k; x < bw - k; ++x) {
            pixels[static_cast<std::size_t>(k) * bw + x] = tl;
            pixels[static_cast<std::size_t>(bh - 1 - k) * bw + x] = br;
        }
        for (int y = k; y < bh - k; ++y) {
            pixels[static_cast<std::size_t>(y) * bw + k] = tl;
            pixels[static_cast<std::size_t>(y) * bw + (bw - 1 - k)] = br;
        }
    }
}

// Fills the caption band of an MDI child in the active or inactive caption colour and writes
// the window text on it.
void paintChildCaption(HWND hwnd, bool active) {
    WindowRec* w = lookup(hwnd);
    if (!w || childCaptionHeight(*w) == 0) return;
    RECT band = childCaptionRect(*w);
    HDC dc = GetWindowDC(hwnd);
    if (!dc) return;
    HBRUSH brush = CreateSolidBrush(sysColour(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
    FillRect(dc, &band, brush);
    DeleteObject(brush);
    // The small icon at the band's left, in a square of the band's height less two pixels a side.
    if (const UINT number = IconNumberOf(w->smallIcon)) {
        // A band 20 pixels high gives a 16-pixel square. The text's start moves right by the
        // square and its gap only when the picture was really loaded.
        const int side = (band.bottom - band.top) - 4;
        HBITMAP picture = LoadBitmapW(nullptr, reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(number)));
        if (picture && side > 0) {
            BITMAP info{};
            GetObjectW(picture, sizeof(info), &info);
            HDC source = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(source, picture);
            StretchBlt(dc, band.left + 2, band.top + 2, side, side, source, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
            // The old bitmap goes back first, because GDI does not delete a bitmap that is still
            // selected into a device context.
            SelectObject(source, old);
            DeleteDC(source);
            band.left += side + 2;
        }
        if (picture) DeleteObject(picture);
    }
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, sysColour(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
    band.left += 4;
    const std::u16string text = w->text;
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &band, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
    ReleaseDC(hwnd, dc);
    // The handle is looked up again after the drawing calls, and the widget is told to show the
    // changed buffer only if the window still exists.
    if (WindowRec* again = lookup(hwnd)) refreshWidget(*again);
}

// Moves the Qt widget to match w.rect. A child's rect counts from its parent's client area while
// its widget counts from the parent widget's corner, so the parent's insets are added: a child at
// (10, 5) in a parent with insets 3 and 23 lands at (13, 28). It must therefore run again when the
// parent's insets change, as SetWindowPos does for the children.
void applyWidgetGeometry(WindowRec& w) {
    if (!w.widget) return;
    QRect g(w.rect.left, w.rect.top, w.rect.right - w.rect.left, w.rect.bottom - w.rect.top);
    if (w.parent) {
        if (WindowRec* p = lookupAny(w.parent)) {
            g.translate(p->inset.left, p->inset.top);
        }
    }
    if (w.widget->geometry() != g) {
        w.widget->setGeometry(g);
    }
}

// Asks the window by WM_NCCALCSIZE for its client rectangle and stores how far each side moved
// inwards: {10, 10, 110, 60} answered with {13, 13, 107, 57} gives insets of 3 all round. The
// handler may destroy the window, so callers hold a Pin and check w->dead afterwards.
void recalcClient(WindowRec& w) {
    HWND h = w.hwnd;
    RECT r = w.rect;
    SendMessageW(h, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&r));
    WindowRec* again = lookup(h);
    if (!again) return;
    again->inset = RECT{r.left - w.rect.left, r.top - w.rect.top, w.rect.right - r.right, w.rect.bottom - r.bottom};
}

// Removes the window from its parent's child list or from the top-level list. It picks the list by
// w.parent, so it has to run before that field is changed.
void unlink(WindowRec& w) {
    if (w.parent) {
        if (WindowRec* p = lookupAny(w.parent)) {
            auto& c = p->children;
            c.erase(std::remove(c.begin(), c.end(), w.hwnd), c.end());
        }
    } else {
        auto& t = table().topLevel;
        t.erase(std::remove(t.begin(), t.end(), w.hwnd), t.end());
    }
}

// Z-order list that holds the window, topmost first. The reference points into the parent's record
// or the table, so it must not be kept across code that could destroy the parent.
std::vector<HWND>& siblingsOf(WindowRec& w) {
    if (w.parent) {
        if (WindowRec* p = lookupAny(w.parent)) return p->children;
    }
    return table().topLevel;
}

bool isTopmost(HWND h) {
    const WindowRec* w = lookup(h);
    return w && !w->parent && (w->exStyle & WS_EX_TOPMOST);
}

// The top-level window's Qt widget stays on top exactly while the window is topmost.
void applyTopmostHint(WindowRec& w) {
    if (w.parent || !w.widget) return;
    const bool on = (w.exStyle & WS_EX_TOPMOST) != 0;
    if (w.widget->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on) return;
    const bool shown = w.widget->isVisible();
    w.widget->setWindowFlag(Qt::WindowStaysOnTopHint, on);
    // Changing a window flag makes Qt hide the widget, so one that was visible is shown again.
    if (shown) w.widget->show();
}

// Moves the window to its new place in its sibling list and then brings the Qt widget in line. The
// window is taken out of the list before positions are computed, so they refer to the list without
// it; an unknown "after" handle counts as the top.
void restack(WindowRec& w, HWND after) {
    auto& sib = siblingsOf(w);
    // Top-level windows keep a topmost band above all the others: HWND_TOPMOST joins it,
    // HWND_NOTOPMOST and HWND_BOTTOM leave it.
    if (!w.parent) {
        if (after == HWND_TOPMOST) w.exStyle |= WS_EX_TOPMOST;
        else if (after == HWND_NOTOPMOST || after == HWND_BOTTOM) w.exStyle &= ~WS_EX_TOPMOST;
        applyTopmostHint(w);
    }
    sib.erase(std::remove(sib.begin(), sib.end(), w.hwnd), sib.end());
    const bool topmost = !w.parent && (w.exStyle & WS_EX_TOPMOST);
    // The first place below the band (children have no band).
    const auto bandEnd = w.parent ? sib.begin() : std::find_if(sib.begin(), sib.end(), [](HWND h) { return !isTopmost(h); });
    auto at = topmost ? sib.begin() : bandEnd;
    if (after == HWND_BOTTOM) {
        at = sib.end();
    } else if (after != HWND_TOP && after != HWND_TOPMOST && after != HWND_NOTOPMOST) {
        auto it = std::find(sib.begin(), sib.end(), after);
        // Example: siblings T1, T2, A with T1 and T2 topmost, and B to go after T1. That would be
        // position 1, but B is not topmost, so it is moved down to position 2 and the order
        // becomes T1, T2, B, A.
        at = (it == sib.end()) ? sib.begin() : it + 1;
        // Neither side of the band is left for the other.
        if (!topmost && at < bandEnd) at = bandEnd;
        if (topmost && at > bandEnd) at = bandEnd;
    }
    // The position is kept as a number because insert invalidates the iterators.
    const auto pos = at - sib.begin();
    sib.insert(at, w.hwnd);
    if (!w.widget) return;
    if (pos == 0) {
        w.widget->raise();
    } else if (static_cast<std::size_t>(pos) + 1 == sib.size()) {
        // Qt can place a widget at the top, at the bottom or directly under another one, so a
        // middle position is expressed through the sibling just above.
        w.widget->lower();
    } else if (WindowRec* above = lookup(sib[static_cast<std::size_t>(pos) - 1]); above && above->widget) {
        w.widget->stackUnder(above->widget);
    }
}

// First pass of destruction: WM_DESTROY goes to the parent before its children, so a parent can
// still use its children while handling it. The child list is copied because handlers may destroy
// or create children on the way.
void sendDestroy(HWND h) {
    SendMessageW(h, WM_DESTROY, 0, 0);
    WindowRec* w = lookup(h);
    if (!w) return;
    const auto kids = w->children;
    for (HWND c : kids) {
        if (lookup(c)) sendDestroy(c);
    }
}

// Second pass: children are finished before their parent, so WM_NCDESTROY arrives from the inside
// out. The window's timers and queued messages are removed before its last message. Its handle
// still works during WM_NCDESTROY and is marked dead at the very end; the record itself goes when
// the last Pin does.
void finishDestroy(HWND h) {
    WindowRec* w = lookup(h);
    if (!w) return;
    Pin pin(w);
    const auto kids = w->children;
    for (HWND c : kids) {
        finishDestroy(c);
    }
    auto& q = queue();
    q.timers.erase(std::remove_if(q.timers.begin(), q.timers.end(), [&](const UiQueue::Timer& t) { return t.hwnd == h; }),
                   q.timers.end());
    q.dropWindow(h);
    forgetWindow(h);
    SendMessageW(h, WM_NCDESTROY, 0, 0);
    unlink(*w);
    if (w->widget) {
        // The record lets go of the widget before it is hidden and deleted, so code reached
        // through those Qt calls finds no widget to use.
        QWidget* widget = w->widget;
        w->widget = nullptr;
        widget->hide();
        // Inside a Qt event handler the widget may be the one whose method is still on the stack,
        // so deletion waits for the event loop. Detaching it first keeps the deletion of the
        // parent widget from taking it along earlier.
        if (qtHandlerDepth > 0) {
            widget->setParent(nullptr);
            widget->deleteLater();
        } else {
            delete widget;
        }
    }
    w->dead = true;
    markDead(h);
}

}  // namespace

// While this is above zero, finishDestroy hands widgets to deleteLater and does not delete them on
// the spot.
int qtHandlerDepth = 0;

std::uint32_t currentThreadId() {
    thread_local std::uint32_t id = GetCurrentThreadId();
    return id;
}

// Finds the record even after the window was marked dead, as long as a Pin keeps it. It returns
// null on threads other than the owner, since the pointer is used outside the lock and only the
// owning thread may touch the record.
WindowRec* lookupAny(HWND h) {
    std::lock_guard<std::mutex> lock(table().mutex);
    Slot* s = slotLocked(h);
    if (!s || s->thread != currentThreadId()) return nullptr;
    return s->rec.get();
}

// The normal way from a handle to a record: the window must be alive and owned by the calling
// thread. The pointer is good until window code next runs; after that, look it up again or hold a
// Pin.
WindowRec* lookup(HWND h) {
    std::lock_guard<std::mutex> lock(table().mutex);
    Slot* s = slotLocked(h);
    if (!s || !s->live || s->thread != currentThreadId()) return nullptr;
    return s->rec.get();
}

// Works from any thread because it reads just the slot under the mutex. Zero means the handle is
// null, stale or already destroyed.
std::uint32_t ownerThread(HWND h) {
    std::lock_guard<std::mutex> lock(table().mutex);
    Slot* s = slotLocked(h);
    return (s && s->live) ? s->thread : 0;
}

// Returns a copy in z-order, so callers can destroy windows while walking it. They still have to
// check each handle, since an earlier step may have destroyed a later entry.
std::vector<HWND> topLevelWindows() {
    std::vector<HWND> out;
    for (HWND h : table().topLevel) {
        if (lookup(h)) out.push_back(h);
    }
    return out;
}

// Runs the window's procedure with the record pinned, so the procedure may destroy its own window.
// The procedure pointer is read once: replacing it during the call takes effect from the next
// message. A window without one gets the default handling.
LRESULT callProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    WindowRec* w = lookup(h);
    if (!w) return 0;
    Pin pin(w);
    WNDPROC proc = w->proc;
    return proc ? proc(h, msg, wParam, lParam) : DefWindowProcW(h, msg, wParam, lParam);
}

// Screen position of the window's outer corner. It and clientScreenOrigin call each other up the
// parent chain: a child at (10, 20) in a frameless top-level window at (100, 50) is at (110, 70),
// and with insets of 2 its own client area starts at (112, 72).
POINT windowOrigin(const WindowRec& w) {
    POINT p{w.rect.left, w.rect.top};
    if (w.parent) {
        if (WindowRec* parent = lookupAny(w.parent)) {
            const POINT o = clientScreenOrigin(*parent);
            p.x += o.x;
            p.y += o.y;
        }
    }
    return p;
}

POINT clientScreenOrigin(const WindowRec& w) {
    POINT p = windowOrigin(w);
    return POINT{p.x + w.inset.left, p.y + w.inset.top};
}

// Client area with its origin at (0, 0). Insets larger than the window clamp to zero: a width of 4
// with insets 3 and 3 gives 0, not -2.
RECT clientRectOf(const WindowRec& w) {
    return RECT{0, 0, std::max<LONG>(0, w.rect.right - w.rect.left - w.inset.left - w.inset.right),
                std::max<LONG>(0, w.rect.bottom - w.rect.top - w.inset.top - w.inset.bottom)};
}

// A window counts as visible when its own WS_VISIBLE bit and those of its ancestors are set.
bool visibleChain(const WindowRec& w) {
    const WindowRec* cur = &w;
    while (cur) {
        if (!(cur->style & WS_VISIBLE)) return false;
        cur = cur->parent ? lookupAny(cur->parent) : nullptr;
    }
    return true;
}

void refreshWidget(WindowRec& w) {
    if (w.widget) w.widget->update();
}

void destroyAll() {
    // Destroying one window also destroys the windows it owns, so later handles in the copy may be
    // stale; DestroyWindow just returns FALSE for them.
    for (HWND h : topLevelWindows()) {
        DestroyWindow(h);
    }
}

}  // namespace platform::ui::detail

using namespace platform::ui::detail;

// Arms a hook for the next window created on this thread. It runs once, after the widget exists
// and before WM_NCCREATE, so it can act on the handle before the window sees its first message.
// Creation that fails earlier leaves it armed.
void platform::ui::setCreationHook(CreationHook hook, void* context) {
    tlsHook = hook;
    tlsHookContext = context;
}

// Registers a class under its case-folded name and returns its atom, or 0 for a missing or empty
// name, an atom in place of a name, or a name already taken.
ATOM RegisterClassW(const WNDCLASSW* wc) {
    if (!wc || !wc->lpszClassName || reinterpret_cast<std::uintptr_t>(wc->lpszClassName) < 0x10000 ||
        !wc->lpszClassName[0]) {
        return 0;
    }
    auto& t = classes();
    const std::u16string key = platform::text::foldCase(std::u16string_view(wc->lpszClassName));
    if (t.byName.count(key)) return 0;
    auto cls = std::make_shared<ClassRec>();
    cls->name = wc->lpszClassName;
    cls->wc = *wc;
    // The caller's strings may go away after the call, so the record points at its own copies. A
    // menu name below 0x10000 is a resource number, not a pointer, and is kept as it is.
    if (wc->lpszMenuName && reinterpret_cast<std::uintptr_t>(wc->lpszMenuName) >= 0x10000) {
        cls->menuName = wc->lpszMenuName;
        cls->wc.lpszMenuName = cls->menuName.c_str();
    }
    cls->wc.lpszClassName = cls->name.c_str();
    cls->atom = t.nextAtom++;
    t.byName.emplace(key, cls);
    return cls->atom;
}

// Windows of the class keep working, since each of their records shares ownership of the class
// record; new windows can no longer be created from it.
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) {
    return classes().byName.erase(classKey(className)) ? TRUE : FALSE;
}

// The name pointers in the result point into the class record, so they are valid only as long as
// that record lives.
BOOL GetClassInfoW(HINSTANCE, LPCWSTR className, WNDCLASSW* out) {
    auto it = classes().byName.find(classKey(className));
    if (it == classes().byName.end() || !out) return FALSE;
    *out = it->second->wc;
    return TRUE;
}

// Copies at most maxCount - 1 characters and terminates them: "Button" with a maxCount of 4 yields
// "But" and returns 3.
int GetClassNameW(HWND hwnd, LPWSTR buffer, int maxCount) {
    WindowRec* w = lookup(hwnd);
    if (!w || !buffer || maxCount <= 0) return 0;
    const auto& name = w->cls->name;
    const int n = std::min<int>(static_cast<int>(name.size()), maxCount - 1);
    std::copy_n(name.begin(), n, buffer);
    buffer[n] = 0;
    return n;
}

DWORD GetClassLongW(HWND hwnd, int index) {
    WindowRec* w = lookup(hwnd);
    return (w && index == GCL_STYLE) ? w->cls->wc.style : 0;
}

// Creates the record and widget first, then sends WM_NCCREATE, WM_CREATE, WM_SIZE and WM_MOVE,
// notifies the parent, and shows the window last. Returns null off the UI thread, for an unknown
// class, for a parent that does not resolve, for a child without a parent, or when the window
// refuses creation or is destroyed along the way.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, void* param) {
    if (!QApplication::instance() || !platform::ui::isUiThread()) return nullptr;
    auto it = classes().byName.find(classKey(className));
    if (it == classes().byName.end()) return nullptr;
    WindowRec* parentRec = nullptr;
    if (parent) {
        parentRec = lookup(parent);
        if (!parentRec) return nullptr;
    } else if (style & WS_CHILD) {
        return nullptr;
    }
    queue();  // the window's thread must have a queue before anyone can post to the window
    auto rec = std::make_unique<WindowRec>();
    rec->threadId = currentThreadId();
    rec->cls = it->second;
    // The visible bit is held back so that ShowWindow at the end sees a hidden window and goes
    // through the full showing sequence.
    rec->style = style & ~WS_VISIBLE;
    rec->exStyle = exStyle;
    rec->proc = rec->cls->wc.lpfnWndProc;
    rec->instance = instance;
    // The extra bytes are rounded up to whole LONG_PTR slots: with 8-byte slots, 12 bytes give (12
    // + 7) / 8 = 2. Negative counts are treated as zero.
    rec->extra.assign((std::max(0, rec->cls->wc.cbWndExtra) + sizeof(LONG_PTR) - 1) / sizeof(LONG_PTR), 0);
    const bool child = (style & WS_CHILD) != 0;
    if (child) {
        rec->parent = parent;
        // For a child the menu argument carries its control id, the number GetDlgItem searches
        // for.
        rec->id = static_cast<LONG_PTR>(reinterpret_cast<std::uintptr_t>(menu));
    } else if (parentRec) {
        // A window without WS_CHILD is owned by the given window's top-level ancestor instead of
        // being placed inside it, so DestroyWindow on that ancestor takes it down as well.
        HWND root = GetAncestor(parent, GA_ROOT);
        rec->owner = root;
    }
    // A default x places a top-level window at (40, 40) whatever y was given, while a child keeps
    // an explicit y. A default width likewise replaces the height too.
    if (x == CW_USEDEFAULT) {
        x = child ? 0 : 40;
        if (y == CW_USEDEFAULT || !child) y = child ? 0 : 40;
    }
    if (width == CW_USEDEFAULT) {
        width = child ? 0 : 640;
        height = child ? 0 : 480;
    }
    rec->rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
    rec->normalRect = rec->rect;
    HWND h = allocate(std::move(rec));
    if (!h) return nullptr;
    // The record has moved into the table, so it is reached through the handle from here on.
    WindowRec* w = lookup(h);
    if (child) {
        // A new child goes to the bottom of its siblings, and the widget is lowered below to
        // match.
        parentRec->children.push_back(h);
    } else {
        // A new window comes first among its kind: at the top, or below the topmost band.
        auto& tops = table().topLevel;
        const auto at = (exStyle & WS_EX_TOPMOST) ? tops.begin()
                                                  : std::find_if(tops.begin(), tops.end(), [](HWND t) { return !isTopmost(t); });
        tops.insert(at, h);
    }
    QWidget* qparent = child ? parentRec->widget : (w->owner ? lookup(w->owner)->widget : nullptr);
    auto* widget = new WindowWidget(h, qparent, !child, (exStyle & WS_EX_VEXIL_FRAMELESS) || (style & WS_POPUP));
    w->widget = widget;
    applyTopmostHint(*w);
    if (child) {
        widget->lower();
        // Qt shows a child that was never hidden together with its parent; a child window
        // stays hidden until it is shown itself.
        widget->hide();
    }
    if (platform::ui::CreationHook hook = tlsHook) {
        void* context = tlsHookContext;
        // The hook is cleared before it is called, so a window created inside the hook does not
        // trigger it again.
        tlsHook = nullptr;
        tlsHookContext = nullptr;
        hook(h, context);
    }

    CREATESTRUCTW cs{param,  instance, menu, parent, height, width, y, x, static_cast<LONG>(style), windowName,
                     className, exStyle};
    // The handlers below may destroy the window; the Pin keeps w readable for the w->dead checks.
    Pin pin(w);
    // Creation goes on only if WM_NCCREATE returns non-zero, which DefWindowProcW does.
    // DestroyWindow is harmless here if the handler has destroyed the window already.
    if (!SendMessageW(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) || w->dead) {
        DestroyWindow(h);
        return nullptr;
    }
    // The insets must be known before WM_CREATE, so that the handler can lay out children by the
    // real client area.
    recalcClient(*w);
    resizeBuffer(*w, true);
    w->ncPending = true;
    applyWidgetGeometry(*w);
    if (SendMessageW(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1 || w->dead) {
        DestroyWindow(h);
        return nullptr;
    }
    const RECT cr = clientRectOf(*w);
    SendMessageW(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(cr.right, cr.bottom));
    // The position is that of the client area: for a child, its rect's corner plus its own insets,
    // in the parent's client coordinates.
    SendMessageW(h, WM_MOVE, 0, MAKELPARAM(w->rect.left + (child ? w->inset.left : 0), w->rect.top + (child ? w->inset.top : 0)));
    if (w->dead) return nullptr;
    if (child && !(exStyle & WS_EX_NOPARENTNOTIFY)) {
        SendMessageW(parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_CREATE, static_cast<int>(w->id)), reinterpret_cast<LPARAM>(h));
    }
    if ((style & WS_VISIBLE) && lookup(h)) {
        ShowWindow(h, SW_SHOW);
    }
    // Showing or the parent's notification may have destroyed the window, in which case the caller
    // gets null and not a stale handle.
    return lookup(h) ? h : nullptr;
}

// Takes down owned windows, hides this one, tells the parent, and then runs the two passes:
// sendDestroy while the whole tree still exists, finishDestroy to dismantle it. Returns FALSE for
// a handle that is not a live window of this thread.
BOOL DestroyWindow(HWND hwnd) {
    WindowRec* w = lookup(hwnd);
    if (!w || w->dead) return FALSE;
    Pin pin(w);
    // Windows owned by this one go first.
    for (HWND other : topLevelWindows()) {
        WindowRec* o = lookup(other);
        if (o && o->owner == hwnd) DestroyWindow(other);
    }
    if (w->style & WS_VISIBLE) {
        w->style &= ~WS_VISIBLE;
        if (w->widget) w->widget->hide();
    }
    if (w->parent && !(w->exStyle & WS_EX_NOPARENTNOTIFY)) {
        SendMessageW(w->parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_DESTROY, static_cast<int>(w->id)),
                     reinterpret_cast<LPARAM>(hwnd));
    }
    // The parent's handler may already have destroyed the window, and the passes must not run
    // twice.
    if (!lookup(hwnd)) return TRUE;
    sendDestroy(hwnd);
    finishDestroy(hwnd);
    return TRUE;
}

BOOL IsWindow(HWND hwnd) { return ownerThread(hwnd) != 0 ? TRUE : FALSE; }

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
    WindowRec* w = lookup(hwnd);
    if (!w) return 0;
    switch (index) {
        case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
        case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
        case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
        // Styles are sign-extended from 32 bits, so a style with the top bit set reads as
        // negative, just as GetWindowLongW returns it.
        case GWL_STYLE: return static_cast<LONG_PTR>(static_cast<std::int32_t>(w->style));
        case GWL_EXSTYLE: return static_cast<LONG_PTR>(static_cast<std::int32_t>(w->exStyle));
        case GWLP_USERDATA: return w->userData;
        case GWLP_ID: return w->id;
        default:
            // A non-negative index is a byte offset into the extra window bytes and must fall on a
            // slot boundary: with 8-byte slots, 8 reads slot 1 while 4 yields 0. Offsets past the
            // end yield 0 too.
            if (index >= 0 && index % static_cast<int>(sizeof(LONG_PTR)) == 0 &&
                static_cast<std::size_t>(index) / sizeof(LONG_PTR) < w->extra.size()) {
                return w->extra[static_cast<std::size_t>(index) / sizeof(LONG_PTR)];
            }
            return 0;
    }
}

// Returns the previous value, or 0 on failure; since 0 can also be a valid previous value, the
// result alone does not prove failure.
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
    WindowRec* w = lookup(hwnd);
    if (!w) return 0;
    LONG_PTR old = GetWindowLongPtrW(hwnd, index);
    switch (index) {
        case GWLP_WNDPROC:
            if (!value) return 0;
            w->proc = reinterpret_cast<WNDPROC>(value);
            break;
        case GWLP_HINSTANCE: w->instance = reinterpret_cast<HINSTANCE>(value); break;
        case GWLP_HWNDPARENT:
            // Changes the owner of a window without a parent. A child's parent is left alone;
            // SetParent is the call that moves it, as the child lists and widgets must change with
            // it.
            if (!w->parent) w->owner = reinterpret_cast<HWND>(value);
            break;
        case GWL_STYLE: {
            // The visible bit is carried over from the current style, because changing it here
            // would put the record out of step with the widget. ShowWindow and SetWindowPos change
            // both together.
            const DWORD visible = w->style & WS_VISIBLE;
            w->style = (static_cast<DWORD>(value) & ~WS_VISIBLE) | visible;
            break;
        }
        case GWL_EXSTYLE: w->exStyle = static_cast<DWORD>(value); break;
        case GWLP_USERDATA: w->userData = value; break;
        case GWLP_ID: w->id = value; break;
        default:
            if (index >= 0 && index % static_cast<int>(sizeof(LONG_PTR)) == 0 &&
                static_cast<std::size_t>(index) / sizeof(LONG_PTR) < w->extra.size()) {
                w->extra[static_cast<std::size_t>(index) / sizeof(LONG_PTR)] = value;
                break;
            }
            return 0;
    }
    return old;
}

// Keeps the low 32 bits, enough for styles, ids and window handles. A procedure address or other
// pointer needs GetWindowLongPtrW on 64-bit systems.
LONG GetWindowLongW(HWND hwnd, int index) { return static_cast<LONG>(GetWindowLongPtrW(hwnd, index)); }
LONG SetWindowLongW(HWND hwnd, int index, LONG value) { return static_cast<LONG>(SetWindowLongPtrW(hwnd, index, value)); }

// Lets a subclassing procedure pass a message on to the one it replaced, with the record pinned
// for the length of the call.
LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!proc) return 0;
    WindowRec* w = lookup(hwnd);
    Pin pin(w);
    return proc(hwnd, msg, wParam, lParam);
}

// Default handling for messages a window procedure passes on. It uses lookupAny, so a procedure
// that destroyed its window during the message can still forward that message while the record is
// pinned.
LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    WindowRec* w = lookupAny(hwnd);
    if (!w) return 0;
    switch (msg) {
        case WM_NCCREATE: {
            auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
            if (cs && cs->lpszName) w->text = cs->lpszName;
            if (w->widget && !w->parent) {
                w->widget->setWindowTitle(QString::fromUtf16(w->text.data(), static_cast<qsizetype>(w->text.size())));
            }
            // CreateWindowExW reads zero as refusal, so this answer must stay non-zero.
            return TRUE;
        }
        case WM_NCCALCSIZE: {
            // With a non-zero wParam the window rectangle is the first in NCCALCSIZE_PARAMS,
            // otherwise lParam points at it directly. The frame comes off first, so the scroll
            // bars take their room from inside it.
            RECT* r = wParam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0] : reinterpret_cast<RECT*>(lParam);
            if (r && drawsOwnFrame(*w)) {
                frameInsets(*w, *r);
                takeScrollBarRoom(*w, *r);
            }
            return 0;
        }
        // Works in screen coordinates from the inside outwards: client area first, then caption
        // band, then scroll bars. What is left inside the window counts as border.
        case WM_NCHITTEST: {
            const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            const POINT wo = windowOrigin(*w);
            const RECT wr = offset(RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top}, wo.x, wo.y);
            if (!containsPoint(wr, pt)) return HTNOWHERE;
            const POINT co = clientScreenOrigin(*w);
            if (containsPoint(offset(clientRectOf(*w), co.x, co.y), pt)) return HTCLIENT;
            if (childCaptionHeight(*w) > 0 && containsPoint(offset(childCaptionRect(*w), wo.x, wo.y), pt)) return HTCAPTION;
            if (const LRESULT bar = scrollBarHitTest(*w, POINT{pt.x - wo.x, pt.y - wo.y}); bar != HTNOWHERE) return bar;
            return HTBORDER;
        }
        case WM_NCPAINT:
            if (drawsOwnFrame(*w)) {
                paintBorder(*w);
                paintScrollBars(hwnd);
                // Painting the scroll bars may have ended the window, so the handle is checked
                // before the record is used again.
                if (!lookup(hwnd)) return 0;
                refreshWidget(*w);
                if (childCaptionHeight(*w) > 0) paintChildCaption(hwnd, captionActive(*w));
            }
            return 0;
        case WM_NCLBUTTONDOWN:
        case WM_NCLBUTTONDBLCLK:
            if (wParam == static_cast<WPARAM>(HTHSCROLL) || wParam == static_cast<WPARAM>(HTVSCROLL))
                scrollBarPress(hwnd, static_cast<LRESULT>(wParam), POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            BeginPaint(hwnd, &ps);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_ERASEBKGND: {
            // The class background: a brush, or a system colour given as (COLOR_x + 1).
            const HBRUSH brush = w->cls->wc.hbrBackground;
            // Zero reports that nothing was erased, leaving the background to the window's own
            // painting.
            if (!brush) return 0;
            const RECT client = clientRectOf(*w);
            return FillRect(reinterpret_cast<HDC>(wParam), &client, brush) ? 1 : 0;
        }
        case WM_SETTEXT: {
            auto* text = reinterpret_cast<LPCWSTR>(lParam);
            w->text = text ? std::u16string(text) : std::u16string();
            if (w->widget && !w->parent) {
                w->widget->setWindowTitle(QString::fromUtf16(w->text.data(), static_cast<qsizetype>(w->text.size())));
            }
            // A caption band shows the new text at once.
            if (childCaptionHeight(*w) > 0 && (w->style & WS_VISIBLE)) paintChildCaption(hwnd, captionActive(*w));
            return TRUE;
        }
        case WM_GETTEXT: {
            auto* buffer = reinterpret_cast<LPWSTR>(lParam);
            if (!buffer || wParam == 0) return 0;
            // wParam counts the terminator: "Hello" with room for 4 gives "Hel" and returns 3.
            const std::size_t n = std::min<std::size_t>(w->text.size(), wParam - 1);
            std::copy_n(w->text.begin(), n, buffer);
            buffer[n] = 0;
            return static_cast<LRESULT>(n);
        }
        case WM_GETTEXTLENGTH: return static_cast<LRESULT>(w->text.size());
        case WM_SETFONT:
            w->font = reinterpret_cast<HFONT>(wParam);
            if (LOWORD(static_cast<std::uintptr_t>(lParam))) InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case WM_GETFONT: return reinterpret_cast<LRESULT>(w->font);
        case WM_SETICON: {
            HICON& slot = wParam == ICON_SMALL ? w->smallIcon : w->bigIcon;
            const HICON old = slot;
            slot = reinterpret_cast<HICON>(lParam);
            if (wParam == ICON_SMALL && childCaptionHeight(*w) > 0 && (w->style & WS_VISIBLE))
                paintChildCaption(hwnd, captionActive(*w));
            return reinterpret_cast<LRESULT>(old);
        }
        case WM_GETICON: return reinterpret_cast<LRESULT>(wParam == ICON_SMALL ? w->smallIcon : w->bigIcon);
        case WM_CLOSE: DestroyWindow(hwnd); return 0;
        case WM_SYSCOMMAND:
            // The low four bits of the command are ignored, as Win32 keeps them for its own use,
            // so 0xF063 closes the window just like 0xF060. It sends WM_CLOSE and does not destroy
            // directly, so the window can still decline.
            if ((wParam & 0xFFF0) == 0xF060) SendMessageW(hwnd, WM_CLOSE, 0, 0);
            return 0;
        case WM_SYSCHAR: {
            // Alt with a letter asks the top-level window for the menu with that mnemonic.
            const HWND root = GetAncestor(hwnd, GA_ROOT);
            if (root && wParam != u' ') SendMessageW(root, WM_SYSCOMMAND, 0xF100 /* SC_KEYMENU */, static_cast<LPARAM>(wParam));
            return 0;
        }
        // WM_MOVE and WM_SIZE come from here. A window procedure that handles WM_WINDOWPOSCHANGED
        // without passing it on gets neither of them after a SetWindowPos.
        case WM_WINDOWPOSCHANGED: {
            auto* wp = reinterpret_cast<WINDOWPOS*>(lParam);
            if (!wp) return 0;
            if (!(wp->flags & SWP_NOMOVE)) {
                const LONG x = w->rect.left + (w->parent ? w->inset.left : 0);
                const LONG y = w->rect.top + (w->parent ? w->inset.top : 0);
                SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(x, y));
            }
            // Checked again because the WM_MOVE handler may have destroyed the window.
            if (!(wp->flags & SWP_NOSIZE) && lookup(hwnd)) {
                const RECT cr = clientRectOf(*w);
                const WPARAM kind = (w->style & WS_MINIMIZE) ? SIZE_MINIMIZED
                                    : (w->style & WS_MAXIMIZE) ? SIZE_MAXIMIZED
                                                               : SIZE_RESTORED;
                SendMessageW(hwnd, WM_SIZE, kind, MAKELPARAM(cr.right, cr.bottom));
            }
            return 0;
        }
        case WM_SETREDRAW:
            w->redraw = wParam != 0;
            return 0;
        case WM_CANCELMODE:
            if (GetCapture() == hwnd) ReleaseCapture();
            return 0;
        case WM_SETCURSOR:
            // Ancestors are asked first, and one that answers TRUE has set the cursor, so the
            // class cursor is used only when none of them objects.
            if (w->parent && SendMessageW(w->parent, WM_SETCURSOR, wParam, lParam)) return TRUE;
            if (LOWORD(static_cast<std::uintptr_t>(lParam)) == HTCLIENT && w->cls->wc.hCursor) {
                SetCursor(w->cls->wc.hCursor);
                return TRUE;
            }
            return FALSE;
        case WM_MOUSEWHEEL:
        case WM_MOUSEHWHEEL:
            // The wheel message climbs until a window handles it or the top-level window is
            // reached.
            return w->parent ? SendMessageW(w->parent, msg, wParam, lParam) : 0;
        // GetKeyState is negative while a key is held, so the tests for >= 0 require Control,
        // Shift and Alt to be up.
        case WM_KEYDOWN:
            // Plain F1 asks for help on the window.
            if (wParam == VK_F1 && GetKeyState(VK_CONTROL) >= 0 && GetKeyState(VK_SHIFT) >= 0 &&
                GetKeyState(VK_MENU) >= 0) {
                HELPINFO info{};
                info.cbSize = sizeof info;
                info.iContextType = HELPINFO_WINDOW;
                info.iCtrlId = GetDlgCtrlID(hwnd);
                info.hItemHandle = hwnd;
                info.dwContextId = w->helpId;
                GetCursorPos(&info.MousePos);
                SendMessageW(hwnd, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
            }
            return 0;
        case WM_HELP:
            return w->parent ? SendMessageW(w->parent, msg, wParam, lParam) : 0;
        case WM_ACTIVATE:
            // On activation the focus moves to the window itself, unless it is already there or on
            // a descendant, whose focus would otherwise be lost.
            if (LOWORD(wParam) != WA_INACTIVE && !IsChild(hwnd, GetFocus()) && GetFocus() != hwnd) SetFocus(hwnd);
            return 0;
        case WM_NCACTIVATE:
            paintChildCaption(hwnd, wParam != 0);
            return TRUE;
        case WM_MOUSEACTIVATE: return w->parent ? SendMessageW(w->parent, msg, wParam, lParam) : 1;
        default: return 0;
    }
}

BOOL SetWindowContextHelpId(HWND hwnd, DWORD helpId) {
    WindowRec* w = lookup(hwnd);
    if (!w) return FALSE;
    w->helpId = helpId;
    return TRUE;
}

DWORD GetWindowContextHelpId(HWND hwnd) {
    const WindowRec* w = lookup(hwnd);
    return w ? w->helpId : 0;
}

// Returns the owner for a window without a parent; GetAncestor with GA_PARENT gives the real
// parent alone.
HWND GetParent(HWND hwnd) {
    WindowRec* w = lookup(hwnd);
    if (!w) return nullptr;
    return w->parent ? w->parent : w->owner;
}

// Moves a window to the top of the new parent's children, or to the top level for a null parent.
// The window itself and its descendants are refused as parents, since that would close a loop that
// the upward walks could not leave. Returns the old parent, so null can mean failure or that the
// window had none. The rect's numbers are kept and now count from the new parent.
HWND SetParent(HWND child, HWND newParent) {
    WindowRec* w = lookup(child);
    if (!w) return nullptr;
    WindowRec* p = newParent ? lookup(newParent) : nullptr;
    if (newParent && (!p || newParent == child || IsChild(child, newParent))) return nullptr;
    HWND old = w->parent;
    // Must come before w->parent changes, since it decides which list the window is removed from.
    unlink(*w);
    if (p) {
        w->parent = newParent;
        w->style |= WS_CHILD;
        p->children.insert(p->children.begin(), child);
        if (w->widget) {
            w->widget->setParent(p->widget);
            // Qt hides a widget when its parent changes, so visibility is restored from the
            // window's own style.
            w->widget->setVisible((w->style & WS_VISIBLE) != 0);
        }
    } else {
        w->parent = nullptr;
        w->style &= ~WS_CHILD;
        table().topLevel.insert(table().topLevel.begin(), child);
        if (w->widget) {
            w->widget->setParent(nullptr, Qt::Window);
            w->widget->setVisible((w->style & WS_VISIBLE) != 0);
        }
    }
    applyWidgetGeometry(*w);
    return old;
}

// GA_ROOT climbs parent links to the top-level window; GA_ROOTOWNER goes on from there through the
// owners.
HWND GetAncestor(HWND hwnd, UINT flags) {
    WindowRec* w = lookup(hwnd);
    if (!w) return nullptr;
    if (flags == GA_PARENT) return w->parent;
    HWND cur = hwnd;
    while (WindowRec* c = lookup(cur)) {
        if (!c->parent) break;
        cur = c->parent;
    }
    if (flags == GA_ROOTOWNER) {
        while (WindowRec* c = lookup(cur)) {
            if (!c->owner) break;
            cur = c->owner;
        }
    }
    return cur;
}

// Sibling lists run from top to bottom, so "next" is the window just below and "previous" the one
// just above. At either end of the list the answer is null.
HWND GetWindow(HWND hwnd, UINT relation) {
    WindowRec* w = lookup(hwnd);
    if (!w) return nullptr;
    if (relation == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
    if (relation == GW_OWNER) return w->owner;
    const auto& sib = siblingsOf(*w);
    auto it = std::find(sib.begin(), sib.end(), hwnd);
    switch (relation) {
        case GW_HWNDFIRST: return sib.empty() ? nullptr : sib.front();
        case GW_HWNDLAST: return sib.empty() ? nullptr : sib.back();
        case GW_HWNDNEXT: return (it == sib.end() || it + 1 == sib.end()) ? nullptr : *(it + 1);
        case GW_HWNDPREV: return (it == sib.end() || it == sib.begin()) ? nullptr : *(it - 1);
        default: return nullptr;
    }
}

HWND GetTopWindow(HWND hwnd) {
    if (!hwnd) {
        auto top = topLevelWindows();
        return top.empty() ? nullptr : top.front();
    }
    return GetWindow(hwnd, GW_CHILD);
}

// Searches direct children only, from the top of the z-order, so the topmost wins if two share an
// id.
HWND GetDlgItem(HWND parent, int id) {
    WindowRec* p = lookup(parent);
    if (!p) return nullptr;
    for (HWND c : p->children) {
        WindowRec* w = lookup(c);
        if (w && w->id == id) return c;
    }
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
    WindowRec* w = lookup(hwnd);
    return (w && w->parent) ? static_cast<int>(w->id) : 0;
}

// True at any depth, but not for the window itself. Owner links do not count.
BOOL IsChild(HWND parent, HWND hwnd) {
    WindowRec* w = lookup(hwnd);
    while (w && w->parent) {
        if (w->parent == parent) return TRUE;
        w = lookup(w->parent);
    }
    return FALSE;
}

// The desktop has no record here. Null serves as its handle: GetTopWindow then answers with the
// first top-level window and MapWindowPoints takes it as the screen.
HWND GetDesktopWindow() { return nullptr; }

// Enumerates the calling thread's own windows only. FALSE also comes back when the callback stops
// the walk.
BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC proc, LPARAM lParam) {
    if (!proc || threadId != currentThreadId()) return FALSE;
    for (HWND h : topLevelWindows()) {
        if (lookup(h) && !proc(h, lParam)) return FALSE;
    }
    return TRUE;
}

namespace {
// Visits each child before its own descendants. The list is copied and each handle checked again,
// as the callback may destroy windows; false travels up and ends the whole walk.
bool enumChildren(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
    WindowRec* p = lookup(parent);
    if (!p) return true;
    const auto kids = p->children;
    for (HWND c : kids) {
        if (!lookup(c)) continue;
        if (!proc(c, lParam)) return false;
        if (!enumChildren(c, proc, lParam)) return false;
    }
    return true;
}
}  // namespace

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
    if (!proc || !lookup(parent)) return FALSE;
    return enumChildren(parent, proc, lParam) ? TRUE : FALSE;
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
    // The process id is written even when the handle is stale, so callers tell a bad window by the
    // zero thread id.
    if (processId) *processId = static_cast<DWORD>(getpid());
    return ownerThread(hwnd);
}

// Changes position, size, z-order and visibility in one go. WM_WINDOWPOSCHANGING comes before the
// change and may adjust the position and size; WM_WINDOWPOSCHANGED follows once record, buffer and
// widget agree. The record is pinned and w->dead is checked after the messages sent on the way.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    WindowRec* w = lookup(hwnd);
    if (!w) return FALSE;
    Pin pin(w);
    WINDOWPOS wp{hwnd, insertAfter, x, y, cx, cy, flags};
    // Values the flags tell us to ignore are replaced by the current ones, so the handler sees
    // real numbers.
    if (flags & SWP_NOMOVE) {
        wp.x = w->rect.left;
        wp.y = w->rect.top;
    }
    if (flags & SWP_NOSIZE) {
        wp.cx = w->rect.right - w->rect.left;
        wp.cy = w->rect.bottom - w->rect.top;
    }
    if (!(flags & SWP_NOSENDCHANGING)) {
        SendMessageW(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
        if (w->dead) return FALSE;
    }
    const RECT old = w->rect;
    const RECT next{wp.x, wp.y, wp.x + std::max(0, wp.cx), wp.y + std::max(0, wp.cy)};
    const bool moved = next.left != old.left || next.top != old.top;
    const bool sized = (next.right - next.left) != (old.right - old.left) || (next.bottom - next.top) != (old.bottom - old.top);
    // The flags sent on name what really happened: a call that sets the same size again gains
    // SWP_NOSIZE here, and DefWindowProcW then sends no WM_SIZE.
    UINT done = wp.flags;
    if (!moved) done |= SWP_NOMOVE;
    if (!sized) done |= SWP_NOSIZE;
    // The normal rectangle is frozen while the window is minimised or maximised, because
    // ShowWindow restores from it.
    if (!(w->style & (WS_MINIMIZE | WS_MAXIMIZE))) w->normalRect = next;
    w->rect = next;
    if (sized || (flags & SWP_FRAMECHANGED)) {
        const RECT oldInset = w->inset;
        recalcClient(*w);
        if (w->dead) return FALSE;
        const UINT cs = w->cls->wc.style;
        // The whole window needs repainting when its frame changed, its client area shifted inside
        // the window, or its class asks for it on a change of width or height.
        const bool all = (flags & SWP_FRAMECHANGED) || (oldInset.left != w->inset.left || oldInset.top != w->inset.top) ||
                         ((cs & CS_HREDRAW) && (next.right - next.left) != (old.right - old.left)) ||
                         ((cs & CS_VREDRAW) && (next.bottom - next.top) != (old.bottom - old.top));
        resizeBuffer(*w, all);
        w->ncPending = true;
    }
    if (!(flags & SWP_NOZORDER)) restack(*w, insertAfter);
    applyWidgetGeometry(*w);
    // Child widgets are placed relative to this widget plus its insets, so a changed frame or
    // caption moves them even though their own rects stay the same.
    for (HWND c : w->children) {
        if (WindowRec* k = lookup(c)) applyWidgetGeometry(*k);
    }
    if ((flags & SWP_SHOWWINDOW) && !(w->style & WS_VISIBLE)) {
        w->style |= WS_VISIBLE;
        if (w->widget) w->widget->show();
        invalidateTree(hwnd, nullptr, true, true);
        w->ncPending = true;
    } else if ((flags & SWP_HIDEWINDOW) && (w->style & WS_VISIBLE)) {
        w->style &= ~WS_VISIBLE;
        if (w->widget) w->widget->hide();
    }
    // Without SWP_NOACTIVATE a visible top-level window becomes active, even if the call just
    // moved it.
    if (!(flags & SWP_NOACTIVATE) && !w->parent && (w->style & WS_VISIBLE)) SetActiveWindow(hwnd);
    if (lookup(hwnd)) {
        wp.flags = done;
        SendMessageW(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
    }
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    return SetWindowPos(hwnd, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0u : static_cast<UINT>(SWP_NOREDRAW)));
}

// Rects are stored relative to the parent's client area, so a child's is converted to screen
// coordinates here.
BOOL GetWindowRect(HWND hwnd, RECT* rect) {
    WindowRec* w = lookup(hwnd);
    if (!w || !rect) return FALSE;
    const POINT o = windowOrigin(*w);
    *rect = RECT{o.x, o.y, o.x + (w->rect.right - w->rect.left), o.y + (w->rect.bottom - w->rect.top)};
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
    WindowRec* w = lookup(hwnd);
    if (!w || !rect) return FALSE;
    *rect = clientRectOf(*w);
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* pt) {
    WindowRec* w = lookup(hwnd);
    if (!w || !pt) return FALSE;
    const POINT o = clientScreenOrigin(*w);
    pt->x += o.x;
    pt->y += o.y;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* pt) {
    WindowRec* w = lookup(hwnd);
    if (!w || !pt) return FALSE;
    const POINT o = clientScreenOrigin(*w);
    pt->x -= o.x;
    pt->y -= o.y;
    return TRUE;
}

// Shifts points from one window's client area to another's; null stands for the screen. The shift
// is returned packed, x in the low word: from origin (112, 72) to (100, 50) it is 12 and 22,
// giving (22 << 16) | 12 = 1441804. Zero means failure or two equal origins.
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
    POINT a{0, 0}, b{0, 0};
    if (from && !ClientToScreen(from, &a)) return 0;
    if (to && !ClientToScreen(to, &b)) return 0;
    const LONG dx = a.x - b.x;
    const LONG dy = a.y - b.y;
    for (UINT i = 0; points && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(dx)) |
                            (static_cast<std::uint32_t>(static_cast<std::uint16_t>(dy)) << 16));
}

namespace {
// Walks down from the window to the innermost visible one under the point. Children are tried from
// the top of the z-order. A hidden window hides its whole subtree from the search, and a child is
// not found where it reaches outside its parent. Disabled windows are found too.
HWND deepestAt(HWND h, POINT screen) {
    WindowRec* w = lookup(h);
    if (!w || !(w->style & WS_VISIBLE)) return nullptr;
    RECT wr;
    GetWindowRect(h, &wr);
    if (!containsPoint(wr, screen)) return nullptr;
    for (HWND c : w->children) {
        if (HWND hit = deepestAt(c, screen)) return hit;
    }
    return h;
}
}  // namespace

HWND WindowFromPoint(POINT screenPt) {
    for (HWND h : topLevelWindows()) {
        if (HWND hit = deepestAt(h, screenPt)) return hit;
    }
    return nullptr;
}

// Looks at direct children only and, unlike WindowFromPoint, also finds hidden ones. A point in
// the client area but on no child gives the parent; a point outside it gives null.
HWND ChildWindowFromPoint(HWND parent, POINT clientPt) {
    WindowRec* p = lookup(parent);
    if (!p) return nullptr;
    if (!containsPoint(clientRectOf(*p), clientPt)) return nullptr;
    for (HWND c : p->children) {
        WindowRec* w = lookup(c);
        if (w && containsPoint(w->rect, clientPt)) return c;
    }
    return parent;
}

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement) {
    WindowRec* w = lookup(hwnd);
    if (!w || !placement) return FALSE;
    placement->flags = 0;
    placement->showCmd = (w->style & WS_MINIMIZE) ? SW_SHOWMINIMIZED : (w->style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    placement->ptMinPosition = POINT{-1, -1};
    placement->ptMaxPosition = POINT{-1, -1};
    placement->rcNormalPosition = w->normalRect;
    return TRUE;
}

// For a minimised or maximised window the rectangle is just stored, to be used when it is
// restored. The show command comes last, so a restore that it asks for already uses the new
// rectangle.
BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement) {
    WindowRec* w = lookup(hwnd);
    if (!w || !placement) return FALSE;
    const RECT r = placement->rcNormalPosition;
    if (w->style & (WS_MINIMIZE | WS_MAXIMIZE)) {
        w->normalRect = r;
    } else {
        SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (!lookup(hwnd)) return FALSE;
    ShowWindow(hwnd, static_cast<int>(placement->showCmd));
    return TRUE;
}

// Changes visibility and the minimised, maximised or normal state, and returns whether the window
// was visible before. The state change comes first and showing second, so a window shown maximised
// appears at its final size.
BOOL ShowWindow(HWND hwnd, int cmd) {
    WindowRec* w = lookup(hwnd);
    if (!w) return FALSE;
    Pin pin(w);
    const bool wasVisible = (w->style & WS_VISIBLE) != 0;
    bool show = true;
    bool activate = !w->parent;
    switch (cmd) {
        case SW_HIDE: show = false; activate = false; break;
        case SW_SHOWNA:
        case SW_SHOWNOACTIVATE:
        case SW_SHOWMINNOACTIVE: activate = false; break;
        default: break;
    }
    // Moves without activating, since activation is decided once at the end of ShowWindow.
    auto resize = [&](const RECT& r) {
        SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
    };
    if (cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED || cmd == SW_SHOWMINNOACTIVE) {
        if (!(w->style & WS_MINIMIZE)) {
            // A maximised window keeps the normal rectangle it already has; saving its current one
            // would make it restore to the maximised size.
            if (!(w->style & WS_MAXIMIZE)) w->normalRect = w->rect;
            w->style = (w->style | WS_MINIMIZE) & ~WS_MAXIMIZE;
            if (w->widget && !w->parent) w->widget->setWindowState(Qt::WindowMinimized);
            const RECT cr = clientRectOf(*w);
            // Minimising leaves the rect unchanged and does not go through SetWindowPos, so
            // WM_SIZE is sent by hand.
            SendMessageW(hwnd, WM_SIZE, SIZE_MINIMIZED, MAKELPARAM(cr.right, cr.bottom));
        }
        if (cmd == SW_MINIMIZE) activate = false;
    } else if (cmd == SW_MAXIMIZE) {
        if (!(w->style & WS_MAXIMIZE)) {
            if (!(w->style & WS_MINIMIZE)) w->normalRect = w->rect;
            // The bit must be set before resizing: SetWindowPos then leaves normalRect alone, the
            // frame is computed without a caption band, and DefWindowProcW reports SIZE_MAXIMIZED.
            w->style = (w->style | WS_MAXIMIZE) & ~WS_MINIMIZE;
            RECT area{0, 0, 0, 0};
            if (w->parent) {
                GetClientRect(w->parent, &area);
            } else {
                SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
            }
            resize(area);
        }
    } else if (cmd == SW_RESTORE || cmd == SW_SHOWNORMAL || cmd == SW_SHOWDEFAULT) {
        if (w->style & (WS_MINIMIZE | WS_MAXIMIZE)) {
            const bool wasMinimised = (w->style & WS_MINIMIZE) != 0;
            const RECT before = w->rect;
            // Cleared before resizing, so that the caption band returns and WM_SIZE reports a
            // restored window.
            w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
            if (w->widget && !w->parent) w->widget->setWindowState(Qt::WindowNoState);
            // A copy, because SetWindowPos writes normalRect while it is still working with the
            // rectangle passed in.
            const RECT r = w->normalRect;
            resize(r);
            // A window restored from minimised at its old size still hears that it is restored.
            if (wasMinimised && !w->dead && r.right - r.left == before.right - before.left &&
                r.bottom - r.top == before.bottom - before.top) {
                const RECT cr = clientRectOf(*w);
                SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(cr.right, cr.bottom));
            }
        }
    }
    if (w->dead) return wasVisible;
    if (show != wasVisible) {
        // Sent before the visible bit changes, so the handler still sees the old state.
        SendMessageW(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
        if (w->dead) return wasVisible;
        if (show) {
            w->style |= WS_VISIBLE;
            if (w->widget) w->widget->show();
            w->ncPending = true;
            invalidateTree(hwnd, nullptr, true, true);
        } else {
            w->style &= ~WS_VISIBLE;
            if (w->widget) w->widget->hide();
            const HWND focus = GetFocus();
            // A hidden window must not keep the keyboard: the focus goes to the parent, or nowhere
            // for a top-level window.
            if (focus == hwnd || IsChild(hwnd, focus)) SetFocus(w->parent);
        }
    }
    if (activate && show && lookup(hwnd)) SetActiveWindow(hwnd);
    return wasVisible ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
    WindowRec* w = lookup(hwnd);
    return (w && visibleChain(*w)) ? TRUE : FALSE;
}

// Returns whether the window was disabled before, not whether the call succeeded. If the state
// already matches, no messages are sent.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
    WindowRec* w = lookup(hwnd);
    if (!w) return FALSE;
    Pin pin(w);
    const bool wasDisabled = (w->style & WS_DISABLED) != 0;
    if (wasDisabled == !enable) return wasDisabled ? TRUE : FALSE;
    if (!enable) {
        // Sent while the window is still enabled, so that it can end a drag; by default
        // DefWindowProcW releases the mouse capture.
        SendMessageW(hwnd, WM_CANCELMODE, 0, 0);
        if (w->dead) return FALSE;
        w->style |= WS_DISABLED;
        const HWND focus = GetFocus();
        if (focus == hwnd || IsChild(hwnd, focus)) SetFocus(nullptr);
    } else {
        w->style &= ~WS_DISABLED;
    }
    SendMessageW(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled ? TRUE : FALSE;
}

// Looks at the window's own bit only, so a child of a disabled parent still counts as enabled.
BOOL IsWindowEnabled(HWND hwnd) {
    WindowRec* w = lookup(hwnd);
    return (w && !(w->style & WS_DISABLED)) ? TRUE : FALSE;
}

BOOL IsIconic(HWND hwnd) {
    WindowRec* w = lookup(hwnd);
    return (w && (w->style & WS_MINIMIZE)) ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hwnd) {
    WindowRec* w = lookup(hwnd);
    return (w && (w->style & WS_MAXIMIZE)) ? TRUE : FALSE;
}

// A window that is not topmost lands just below the topmost band. A visible top-level window is
// activated as well, since SWP_NOACTIVATE is not given.
BOOL BringWindowToTop(HWND hwnd) {
    return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// Goes through WM_SETTEXT, so a control that keeps its own text can take over; GetWindowTextW and
// the length call do the same for reading.
BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
    if (!lookup(hwnd)) return FALSE;
    return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int maxCount) {
    if (!lookup(hwnd) || maxCount <= 0) return 0;
    return static_cast<int>(SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(maxCount), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthW(HWND hwnd) {
    return lookup(hwnd) ? static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0)) : 0;
}

HFONT GetWindowFont(HWND hwnd) { return reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0)); }

void SetWindowFont(HWND hwnd, HFONT font, BOOL redraw) {
    SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), MAKELPARAM(redraw ? 1 : 0, 0));
}

// Makes room for the text plus its terminator, then cuts the string to what was copied: for "abc"
// it allocates 4 characters and keeps 3. A stale handle gives an empty string.
std::u16string platform::ui::windowText(HWND hwnd) {
    const int n = GetWindowTextLengthW(hwnd);
    std::u16string s(static_cast<std::size_t>(n) + 1, u'\0');
    const int got = GetWindowTextW(hwnd, s.data(), n + 1);
    s.resize(static_cast<std::size_t>(std::max(0, got)));
    return s;
}
