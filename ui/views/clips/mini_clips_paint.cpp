// The navigator's paint pass: background, rows with their clips in miniature, folder spans, the
// selection's shading, trim and loop marks, the rectangle and the now line, all drawn into the
// memory context and copied to the screen in one transfer.

#include <algorithm>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "foundation/containers/range_set.h"
#include "foundation/ui/drawing.h"
#include "interfaces/clips_navigation.h"
#include "interfaces/project_document.h"
#include "model/seq/folder_tracks.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/clip.h"
#include "model/streams/recorded_events.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "platform/ui/gdi.h"
#include "ui/commands/selection.h"
#include "ui/dialogs/base/track_colors.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/console_services.h"
#include "ui/views/clips/mini_clips_view.h"

struct CMiniClipsView::PaintState {
    RECT clipBox{0, 0, 0, 0};
    std::int64_t span = 0;
    int x0 = 0;
    std::int64_t from = 0;
    std::int64_t thru = 0;
    CTrkEvtSelection* selection = nullptr;
    CShadeOverlay* overlayA = nullptr;
    CShadeOverlay* overlayB = nullptr;
    TrackViewLink link;
};

namespace {

void FillOpaque(CDC* dc, const RECT& r, COLORREF c) {
    dc->SetBkColor(c);
    dc->ExtTextOut(0, 0, ETO_OPAQUE | ETO_CLIPPED, &r, CString());
}

}  // namespace

void CMiniClipsView::OnDraw(CDC* screen) {
    m_bPaintCompleted = FALSE;
    GetClientRect(&m_rcClient);
    const int width = m_rcClient.right - m_rcClient.left;
    const int height = m_rcClient.bottom - m_rcClient.top;
    if (!m_dcMem.GetSafeHdc() || !m_bmMem.GetSafeHandle()) {
        if (m_dcMem.GetSafeHdc())
            m_dcMem.DeleteDC();
        m_bmMem.DeleteObject();
        m_dcMem.CreateCompatibleDC(screen);
        m_bmMem.CreateCompatibleBitmap(screen, std::max(width, 1), std::max(height, 1));
    }
    PaintState ps;
    ps.span = XToTime(width);
    ps.x0 = TimeToX(m_tOrigin);
    FindTrackView(&ps.link);

    const HGDIOBJ oldBitmap = m_dcMem.SelectObject(m_bmMem);
    HPALETTE oldPalette = nullptr;
    if (HPALETTE halftone = GetHalftonePalette()) {
        oldPalette = m_dcMem.SelectPalette(halftone, FALSE);
        m_dcMem.RealizePalette();
    }
    RECT clip{};
    screen->GetClipBox(&clip);
    ps.clipBox = clip;
    HRGN region = ::CreateRectRgn(clip.left, clip.top, clip.right, clip.bottom);
    m_dcMem.SelectClipRgn(region);

    const int first = std::max(RowAtClientY(clip.top), 0);
    const int last = RowAtClientY(clip.bottom);
    FillOpaque(&m_dcMem, clip, GetColorFromTable(kColorBackground));
    if (first <= last) {
        IProjectDocument* doc = GetProjectDocument();
        if (CSelection* sel = doc ? doc->GetSelection() : nullptr) {
            ps.selection = dynamic_cast<CTrkEvtSelection*>(sel);
            std::int64_t a = sel->GetFrom().GetTicks64(), b = sel->GetThru().GetTicks64();
            ps.from = std::min(a, b);
            ps.thru = std::max(a, b);
        }
        CShadeOverlay overlayA(m_dcMem.GetSafeHdc(), 30, 8, ps.x0, m_nTopRow * m_nRowHeight, 0, 128, RGB(0, 0, 0));
        CShadeOverlay overlayB(m_dcMem.GetSafeHdc(), 30, 8, ps.x0, m_nTopRow * m_nRowHeight, 1, 128, RGB(0, 0, 0));
        ps.overlayA = &overlayA;
        ps.overlayB = &overlayB;
        PaintRows(&m_dcMem, ps, first, last);
    }

    // The rectangle of the clips pane's extent, never smaller than 6 x 6 before its shrink.
    RECT r{TimeToX(m_tViewLeft - m_tOrigin), ClientYFromRow(m_nViewFirstRow), TimeToX(m_tViewRight - m_tOrigin),
           ClientYFromRow(m_nViewLastRow) + m_nRowHeight + 1};
    r.right = std::max<int>(r.right, r.left + 6);
    r.bottom = std::max<int>(r.bottom, r.top + 6);
    ::InflateRect(&r, -1, -1);
    m_tracker.DrawFrame(&m_dcMem, r);
    if (m_tOrigin <= m_tNow)
        DrawNowLine(&m_dcMem, m_tNow);

    screen->BitBlt(m_rcClient.left, m_rcClient.top, width, height, &m_dcMem, 0, 0, SRCCOPY);
    m_dcMem.SelectObject(oldBitmap);
    if (oldPalette)
        m_dcMem.SelectPalette(oldPalette, FALSE);
    m_dcMem.SelectClipRgn(nullptr);
    ::DeleteObject(region);
    m_bPaintCompleted = TRUE;
}

