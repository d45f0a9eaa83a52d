/*
 * Turns mouse input in the clips pane into fade edits. A press hit-tests the handles and fills the
 * target list; moves write provisional lengths into the pane's edit preview; the release reads
 * them back from there and hands them to one undoable command, while a cancel just drops the
 * preview entries. A context menu fills the same target list, so a curve command that arrives
 * later acts on the clips picked when the menu opened. The target list and the drag mode carry the
 * state between calls, and a curve command without targets does nothing.
 */
#include "ui/views/clips/fade_tool.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

#include "interfaces/project_document.h"
#include "interfaces/time_ruler.h"
#include "model/seq/track.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/menu.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "platform/ui/wnd.h"
#include "ui/commands/clip_fades.h"
#include "ui/commands/selection.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/fade_settings.h"
#include "ui/views/clips/clips_tools_common.h"
#include "ui/views/clips/clips_view.h"

namespace {

HCURSOR FadeCursor(UINT id) { return ::LoadCursorW(nullptr, MAKEINTRESOURCEW(id)); }

// GetKeyState sets the high bit of its SHORT while the key is down, so a pressed key reads as
// negative; the toggle bit at the low end does not matter here.
bool KeyIsDown(int vk) { return ::GetKeyState(vk) < 0; }

// Both outputs get the default first, so a null stream or a stream without a clip yields
// kCurveDefault on both sides.
void Curves(CStream* s, std::int32_t* in, std::int32_t* out) {
    *in = *out = CClip::kCurveDefault;
    if (CClip* c = s ? s->GetClipPtr() : nullptr)
        c->GetFadeCurves(in, out);
}

// Goes through the stream's own converter, so the same tick position is turned into samples
// separately for each target clip.
std::int64_t SamplesAt(CStream* s, std::int64_t ticks) {
    return CXTime(s->GetConverter(), ticks).GetSamples(nullptr, 0);
}

// The fade-curve command of a (kind, side) pair and back: side 1 is the fade-out.
struct FadeCommand {
    UINT id;
    std::int32_t kind;
    BOOL fadeOut;
};
// The ids follow no formula: kind -2 is 33719 for the fade-out but 33722 for the fade-in, so both
// directions of the mapping search this table.
constexpr FadeCommand kFadeCommands[] = {{33717, 1, TRUE},  {33718, 1, FALSE}, {33719, -2, TRUE},
                                         {33720, 2, FALSE}, {33721, 2, TRUE},  {33722, -2, FALSE}};
struct CrossfadeCommand {
    UINT id;
    std::int32_t fadeOutKind;
    std::int32_t fadeInKind;
};
// Holds each of the nine pairs of the kinds 1, 2 and -2 once, so for these kinds the search in
// CrossfadeCommandFor finds an entry.
constexpr CrossfadeCommand kCrossfadeCommands[] = {{33723, 2, 2},  {33724, -2, -2}, {33725, 1, 1},
                                                   {33726, -2, 2}, {33727, 2, -2},  {33728, 1, 2},
                                                   {33729, 1, -2}, {33730, -2, 1},  {33731, 2, 1}};

}  // namespace

CFadeTool::CFadeTool(CQuorvaneDoc* doc, CClipsView* view)
    : CMouseTool(kFadeTool, nullptr, doc, view), m_pClipsView(view) {}

CFadeTool::~CFadeTool() = default;

UINT CFadeTool::FadeCommandFor(std::int32_t kind, BOOL fadeOut) {
    // BOOL is an int in which any nonzero value is true, so both sides are reduced to bool before
    // they are compared. Kind 2 with a fade-out gives 33721.
    for (const FadeCommand& c : kFadeCommands)
        if (c.kind == kind && (c.fadeOut ? true : false) == (fadeOut ? true : false))
            return c.id;
    // A kind that is not in the table marks the entry of kind 1 on the requested side.
    return fadeOut ? 33717 : 33718;
}

UINT CFadeTool::CrossfadeCommandFor(std::int32_t fadeOutKind, std::int32_t fadeInKind) {
    // The order of the two kinds counts: (1, 2) gives 33728, while (2, 1) gives 33731.
    for (const CrossfadeCommand& c : kCrossfadeCommands)
        if (c.fadeOutKind == fadeOutKind && c.fadeInKind == fadeInKind)
            return c.id;
    // An unknown pair falls back to the entry for kind 1 on both sides.
    return 33725;
}

