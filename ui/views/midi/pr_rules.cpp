/*
 * Turns a stretch of ticks into vertical rule lines and paints them, along with note shapes and
 * hatching, through GDI. RuleLines walks the meter map measure by measure and pairs each x with a
 * pen, DrawRuleLines paints such a list, and DrawRules chains the two. The three rule pens are
 * shared and created on demand, so a list of lines holds dead handles once CreateRulePens has run
 * again. The painter and the hatch pen own their GDI objects but only borrow the DC, which must
 * outlive the painter because its destructor restores the old objects.
 */
#include "ui/views/midi/pr_rules.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "interfaces/time_ruler.h"
#include "model/time/meter_map.h"
#include "platform/ui/gdi.h"
#include "ui/framework/controls/console_services.h"

namespace {

// The process's rule pens; made by the first grid and again on a colour change.
struct PrRulePens {
    HPEN grid = nullptr;
    HPEN beat = nullptr;
    HPEN measure = nullptr;
    ~PrRulePens() { release(); }
    // Nulls each handle after deleting it, so a second release, or the one at process exit, does
    // nothing.
    void release() {
        for (HPEN* p : {&grid, &beat, &measure}) {
            if (*p)
                ::DeleteObject(*p);
            *p = nullptr;
        }
    }
};

// Built on the first call, so no pen exists before something asks for one.
PrRulePens& prRulePens() {
    static PrRulePens pens;
    return pens;
}

int prClamp16(int v) {
    return std::clamp(v, -32768, 32767);
}

// LineTo leaves out the end pixel: a line from y 0 to y 10 covers rows 0 to 9. The callers' end
// coordinates count on this.
void prLine(HDC dc, int x1, int y1, int x2, int y2) {
    ::MoveToEx(dc, x1, y1, nullptr);
    ::LineTo(dc, x2, y2);
}

}  // namespace

// The grid pen stands for all three, since CreateRulePens makes them together.
CRulesGrid::CRulesGrid() {
    if (!prRulePens().grid)
        CreateRulePens();
}

void CRulesGrid::CreateRulePens() {
    PrRulePens& pens = prRulePens();
    pens.release();
    pens.grid = ::CreatePen(PS_SOLID, 1, GetColorFromTable(kColorGridLine));
    pens.beat = ::CreatePen(PS_SOLID, 1, GetColorFromTable(kColorGridBeat));
    pens.measure = ::CreatePen(PS_SOLID, 1, GetColorFromTable(kColorGridMeasure));
}

HPEN CRulesGrid::GridPen() {
    return prRulePens().grid;
}
HPEN CRulesGrid::BeatPen() {
    return prRulePens().beat;
}
HPEN CRulesGrid::MeasurePen() {
    return prRulePens().measure;
}

void CRulesGrid::DrawRules(HDC dc, ITimeRuler* ruler, CMeterMap* meters, std::int32_t from,
                           std::int32_t to, const RECT& rect, std::int32_t step) {
    if (!ruler || !meters)
        return;
    DrawRuleLines(dc, RuleLines(ruler, meters, from, to, step), rect);
}