void CMiniClipsView::PaintRows(CDC* mem, PaintState& ps, int first, int last) {
    IProjectDocument* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CFolderTrackColl* coll = seq ? seq->GetFolderColl() : nullptr;
    if (!coll)
        return;
    const int n = GetRowCount();
    // The rows' tops are counted along the walk: one pass over the rows, the track view's
    // strip state (which rows are hidden) taken from the link found for this paint.
    CTVStateManager* strips = ps.link.present ? ps.link.strips : nullptr;
    int top = GetRowRect(first).top;
    for (int row = first; row <= last && row < n; ++row) {
        const BOOL shown = IsRowShownIn(strips, row);
        const RECT rowRect{m_rcClient.left, top, m_rcClient.right, top + m_nRowHeight};
        if (shown)
            top += m_nRowHeight;
        std::int32_t id = -1, at = row;
        BOOL folder = FALSE;
        // A row that cannot be mapped is left blank; the rest of the paint goes on.
        if (FAILED(coll->RowToItem(&id, &at, &folder)))
            continue;
        if (!shown)
            continue;
        if (folder) {
            // Folder rows are drawn only beside a track view with its clips pane.
            if (!ps.link.present || !ps.link.pane)
                continue;
            std::vector<std::pair<std::int64_t, std::int64_t>> spans;
            if (!GetFolderSpans(id, &spans))
                continue;
            RECT band = rowRect;
            band.bottom += 1;
            for (const auto& [a, b] : spans) {
                RECT span{TimeToX(a - m_tOrigin), band.top, TimeToX(b - m_tOrigin), band.bottom};
                FillOpaque(mem, span, GetColorFromTable(kColorFolder));
                DrawClipOutline(mem, span, FALSE);
            }
            continue;
        }
        PaintTrackRow(mem, ps, rowRect, id);
    }
}

BOOL CMiniClipsView::PaintTrackRow(CDC* mem, PaintState& ps, const RECT& r, std::int32_t id) {
    if (!mem->RectVisible(&r))
        return FALSE;
    IProjectDocument* doc = GetProjectDocument();
    CTrack* track = nullptr;
    if (FAILED(doc->GetSeq()->GetTrackById(id, &track)) || !track)
        return FALSE;
    const BOOL sel = IsTrackSelected(id);
    CRangeSet uncovered;
    uncovered.AddRange(TimeToX(ps.from), TimeToX(ps.thru) + 1);
    const int rightEdge = m_rcClient.right;
    const std::int32_t count = track->GetStreamCount();
    for (std::int32_t i = 0; i < count; ++i) {
        CStream* s = track->GetStreamAt(i);
        if (!s)
            continue;
        const CClip* clipObj = s->GetClipPtr();
        if (clipObj && (clipObj->GetFlags() & CClip::kFrozen))
            continue;  // locked clips do not appear
        CAutoLockRecStream hold(s);
        if (s->GetEventCount() == 0 || s->GetStreamClass() == 2)
            continue;
        const std::int64_t start = s->GetAbsStart().GetTicks64();
        std::int64_t end = s->GetAbsEnd().GetTicks64();
        if (s->GetKind() == CStream::kPending) {
            end = m_tNow - 1;
            if (doc->GetSeq()->IsLoopEnabled())
                end = std::min(end, doc->GetSeq()->GetLoopEnd());
        }
        const int x1 = std::max(TimeToX(start - m_tOrigin), -2000);
        const int x2 = end > m_tOrigin + XToTime(rightEdge) + XToTime(8) ? (m_rcClient.right - m_rcClient.left) + 8
                                                                         : TimeToX(end - m_tOrigin) + 1;
        const RECT cr{x1, r.top, x2, r.bottom + 1};
        if (x2 < ps.clipBox.left)
            continue;
        uncovered.RemoveRange(TimeToX(start), TimeToX(end) + 1);
        if (x1 >= ps.clipBox.right || start > m_tOrigin + ps.span)
            break;  // the clip list is in time order
        if (end < m_tOrigin)
            continue;
        PaintClip(mem, ps, track, s, cr, sel);
    }
    if (sel && ps.overlayA) {
        mem->SetBkColor(GetColorFromTable(0));
        const int top = r.top - m_rcClient.top, bottom = top + m_nRowHeight;
        for (int k = 0; k < uncovered.GetCount(); ++k) {
            const RECT band{std::max<int>(uncovered[k].start - ps.x0, m_rcClient.left), top,
                            std::min<int>(uncovered[k].end - ps.x0, m_rcClient.right), bottom};
            if (band.right > band.left)
                ps.overlayA->Draw(mem->GetSafeHdc(), &band);
        }
    }
    return TRUE;
}