// ---------------------------------------------------------------------------- hit tests

BOOL CFadeTool::HitHandle(int x, int y, int* row, CStream** stream, bool fadeOut) {
    *row = -1;
    *stream = nullptr;
    CClipsView* pane = m_pClipsView;
    if (!pane || !pane->m_pRuler)
        return FALSE;
    int r = -1, lane = 0;
    if (pane->HitTestRow(y, &r, &lane, nullptr) != 0 || r < 0 || r >= pane->GetRowCount())
        return FALSE;
    BOOL folder = FALSE;
    const std::int32_t id = pane->GetRowTrackId(r, &folder);
    if (folder || id == -1)
        return FALSE;
    CStream* s = nullptr;
    if (!pane->FindClipNearX(x, id, &s, lane, CStream::kClassAutomation, CClipsView::kFilterExcept, FALSE, 6) || !s)
        return FALSE;
    *row = r;
    *stream = s;
    // Row and stream are already filled at this point, before the handle itself is tested, so a
    // caller may rely on them only when the result is TRUE.
    RECT rect{};
    if (!pane->GetClipRect(r, s, &rect))
        return FALSE;
    // The width is 6 pixels from a clip width of 18 upwards and shrinks below that: 12 pixels give
    // (12 - 6) / 2 = 3. At 7 pixels or less it is zero or negative, and then no x can pass the
    // test at the end.
    const int handle = HandleWidth(rect.right - rect.left);
    CClipEditPreview& preview = pane->GetEditPreview();
    std::int64_t inEnd = 0, outStart = 0;
    // Both values are absolute sample positions on the same scale as the clip's start and end. A
    // missing fade-in shows as inEnd not past the start, a missing fade-out as outStart not before
    // the end.
    preview.GetFadeRange(s, &inEnd, &outStart);
    const std::int64_t start = preview.GetAbsStartSamples(s);
    const std::int64_t end = preview.GetAbsEndSamples(s);
    const std::int64_t origin = pane->GetFirstVisibleTime();
    ITimeRuler* ruler = pane->m_pRuler;
    // The ruler works in ticks relative to the first visible time, so a sample position is
    // converted to ticks and shifted by that origin before it becomes a pixel.
    const auto xOfSamples = [&](std::int64_t samples) {
        CXTime t(s->GetConverter(), std::int64_t{0});
        t.SetSamples(samples, 0);
        t.MakeTicks();
        return ruler->TimeToPixel16(t.GetTicks64() - origin);
    };
    int left = 0, right = 0;
    if (!fadeOut) {
        if (outStart <= start)
            return FALSE;  // the fade-out fills the clip: no fade-in handle
        const int e = xOfSamples(inEnd);
        const int w = e - xOfSamples(start);
        // The handle lies inside the fade and ends where the fade ends. A 40 pixel fade ending at
        // x = 140 with a 6 pixel handle is grabbed from 134 to 139. A fade of 2 pixels is narrower
        // than the handle, so the handle begins at the clip's start instead and covers 138 to 143.
        left = w < handle ? e - w : e - handle;
        right = left + handle;
    } else {
        // The mirror case: a fade-in that reaches the clip's end leaves no fade-out handle.
        if (inEnd >= end)
            return FALSE;
        const int b = xOfSamples(outStart);
        const int w = xOfSamples(end) - b;
        // The handle begins where the fade-out begins. If the fade is narrower than the handle,
        // the right edge is held at the clip's end: a start at 200 and a width of 2 give a handle
        // from 196 to 201.
        right = w < handle ? b + w : b + handle;
        left = right - handle;
    }
    int top = rect.top;
    const int bottom = rect.bottom;
    // A fade that does not exist yet is grabbed in the clip's top quarter only.
    const bool none = fadeOut ? outStart >= end : inEnd <= start;
    if (none)
        top = rect.top;
    // For a clip from y = 20 to y = 60 without this fade the limit is 20 + 40 / 4 = 30, so rows 20
    // to 29 count. Once the fade exists, the full height does.
    const int limit = none ? rect.top + (rect.bottom - rect.top) / 4 : bottom;
    const bool inside = x >= left && x < right && y >= top && y < limit;
    // Other stream classes can come back from the lookup by position, so the handle counts only on
    // an audio clip.
    return inside && s->GetStreamClass() == CStream::kClassAudio ? TRUE : FALSE;
}

