// The tempo graph: conversions, painting, the tempo axis's scroll and zoom, zoom mode, keys and
// the hand-over of mouse messages to the current tool.
#include "ui/views/time/tempo_view.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "foundation/ui/drawing.h"
#include "interfaces/time_server.h"
#include "model/seq/seq.h"
#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"
#include "model/time/xtime.h"
#include "platform/system/cstring.h"
#include "platform/ui/gdi.h"
#include "platform/ui/gdi_batch.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/scroll_bars.h"
#include "platform/ui/system_info.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "ui/commands/selection.h"
#include "ui/framework/controls/chk_bit.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/controls/zoom_fader.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/framework/props/prop_time.h"
#include "ui/framework/views/splitter_ex.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/time/tempo_frame.h"
#include "ui/views/time/tempo_panes.h"
#include "ui/views/time/tempo_tools.h"
#include "ui/views/time/time_ruler_view.h"

namespace {

// Draws a tempo map as a stepped line over a time axis and lets the user scroll, zoom and edit it.
// The ruler holds the horizontal origin and scale; topTempo and tempoPerPixel define the vertical
// axis, and after they change AfterVerticalChange brings the label pane and scroll bar into line.
// OnDraw collects the map into an OutlineCover first, draws the grid around it, fills it, then
// inverts the selection and the now line on top. Mouse messages go to the tool object that
// SelectTool installs. Marks that move without a repaint are inverted, so drawing them again
// erases them.
const CRuntimeClass kTempoViewClass("CTempoView", []() -> CWnd* { return new CTempoView; });

constexpr DWORD kDstInvert = 0x00550009;

// The pixels the graph's outline covers when drawn with LineTo and the two-pixel pen, from
// point to point, each line up to but not including its last point. A stamp at (x, y) paints
// [x - 1, x + 1) x [y - 1, y + 1). The outline never moves left, so the points in columns x and
// x + 1 run unbroken from the lowest to the highest of them, and pixel column x - 1 paints one
// unbroken range of rows. Painting those columns as row runs, each pixel once, costs far less
// than the risers one by one: in a dense map every column has a tall riser, and the columns
// differ only at their ends.
class OutlineCover {
public:
    // The extra slot holds points at x == width, which still paint pixel column width - 1.
    // Starting lo_ at the largest int and hi_ at the smallest makes lo_ > hi_ the sign of a column
    // without points.
    explicit OutlineCover(int width, POINT start)
        : lo_(static_cast<std::size_t>(width) + 1, std::numeric_limits<int>::max()),
          hi_(static_cast<std::size_t>(width) + 1, std::numeric_limits<int>::min()),
          at_(start) {}
    // The line from the current point to q, q left out; q becomes the current point.
    void LineTo(POINT q) {
        // A riser covers its start but not its end: from y 10 to 14 it takes rows 10 to 13, from
        // 10 to 6 it takes rows 7 to 10. The end is covered by whatever line starts there next.
        if (q.x == at_.x) {
            if (q.y > at_.y)
                Cover(at_.x, at_.y, q.y - 1);
            else if (q.y < at_.y)
                Cover(at_.x, q.y + 1, at_.y);
        } else {
            // A level is drawn at the current y and q.y is not looked at, so callers must first
            // bring the outline to the right height with a riser and then move right.
            for (int x = at_.x; x < q.x; ++x)
                Cover(x, at_.y, at_.y);
        }
        at_ = q;
    }
    // The rows every pixel column of [from, to) covers, empty (top >= bottom) when none: what
    // the fill will paint over whatever is drawn there before it.
    void CommonRows(int from, int to, int* top, int* bottom) const {
        *top = std::numeric_limits<int>::min();
        *bottom = std::numeric_limits<int>::max();
        // Here c is the pixel column plus one: pixel column c - 1 is painted by the points in
        // columns c - 1 and c. For the strip [0, 32) c runs from 1 to 32. The range narrows to the
        // intersection, and the loop ends early once nothing is left of it.
        for (int c = from + 1; c <= to && *top < *bottom; ++c) {
            int lo = std::numeric_limits<int>::max(), hi = std::numeric_limits<int>::min();
            for (int x : {c - 1, c}) {
                if (x < static_cast<int>(lo_.size()) && lo_[x] <= hi_[x]) {
                    lo = std::min(lo, lo_[x]);
                    hi = std::max(hi, hi_[x]);
                }
            }
            // One column without points means no row is shared by the whole strip.
            if (lo > hi) {
                *bottom = *top;
                return;
            }
            *top = std::max(*top, lo - 1);
            *bottom = std::min(*bottom, hi + 1);
        }
        // Without a column to narrow them, the starting limits would read as "all rows covered".
        if (to <= from)
            *bottom = *top;
    }
    // Fills the covered pixels with `brush`, in rectangles of equal row runs.
    void Fill(HDC dc, HBRUSH brush) const {
        // lo_ has width + 1 slots, and the arrays below have one more, because index c stands for
        // pixel column c - 1 and c = 0 is the column just left of the window, which a point at x =
        // 0 also touches.
        const int columns = static_cast<int>(lo_.size());
        // Pixel column x - 1 takes the rows of the points in columns x - 1 and x.
        std::vector<int> top(static_cast<std::size_t>(columns) + 1), bottom(top.size());
        int minTop = std::numeric_limits<int>::max(), maxBottom = std::numeric_limits<int>::min();
        for (int c = 0; c <= columns; ++c) {
            int lo = std::numeric_limits<int>::max(), hi = std::numeric_limits<int>::min();
            for (int x : {c - 1, c}) {
                if (x >= 0 && x < columns && lo_[x] <= hi_[x]) {
                    lo = std::min(lo, lo_[x]);
                    hi = std::max(hi, hi_[x]);
                }
            }
            // An empty column gets the range [0, 0) and stays out of minTop and maxBottom, so it
            // neither opens rows nor widens the open array.
            if (lo > hi) {
                top[c] = bottom[c] = 0;
                continue;
            }
            top[c] = lo - 1;
            bottom[c] = hi + 1;
            minTop = std::min(minTop, top[c]);
            maxBottom = std::max(maxBottom, bottom[c]);
        }
        // Both limits still hold their starting values when no column has a point.
        if (minTop >= maxBottom)
            return;
        // A row's run opens where its column starts covering it and closes where the next
        // column stops; only the rows where neighbouring columns differ are visited.
        std::vector<int> open(static_cast<std::size_t>(maxBottom - minTop), 0);
        // The rows closing at one column come in order, so the runs of equal columns on
        // neighbouring rows (a riser's, the dense middle's) follow each other and join into one
        // rectangle as they come.
        // All of them are filled in one call, which paints the picture a row at a time.
        std::vector<RECT> rects;
        RECT pending{0, 0, 0, 0};
        // Takes one finished row run. It extends the pending rectangle when the columns match and
        // y is the row right below it; the test top < y keeps the empty starting rectangle from
        // matching.
        auto run = [&](int left, int right, int y) {
            if (pending.left == left && pending.right == right && pending.bottom == y && pending.top < y) {
                pending.bottom = y + 1;
                return;
            }
            if (pending.top < pending.bottom)
                rects.push_back(pending);
            pending = RECT{left, y, right, y + 1};
        };
        // Hands fn the rows in two pieces, those above t0 and those from b0 down. With an empty
        // [t0, b0) of [0, 0) the pieces meet at row 0 and together give the whole of [t1, b1).
        auto each = [](int t0, int b0, int t1, int b1, auto fn) {
            // The rows of [t1, b1) outside [t0, b0).
            for (int y = t1; y < std::min(b1, t0); ++y)
                fn(y);
            for (int y = std::max(t1, b0); y < b1; ++y)
                fn(y);
        };
        // The step c = columns + 1 compares the last column with an empty one, so the rows still
        // open there are closed. A row covered for c = 3 to 5 closes at c = 6 as the run [2, 5),
        // that is pixel columns 2, 3 and 4.
        for (int c = 0; c <= columns + 1; ++c) {
            const int t0 = c > 0 ? top[c - 1] : 0, b0 = c > 0 ? bottom[c - 1] : 0;
            const int t1 = c <= columns ? top[c] : 0, b1 = c <= columns ? bottom[c] : 0;
            each(t1, b1, t0, b0, [&](int y) { run(open[y - minTop] - 1, c - 1, y); });
            each(t0, b0, t1, b1, [&](int y) { open[y - minTop] = c; });
        }
        if (pending.top < pending.bottom)
            rects.push_back(pending);
        if (!rects.empty())
            ::FillRects(dc, rects.data(), static_cast<int>(rects.size()), brush);
    }

private:
    // Widens the column's row range to take in y0 to y1, with y0 <= y1 expected. Points left of 0
    // or right of the last slot are dropped, so a level may run past the edge.
    void Cover(int x, int y0, int y1) {
        if (x < 0 || x >= static_cast<int>(lo_.size()))
            return;
        lo_[x] = std::min(lo_[x], y0);
        hi_[x] = std::max(hi_[x], y1);
    }
    std::vector<int> lo_, hi_;
    POINT at_;
};

// Turns ticks with a 16-bit binary fraction into whole ticks, halves going up: the bit below the
// point is added to the whole part. 0x18000 (1.5) gives 1 + 1 = 2, 0x17FFF gives 1, and -0x8000
// (-0.5) gives -1 + 1 = 0.
std::int32_t RoundTicks(std::int64_t uticks) {
    return static_cast<std::int32_t>((uticks >> 16) + ((uticks >> 15) & 1));
}

// The high bit of GetKeyState is set while the key is down, as of the message being handled.
bool KeyHeld(int key) { return (::GetKeyState(key) & 0x8000) != 0; }

}  // namespace