void CMiniClipsView::PaintClip(CDC* mem, PaintState& ps, CTrack* track, CStream* s, const RECT& r, BOOL sel) {
    const BOOL inSel = sel && ps.selection && ps.selection->IsStreamInSelection(s) ? TRUE : FALSE;
    const BOOL evSel = inSel && ps.selection->HasSelectedEventsInRange(s) ? TRUE : FALSE;
    // Whether the selection takes only part of the clip's events.
    const BOOL partial = inSel && ps.selection->GetLastSelectedIndex(s) >= 0 &&
                                 !ps.selection->IsStreamWhollySelected(s, TRUE)
                             ? TRUE
                             : FALSE;
    COLORREF fill = 0;
    COLORREF text = 0;
    if (evSel) {
        fill = GetColorFromTable(kColorSelectedClip);
        text = GetStreamColor(s, -1);
    } else if (track->GetStrip().freezeState == 1) {
        fill = GetColorFromTable(kColorFrozenTrack);
        text = GetStreamColor(s, -1);
    } else {
        const BOOL varied = track->IsAudioTrack() ? UseSecondAudioColorSet() : UseSecondMidiColorSet();
        fill = varied ? GetStreamColor2(s, -1) : GetStreamColor(s, -1);
    }
    mem->SetTextColor(text);
    FillOpaque(mem, r, fill);
    if (inSel && !(evSel && partial)) {
        const RECT band{std::max<int>(r.left + 1, std::max(TimeToX(ps.from - m_tOrigin), 0)), r.top + 1,
                        std::min<int>(r.right - 1, TimeToX(ps.thru - m_tOrigin)), r.bottom - 1};
        CShadeOverlay* overlay = partial ? ps.overlayA : ps.overlayB;
        if (overlay && band.right > band.left && band.bottom > band.top) {
            mem->SetBkColor(fill);
            overlay->Draw(mem->GetSafeHdc(), &band);
        }
    }
    DrawClipOutline(mem, r, evSel);
    DrawLoopMarks(mem, s, r, evSel);
    DrawTrimMarks(mem, s, r, evSel);
}

void CMiniClipsView::DrawClipOutline(CDC* dc, const RECT& r, BOOL selected) {
    const POINT pts[5] = {{r.left, r.top}, {r.right - 1, r.top}, {r.right - 1, r.bottom - 1}, {r.left, r.bottom - 1},
                          {r.left, r.top}};
    const HGDIOBJ old = dc->SelectObject(MiniClipsFramePen(selected));
    dc->Polyline(pts, 5);
    dc->SelectObject(old);
}

void CMiniClipsView::DrawTrimMarks(CDC* dc, CStream* s, const RECT& r, BOOL selected) {
    if (s->IsLoopEnabled())
        return;
    const int n = m_nVertZoom != 0 ? 5 : 3;
    const HGDIOBJ oldBrush = dc->SelectObject(MiniClipsBackBrush());
    const HGDIOBJ oldPen = dc->SelectObject(MiniClipsFramePen(selected));
    const int l = r.left, b = r.bottom, rt = r.right;
    if (s->IsTrimmedAtStart()) {
        const POINT tri[3] = {{l, b + 1}, {l, b - n}, {l + n + 1, b + 1}};
        dc->Polygon(tri, 3);
        dc->MoveTo(l, b - n);
        dc->LineTo(l + n, b);
    }
    if (s->IsTrimmedAtEnd()) {
        const POINT tri[3] = {{rt + 2, b + 1}, {rt + 2, b - n - 2}, {rt - n - 1, b + 1}};
        dc->Polygon(tri, 3);
        dc->MoveTo(rt - 1, b - n);
        dc->LineTo(rt - n - 1, b);
    }
    dc->SelectObject(oldPen);
    dc->SelectObject(oldBrush);
}

