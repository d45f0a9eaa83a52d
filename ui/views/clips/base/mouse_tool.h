// CMouseTool: the base of the tools of the clips pane and of the bus pane's data view (envelope,
// crop, scrub, fade, split, zoom and mute). A tool works through the tool-view part of its host
// (CToolView): it hit-tests and converts points to times through it and marks on it which tool
// holds the mouse. A host offers each mouse message to its active tools in ascending identifier
// order and stops at the first that answers nonzero (consumed); only then does its own handling
// not run. Key-down messages go to several tools unconditionally, timer messages to the tool that
// armed the timer. Hosts delete their tools through this base, so its destructor is virtual.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/win_types.h"
#include "ui/views/clips/base/tool_view.h"

class CObject;
class CQuorvaneDoc;
class CStream;
class CWnd;

using CStreamPtrArray = std::vector<CStream*>;

class CMouseTool {
public:
    // The tool identifiers, one bit each.
    enum ToolId : std::int32_t {
        kEnvelopeTool = 1,
        kCropTool = 2,
        kScrubTool = 4,
        kFadeTool = 8,
        kSplitTool = 16,
        kZoomTool = 32,
        kMuteTool = 64,
    };
    // A lock on a clip (its flag word's bit 2).
    static constexpr std::uint32_t kClipLockFlag = 4;

    CMouseTool(std::int32_t id, HCURSOR cursor, CQuorvaneDoc* doc, CToolView* toolView);
    CMouseTool(const CMouseTool&) = delete;
    CMouseTool& operator=(const CMouseTool&) = delete;

    // ---- in this order; a BOOL result is nonzero when the tool consumed the message
    virtual BOOL OnKeyDown(CWnd* view, UINT nChar, UINT nRepCnt, UINT nFlags);
    // The three presses begin a gesture and answer FALSE; subclasses call them first.
    virtual BOOL OnLButtonDblClk(CWnd* view, UINT flags, POINT point);
    virtual BOOL OnLButtonDown(CWnd* view, UINT flags, POINT point);
    // Ends the gesture.
    virtual void OnLButtonUp(CWnd* view, UINT flags, POINT point);
    virtual BOOL OnRButtonDown(CWnd* view, UINT flags, POINT point);
    // While idle latches the modifiers; always keeps the point.
    virtual BOOL OnMouseMove(CWnd* view, UINT flags, POINT point);
    // The point is in screen coordinates.
    virtual BOOL OnContextMenu(CWnd* view, POINT point);
    // TRUE when the tool set its own cursor.
    virtual BOOL ApplyCursor(CWnd* view);
    // Ends the gesture as a release does.
    virtual void CancelDrag(CWnd* view);
    virtual void ReservedHook(CWnd* view, int value);
    virtual void OnTimer(CWnd* view, UINT_PTR timerId);
    // The update hints of the host's own document updates.
    virtual void OnViewUpdate(CWnd* view, LPARAM hint, CObject* object);
    // Fills the list with the clip streams under the point: on a track row those of the lane
    // under it that are not locked, on a folder row of a clips pane the unlocked streams the pane
    // draws there. lowerHalf (may be null): whether the point lies in the lower half of its lane.
    // TRUE when the list then holds any entry.
    virtual BOOL CollectStreamsAt(CStreamPtrArray& streams, BOOL* lowerHalf, POINT point);
    virtual ~CMouseTool();

    BOOL IsActive() const { return m_bActive; }
    // Shows a time (48.16) in the track view frame's time read-out.
    void ShowTimeTip(std::int64_t time);
    // TRUE when the stream's clip is locked.
    static BOOL IsClipLocked(CStream* stream);
    // TRUE over a row whose identifier names no track of the document (a folder row).
    BOOL IsOverNonTrackRow(POINT point);
    // Shift and Ctrl from the mouse flags, Alt from the key state; 0 or 1 each.
    void LatchModifiers(UINT flags);

    std::int32_t GetId() const { return m_nId; }
    const CToolHit& GetHit() const { return m_hit; }
    POINT GetLastPoint() const { return m_ptLast; }
    BOOL IsPressed() const { return m_bPressed; }
    BOOL IsShift() const { return m_bShift; }
    BOOL IsCtrl() const { return m_bCtrl; }
    BOOL IsAlt() const { return m_bAlt; }
    void SetActive(BOOL active) { m_bActive = active; }
    void SetExclusive(BOOL exclusive) { m_bExclusive = exclusive; }
    BOOL IsExclusive() const { return m_bExclusive; }
    // TRUE for a tool whose gestures need no row of the host under the point, so that a pane
    // linked to the host (the time ruler above the clips pane) may hand it its own presses.
    // Every other tool hit-tests a point against the host's rows, and a point of another
    // window lies in none of them: such a press would work on whatever rows happen to lie at
    // the same place of the host.
    BOOL TakesLinkedPanePresses() const { return m_bLinkedPanePresses; }

protected:
    // Ends a gesture: clears the pressed state and the modifiers and the tool view's note of the
    // tool that holds the mouse.
    void EndGesture();
    void BeginGesture(UINT flags, POINT point);
protected:
    HCURSOR m_hCursor = nullptr;
    BOOL m_bExclusive = 0;
    CToolView* m_pToolView = nullptr;
    CQuorvaneDoc* m_pDoc = nullptr;
    CToolHit m_hit;
    POINT m_ptLast{0, 0};
    BOOL m_bPressed = 0;
    BOOL m_bShift = 0;
    BOOL m_bCtrl = 0;
    BOOL m_bAlt = 0;
    BOOL m_bActive = 0;
    std::int32_t m_nId = 0;
    // Set by the tools that take presses from linked panes.
    BOOL m_bLinkedPanePresses = 0;
};
