/*
 * Draws the scale beside the track rows and turns mouse drags on it into row zoom. Draw fetches
 * the rows from the pane, LayoutTrackScale turns them into texts, ticks and separators without
 * touching a device context, and Draw paints the result. A drag runs press, move, release: the
 * press may open a pending change in the manager, moves go to the pane, and the release commits or
 * cancels. Row tops are relative to the scale's top, so layout adds the rectangle's top and hit
 * testing expects it already subtracted. Pens and font are shared by all scales through a user
 * count.
 */
#include "ui/views/track/tv_track_scale.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "foundation/text/colour.h"
#include "foundation/text/string_helpers.h"
#include "platform/ui/cmenu.h"
#include "platform/system/muldiv.h"
#include "platform/ui/window.h"
#include "platform/ui/wnd.h"
#include "ui/framework/controls/console_services.h"
#include "ui/views/track/tv_state_manager.h"

namespace {

constexpr std::uint32_t kScaleFontFaceString = 16203;
constexpr int kScaleFontTenthsOfPoint = 70;
constexpr UINT kPercentString = 18066;
constexpr UINT kDecibelsString = 18065;
constexpr UINT kZoomString = 18192;
constexpr int kSeparatorColour = 94;

// The pens and the font every scale shares, made by the first and let go by the last.
struct TrackScaleShared {
    // Number of living scales; the pens and font exist while it is above zero.
    int users = 0;
    CPen black;
    CPen shadow;
    CFont font;
    BOOL hasFont = FALSE;
    // Used as they stand if the font can't be measured.
    int lineHeight = 8;
    int charWidth = 4;
};

TrackScaleShared& ScaleShared() {
    static TrackScaleShared shared;
    return shared;
}

void AcquireScaleShared() {
    TrackScaleShared& s = ScaleShared();
    // The count is raised even when the objects already exist, so each call needs its own
    // ReleaseScaleShared.
    if (s.users++ > 0)
        return;
    s.black.CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    s.shadow.CreatePen(PS_SOLID, 1, GetSysColor(22));
    LOGFONTW lf{};
    CDC screen;
    screen.CreateCompatibleDC(nullptr);
    const int dpi = std::max(1, screen.GetDeviceCaps(LOGPIXELSY));
    // Seven points as pixels: at 96 dpi, 70 * 96 / 720 rounds to 9. The minus sign asks for
    // character height rather than cell height.
    lf.lfHeight = -MulDiv(kScaleFontTenthsOfPoint, dpi, 720);
    if (LPCWSTR face = LoadResString(kScaleFontFaceString)) {
        std::size_t n = 0;
        // Stops one short of the array so that the zero from the initialiser remains as
        // terminator.
        for (; face[n] && n + 1 < sizeof(lf.lfFaceName) / sizeof(WCHAR); ++n)
            lf.lfFaceName[n] = face[n];
    }
    s.hasFont = s.font.CreateFontIndirect(&lf);
    TEXTMETRICW tm{};
    HGDIOBJ before = s.hasFont ? screen.SelectObject(s.font) : nullptr;
    if (screen.GetTextMetrics(&tm) && tm.tmHeight > 0) {
        s.lineHeight = std::max<int>(tm.tmHeight, 8);
        s.charWidth = std::max<int>(tm.tmAveCharWidth, 1);
    }
    // The font outlives this device context and must not stay selected in it.
    if (before)
        screen.SelectObject(before);
}

void ReleaseScaleShared() {
    TrackScaleShared& s = ScaleShared();
    if (--s.users > 0)
        return;
    s.black.DeleteObject();
    s.shadow.DeleteObject();
    if (s.hasFont)
        s.font.DeleteObject();
    s.hasFont = FALSE;
}

std::string FormatScaleNumber(const char* format, double value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The line of height f centred on y.
RECT ScaleLineAt(const RECT& ruler, int y, int f) { return RECT{ruler.left, y - f / 2, ruler.right, y - f / 2 + f}; }

// One lane: centre c, lane height h, content height s.
void LayoutScaleLane(const ClipsScaleRow& row, const RECT& ruler, int c, double h, int f, int mode,
                     const TrackScaleRange& range, bool* rowFailed, TrackScalePicture* out) {
    const double s = h * row.zoom;
    if (mode == kTrackScaleZoom) {
        // A lane of 22 pixels or less has no room for two lines of text and shows no factor.
        if (h <= 22)
            return;
        // One decimal below 10, none from there on: 2.5 gives "2.5", 12.4 gives "12".
        const std::string factor = FormatScaleNumber(row.zoom < 10.0f ? "%.1f" : "%.f", row.zoom);
        // The flag is shared by both lanes of a stereo row: if the upper factor doesn't fit, the
        // lower one is left out as well.
        if (!*rowFailed && c - f > ruler.top && c < ruler.bottom) {
            out->texts.push_back({RECT{ruler.left, c - f, ruler.right, c}, factor, FALSE});
            if (c + f < ruler.bottom)
                out->texts.push_back({RECT{ruler.left, c, ruler.right, c + f}, "x", FALSE});
        } else {
            *rowFailed = true;
        }
        return;
    }
    // In percent mode there is about one line per 15 pixels of content, made odd so that one falls
    // on the centre. A content height of 120 gives 8, then 9, so k is 4.
    int n = mode == kTrackScalePercent
                ? static_cast<int>(s * 0.06666667)
                : static_cast<int>(std::log10(s * row.zoom) / std::log10(1.9));
    if (n % 2 == 0)
        ++n;
    if (h > 45) {
        if (c < ruler.bottom)
            out->texts.push_back({ScaleLineAt(ruler, c, f), mode == kTrackScaleDecibels ? "dB" : "%", FALSE});
        const int k = n / 2;
        for (int i = 1; i <= k - 1; ++i) {
            // For content height 120 and k = 4, percent lines lie 15, 30 and 45 pixels from the
            // centre, labelled 25, 50 and 75. Decibel lines halve the distance each time, 30, 15,
            // 7, because half the amplitude is about 6 dB less.
            const int y = mode == kTrackScalePercent ? c - static_cast<int>(0.5 * s * i / k)
                                                     : static_cast<int>(c - 0.5 * s * std::pow(0.5, i));
            // A zoomed row's content is taller than its lane, so lines that would stick out of the
            // lane are skipped, not the loop ended: in decibel mode later lines lie nearer the
            // centre.
            if (y < c - h / 2 + f / 2.0 || y > c + h / 2 - f / 2.0)
                continue;
            const double value = mode == kTrackScaleDecibels
                                     ? -6.0 * i
                                     : range.minimum + (range.maximum - range.minimum) * i / k;
            const char* format = mode == kTrackScaleDecibels || std::fabs(value) >= 10.0 ? "%.f" : "%.1f";
            const std::string text = FormatScaleNumber(format, value);
            // Each value appears above the centre and mirrored below it: with c = 100, y = 85
            // pairs with 115.
            for (const int at : {y, 2 * c - y}) {
                const RECT line = ScaleLineAt(ruler, at, f);
                if (line.bottom < ruler.bottom)
                    out->texts.push_back({line, text, TRUE});
            }
        }
    }
    if (c < ruler.bottom)
        out->centreTicks.push_back(c);
}

}  // namespace

TrackScaleRange TrackScaleRangeOf(int mode, int bits) {
    switch (mode) {
    case kTrackScalePercent: return {0.0f, 100.0f};
    // 16 bits give -90 to 0. The decibel labels themselves count in steps of -6 and don't use this
    // range.
    case kTrackScaleDecibels: return {static_cast<float>(6 - 6 * bits), 0.0f};
    default: return {0.0f, 0.0f};
    }
}

// Appends to the picture without clearing it, so the caller passes an empty one.
void LayoutTrackScale(const std::vector<ClipsScaleRow>& rows, const RECT& ruler, int lineHeight, int mode, int bits,
                      TrackScalePicture* out) {
    const TrackScaleRange range = TrackScaleRangeOf(mode, bits);
    for (const ClipsScaleRow& row : rows) {
        const int top = ruler.top + row.top;
        if (top >= ruler.bottom || top + row.height <= ruler.top)
            continue;
        bool failed = false;
        if (row.kind == ClipsScaleRow::kMono) {
            const int c = top + static_cast<int>((row.height + 1) * 0.5);
            LayoutScaleLane(row, ruler, c, row.height, lineHeight, mode, range, &failed, out);
        } else if (row.kind == ClipsScaleRow::kStereo) {
            const double h = row.height * 0.5;
            // Lane centres lie at a quarter and three quarters of the row: 25 and 75 for a height
            // of 100.
            LayoutScaleLane(row, ruler, top + static_cast<int>(row.height * 0.25 + 0.5), h, lineHeight, mode, range,
                            &failed, out);
            LayoutScaleLane(row, ruler, top + static_cast<int>(row.height * 0.75 + 0.5), h, lineHeight, mode, range,
                            &failed, out);
        }
        // Drawn for every visible row, including kinds that have no scale.
        const int separator = top + row.height;
        if (separator < ruler.bottom)
            out->separatorTops.push_back(separator);
    }
}

CTrackScale::CTrackScale(CWnd* splitter) : m_splitter(splitter) {
    AcquireScaleShared();
    m_rows.reserve(128);
}

CTrackScale::~CTrackScale() { ReleaseScaleShared(); }

int CTrackScale::LineHeight() { return ScaleShared().lineHeight; }

// Whatever is selected into dc is put back at the end, also when the pane yields no rows; the
// shared pens and font may be deleted later and must not remain selected.
void CTrackScale::Draw(CDC* dc) {
    if (!dc || !dc->RectVisible(&m_rect))
        return;
    TrackScaleShared& shared = ScaleShared();
    HGDIOBJ oldPen = dc->SelectObject(shared.black);
    HGDIOBJ oldFont = shared.hasFont ? dc->SelectObject(shared.font) : nullptr;
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    if (m_pane && m_pane->FillScaleRows(&m_rows)) {
        m_range = TrackScaleRangeOf(m_mode, m_bits);
        TrackScalePicture picture;
        LayoutTrackScale(m_rows, m_rect, shared.lineHeight, m_mode, m_bits, &picture);
        for (TrackScaleText& t : picture.texts) {
            const CString text(std::u16string(t.text.begin(), t.text.end()).c_str());
            dc->DrawText(text, &t.rect, (t.rightAligned ? DT_RIGHT : DT_CENTER) | DT_SINGLELINE | DT_VCENTER);
        }
        const int width = m_rect.right - m_rect.left;
        for (const int y : picture.centreTicks) {
            // The tick covers the right fifth: at width 40 it starts at 32. LineTo leaves out its
            // end point.
            dc->MoveTo(m_rect.left + width * 4 / 5, y);
            dc->LineTo(m_rect.left + width - 1, y);
        }
        const COLORREF base = GetColorFromTable(kSeparatorColour);
        for (const int y : picture.separatorTops)
            dc->Draw3dRect(m_rect.left, y, width - 1, 2, DarkenColor(base, 0.3), LightenColor(base, 0.3));
    }
    dc->SetBkMode(oldMode);
    if (oldFont)
        dc->SelectObject(oldFont);
    dc->SelectObject(oldPen);
}

POINT CTrackScale::ToPane(POINT point) const {
    // The scale's top stands level with the pane's client top: the pane finds its rows by its own
    // heights.
    return POINT{point.x, point.y - static_cast<int>(m_rect.top)};
}

// Takes y from the scale's top. A row owns its top line but not the line at top + height, which
// belongs to the next row.
int CTrackScale::HitTest(int y) {
    if (!m_pane || !m_pane->FillScaleRows(&m_rows))
        return kHitNone;
    for (const ClipsScaleRow& row : m_rows) {
        if (y < row.top || y >= row.top + row.height)
            continue;
        switch (row.kind) {
        case ClipsScaleRow::kMono:
        case ClipsScaleRow::kStereo: return kHitAudio;
        case ClipsScaleRow::kFolder: return kHitFolder;
        default: return kHitOther;
        }
    }
    return kHitNone;
}

void CTrackScale::OnLButtonDown(UINT, POINT point) {
    m_dragStart = point;
    m_lastPoint = point;
    // Set on any row, while a change is opened only over an audio row; the release therefore asks
    // IsChangePending separately.
    m_dragging = TRUE;
    if (m_manager && HitTest(point.y - m_rect.top) == kHitAudio)
        m_manager->BeginChange();
}

void CTrackScale::OnMouseMove(UINT, POINT point) {
    if (!m_dragging)
        return;
    // The pane gets the press point as well as the previous and current points, so m_lastPoint is
    // updated only after the call.
    if (m_pane)
        m_pane->ZoomRowByDrag(ToPane(m_dragStart), ToPane(m_lastPoint), ToPane(point));
    m_lastPoint = point;
}

void CTrackScale::OnLButtonUp(UINT, POINT point) {
    if (!m_dragging)
        return;
    if (m_manager && m_manager->IsChangePending()) {
        // Only the height counts: a release level with the press cancels the change, even if the
        // pointer moved away and came back.
        if (point.y == m_dragStart.y)
            m_manager->CancelChange();
        else
            m_manager->CommitChange();
    }
    m_dragging = FALSE;
}

void CTrackScale::OnLButtonDblClk(UINT, POINT point) {
    m_dragStart = point;
    m_lastPoint = point;
    // Passes a previous point far above the pane in place of a real one. m_dragging is left alone,
    // so the release after the second press finds no drag to end.
    if (m_pane)
        m_pane->ZoomRowByDrag(ToPane(point), ToPane(POINT{point.x, -2000}), ToPane(point));
}

BOOL CTrackScale::ApplyMenuChoice(UINT command) {
    switch (command) {
    case ID_TRACK_SCALE_PERCENT: m_mode = kTrackScalePercent; break;
    case ID_TRACK_SCALE_DECIBELS: m_mode = kTrackScaleDecibels; break;
    case ID_TRACK_SCALE_ZOOM: m_mode = kTrackScaleZoom; break;
    // Also taken for 0, which the popup returns when dismissed, so the mode stays as it was.
    default: return FALSE;
    }
    return TRUE;
}

void CTrackScale::OnContextMenu(POINT point) {
    CMenu menu;
    if (!menu.CreatePopupMenu())
        return;
    const UINT ids[] = {ID_TRACK_SCALE_PERCENT, ID_TRACK_SCALE_DECIBELS, ID_TRACK_SCALE_ZOOM};
    const UINT texts[] = {kPercentString, kDecibelsString, kZoomString};
    for (int i = 0; i < 3; ++i) {
        LPCWSTR text = LoadResString(texts[i]);
        menu.AppendMenu(MF_STRING, ids[i], text ? text : u"");
    }
    // The mode doubles as the item's position, so the order of ids must match the numeric order of
    // the modes.
    if (m_mode >= 0 && m_mode <= 2)
        ::CheckMenuItem(menu.GetSafeHmenu(), static_cast<UINT>(m_mode), MF_BYPOSITION | MF_CHECKED);
    POINT screen = point;
    HWND owner = m_splitter ? m_splitter->GetSafeHwnd() : nullptr;
    if (owner)
        ::ClientToScreen(owner, &screen);
    const UINT chosen = static_cast<UINT>(menu.TrackPopupMenu(TPM_RIGHTBUTTON | TPM_RETURNCMD, screen.x, screen.y, owner));
    ApplyMenuChoice(chosen);
    invalidate();
}

// The scale has no window of its own: m_rect is in the splitter's client coordinates, and the
// splitter repaints it.
void CTrackScale::invalidate() {
    if (m_splitter && m_splitter->GetSafeHwnd())
        ::InvalidateRect(m_splitter->GetSafeHwnd(), &m_rect, TRUE);
}
