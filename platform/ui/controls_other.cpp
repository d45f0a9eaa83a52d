/*
 * Window procedures for a set of classic common controls, from statics and range bars to lists,
 * tabs, tooltips and progress bars, on top of Qt. Each procedure makes its state object on
 * WM_CREATE, finds it again on later messages and has it dropped on WM_NCDESTROY. That state
 * leads: messages and input change it first, and a hosted Qt widget, where there is one, is then
 * brought into line with it. Where no widget serves, as for owner-drawn, custom-drawn, tooltip and
 * progress painting, the control draws through GDI. Parents hear of changes by synchronous
 * messages, so the state is normally updated before they are told.
 */
#include <QFontMetrics>
#include <QFrame>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QLabel>
#include <QScrollBar>
#include <QSlider>
#include <QTabBar>
#include <QTreeWidget>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "platform/ui/custom_draw.h"
#include "platform/ui/detail/gdi_paint.h"
#include "platform/ui/detail/tooltip_relay.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/list_view_images.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/qt/controls_host.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"

namespace platform::ui::detail {
namespace {

// Messages every control treats alike; true when handled.
bool commonMessage(HWND hwnd, UINT msg, WPARAM wParam) {
    switch (msg) {
        case WM_NCDESTROY: dropControlState(hwnd); return false;
        case WM_SIZE: fitView(hwnd); return false;
        case WM_ENABLE:
            // The hosted widget has an enabled flag of its own, so it has to follow the window's.
            // Controls without a view have nothing to pass on.
            if (ControlState* s = controlState(hwnd); s && s->view) s->view->setEnabled(wParam != 0);
            return false;
        default: return false;
    }
}

// ---- STATIC
struct StaticState : ControlState {
    // The handle last given by STM_SETIMAGE, kept as a plain value. It is never deleted here, so
    // whoever set it still has to release it.
    LPARAM image = 0;
};

}  // namespace

// Three kinds of static come out of the style bits: etched lines become a QFrame, left, centred
// and right text a QLabel, and other types get no view. Among the latter, SS_BITMAP is painted
// here from the stored handle. The state pointer is null until WM_CREATE has run, hence the checks
// on it in the later cases.
LRESULT staticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    commonMessage(hwnd, msg, wParam);
    auto* s = stateAs<StaticState>(hwnd);
    switch (msg) {
        case WM_CREATE: {
            s = makeState<StaticState>(hwnd);
            const DWORD type = styleOf(hwnd) & SS_TYPEMASK;
            auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
            if (type == SS_ETCHEDHORZ || type == SS_ETCHEDVERT || type == SS_ETCHEDFRAME) {
                auto* line = new QFrame;
                line->setFrameShape(type == SS_ETCHEDHORZ ? QFrame::HLine : type == SS_ETCHEDVERT ? QFrame::VLine : QFrame::Box);
                line->setFrameShadow(QFrame::Sunken);
                // SS_LEFT, SS_CENTER and SS_RIGHT are the values 0 to 2, so this one comparison
                // picks out the plain text types. Types above that fall through without a view.
                hostView(hwnd, *s, line);
            } else if (type <= SS_RIGHT) {
                auto* label = new QLabel(cs && cs->lpszName ? toQString(cs->lpszName) : QString());
                label->setAlignment((type == SS_CENTER ? Qt::AlignHCenter : type == SS_RIGHT ? Qt::AlignRight : Qt::AlignLeft) |
                                    Qt::AlignTop);
                label->setWordWrap(true);
                hostView(hwnd, *s, label);
            }
            return 0;
        }
        case WM_SETTEXT: {
            // The default handling goes first because the label is then filled from the window's
            // stored text, not from lParam.
            const LRESULT r = DefWindowProcW(hwnd, msg, wParam, lParam);
            if (auto* label = s ? qobject_cast<QLabel*>(s->view) : nullptr) label->setText(toQString(controlText(hwnd)));
            return r;
        }
        case WM_ERASEBKGND: return eraseWithCtlColor(hwnd, wParam, WM_CTLCOLORSTATIC);
        case WM_GETDLGCODE: return DLGC_STATIC;
        case STM_SETIMAGE: {
            if (!s) return 0;
            // The previous handle goes back to the caller, which can then release it; nothing else
            // here would remember it.
            const LPARAM old = s->image;
            s->image = lParam;
            InvalidateRect(hwnd, nullptr, TRUE);
            return old;
        }
        case STM_GETIMAGE: return s ? s->image : 0;
        case WM_PAINT:
            // A bitmap static shows its bitmap at the top left, through a memory DC.
            if (s && (styleOf(hwnd) & SS_TYPEMASK) == SS_BITMAP) {
                // BeginPaint and EndPaint run even with no bitmap set, since they are what
                // validates the window; without them WM_PAINT would keep coming.
                PAINTSTRUCT ps;
                HDC dc = BeginPaint(hwnd, &ps);
                auto bitmap = reinterpret_cast<HBITMAP>(s->image);
                BITMAP info{};
                // GetObjectW answers 0 for a handle it can't describe, and then nothing is copied.
                // Otherwise the bitmap is copied at its own size, unscaled, and clipped by the
                // window.
                if (bitmap && GetObjectW(bitmap, sizeof info, &info)) {
                    HDC source = CreateCompatibleDC(dc);
                    HGDIOBJ old = SelectObject(source, bitmap);
                    BitBlt(dc, 0, 0, info.bmWidth, info.bmHeight, source, 0, 0, SRCCOPY);
                    // The old object must go back before the DC is deleted: a bitmap that is still
                    // selected into a DC can't be deleted by its owner.
                    SelectObject(source, old);
                    DeleteDC(source);
                }
                EndPaint(hwnd, &ps);
                return 0;
            }
            break;
        case WM_LBUTTONDOWN:
            // Clicks are reported just for statics that asked for them with SS_NOTIFY; the press
            // is swallowed either way.
            if (styleOf(hwnd) & SS_NOTIFY) notifyParent(hwnd, STN_CLICKED);
            return 0;
        default: break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

namespace {

// ---- SCROLLBAR and msctls_trackbar32: a position in a range, moved by keys (and a scroll bar
// by presses on its arrows and track).
struct RangeState : ControlState {
    int pos = 0;
    int min = 0;
    int max = 100;
    // The distances moved by one arrow key or arrow press and by one page step. Trackbars can
    // change them by message; a scroll bar keeps these defaults.
    int line = 1;
    int page = 20;
    int ticFrequency = 1;  // trackbars only
    // Trackbars: the thumb length of TBS_FIXEDLENGTH, whether the parent draws parts itself
    // (then the bar paints in its back buffer instead of showing its Qt view) and a drag of
    // the thumb in progress.
    int thumbLength = 0;
    bool customDrawn = false;
    bool dragging = false;
};

// Copies the state into the Qt widget. Signals are blocked meanwhile, so a change made from code
// does not come back as if the user had moved the widget. With no slider-like view the cast gives
// null and nothing happens.
void showRange(RangeState& s) {
    if (auto* bar = qobject_cast<QAbstractSlider*>(s.view)) {
        const QSignalBlocker block(bar);
        bar->setRange(s.min, s.max);
        bar->setValue(s.pos);
    }
}

// Moves by a scroll code and tells the parent as the scroll messages do.
void rangeStep(HWND hwnd, RangeState& s, WPARAM code, bool vertical) {
    int to = s.pos;
    switch (code) {
        case SB_LINEUP: to -= s.line; break;
        case SB_LINEDOWN: to += s.line; break;
        case SB_PAGEUP: to -= s.page; break;
        case SB_PAGEDOWN: to += s.page; break;
        case SB_TOP: to = s.min; break;
        case SB_BOTTOM: to = s.max; break;
        default: break;
    }
    // std::clamp needs its upper bound to be no less than its lower one; the inner max keeps that
    // true for a reversed range.
    s.pos = std::clamp(to, s.min, std::max(s.min, s.max));
    showRange(s);
    if (HWND parent = GetParent(hwnd)) {
        const UINT message = vertical ? WM_VSCROLL : WM_HSCROLL;
        // The code travels in the low word and the position in the high word, so just the low 16
        // bits of a position reach the parent this way. A parent with a larger range has to ask
        // the control.
        SendMessageW(parent, message, MAKEWPARAM(static_cast<int>(code), s.pos), reinterpret_cast<LPARAM>(hwnd));
        // A step is a complete action, so the end-of-scroll message follows at once. The trackbar
        // uses this path too: its TB_ codes share their values with the SB_ codes.
        SendMessageW(parent, message, SB_ENDSCROLL, reinterpret_cast<LPARAM>(hwnd));
    }
}

// Turns a key into a scroll code for rangeStep. Left and up both go towards min, right and down
// towards max, whatever the bar's direction. The answer is true for a key that was used.
bool rangeKey(HWND hwnd, RangeState& s, WPARAM vk, bool vertical) {
    switch (static_cast<int>(vk)) {
        case VK_LEFT:
        case VK_UP: rangeStep(hwnd, s, SB_LINEUP, vertical); return true;
        case VK_RIGHT:
        case VK_DOWN: rangeStep(hwnd, s, SB_LINEDOWN, vertical); return true;
        case VK_PRIOR: rangeStep(hwnd, s, SB_PAGEUP, vertical); return true;
        case VK_NEXT: rangeStep(hwnd, s, SB_PAGEDOWN, vertical); return true;
        case VK_HOME: rangeStep(hwnd, s, SB_TOP, vertical); return true;
        case VK_END: rangeStep(hwnd, s, SB_BOTTOM, vertical); return true;
        default: return false;
    }
}

// A left press on a scroll bar control (client coordinates): an arrow moves a line, the track
// before or after the thumb a page. The arrows are as long as the bar is thick, the thumb too;
// a press on the thumb does not drag it.
void rangePress(HWND hwnd, RangeState& s, LPARAM lParam, bool vertical) {
    // An empty range has nothing to scroll, and leaving here also keeps the division by the range
    // below from dividing by zero.
    if (s.max <= s.min || !IsWindowEnabled(hwnd)) return;
    RECT client{};
    GetClientRect(hwnd, &client);
    const int along = vertical ? GET_Y_LPARAM(lParam) : GET_X_LPARAM(lParam);
    const int length = vertical ? client.bottom : client.right;
    // On a bar too short for two full arrows, each takes half of it; the track, and with it the
    // thumb, may then shrink to nothing.
    const int arrow = std::min(GetSystemMetrics(vertical ? SM_CYVSCROLL : SM_CXHSCROLL), length / 2);
    const int track = std::max(0, length - 2 * arrow);
    const int thumb = std::min(arrow, track);
    // The product is taken in 64 bits, since track pixels times a large position could overflow an
    // int.
    const int begin = arrow + static_cast<int>(std::int64_t{track - thumb} * (s.pos - s.min) / (s.max - s.min));
    WPARAM code = 0;
    if (along < arrow) {
        code = SB_LINEUP;
    } else if (along >= length - arrow) {
        code = SB_LINEDOWN;
    } else if (along < begin) {
        code = SB_PAGEUP;
    } else if (along >= begin + thumb) {
        code = SB_PAGEDOWN;
    } else {
        return;
    }
    rangeStep(hwnd, s, code, vertical);
}

}  // namespace

// Messages are split over two switches. The first holds what size boxes need as well; the guard
// between them sends size boxes, and windows whose state does not exist, to the default handling.
// Everything after the guard may rely on the state and on a real scroll bar.
LRESULT scrollBarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    commonMessage(hwnd, msg, wParam);
    auto* s = stateAs<RangeState>(hwnd);
    const bool vertical = (styleOf(hwnd) & SBS_VERT) != 0;
    switch (msg) {
        case WM_CREATE:
            s = makeState<RangeState>(hwnd);
            // A size box is a plain corner square; the bar proper shows a Qt scroll bar.
            if (!(styleOf(hwnd) & (SBS_SIZEBOX | SBS_SIZEGRIP))) {
                hostView(hwnd, *s, new QScrollBar(vertical ? Qt::Vertical : Qt::Horizontal));
                showRange(*s);
            }
            return 0;
        case WM_ERASEBKGND: return eraseWithCtlColor(hwnd, wParam, WM_CTLCOLORSCROLLBAR);
        case WM_GETDLGCODE: return DLGC_WANTARROWS;
        default: break;
    }
    if (!s || (styleOf(hwnd) & (SBS_SIZEBOX | SBS_SIZEGRIP))) return DefWindowProcW(hwnd, msg, wParam, lParam);
    switch (msg) {
        case SBM_GETPOS: return s->pos;
        case SBM_SETPOS: {
            const int old = s->pos;
            // An out-of-range request is moved to the nearest end, so 150 in 0..100 becomes 100.
            // The parent gets no message for a change it makes itself.
            s->pos = std::clamp(static_cast<int>(wParam), s->min, std::max(s->min, s->max));
            showRange(*s);
            return old;
        }
        case SBM_SETRANGE:
            s->min = static_cast<int>(wParam);
            s->max = static_cast<int>(lParam);
            // The new range may leave the old position outside, so it is pulled back in before the
            // view is updated.
            s->pos = std::clamp(s->pos, s->min, std::max(s->min, s->max));
            showRange(*s);
            return s->pos;
        case SBM_GETRANGE:
            // Either output pointer may be null, in which case that end is left out.
            if (wParam) *reinterpret_cast<int*>(wParam) = s->min;
            if (lParam) *reinterpret_cast<int*>(lParam) = s->max;
            return 0;
        case WM_KEYDOWN:
            rangeKey(hwnd, *s, wParam, vertical);
            return 0;
        case WM_LBUTTONDOWN:
        // A second quick press arrives as a double click; treating it like a single press keeps
        // fast clicking on an arrow from losing steps.
        case WM_LBUTTONDBLCLK:
            rangePress(hwnd, *s, lParam, vertical);
            return 0;
        default: break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

namespace {

// ---- msctls_trackbar32 geometry and drawing (horizontal; a vertical bar keeps its Qt view).
struct TrackbarParts {
    RECT channel{};
    RECT thumb{};
};

// The thumb's length across the bar. A TBS_FIXEDLENGTH bar uses the length it was given, if one
// was set. Otherwise it follows the client height less 4, held to 4..20: a height of 30 gives 20,
// 12 gives 8 and 5 gives 4.
int trackbarThumbLength(HWND hwnd, const RangeState& s, const RECT& client) {
    if ((styleOf(hwnd) & TBS_FIXEDLENGTH) && s.thumbLength > 0) return s.thumbLength;
    return std::max(4, std::min(20, static_cast<int>(client.bottom) - 4));
}

// Computes the layout from the client size and the position each time, so there is nothing to
// refresh after a resize. Example: client 200 by 30, range 0..100, position 50. Length is 20,
// width 11 and top 2; the channel runs from 6 to 194, so span is 187. The centre is 6 + 187 * 50 /
// 100 = 99 and the thumb covers x 94 to 105.
TrackbarParts trackbarParts(HWND hwnd, const RangeState& s) {
    RECT client{};
    GetClientRect(hwnd, &client);
    const int length = trackbarThumbLength(hwnd, s, client);
    const int width = (length + 1) / 2 + 1;
    const int top = std::max(0, std::min(2, static_cast<int>(client.bottom) - length));
    TrackbarParts parts;
    parts.channel.left = width / 2 + 1;
    // The channel is inset by half a thumb at each end so the thumb stays inside the client area
    // at min and max. It keeps at least one pixel of width, which keeps span from going negative
    // in a very narrow bar.
    parts.channel.right = std::max(parts.channel.left + 1, static_cast<int>(client.right) - width / 2 - 1);
    parts.channel.top = top + length / 2 - 3;
    parts.channel.bottom = parts.channel.top + 6;
    const int span = parts.channel.right - parts.channel.left - 1;
    const int range = s.max - s.min;
    // An empty or reversed range puts the thumb at the left end and avoids dividing by zero. The
    // product is widened to 64 bits before the division.
    const int centre = parts.channel.left + (range > 0 ? static_cast<int>(static_cast<long long>(s.pos - s.min) * span / range) : 0);
    parts.thumb = RECT{centre - width / 2, top, centre - width / 2 + width, top + length};
    return parts;
}

// The position under a client x (nearest step).
int trackbarPosAt(HWND hwnd, const RangeState& s, int x) {
    const TrackbarParts parts = trackbarParts(hwnd, s);
    // At least 1, because it is the divisor below.
    const int span = std::max(1, static_cast<int>(parts.channel.right - parts.channel.left - 1));
    const long long range = s.max - s.min;
    const long long offset = std::clamp<long long>(x - parts.channel.left, 0, span);
    return s.min + static_cast<int>((offset * range + span / 2) / span);
}

// Sends one custom-draw stage to the parent and returns its answer, a set of CDRF_ flags. The item
// is 0 for stages that concern the whole control, otherwise one of the TBCD_ parts.
LRESULT trackbarCustomDraw(HWND hwnd, DWORD stage, HDC dc, const RECT& rc, DWORD_PTR item) {
    NMCUSTOMDRAW nm{};
    nm.hdr.code = NM_CUSTOMDRAW;
    nm.dwDrawStage = stage;
    nm.hdc = dc;
    nm.rc = rc;
    nm.dwItemSpec = item;
    if (!IsWindowEnabled(hwnd)) nm.uItemState = CDIS_DISABLED;
    return notifyParentNm(hwnd, &nm.hdr);
}

// One pass of painting with the custom-draw stages; false when the parent draws nothing
// itself (the Qt view then shows the bar).
bool paintTrackbar(HWND hwnd, RangeState& s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT client{};
    GetClientRect(hwnd, &client);
    // The background goes down before the parent is asked, so anything it draws in the prepaint
    // stage lands on top and is kept.
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    const LRESULT pre = trackbarCustomDraw(hwnd, CDDS_PREPAINT, dc, client, 0);
    const bool custom = (pre & (CDRF_NOTIFYITEMDRAW | CDRF_SKIPDEFAULT)) != 0;
    if (custom && !(pre & CDRF_SKIPDEFAULT)) {
        const TrackbarParts parts = trackbarParts(hwnd, s);
        const bool askItems = (pre & CDRF_NOTIFYITEMDRAW) != 0;
        // Tells the parent about one part and hands back its flags, which the blocks below test
        // for CDRF_SKIPDEFAULT.
        auto stage = [&](DWORD_PTR item, const RECT& rc) {
            return askItems ? trackbarCustomDraw(hwnd, CDDS_ITEMPREPAINT, dc, rc, item) : CDRF_DODEFAULT;
        };
        if (!(styleOf(hwnd) & TBS_NOTICKS)) {
            const RECT tics{parts.channel.left, parts.thumb.bottom + 1, parts.channel.right, client.bottom};
            // The parent is asked about the ticks first, whatever the numbers are. Our own ticks
            // need a non-empty range and a positive frequency, or the loop would not advance, and
            // the ratio is limited to 512 so that a huge range doesn't draw a tick for each value.
            // A range 0..100 with frequency 10 gives 11 ticks.
            if (!(stage(TBCD_TICS, tics) & CDRF_SKIPDEFAULT) && s.max > s.min && s.ticFrequency > 0 &&
                (s.max - s.min) / s.ticFrequency <= 512) {
                const int span = parts.channel.right - parts.channel.left - 1;
                for (int v = s.min; v <= s.max; v += s.ticFrequency) {
                    // The same mapping as the thumb's centre in trackbarParts, so a tick lies
                    // exactly under the thumb when the position is on it.
                    const int x = parts.channel.left + static_cast<int>(static_cast<long long>(v - s.min) * span / (s.max - s.min));
                    const RECT tick{x, tics.top, x + 1, std::min<LONG>(tics.top + 3, tics.bottom)};
                    FillRect(dc, &tick, GetSysColorBrush(COLOR_BTNTEXT));
                }
            }
        }
        RECT channel = parts.channel;
        if (!(stage(TBCD_CHANNEL, channel) & CDRF_SKIPDEFAULT)) DrawEdge(dc, &channel, EDGE_SUNKEN, BF_RECT);
        RECT thumb = parts.thumb;
        // The thumb comes last because it overlaps the channel; drawn earlier, the channel's edge
        // would run across it.
        if (!(stage(TBCD_THUMB, thumb) & CDRF_SKIPDEFAULT)) {
            FillRect(dc, &thumb, GetSysColorBrush(COLOR_BTNFACE));
            DrawEdge(dc, &thumb, EDGE_RAISED, BF_RECT);
        }
    }
    if (custom && (pre & CDRF_NOTIFYPOSTPAINT)) trackbarCustomDraw(hwnd, CDDS_POSTPAINT, dc, client, 0);
    EndPaint(hwnd, &ps);
    return custom;
}

}  // namespace

// Keeps two ways of showing the bar: the Qt slider, and painting with the parent's help once the
// parent answers the custom-draw notification. Each WM_PAINT of a horizontal bar finds out which
// one applies; a vertical bar stays with the slider. Dragging, paging and keys all change the same
// state and then go through redraw.
LRESULT trackbarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    commonMessage(hwnd, msg, wParam);
    auto* s = stateAs<RangeState>(hwnd);
    const bool vertical = (styleOf(hwnd) & TBS_VERT) != 0;
    if (msg == WM_CREATE) {
        s = makeState<RangeState>(hwnd);
        auto* slider = new QSlider(vertical ? Qt::Vertical : Qt::Horizontal);
        slider->setTickPosition((styleOf(hwnd) & TBS_NOTICKS) ? QSlider::NoTicks : QSlider::TicksBelow);
        hostView(hwnd, *s, slider);
        showRange(*s);
        return 0;
    }
    if (!s) return DefWindowProcW(hwnd, msg, wParam, lParam);
    // To be called after a change to the position or range: it first holds the position to the
    // range, then updates the slider, and repaints when the parent takes part in the drawing,
    // since the slider is hidden then.
    auto redraw = [&] {
        s->pos = std::clamp(s->pos, s->min, std::max(s->min, s->max));
        showRange(*s);
        if (s->customDrawn) InvalidateRect(hwnd, nullptr, FALSE);
    };
    // Sends just the one message. Unlike rangeStep it adds no end message, because during a drag
    // that must wait until the button is released.
    auto tellParent = [&](WPARAM code) {
        if (HWND parent = GetParent(hwnd))
            SendMessageW(parent, vertical ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(static_cast<int>(code), s->pos),
                         reinterpret_cast<LPARAM>(hwnd));
    };
    switch (msg) {
        case WM_GETDLGCODE: return DLGC_WANTARROWS;
        case TBM_GETPOS: return s->pos;
        case TBM_GETRANGEMIN: return s->min;
        case TBM_GETRANGEMAX: return s->max;
        case TBM_SETPOS: s->pos = static_cast<int>(lParam); redraw(); return 0;
        case TBM_SETRANGE:
            // The two halves are signed 16-bit numbers. Without the cast through SHORT, a minimum
            // of -10, which arrives as 0xFFF6, would be read as 65526.
            s->min = static_cast<SHORT>(LOWORD(static_cast<std::uintptr_t>(lParam)));
            s->max = static_cast<SHORT>(HIWORD(static_cast<std::uintptr_t>(lParam)));
            redraw();
            return 0;
        case TBM_SETRANGEMIN: s->min = static_cast<int>(lParam); redraw(); return 0;
        case TBM_SETRANGEMAX: s->max = static_cast<int>(lParam); redraw(); return 0;
        case TBM_SETPAGESIZE: {
            const int old = s->page;
            s->page = static_cast<int>(lParam);
            return old;
        }
        case TBM_SETLINESIZE: {
            const int old = s->line;
            s->line = static_cast<int>(lParam);
            return old;
        }
        case TBM_GETPAGESIZE: return s->page;
        case TBM_GETLINESIZE: return s->line;
        case TBM_SETTICFREQ:
            s->ticFrequency = static_cast<int>(wParam);
            if (auto* bar = qobject_cast<QSlider*>(s->view)) bar->setTickInterval(s->ticFrequency);
            return 0;
        case TBM_GETTICFREQUENCY_: return s->ticFrequency;
        case TBM_SETTHUMBLENGTH:
            s->thumbLength = static_cast<int>(wParam);
            redraw();
            return 0;
        case TBM_GETTHUMBLENGTH: {
            RECT client{};
            GetClientRect(hwnd, &client);
            return trackbarThumbLength(hwnd, *s, client);
        }
        case TBM_GETTHUMBRECT:
        case TBM_GETCHANNELRECT:
            if (auto* out = reinterpret_cast<RECT*>(lParam)) {
                const TrackbarParts parts = trackbarParts(hwnd, *s);
                *out = msg == TBM_GETTHUMBRECT ? parts.thumb : parts.channel;
            }
            return 0;
        case WM_PAINT:
            if (vertical) break;
            // The answer is compared with the mode in use, and the slider is shown or hidden just
            // when they differ. A parent that starts or stops custom drawing is therefore noticed
            // at the next paint.
            if (paintTrackbar(hwnd, *s) != s->customDrawn) {
                s->customDrawn = !s->customDrawn;
                if (s->view) s->view->setVisible(!s->customDrawn);
            }
            return 0;
        case WM_LBUTTONDOWN: {
            SetFocus(hwnd);
            // A vertical bar takes the focus but is not dragged here: the geometry used below is
            // horizontal. A disabled bar does not move either.
            if (vertical || !IsWindowEnabled(hwnd)) return 0;
            const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            const RECT thumb = trackbarParts(hwnd, *s).thumb;
            // Only x is compared, so a press above or below the thumb within its width still takes
            // hold of it.
            if (at.x >= thumb.left && at.x < thumb.right) {
                s->dragging = true;
                // With the capture, moves keep arriving when the pointer leaves the bar, and the
                // button's release is seen wherever it happens.
                SetCapture(hwnd);
            } else {
                rangeStep(hwnd, *s, at.x < thumb.left ? SB_PAGEUP : SB_PAGEDOWN, false);
                // rangeStep brings just the Qt view up to date; redraw adds the repaint that a
                // custom-drawn bar needs.
                redraw();
            }
            return 0;
        }
        case WM_MOUSEMOVE:
            if (s->dragging) {
                // The thumb's centre jumps to the pointer; the offset at which the thumb was
                // grabbed is not kept.
                const int to = trackbarPosAt(hwnd, *s, GET_X_LPARAM(lParam));
                // Small moves that stay on the same step send nothing, so the parent sees one
                // TB_THUMBTRACK for each change of position.
                if (to != s->pos) {
                    s->pos = to;
                    redraw();
                    tellParent(TB_THUMBTRACK);
                }
            }
            return 0;
        case WM_LBUTTONUP:
            if (s->dragging) {
                // The flag is cleared before the capture is given up, because ReleaseCapture
                // itself brings WM_CAPTURECHANGED to this procedure. The parent then gets the
                // final position first and the end of tracking second.
                s->dragging = false;
                ReleaseCapture();
                tellParent(TB_THUMBPOSITION);
                tellParent(TB_ENDTRACK);
            }
            return 0;
        // If another window takes the capture, the drag ends where it is, without the final
        // messages of a normal release.
        case WM_CAPTURECHANGED: s->dragging = false; return 0;
        case WM_KEYDOWN:
            rangeKey(hwnd, *s, wParam, vertical);
            redraw();
            return 0;
        default: break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

namespace {

// ---- SysListView32
struct ListViewItem {
    // One text for each subitem, grown when a later one is set. It may be shorter than the column
    // list; missing cells read as empty.
    std::vector<std::u16string> texts;
    UINT state = 0;
    // The caller's own value: handed back in queries and notifications and passed to the sort
    // callback, without being interpreted here.
    LPARAM data = 0;
    int image = -1;  // index into the small image list; -1 none
};
// The full list lives here, while the Qt tree holds just the slice on screen. columns and widths
// run in parallel and are inserted into together. itemHeight and headerHeight are pixel sizes used
// for hit testing, scrolling and painting alike.
struct ListViewState : ControlState {
    std::vector<std::u16string> columns;
    std::vector<int> widths;
    std::vector<ListViewItem> items;
    // The index of the first row on screen. Scrolling changes this number and rebuilds the slice;
    // the tree's own scroll bar is switched off.
    int top = 0;
    int itemHeight = 16;
    int headerHeight = 0;
    int pressedRow = -1;  // the row a left press began on, until a drag starts or the button is up
    POINT pressedAt{};
    HIMAGELIST smallImages = nullptr;  // not owned
    // While drawing is off (WM_SETREDRAW FALSE) the rows change only here; the view is built
    // once, when drawing comes back on, if anything changed meanwhile.
    bool drawingOff = false;
    bool viewBehind = false;
    std::size_t shownFrom = 0;  // the row the view's first row shows
};

// The row under a client point, -1 over the header or below the last row.
int lvRowAt(const ListViewState& s, int y) {
    if (y < s.headerHeight) return -1;
    const int i = s.top + (y - s.headerHeight) / std::max(1, s.itemHeight);
    return i < static_cast<int>(s.items.size()) ? i : -1;
}

// The column under a client x, -1 right of the last one.
int lvColumnAt(const ListViewState& s, int x) {
    int left = 0;
    for (std::size_t c = 0; c < s.widths.size(); ++c) {
        if (x >= left && x < left + s.widths[c]) return static_cast<int>(c);
        left += s.widths[c];
    }
    return -1;
}

// Reports a click with the row and column under it. Off the rows it sends item -1 and subitem 0,
// so the parent can tell a click on empty space. On a row, but right of the last column, the
// subitem is 0 as well.
void lvNotifyActivate(HWND hwnd, const ListViewState& s, UINT code, LPARAM lParam) {
    NMITEMACTIVATE nm{};
    nm.hdr.code = code;
    nm.ptAction = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    nm.iItem = lvRowAt(s, nm.ptAction.y);
    nm.iSubItem = nm.iItem >= 0 ? std::max(0, lvColumnAt(s, nm.ptAction.x)) : 0;
    notifyParentNm(hwnd, &nm.hdr);
}

bool reportView(HWND hwnd) { return (styleOf(hwnd) & LVS_TYPEMASK) == LVS_REPORT; }

// The number of whole rows that fit, at least 1 even in a tiny window so paging and scrolling
// still have a step. A client height of 100 with a header of 20 and rows of 16 gives 5.
int lvRows(HWND hwnd, const ListViewState& s) {
    RECT r;
    GetClientRect(hwnd, &r);
    return std::max(1, (static_cast<int>(r.bottom) - s.headerHeight) / std::max(1, s.itemHeight));
}

// Only what differs is set on the view's row: every change of a row in the view tells the
// whole view, so a row set again unchanged must cost nothing there.
void fillListViewRow(QTreeWidgetItem* row, const ListViewItem& item, const ListViewState& s) {
    for (std::size_t c = 0; c < item.texts.size(); ++c) {
        const QString text = toQString(item.texts[c]);
        if (row->text(static_cast<int>(c)) != text) row->setText(static_cast<int>(c), text);
    }
    // The item's image leads its first column; a row without one shows none.
    if (item.image >= 0 || !row->icon(0).isNull()) {
        const QImage picture = item.image >= 0 ? imageListImage(s.smallImages, item.image) : QImage();
        row->setIcon(0, picture.isNull() ? QIcon() : QIcon(QPixmap::fromImage(picture)));
    }
    // The height is set explicitly so the tree's rows match itemHeight, on which hit testing and
    // scrolling are based; otherwise clicks would find the wrong row.
    if (row->sizeHint(0).height() != s.itemHeight) row->setSizeHint(0, QSize(0, s.itemHeight));
    const bool selected = (item.state & LVIS_SELECTED) != 0;
    if (row->isSelected() != selected) row->setSelected(selected);
}

// True when drawing is off: the view is left as it is and built again once drawing is back.
bool viewWaits(ListViewState& s) {
    if (s.drawingOff) s.viewBehind = true;
    return s.drawingOff;
}

// The view holds only the rows that can be seen: from the top row as many as the client area
// shows, with the one its bottom edge cuts. A long list then costs the view no more than a short
// one, however its rows change out of sight. The end of the rows shown:
std::size_t lvShownEnd(HWND hwnd, const ListViewState& s) {
    return std::min(s.items.size(), static_cast<std::size_t>(std::max(0, s.top)) + static_cast<std::size_t>(lvRows(hwnd, s)) + 1);
}
std::size_t lvShownFirst(const ListViewState& s) {
    return std::min(s.items.size(), static_cast<std::size_t>(std::max(0, s.top)));
}

// True when the view holds exactly the rows that can be seen now.
bool lvViewCurrent(HWND hwnd, const ListViewState& s, const QTreeWidget* tree) {
    const std::size_t first = lvShownFirst(s);
    return s.shownFrom == first && static_cast<std::size_t>(tree->topLevelItemCount()) == lvShownEnd(hwnd, s) - first;
}

// Makes the view's rows anew from the rows that can be seen.
void buildListViewRows(HWND hwnd, ListViewState& s, QTreeWidget* tree) {
    // Clearing deletes the old rows; the new ones belong to the tree from addTopLevelItems on, so
    // nothing here deletes them.
    tree->clear();
    const std::size_t first = lvShownFirst(s);
    const std::size_t end = lvShownEnd(hwnd, s);
    // The rows are made apart and handed to the view in one go: added one by one, each would
    // tell the whole view.
    QList<QTreeWidgetItem*> rows;
    rows.reserve(static_cast<qsizetype>(end - first));
    for (std::size_t i = first; i < end; ++i) {
        auto* row = new QTreeWidgetItem;
        fillListViewRow(row, s.items[i], s);
        rows.push_back(row);
    }
    tree->addTopLevelItems(rows);
    // A row is selected only once it is in the view.
    for (std::size_t i = first; i < end; ++i) {
        if (s.items[i].state & LVIS_SELECTED) rows[static_cast<qsizetype>(i - first)]->setSelected(true);
    }
    // The slice has one row more than fits whole, so the tree could be scrolled a little; its
    // first row must sit at the top to match top.
    tree->scrollToTop();
    s.shownFrom = first;
}

// The full refresh, with columns, widths and rows. It serves changes that move many rows or touch
// the header, such as sorting, scrolling and deleting; a change of a few rows has the cheaper
// functions below.
void showListView(HWND hwnd, ListViewState& s) {
    if (viewWaits(s)) return;
    if (auto* tree = qobject_cast<QTreeWidget*>(s.view)) {
        // At least one column is kept, so a list without inserted columns can still show its item
        // texts.
        tree->setColumnCount(std::max<int>(1, static_cast<int>(s.columns.size())));
        QStringList labels;
        for (const auto& c : s.columns) labels << toQString(c);
        tree->setHeaderLabels(labels);
        for (std::size_t c = 0; c < s.widths.size(); ++c) tree->setColumnWidth(static_cast<int>(c), s.widths[c]);
        buildListViewRows(hwnd, s, tree);
    }
    InvalidateRect(hwnd, nullptr, TRUE);
}

// Brings the rows first..last over to the view after they changed in place; of them only those
// that can be seen are in the view.
void showListViewRows(HWND hwnd, ListViewState& s, std::size_t first, std::size_t last) {
    if (viewWaits(s)) return;
    auto* tree = qobject_cast<QTreeWidget*>(s.view);
    if (!tree) {
        InvalidateRect(hwnd, nullptr, TRUE);
        return;
    }
    if (!lvViewCurrent(hwnd, s, tree)) {
        buildListViewRows(hwnd, s, tree);
        InvalidateRect(hwnd, nullptr, TRUE);
        return;
    }
    const std::size_t end = lvShownEnd(hwnd, s);
    const std::size_t from = std::max(first, s.shownFrom);
    const std::size_t to = std::min(last + 1, end);
    for (std::size_t i = from; i < to; ++i) {
        fillListViewRow(tree->topLevelItem(static_cast<int>(i - s.shownFrom)), s.items[i], s);
    }
    if (from < to) InvalidateRect(hwnd, nullptr, TRUE);
}

// A row was inserted at `at`. One below the rows seen changes nothing shown; one among them goes
// into the view on its own, pushing the last row shown out.
void showInsertedListViewRow(HWND hwnd, ListViewState& s, std::size_t at) {
    if (viewWaits(s)) return;
    auto* tree = qobject_cast<QTreeWidget*>(s.view);
    if (!tree) {
        InvalidateRect(hwnd, nullptr, TRUE);
        return;
    }
    const std::size_t first = lvShownFirst(s);
    const std::size_t end = lvShownEnd(hwnd, s);
    // Two counts show a slice that was right before the insertion. A full page holds as many rows
    // as now, for example 6 and 6. A list that did not fill the page holds one fewer, for example
    // 3 when there are now 4 items, all of them shown.
    const auto held = static_cast<std::size_t>(tree->topLevelItemCount());
    // What the view held before the row went in: the rows seen then.
    const bool heldSeen = s.shownFrom == first && at >= first &&
                          (held == end - first || (held + 1 == end - first && end == s.items.size()));
    if (!heldSeen) {
        buildListViewRows(hwnd, s, tree);
        InvalidateRect(hwnd, nullptr, TRUE);
        return;
    }
    if (at >= end) return;
    auto* row = new QTreeWidgetItem;
    // The empty row goes in first and is filled afterwards, because its selection would not stick
    // outside the tree.
    tree->insertTopLevelItem(static_cast<int>(at - first), row);
    fillListViewRow(row, s.items[at], s);
    while (static_cast<std::size_t>(tree->topLevelItemCount()) > end - first) {
        // takeTopLevelItem hands the row's ownership back, so it has to be deleted here.
        delete tree->takeTopLevelItem(tree->topLevelItemCount() - 1);
    }
    InvalidateRect(hwnd, nullptr, TRUE);
}

// The highest top leaves a full page showing: 100 items and 5 rows allow up to 95. With fewer
// items than rows, top is 0. An unchanged top returns early, so scrolling at an end rebuilds
// nothing.
void lvSetTop(HWND hwnd, ListViewState& s, int top) {
    top = std::clamp(top, 0, std::max(0, static_cast<int>(s.items.size()) - lvRows(hwnd, s)));
    if (top == s.top) return;
    s.top = top;
    showListView(hwnd, s);
}

// Changes the bits named by mask and sends LVN_ITEMCHANGED when the result differs. The view is
// not touched, so callers must refresh it once they are done. The index must be valid.
void lvChangeState(HWND hwnd, ListViewState& s, std::size_t i, UINT state, UINT mask) {
    ListViewItem& item = s.items[i];
    const UINT old = item.state;
    item.state = (old & ~mask) | (state & mask);
    if (item.state == old) return;
    // In a single-selection list the other rows lose their selection first, each with its own
    // notification, before the newly selected row is reported. The recursion stops after one
    // level, since those calls clear the bit and so never enter this block.
    if ((item.state & LVIS_SELECTED) && (styleOf(hwnd) & LVS_SINGLESEL)) {
        for (std::size_t k = 0; k < s.items.size(); ++k) {
            if (k != i && (s.items[k].state & LVIS_SELECTED)) lvChangeState(hwnd, s, k, 0, LVIS_SELECTED);
        }
    }
    NMLISTVIEW nm{};
    nm.hdr.code = LVN_ITEMCHANGED;
    nm.iItem = static_cast<int>(i);
    nm.uNewState = item.state;
    nm.uOldState = old;
    nm.uChanged = LVIF_STATE;
    nm.lParam = item.data;
    notifyParentNm(hwnd, &nm.hdr);
}

// Has the parent draw each visible row through WM_DRAWITEM; nothing is drawn here itself. One row
// more than fits whole is included, for the one cut by the bottom edge. Without a parent no row is
// drawn, but the window is still validated.
void paintOwnerDrawnListView(HWND hwnd, ListViewState& s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT client;
    GetClientRect(hwnd, &client);
    const HWND parent = GetParent(hwnd);
    const int rows = lvRows(hwnd, s) + 1;
    for (int i = s.top; parent && i < static_cast<int>(s.items.size()) && i < s.top + rows; ++i) {
        DRAWITEMSTRUCT dis{};
        dis.CtlType = ODT_LISTVIEW;
        dis.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
        dis.itemID = static_cast<UINT>(i);
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState = (s.items[static_cast<std::size_t>(i)].state & LVIS_SELECTED) ? ODS_SELECTED : 0;
        dis.hwndItem = hwnd;
        dis.hDC = dc;
        const int y = s.headerHeight + (i - s.top) * s.itemHeight;
        dis.rcItem = RECT{0, y, client.right, y + s.itemHeight};
        dis.itemData = static_cast<ULONG_PTR>(s.items[static_cast<std::size_t>(i)].data);
        SendMessageW(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
    }
    EndPaint(hwnd, &ps);
}

}  // namespace

// A list with LVS_OWNERDRAWFIXED has no Qt view and is painted by its parent in report mode;
// others show a tree that follows the state. Cases that change items call the smallest refresh
// that fits: one inserted row, a range of rows, or the whole view.
LRESULT listViewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    commonMessage(hwnd, msg, wParam);
    auto* s = stateAs<ListViewState>(hwnd);
    if (msg == WM_CREATE) {
        s = makeState<ListViewState>(hwnd);
        const int fontHeight = QFontMetrics(controlFont(hwnd)).height();
        s->itemHeight = fontHeight + 2;
        // Zero stands for no header, and the hit tests and row positions use it that way without a
        // further check.
        s->headerHeight = (reportView(hwnd) && !(styleOf(hwnd) & LVS_NOCOLUMNHEADER)) ? fontHeight + 6 : 0;
        if (!(styleOf(hwnd) & LVS_OWNERDRAWFIXED)) {
            auto* tree = new QTreeWidget;
            tree->setRootIsDecorated(false);
            tree->setFrameShape(QFrame::NoFrame);
            tree->setHeaderHidden(s->headerHeight == 0);
            tree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            hostView(hwnd, *s, tree);
        }
        return 0;
    }
    if (!s) return DefWindowProcW(hwnd, msg, wParam, lParam);
    const auto count = static_cast<int>(s->items.size());
    auto valid = [&](WPARAM i) { return i < s->items.size(); };
    switch (msg) {
        case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
        // The common handling has already fitted the widget to the window. viewWaits comes last in
        // the test because it marks the view as behind, which should happen just when the slice
        // really no longer fits.
        case WM_SIZE:
            // A taller list shows more rows, a shorter one fewer.
            if (auto* tree = qobject_cast<QTreeWidget*>(s->view); tree && !lvViewCurrent(hwnd, *s, tree) && !viewWaits(*s))
                buildListViewRows(hwnd, *s, tree);
            break;
        case WM_SETREDRAW: {
            const LRESULT result = DefWindowProcW(hwnd, msg, wParam, lParam);
            // The flag must be down before the rebuild, or viewWaits would put it off again. Many
            // changes made while drawing was off are thus paid for with a single rebuild, and with
            // none if nothing changed.
            s->drawingOff = wParam == 0;
            if (!s->drawingOff && s->viewBehind) {
                s->viewBehind = false;
                showListView(hwnd, *s);
            }
            return result;
        }
        case LVM_SETIMAGELIST: {
            // Other kinds of image list are not kept, and the answer is then 0, as if none had
            // been set before.
            if (wParam != LVSIL_SMALL) return 0;
            HIMAGELIST old = s->smallImages;
            s->smallImages = reinterpret_cast<HIMAGELIST>(lParam);
            // Rows are at least as high as the images, which are shown at their own size.
            int cx = 0, cy = 0;
            if (ImageList_GetIconSize(s->smallImages, &cx, &cy)) {
                // The height only grows here: after a list of larger images, setting one with
                // smaller images does not shrink the rows again.
                s->itemHeight = std::max(s->itemHeight, cy);
                if (auto* tree = qobject_cast<QTreeWidget*>(s->view)) tree->setIconSize(QSize(cx, cy));
            }
            showListView(hwnd, *s);
            return reinterpret_cast<LRESULT>(old);
        }
        case LVM_GETIMAGELIST: return wParam == LVSIL_SMALL ? reinterpret_cast<LRESULT>(s->smallImages) : 0;
        case LVM_INSERTCOLUMNW: {
            auto* col = reinterpret_cast<const LVCOLUMNW*>(lParam);
            if (!col) return -1;
            // An index past the end appends, and the index really used is the answer.
            const std::size_t at = std::min<std::size_t>(wParam, s->columns.size());
            s->columns.insert(s->columns.begin() + static_cast<std::ptrdiff_t>(at), col->pszText ? col->pszText : u"");
            s->widths.insert(s->widths.begin() + static_cast<std::ptrdiff_t>(at), col->cx);
            showListView(hwnd, *s);
            return static_cast<LRESULT>(at);
        }
        case LVM_INSERTITEMW: {
            auto* item = reinterpret_cast<const LVITEMW*>(lParam);
            if (!item || item->iSubItem != 0) return -1;
            // A negative index inserts at the front and one past the end appends, so the insertion
            // itself can't miss. The answer is the place used, which may differ from the one asked
            // for.
            const std::size_t at = std::min<std::size_t>(static_cast<std::size_t>(std::max(0, item->iItem)), s->items.size());
            ListViewItem row;
            row.texts.push_back((item->mask & LVIF_TEXT) && item->pszText ? item->pszText : u"");
            if (item->mask & LVIF_PARAM) row.data = item->lParam;
            // Bits outside stateMask are dropped, so a new row starts with just the state the
            // caller vouched for.
            if (item->mask & LVIF_STATE) row.state = item->state & item->stateMask;
            if (item->mask & LVIF_IMAGE) row.image = item->iImage;
            s->items.insert(s->items.begin() + static_cast<std::ptrdiff_t>(at), std::move(row));
            showInsertedListViewRow(hwnd, *s, at);
            return static_cast<LRESULT>(at);
        }
        case LVM_SETITEMTEXTW: {
            auto* item = reinterpret_cast<const LVITEMW*>(lParam);
            if (!valid(wParam) || !item || item->iSubItem < 0) return FALSE;
            auto& texts = s->items[wParam].texts;
            // Gaps are filled with empty texts: setting subitem 3 of a row with one text leaves
            // four, of which 1 and 2 are empty.
            if (texts.size() <= static_cast<std::size_t>(item->iSubItem)) texts.resize(static_cast<std::size_t>(item->iSubItem) + 1);
            texts[static_cast<std::size_t>(item->iSubItem)] = item->pszText ? item->pszText : u"";
            showListViewRows(hwnd, *s, wParam, wParam);
            return TRUE;
        }
        case LVM_GETITEMW: {
            auto* item = reinterpret_cast<LVITEMW*>(lParam);
            if (!item || item->iItem < 0 || !valid(static_cast<WPARAM>(item->iItem))) return FALSE;
            const auto& row = s->items[static_cast<std::size_t>(item->iItem)];
            if (item->mask & LVIF_PARAM) item->lParam = row.data;
            if (item->mask & LVIF_STATE) item->state = row.state & item->stateMask;
            if (item->mask & LVIF_IMAGE) item->iImage = row.image;
            return TRUE;
        }
        case LVM_GETITEMTEXTW: {
            auto* item = reinterpret_cast<LVITEMW*>(lParam);
            if (!valid(wParam) || !item || !item->pszText || item->cchTextMax <= 0) return 0;
            const auto& texts = s->items[wParam].texts;
            const std::u16string t =
                static_cast<std::size_t>(item->iSubItem) < texts.size() ? texts[static_cast<std::size_t>(item->iSubItem)] : u"";
            // One unit of the buffer is kept for the terminator: with cchTextMax 4, "abcdef" comes
            // back as "abc" and the answer is 3.
            const std::size_t n = std::min<std::size_t>(t.size(), static_cast<std::size_t>(item->cchTextMax - 1));
            std::copy_n(t.begin(), n, item->pszText);
            item->pszText[n] = 0;
            return static_cast<LRESULT>(n);
        }
        case LVM_GETITEMCOUNT: return count;
        case LVM_DELETEITEM:
            if (!valid(wParam)) return FALSE;
            s->items.erase(s->items.begin() + static_cast<std::ptrdiff_t>(wParam));
            showListView(hwnd, *s);
            return TRUE;
        case LVM_DELETEALLITEMS:
            s->items.clear();
            s->top = 0;
            showListView(hwnd, *s);
            return TRUE;
        case LVM_GETNEXTITEM: {
            const auto start = static_cast<std::intptr_t>(wParam);
            const UINT want = static_cast<UINT>(lParam) & (LVNI_SELECTED | LVNI_FOCUSED);
            // The search begins after the given row, so -1 starts at row 0. A row must have every
            // state asked for; with none asked for, the next row matches.
            for (int i = static_cast<int>(start) + 1; i < count; ++i) {
                const UINT st = s->items[static_cast<std::size_t>(i)].state;
                const UINT need = (want & LVNI_SELECTED ? LVIS_SELECTED : 0) | (want & LVNI_FOCUSED ? LVIS_FOCUSED : 0);
                if ((st & need) == need) return i;
            }
            return -1;
        }
        case LVM_SETITEMSTATE: {
            auto* item = reinterpret_cast<const LVITEMW*>(lParam);
            if (!item) return FALSE;
            const auto i = static_cast<std::intptr_t>(wParam);
            // Index -1 means all rows, each changed and notified on its own.
            if (i == -1) {
                for (std::size_t k = 0; k < s->items.size(); ++k) lvChangeState(hwnd, *s, k, item->state, item->stateMask);
            } else if (valid(wParam)) {
                lvChangeState(hwnd, *s, wParam, item->state, item->stateMask);
            } else {
                return FALSE;
            }
            // A single selection may have cleared other rows: every row's state is brought over.
            if (!s->items.empty()) showListViewRows(hwnd, *s, 0, s->items.size() - 1);
            return TRUE;
        }
        case LVM_GETITEMSTATE: return valid(wParam) ? static_cast<LRESULT>(s->items[wParam].state & lParam) : 0;
        case LVM_GETSELECTEDCOUNT:
            return std::count_if(s->items.begin(), s->items.end(), [](const ListViewItem& i) { return (i.state & LVIS_SELECTED) != 0; });
        case LVM_GETITEMRECT: {
            auto* r = reinterpret_cast<RECT*>(lParam);
            if (!valid(wParam) || !r) return FALSE;
            RECT client;
            GetClientRect(hwnd, &client);
            // Rows above top get a negative offset. With a header of 20, rows of 16 and top 5, row
            // 7 starts at 20 + 2 * 16 = 52.
            const int y = s->headerHeight + (static_cast<int>(wParam) - s->top) * s->itemHeight;
            *r = RECT{0, y, client.right, y + s->itemHeight};
            return TRUE;
        }
        case LVM_GETTOPINDEX: return s->top;
        case LVM_GETCOUNTPERPAGE: return lvRows(hwnd, *s);
        case LVM_SCROLL:
            // The distance comes in pixels and is cut down to whole rows: 40 pixels with rows of
            // 16 move two rows.
            lvSetTop(hwnd, *s, s->top + static_cast<int>(lParam) / std::max(1, s->itemHeight));
            return TRUE;
        case LVM_ENSUREVISIBLE:
            if (!valid(wParam)) return FALSE;
            // A row above the page becomes its first row, a row below it the last whole one. With
            // top 5 and five whole rows, row 12 gives top 12 - 5 + 1 = 8, so 8 to 12 show. A row
            // already in the page moves nothing.
            if (static_cast<int>(wParam) < s->top) lvSetTop(hwnd, *s, static_cast<int>(wParam));
            else if (static_cast<int>(wParam) >= s->top + lvRows(hwnd, *s)) lvSetTop(hwnd, *s, static_cast<int>(wParam) - lvRows(hwnd, *s) + 1);
            return TRUE;
        case WM_VSCROLL:
        case WM_MOUSEWHEEL:
            lvSetTop(hwnd, *s, scrolledTop(msg, wParam, s->top, lvRows(hwnd, *s), count));
            return 0;
        case LVM_SORTITEMS: {
            const auto compare = reinterpret_cast<PFNLVCOMPARE>(lParam);
            if (!compare) return FALSE;
            // The callback sees the two rows' data values and the caller's wParam, not indices.
            // Rows it calls equal keep their order, so sorting by one column and then another
            // works as expected. Selection travels with its row.
            std::stable_sort(s->items.begin(), s->items.end(), [&](const ListViewItem& a, const ListViewItem& b) {
                return compare(a.data, b.data, static_cast<LPARAM>(wParam)) < 0;
            });
            showListView(hwnd, *s);
            return TRUE;
        }
        case LVM_GETCOLUMNWIDTH: return wParam < s->widths.size() ? s->widths[wParam] : 0;
        case LVM_GETCOLUMNCOUNT_: return static_cast<LRESULT>(s->columns.size());
        case WM_KEYDOWN: {
            NMLVKEYDOWN nm{};
            nm.hdr.code = LVN_KEYDOWN;
            nm.wVKey = static_cast<WORD>(wParam);
            notifyParentNm(hwnd, &nm.hdr);
            return 0;
        }
        case WM_LBUTTONDBLCLK:
            SetFocus(hwnd);
            lvNotifyActivate(hwnd, *s, NM_DBLCLK, lParam);
            return 0;
        case WM_MOUSEMOVE: {
            const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            // More than 4 pixels along either axis turns a press into a drag, so a slightly shaky
            // click stays a click.
            if (s->pressedRow >= 0 && (wParam & MK_LBUTTON) &&
                (std::abs(p.x - s->pressedAt.x) > 4 || std::abs(p.y - s->pressedAt.y) > 4)) {
                NMLISTVIEW nm{};
                nm.hdr.code = LVN_BEGINDRAG;
                nm.iItem = s->pressedRow;
                nm.ptAction = p;
                // Cleared before the parent is told, so one press starts at most one drag, even if
                // the parent handles further mouse messages while inside the notification.
                s->pressedRow = -1;
                notifyParentNm(hwnd, &nm.hdr);
            }
            break;
        }
        case WM_LBUTTONUP:
            s->pressedRow = -1;
            break;
        case WM_LBUTTONDOWN: {
            SetFocus(hwnd);
            // A press in the header never reaches the rows: it either reports a column click or is
            // dropped.
            if (GET_Y_LPARAM(lParam) < s->headerHeight) {
                const int column = lvColumnAt(*s, GET_X_LPARAM(lParam));
                if (column >= 0 && !(styleOf(hwnd) & LVS_NOSORTHEADER)) {
                    NMLISTVIEW nm{};
                    nm.hdr.code = LVN_COLUMNCLICK;
                    nm.iItem = -1;
                    nm.iSubItem = column;
                    nm.ptAction = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
                    notifyParentNm(hwnd, &nm.hdr);
                }
                return 0;
            }
            const int i = lvRowAt(*s, GET_Y_LPARAM(lParam));
            // A press on empty space is reported but leaves the selection as it is.
            if (i < 0) {
                lvNotifyActivate(hwnd, *s, NM_CLICK, lParam);
                return 0;
            }
            s->pressedRow = i;
            s->pressedAt = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            // Without Ctrl the pressed row replaces the selection, so the others are cleared
            // first; with Ctrl they are left alone.
            if (!(wParam & MK_CONTROL)) {
                for (std::size_t k = 0; k < s->items.size(); ++k) {
                    if (static_cast<int>(k) != i) lvChangeState(hwnd, *s, k, 0, LVIS_SELECTED | LVIS_FOCUSED);
                }
            }
            const UINT st = s->items[static_cast<std::size_t>(i)].state;
            // Ctrl flips the pressed row: one that was selected loses its selection but still
            // takes the focus bit. Without Ctrl the row ends up selected whatever it was before.
            const bool select = !(wParam & MK_CONTROL) || !(st & LVIS_SELECTED);
            lvChangeState(hwnd, *s, static_cast<std::size_t>(i), select ? LVIS_SELECTED | LVIS_FOCUSED : LVIS_FOCUSED,
                          LVIS_SELECTED | LVIS_FOCUSED);
            // The view is updated before NM_CLICK goes out, so the parent's handler finds the new
            // selection both in the state and on screen.
            showListView(hwnd, *s);
            lvNotifyActivate(hwnd, *s, NM_CLICK, lParam);
            return 0;
        }
        case WM_PAINT:
            if ((styleOf(hwnd) & LVS_OWNERDRAWFIXED) && reportView(hwnd)) {
                paintOwnerDrawnListView(hwnd, *s);
                return 0;
            }
            break;
        default: break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

namespace {

// ---- SysTabControl32
struct TabState : ControlState {
    std::vector<std::u16string> tabs;
    std::vector<LPARAM> params;
    int cur = -1;
};

bool ownerDrawnTabs(HWND hwnd) { return (styleOf(hwnd) & TCS_OWNERDRAWFIXED) != 0; }

// Owner-drawn tabs sit in one row from the left edge, each as wide as its text and a margin.
std::vector<RECT> ownerTabRects(HWND hwnd, const TabState& s) {
    const QFontMetrics metrics(controlFont(hwnd));
    const int height = metrics.height() + 6;
    std::vector<RECT> rects;
    int x = 2;
    for (const auto& t : s.tabs) {
        const int width = std::max(40, metrics.horizontalAdvance(toQString(t)) + 16);
        rects.push_back(RECT{x, 2, x + width, 2 + height});
        x += width;
    }
    return rects;
}

// Rebuilds the tab bar from the state. Removing and adding tabs makes QTabBar move its own current
// tab, so signals are blocked and the index is set last. Owner-drawn tabs have no bar and are
// repainted instead.
void showTabs(HWND hwnd, TabState& s) {
    if (auto* bar = qobject_cast<QTabBar*>(s.view)) {
        const QSignalBlocker block(bar);
        while (bar->count() > 0) bar->removeTab(0);
        for (const auto& t : s.tabs) bar->addTab(toQString(t));
        bar->setCurrentIndex(s.cur);
    } else {
        InvalidateRect(hwnd, nullptr, TRUE);
    }
}

// The frames of the tabs and of the page area; the parent draws each tab's inside.
void paintOwnerTabs(HWND hwnd, TabState& s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT client{};
    GetClientRect(hwnd, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    const std::vector<RECT> rects = ownerTabRects(hwnd, s);
    RECT page = client;
    // The page area starts where the tabs end; with no tabs it takes the whole client area.
    if (!rects.empty()) page.top = rects.front().bottom;
    DrawEdge(dc, &page, EDGE_RAISED, BF_RECT);
    const HWND parent = GetParent(hwnd);
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const bool selected = static_cast<int>(i) == s.cur;
        RECT frame = rects[i];
        // The selected tab stands out and joins the page area.
        if (selected) {
            // It grows by 2 pixels to the left, right and top, and by 1 at the bottom, where it
            // covers the top line of the page's edge. The frame is drawn without a bottom edge, so
            // the tab and the page look like one surface.
            frame.left -= 2, frame.right += 2, frame.top -= 2;
            frame.bottom += 1;
        }
        FillRect(dc, &frame, GetSysColorBrush(COLOR_BTNFACE));
        DrawEdge(dc, &frame, EDGE_RAISED, BF_LEFT | BF_TOP | BF_RIGHT);
        if (!parent) continue;
        DRAWITEMSTRUCT dis{};
        dis.CtlType = ODT_TAB;
        dis.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
        dis.itemID = static_cast<UINT>(i);
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState = selected ? ODS_SELECTED : 0;
        dis.hwndItem = hwnd;
        dis.hDC = dc;
        // The parent gets the plain tab rectangle, not the widened one, so its text stays put when
        // the selection changes.
        dis.rcItem = rects[i];
        dis.itemData = static_cast<ULONG_PTR>(s.params[i]);
        SendMessageW(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
    }
    EndPaint(hwnd, &ps);
}

}  // namespace

// A change made by the user, by mouse or arrow keys, goes through the select helper and can be
// refused by the parent. A change made by message sets the state directly and sends no
// notification.
LRESULT tabControlProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    commonMessage(hwnd, msg, wParam);
    auto* s = stateAs<TabState>(hwnd);
    if (msg == WM_CREATE) {
        s = makeState<TabState>(hwnd);
        if (!ownerDrawnTabs(hwnd)) {
            auto* bar = new QTabBar;
            bar->setDrawBase(true);
            hostView(hwnd, *s, bar);
        }
        return 0;
    }
    if (!s) return DefWindowProcW(hwnd, msg, wParam, lParam);
    // Asks with TCN_SELCHANGING first; a nonzero answer leaves all as it was. The index and the
    // view change before TCN_SELCHANGE, so a parent that asks for the current tab to switch pages
    // gets the new one.
    auto select = [&](int to) {
        NMHDR nm{};
        nm.code = TCN_SELCHANGING;
        if (notifyParentNm(hwnd, &nm)) return;  // the parent refused
        s->cur = to;
        showTabs(hwnd, *s);
        nm.code = TCN_SELCHANGE;
        notifyParentNm(hwnd, &nm);
    };
    // Gives the caller's structure just when the index names an existing tab, so the cases using
    // it need one null check.
    auto item = [&]() { return wParam < s->tabs.size() ? reinterpret_cast<TCITEMW*>(lParam) : nullptr; };
    switch (msg) {
        case WM_GETDLGCODE: return DLGC_WANTARROWS;
        case TCM_INSERTITEMW: {
            auto* in = reinterpret_cast<const TCITEMW*>(lParam);
            if (!in) return -1;
            const std::size_t at = std::min<std::size_t>(wParam, s->tabs.size());
            s->tabs.insert(s->tabs.begin() + static_cast<std::ptrdiff_t>(at),
                           (in->mask & TCIF_TEXT) && in->pszText ? in->pszText : u"");
            s->params.insert(s->params.begin() + static_cast<std::ptrdiff_t>(at),
                             (in->mask & TCIF_PARAM) ? in->lParam : 0);
            // The first tab becomes the current one. Later, a tab put at or before the current one
            // shifts the index up so that the same tab stays selected: with cur 1, an insertion at
            // 0 makes it 2.
            if (s->cur < 0) s->cur = 0;
            else if (static_cast<std::size_t>(s->cur) >= at && s->tabs.size() > 1) ++s->cur;
            showTabs(hwnd, *s);
            return static_cast<LRESULT>(at);
        }
        case TCM_SETITEMW: {
            const TCITEMW* in = item();
            if (!in) return FALSE;
            if ((in->mask & TCIF_TEXT) && in->pszText) s->tabs[wParam] = in->pszText;
            if (in->mask & TCIF_PARAM) s->params[wParam] = in->lParam;
            showTabs(hwnd, *s);
            return TRUE;
        }
        case TCM_GETITEMW: {
            TCITEMW* out = item();
            if (!out) return FALSE;
            if ((out->mask & TCIF_TEXT) && out->pszText && out->cchTextMax > 0) {
                const std::u16string& text = s->tabs[wParam];
                const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(out->cchTextMax - 1));
                std::copy_n(text.begin(), n, out->pszText);
                out->pszText[n] = 0;
            }
            if (out->mask & TCIF_PARAM) out->lParam = s->params[wParam];
            return TRUE;
        }
        case TCM_GETITEMRECT: {
            auto* out = reinterpret_cast<RECT*>(lParam);
            if (!out || wParam >= s->tabs.size()) return FALSE;
            if (auto* bar = qobject_cast<QTabBar*>(s->view)) {
                // QRect's right and bottom name the last pixel inside, while a RECT's lie one past
                // it, hence the added 1.
                const QRect r = bar->tabRect(static_cast<int>(wParam));
                *out = RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
            } else {
                *out = ownerTabRects(hwnd, *s)[wParam];
            }
            return TRUE;
        }
        case TCM_DELETEALLITEMS:
            s->tabs.clear();
            s->params.clear();
            s->cur = -1;
            showTabs(hwnd, *s);
            return TRUE;
        case TCM_GETITEMCOUNT: return static_cast<LRESULT>(s->tabs.size());
        case TCM_GETCURSEL: return s->cur;
        case TCM_SETCURSEL: {
            const int old = s->cur;
            // An unknown index is refused and the current tab stays.
            if (wParam >= s->tabs.size()) return -1;
            s->cur = static_cast<int>(wParam);
            showTabs(hwnd, *s);
            return old;
        }
        case WM_PAINT:
            if (s->view) break;
            paintOwnerTabs(hwnd, *s);
            return 0;
        case WM_LBUTTONDOWN: {
            SetFocus(hwnd);
            const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            int at = -1;
            if (auto* bar = qobject_cast<QTabBar*>(s->view)) {
                at = bar->tabAt(QPoint(pt.x, pt.y));
            } else {
                const std::vector<RECT> rects = ownerTabRects(hwnd, *s);
                for (std::size_t i = 0; i < rects.size() && at < 0; ++i)
                    if (PtInRect(&rects[i], pt)) at = static_cast<int>(i);
            }
            // A press on the current tab or beside the tabs sends no notifications.
            if (at >= 0 && at != s->cur) select(at);
            return 0;
        }
        case WM_KEYDOWN: {
            const int n = static_cast<int>(s->tabs.size());
            if (n == 0) return 0;
            // The arrow keys stop at the first and last tab and do not wrap round.
            if (wParam == VK_LEFT && s->cur > 0) select(s->cur - 1);
            else if (wParam == VK_RIGHT && s->cur + 1 < n) select(s->cur + 1);
            return 0;
        }
        default: break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

namespace {

// ---- tooltips_class32: keeps the tools and shows a tool's text in its own popup window once
// the pointer has rested on the tool for the initial delay; the tip goes when the pointer leaves
// the tool, a button is pressed, the autopop time has passed or the tooltip is switched off.
struct Tool {
    HWND hwnd;
    UINT_PTR id;
    RECT rect;
    std::u16string text;
    UINT flags = 0;
    bool callback = false;
};
struct TooltipState : ControlState {
    std::vector<Tool> tools;
    bool active = true;
    // The tool under the pointer (index into tools, -1 for none) and whether its tip shows; a
    // press hides the tip until the pointer moves onto another tool.
    int current = -1;
    bool shown = false;
    bool pressed = false;
    POINT pointer{0, 0};  // screen
    // The delay before a tip shows and how long it then stays, in milliseconds.
    UINT initialMs = 500, autopopMs = 5000;
    // The text of the tip now or last shown. showTip sizes the window for it and paintTip draws
    // the same string, so a later change to the tool's text can't make the two disagree.
    std::u16string showing;
};

constexpr UINT_PTR kShowTimer = 1, kHideTimer = 2;

// The window whose mouse messages tell about a tool: the tool's own window for a TTF_IDISHWND
// tool, else the window that holds the tool's rectangle.
HWND toolWindow(const Tool& t) { return (t.flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(t.id) : t.hwnd; }

// The tooltips watching each window for their TTF_SUBCLASS tools, the windows each tooltip
// watches (so that changing one tooltip's tools visits only its own windows, not every window
// any tooltip watches), and the tooltips with a tool under the pointer.
struct RelayTable {
    std::unordered_map<HWND, std::vector<HWND>> watchers;
    std::unordered_map<HWND, std::vector<HWND>> watched;
    std::vector<HWND> tracking;
};
// One table shared by the tooltips. It is made on first use and never destroyed, so windows that
// go away late in the program's exit can still use it.
RelayTable& relayTable() {
    static auto* table = new RelayTable;
    return *table;
}
void forget(std::vector<HWND>& list, HWND hwnd) { list.erase(std::remove(list.begin(), list.end(), hwnd), list.end()); }

// The tooltip watches no window any more.
void unwatch(HWND tooltip) {
    RelayTable& table = relayTable();
    const auto own = table.watched.find(tooltip);
    if (own == table.watched.end()) return;
    for (HWND window : own->second) {
        const auto it = table.watchers.find(window);
        if (it == table.watchers.end()) continue;
        forget(it->second, tooltip);
        // Entries left empty are removed, so the table doesn't keep windows nobody watches.
        if (it->second.empty()) table.watchers.erase(it);
    }
    table.watched.erase(own);
}

// Starts afresh from the tool list, so it must be run after tools are added or removed or their
// flags change. Several tools in one window give a single entry, and the tooltip then gets each
// message once.
void rebuildWatch(HWND tooltip, const TooltipState& s) {
    RelayTable& table = relayTable();
    unwatch(tooltip);
    for (const Tool& t : s.tools) {
        if (!(t.flags & TTF_SUBCLASS)) continue;
        const HWND window = toolWindow(t);
        auto& list = table.watchers[window];
        if (std::find(list.begin(), list.end(), tooltip) == list.end()) {
            list.push_back(tooltip);
            table.watched[tooltip].push_back(window);
        }
    }
}

std::u16string toolText(HWND tooltip, const Tool& t) {
    if (!t.callback) return t.text;
    // A callback tool asks its window for the text each time.
    NMTTDISPINFOW request{};
    request.hdr = NMHDR{tooltip, t.id, TTN_GETDISPINFOW};
    // The text pointer starts at the built-in buffer, so the window may either fill that buffer or
    // point lpszText at a string of its own. If it merely hands back the callback marker, the
    // buffer is read instead.
    request.lpszText = request.szText;
    request.uFlags = t.flags;
    SendMessageW(t.hwnd, WM_NOTIFY, static_cast<WPARAM>(t.id), reinterpret_cast<LPARAM>(&request));
    const WCHAR* answer =
        request.lpszText && request.lpszText != LPSTR_TEXTCALLBACKW ? request.lpszText : request.szText;
    return answer ? std::u16string(answer) : std::u16string();
}

// Stops both timers, so it cancels a tip still waiting to appear as well as taking down one that
// shows. The current tool is kept, and moves within it will not bring the tip back.
void hideTip(HWND tooltip, TooltipState& s) {
    KillTimer(tooltip, kShowTimer);
    KillTimer(tooltip, kHideTimer);
    if (s.shown) {
        s.shown = false;
        ShowWindow(tooltip, SW_HIDE);
    }
}

// Forgets the tool altogether, so entering it again starts a new delay, and stops following moves
// over other windows.
void leaveTool(HWND tooltip, TooltipState& s) {
    hideTip(tooltip, s);
    s.current = -1;
    s.pressed = false;
    forget(relayTable().tracking, tooltip);
}

// The tool under a point of a window's client area; -1 for none.
int toolAt(const TooltipState& s, HWND hwnd, POINT pt) {
    for (std::size_t i = 0; i < s.tools.size(); ++i) {
        const Tool& t = s.tools[i];
        if (toolWindow(t) != hwnd) continue;
        if ((t.flags & TTF_IDISHWND) || PtInRect(&t.rect, pt)) return static_cast<int>(i);
    }
    return -1;
}

// Runs when the initial delay is over. The show timer is killed first because window timers
// repeat. A tool that yields no text gets no tip.
void showTip(HWND tooltip, TooltipState& s) {
    KillTimer(tooltip, kShowTimer);
    if (!s.active || s.current < 0 || s.current >= static_cast<int>(s.tools.size())) return;
    s.showing = toolText(tooltip, s.tools[static_cast<std::size_t>(s.current)]);
    if (s.showing.empty()) return;
    HDC dc = GetDC(tooltip);
    // Measured in the font that paintTip uses. The window is larger by 8 and 4 pixels, which are
    // paintTip's margins of 4 at each side and 2 above and below: a text of 100 by 13 gets a
    // window of 108 by 17.
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SIZE extent{0, 0};
    GetTextExtentPoint32W(dc, s.showing.c_str(), static_cast<int>(s.showing.size()), &extent);
    SelectObject(dc, old);
    ReleaseDC(tooltip, dc);
    // Below the pointer, as far as a cursor reaches.
    SetWindowPos(tooltip, HWND_TOPMOST, s.pointer.x, s.pointer.y + 20, extent.cx + 8, extent.cy + 4,
                 SWP_NOACTIVATE);
    s.shown = true;
    ShowWindow(tooltip, SW_SHOWNOACTIVATE);
    InvalidateRect(tooltip, nullptr, TRUE);
    // Armed last, so the autopop time counts from when the tip appears.
    SetTimer(tooltip, kHideTimer, s.autopopMs, nullptr);
}

// Follows the pointer by means of messages meant for other windows. A move onto a new tool starts
// the delay, a move off the tools ends tracking, and a press or wheel turn hides the tip.
void relayed(HWND tooltip, TooltipState& s, const MSG& m) {
    switch (m.message) {
        case WM_MOUSEMOVE: {
            const POINT pt{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
            const int hit = toolAt(s, m.hwnd, pt);
            if (hit < 0) {
                if (s.current >= 0) leaveTool(tooltip, s);
                return;
            }
            POINT screen = pt;
            ClientToScreen(m.hwnd, &screen);
            // Moves within the same tool don't restart the delay; they just note where the tip
            // should appear, until it shows. This early return also keeps a tip away after a press
            // or after its time has run out, as long as the pointer stays on the tool.
            if (hit == s.current) {
                if (!s.shown) s.pointer = screen;
                return;
            }
            hideTip(tooltip, s);
            s.current = hit;
            s.pressed = false;
            s.pointer = screen;
            auto& tracking = relayTable().tracking;
            if (std::find(tracking.begin(), tracking.end(), tooltip) == tracking.end()) tracking.push_back(tooltip);
            // A tooltip that is switched off still notes the tool, but starts no timer for it.
            if (s.active) SetTimer(tooltip, kShowTimer, s.initialMs, nullptr);
            return;
        }
        case WM_LBUTTONDOWN: case WM_RBUTTONDOWN: case WM_MBUTTONDOWN: case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDBLCLK: case WM_MBUTTONDBLCLK: case WM_MOUSEWHEEL: case WM_MOUSEHWHEEL:
            hideTip(tooltip, s);
            s.pressed = s.current >= 0;
            return;
        case WM_MOUSELEAVE:
            // Leave messages from a window other than the current tool's are ignored; they say
            // nothing about the tool the pointer is on now.
            if (s.current >= 0 && toolWindow(s.tools[static_cast<std::size_t>(s.current)]) == m.hwnd)
                leaveTool(tooltip, s);
            return;
        default: return;
    }
}

void paintTip(HWND tooltip, const TooltipState& s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(tooltip, &ps);
    RECT client{};
    GetClientRect(tooltip, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_INFOBK));
    FrameRect(dc, &client, GetSysColorBrush(COLOR_INFOTEXT));
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
    RECT text{client.left + 4, client.top + 2, client.right - 4, client.bottom - 2};
    DrawTextW(dc, s.showing.c_str(), static_cast<int>(s.showing.size()), &text,
              DT_SINGLELINE | DT_LEFT | DT_VCENTER | DT_NOPREFIX);
    SelectObject(dc, old);
    EndPaint(tooltip, &ps);
}

}  // namespace

// Passes a mouse message on to the tooltips that watch its window and to those with a tool under
// the pointer. Other messages return at once.
void relayMouseToToolTips(const MSG& m) {
    if (!(m.message >= WM_MOUSEMOVE && m.message <= WM_MOUSEHWHEEL) && m.message != WM_MOUSELEAVE) return;
    RelayTable& table = relayTable();
    // A copy is taken because handling TTM_RELAYEVENT adds tooltips to tracking and removes them,
    // which would upset a loop over the table itself.
    std::vector<HWND> to = table.tracking;
    if (auto it = table.watchers.find(m.hwnd); it != table.watchers.end())
        for (HWND tip : it->second)
            if (std::find(to.begin(), to.end(), tip) == to.end()) to.push_back(tip);
    // A tooltip may be destroyed while an earlier one handles the message, so each is checked just
    // before it is sent to.
    for (HWND tip : to)
        if (IsWindow(tip)) SendMessageW(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
}

// A tool is looked up by its window and id together. The state is fetched before WM_NCDESTROY
// drops it, so nothing on that path may use it afterwards; the message matches no case below and
// goes to the default handling.
LRESULT tooltipProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* s = stateAs<TooltipState>(hwnd);
    if (msg == WM_CREATE) {
        makeState<TooltipState>(hwnd);
        return 0;
    }
    if (msg == WM_NCDESTROY) {
        // The table refers to tooltips by handle, so the window must be taken out of both lists
        // when it goes, or messages would still be sent to it.
        unwatch(hwnd);
        forget(relayTable().tracking, hwnd);
        dropControlState(hwnd);
    }
    if (!s) return DefWindowProcW(hwnd, msg, wParam, lParam);
    auto* info = reinterpret_cast<TTTOOLINFOW*>(lParam);
    // With a null structure nothing matches, so the cases that find a tool may use info without
    // checking it again.
    auto find = [&]() {
        return std::find_if(s->tools.begin(), s->tools.end(),
                            [&](const Tool& t) { return info && t.hwnd == info->hwnd && t.id == info->uId; });
    };
    switch (msg) {
        case WM_PAINT: paintTip(hwnd, *s); return 0;
        // paintTip fills the whole client area, so erasing first would just add flicker.
        case WM_ERASEBKGND: return 1;
        case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
        case WM_TIMER:
            if (wParam == kShowTimer) showTip(hwnd, *s);
            else if (wParam == kHideTimer) hideTip(hwnd, *s);
            return 0;
        case TTM_RELAYEVENT:
            if (const auto* m = reinterpret_cast<const MSG*>(lParam)) relayed(hwnd, *s, *m);
            return 0;
        case TTM_POP: hideTip(hwnd, *s); return 0;
        case TTM_SETDELAYTIME: {
            // The low word is read as a signed number so that -1 means back to the default: 500
            // for the initial delay and 5000 for autopop.
            const int ms = static_cast<short>(LOWORD(lParam));
            const UINT initial = ms < 0 ? 500u : static_cast<UINT>(ms);
            if (wParam == TTDT_INITIAL) s->initialMs = initial;
            else if (wParam == TTDT_AUTOPOP) s->autopopMs = ms < 0 ? 5000u : static_cast<UINT>(ms);
            else if (wParam == TTDT_AUTOMATIC) {
                // The automatic setting derives both times from one number: 300 gives 300 and
                // 3000, and -1 gives the defaults 500 and 5000.
                s->initialMs = initial;
                s->autopopMs = initial * 10;
            }
            return 0;
        }
        case TTM_GETDELAYTIME:
            return static_cast<LRESULT>(wParam == TTDT_AUTOPOP ? s->autopopMs : s->initialMs);
        case TTM_ACTIVATE:
            s->active = wParam != 0;
            if (!s->active) hideTip(hwnd, *s);
            return 0;
        case TTM_ADDTOOLW: {
            if (!info) return FALSE;
            const bool callback = info->lpszText == LPSTR_TEXTCALLBACKW;
            Tool t{info->hwnd, info->uId, info->rect, callback || !info->lpszText ? u"" : info->lpszText,
                   info->uFlags, callback};
            // Adding a tool that is already known replaces it in place, so its index, and with it
            // current, still holds.
            if (auto it = find(); it != s->tools.end()) *it = t;
            else s->tools.push_back(t);
            rebuildWatch(hwnd, *s);
            return TRUE;
        }
        case TTM_DELTOOLW:
            if (auto it = find(); it != s->tools.end()) {
                const int index = static_cast<int>(it - s->tools.begin());
                // current is an index, so it must follow the removal: deleting tool 1 while the
                // pointer is on 3 makes it 2. Deleting the tool under the pointer takes its tip
                // down first.
                if (index == s->current) leaveTool(hwnd, *s);
                else if (index < s->current) --s->current;
                s->tools.erase(it);
                rebuildWatch(hwnd, *s);
            }
            return 0;
        case TTM_NEWTOOLRECTW:
            if (auto it = find(); it != s->tools.end()) it->rect = info->rect;
            return 0;
        case TTM_GETTOOLINFOW:
            if (auto it = find(); it != s->tools.end()) {
                info->rect = it->rect;
                info->uFlags = it->flags;
                if (it->callback) info->lpszText = LPSTR_TEXTCALLBACKW;
                return TRUE;
            }
            return FALSE;
        case TTM_GETTOOLCOUNT: return static_cast<LRESULT>(s->tools.size());
        case TTM_UPDATETIPTEXTW:
            if (auto it = find(); it != s->tools.end()) {
                // Just the stored text changes; a tip already on screen keeps its wording until it
                // is shown again.
                it->callback = info->lpszText == LPSTR_TEXTCALLBACKW;
                it->text = it->callback || !info->lpszText ? u"" : info->lpszText;
            }
            return 0;
        case TTM_GETTEXTW:
            if (auto it = find(); it != s->tools.end() && info->lpszText) {
                const std::u16string text = toolText(hwnd, *it);
                std::copy(text.begin(), text.end(), info->lpszText);
                info->lpszText[text.size()] = 0;
            }
            return 0;
        default: break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

namespace {

// ---- msctls_progress32: a range, a position and a step; painted as a sunken bar whose filled
// share is the position's share of the range.
struct ProgressState : ControlState {
    int low = 0;
    int high = 100;
    int pos = 0;
    int step = 10;
};

void paintProgress(HWND hwnd, const ProgressState& s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT client{};
    GetClientRect(hwnd, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    RECT frame = client;
    DrawEdge(dc, &frame, EDGE_SUNKEN, BF_RECT);
    // The sunken edge is 2 pixels wide, and the filled part stays inside it.
    RECT inside{client.left + 2, client.top + 2, client.right - 2, client.bottom - 2};
    const long long range = static_cast<long long>(s.high) - s.low;
    // An empty range or a window too small for the frame shows no filled part, and the division
    // below never sees a zero range.
    if (range > 0 && inside.right > inside.left && inside.bottom > inside.top) {
        const long long done = static_cast<long long>(s.pos) - s.low;
        RECT bar = inside;
        if (styleOf(hwnd) & PBS_VERTICAL) {
            // A vertical bar fills from the bottom up, so it is the top edge that moves. The sums
            // are in 64 bits to hold the product. Horizontally, position 25 of 0..100 over 200
            // inner pixels fills 50.
            bar.top = inside.bottom - static_cast<int>(done * (inside.bottom - inside.top) / range);
        } else {
            bar.right = inside.left + static_cast<int>(done * (inside.right - inside.left) / range);
        }
        if (bar.right > bar.left && bar.bottom > bar.top) FillRect(dc, &bar, GetSysColorBrush(COLOR_HIGHLIGHT));
    }
    EndPaint(hwnd, &ps);
}

}  // namespace

// Progress bars have no Qt view; changes go through the two helpers below, which keep the position
// in range and ask for a repaint.
LRESULT progressProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* s = stateAs<ProgressState>(hwnd);
    if (msg == WM_CREATE) {
        makeState<ProgressState>(hwnd);
        return 0;
    }
    if (msg == WM_NCDESTROY) dropControlState(hwnd);
    if (!s) return DefWindowProcW(hwnd, msg, wParam, lParam);
    // Moves to a position held to the range, repainting when it changed; answers the old one.
    auto moveTo = [&](long long to) {
        const int old = s->pos;
        s->pos = static_cast<int>(std::clamp<long long>(to, s->low, std::max(s->low, s->high)));
        if (s->pos != old) InvalidateRect(hwnd, nullptr, FALSE);
        return static_cast<LRESULT>(old);
    };
    auto setRange = [&](int low, int high) {
        // The old range is packed into two 16-bit halves, so larger limits come back cut off;
        // PBM_GETRANGE gives them in full.
        const LRESULT old = MAKELPARAM(static_cast<WORD>(s->low), static_cast<WORD>(s->high));
        s->low = low;
        s->high = high;
        s->pos = std::clamp(s->pos, s->low, std::max(s->low, s->high));
        InvalidateRect(hwnd, nullptr, FALSE);
        return old;
    };
    switch (msg) {
        case WM_PAINT: paintProgress(hwnd, *s); return 0;
        case WM_ERASEBKGND: return 1;
        // Both limits are unsigned 16-bit numbers here; negative or larger ones need
        // PBM_SETRANGE32.
        case PBM_SETRANGE: return setRange(LOWORD(lParam), HIWORD(lParam));
        case PBM_SETRANGE32: return setRange(static_cast<int>(wParam), static_cast<int>(lParam));
        case PBM_GETRANGE: {
            if (auto* range = reinterpret_cast<PBRANGE*>(lParam)) *range = PBRANGE{s->low, s->high};
            // wParam chooses which limit is the direct answer, while the structure, if given, gets
            // both.
            return wParam ? s->low : s->high;
        }
        case PBM_SETPOS: return moveTo(static_cast<int>(wParam));
        case PBM_DELTAPOS: return moveTo(static_cast<long long>(s->pos) + static_cast<int>(wParam));
        case PBM_SETSTEP: {
            const int old = s->step;
            s->step = static_cast<int>(wParam);
            return old;
        }
        case PBM_STEPIT: {
            // A step past the top starts again at the bottom.
            long long next = static_cast<long long>(s->pos) + s->step;
            // The overshoot is carried over: in 0..100, 95 plus a step of 10 gives 105 and then 5.
            // Landing exactly on 100 stays there. A step below the bottom comes in from the top: 3
            // with a step of -10 gives -7 and then 93. moveTo still holds the result to the range,
            // for steps larger than the range itself.
            if (next > s->high) next = s->low + (next - s->high);
            if (next < s->low) next = s->high - (s->low - next);
            return moveTo(next);
        }
        case PBM_GETPOS: return s->pos;
        default: break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace platform::ui::detail

namespace platform::ui {
// False for a window without tooltip state, so callers need not check for one first.
bool isToolTipActive(HWND tooltip) {
    auto* s = detail::stateAs<detail::TooltipState>(tooltip);
    return s && s->active;
}
}  // namespace platform::ui
