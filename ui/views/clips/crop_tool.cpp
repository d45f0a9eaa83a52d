/*
 * Lets the mouse trim the start or end of clips, move the boundary between two clips, slip a
 * clip's contents, or trim an edge with the contents moving along. A press classifies the point,
 * fixes the mode and records the times and fades of the grabbed clips and their followers. Each
 * move works out new values and puts them in the pane's CClipEditPreview only, so the clips
 * themselves stay unchanged until the release turns the values into undoable commands. m_nMode
 * carries the gesture: kNone means hovering, and both commit and cancel reset it together with the
 * stream pointers and followers. Times are ticks with 16 fraction bits, while fades are lengths in
 * samples.
 */
#include "ui/views/clips/crop_tool.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>

#include "interfaces/project_document.h"
#include "interfaces/time_ruler.h"
#include "model/seq/folder_tracks.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "model/undo/undo_composite.h"
#include "model/undo/undo_history.h"
#include "platform/ui/input.h"
#include "platform/ui/wnd.h"
#include "ui/commands/clip_crop.h"
#include "ui/commands/clip_fades.h"
#include "ui/commands/selection.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/fade_settings.h"
#include "ui/views/clips/clips_tools_common.h"
#include "ui/views/clips/clips_view.h"

namespace {

HCURSOR CropCursor(UINT id) { return ::LoadCursorW(nullptr, MAKEINTRESOURCEW(id)); }

// GetKeyState sets the high bit of its short result while the key is held, hence the test for a
// negative value.
bool CropKeyDown(int vk) { return ::GetKeyState(vk) < 0; }

BOOL IsRecordingNow() {
    CQuorvaneApp* app = GetQuorvaneApp();
    return app && app->m_bRecording.load() ? TRUE : FALSE;
}

BOOL AutoCrossfadeOn() {
    CQuorvaneApp* app = GetQuorvaneApp();
    return app && app->m_bAutoCrossfade ? TRUE : FALSE;
}

// Accepts null, so callers can pass m_pStream entries without a check of their own.
bool IsAudio(CStream* s) { return s && s->GetStreamClass() == CStream::kClassAudio; }

// A missing stream, or one without a clip, counts as having a fade of 0.
std::int32_t ClipFadeIn(CStream* s) {
    std::int32_t in = 0, out = 0;
    if (CClip* c = s ? s->GetClipPtr() : nullptr)
        c->GetFades(&in, &out);
    return in;
}

std::int32_t ClipFadeOut(CStream* s) {
    std::int32_t in = 0, out = 0;
    if (CClip* c = s ? s->GetClipPtr() : nullptr)
        c->GetFades(&in, &out);
    return out;
}

// Takes a position on the time line, not a length: callers convert both ends and work with the
// difference.
std::int64_t Samples(ITimeConvert* conv, std::int64_t ticks) {
    return CXTime(conv, ticks).GetSamples(nullptr, 0);
}

// A length of `ticks` from `at`, in the form of `like` (the stream's start).
CXTime LengthInForm(ITimeConvert* conv, const CXTime& like, std::int64_t at, std::int64_t ticks) {
    CXTime len(conv, ticks);
    // A clip whose start is held in seconds gets its length in seconds too. That conversion needs
    // the point where the length begins, since the same number of ticks can last differently where
    // the tempo changes.
    if (!like.IsTickForm()) {
        const CXTime from(conv, at);
        len.MakeSeconds(&from);
    }
    return len;
}

// A start relative to the offset, in the form of `like`.
CXTime StartInForm(ITimeConvert* conv, const CXTime& like, std::int64_t offset, std::int64_t ticks) {
    // The start is itself a length measured from the offset, so the offset serves as the point of
    // conversion.
    return LengthInForm(conv, like, offset, ticks);
}

// The start is stored relative to the offset: an offset of 960 and a start of 480 give 1440.
std::int64_t AbsStartTicks(const CXTime& offset, const CXTime& start) {
    return offset.GetTicks64() + start.GetTicks64(&offset);
}

// Holds a fade between 0 and the largest 32-bit value, so a drag that would make it negative
// leaves no fade at all.
std::int32_t Clamp32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, 0x7FFFFFFF));
}

// The fades after an end edge moved: s0 and en the clip's new start and end, f0 and f1 its fades
// at the press, oldEnd its end then (samples). With fade-follow the fade-out keeps its start;
// otherwise it shrinks where it would run into the fade-in. A fade-in longer than the clip
// becomes the whole clip.
void EndFades(std::int64_t s0, std::int64_t en, std::int32_t f0, std::int32_t f1, std::int64_t oldEnd, BOOL follow,
              std::int32_t& fadeIn, std::int32_t& fadeOut) {
    const std::int64_t b = s0 + f0;
    if (follow) {
        // With an old end of 1000 and a fade-out of 200, moving the end to 900 leaves 100: the
        // fade-out still starts at 800.
        fadeOut = Clamp32(f1 + (en - oldEnd));
    } else {
        const std::int64_t a = en - f1;
        // With the clip's start at 0, a fade-in of 300 and a fade-out of 200, a new end at 400
        // would start the fade-out at 200, inside the fade-in. It shrinks by 100 to 100 and so
        // starts exactly at 300.
        fadeOut = a < b ? Clamp32(f1 + (a - b)) : f1;
    }
    // Same clip with its end at 250: the fade-in becomes 250, the whole clip, and the fade-out has
    // been clamped to 0.
    fadeIn = b > en ? Clamp32(en - s0) : f0;
}

// The mirror image for a start edge (oldStart: the clip's start at the press).
void StartFades(std::int64_t sn, std::int64_t en, std::int32_t f0, std::int32_t f1, std::int64_t oldStart,
                BOOL follow, std::int32_t& fadeIn, std::int32_t& fadeOut) {
    const std::int64_t a = en - f1;
    if (follow) {
        // With an old start of 100 and a fade-in of 200, a new start at 150 leaves 150, so the
        // fade-in still ends at 300.
        fadeIn = Clamp32(f0 + (oldStart - sn));
    } else {
        const std::int64_t b = sn + f0;
        // With an end of 1000 and a fade-out of 200, the fade-out starts at 800. A new start at
        // 700 with a fade-in of 150 would reach 850, so the fade-in shrinks to 100 and ends at
        // 800.
        fadeIn = a < b ? Clamp32(f0 + (a - b)) : f0;
    }
    fadeOut = a < sn ? Clamp32(en - sn) : f1;
}

}  // namespace

CCropTool::CCropTool(CQuorvaneDoc* doc, CClipsView* view)
    : CMouseTool(kCropTool, nullptr, doc, view), m_pView(view) {}

CCropTool::~CCropTool() = default;

// Null outside a drag, as m_pStream[0] holds a clip only from press to release.
ITimeConvert* CCropTool::Converter() const {
    if (m_pStream[0])
        return m_pStream[0]->GetConverter();
    return nullptr;
}

// Fade-follow wins over the plain fade cursor. The 0 for the other zones tells the hover code that
// there is no edge cursor to show.
UINT CCropTool::CursorFor(const PointClass& c) {
    switch (c.zone) {
        case 1: return c.fadeFollow ? kCursorStartFollow : c.hasFade ? kCursorStartFade : kCursorStart;
        case 3: return c.fadeFollow ? kCursorEndFollow : c.hasFade ? kCursorEndFade : kCursorEnd;
        default: return 0;
    }
}

// ---------------------------------------------------------------------------- hit tests