BOOL CFadeTool::HitFadeInHandle(int x, int y, int* row, CStream** stream) { return HitHandle(x, y, row, stream, false); }

BOOL CFadeTool::HitFadeOutHandle(int x, int y, int* row, CStream** stream) { return HitHandle(x, y, row, stream, true); }

// Unlike HitHandle, this fills the outputs only after every test has passed; on FALSE the row
// stays -1 and both clips null.
BOOL CFadeTool::HitCrossfade(int x, int y, int* row, CStream** left, CStream** right) {
    *left = *right = nullptr;
    *row = -1;
    CClipsView* pane = m_pClipsView;
    int r = -1, lane = 0;
    if (!pane || pane->HitTestRow(y, &r, &lane, nullptr) != 0 || r < 0 || r >= pane->GetRowCount())
        return FALSE;
    BOOL folder = FALSE;
    const std::int32_t id = pane->GetRowTrackId(r, &folder);
    if (folder || id == -1)
        return FALSE;
    CStream* a = nullptr;
    CStream* b = nullptr;
    if (!pane->FindCrossfadePair(x, id, lane, &a, &b) || !a || !b)
        return FALSE;
    RECT ra{}, rb{};
    pane->GetClipRect(r, a, &ra);
    pane->GetClipRect(r, b, &rb);
    RECT both{};
    // IntersectRect fails for rectangles that share no area, so two clips that merely touch edge
    // to edge are not a crossfade.
    if (!::IntersectRect(&both, &ra, &rb))
        return FALSE;
    if (!(x >= both.left && x < both.right && y >= both.top && y < both.bottom))
        return FALSE;
    *row = r;
    *left = a;
    *right = b;
    return TRUE;
}

// Extends the edit to the other selected audio clips, but only if the clicked clip is itself
// selected; clicking an unselected clip edits that one alone. The caller must already have stored
// the clicked clip, because it is skipped here.
void CFadeTool::AddSelectedTargets(const FadeTarget& target, BOOL crossfade) {
    IProjectDocument* doc = m_pClipsView ? m_pClipsView->GetProjectDocument() : nullptr;
    auto* selection = doc ? dynamic_cast<CTrkEvtSelection*>(doc->GetSelection()) : nullptr;
    if (crossfade || !selection || selection->IsEmpty())
        return;
    bool targetSelected = false;
    // Candidates are held back until the whole selection has been walked, since the clicked clip
    // may come last and only then is it known whether the others belong to the edit.
    std::vector<FadeTarget> candidates;
    for (CStream* s : selection->GetStreams()) {
        // The clicked clip only sets the flag. Adding it again would put it into the target list
        // twice, and so into the command's stream list too.
        if (s == target.stream || (target.partner && s == target.partner)) {
            targetSelected = true;
            continue;
        }
        if (!selection->HasSelectedEvents(s) || s->GetStreamClass() != CStream::kClassAudio)
            continue;
        FadeTarget t;
        t.stream = s;
        // The lengths before the edit are kept with each target, so every clip changes from its
        // own starting point. Without a clip both stay zero.
        if (CClip* c = s->GetClipPtr())
            c->GetFades(&t.fadeIn, &t.fadeOut);
        candidates.push_back(t);
    }
    if (targetSelected)
        m_targets.insert(m_targets.end(), candidates.begin(), candidates.end());
}

// ---------------------------------------------------------------------------- drag