// Registers nothing itself: it reports whether the class can be looked up under the name that
// kTempoViewClass carries.
BOOL RegisterTempoViewClass() {
    return CRuntimeClass::FromName(kTempoViewClass.m_lpszClassName) ? TRUE : FALSE;
}

const CRuntimeClass* CTempoView::Class() { return &kTempoViewClass; }

// Binds the view's commands, button states and fader notices to lambdas that capture this, so they
// must not be called once the view is gone.
CTempoView::CTempoView() {
    for (const ToolRow& row : kToolRows) {
        const UINT command = row.command;
        // The command is captured by value because the loop's row is gone when the handler runs.
        // The handler then looks up the tool number that belongs to it.
        onCommand(command, [this, command] {
            for (const ToolRow& r : kToolRows)
                if (r.command == command)
                    SelectTool(r.number);
        });
        onUpdateCommandUI(command, [this, command](CCmdUI* ui) {
            ui->Enable(TRUE);
            // The check mark follows the type of the live tool object, not a stored number. A tool
            // of none of the three types tested, or no tool at all, counts as select.
            int current = kToolSelect;
            if (dynamic_cast<CGridToolFreeDraw*>(tool.get()))
                current = kToolDraw;
            else if (dynamic_cast<CGridToolErase*>(tool.get()))
                current = kToolErase;
            else if (dynamic_cast<CGridToolLineDraw*>(tool.get()))
                current = kToolLine;
            int number = kToolSelect;
            for (const ToolRow& r : kToolRows)
                if (r.command == command)
                    number = r.number;
            ui->SetCheck(number == current ? 1 : 0);
        });
    }
    onCommand(ID_TEMPO_ZOOM_IN, [this] { ZoomIn(KeyHeld(VK_SHIFT)); });
    // The same limits as the early returns in ZoomIn and ZoomOut, so a button is enabled exactly
    // when its command can change the scale.
    onUpdateCommandUI(ID_TEMPO_ZOOM_IN, [this](CCmdUI* ui) { ui->Enable(tempoPerPixel >= 2); });
    onCommand(ID_TEMPO_ZOOM_OUT, [this] { ZoomOut(KeyHeld(VK_SHIFT)); });
    onUpdateCommandUI(ID_TEMPO_ZOOM_OUT, [this](CCmdUI* ui) { ui->Enable(tempoPerPixel < 100); });
    // The faders tell their owner, the host frame, which routes the change here.
    onControl(kFaderChanged, ID_TEMPO_FADER, [this] {
        // Values outside 1 to 100 are refused by SetVerticalZoom. The fader is not set again from
        // here, unlike in ZoomIn and ZoomOut, since it is where the value comes from.
        if (CTempoViewFrame* frame = GetFrame())
            SetVerticalZoom(frame->GetTempoFaderValue());
    });
    onControl(kFaderChanged, ID_TEMPO_TIME_FADER, [this] {
        if (CTempoViewFrame* frame = GetFrame(); frame && ruler)
            ruler->SetZoomPx(static_cast<std::int32_t>(frame->GetTimeFaderValue()), true);
    });
    onCommand(ID_TEMPO_ZOOM_MODE, [this] { ToggleZoomMode(); });
    onUpdateCommandUI(ID_TEMPO_ZOOM_MODE, [this](CCmdUI* ui) {
        ui->Enable(TRUE);
        ui->SetCheck(zoomMode ? 1 : 0);
    });
}

CTempoView::~CTempoView() = default;