CCropTool::PointClass CCropTool::ClassifyPoint(int x, int y) {
    // Zone 1 is the start edge, 2 the body and 3 the end edge. A point on none of them leaves the
    // zone as constructed and ends without a stream.
    PointClass c;
    if (!m_pView)
        return c;
    int row = -1, layer = 0;
    if (m_pView->HitTestRow(y, &row, &layer, nullptr) != 0 || row < 0 || row >= m_pView->GetRowCount())
        return c;
    BOOL folder = FALSE;
    const std::int32_t id = m_pView->GetRowTrackId(row, &folder);
    if (id == -1)
        return c;
    CStream* s = nullptr;
    RECT r{};
    if (folder) {
        RECT bar{};
        std::vector<CStream*> clips;
        if (!m_pView->HitTestFolderBar(x, id, &s, &bar, &clips, nullptr, nullptr) || !s)
            return c;
        // The clips under the bar are kept because CollectFollowers makes followers of them, so
        // that one grab on the bar drags them all.
        m_barClips = clips;
        r = bar;
    } else {
        // Hovering runs this method too, so the clips of a bar passed earlier must not linger for
        // a drag on an ordinary row.
        m_barClips.clear();
        if (!m_pView->FindClipNearX(x, id, &s, layer, CStream::kClassAutomation, CClipsView::kFilterExcept, FALSE, 6) ||
            !s)
            return c;
        m_pView->GetClipRect(row, s, &r);
    }
    c.stream = s;
    c.row = row;
    c.folder = folder ? true : false;
    const auto in = [](int px, int py, int l, int t, int rr, int b) { return px >= l && px < rr && py >= t && py < b; };
    const int t = r.top, b = r.bottom;
    // Start edge: a 6-pixel column, its left moved out on narrow clips.
    int l = r.left;
    // Below 18 pixels the three 6-pixel zones do not fit side by side. A clip 10 pixels wide at x
    // = 100 has its start column moved 4 to the left, to 96 up to 101.
    if (r.right - r.left < 18)
        l -= (18 - (r.right - r.left)) / 2;
    if (in(x, y, l, t, l + 6, b)) {
        CClipEditPreview& preview = m_pView->GetEditPreview();
        bool zone = true;
        if (IsAudio(s)) {
            std::int64_t inEnd = 0, outStart = 0;
            // The range comes from the preview, so the hit test agrees with the fades as they are
            // shown.
            preview.GetFadeRange(s, &inEnd, &outStart);
            const bool hasFadeIn = inEnd > preview.GetAbsStartSamples(s);
            if (hasFadeIn) {
                c.hasFade = true;
                // An edge with a fade can be grabbed over its full height, and the bottom quarter
                // makes the fade follow: on a clip 40 pixels high, the lowest 10. On a folder bar
                // the fade follows at any height.
                c.fadeFollow = folder || y >= b - (b - t) / 4;
            } else if (!folder) {
                // Without a fade only the lower three quarters grab the edge, 30 of 40 pixels. The
                // top quarter of the column belongs to no zone, as the body starts 6 pixels
                // further in.
                zone = y >= b - (3 * (b - t)) / 4;
            }
        } else if (!folder) {
            zone = y >= b - (3 * (b - t)) / 4;
        }
        if (zone) {
            c.zone = 1;
            return c;
        }
    }
    // End edge, the mirror image.
    int rr = r.right;
    {
        int ll = r.left;
        // The right edge is measured from the left one already moved out, so it shifts less. For a
        // clip from 100 to 110, ll becomes 96 and rr becomes 110 + (18 - 14) / 2 = 112, giving an
        // end column from 106 to 111.
        if (r.right - r.left < 18) {
            ll -= (18 - (r.right - r.left)) / 2;
            rr += (18 - (rr - ll)) / 2;
        }
    }
    if (in(x, y, rr - 6, t, rr, b)) {
        bool zone = true;
        CClipEditPreview& preview = m_pView->GetEditPreview();
        if (IsAudio(s)) {
            std::int64_t inEnd = 0, outStart = 0;
            preview.GetFadeRange(s, &inEnd, &outStart);
            const bool hasFadeOut = outStart < preview.GetAbsEndSamples(s);
            if (hasFadeOut) {
                c.hasFade = true;
                c.fadeFollow = folder || y >= b - (b - t) / 4;
            } else if (!folder) {
                zone = y >= b - (3 * (b - t)) / 4;
            }
        } else if (!folder) {
            zone = y >= b - (3 * (b - t)) / 4;
        }
        if (zone) {
            c.zone = 3;
            return c;
        }
        c.hasFade = false;
        c.fadeFollow = false;
    }
    if (in(x, y, r.left + 6, t, r.right - 6, b)) {
        c.zone = 2;
        return c;
    }
    // The point lies in no zone, so the clip found nearby is dropped and callers see nothing to
    // grab.
    c.stream = nullptr;
    return c;
}

// Finds the two clips whose meeting edges one drag moves together. On a track without layers it
// first looks for two clips covering the pointed time; failing that, it probes just beyond the
// nearer horizontal rim for a clip on the neighbouring layer. On failure both results stay null.
BOOL CCropTool::FindBoundaryPair(int x, int y, CStream** earlier, CStream** later) {
    *earlier = *later = nullptr;
    if (!m_pView || !m_pView->m_pRuler)
        return FALSE;
    int row = -1;
    CStream* s = nullptr;
    if (m_pView->HitTestClip(x, y, &row, &s, 4, CStream::kClassAutomation, CClipsView::kFilterExcept))
        return FALSE;
    if (!m_pView->HitTestClip(x, y, &row, &s, -2, CStream::kClassAutomation, CClipsView::kFilterExcept) || !s)
        return FALSE;
    RECT r{};
    if (!m_pView->GetClipRect(row, s, &r))
        return FALSE;
    if (!((r.left + 6 < x && x <= r.right - 6) || y < r.top + 4 || y > r.bottom - 4))
        return FALSE;
    auto* track = dynamic_cast<CTrack*>(s->GetTrack());
    if (!track)
        return FALSE;
    CStream* a = nullptr;
    CStream* b = nullptr;
    if (!track->LayersOn()) {
        const std::int64_t time = m_pView->GetFirstVisibleTime() + m_pView->m_pRuler->PixelToTime(x);
        std::vector<CStream*> covering;
        for (std::int32_t i = 0; i < track->GetStreamCount(); ++i) {
            CStream* o = track->GetStreamAt(i);
            if (!o || o->GetStreamClass() == CStream::kClassAutomation)
                continue;
            // Both ends are included, so two clips that only touch at this time count as covering
            // it.
            if (m_pView->GetClipStartTicks(o) <= time && time <= m_pView->GetClipEndTicks(o))
                covering.push_back(o);
        }
        // Only an exact pair is clear. With one clip, or three and more, the search goes on with
        // the layer probes below.
        if (covering.size() == 2) {
            a = covering[0];
            b = covering[1];
        }
    }
    if (!a || !b) {
        // A track showing a single band counts as layer 0, and then neither probe below can run.
        const int layer = m_pView->LayerBands(track) > 1 ? (s->GetClipPtr() ? s->GetClipPtr()->GetLayer() : 0) : 0;
        CStream* other = nullptr;
        int otherRow = -1;
        const auto probe = [&](int px, int py) {
            return m_pView->HitTestClip(px, py, &otherRow, &other, 0, CStream::kClassAutomation,
                                        CClipsView::kFilterExcept) &&
                   other && other != s;
        };
        // The nearer rim decides the direction: up from the top needs a layer above, down from the
        // bottom needs one below. Each probe is tried 6 pixels to either side, so a clip that
        // begins or ends near the pointer is still found.
        if (std::abs(y - r.top) < std::abs(y - r.bottom)) {
            if (layer > 0 && (probe(x + 6, r.top - 4) || probe(x - 6, r.top - 4))) {
                a = other;
                b = s;
            }
        } else if (layer + 1 < m_pView->LayerBands(track)) {
            if (probe(x - 6, r.bottom + 4) || probe(x + 6, r.bottom + 4)) {
                a = s;
                b = other;
            }
        }
    }
    if (!a || !b)
        return FALSE;
    // The press relies on this order: it moves the end of the first clip and the start of the
    // second.
    if (m_pView->GetClipStartTicks(b) < m_pView->GetClipStartTicks(a))
        std::swap(a, b);
    *earlier = a;
    *later = b;
    return TRUE;
}