BOOL CFadeTool::OnLButtonDown(CWnd* view, UINT flags, POINT point) {
    m_targets.clear();
    if (m_nDrag) {
        m_nDrag = 0;
        return FALSE;
    }
    // The mode is read once at the press, so pressing or letting go of Shift later does not change
    // a running drag. Alt held together with Shift turns the relative mode off.
    m_bRelative = KeyIsDown(VK_SHIFT) && !KeyIsDown(VK_MENU) ? TRUE : FALSE;
    int row = -1;
    CStream* s = nullptr;
    // The fade-out is tried before the fade-in, so it wins where the two handles overlap.
    // OnMouseMove and OnContextMenu use the same order, which keeps the cursor in step with what a
    // press would take.
    if (HitFadeOutHandle(point.x, point.y, &row, &s)) {
        ::SetCursor(FadeCursor(kCursorFadeOut));
        // The drag mode is 2 for a fade-out, 1 for a fade-in and 0 when no drag runs.
        m_nDrag = 2;
    } else if (HitFadeInHandle(point.x, point.y, &row, &s)) {
        ::SetCursor(FadeCursor(kCursorFadeIn));
        m_nDrag = 1;
    } else {
        ::SetCursor(::LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_ARROW)));
        m_targets.clear();
        return FALSE;
    }
    FadeTarget target;
    target.stream = s;
    if (CClip* c = s->GetClipPtr())
        c->GetFades(&target.fadeIn, &target.fadeOut);
    m_targets.push_back(target);
    m_tOriginAtPress = m_pClipsView->GetFirstVisibleTime();
    m_bUnmoved = TRUE;
    m_xPress = point.x;
    // The press is kept as an absolute time, origin plus ruler offset, so that scrolling during
    // the drag does not move the point from which relative changes are measured.
    m_tPress = m_tDrag = m_tOriginAtPress + m_pClipsView->m_pRuler->PixelToTime(point.x);
    AddSelectedTargets(target, FALSE);
    if (view && view->GetSafeHwnd()) {
        // The pane takes the keys while the drag lasts, so that Escape reaches the tool.
        ::SetFocus(view->GetSafeHwnd());
        ::SetCapture(view->GetSafeHwnd());
    }
    CMouseTool::OnLButtonDown(view, flags, point);
    return TRUE;
}

BOOL CFadeTool::OnMouseMove(CWnd* view, UINT flags, POINT point) {
    CMouseTool::OnMouseMove(view, flags, point);
    if (!m_pClipsView || !m_pClipsView->m_pRuler)
        return FALSE;
    ITimeRuler* ruler = m_pClipsView->m_pRuler;
    if (!m_nDrag) {
        // While some window holds the capture, or Alt is down, the cursor is left to others.
        if (::GetCapture() || KeyIsDown(VK_MENU))
            return FALSE;
        int row = -1;
        CStream* s = nullptr;
        if (HitFadeOutHandle(point.x, point.y, &row, &s)) {
            ::SetCursor(FadeCursor(kCursorFadeOut));
            return TRUE;
        }
        if (HitFadeInHandle(point.x, point.y, &row, &s)) {
            ::SetCursor(FadeCursor(kCursorFadeIn));
            return TRUE;
        }
        return FALSE;
    }
    // Moves of less than 2 pixels still count as a click: after a press at 100, 101 is ignored and
    // 102 starts the change. From then on the flag stays off, so even a return to the press point
    // updates the fade.
    if (m_bUnmoved && std::abs(point.x - m_xPress) < 2)
        return TRUE;
    m_bUnmoved = FALSE;
    std::int64_t t = m_pClipsView->GetFirstVisibleTime() + ruler->PixelToTime(point.x);
    if (t >= 0) {
        // Only a ruler that offers snapping changes the time. The difference of two neighbouring
        // pixels tells it how many ticks one pixel covers at the current zoom.
        if (auto* snap = dynamic_cast<IDragSnapRuler*>(ruler))
            t = snap->SnapDragTime(t, ruler->PixelToTime(1) - ruler->PixelToTime(0), 5);
    } else {
        // A pointer left of time zero is held at zero and not snapped.
        t = 0;
    }
    m_tDrag = t;
    CClipEditPreview& preview = m_pClipsView->GetEditPreview();
    for (const FadeTarget& target : m_targets) {
        CStream* s = target.stream;
        // The difference is positive when the pointer has moved left, which lengthens a fade-out
        // and shortens a fade-in. With d = 1000, a fade-out of 500 samples becomes 1500, while a
        // fade-in of 500 would become -500 and is held at 0.
        const std::int64_t d = SamplesAt(s, m_tPress) - SamplesAt(s, m_tDrag);
        const std::int64_t start = s->GetAbsStart().GetSamples(nullptr, 0);
        const std::int64_t end = s->GetAbsEnd().GetSamples(nullptr, 0);
        const std::int64_t at = SamplesAt(s, m_tDrag);
        std::int32_t in = target.fadeIn, out = target.fadeOut;
        // Starts from the lengths in the preview, so when the absolute mode rejects a pointer
        // position below, the clip keeps the last length that was accepted.
        preview.GetFadeLengths(s, &in, &out);
        if (m_nDrag == 2) {
            // In absolute mode the fade-out runs from the pointer to the clip's end and may not
            // reach into the fade-in. For a clip from 1000 to 9000 with a fade-in of 2000, a
            // pointer at 7000 gives 2000, while one at 2500 lies before 3000 and is ignored.
            if (m_bRelative)
                out = static_cast<std::int32_t>(std::max<std::int64_t>(target.fadeOut + d, 0));
            else if (at <= end && at >= start + target.fadeIn)
                out = static_cast<std::int32_t>(end - at);
            in = target.fadeIn;
        } else {
            // The same rule mirrored: the fade-in runs from the clip's start to the pointer, which
            // may not pass the start of the fade-out.
            if (m_bRelative)
                in = static_cast<std::int32_t>(std::max<std::int64_t>(target.fadeIn - d, 0));
            else if (at >= start && at <= end - target.fadeOut)
                in = static_cast<std::int32_t>(at - start);
            out = target.fadeOut;
        }
        // Shown through the preview: the clip itself changes only when the drag is committed.
        preview.Set(s, s->GetAbsOffset(), s->GetStart(), s->GetLength(), in, out);
        m_pClipsView->InvalidateClip(s);
    }
    ShowTimeTip(m_tDrag);
    m_pClipsView->AutoScroll(view, point, TRUE, FALSE, 0);
    return TRUE;
}