// Null when the view sits in another kind of frame; callers check for that and then go without the
// ruler, the read-out or the buttons.
CTempoViewFrame* CTempoView::GetFrame() const {
    CWnd* host = GetParentFrame();
    return dynamic_cast<CTempoViewFrame*>(host);
}

CQuorvaneDoc* CTempoView::GetQuorvaneDoc() const { return dynamic_cast<CQuorvaneDoc*>(GetDocument()); }

CSeq* CTempoView::GetSeq() const {
    CQuorvaneDoc* doc = GetQuorvaneDoc();
    return doc ? doc->GetSeq() : nullptr;
}

// ---------------------------------------------------------------- conversions

int CTempoView::TickToPixel(std::int32_t ticks) const { return ruler ? ruler->TickToPixel(ticks) : 0; }

// This and TickToPixel convert distances from the left edge, not positions in the song: callers
// subtract GetLeftTick() before or add it after. Without a ruler both give 0.
std::int32_t CTempoView::PixelToTick(int x) const { return ruler ? ruler->TicksOfPixels(x) : 0; }

// The ruler's origin counts once there is a ruler. The field leftTick is a copy that OnDraw and
// OnScroll bring up to date.
std::int32_t CTempoView::GetLeftTick() const { return ruler ? ruler->GetOriginTick() : leftTick; }

std::int32_t CTempoView::GetRightTick() const { return GetLeftTick() + PixelToTick(ClientWidth()); }

// Gives 0 while there is no window, as r then keeps its zeros.
int CTempoView::ClientWidth() const {
    RECT r{};
    if (m_hWnd)
        ::GetClientRect(m_hWnd, &r);
    return r.right;
}

int CTempoView::ClientHeight() const {
    RECT r{};
    if (m_hWnd)
        ::GetClientRect(m_hWnd, &r);
    return r.bottom;
}

// ---------------------------------------------------------------- start-up and hints

void CTempoView::OnInitialUpdate() {
    // The panes must be fetched first: the centring below converts pixels with the ruler, and
    // without it PixelToTick gives 0.
    if (CTempoViewFrame* frame = GetFrame()) {
        ruler = frame->GetRuler();
        labelView = frame->GetLabelView();
    }
    CSeq* seq = GetSeq();
    nowTick = seq ? RoundTicks(seq->GetNowTicks()) : 0;
    topTempo = kMaxTempo;
    showToolRange = FALSE;
    tool = std::make_unique<CGridToolSelect>();
    // Puts the now position in the middle of the window but never starts before tick 0. If the
    // window spans 4000 ticks, now = 5000 gives a left edge of 3000 and now = 1000 gives 0.
    leftTick = std::max(0, nowTick - PixelToTick(ClientWidth()) / 2);
    if (ruler)
        ruler->ApplyOrigin(leftTick);
    CView::OnInitialUpdate();
}

void CTempoView::OnUpdate(CView*, LPARAM hint, CObject* object) {
    // The listed hints repaint the whole graph, 14 moves the now line alone, and other values are
    // ignored.
    switch (hint) {
        case 1:
        case 2:
        case 3:
        case 13:
        case 16:
        case 26:
            if (m_hWnd)
                ::InvalidateRect(m_hWnd, nullptr, TRUE);
            break;
        case 14:
            // For this hint the pointer argument is itself the tick number, so it must never be
            // dereferenced.
            MoveNowLine(static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(object)));
            break;
        default:
            break;
    }
}

// R2_NOT inverts the pixels under the line, so a second call with the same tick and origin
// restores them. MoveNowLine relies on this to move the line without a repaint.
void CTempoView::DrawNowLineAt(HDC dc, std::int32_t tick) {
    const int x = TickToPixel(tick - GetLeftTick());
    const int old = ::SetROP2(dc, R2_NOT);
    HGDIOBJ pen = ::SelectObject(dc, ::GetStockObject(BLACK_PEN));
    ::MoveToEx(dc, x, 0, nullptr);
    ::LineTo(dc, x, ClientHeight());
    ::SelectObject(dc, pen);
    ::SetROP2(dc, old);
}

// Erases the old line by inverting it again and draws the new one. The range test has to match the
// one at the end of OnDraw; if they differed, "erasing" a line that was not shown would draw it.
// When n equals the old tick the two inversions cancel and the line stays.
void CTempoView::MoveNowLine(std::int32_t n) {
    const std::int32_t left = GetLeftTick(), right = GetRightTick();
    if (m_hWnd && ruler) {
        HDC dc = ::GetDC(m_hWnd);
        const bool oldIn = nowTick >= left && nowTick < right;
        if (oldIn)
            DrawNowLineAt(dc, nowTick);
        if (n >= left && n < right)
            DrawNowLineAt(dc, n);
        ::ReleaseDC(m_hWnd, dc);
    }
    // Stored last, because the erasing above needs the old tick.
    nowTick = n;
}

// ---------------------------------------------------------------- painting

