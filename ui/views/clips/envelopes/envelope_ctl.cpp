/*
 * Draws a curve of points in a child window and lets the mouse drag, insert and delete them. The
 * points must be filled before the window is made, because PreCreateWindow refuses a curve it
 * cannot map; the window then keeps them in curve units and maps them to the pixels of m_plot.
 * Hover leaves the segment and point under the pointer in m_hoverSegment and m_activePoint,
 * OnLButtonDown acts on those two, and later moves drag the active point while the window holds
 * the capture. Button release, Escape and cancel mode all finish through EndDrag.
 */
#include "ui/views/clips/envelopes/envelope_ctl.h"

#include <cstdlib>
#include <new>
#include <vector>

#include "audio/data/aud_fx_gain.h"
#include "foundation/containers/memory_utils.h"
#include "foundation/ui/drawing.h"
#include "platform/system/muldiv.h"
#include "platform/ui/cdc.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/paint.h"
#include "platform/ui/system_info.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "ui/framework/controls/console_services.h"

namespace {

constexpr int kCurveColour = 5;
constexpr int kMirrorColour = 2;

POINT PointOf(LPARAM lParam) { return POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; }

}  // namespace

// m_scale takes yMax, so a stock curve runs over 0..yMax along x and its gains are measured
// against the same number.
CEnvelopeCtl::CEnvelopeCtl(std::int32_t yMin, std::int32_t yMax, BOOL noInsert, BOOL mirror)
    : m_yMin(yMin), m_yMax(yMax), m_noInsert(noInsert), m_mirror(mirror), m_scale(yMax) {
    // Resource cursors are shared by every user of the number and live with the process.
    m_editCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(kEditCursor));
    onMessage(WM_CREATE, [this](WPARAM, LPARAM) -> LRESULT {
        const LRESULT result = Default();
        // The plot is read only from a window that was really made. Its inset of kSlop leaves room
        // for the handles of points on the edge.
        if (result != -1) {
            GetClientRect(&m_plot);
            ::InflateRect(&m_plot, -kSlop, -kSlop);
        }
        return result;
    });
    onMessage(WM_PAINT, [this](WPARAM, LPARAM) -> LRESULT {
        OnPaint();
        return 0;
    });
    onMessage(WM_NCPAINT, [this](WPARAM, LPARAM) -> LRESULT {
        OnNcPaint();
        return 0;
    });
    // Without this the dialog would take Escape as its own cancel key, and the drag could not be
    // ended with it.
    onMessage(WM_GETDLGCODE, [this](WPARAM, LPARAM) -> LRESULT { return Default() | DLGC_WANTALLKEYS; });
    onMessage(WM_MOUSEMOVE, [this](WPARAM, LPARAM lParam) -> LRESULT {
        OnMouseMove(PointOf(lParam));
        return 0;
    });
    onMessage(WM_LBUTTONDOWN, [this](WPARAM, LPARAM lParam) -> LRESULT {
        OnLButtonDown(PointOf(lParam));
        return 0;
    });
    onMessage(WM_LBUTTONUP, [this](WPARAM, LPARAM lParam) -> LRESULT {
        OnLButtonUp(PointOf(lParam));
        return 0;
    });
    onMessage(WM_KEYDOWN, [this](WPARAM key, LPARAM) -> LRESULT {
        if (key == VK_ESCAPE && HasCapture()) {
            // Nothing is restored: the point stays where the last move put it.
            EndDrag();
            return 0;
        }
        return Default();
    });
    onMessage(WM_KEYUP, [](WPARAM, LPARAM) -> LRESULT { return 0; });
    onMessage(WM_CANCELMODE, [this](WPARAM, LPARAM) -> LRESULT {
        EndDrag();
        return 0;
    });
}

CEnvelopeCtl::~CEnvelopeCtl() {
    // The window goes first, so that no message reaches a half-destroyed control.
    DestroyWindow();
}

// ---- Points

void CEnvelopeCtl::BuildFadeCurvePoints(std::int32_t kind) {
    // The block is a run of segments ended by a row of weight 0; a weight is the segment's share
    // of the width.
    const FadePoint* block = GetStockGainCurve(kind);
    if (!block)
        return;
    std::int64_t total = 0;
    int rows = 0;
    for (const FadePoint* row = block; row->weight != 0; ++row, ++rows)
        total += row->weight;
    if (rows == 0 || total <= 0 || !m_points.SetSize(rows + 1))
        return;
    std::int64_t position = 0;
    // Each x is the weight passed so far as a share of the total: scale 1000 with weights 1, 1 and
    // 2 gives 0, 250 and 500, and the closing point below gets 1000.
    for (int i = 0; i < rows; ++i) {
        m_points[i].x = MulDivInt(m_scale, static_cast<std::int32_t>(position), static_cast<std::int32_t>(total));
        m_points[i].y = MulDivInt(m_scale, block[i].startGain, block[i].divisor);
        position += block[i].weight;
    }
    // Only the last row's end gain is used; between two rows the point takes the start gain of the
    // later one.
    m_points[rows].x = m_scale;
    m_points[rows].y = MulDivInt(m_scale, block[rows - 1].endGain, block[rows - 1].divisor);
    // The fade dialogs reach the control only through its interface: the new x range and the
    // repaint come with the new points.
    RefreshRange();
}