void CFadeTool::OnLButtonUp(CWnd* view, UINT flags, POINT point) {
    CMouseTool::OnLButtonUp(view, flags, point);
    if (!m_nDrag)
        return;
    // The mode is copied and reset before the capture goes, because ReleaseCapture sends
    // WM_CAPTURECHANGED at once and a handler for it should find no drag running.
    const std::int32_t drag = m_nDrag;
    m_nDrag = 0;
    if (::GetCapture() == (view ? view->GetSafeHwnd() : nullptr))
        ::ReleaseCapture();
    CClipEditPreview& preview = m_pClipsView->GetEditPreview();
    if (m_bUnmoved) {
        preview.Clear();
        return;  // a click: nothing changed
    }
    std::vector<CStream*> streams, curved;
    std::vector<std::int32_t> ins, outs;
    std::vector<commands::FadeCurveRecord> curves;
    const TrackViewFadeSettings& settings = GetTrackViewFadeSettings();
    for (const FadeTarget& target : m_targets) {
        std::int32_t in = target.fadeIn, out = target.fadeOut;
        // The preview holds the result of the last move, so the commit takes its lengths from
        // there and does not use the release point.
        preview.GetFadeLengths(target.stream, &in, &out);
        // A clip's first fade takes the default curve of its side, written by the same undo
        // step as the lengths, so that undo takes it back and a failed step leaves it as it was.
        const bool firstIn = drag == 1 && target.fadeIn == 0 && in > 0;
        const bool firstOut = drag == 2 && target.fadeOut == 0 && out > 0;
        if (firstIn || firstOut) {
            std::int32_t inCurve = 1, outCurve = 1;
            // A record carries the curves of both sides, so the side that is not new is written
            // back with its present curve. Only the new side takes the setting.
            Curves(target.stream, &inCurve, &outCurve);
            curved.push_back(target.stream);
            // The last two values belong to the right-hand clip of a crossfade; here the command
            // gets no such clips.
            curves.push_back({firstIn ? settings.fadeIn : inCurve, firstOut ? settings.fadeOut : outCurve, 1, 1});
        }
        streams.push_back(target.stream);
        ins.push_back(in);
        outs.push_back(out);
    }
    // Has to follow the loop above, which still reads the lengths from the preview.
    preview.Clear();
    for (CStream* s : streams)
        m_pClipsView->InvalidateClip(s);
    IProjectDocument* doc = m_pClipsView->GetProjectDocument();
    BOOL ok = FALSE;
    if (curved.empty()) {
        ok = commands::RunClipFadeLengths(doc, streams, ins, outs);
    } else {
        // Each maker returns null if its action fails, and the unique_ptr then deletes the action;
        // on success release() passes ownership on. The makers refer to local vectors, so they
        // must run before this method returns.
        const std::vector<std::function<CUndoAction*()>> makers{
            [&]() -> CUndoAction* {
                auto cmd = std::make_unique<commands::CCmdSetFadeCurve>(doc, curved, std::vector<CStream*>{});
                return cmd->Apply(curves) ? cmd.release() : nullptr;
            },
            [&]() -> CUndoAction* {
                auto cmd = std::make_unique<commands::CCmdFadeStream>(doc, streams);
                return cmd->Execute(ins, outs) ? cmd.release() : nullptr;
            }};
        ok = clips_tools::RunAsOneStep(doc, commands::kStrClipFades, makers);
    }
    if (!ok)
        if (CQuorvaneApp* app = GetQuorvaneApp())
            app->ShowMessageById(kStrFailed, 0);
}