void CTempoView::OnDraw(CDC* cdc) {
    HDC dc = cdc->GetSafeHdc();
    // The painting below and DrawGrid read the field directly, so it is taken from the ruler
    // before anything is converted.
    leftTick = GetLeftTick();
    const int width = ClientWidth();
    const std::int32_t rightTick = GetRightTick();
    RECT clip{};
    ::GetClipBox(dc, &clip);
    // Nothing is painted below the row of tempo 0; the + 1 keeps that row itself.
    clip.bottom = std::min<LONG>(clip.bottom, YOfTempo(0) + 1);
    if (clip.top >= clip.bottom)
        return;
    CSeq* seq = GetSeq();
    CTempoMap* map = seq ? seq->GetTempoMap() : nullptr;
    if (map && map->GetEntryCount() > 0) {
        const COLORREF graph = GetColorFromTable(4);
        HBRUSH brush = ::CreateSolidBrush(graph);
        HGDIOBJ oldBrush = ::SelectObject(dc, brush);
        const int count = map->GetEntryCount();
        const CTempoEntry* entries = map->GetEntry(0);
        // The level of this entry is drawn from column 0, whatever its own tick.
        int i = map->FindEntryByTick(leftTick);
        int y = YOfTempo(entries[i].tempo);
        // True when the starting entry does not lie before the left edge; only then is a small
        // square drawn at column 0.
        const bool square = entries[i].tick >= leftTick;
        const int squareY = y;
        // Each step: the riser at the previous entry's column, then the level to this entry's.
        OutlineCover outline(width, POINT{0, y});
        // Entries that land in the pixel column of the one before draw only risers there, which
        // together cover the rows from the lowest to the highest of their tempos: such a run is
        // taken as one riser up to its lowest and highest tempo and back to its last, with one
        // tick comparison an entry instead of a conversion to pixels each.
        std::int32_t columnEnd = std::numeric_limits<std::int32_t>::min();
        auto endOfColumn = [&](int x) {
            // The first tick offset right of pixel column x.
            std::int32_t t = std::max(PixelToTick(x + 1), 0);
            while (TickToPixel(t) < x + 1)
                ++t;
            while (t > 0 && TickToPixel(t - 1) >= x + 1)
                --t;
            return t;
        };
        int prevX = 0;
        // On entering a step, y is the level of entry i and the outline may still be at the level
        // before it. After ++i, entry i is the next one; when there is none, the level runs to the
        // right edge.
        while (i < count) {
            ++i;
            int x = width, yNext = y;
            if (i < count) {
                const std::int32_t d = entries[i].tick - leftTick;
                // Applies only after an entry has landed on screen and while the next one lies
                // left of columnEnd. The limit is added up in 64 bits, so a large leftTick cannot
                // overflow, and the - 1 is there because columnEnd itself belongs to a later
                // column.
                if (d >= 0 && d < columnEnd && prevX < width && entries[i].tick <= rightTick) {
                    std::int32_t low = entries[i].tempo, high = low;
                    // The last tick that still belongs to the run.
                    const std::int32_t limit = std::min<std::int64_t>(
                        static_cast<std::int64_t>(leftTick) + columnEnd - 1, rightTick);
                    int last = i;
                    while (last + 1 < count && entries[last + 1].tick <= limit) {
                        ++last;
                        low = std::min(low, entries[last].tempo);
                        high = std::max(high, entries[last].tempo);
                    }
                    // First the riser still owed to y, then up to the highest tempo and down to
                    // the lowest. The riser to the last tempo is left to the next step, which
                    // starts by going to y.
                    outline.LineTo(POINT{prevX, y});
                    outline.LineTo(POINT{prevX, YOfTempo(high)});
                    outline.LineTo(POINT{prevX, YOfTempo(low)});
                    y = YOfTempo(entries[last].tempo);
                    i = last;
                    continue;
                }
                x = TickToPixel(d);
                // The unsigned comparison catches negative columns as well as those past the edge;
                // either way the level is drawn to the right edge.
                if (static_cast<unsigned>(x) >= static_cast<unsigned>(width))
                    x = width;
                yNext = YOfTempo(entries[i].tempo);
            }
            // The order matters: the riser at the old column brings the outline to y, and only
            // then can the level run right at that height.
            outline.LineTo(POINT{prevX, y});
            outline.LineTo(POINT{x, y});
            // Stops at the first entry beyond the right edge, after the level leading towards it
            // has been drawn but before its own riser.
            if (i >= count || entries[i].tick > rightTick)
                break;
            prevX = x;
            // Off screen the old columnEnd is left as it is; the test prevX < width keeps it from
            // being used.
            if (x < width)
                columnEnd = endOfColumn(x);
            y = yNext;
        }
        // The grid under the rows the outline fills would be painted over at once: a dense map
        // covers most of the picture, so the grid leaves out, in strips of columns, the rows
        // that every column of the strip fills.
        constexpr int kStrip = 32;
        // The exclusions below must hold for the grid alone. If they were not undone, the outline,
        // drawn later, would be cut out in the very rows it is meant to fill.
        const int saved = ::SaveDC(dc);
        for (int x = 0; x < width; x += kStrip) {
            // The last strip may be narrower: a width of 100 gives strips starting at 0, 32, 64
            // and 96, the last four pixels wide.
            const int end = std::min(width, x + kStrip);
            int bandTop = 0, bandBottom = 0;
            outline.CommonRows(x, end, &bandTop, &bandBottom);
            // These rows get no grid, so they depend on outline.Fill afterwards; otherwise they
            // would show bare background.
            if (bandTop < bandBottom)
                ::ExcludeClipRect(dc, x, bandTop, end, bandBottom);
        }
        DrawGrid(dc, clip, kGridStep, rightTick);
        ::RestoreDC(dc, saved);
        // Drawn before the outline so that the graph runs over it. Its inside is filled with the
        // graph's brush, which is still selected in the device context.
        if (square) {
            HGDIOBJ p = ::SelectObject(dc, ::GetStockObject(BLACK_PEN));
            ::Rectangle(dc, -1, squareY - 1, 2, squareY + 2);
            ::SelectObject(dc, p);
        }
        outline.Fill(dc, brush);
        ::SelectObject(dc, oldBrush);
        ::DeleteObject(brush);
    } else {
        DrawGrid(dc, clip, kGridStep, rightTick);
    }

    std::int32_t from = 0, thru = 0;
    if (showToolRange) {
        // During a tool's drag the range comes from the tool and not from the document's
        // selection. If the current tool is not a select tool, both ends stay 0 and nothing
        // visible is inverted.
        if (auto* select = dynamic_cast<CGridToolSelect*>(tool.get())) {
            from = select->rangeFrom;
            thru = select->rangeThru;
        }
    } else {
        GetSelectionTicks(&from, &thru);
    }
    // Clips the range to the window before converting it. With a window from 1000 to 3000, a range
    // of 500 to 2000 becomes the offsets 0 and 1000. An empty range gives a width of 0 and leaves
    // no mark.
    if (leftTick <= thru && from < rightTick) {
        const int x0 = TickToPixel(std::max(from - leftTick, 0));
        const int x1 = TickToPixel(std::min(thru, rightTick) - leftTick);
        HGDIOBJ b = ::SelectObject(dc, ::GetStockObject(BLACK_BRUSH));
        ::PatBlt(dc, x0, clip.top, x1 - x0, clip.bottom - clip.top, kDstInvert);
        ::SelectObject(dc, b);
    }
    // Comes last, so that the line inverts the finished picture and MoveNowLine can later remove
    // it by inverting the same pixels.
    if (nowTick >= leftTick && nowTick < rightTick && ruler)
        DrawNowLineAt(dc, nowTick);
}