std::vector<CRulesGrid::RuleLine> CRulesGrid::RuleLines(ITimeRuler* ruler, CMeterMap* meters,
                                                        std::int32_t from, std::int32_t to,
                                                        std::int32_t step) {
    std::vector<RuleLine> rules;
    if (!ruler || !meters)
        return rules;
    // The static drawing path may run before any CRulesGrid has been constructed, so the pens are
    // checked here too.
    if (!prRulePens().grid)
        CreateRulePens();
    // The step is converted as if it were a distance from tick 0. At 2 pixels or fewer only
    // measure lines remain, and the test for a positive step also keeps the inner loop below
    // advancing.
    const bool gridLines = step > 0 && ruler->TickToPixel(step) > 2;
    const int origin = ruler->TickToPixel(from);
    std::int32_t m = 0;
    // The walk begins at a measure start, not at from; a start before from gives an x left of 0.
    meters->PrevMeasureStart(&m, from);
    while (m < to) {
        rules.push_back({ruler->TickToPixel(m) - origin, MeasurePen()});
        std::int32_t next = m;
        meters->NextMeasureStart(&next, m);
        if (next <= m)
            break;  // a meter map that does not advance ends the walk
        if (gridLines) {
            // Offsets count from the measure, not from tick 0, and the measure line itself is not
            // repeated. With m = 3840 and a step of 240, ticks 4080, 4320 and 4560 get the grid
            // pen and 4800 the beat pen. A step of 720 puts its first beat line at offset 2880,
            // because only ticks on the step are drawn.
            for (std::int32_t t = m + step; t < next && t < to; t += step)
                rules.push_back({ruler->TickToPixel(t) - origin, (t - m) % 960 == 0 ? BeatPen() : GridPen()});
        }
        m = next;
    }
    return rules;
}

void CRulesGrid::DrawRuleLines(HDC dc, const std::vector<RuleLine>& rules, const RECT& rect) {
    if (rules.empty())
        return;
    RECT clip{};
    ::GetClipBox(dc, &clip);
    const int top = std::max(clip.top, rect.top);
    const int bottom = std::min(clip.bottom, rect.bottom);
    using Rule = RuleLine;
    // Selected mainly to learn the DC's own pen, which is put back at the end; a shared pen left
    // selected could not be deleted on a colour change.
    HGDIOBJ old = ::SelectObject(dc, MeasurePen());
    // Lines at different places do not touch, so the lines of each pen may go in one call;
    // where two share a column the later must win, and they are drawn in order instead.
    std::vector<int> columns;
    columns.reserve(rules.size());
    for (const Rule& r : rules)
        columns.push_back(r.x);
    // Sorting a copy brings equal columns together while the drawing order in rules stays as it
    // was. Columns 0, 40, 40, 80 lead to the one-by-one path.
    std::sort(columns.begin(), columns.end());
    if (std::adjacent_find(columns.begin(), columns.end()) == columns.end()) {
        std::vector<POINT> points;
        std::vector<DWORD> counts;
        const HPEN pens[3] = {MeasurePen(), BeatPen(), GridPen()};
        for (int k = 0; k < 3; ++k) {
            const HPEN pen = pens[k];
            // Equal handles, such as two null ones, would collect and draw the same lines twice.
            if ((k > 0 && pen == pens[0]) || (k > 1 && pen == pens[1]))
                continue;
            points.clear();
            for (const Rule& r : rules) {
                // Each line's pen must be one of the current three, or no pass picks it up.
                if (r.pen != pen)
                    continue;
                points.push_back(POINT{r.x, top});
                points.push_back(POINT{r.x, bottom});
            }
            if (points.empty())
                continue;
            // Every line is its own polyline of two points: three lines give six points and the
            // counts 2, 2, 2.
            counts.assign(points.size() / 2, 2);
            ::SelectObject(dc, pen);
            ::PolyPolyline(dc, points.data(), counts.data(), static_cast<DWORD>(counts.size()));
        }
    } else {
        for (const Rule& r : rules) {
            ::SelectObject(dc, r.pen);
            prLine(dc, r.x, top, r.x, bottom);
        }
    }
    ::SelectObject(dc, old);
}

// ---------------------------------------------------------------- note painter