std::vector<FadeCurvePoint> CEnvelopeCtl::GetPoints() const {
    std::vector<FadeCurvePoint> out;
    out.reserve(static_cast<std::size_t>(m_points.GetCount()));
    for (int i = 0; i < m_points.GetCount(); ++i)
        out.push_back({m_points[i].x, m_points[i].y});
    return out;
}

void CEnvelopeCtl::RefreshRange() {
    const int n = m_points.GetCount();
    // An empty curve keeps its old range, and before the window exists only the range is set.
    if (n > 0) {
        m_xMin = m_points[0].x;
        m_xMax = m_points[n - 1].x;
    }
    if (m_hWnd)
        Invalidate(TRUE);
}

// ---- Creation

BOOL CEnvelopeCtl::AttachToDialog(HWND__* dialog, int frameId) {
    if (!dialog || m_hWnd)
        return FALSE;
    // The rectangle stays empty because PreCreateWindow takes the place of the control that bears
    // this id.
    return Create(nullptr, nullptr, 0, RECT{0, 0, 0, 0}, CWnd::FromHandle(dialog), static_cast<UINT>(frameId));
}

BOOL CEnvelopeCtl::PreCreateWindow(CREATESTRUCTW& cs) {
    const int n = m_points.GetCount();
    // Equal x values pass and only a step backwards is refused, since Hover and the drag limits
    // count on neighbours in rising order.
    for (int i = 1; i < n; ++i)
        if (m_points[i].x < m_points[i - 1].x)
            return FALSE;
    // The pixel mapping divides by the curve's width and height.
    if (n < 2 || m_points[0].x == m_points[n - 1].x || m_yMax == m_yMin)
        return FALSE;
    m_xMin = m_points[0].x;
    m_xMax = m_points[n - 1].x;

    // For a child window hMenu carries the control id. The placeholder's area is mapped to dialog
    // coordinates before it is destroyed.
    const int id = static_cast<int>(reinterpret_cast<std::uintptr_t>(cs.hMenu));
    if (HWND placeholder = cs.hwndParent ? ::GetDlgItem(cs.hwndParent, id) : nullptr) {
        RECT r{};
        ::GetClientRect(placeholder, &r);
        ::MapWindowPoints(placeholder, cs.hwndParent, reinterpret_cast<POINT*>(&r), 2);
        cs.x = r.left;
        cs.y = r.top;
        cs.cx = r.right - r.left;
        cs.cy = r.bottom - r.top;
        ::DestroyWindow(placeholder);
    }
    cs.style |= WS_CHILD | WS_VISIBLE | WS_BORDER;
    cs.lpszClass = AfxRegisterWndClass(0, ::LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_ARROW)),
                                       reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_BTNFACE + 1)));
    return TRUE;
}

// ---- Mapping

int CEnvelopeCtl::XToPixel(std::int32_t x) const {
    // With a plot from 3 to 203 and x running 0..1000, x 250 gives 3 + 200 * 250 / 1000 = 53.
    return m_plot.left + MulDiv(m_plot.right - m_plot.left, x - m_xMin, m_xMax - m_xMin);
}

int CEnvelopeCtl::YToPixel(std::int32_t y) const {
    // Curve values grow upwards and pixels downwards, so the offset is taken off the bottom edge.
    return m_plot.bottom - MulDiv(m_plot.bottom - m_plot.top, y - m_yMin, m_yMax - m_yMin);
}

std::int32_t CEnvelopeCtl::PixelToX(int px) const {
    // Nothing is clamped here: a pixel outside the plot gives a value outside the range, and
    // ConfinePointer limits the pointer during a drag.
    return m_xMin + MulDiv(px - m_plot.left, m_xMax - m_xMin, m_plot.right - m_plot.left);
}

std::int32_t CEnvelopeCtl::PixelToY(int py) const {
    return m_yMin + MulDiv(m_plot.bottom - py, m_yMax - m_yMin, m_plot.bottom - m_plot.top);
}