void CTempoView::DrawGrid(HDC dc, const RECT& clip, int step, std::int32_t rightTick) {
    const int width = ClientWidth(), height = ClientHeight();
    const int yMin = YOfTempo(kMinTempo), yZero = YOfTempo(0);
    // Shades the rows between the lowest allowed tempo and tempo 0, as far as they are in the
    // window.
    if (yMin < height) {
        RECT grey{0, yMin, width, std::min(height, yZero)};
        HBRUSH brush = ::CreateSolidBrush(RGB(192, 192, 192));
        ::FillRect(dc, &grey, brush);
        ::DeleteObject(brush);
    }
    HPEN gridPen = ::CreatePen(PS_SOLID, 1, GetColorFromTable(2));
    HGDIOBJ oldPen = ::SelectObject(dc, gridPen);
    const std::int32_t stepTempo = tempoPerPixel * step;
    // The first line is the highest multiple of stepTempo not above topTempo. With tempoPerPixel
    // 10, step 20 and topTempo 12050, stepTempo is 200, v is 12000 and y is 5; the next line is
    // 11800 at y 25. As stepTempo is exactly step pixels, y can be advanced without dividing
    // again.
    std::int32_t v = topTempo - topTempo % stepTempo;
    int y = (topTempo - v) / tempoPerPixel;
    while (v >= kMinTempo && y <= clip.bottom) {
        ::MoveToEx(dc, clip.left, y, nullptr);
        ::LineTo(dc, clip.right, y);
        v -= stepTempo;
        y += step;
    }
    if (yZero <= clip.bottom) {
        ::MoveToEx(dc, 0, yZero, nullptr);
        ::LineTo(dc, clip.right, yZero);
    }
    CSeq* seq = GetSeq();
    CMeterMap* meters = seq ? seq->GetMeterMap() : nullptr;
    // Beat and measure lines from clip.top to clip.bottom, each set drawn in one call.
    std::vector<POINT> ends;
    // PolyPolyline wants the number of points of each polyline; here each is one line of two
    // points.
    std::vector<DWORD> counts;
    auto AddLine = [&](int x) {
        ends.push_back(POINT{x, clip.top});
        ends.push_back(POINT{x, clip.bottom});
        counts.push_back(2);
    };
    // Empties both lists after drawing, so the measure lines do not repeat the beat lines with the
    // other pen.
    auto DrawLines = [&] {
        if (!counts.empty())
            ::PolyPolyline(dc, ends.data(), counts.data(), static_cast<DWORD>(counts.size()));
        ends.clear();
        counts.clear();
    };
    if (meters) {
        // Beat lines are left out once a pixel spans more than 120 ticks; measure lines are drawn
        // at any zoom.
        if (PixelToTick(1) <= 120) {
            std::int32_t t = 0;
            // Asking from one tick before the edge lets a beat exactly on the left edge be found.
            // At leftTick 0 no search is made and the first line is at tick 0.
            if (leftTick >= 1)
                meters->NextBeatStart(&t, leftTick - 1);
            for (int guard = 0; t < rightTick && guard < 100000; ++guard) {
                AddLine(TickToPixel(t - leftTick));
                std::int32_t next = t;
                // next starts out equal to t, so a search that yields no later beat ends the loop
                // instead of repeating the same line for ever. The guard count bounds the loop as
                // well.
                meters->NextBeatStart(&next, t);
                if (next <= t)
                    break;
                t = next;
            }
            DrawLines();
        }
        // Measure lines come after the beat lines and so cover those on the same tick. The pen is
        // deselected again before it is deleted, since GDI does not delete a pen that is in use.
        HPEN measurePen = ::CreatePen(PS_SOLID, 1, GetColorFromTable(3));
        ::SelectObject(dc, measurePen);
        std::int32_t t = 0;
        if (leftTick >= 1)
            meters->NextMeasureStart(&t, leftTick - 1);
        for (int guard = 0; t < rightTick && guard < 100000; ++guard) {
            AddLine(TickToPixel(t - leftTick));
            std::int32_t next = t;
            meters->NextMeasureStart(&next, t);
            if (next <= t)
                break;
            t = next;
        }
        DrawLines();
        ::SelectObject(dc, gridPen);
        ::DeleteObject(measurePen);
    }
    ::SelectObject(dc, oldPen);
    ::DeleteObject(gridPen);
}

// Inverts the drag mark, so a second call in the same state removes it. In zoom mode it draws
// lines by band and ignores newRect; otherwise a given newRect changes the marked columns from
// band to newRect, and null flips all of band. It does not update band: the caller has to store
// the new rectangle before the next call.
void CTempoView::DrawBand(const RECT* newRect) {
    if (!m_hWnd)
        return;
    HDC dc = ::GetDC(m_hWnd);
    const int width = ClientWidth(), height = ClientHeight();
    if (zoomMode) {
        const DWORD dots[2] = {2, 2};
        LOGBRUSH lb{BS_SOLID, RGB(0, 0, 0), 0};
        HPEN pen = ::ExtCreatePen(PS_USERSTYLE, 2, &lb, 2, dots);
        HGDIOBJ oldPen = ::SelectObject(dc, pen);
        // With no brush, Rectangle inverts just the frame and leaves the inside alone.
        HGDIOBJ oldBrush = ::SelectObject(dc, ::GetStockObject(NULL_BRUSH));
        const int old = ::SetROP2(dc, R2_NOT);
        auto line = [dc](int x0, int y0, int x1, int y1) {
            ::MoveToEx(dc, x0, y0, nullptr);
            ::LineTo(dc, x1, y1);
        };
        // Axis 2 marks a span of time with two full-height lines, axis 1 a span of tempo with two
        // full-width lines. Any other value draws the rectangle with short ticks along the
        // window's left and top edges.
        if (zoomAxis == 2) {
            line(band.left, 0, band.left, height);
            line(band.right, 0, band.right, height);
        } else if (zoomAxis == 1) {
            line(0, band.top, width, band.top);
            line(0, band.bottom, width, band.bottom);
        } else {
            ::Rectangle(dc, band.left, band.top, band.right, band.bottom);
            line(0, band.top, 10, band.top);
            line(0, band.bottom, 10, band.bottom);
            line(band.left, 0, band.left, 10);
            line(band.right, 0, band.right, 10);
        }
        ::SetROP2(dc, old);
        ::SelectObject(dc, oldBrush);
        ::SelectObject(dc, oldPen);
        ::DeleteObject(pen);
    } else if (newRect) {
        // The symmetric difference of the old and new columns: only the changed strips flip.
        const int bottom = YOfTempo(0) + 1;
        // A drag to the left puts right before left, so the edges are put in order first.
        const int a0 = std::min(band.left, band.right), a1 = std::max(band.left, band.right);
        const int b0 = std::min(newRect->left, newRect->right), b1 = std::max(newRect->left, newRect->right);
        int edges[4] = {a0, a1, b0, b1};
        // Once sorted, the outer pairs of edges bound what only one of the two columns covers.
        // Going from 10-50 to 10-80 gives the edges 10, 10, 50, 80: the first strip is empty and
        // only 50 to 80 is inverted.
        std::sort(edges, edges + 4);
        RECT strips[2] = {{edges[0], 0, edges[1], bottom}, {edges[2], 0, edges[3], bottom}};
        // Columns that do not overlap: the old one is flipped back as a whole and the new one
        // flipped whole.
        if (a1 <= b0 || b1 <= a0) {
            strips[0] = RECT{a0, 0, a1, bottom};
            strips[1] = RECT{b0, 0, b1, bottom};
        }
        for (const RECT& r : strips)
            if (r.right > r.left)
                ::InvertRect(dc, &r);
    } else {
        RECT r{std::min(band.left, band.right), std::min(band.top, band.bottom), std::max(band.left, band.right),
               std::max(band.top, band.bottom)};
        ::InvertRect(dc, &r);
    }
    ::ReleaseDC(m_hWnd, dc);
}