// ---------------------------------------------------------------------------- snapping

std::int64_t CCropTool::SnapTime(std::int64_t v) {
    auto* snap = dynamic_cast<IDragSnapRuler*>(m_pView->m_pRuler);
    if (!snap)
        return v;
    const std::int64_t pixel = m_pView->m_pRuler->PixelToTime(1) - m_pView->m_pRuler->PixelToTime(0);
    std::int64_t t = snap->SnapDragTime(v, pixel, 6);
    // The grid's snapping on an audio clip also moves the time to the audio feature near it.
    auto* audio = dynamic_cast<IAudioSnapRuler*>(m_pView->m_pRuler);
    CStream* s = m_pStream[0];
    if (audio && m_pView->m_pRuler->GetSnapOn() && audio->GetSnapToAudio() && IsAudio(s)) {
        ITimeConvert* conv = s->GetConverter();
        for (std::int32_t i = 0; i < s->GetEventCount(); ++i) {
            std::int32_t s1 = 0, s2 = 0;
            if (!s->GetEventSamples(i, &s1, &s2))
                continue;
            const std::int64_t at = Samples(conv, t);
            if (at < s1 || at >= s2)
                continue;
            // The position goes in relative to the event's start and the answer is relative too.
            // For an event starting at sample 1000 and a time at 1500, 500 goes in; an answer of
            // 480 moves the time to sample 1480.
            const std::int64_t peak = audio->FindAudioPeakNear(s, i, at - s1);
            CXTime back(conv, std::int64_t{0});
            back.SetSamples(s1 + peak, 0);
            back.MakeTicks();
            t = back.GetTicks64();
            // The first event that holds the time decides; later ones are not asked.
            break;
        }
    }
    return t;
}

std::int64_t CCropTool::DragTime(int x, std::int64_t grabbed) {
    ITimeRuler* ruler = m_pView->m_pRuler;
    // The edge goes to the pointer itself, so the few pixels between the press and the edge are
    // not kept as a distance.
    std::int64_t t = m_pView->GetFirstVisibleTime() + ruler->PixelToTime(x);
    // Snap-to places the edge on the grid; otherwise the distance moved snaps as a length.
    if (ruler->GetSnapChoice() && dynamic_cast<IDragSnapRuler*>(ruler)) {
        t = t < 0 ? 0 : SnapTime(t);
    } else if (dynamic_cast<IDragSnapRuler*>(ruler)) {
        const std::int64_t d = t - grabbed;
        // The distance snaps without its sign, so both directions behave alike. If lengths snap to
        // steps of 100, an edge grabbed at 1000 goes to 1100 for a pointer at 1130 and to 900 for
        // one at 870.
        t = d >= 0 ? grabbed + SnapTime(d) : grabbed - SnapTime(-d);
    }
    return std::max<std::int64_t>(t, 0);
}

// ---------------------------------------------------------------------------- press

BOOL CCropTool::OnLButtonDown(CWnd* view, UINT flags, POINT point) {
    if (IsRecordingNow() || !m_pView || !m_pView->m_pRuler)
        return FALSE;
    // What the last gesture left is cleared before the point is classified, so a press that is
    // turned down does not keep old clips or followers.
    m_bLastCommitted = FALSE;
    m_pXfadeNeighbour = nullptr;
    m_neighbourFadeIn = m_neighbourFadeOut = 0;
    m_pStream[0] = m_pStream[1] = nullptr;
    m_followers.clear();
    const bool shiftAlt = CropKeyDown(VK_SHIFT) && CropKeyDown(VK_MENU);
    // Shift alone moves each follower's edge by the distance dragged. Otherwise a follower's edge
    // goes to the same time as the dragged edge, once Engages lets it in.
    m_bRelativeFollowers = CropKeyDown(VK_SHIFT) && !CropKeyDown(VK_MENU) ? TRUE : FALSE;
    const PointClass c = ClassifyPoint(point.x, point.y);
    m_bFolderRow = c.folder ? TRUE : FALSE;
    m_rcFolderBar = RECT{0, 0, 0, 0};
    if (c.folder && c.zone != 0) {
        BOOL folder = FALSE;
        m_pView->GetFolderBarAt(point.x, m_pView->GetRowTrackId(c.row, &folder), &m_rcFolderBar);
    }
    // ClassifyPoint can return before it reaches its own clearing, so the list is emptied here for
    // each point that is not on a folder bar.
    if (!c.folder)
        m_barClips.clear();
    m_bFadeFollow = c.fadeFollow ? TRUE : FALSE;
    std::int32_t mode = kNone;
    UINT cursor = 0;
    CStream* earlier = nullptr;
    CStream* later = nullptr;
    // A looped clip takes none of the modes that move its contents: the mode stays kNone and the
    // press is refused.
    const bool looped = c.stream && c.stream->IsLoopEnabled();
    switch (c.zone) {
        case 3:
            if (!shiftAlt) {
                mode = kTrimEnd;
                cursor = CursorFor(c);
            } else if (!looped) {
                mode = kTrimEndWithContents;
                cursor = kCursorEnd;
            }
            break;
        case 1:
            if (!shiftAlt) {
                mode = kTrimStart;
                cursor = CursorFor(c);
            } else if (!looped) {
                mode = kTrimStartWithContents;
                cursor = kCursorStart;
            }
            break;
        case 2:
            if (shiftAlt && !looped) {
                mode = kSlipContents;
                cursor = kCursorSlip;
            }
            break;
        default:
            if (FindBoundaryPair(point.x, point.y, &earlier, &later)) {
                mode = kTrimBoundary;
                cursor = kCursorBoundary;
            } else {
                ::SetCursor(::LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_ARROW)));
            }
            break;
    }
    // Neither capture nor focus has been taken yet, so a refused press has nothing to give back.
    if (mode == kNone)
        return FALSE;
    m_nMode = mode;
    ::SetCursor(CropCursor(cursor));
    m_bNotMoved = TRUE;
    m_xDown = point.x;
    // Kept so that DragSlip can add the distance the pane scrolls during the drag.
    m_originDown = m_pView->GetFirstVisibleTime();
    // Entry 0 is the clip whose end moves and entry 1 the one whose start moves. Fades follow both
    // edges.
    if (mode == kTrimBoundary) {
        m_pStream[0] = earlier;
        m_pStream[1] = later;
        m_bFadeFollow = TRUE;
        m_edgeTimeDown = m_pView->GetClipStartTicks(earlier);
    } else {
        m_pStream[0] = c.stream;
        m_pView->SetCurrentClip(c.stream);
        if (mode == kTrimEnd || mode == kTrimEndWithContents)
            m_edgeTimeDown = m_pView->GetClipEndTicks(c.stream);
        else if (mode == kTrimStart || mode == kTrimStartWithContents)
            m_edgeTimeDown = m_pView->GetClipStartTicks(c.stream);
        else
            m_edgeTimeDown = m_originDown + m_pView->m_pRuler->PixelToTime(point.x);
    }
    for (int k = 0; k < 2; ++k) {
        CStream* s = m_pStream[k];
        if (!s)
            continue;
        m_pView->InvalidateClip(s);
        m_xLast[k] = point.x;
        ITimeConvert* conv = s->GetConverter();
        for (CXTime* t : {&m_offset[k], &m_start[k], &m_length[k]})
            t->SetConverter(conv);
        m_offset[k] = s->GetAbsOffset();
        m_start[k] = s->GetStart();
        m_length[k] = s->GetLength();
        // Two sets are kept: the working values, which the moves overwrite, and the values at the
        // press. The fade rules start from the press values at each step, so rounding does not add
        // up and dragging back restores the fades.
        m_origFadeIn[k] = m_fadeIn[k] = ClipFadeIn(s);
        m_origFadeOut[k] = m_fadeOut[k] = ClipFadeOut(s);
        m_origStart[k] = s->GetAbsStart().GetTicks64();
        m_origEnd[k] = s->GetAbsEnd().GetTicks64();
        m_origStartSamples[k] = s->GetAbsStart().GetSamples(nullptr, 0);
        m_origEndSamples[k] = s->GetAbsEnd().GetSamples(nullptr, 0);
    }
    if (view && view->GetSafeHwnd()) {
        // The pane takes the keys while the drag lasts, so that Escape reaches the tool.
        ::SetFocus(view->GetSafeHwnd());
        ::SetCapture(view->GetSafeHwnd());
    }
    // Has to come after the mode and m_pStream are set, as it reads both. A boundary drag involves
    // just its two clips and has no followers.
    if (mode != kTrimBoundary)
        CollectFollowers();
    CMouseTool::OnLButtonDown(view, flags, point);
    return TRUE;
}