// Dropping the preview entries is enough to put the fades back, because the clips were not touched
// during the drag.
void CFadeTool::RestoreTargets() {
    CClipEditPreview& preview = m_pClipsView->GetEditPreview();
    for (const FadeTarget& target : m_targets) {
        preview.Remove(target.stream);
        m_pClipsView->InvalidateClip(target.stream);
    }
}

// Works without a drag as well: it then only forgets the targets, so that a curve command arriving
// later finds none.
void CFadeTool::CancelDrag(CWnd* view) {
    if (m_nDrag) {
        if (::GetCapture() == (view ? view->GetSafeHwnd() : nullptr))
            ::ReleaseCapture();
        m_nDrag = 0;
        RestoreTargets();
    }
    // Must come after RestoreTargets, which walks this list.
    m_targets.clear();
    CMouseTool::CancelDrag(view);
}

// Escape is consumed even when no drag is running.
BOOL CFadeTool::OnKeyDown(CWnd* view, UINT nChar, UINT, UINT) {
    if (nChar != VK_ESCAPE)
        return FALSE;
    CancelDrag(view);
    return TRUE;
}

// The targets are plain pointers to streams, so one affected clip drops the whole list, whether it
// came from a drag or from a menu.
void CFadeTool::CancelIfTarget(CWnd* view, CStream* stream) {
    for (const FadeTarget& t : m_targets)
        if (t.stream == stream || t.partner == stream) {
            CancelDrag(view);
            // Leaving at once is required: CancelDrag has emptied the vector that this loop
            // iterates over.
            return;
        }
}

// ---------------------------------------------------------------------------- curve menus

void CFadeTool::ShowCurveMenu(int submenu, UINT marked, POINT screen) {
    // Stored before the menu is loaded, so the two getters report the request even if loading
    // fails.
    m_nLastMenu = submenu;
    m_nLastMarked = marked;
    HMENU menu = ::LoadMenuW(nullptr, MAKEINTRESOURCEW(kMenu));
    if (!menu)
        return;
    HMENU top = ::GetSubMenu(menu, 0);
    HMENU popup = top ? ::GetSubMenu(top, submenu) : nullptr;
    if (popup) {
        ::CheckMenuItem(popup, marked, MF_BYCOMMAND | MF_CHECKED);
        // Without TPM_RETURNCMD the choice reaches the owner window as a WM_COMMAND message, so
        // the targets have to outlive this call.
        CWnd* main = AfxGetMainWnd();
        HWND owner = main ? main->GetSafeHwnd() : m_pClipsView->GetSafeHwnd();
        ::TrackPopupMenu(popup, TPM_RIGHTBUTTON, screen.x, screen.y, 0, owner, nullptr);
    }
    ::DestroyMenu(menu);
}