// ---- Painting

void CEnvelopeCtl::OnNcPaint() {
    if (!(::GetWindowLongW(m_hWnd, GWL_STYLE) & WS_BORDER))
        return;
    RECT w{};
    GetWindowRect(&w);
    // A window DC has its origin at the window's corner, so the frame needs the size only.
    RECT frame{0, 0, w.right - w.left, w.bottom - w.top};
    HDC dc = ::GetWindowDC(m_hWnd);
    DrawSunkenFrame(dc, &frame);
    ::ReleaseDC(m_hWnd, dc);
}

void CEnvelopeCtl::OnPaint() {
    CPaintDC dc(this);
    const int n = m_points.GetCount();
    std::vector<POINT> line(static_cast<std::size_t>(n));
    HPEN curvePen = ::CreatePen(PS_SOLID, 1, GetColorFromTable(kCurveColour));
    HPEN mirrorPen = ::CreatePen(PS_SOLID, 1, GetColorFromTable(kMirrorColour));
    HGDIOBJ oldBrush = dc.SelectStockObject(HOLLOW_BRUSH);
    HGDIOBJ oldPen = dc.SelectObject(mirrorPen);
    // The mirror reflects y about the middle of the range: in 0..1000 a point at 300 is drawn at
    // 700. It comes first so that the curve lies on top.
    if (m_mirror && n > 0) {
        for (int i = 0; i < n; ++i)
            line[static_cast<std::size_t>(i)] = POINT{XToPixel(m_points[i].x), YToPixel(m_yMax - m_points[i].y + m_yMin)};
        dc.Polyline(line.data(), n);
    }
    dc.SelectObject(curvePen);
    for (int i = 0; i < n; ++i)
        line[static_cast<std::size_t>(i)] = POINT{XToPixel(m_points[i].x), YToPixel(m_points[i].y)};
    if (n > 0)
        dc.Polyline(line.data(), n);
    // Rectangle leaves out its right and bottom edges, so the handle is 5 pixels square and
    // centred on the point.
    for (const POINT& p : line)
        dc.Rectangle(p.x - 2, p.y - 2, p.x + 3, p.y + 3);
    // A pen must be out of the DC before it can be deleted.
    dc.SelectObject(oldPen);
    dc.SelectObject(oldBrush);
    ::DeleteObject(curvePen);
    ::DeleteObject(mirrorPen);
}

// ---- Mouse

bool CEnvelopeCtl::HasCapture() const { return m_hWnd && ::GetCapture() == m_hWnd; }

bool CEnvelopeCtl::NearPoint(POINT at, int index) const {
    return std::abs(at.x - XToPixel(m_points[index].x)) <= kSlop &&
           std::abs(at.y - YToPixel(m_points[index].y)) <= kSlop;
}

void CEnvelopeCtl::Hover(POINT at) {
    const int n = m_points.GetCount();
    int segment = -1;
    for (int k = 0; k + 1 < n; ++k) {
        const int x0 = XToPixel(m_points[k].x);
        const int x1 = XToPixel(m_points[k + 1].x);
        // Half open: a pixel shared by two segments belongs to the right one, and a segment of no
        // pixel width is passed over, which keeps x1 - x0 above zero below.
        if (x0 <= at.x && at.x < x1) {
            segment = k;
            break;
        }
    }
    bool onLine = false;
    if (segment >= 0) {
        const int x0 = XToPixel(m_points[segment].x);
        const int x1 = XToPixel(m_points[segment + 1].x);
        const int y0 = YToPixel(m_points[segment].y);
        const int y1 = YToPixel(m_points[segment + 1].y);
        int distance;
        // A level line is measured on its own, as the other branch divides by y1 - y0.
        if (y0 == y1) {
            distance = std::abs(at.y - y0);
        } else {
            const int across = std::abs(MulDiv(x1 - x0, at.y - y0, y1 - y0) + x0 - at.x);
            const int down = std::abs(MulDiv(y1 - y0, at.x - x0, x1 - x0) + y0 - at.y);
            distance = across > down ? across : down;
        }
        if (distance <= kSlop) {
            onLine = true;
            if (NearPoint(at, segment))
                m_activePoint = segment;
            else if (NearPoint(at, segment + 1))
                m_activePoint = segment + 1;
            else {
                m_activePoint = -1;
                if (m_noInsert)
                    onLine = false;
            }
            if (onLine) {
                // The pixel ends are kept for OnLButtonDown, which repaints this strip after an
                // insertion.
                m_segment[0] = x0;
                m_segment[1] = y0;
                m_segment[2] = x1;
                m_segment[3] = y1;
            }
        }
    }
    if (onLine) {
        ::SetCursor(m_editCursor);
        m_hoverSegment = segment;
    } else {
        ::SetCursor(::LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_ARROW)));
        // m_activePoint may still hold an older index here; a press looks at m_hoverSegment first
        // and so ignores it.
        m_hoverSegment = -1;
    }
}