// Chooses the clips that move with the grabbed one: the rest of the folder bar's clips if a bar
// was grabbed, otherwise the selected clips that have selected events. The grabbed clip is left
// out because it has its own entry.
void CCropTool::CollectFollowers() {
    m_followers.clear();
    std::vector<CStream*> streams;
    if (!m_barClips.empty()) {
        for (CStream* s : m_barClips)
            if (s != m_pStream[0] && s != m_pStream[1])
                streams.push_back(s);
    } else {
        IProjectDocument* doc = m_pView->GetProjectDocument();
        auto* selection = doc ? dynamic_cast<CTrkEvtSelection*>(doc->GetSelection()) : nullptr;
        // A grabbed clip outside the selection drags alone.
        if (!selection || selection->IsEmpty() || !selection->IsStreamSelected(m_pStream[0]))
            return;
        for (CStream* s : selection->GetStreams())
            if (s && s != m_pStream[0] && selection->HasSelectedEvents(s))
                streams.push_back(s);
    }
    for (CStream* s : streams) {
        CropFollower f;
        f.stream = s;
        ITimeConvert* conv = s->GetConverter();
        for (CXTime* t : {&f.offset, &f.start, &f.length})
            t->SetConverter(conv);
        f.offset = s->GetAbsOffset();
        f.start = s->GetStart();
        f.length = s->GetLength();
        f.fadeIn = f.firstFadeIn = ClipFadeIn(s);
        f.fadeOut = f.firstFadeOut = ClipFadeOut(s);
        // The edge that relative dragging adds its distance to. Slipping has no edge and leaves it
        // as constructed.
        if (m_nMode == kTrimEnd || m_nMode == kTrimEndWithContents)
            f.edgeTime = s->GetAbsEnd().GetTicks64();
        else if (m_nMode == kTrimStart || m_nMode == kTrimStartWithContents)
            f.edgeTime = s->GetAbsStart().GetTicks64();
        f.startSamples = s->GetAbsStart().GetSamples(nullptr, 0);
        f.endSamples = s->GetAbsEnd().GetSamples(nullptr, 0);
        m_followers.push_back(f);
    }
}

// ---------------------------------------------------------------------------- the edit rules

void CCropTool::TrimEndValues(CXTime& offset, CXTime& start, CXTime& length, std::int32_t& fadeIn,
                              std::int32_t& fadeOut, std::int64_t newEnd, std::int32_t f0, std::int32_t f1,
                              std::int64_t origEndSamples) {
    ITimeConvert* conv = offset.GetConverter();
    const std::int64_t s = AbsStartTicks(offset, start);
    // An end dragged before the start gives a length of 0 instead of a negative one. With the
    // start at 1000, a new end at 1500 gives 500 and one at 800 gives 0.
    const std::int64_t len = std::max<std::int64_t>(newEnd - s, 0);
    length = LengthInForm(conv, start, s, len);
    EndFades(Samples(conv, s), Samples(conv, s + len), f0, f1, origEndSamples, m_bFadeFollow, fadeIn, fadeOut);
}

// Moves the start while the end stays at origEnd and the offset holds the contents in place. With
// an offset of 0 and an end of 2000, a new start at 500 gives a start of 500 and a length of 1500;
// one at 2300 is held at 2000 with a length of 0.
void CCropTool::TrimStartValues(CXTime& offset, CXTime& start, CXTime& length, std::int32_t& fadeIn,
                                std::int32_t& fadeOut, std::int64_t newStart, std::int64_t origEnd, std::int32_t f0,
                                std::int32_t f1, std::int64_t origStartSamples) {
    ITimeConvert* conv = offset.GetConverter();
    // Done before the relative start is worked out, so the clip's absolute start still lands on
    // newStart.
    if (offset.IsNegative())
        offset = CXTime(conv, std::int64_t{0});
    const std::int64_t o = offset.GetTicks64();
    std::int64_t rel = newStart - o;
    std::int64_t len = origEnd - newStart;
    if (len < 0) {
        // A start edge never passes the end.
        rel = origEnd - o;
        len = 0;
    }
    start = StartInForm(conv, start, o, rel);
    length = LengthInForm(conv, start, o + rel, len);
    StartFades(Samples(conv, o + rel), Samples(conv, o + rel + len), f0, f1, origStartSamples, m_bFadeFollow, fadeIn,
               fadeOut);
}

// Decides when a follower joins a drag that sets edges to one common time. Once in, it stays in
// for the rest of the gesture, so its edge also follows the pointer back out of its original span.
bool CCropTool::Engages(CropFollower& f, std::int64_t t, bool endEdge) {
    if (f.engaged)
        return true;
    // These are the stream's real times, which the preview leaves alone, so the test is against
    // the clip as it was at the press.
    const std::int64_t s = f.stream->GetAbsStart().GetTicks64();
    const std::int64_t e = f.stream->GetAbsEnd().GetTicks64();
    if (m_nMode == kTrimEndWithContents) {
        f.engaged = t <= e;
        return f.engaged;
    }
    ITimeRuler* ruler = m_pView->m_pRuler;
    const std::int64_t origin = m_pView->GetFirstVisibleTime();
    const int x = ruler->TimeToPixel16(t - origin);
    const std::int64_t lo = origin + ruler->PixelToTime(x - 2);
    const std::int64_t hi = origin + ruler->PixelToTime(x + 2);
    const std::int64_t edge = endEdge ? e : s;
    // Joins when the time lies within the clip, or when the clip's edge is less than 2 pixels from
    // it on the screen.
    f.engaged = (s <= t && t <= e) || (lo < edge && edge < hi);
    return f.engaged;
}