// ---------------------------------------------------------------- selection and read-out

void CTempoView::GetSelectionTicks(std::int32_t* from, std::int32_t* thru) const {
    *from = *thru = 0;
    // The ends were zeroed first, so without a document or a selection callers get the empty range
    // 0 to 0.
    CQuorvaneDoc* doc = GetQuorvaneDoc();
    CSelection* selection = doc ? doc->GetSelection() : nullptr;
    if (!selection)
        return;
    *from = RoundTicks(selection->GetFrom().GetTicks64());
    *thru = RoundTicks(selection->GetThru().GetTicks64());
}

void CTempoView::SetSelectionTicks(std::int32_t from, std::int32_t thru, void* sender) {
    CQuorvaneDoc* doc = GetQuorvaneDoc();
    CSeq* seq = GetSeq();
    CSelection* selection = doc ? doc->GetSelection() : nullptr;
    if (!selection || !seq)
        return;
    // The shift by 16 builds the fixed-point form that RoundTicks undoes: tick 480 becomes 480 *
    // 65536 and comes back as 480.
    const CXTime a(seq->GetTimeServer(), static_cast<std::int64_t>(from) << 16);
    const CXTime b(seq->GetTimeServer(), static_cast<std::int64_t>(thru) << 16);
    selection->SetTimeRange(&a, &b, 0);
    // Sent after the range is set, so views that react to it read the new one. The sender is
    // passed along for them.
    doc->NotifySelectionChanged(sender);
}

void CTempoView::ShowPositionReadout(std::int32_t tick, std::int32_t tempo) {
    // Mouse moves arrive far more often than the values change; equal values skip the formatting
    // and the frame update.
    if (tick == m_readoutTick && tempo == m_readoutTempo)
        return;
    m_readoutTick = tick;
    m_readoutTempo = tempo;
    CQuorvaneDoc* doc = GetQuorvaneDoc();
    CString text;
    if (doc)
        CPropTime(doc, tick, 0, 0x7FFFFFFF, FALSE).Format(text);
    text += u"\n";
    // A row below the lowest allowed tempo leaves the second line blank, while the time is still
    // shown.
    if (tempo >= kMinTempo) {
        CString t;
        // Tempos are kept in hundredths: 12050 is shown as 120.50 and 9005 as 90.05.
        t.Format(u"%d.%02d", tempo / 100, tempo % 100);
        text += t;
    }
    if (CTempoViewFrame* frame = GetFrame())
        frame->SetReadoutText(text);
}

// ---------------------------------------------------------------- tempo axis

void CTempoView::AfterVerticalChange() {
    // The label pane has its own copy of topTempo, which must be renewed before it repaints. Call
    // this after topTempo and tempoPerPixel have both been set.
    if (labelView) {
        labelView->topTempo = topTempo;
        if (labelView->m_hWnd)
            ::InvalidateRect(labelView->m_hWnd, nullptr, TRUE);
    }
    UpdateVerticalScrollBar();
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CTempoView::UpdateVerticalScrollBar() {
    // Without the splitter there is no bar to set, and the view goes on without one.
    auto* splitter = dynamic_cast<CSplitterWnd*>(GetParent());
    if (!splitter)
        return;
    CWnd* bar = splitter->GetDlgItem(static_cast<int>(CSplitterWnd::kFirstVScroll + 1));
    if (!bar || !bar->m_hWnd)
        return;
    // The bar counts downwards while tempo rises upwards, so its position is the distance from
    // kMaxTempo: 0 with the highest tempo at the top. The page is the tempo span that the window's
    // height shows.
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, 0, kMaxTempo,
                    static_cast<UINT>(std::max(0, ClientHeight() * tempoPerPixel)), kMaxTempo - topTempo, 0};
    ::SetScrollInfo(bar->m_hWnd, SB_CTL, &info, TRUE);
}

// Changes the scale and keeps the tempo at mid-height in place. With h = 400, a scale going from
// 10 to 20 and a top of 14000, the middle is 12000; the new top is 4000 + 14000 - 2000 = 16000,
// and 16000 - 4000 is 12000 again. The middle shifts only when the top is capped at kMaxTempo.
// Fractions of s are cut off.
BOOL CTempoView::SetVerticalZoom(double s) {
    if (s < 1.0 || s > 100.0)
        return FALSE;
    // Must come before either field changes, so that the step back leads to the view as it was.
    PushVerticalZoom();
    const int h = ClientHeight();
    const std::int32_t oldTop = topTempo, oldScale = tempoPerPixel;
    tempoPerPixel = static_cast<std::int32_t>(s);
    topTempo = std::min(kMaxTempo, tempoPerPixel * h / 2 + oldTop - oldScale * h / 2);
    AfterVerticalChange();
    return TRUE;
}

// Half the window's height above t becomes the top, capped at kMaxTempo, so a high t may end up
// above the middle. Unlike the zoom methods it saves no step for going back.
void CTempoView::CenterOnTempo(std::int32_t t) {
    topTempo = std::min((ClientHeight() / 2) * tempoPerPixel + t, kMaxTempo);
    AfterVerticalChange();
}

void CTempoView::ZoomToTempoRange(std::int32_t topT, std::int32_t bottomT, std::int32_t newTop,
                                  std::int32_t newBottom) {
    if (newTop <= 0 || topT == bottomT)
        return;
    PushVerticalZoom();
    // Scales by the ratio of the wanted span to the given one: at 20 a pixel, going from a span of
    // 8000 to one of 2000 gives 20 * 2000 / 8000 = 5. The product is taken in 64 bits, and equal
    // topT and bottomT were turned away above because the difference is the divisor.
    const std::int64_t scaled =
        static_cast<std::int64_t>(tempoPerPixel) * (newTop - newBottom) / (topT - bottomT);
    // The division can round down to 0, which would break the divisions by tempoPerPixel
    // elsewhere. When the limit applies, the bottom of the window no longer matches newBottom.
    tempoPerPixel = static_cast<std::int32_t>(std::clamp<std::int64_t>(scaled, 1, 100));
    topTempo = std::min(newTop, kMaxTempo);
    AfterVerticalChange();
}