void CMiniClipsView::DrawLoopMarks(CDC* dc, CStream* s, const RECT& r, BOOL selected) {
    if (!s->IsLoopEnabled())
        return;
    const std::int64_t len = s->GetLoopLengthUTicks();
    if (len <= 0)
        return;
    const std::int64_t o = s->GetAbsOffset().GetTicks64();
    const std::int64_t absEnd = s->GetAbsEnd().GetTicks64();
    std::int64_t n = (absEnd - o) / len;
    if ((absEnd - o) % len != 0)
        ++n;
    n = std::clamp<std::int64_t>(n, 0, 4096);
    const int saved = dc->SaveDC();
    const COLORREF c = selected ? RGB(255, 255, 255) : RGB(0, 0, 0);
    const HPEN pen = MiniClipsFramePen(selected);
    dc->SelectObject(MiniClipsBackBrush());
    dc->IntersectClipRect(r);
    const std::int64_t ownStart = s->GetAbsStart().GetTicks64() - o;
    const std::int64_t ownLength = s->GetAbsEnd().GetTicks64() - s->GetAbsStart().GetTicks64();
    const int t = r.top, b = r.bottom;
    for (std::int64_t i = 0; i <= n; ++i) {
        const int x = TimeToX(o + i * len - m_tOrigin);
        const int xa = std::clamp<int>(x - 2, -3, m_rcClient.right);
        const int xb = std::clamp<int>(x, -3, m_rcClient.right);
        const int xc = std::clamp<int>(x + 2, -3, m_rcClient.right);
        dc->SelectObject(MiniClipsBackPen());
        const POINT top[3] = {{xa, t}, {xb, t + 2}, {xc, t}};
        const POINT bottom[3] = {{xa, b - 1}, {xb, b - 3}, {xc, b - 1}};
        dc->Polygon(top, 3);
        dc->Polygon(bottom, 3);
        dc->SelectObject(pen);
        if (i == 0) {
            if (ownStart > XToTime(3))
                continue;
            dc->MoveTo(xb, t + 2);
            dc->LineTo(xc, t);
            dc->MoveTo(xb, b - 3);
            dc->LineTo(xc, b - 1);
            dc->SetPixel(xc, t, c);
            dc->SetPixel(xc, b - 1, c);
        } else if (i < n) {
            dc->Polyline(top, 3);
            dc->Polyline(bottom, 3);
            dc->SetPixel(xc, t, c);
            dc->SetPixel(xc, b - 1, c);
        } else {
            if (o + ownStart + ownLength + XToTime(3) < o + i * len)
                continue;
            dc->MoveTo(xa, t);
            dc->LineTo(xb, t + 2);
            dc->MoveTo(xa, b - 1);
            dc->LineTo(xb, b - 3);
            dc->SetPixel(xb, t + 2, c);
            dc->SetPixel(xb, b - 3, c);
        }
    }
    dc->RestoreDC(saved);
}

BOOL CMiniClipsView::GetFolderSpans(std::int32_t folderId, std::vector<std::pair<std::int64_t, std::int64_t>>* spans) {
    spans->clear();
    IProjectDocument* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CFolderTrackColl* coll = seq ? seq->GetFolderColl() : nullptr;
    CFolderTrack* folder = nullptr;
    if (!coll || FAILED(coll->GetFolder(folderId, &folder)) || !folder)
        return FALSE;
    std::set<std::int32_t> members;
    folder->GetExistingMembers(&members);
    std::vector<std::pair<std::int64_t, std::int64_t>> list;
    for (const std::int32_t id : members) {
        CTrack* track = nullptr;
        if (FAILED(seq->GetTrackById(id, &track)) || !track)
            continue;
        for (std::int32_t i = 0; i < track->GetStreamCount(); ++i) {
            CStream* s = track->GetStreamAt(i);
            if (!s || s->GetStreamClass() == 2)
                continue;
            CXTime endTime;
            s->GetEndTime(&endTime);
            const std::int64_t a = s->GetAbsOffset().GetTicks64(), b = endTime.GetTicks64();
            auto holds = [](const std::pair<std::int64_t, std::int64_t>& span, std::int64_t t) {
                return span.first <= t && t <= span.second;
            };
            auto it = std::find_if(list.begin(), list.end(), [&](const auto& span) { return holds(span, a); });
            if (it != list.end()) {
                it->second = std::max(it->second, b);
                continue;
            }
            it = std::find_if(list.begin(), list.end(), [&](const auto& span) { return holds(span, b); });
            if (it != list.end()) {
                it->first = std::min(it->first, a);
                continue;
            }
            list.emplace_back(a, b);
        }
    }
    // Neighbours that overlap merge into one span.
    std::sort(list.begin(), list.end());
    for (const auto& span : list) {
        if (!spans->empty() && span.first <= spans->back().second)
            spans->back().second = std::max(spans->back().second, span.second);
        else
            spans->push_back(span);
    }
    return TRUE;
}

void CMiniClipsView::DrawNowLine(CDC* dc, std::int64_t t) {
    const int saved = dc->SaveDC();
    dc->SelectObject(*m_pNowPen);
    dc->SetROP2(R2_XORPEN);
    const std::int64_t x64 = TimeToXRounded(t) - TimeToXRounded(m_tOrigin);
    const int x = static_cast<int>(std::clamp<std::int64_t>(x64, -32768, 32767));
    dc->MoveTo(x, 0);
    dc->LineTo(x, m_rcClient.bottom);
    dc->RestoreDC(saved);
}