void CCropTool::DragEnd(int x, std::int64_t t, int k) {
    TrimEndValues(m_offset[k], m_start[k], m_length[k], m_fadeIn[k], m_fadeOut[k], t, m_origFadeIn[k],
                  m_origFadeOut[k], m_origEndSamples[k]);
    m_xLast[k] = x;
    // Followers belong to the grabbed clip in entry 0. Without this test, a call for the second
    // clip of a boundary would move them too.
    if (k != 0)
        return;
    for (CropFollower& f : m_followers) {
        std::int64_t end = 0;
        // With a drag from 1000 to 1200, a follower's end at 3000 goes to 3200.
        if (m_bRelativeFollowers)
            end = f.edgeTime + (t - m_edgeTimeDown);
        else if (Engages(f, t, true))
            end = t;
        else
            continue;
        TrimEndValues(f.offset, f.start, f.length, f.fadeIn, f.fadeOut, end, f.firstFadeIn, f.firstFadeOut,
                      f.endSamples);
    }
}

void CCropTool::DragStart(int x, std::int64_t t, int k) {
    // The end recorded at the press is passed because m_length already holds the result of the
    // previous step.
    TrimStartValues(m_offset[k], m_start[k], m_length[k], m_fadeIn[k], m_fadeOut[k], t, m_origEnd[k],
                    m_origFadeIn[k], m_origFadeOut[k], m_origStartSamples[k]);
    m_xLast[k] = x;
    if (k != 0)
        return;
    for (CropFollower& f : m_followers) {
        std::int64_t start = 0;
        if (m_bRelativeFollowers)
            start = f.edgeTime + (t - m_edgeTimeDown);
        else if (Engages(f, t, false))
            start = t;
        else
            continue;
        TrimStartValues(f.offset, f.start, f.length, f.fadeIn, f.fadeOut, start, f.stream->GetAbsEnd().GetTicks64(),
                        f.firstFadeIn, f.firstFadeOut, f.startSamples);
    }
}

namespace {

// The slip of one clip's contents by d ticks: the offset later, the start earlier, the length as
// it is, held so that the contents' origin never passes the clip's end and the contents' end
// never passes the clip's start.
void SlipValues(CStream* s, CXTime& offset, CXTime& start, const CXTime& length, std::int64_t d) {
    ITimeConvert* conv = s->GetConverter();
    // Reads the stream's unchanged values, so d is the whole distance since the press and not the
    // step since the last move.
    const CXTime origOffset = s->GetAbsOffset();
    const std::int64_t o0 = origOffset.GetTicks64();
    const std::int64_t st0 = s->GetStart().GetTicks64(&origOffset);
    const std::int64_t len = length.GetTicks64();
    // At this limit the new offset o0 + d equals the clip's end.
    if (d > st0 + len)
        d = st0 + len;
    const std::int64_t absStart = o0 + st0;
    CXTime contentEnd(conv, std::int64_t{0});
    s->GetContentEnd(&contentEnd, 0, false);
    const std::int64_t c = contentEnd.GetTicks64() + d;
    // The contents would end at or before the clip's start, so d is raised until they end exactly
    // on it. With a clip start of 1000 and contents ending at 1400, a d of -600 gives c = 800 and
    // becomes -400.
    if (c <= absStart)
        d += absStart - c;
    CXTime newOffset(conv, o0 + d);
    offset = newOffset;
    // What the offset gains the start loses, so the clip stays in place: 100 + 50 with d = 30
    // becomes 130 + 20.
    start = StartInForm(conv, s->GetStart(), o0 + d, st0 - d);
}

}  // namespace

void CCropTool::DragSlip(int x) {
    ITimeRuler* ruler = m_pView->m_pRuler;
    // Pointer movement plus whatever the pane has scrolled since the press, so autoscrolling keeps
    // the contents moving.
    std::int64_t d = ruler->PixelToTime(x - m_xDown) - ruler->PixelToTime(0) +
                     (m_pView->GetFirstVisibleTime() - m_originDown);
    if (auto* snap = dynamic_cast<IDragSnapRuler*>(ruler); snap && ruler->GetSnapOn() && ruler->GetSnapAmount() > 1) {
        // At a close zoom one pixel can be less than a tick, and the snapping is then given 1
        // instead of 0.
        const std::int32_t perPixel = std::max(ruler->PixelToTick(1) - ruler->PixelToTick(0), 1);
        // Snapping works on whole ticks, so the 16 fraction bits and the sign are taken off and
        // put back afterwards. If 250 ticks snap to 240, a d of -250 ticks becomes -240.
        const auto whole = static_cast<std::int32_t>(std::min<std::int64_t>(std::llabs(d) >> 16, 0x7FFFFFFF));
        const std::int64_t snapped = std::int64_t{snap->SnapTickRange(whole, 6, perPixel)} << 16;
        d = d < 0 ? -snapped : snapped;
    }
    SlipValues(m_pStream[0], m_offset[0], m_start[0], m_length[0], d);
    for (CropFollower& f : m_followers)
        if (!f.stream->IsLoopEnabled())
            SlipValues(f.stream, f.offset, f.start, f.length, d);
    m_xLast[0] = x;
}

namespace {

// Shifts the contents by d while the clip's absolute start stays and its end goes to newEnd. With
// an offset of 0, a start of 100, d = 50 and a new end at 1050, the offset and start become 50 and
// 50 and the length 950.
void WithContentsEnd(CStream* s, CXTime& offset, CXTime& start, CXTime& length, std::int64_t d, std::int64_t newEnd) {
    ITimeConvert* conv = s->GetConverter();
    const CXTime o = s->GetAbsOffset();
    const std::int64_t o0 = o.GetTicks64();
    const std::int64_t st0 = s->GetStart().GetTicks64(&o);
    // Without movement the stream's own values are copied as they are, with no conversion to round
    // them.
    if (d == 0) {
        offset = o;
        start = s->GetStart();
        length = s->GetLength();
        return;
    }
    std::int64_t no = o0 + d, ns = st0 - d, nl = newEnd - (o0 + st0);
    // An end before the start gives back the excess shift. If nl is -40, the offset rises by 40,
    // the start falls by 40 and the length becomes 0, so the absolute start is still unchanged.
    if (nl < 0) {
        no -= nl;
        ns += nl;
        nl = 0;
    }
    offset = CXTime(conv, no);
    start = StartInForm(conv, s->GetStart(), no, ns);
    length = LengthInForm(conv, s->GetStart(), no + ns, nl);
}

// Moves the clip's start and its contents together while the end stays. With an offset of 0, a
// start of 100, a length of 900 and d = 200, the clip then starts at 300 with a length of 700 and
// still ends at 1000.
void WithContentsStart(CStream* s, CXTime& offset, CXTime& start, CXTime& length, std::int64_t d) {
    ITimeConvert* conv = s->GetConverter();
    const CXTime o = s->GetAbsOffset();
    const std::int64_t o0 = o.GetTicks64();
    const std::int64_t st0 = s->GetStart().GetTicks64(&o);
    const std::int64_t l0 = s->GetLength().GetTicks64();
    if (d == 0) {
        offset = o;
        start = s->GetStart();
        length = s->GetLength();
        return;
    }
    std::int64_t no = o0 + d, nl = l0 - d;
    // The start has passed the end: the offset is set so that the clip's start lies on the old
    // end.
    if (nl < 0) {
        no = o0 + l0;
        nl = 0;
    }
    offset = CXTime(conv, no);
    start = s->GetStart();
    length = LengthInForm(conv, s->GetStart(), no + st0, nl);
}

}  // namespace