void CTempoView::PopVerticalZoom() {
    // With no saved steps the view stays as it is. Going back saves nothing itself, so repeated
    // calls walk towards the oldest step.
    if (zoomHistory.empty())
        return;
    const ZoomStep step = zoomHistory.back();
    zoomHistory.pop_back();
    topTempo = step.topTempo;
    tempoPerPixel = step.tempoPerPixel;
    AfterVerticalChange();
}

void CTempoView::ZoomIn(bool shift) {
    if (tempoPerPixel < 2)
        return;
    // Rounding down makes each step change the scale by at least one: 10, 8, 6, 4, 3, 2, 1. With
    // Shift it goes straight to 1.
    const double s = shift ? 1.0 : std::max(1.0, std::floor(tempoPerPixel * 0.8));
    if (SetVerticalZoom(s))
        if (CTempoViewFrame* frame = GetFrame())
            frame->ShowTempoZoom(tempoPerPixel);
}

void CTempoView::ZoomOut(bool shift) {
    if (tempoPerPixel >= 100)
        return;
    double s = 100.0;
    // Rounding up keeps small scales moving: 2 gives 3, 4 gives 5, 5 gives 7, and 80 or more ends
    // at 100. With Shift it goes straight to 100.
    if (!shift)
        s = tempoPerPixel == 1 ? 2.0 : std::min(100.0, std::ceil(tempoPerPixel * 1.25));
    if (SetVerticalZoom(s))
        if (CTempoViewFrame* frame = GetFrame())
            frame->ShowTempoZoom(tempoPerPixel);
}

BOOL CTempoView::OnScroll(UINT code, UINT position, BOOL doScroll) {
    // The low byte holds the horizontal scroll code and the next byte the vertical one; 0xFF means
    // no scroll in that direction.
    const UINT h = code & 0xFF, v = (code >> 8) & 0xFF;
    // The handlers work on copies, so a call with doScroll FALSE can answer whether scrolling is
    // possible without moving the view.
    std::int32_t left = GetLeftTick(), top = topTempo;
    BOOL hMoved = FALSE, vMoved = FALSE;
    if (h != 0xFF && ruler)
        hMoved = ruler->HandleScrollTicks(h, position, doScroll, &left);
    if (v != 0xFF && labelView)
        vMoved = labelView->ScrollVertical(v << 8, position, doScroll, &top, tempoPerPixel);
    if (!hMoved && !vMoved)
        return FALSE;
    if (!doScroll)
        return TRUE;
    topTempo = top;
    if (hMoved) {
        leftTick = left;
        // GetLeftTick reads the ruler, so the new origin has to be set there too, or the next
        // paint would go back to the old position.
        ruler->ApplyOrigin(left);
    }
    if (vMoved)
        AfterVerticalChange();
    if (m_hWnd) {
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
        ::UpdateWindow(m_hWnd);
    }
    return TRUE;
}

// ---------------------------------------------------------------- tools and zoom mode

void CTempoView::SelectTool(int n) {
    // A drag in progress must be cancelled while its tool still exists; the next line destroys the
    // object.
    if (tool && m_hWnd && ::GetCapture() == m_hWnd)
        tool->OnCancel(this);
    tool.reset();
    switch (n) {
        case kToolDraw:
            tool = std::make_unique<CTempoToolFreeDraw>();
            break;
        case kToolErase:
            tool = std::make_unique<CTempoToolErase>();
            break;
        case kToolLine:
            tool = std::make_unique<CTempoToolLineDraw>();
            break;
        default:
            tool = std::make_unique<CGridToolSelect>();
            break;
    }
    if (CTempoViewFrame* frame = GetFrame())
        for (const ToolRow& row : kToolRows)
            frame->CheckToolButton(row.command, row.number == n);
}

// Reads the tool from the frame's buttons, which SelectTool keeps in step, and falls back to
// select when there is no frame or no button is down.
int CTempoView::GetCurrentToolId() const {
    if (CTempoViewFrame* frame = GetFrame())
        for (const ToolRow& row : kToolRows)
            if (frame->IsToolButtonChecked(row.command))
                return row.number;
    return kToolSelect;
}

void CTempoView::ToggleZoomMode() {
    if (zoomMode) {
        SelectTool(savedToolId);
        if (savedCursor)
            ::SetCursor(savedCursor);
        zoomMode = FALSE;
    } else {
        savedCursor = ::GetCursor();
        // The id must be read before SelectTool below, which resets the very buttons it is read
        // from. Leaving the mode creates a fresh tool of the saved kind.
        savedToolId = GetCurrentToolId();
        SelectTool(kToolSelect);
        zoomMode = TRUE;
    }
    if (CTempoViewFrame* frame = GetFrame())
        frame->SetZoomModeButton(zoomMode);
}

// Posted rather than sent, so the command runs after the current message has been dealt with. Does
// nothing without a frame window.
void CTempoView::PostToFrame(UINT command) {
    CWnd* host = GetParentFrame();
    if (host && host->m_hWnd)
        ::PostMessageW(host->m_hWnd, WM_COMMAND, command, reinterpret_cast<LPARAM>(m_hWnd));
}

void CTempoView::InvalidatePanes() {
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
    if (labelView && labelView->m_hWnd)
        ::InvalidateRect(labelView->m_hWnd, nullptr, TRUE);
}

// ---------------------------------------------------------------- keys