BOOL CFadeTool::OnContextMenu(CWnd* view, POINT point) {
    // The point arrives in screen coordinates. The hit tests need client coordinates, while the
    // popup is placed with the original point.
    POINT client = point;
    if (view && view->GetSafeHwnd())
        ::ScreenToClient(view->GetSafeHwnd(), &client);
    // Forgets the targets of an earlier drag or menu, so that after a click beside all fades the
    // list is empty.
    m_targets.clear();
    m_nLastMenu = -1;
    int row = -1;
    CStream* s = nullptr;
    const bool out = HitFadeOutHandle(client.x, client.y, &row, &s) ? true : false;
    if (out || HitFadeInHandle(client.x, client.y, &row, &s)) {
        FadeTarget target;
        target.stream = s;
        if (CClip* c = s->GetClipPtr())
            c->GetFades(&target.fadeIn, &target.fadeOut);
        m_targets.push_back(target);
        AddSelectedTargets(target, FALSE);
        std::int32_t inCurve = 1, outCurve = 1;
        Curves(s, &inCurve, &outCurve);
        // The mark shows the curve of the clicked clip; the other targets may have different ones.
        ShowCurveMenu(out ? 1 : 0, FadeCommandFor(out ? outCurve : inCurve, out ? TRUE : FALSE), point);
        return TRUE;
    }
    CStream* left = nullptr;
    CStream* right = nullptr;
    // Comes after both handles, so a handle lying inside an overlap opens its own fade menu.
    if (HitCrossfade(client.x, client.y, &row, &left, &right)) {
        FadeTarget target;
        target.stream = left;
        // The pair forms one target. Its lengths stay zero, since the curve commands do not read
        // them.
        target.partner = right;
        m_targets.push_back(target);
        std::int32_t leftIn = 1, leftOut = 1, rightIn = 1, rightOut = 1;
        Curves(left, &leftIn, &leftOut);
        Curves(right, &rightIn, &rightOut);
        // A crossfade is the left clip's fade-out together with the right clip's fade-in, so only
        // these two of the four curves choose the mark.
        ShowCurveMenu(2, CrossfadeCommandFor(leftOut, rightIn), point);
        return TRUE;
    }
    return FALSE;
}

void CFadeTool::SetFadeCurve(std::int32_t kind, BOOL fadeOut) {
    if (m_targets.empty())
        return;
    std::vector<CStream*> streams;
    std::vector<commands::FadeCurveRecord> records;
    // Each clip's present curves are read first and one side is replaced, so the opposite side
    // keeps its curve.
    for (const FadeTarget& t : m_targets) {
        std::int32_t in = 1, out = 1;
        Curves(t.stream, &in, &out);
        (fadeOut ? out : in) = kind;
        streams.push_back(t.stream);
        records.push_back({in, out, 1, 1});
    }
    if (!commands::RunSetFadeCurve(m_pClipsView->GetProjectDocument(), streams, {}, records))
        if (CQuorvaneApp* app = GetQuorvaneApp())
            app->ShowMessageById(kStrFailed, 0);
    for (CStream* s : streams)
        m_pClipsView->InvalidateClip(s);
}

void CFadeTool::SetCrossfadeCurves(std::int32_t fadeOutKind, std::int32_t fadeInKind) {
    std::vector<CStream*> lefts, rights;
    std::vector<commands::FadeCurveRecord> records;
    for (const FadeTarget& t : m_targets) {
        // Targets from a fade menu have no partner, so a crossfade command after such a menu
        // changes nothing.
        if (!t.partner)
            continue;
        std::int32_t lin = 1, lout = 1, rin = 1, rout = 1;
        Curves(t.stream, &lin, &lout);
        Curves(t.partner, &rin, &rout);
        lefts.push_back(t.stream);
        rights.push_back(t.partner);
        // The order is left in, left out, right in, right out, and the outer two are written back
        // unchanged. With outer curves of 1 and the pair (-2, 2) the record is {1, -2, 2, 1}.
        // Entry i of the three vectors describes the same crossfade.
        records.push_back({lin, fadeOutKind, fadeInKind, rout});
    }
    if (lefts.empty())
        return;
    if (!commands::RunSetFadeCurve(m_pClipsView->GetProjectDocument(), lefts, rights, records))
        if (CQuorvaneApp* app = GetQuorvaneApp())
            app->ShowMessageById(kStrFailed, 0);
    for (CStream* s : lefts)
        m_pClipsView->InvalidateClip(s);
    for (CStream* s : rights)
        m_pClipsView->InvalidateClip(s);
}

// TRUE means that the id belongs to the curve menus, even if there was no target to change.
BOOL CFadeTool::OnCurveCommand(UINT id) {
    for (const FadeCommand& c : kFadeCommands)
        if (c.id == id) {
            SetFadeCurve(c.kind, c.fadeOut);
            return TRUE;
        }
    for (const CrossfadeCommand& c : kCrossfadeCommands)
        if (c.id == id) {
            SetCrossfadeCurves(c.fadeOutKind, c.fadeInKind);
            return TRUE;
        }
    return FALSE;
}
