/*
 * Keeps the state of a mouse gesture for the tools derived from it and answers questions about the
 * host's rows and streams. A press records the point and the hit-test result and writes the tool's
 * identifier into the host; a release or cancel clears the pressed state, the modifiers and that
 * identifier. Modifiers follow the mouse only between gestures, so a drag keeps those it began
 * with. Without a tool view the row and stream queries answer FALSE.
 */
#include "ui/views/clips/base/mouse_tool.h"

#include "model/seq/track.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "platform/ui/input.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/clips/base/tool_view_owner.h"

CMouseTool::CMouseTool(std::int32_t id, HCURSOR cursor, CQuorvaneDoc* doc, CToolView* toolView)
    : m_hCursor(cursor), m_pToolView(toolView), m_pDoc(doc), m_nId(id) {}

CMouseTool::~CMouseTool() = default;

BOOL CMouseTool::OnKeyDown(CWnd*, UINT, UINT, UINT) {
    return FALSE;
}

void CMouseTool::BeginGesture(UINT flags, POINT point) {
    // A second press during a gesture, such as the right button while the left is held, keeps the
    // first one's modifiers but replaces the point and the hit.
    if (!m_bPressed)
        LatchModifiers(flags);
    m_ptLast = point;
    if (m_pToolView)
        CToolView::HitTestPoint(&m_hit, point, m_pToolView);
    m_bPressed = 1;
    if (m_pToolView)
        m_pToolView->m_nPressedToolId = m_nId;
}

// The last point and hit survive, but the modifiers do not: an override that needs them must read
// them before calling this.
void CMouseTool::EndGesture() {
    m_bPressed = 0;
    m_bShift = 0;
    m_bCtrl = 0;
    m_bAlt = 0;
    if (m_pToolView)
        m_pToolView->m_nPressedToolId = 0;
}

BOOL CMouseTool::OnLButtonDblClk(CWnd*, UINT flags, POINT point) {
    BeginGesture(flags, point);
    return FALSE;
}

BOOL CMouseTool::OnLButtonDown(CWnd*, UINT flags, POINT point) {
    BeginGesture(flags, point);
    return FALSE;
}

void CMouseTool::OnLButtonUp(CWnd*, UINT, POINT) {
    EndGesture();
}

BOOL CMouseTool::OnRButtonDown(CWnd*, UINT flags, POINT point) {
    BeginGesture(flags, point);
    return FALSE;
}

BOOL CMouseTool::OnMouseMove(CWnd*, UINT flags, POINT point) {
    if (!m_bPressed)
        LatchModifiers(flags);
    m_ptLast = point;
    return FALSE;
}

BOOL CMouseTool::OnContextMenu(CWnd*, POINT) {
    return FALSE;
}

BOOL CMouseTool::ApplyCursor(CWnd*) {
    return FALSE;
}

void CMouseTool::CancelDrag(CWnd*) {
    EndGesture();
}

void CMouseTool::ReservedHook(CWnd*, int) {}

void CMouseTool::OnTimer(CWnd*, UINT_PTR) {}

void CMouseTool::OnViewUpdate(CWnd*, LPARAM, CObject*) {}

void CMouseTool::LatchModifiers(UINT flags) {
    m_bShift = (flags & MK_SHIFT) ? 1 : 0;
    m_bCtrl = (flags & MK_CONTROL) ? 1 : 0;
    // Mouse flags carry no Alt bit, so the key is asked directly; a negative state means it is
    // down.
    m_bAlt = ::GetKeyState(VK_MENU) < 0 ? 1 : 0;
}

void CMouseTool::ShowTimeTip(std::int64_t time) {
    if (!m_pToolView)
        return;
    if (IToolViewFrame* frame = m_pToolView->GetFrame())
        frame->ShowCursorTimeTip(time);
}

BOOL CMouseTool::IsClipLocked(CStream* stream) {
    if (!stream)
        return FALSE;
    CClip* clip = stream->GetClip();
    if (!clip)
        return FALSE;
    const BOOL locked = clip->TestFlags(kClipLockFlag) ? TRUE : FALSE;
    // GetClip's reference is given back here, so the flag has to be read before.
    clip->Release();
    return locked;
}

BOOL CMouseTool::IsOverNonTrackRow(POINT point) {
    if (!m_pToolView)
        return FALSE;
    int row = -1;
    // Nonzero means the point hit no row.
    if (m_pToolView->HitTestRow(point.y, &row, nullptr, nullptr) != 0)
        return FALSE;
    const std::int32_t id = m_pToolView->GetRowTrackId(row, nullptr);
    if (id == -1)
        return FALSE;
    // Without a document no identifier can name a track, so such a row answers TRUE.
    return m_pDoc && m_pDoc->GetTrackById(id) ? FALSE : TRUE;
}

// Pass an empty list: nothing here clears it, and the result counts whatever it holds at the end.
BOOL CMouseTool::CollectStreamsAt(CStreamPtrArray& streams, BOOL* lowerHalf, POINT point) {
    if (!m_pToolView)
        return FALSE;
    int row = -1;
    int lane = 0;
    if (m_pToolView->HitTestRow(point.y, &row, &lane, lowerHalf) != 0)
        return FALSE;
    const std::int64_t time = m_pToolView->PointToTime(point.x, FALSE);
    const std::int32_t id = m_pToolView->GetRowTrackId(row, nullptr);
    CTrack* track = id != -1 && m_pDoc ? m_pDoc->GetTrackById(id) : nullptr;
    // A row with identifier -1 is no folder row; it takes the other branch, where the missing
    // track ends the search with FALSE.
    if (id != -1 && !track) {
        // A folder row: only a clips pane knows what it draws there.
        if (auto* pane = dynamic_cast<IFolderStreamSource*>(m_pToolView)) {
            CStreamPtrArray drawn;
            pane->CollectFolderStreamsAt(point.x, id, &drawn);
            for (CStream* stream : drawn)
                if (!IsClipLocked(stream))
                    streams.push_back(stream);
        }
    } else {
        if (!track)
            return FALSE;
        const CXTime at(track->GetProjectConverter(), time);
        if (track->CollectStreamsInRange(at, &streams, 1, -1) == 0)
            return FALSE;
        // Walking from the end keeps the indices still to visit valid: erasing entry 1 of 3 shifts
        // only entry 2, which was already checked.
        for (auto it = streams.size(); it-- > 0;) {
            CStream* stream = streams[it];
            if (StreamHasLayer(stream) != lane || IsClipLocked(stream))
                streams.erase(streams.begin() + static_cast<std::ptrdiff_t>(it));
        }
    }
    return streams.empty() ? FALSE : TRUE;
}