void CEnvelopeCtl::OnMouseMove(POINT at) {
    // No capture means hovering, another window's capture means no action, and our own means a
    // drag.
    if (::GetCapture() == nullptr) {
        Hover(at);
        return;
    }
    if (!HasCapture() || m_activePoint < 0 || m_activePoint >= m_points.GetCount())
        return;
    m_points[m_activePoint].x = PixelToX(at.x);
    m_points[m_activePoint].y = PixelToY(at.y);
    // A move changes just the lines to the two neighbours, so only the strip between them is
    // repainted, with kSlop added for their handles.
    RECT dirty{};
    GetClientRect(&dirty);
    if (m_activePoint > 0)
        dirty.left = XToPixel(m_points[m_activePoint - 1].x) - kSlop;
    if (m_activePoint + 1 < m_points.GetCount())
        dirty.right = XToPixel(m_points[m_activePoint + 1].x) + kSlop;
    InvalidateRect(&dirty, TRUE);
    ::SetCursor(m_editCursor);
}

void CEnvelopeCtl::OnLButtonDown(POINT at) {
    if (m_hoverSegment == -1)
        return;
    // The pointer is on a line but on neither end: a new point goes in after the segment's left
    // one and becomes the dragged point.
    if (m_activePoint == -1) {
        const int index = m_hoverSegment + 1;
        // Without the new point there is nothing to drag: the press is abandoned.
        if (!InsertPointAt(index))
            return;
        m_points[index].x = PixelToX(at.x);
        m_points[index].y = PixelToY(at.y);
        m_activePoint = index;
        RECT dirty{};
        GetClientRect(&dirty);
        dirty.left = m_segment[0];
        dirty.right = m_segment[2];
        InvalidateRect(&dirty, TRUE);
    }
    // The Escape key must reach the control while the drag lasts.
    ::SetFocus(m_hWnd);
    ConfinePointer();
    ::SetCursor(m_editCursor);
    ::SetCapture(m_hWnd);
}

// Keeps the points in x order by limiting the pointer: an end point moves only up and down, an
// inner one only between its neighbours. ClipCursor wants screen coordinates and leaves out the
// bottom edge, hence the + 1 that makes the lowest value reachable.
void CEnvelopeCtl::ConfinePointer() {
    const int n = m_points.GetCount();
    const int i = m_activePoint;
    if (i < 0 || i >= n)
        return;
    RECT box{0, m_plot.top, 0, m_plot.bottom + 1};
    if (i == 0) {
        box.left = m_plot.left;
        box.right = m_plot.left + 1;
    } else if (i == n - 1) {
        box.left = m_plot.right - 1;
        box.right = m_plot.right;
    } else {
        box.left = XToPixel(m_points[i - 1].x);
        box.right = XToPixel(m_points[i + 1].x);
    }
    POINT corners[2] = {{box.left, box.top}, {box.right, box.bottom}};
    ::ClientToScreen(m_hWnd, &corners[0]);
    ::ClientToScreen(m_hWnd, &corners[1]);
    const RECT screen{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    ::ClipCursor(&screen);
}

void CEnvelopeCtl::OnLButtonUp(POINT at) {
    const int n = m_points.GetCount();
    const int i = m_activePoint;
    // Only an inner point can be dropped onto a neighbour, so the two ends always remain.
    if (HasCapture() && i > 0 && i < n - 1 && (NearPoint(at, i - 1) || NearPoint(at, i + 1))) {
        m_points.RemoveAt(i, 1);
        m_activePoint = -1;
        RefreshRange();
    }
    EndDrag();
}

void CEnvelopeCtl::EndDrag() {
    // Also runs on a release without a drag, so the capture is given up only when it is ours.
    Default();
    ::ClipCursor(nullptr);
    if (HasCapture())
        ::ReleaseCapture();
}

// ---- Creator

std::unique_ptr<IFadeCurveControl> CEnvelopeCtlCreator::CreateFadeCurveControl(std::int32_t minimum,
                                                                               std::int32_t maximum,
                                                                               BOOL crossfade) {
    // The result is null when memory runs out. Insertion stays allowed, and the crossfade flag
    // becomes the mirror flag.
    return std::unique_ptr<IFadeCurveControl>(new (std::nothrow) CEnvelopeCtl(minimum, maximum, FALSE, crossfade));
}