void CCropTool::DragEndWithContents(std::int64_t t) {
    const std::int64_t d = t - m_edgeTimeDown;
    WithContentsEnd(m_pStream[0], m_offset[0], m_start[0], m_length[0], d, t);
    ContentsFades(m_offset[0], m_start[0], m_length[0], m_origFadeIn[0], m_origFadeOut[0], m_origStartSamples[0],
                  m_origEndSamples[0], true, m_fadeIn[0], m_fadeOut[0]);
    for (CropFollower& f : m_followers) {
        if (f.stream->IsLoopEnabled())
            continue;
        std::int64_t end = 0;
        if (m_bRelativeFollowers)
            end = f.edgeTime + d;
        else if (Engages(f, t, true))
            end = t;
        else
            continue;
        // The contents of each follower shift by the same d; only the new end depends on how the
        // follower was let in.
        WithContentsEnd(f.stream, f.offset, f.start, f.length, d, end);
        ContentsFades(f.offset, f.start, f.length, f.firstFadeIn, f.firstFadeOut, f.startSamples, f.endSamples, true,
                      f.fadeIn, f.fadeOut);
    }
}

void CCropTool::DragStartWithContents(std::int64_t t) {
    const std::int64_t d = t - m_edgeTimeDown;
    WithContentsStart(m_pStream[0], m_offset[0], m_start[0], m_length[0], d);
    ContentsFades(m_offset[0], m_start[0], m_length[0], m_origFadeIn[0], m_origFadeOut[0], m_origStartSamples[0],
                  m_origEndSamples[0], false, m_fadeIn[0], m_fadeOut[0]);
    for (CropFollower& f : m_followers) {
        if (f.stream->IsLoopEnabled())
            continue;
        // No Engages test here: each follower that is not looped moves by the same distance as the
        // grabbed clip.
        WithContentsStart(f.stream, f.offset, f.start, f.length, d);
        ContentsFades(f.offset, f.start, f.length, f.firstFadeIn, f.firstFadeOut, f.startSamples, f.endSamples, false,
                      f.fadeIn, f.fadeOut);
    }
}

// Converts the new start and end to samples and applies the fade rule of the edge that moved. It
// has to run after the offset, start and length are set, since it derives both positions from
// them.
void CCropTool::ContentsFades(const CXTime& offset, const CXTime& start, const CXTime& length, std::int32_t f0,
                              std::int32_t f1, std::int64_t oldStart, std::int64_t oldEnd, bool endEdge,
                              std::int32_t& fadeIn, std::int32_t& fadeOut) {
    ITimeConvert* conv = offset.GetConverter();
    const std::int64_t s0 = AbsStartTicks(offset, start);
    const std::int64_t len = length.GetTicks64(&start);
    const std::int64_t sn = Samples(conv, s0);
    const std::int64_t en = Samples(conv, s0 + len);
    if (endEdge)
        EndFades(sn, en, f0, f1, oldEnd, m_bFadeFollow, fadeIn, fadeOut);
    else
        StartFades(sn, en, f0, f1, oldStart, m_bFadeFollow, fadeIn, fadeOut);
}

// ---------------------------------------------------------------------------- feedback

void CCropTool::PublishEditState() {
    CClipEditPreview& preview = m_pView->GetEditPreview();
    for (int k = 0; k < 2; ++k)
        if (m_pStream[k])
            preview.Set(m_pStream[k], m_offset[k], m_start[k], m_length[k], m_fadeIn[k], m_fadeOut[k]);
    for (const CropFollower& f : m_followers)
        preview.Set(f.stream, f.offset, f.start, f.length, f.fadeIn, f.fadeOut);
    preview.SetPrimary(m_pStream[0]);
}

void CCropTool::UpdateAutoCrossfades() {
    if (!AutoCrossfadeOn() || m_nMode == kSlipContents || !IsAudio(m_pStream[0]))
        return;
    CClipEditPreview& preview = m_pView->GetEditPreview();
    const TrackViewFadeSettings& settings = GetTrackViewFadeSettings();
    if (m_nMode == kTrimBoundary) {
        ITimeConvert* conv = m_pStream[0]->GetConverter();
        const std::int32_t rate = conv ? conv->GetSampleRate() : 44100;
        // Ten milliseconds: 441 samples at 44100, 480 at 48000.
        std::int64_t l = std::llround(0.01 * rate);
        for (int k = 0; k < 2; ++k) {
            const std::int64_t len = preview.GetAbsEndSamples(m_pStream[k]) - preview.GetAbsStartSamples(m_pStream[k]);
            // If either clip is shorter than the overlap, the crossfade gets no length.
            if (len < l)
                l = 0;
        }
        preview.SetCrossfade(l, settings.crossfadeIn, settings.crossfadeOut, m_pStream[1], m_pStream[0]);
        m_pView->InvalidateClip(m_pStream[0]);
        m_pView->InvalidateClip(m_pStream[1]);
        return;
    }
    // The neighbours of the last step get their own fades back (their passive entries go), then
    // the crossfades of this step are worked out afresh.
    std::vector<CStream*> passive;
    // An entry that is no longer passive belongs to a clip that is dragged itself, whose values
    // PublishEditState has just set, so only passive ones are removed.
    for (CStream* s : m_previewPassives)
        if (preview.IsPassive(s)) {
            passive.push_back(s);
            preview.Remove(s);
        }
    m_previewPassives.clear();
    for (CStream* s : passive)
        m_pView->InvalidateClip(s);
    std::vector<CStream*> rights, lefts;
    std::vector<std::int32_t> fadeIns, fadeOuts;
    CStream* right = nullptr;
    CStream* left = nullptr;
    std::int32_t pin = 0, pout = 0;
    const bool startSide = m_nMode == kTrimStart || m_nMode == kTrimStartWithContents;
    preview.ComputeCrossfades(&rights, &lefts, &fadeIns, &fadeOuts, settings.crossfadeIn, settings.crossfadeOut, &right,
                              &left, nullptr, startSide ? 1 : 2, &pin, &pout, nullptr);
    CStream* neighbour = right ? right : left;
    // Kept from the first step that finds a neighbour. Commit sends its fades along only if it is
    // still passive in the preview by then.
    if (neighbour && !m_pXfadeNeighbour) {
        m_pXfadeNeighbour = neighbour;
        m_neighbourFadeIn = pin;
        m_neighbourFadeOut = pout;
    }
    // Recorded so that the next step can take these crossfades back and EndDrag can repaint the
    // clips.
    for (std::vector<CStream*>* list : {&rights, &lefts})
        for (CStream* s : *list)
            m_previewPassives.push_back(s);
    if (neighbour)
        m_previewPassives.push_back(neighbour);
    for (CStream* s : m_previewPassives)
        m_pView->InvalidateClip(s);
}

void CCropTool::InvalidateDragged() {
    // The band each clip moved through, widened by the handle's reach; the first step repaints
    // the whole width of the rows involved.
    RECT client{};
    m_pView->GetClientRect(&client);
    const auto band = [&](CStream* s, int xNew, int xOld) {
        auto* track = s ? dynamic_cast<CTrack*>(s->GetTrack()) : nullptr;
        if (!track)
            return;
        RECT r{};
        if (!m_pView->GetClipRect(m_pView->GetRowOfTrack(track->GetIndex()), s, &r))
            return;
        if (m_bNotMoved) {
            r.left = client.left;
            r.right = client.right;
            r.bottom += 1;
        } else {
            const int lo = std::min(xNew, xOld), hi = std::max(xNew, xOld);
            const int d = hi - lo;
            // The old position is the one at the press, so the band covers the whole drag so far.
            // For a clip shown from 50 to 100 and a drag from 100 to 130, d is 30 and the band
            // runs from 14 to 139.
            r.left = std::min<int>(r.left - d - 7, lo - 7) + 1;
            r.right = std::max<int>(r.right + d + 7, hi + 7) + 2;
            r.bottom += 1;
        }
        m_pView->InvalidateRect(&r, TRUE);
    };
    for (int k = 0; k < 2; ++k)
        if (m_pStream[k])
            band(m_pStream[k], m_xLast[k], m_xDown);
    for (const CropFollower& f : m_followers)
        band(f.stream, m_xLast[0], m_xDown);
    if (m_bFolderRow && m_rcFolderBar.right > m_rcFolderBar.left) {
        RECT r = m_rcFolderBar;
        r.left = client.left;
        r.right = client.right;
        m_pView->InvalidateRect(&r, TRUE);
    }
}