CNotePainter::CNotePainter(HDC dc, int mode)
    : m_dc(dc),
      m_mode(mode),
      m_highlight(::CreatePen(PS_SOLID, 1, ::GetSysColor(COLOR_BTNHIGHLIGHT))),
      m_shadow(::CreatePen(PS_SOLID, 1, ::GetSysColor(COLOR_BTNSHADOW))),
      m_frame(::CreatePen(PS_SOLID, 1, ::GetSysColor(COLOR_WINDOWFRAME))),
      m_linePen(::CreatePen(PS_SOLID, 1, GetColorFromTable(kColorGridNote))),
      m_frameBrush(::CreateSolidBrush(::GetSysColor(COLOR_WINDOWFRAME))),
      m_highlightBrush(::CreateSolidBrush(::GetSysColor(COLOR_BTNHIGHLIGHT))),
      m_shadowBrush(::CreateSolidBrush(::GetSysColor(COLOR_BTNSHADOW))),
      m_fill(::CreateSolidBrush(GetColorFromTable(kColorGridNote))) {
    m_oldBrush = ::SelectObject(dc, m_fill);
    // Modes 2 and 3 draw with the pen chosen here, while the outlined paths of modes 0 and 1
    // select theirs again on each Draw.
    HPEN pen = m_highlight;
    if (mode == 1 || mode == 3)
        pen = m_frame;
    else if (mode == 2)
        pen = m_linePen;
    m_oldPen = ::SelectObject(dc, pen);
}

// The old objects go back first, because GDI does not delete an object that is still selected.
// Painters that overlap on one DC must therefore end in reverse order of their creation.
CNotePainter::~CNotePainter() {
    ::SelectObject(m_dc, m_oldBrush);
    ::SelectObject(m_dc, m_oldPen);
    for (HGDIOBJ o : {static_cast<HGDIOBJ>(m_highlight), static_cast<HGDIOBJ>(m_shadow),
                      static_cast<HGDIOBJ>(m_frame), static_cast<HGDIOBJ>(m_linePen),
                      static_cast<HGDIOBJ>(m_frameBrush), static_cast<HGDIOBJ>(m_highlightBrush),
                      static_cast<HGDIOBJ>(m_shadowBrush), static_cast<HGDIOBJ>(m_fill)})
        ::DeleteObject(o);
}

// The new brush is selected before the old one is deleted, for the same reason as in the
// destructor. If no brush can be made, the current colour stays.
void CNotePainter::SetFillColor(COLORREF colour) {
    HBRUSH brush = ::CreateSolidBrush(colour);
    if (!brush)
        return;
    ::SelectObject(m_dc, brush);
    ::DeleteObject(m_fill);
    m_fill = brush;
}