void CTempoView::OnKeyDown(UINT key) {
    // True for a capture by any window of this thread; the cases that end a drag check for this
    // view's own capture.
    const bool captured = ::GetCapture() != nullptr;
    // Goes through the splitter when there is one, and scrolls just this view otherwise.
    auto splitterScroll = [this](UINT code) {
        if (auto* splitter = dynamic_cast<CSplitterWnd*>(GetParent()))
            splitter->DoScroll(this, code, TRUE);
        else
            OnScroll(code, 0, TRUE);
    };
    switch (key) {
        case VK_ESCAPE:
            // Ends the drag through the tool's button-up handler, with a special value in place of
            // the mouse flags to tell it to give up.
            if (tool && m_hWnd && ::GetCapture() == m_hWnd)
                tool->OnLButtonUp(this, kToolAbandonCancel, POINT{0, 0});
            break;
        case VK_UP:
        case VK_DOWN:
        case VK_PRIOR:
        case VK_NEXT:
        case VK_HOME:
        case VK_END: {
            if (captured) {
                ::MessageBeep(0);
                break;
            }
            const UINT code = key == VK_UP ? SB_LINEUP : key == VK_DOWN ? SB_LINEDOWN : key == VK_PRIOR ? SB_PAGEUP
                              : key == VK_NEXT                          ? SB_PAGEDOWN
                              : key == VK_HOME                          ? SB_TOP
                                                                        : SB_BOTTOM;
            // Vertical code in the high byte, 0xFF for no horizontal scroll: page down (3) becomes
            // 0x03FF. The left and right keys below do the reverse, so line right (1) becomes
            // 0xFF01.
            splitterScroll((code << 8) | 0xFF);
            break;
        }
        case VK_LEFT:
        case VK_RIGHT:
            if (captured) {
                ::MessageBeep(0);
                break;
            }
            splitterScroll(0xFF00 | (key == VK_LEFT ? SB_LINELEFT : SB_LINERIGHT));
            break;
        case VK_DELETE:
            // During a drag the key goes to the tool, and only if this view holds the capture;
            // otherwise it becomes a command for the main window.
            if (captured) {
                if (tool && ::GetCapture() == m_hWnd)
                    tool->OnLButtonUp(this, kToolAbandonDelete, POINT{0, 0});
            } else if (CWnd* main = AfxGetMainWnd(); main && main->m_hWnd) {
                ::PostMessageW(main->m_hWnd, WM_COMMAND, 32800, 0);
            }
            break;
        case 'G':
            if (ruler && GetSeq())
                ruler->ScrollToTick(RoundTicks(GetSeq()->GetNowTicks()));
            break;
        case 'U':
            // Steps back on both axes at once, each through its own history.
            if (ruler)
                ruler->PopZoom();
            PopVerticalZoom();
            break;
        case 'Z':
            // A held key repeats its key-down message. The flag lets only the first one through;
            // otherwise each repeat would toggle zoom mode again.
            if (!zoomKeyHeld) {
                zoomKeyHeld = TRUE;
                if (CTempoViewFrame* frame = GetFrame())
                    frame->SetZoomModeButton(TRUE);
                PostToFrame(ID_TEMPO_ZOOM_MODE);
            }
            break;
        default:
            break;
    }
}

void CTempoView::OnKeyUp(UINT key) {
    if (key != 'Z' || !zoomKeyHeld)
        return;
    zoomKeyHeld = FALSE;
    // Zoom mode lasts while Z is held, so releasing it posts the second toggle. With the left
    // button down none is posted, so a drag under way keeps its mode.
    if (!leftButtonDown) {
        if (CTempoViewFrame* frame = GetFrame())
            frame->SetZoomModeButton(FALSE);
        PostToFrame(ID_TEMPO_ZOOM_MODE);
    }
}

BOOL CTempoView::PreTranslateMessage(MSG* msg) {
    if (msg->hwnd == m_hWnd && (msg->message == WM_KEYDOWN || msg->message == WM_KEYUP)) {
        const UINT key = static_cast<UINT>(msg->wParam);
        // With Ctrl or Alt held these keys are left to the normal route, where they may be
        // shortcuts; Escape is taken regardless.
        const bool modifiers = KeyHeld(VK_CONTROL) || KeyHeld(VK_MENU);
        const bool ours = key == VK_ESCAPE || key == VK_DELETE || key == 'G' || key == 'U' || key == 'Z' ||
                          key == VK_UP || key == VK_DOWN || key == VK_PRIOR || key == VK_NEXT || key == VK_HOME ||
                          key == VK_END || key == VK_LEFT || key == VK_RIGHT;
        if (ours && (!modifiers || key == VK_ESCAPE)) {
            if (msg->message == WM_KEYDOWN)
                OnKeyDown(key);
            else
                OnKeyUp(key);
            // TRUE stops the message from being dispatched, so WindowProc does not handle the same
            // key a second time.
            return TRUE;
        }
    }
    return CView::PreTranslateMessage(msg);
}

// ---------------------------------------------------------------- messages

LRESULT CTempoView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The casts to short keep the sign: during a capture the pointer may be left of or above the
    // window, giving negative coordinates. Only the mouse messages below use pt.
    const POINT pt{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    const UINT flags = static_cast<UINT>(wParam);
    switch (message) {
        case WM_ERASEBKGND: {
            RECT client{};
            ::GetClientRect(m_hWnd, &client);
            HBRUSH brush = ::CreateSolidBrush(GetColorFromTable(0));
            ::FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
            ::DeleteObject(brush);
            // Tells Windows that the background has been painted, so it is not erased again.
            return TRUE;
        }
        case WM_SIZE:
            // The page size of the bar depends on the window's height.
            UpdateVerticalScrollBar();
            break;
        case WM_LBUTTONDOWN:
            // Set before the tool is called, and read by OnKeyUp to decide whether zoom mode may
            // end.
            leftButtonDown = TRUE;
            if (m_hWnd)
                ::SetFocus(m_hWnd);
            if (tool)
                tool->OnLButtonDown(this, flags, pt);
            break;
        case WM_MOUSEMOVE: {
            // The tempo at the pointer's row: each pixel down lowers it by tempoPerPixel. The
            // column is held at 0 or more, so the read-out does not go left of the window during a
            // drag.
            const std::int32_t tempo = topTempo - tempoPerPixel * pt.y;
            ShowPositionReadout(GetLeftTick() + PixelToTick(std::max<int>(pt.x, 0)), tempo);
            if (tool)
                tool->OnMouseMove(this, flags, pt);
            break;
        }
        case WM_LBUTTONUP:
            leftButtonDown = FALSE;
            if (tool)
                tool->OnLButtonUp(this, flags, pt);
            break;
        case WM_RBUTTONDOWN:
            // The right button matters only during a left-button drag in zoom mode. It is
            // swallowed in any case, so no default handling follows.
            if (zoomMode && (flags & MK_LBUTTON) && tool)
                tool->OnRButtonDown(this, flags, pt);
            return 0;
        case WM_CANCELMODE: {
            // The base handling goes first, as Windows releases the mouse capture there; the tool
            // is then told to drop its drag.
            const LRESULT r = CView::WindowProc(message, wParam, lParam);
            if (tool)
                tool->OnCancel(this);
            return r;
        }
        case WM_KEYDOWN:
            OnKeyDown(static_cast<UINT>(wParam));
            break;
        case WM_KEYUP:
            // A key-up that PreTranslateMessage lets pass, such as Z released with Ctrl held, can
            // still clear zoomKeyHeld here.
            OnKeyUp(static_cast<UINT>(wParam));
            return 0;
        default:
            break;
    }
    return CView::WindowProc(message, wParam, lParam);
}