// ---------------------------------------------------------------------------- moves

BOOL CCropTool::OnMouseMove(CWnd* view, UINT flags, POINT point) {
    CMouseTool::OnMouseMove(view, flags, point);
    if (IsRecordingNow() || !m_pView || !m_pView->m_pRuler)
        return FALSE;
    ITimeRuler* ruler = m_pView->m_pRuler;
    const std::int64_t pointer = m_pView->GetFirstVisibleTime() + ruler->PixelToTime(point.x);
    // No drag is running: this only shows which edge could be grabbed, and returns TRUE only when
    // it has set a cursor.
    if (m_nMode == kNone) {
        if (::GetCapture())
            return FALSE;
        if (CropKeyDown(VK_MENU) && !CropKeyDown(VK_SHIFT))
            return FALSE;
        const PointClass c = ClassifyPoint(point.x, point.y);
        UINT cursor = 0;
        if (c.zone == 1 || c.zone == 3)
            cursor = CursorFor(c);
        else if (c.zone == 2 && CropKeyDown(VK_SHIFT) && CropKeyDown(VK_MENU) && c.stream && !c.stream->IsLoopEnabled())
            cursor = kCursorSlip;
        else if (c.zone == 0) {
            CStream* a = nullptr;
            CStream* b = nullptr;
            if (FindBoundaryPair(point.x, point.y, &a, &b))
                cursor = kCursorBoundary;
        }
        if (!cursor)
            return FALSE;
        ::SetCursor(CropCursor(cursor));
        ShowTimeTip(std::max<std::int64_t>(pointer, 0));
        return TRUE;
    }
    // A press has to move at least 2 pixels before it counts as a drag. After that m_bNotMoved is
    // off, so the pointer can return to the press position and still be followed.
    if (m_bNotMoved && std::abs(point.x - m_xDown) < 2)
        return TRUE;
    std::int64_t shown = pointer;
    switch (m_nMode) {
        case kTrimEnd: {
            const std::int64_t t = DragTime(point.x, m_edgeTimeDown);
            DragEnd(point.x, t, 0);
            shown = t;
            break;
        }
        case kTrimStart: {
            const std::int64_t t = DragTime(point.x, m_edgeTimeDown);
            DragStart(point.x, t, 0);
            shown = t;
            break;
        }
        case kTrimBoundary: {
            std::int64_t t = DragTime(point.x, m_edgeTimeDown);
            std::int64_t t0 = t, t1 = t;
            if (IsAudio(m_pStream[0]) && AutoCrossfadeOn()) {
                // The two clips overlap by 10 ms about the pointer: the earlier clip ends half of
                // it later (the odd sample included), the later one starts the rest earlier.
                ITimeConvert* conv = m_pStream[0]->GetConverter();
                const std::int64_t overlap = std::llround(0.01 * (conv ? conv->GetSampleRate() : 44100));
                // At 44100 the overlap is 441, split into 221 and 220. With the pointer at sample
                // 10000, the earlier clip ends at 10221 and the later one starts at 9780.
                const std::int64_t later = (overlap + 1) / 2;
                const std::int64_t at = Samples(conv, t);
                CXTime a(conv, std::int64_t{0}), b(conv, std::int64_t{0});
                a.SetSamples(at + later, 0);
                a.MakeTicks();
                b.SetSamples(std::max<std::int64_t>(at - (overlap - later), 0), 0);
                b.MakeTicks();
                t0 = a.GetTicks64();
                t1 = b.GetTicks64();
            }
            const std::int64_t origin = m_pView->GetFirstVisibleTime();
            // Each edge lies a little off the pointer, so its own pixel is worked out for m_xLast,
            // from which InvalidateDragged takes its band.
            DragEnd(ruler->TimeToPixel16(t0 - origin), t0, 0);
            DragStart(ruler->TimeToPixel16(t1 - origin), t1, 1);
            shown = t1;
            break;
        }
        case kSlipContents:
            if (m_pStream[0]->IsLoopEnabled())
                return FALSE;
            DragSlip(point.x);
            break;
        case kTrimEndWithContents:
        case kTrimStartWithContents: {
            if (m_pStream[0]->IsLoopEnabled())
                return FALSE;
            const std::int64_t t = DragTime(point.x, m_edgeTimeDown);
            if (m_nMode == kTrimEndWithContents)
                DragEndWithContents(t);
            else
                DragStartWithContents(t);
            m_xLast[0] = point.x;
            shown = t;
            break;
        }
        default:
            return FALSE;
    }
    // The order matters: the crossfades are computed from the preview that PublishEditState has
    // just filled, and the repaint comes once both are in place.
    PublishEditState();
    UpdateAutoCrossfades();
    InvalidateDragged();
    m_pView->AutoScroll(view, point, TRUE, FALSE, 0);
    // Turned off only after InvalidateDragged, which uses it to repaint whole rows on the first
    // step.
    m_bNotMoved = FALSE;
    ShowTimeTip(std::max<std::int64_t>(shown, 0));
    return TRUE;
}

// ---------------------------------------------------------------------------- release