void CNotePainter::Draw(int x1, int y1, int x2, int y2) {
    x1 = prClamp16(x1);
    y1 = prClamp16(y1);
    x2 = prClamp16(x2);
    y2 = prClamp16(y2);
    switch (m_mode) {
        case 0: {
            // The solid fills stand in for the pen only when pixels are simply overwritten. Other
            // mix modes need the pen drawing further down, which follows the DC's ROP2 setting.
            if (::GetROP2(m_dc) == R2_COPYPEN) {
                // The same pixels as the outlined box and bevel lines below, as solid fills:
                // the frame ring, the inside, and each bevel line's run of pixels.
                const int right = std::max(x1 + 1, x2 + 1);
                // The extra 1 makes x2 and y2 part of the box, and the maximum keeps it at least
                // one pixel wide and high. From x 10 to 20 the frame covers columns 10 to 20 and
                // the inside 11 to 19; with x2 = 8 only column 10 is left, without an inside.
                const int bottom = std::max(y1 + 1, y2 + 1);
                const RECT box{x1, y1, right, bottom};
                ::FillRect(m_dc, &box, m_frameBrush);
                const RECT inside{x1 + 1, y1 + 1, right - 1, bottom - 1};
                if (inside.left < inside.right && inside.top < inside.bottom)
                    ::FillRect(m_dc, &inside, m_fill);
                // Smaller boxes get no bevel: the height difference must be at least 6 and the
                // width difference at least 4.
                if (y1 + 5 < y2 && x1 + 3 < x2) {
                    // For a box from (10, 10) to (20, 20) the lit row is y 11, x 11 to 19, and the
                    // lit column x 11, y 11 to 18. The dark column is x 19, y 12 to 19, and the
                    // dark row y 19, x 11 to 18.
                    const RECT lit[2] = {{x1 + 1, y1 + 1, x2, y1 + 2}, {x1 + 1, y1 + 1, x1 + 2, y2 - 1}};
                    const RECT dark[2] = {{x2 - 1, y1 + 2, x2, y2}, {x1 + 1, y2 - 1, x2 - 1, y2}};
                    for (const RECT& r : lit)
                        ::FillRect(m_dc, &r, m_highlightBrush);
                    for (const RECT& r : dark)
                        ::FillRect(m_dc, &r, m_shadowBrush);
                }
                break;
            }
            ::SelectObject(m_dc, m_frame);
            ::Rectangle(m_dc, x1, y1, std::max(x1 + 1, x2 + 1), std::max(y1 + 1, y2 + 1));
            if (y1 + 5 < y2 && x1 + 3 < x2) {
                ::SelectObject(m_dc, m_highlight);
                prLine(m_dc, x1 + 1, y1 + 1, x2, y1 + 1);
                prLine(m_dc, x1 + 1, y1 + 1, x1 + 1, y2 - 1);
                ::SelectObject(m_dc, m_shadow);
                prLine(m_dc, x2 - 1, y1 + 2, x2 - 1, y2);
                prLine(m_dc, x1 + 1, y2 - 1, x2 - 1, y2 - 1);
            }
            break;
        }
        case 1: {
            // The point takes the last 8 pixels, but the body keeps at least one: x 10 to 40 gives
            // a = 32, x 10 to 14 gives a = 11.
            const int a = std::max(x1 + 1, x2 - 8);
            const POINT pts[5] = {{x1, y1}, {a, y1}, {x2, y1 + (y2 - y1) / 2}, {a, y2}, {x1, y2}};
            ::SelectObject(m_dc, m_frame);
            ::Polygon(m_dc, pts, 5);
            if (y1 + 5 < y2) {
                ::SelectObject(m_dc, m_highlight);
                prLine(m_dc, x1 + 1, y1 + 1, a, y1 + 1);
                prLine(m_dc, x1 + 1, y1 + 1, x1 + 1, y2 - 1);
                ::SelectObject(m_dc, m_shadow);
                prLine(m_dc, x1 + 1, y2 - 1, a, y2 - 1);
            }
            break;
        }
        // Here x2 and y2 lie outside the box, unlike mode 0.
        case 2:
            ::Rectangle(m_dc, x1, y1, x2, y2);
            break;
        case 3: {
            // The diamond sits at the left end of the box, not in its middle. A box from (10, 10)
            // to (40, 20) gives d = 10 and the corners (15, 10), (20, 15), (15, 20) and (10, 15).
            // At height 1 hy is 0, and the lower corner is pushed one pixel down.
            const int d = std::min(x2 - x1, y2 - y1);
            const int half = d / 2;
            const int hy = (y2 - y1) / 2;
            const int cx = x1 + half;
            const int cy = y1 + hy;
            const POINT pts[4] = {
                {cx, cy - hy}, {cx + half, cy}, {cx, std::max(cy + hy, cy + 1)}, {cx - half, cy}};
            ::Polygon(m_dc, pts, 4);
            break;
        }
        default:
            break;
    }
}

void CNotePainter::FillFrame(const RECT& r) {
    ::FillRect(m_dc, &r, m_frameBrush);
}

// ---------------------------------------------------------------- hatch pen

CHatchPen::CHatchPen(HDC dc, COLORREF colour)
    : m_dc(dc), m_pen(::CreatePen(PS_SOLID, 1, colour)) {}

CHatchPen::~CHatchPen() {
    ::DeleteObject(m_pen);
}

// The pen is selected only within this call, so the destructor can delete it without touching the
// DC. The column at r.right stays unpainted.
void CHatchPen::HatchRect(const RECT& r) {
    m_oldPen = ::SelectObject(m_dc, m_pen);
    for (int y = r.top; y <= r.bottom; y += 2)
        prLine(m_dc, r.left, y, r.right, y);
    ::SelectObject(m_dc, m_oldPen);
}