BOOL CCropTool::Commit() {
    if (::GetCapture() == (m_pView ? m_pView->GetSafeHwnd() : nullptr))
        ::ReleaseCapture();
    CClipEditPreview& preview = m_pView->GetEditPreview();
    // The fades as the preview holds them (crossfades included), then the preview goes: from here
    // on the clips show their real values until the command changes them.
    for (int k = 0; k < 2; ++k)
        if (m_pStream[k])
            preview.GetFadeLengths(m_pStream[k], &m_fadeIn[k], &m_fadeOut[k]);
    for (CropFollower& f : m_followers)
        preview.GetFadeLengths(f.stream, &f.fadeIn, &f.fadeOut);
    // A neighbour whose fades only the crossfade changed: its new fades travel with the grabbed
    // clip's request. One that is dragged itself carries its own fades in its own request.
    CStream* neighbour = nullptr;
    std::int32_t neighbourIn = 0, neighbourOut = 0;
    if (m_pXfadeNeighbour && preview.IsPassive(m_pXfadeNeighbour)) {
        neighbour = m_pXfadeNeighbour;
        preview.GetFadeLengths(neighbour, &neighbourIn, &neighbourOut);
    }
    // The curve kinds the automatic crossfades proposed go into the same undo step as the edges.
    std::vector<CStream*> curved;
    std::vector<commands::FadeCurveRecord> curves;
    // Collects each stream once, and only if it has proposed curves. The two lists run in
    // parallel: curves[i] belongs to curved[i].
    const auto proposed = [&](CStream* s) {
        if (!s || !preview.HasProposedCurves(s) ||
            std::find(curved.begin(), curved.end(), s) != curved.end())
            return;
        std::int32_t in = CClip::kCurveDefault, out = CClip::kCurveDefault;
        preview.GetFadeCurves(s, &in, &out);
        curved.push_back(s);
        curves.push_back({in, out, CClip::kCurveDefault, CClip::kCurveDefault});
    };
    proposed(m_pStream[0]);
    proposed(m_pStream[1]);
    for (const CropFollower& f : m_followers)
        proposed(f.stream);
    proposed(neighbour);
    preview.Clear();
    m_previewPassives.clear();
    IProjectDocument* doc = m_pView->GetProjectDocument();
    // The item stores the addresses of the times, not copies. The arguments therefore have to be
    // members or followers taken by reference, and must stay unchanged until the command has been
    // built.
    const auto request = [](const CXTime& o, const CXTime& s, const CXTime& l, std::int32_t in, std::int32_t out,
                            CStream* stream) {
        commands::CROP_ITEM item;
        item.Edge.NewOffset = &o;
        item.Edge.NewStart = &s;
        item.Edge.NewLength = &l;
        item.Edge.FadeIn = in;
        item.Edge.FadeOut = out;
        item.Stream = stream;
        return item;
    };
    BOOL ok = TRUE;
    if (m_nMode == kTrimBoundary) {
        auto* group = new CUndoComposite(kStrBoundaryStep);
        for (int k = 0; k < 2 && ok; ++k) {
            std::vector<commands::CROP_ITEM> items{
                request(m_offset[k], m_start[k], m_length[k], m_fadeIn[k], m_fadeOut[k], m_pStream[k])};
            commands::CCmdCropStream* cmd = commands::CCmdCropStream::Build(doc, items, this);
            // A command that the group did not take is still owned here, so it is undone and
            // deleted by hand; those added earlier are undone by the group's Rollback.
            if (!cmd || !cmd->IsDone() || !group->Add(cmd)) {
                if (cmd) {
                    cmd->Undo();
                    delete cmd;
                }
                ok = FALSE;
            }
        }
        if (ok && !curved.empty()) {
            auto* cmd = new commands::CCmdSetFadeCurve(doc, curved, {});
            const BOOL applied = cmd->Apply(curves);
            if (!applied || !group->Add(cmd)) {
                if (applied)
                    cmd->Undo();
                delete cmd;
                ok = FALSE;
            }
        }
        CUndoHistory* history = doc ? doc->GetUndoHistory() : nullptr;
        // A successful Push hands the group over to the history, so the pointer is dropped. In the
        // other case everything already applied is rolled back and the group deleted here.
        if (ok && history && history->Push(group)) {
            group = nullptr;
        } else {
            ok = FALSE;
            group->Rollback();
            delete group;
        }
    } else {
        const bool withContents = m_nMode == kTrimStartWithContents || m_nMode == kTrimEndWithContents;
        if (withContents && m_pStream[0]->IsLoopEnabled())
            return TRUE;
        std::vector<commands::CROP_ITEM> items;
        for (const CropFollower& f : m_followers) {
            if (withContents && f.stream->IsLoopEnabled())
                continue;
            items.push_back(request(f.offset, f.start, f.length, f.fadeIn, f.fadeOut, f.stream));
        }
        // The grabbed clip goes in last so that items.back() below is its item, the one that
        // carries the neighbour's fades.
        items.push_back(request(m_offset[0], m_start[0], m_length[0], m_fadeIn[0], m_fadeOut[0], m_pStream[0]));
        if (neighbour) {
            items.back().Edge.Partner = neighbour;
            items.back().Edge.PartnerFadeIn = neighbourIn;
            items.back().Edge.PartnerFadeOut = neighbourOut;
        }
        if (curved.empty()) {
            ok = commands::CCmdCropStream::Run(doc, items, this);
        } else {
            // With curves to set, the crop and the curve change are made in this order and run as
            // one undo step. The makers capture the local lists by reference, so they must not be
            // kept beyond this call.
            const std::vector<std::function<CUndoAction*()>> makers{
                [&]() -> CUndoAction* { return commands::CCmdCropStream::Build(doc, items, this); },
                [&]() -> CUndoAction* {
                    auto cmd = std::make_unique<commands::CCmdSetFadeCurve>(doc, curved, std::vector<CStream*>{});
                    // The command is handed over only if it applied; otherwise the unique_ptr
                    // deletes it and null reports the failure.
                    return cmd->Apply(curves) ? cmd.release() : nullptr;
                }};
            ok = clips_tools::RunAsOneStep(doc, commands::kStrClipEdges, makers);
        }
    }
    if (!ok)
        if (CQuorvaneApp* app = GetQuorvaneApp())
            app->ShowMessageById(kStrFailed, 0);
    return ok;
}

void CCropTool::OnLButtonUp(CWnd* view, UINT flags, POINT point) {
    CMouseTool::OnLButtonUp(view, flags, point);
    m_bLastCommitted = FALSE;
    if (m_nMode == kNone)
        return;
    if (m_bNotMoved) {
        // A click without movement commits nothing.
        EndDrag();
        return;
    }
    Commit();
    m_bLastCommitted = TRUE;
    // The clips are repainted before the pointers and followers are cleared, as nothing records
    // them afterwards.
    for (int k = 0; k < 2; ++k)
        if (m_pStream[k])
            m_pView->InvalidateClip(m_pStream[k]);
    for (const CropFollower& f : m_followers)
        m_pView->InvalidateClip(f.stream);
    m_nMode = kNone;
    m_bNotMoved = FALSE;
    m_pStream[0] = m_pStream[1] = nullptr;
    m_followers.clear();
    m_pXfadeNeighbour = nullptr;
}

// Ends the gesture without an edit, for a cancel or for a click that did not move. As the moves
// wrote only to the preview, clearing it is enough to bring the old values back.
void CCropTool::EndDrag() {
    if (m_pView && ::GetCapture() == m_pView->GetSafeHwnd())
        ::ReleaseCapture();
    if (m_pView) {
        CClipEditPreview& preview = m_pView->GetEditPreview();
        // Every clip the gesture showed differently is repainted as it really is.
        std::vector<CStream*> shown{m_pStream[0], m_pStream[1]};
        for (const CropFollower& f : m_followers)
            shown.push_back(f.stream);
        for (CStream* s : m_previewPassives)
            shown.push_back(s);
        // Has to run before the stream pointers and followers are reset, because it finds the area
        // to repaint through them.
        InvalidateDragged();
        preview.Clear();
        for (CStream* s : shown)
            if (s)
                m_pView->InvalidateClip(s);
    }
    m_previewPassives.clear();
    m_pXfadeNeighbour = nullptr;
    m_pStream[0] = m_pStream[1] = nullptr;
    m_nMode = kNone;
    m_bNotMoved = FALSE;
    m_followers.clear();
}

// The base class is told even when no drag is running; only the tool's own clean-up depends on the
// mode.
void CCropTool::CancelDrag(CWnd* view) {
    if (m_nMode != kNone)
        EndDrag();
    CMouseTool::CancelDrag(view);
}

BOOL CCropTool::OnKeyDown(CWnd* view, UINT nChar, UINT, UINT) {
    if (nChar != VK_ESCAPE)
        return FALSE;
    CancelDrag(view);
    return TRUE;
}

// Called when the document reports a deleted stream. The drag holds raw pointers, so losing the
// grabbed clip, the second boundary clip or a single follower ends the whole gesture.
void CCropTool::OnStreamDeleted(CWnd* view, CStream* stream) {
    if (m_nMode == kNone || !stream)
        return;
    bool ours = stream == m_pStream[0] || stream == m_pStream[1];
    for (const CropFollower& f : m_followers)
        ours = ours || f.stream == stream;
    if (ours)
        CancelDrag(view);
}
