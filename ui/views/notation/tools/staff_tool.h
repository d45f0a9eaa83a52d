// The staff view's mouse tools: CStaffTool adapts the program's mouse-tool base to the staff view
// (the view drives it with itself as argument, and asks what kind of tool it is), and
// CStaffToolErase removes the note under the pointer while the left button is down, one undoable
// step per note. User-interface thread only.
#pragma once

#include "ui/views/clips/base/tool.h"

class CStaffView;

// The commands that choose the staff view's tool.
inline constexpr UINT kCmdStaffToolSelect = 32810;
inline constexpr UINT kCmdStaffToolScrub = 32812;
inline constexpr UINT kCmdStaffToolErase = 32813;
inline constexpr UINT kCmdStaffToolDraw = 32814;
// Mouse-up flags that are not key flags: a cancelled drag, and a drag ended by the Delete key.
inline constexpr UINT kStaffToolCancel = 0xFFFE;
inline constexpr UINT kStaffToolDelete = 0xFFFF;
// A drag held outside the view moves again after this many milliseconds, so that the row keeps
// scrolling while the pointer stays outside.
inline constexpr DWORD kStaffDragHoldInterval = 100;

class CStaffTool : public CTool {
public:
    explicit CStaffTool(HCURSOR cursor) : CTool(-1, cursor) {}

    // The window forms pass a staff view on to the staff forms (nothing for another window).
    void OnLButtonDown(CWnd* view, UINT flags, POINT point) override;
    void OnMouseMove(CWnd* view, UINT flags, POINT point) override;
    void OnLButtonUp(CWnd* view, UINT flags, POINT point) override;
    void OnCancel(CWnd* view) override;
    void OnControlKey(CWnd* view, int down) override;
    void OnTimer(CWnd* view, UINT_PTR timerId) override;

    virtual BOOL UsesPaletteKind() { return FALSE; }
    virtual BOOL IsSelectTool() { return FALSE; }
    virtual BOOL IsScrubTool() { return FALSE; }
    // The tool became the view's current one: its cursor shows.
    virtual void OnActivate(CStaffView* view);
    virtual BOOL ToggleAltMode(CStaffView*, UINT, int, int) { return FALSE; }
    virtual void ClearAltMode() {}
    virtual void SetAltMode() {}
    virtual void OnStaffLButtonDown(CStaffView* view, UINT flags, int x, int y) = 0;
    virtual void OnStaffMouseMove(CStaffView* view, UINT flags, int x, int y) = 0;
    virtual void OnStaffLButtonUp(CStaffView* view, UINT flags, int x, int y) = 0;
    // A lost capture: the button-up form with the cancel flag.
    virtual void OnStaffCancel(CStaffView* view) { OnStaffLButtonUp(view, kStaffToolCancel, 0, 0); }
    virtual void OnStaffControlKey(CStaffView*, int) {}
    virtual void OnStaffTimer(CStaffView*, UINT_PTR) {}
};

class CStaffToolErase final : public CStaffTool {
public:
    explicit CStaffToolErase(CStaffView* view);

    // A press erases as a move with the left button down does.
    void OnStaffLButtonDown(CStaffView* view, UINT flags, int x, int y) override;
    // With the left button down, the note head under the pointer is removed (one undo step); a
    // tied continuation, a place or a point outside removes nothing. A removal that fails shows
    // message 17146 and closes the view's frame.
    void OnStaffMouseMove(CStaffView* view, UINT flags, int x, int y) override;
    void OnStaffLButtonUp(CStaffView*, UINT, int, int) override {}
    void OnStaffCancel(CStaffView*) override {}
};

class CStaffToolScrub final : public CStaffTool {
public:
    explicit CStaffToolScrub(CStaffView* view);

    BOOL IsScrubTool() override { return TRUE; }
    // A press starts the scrub at the pointer's time; moves with the button held follow it
    // (outside the window the row scrolls a step); the release or a cancel ends every scrubbed
    // note and removes the line.
    void OnStaffLButtonDown(CStaffView* view, UINT flags, int x, int y) override;
    void OnStaffMouseMove(CStaffView* view, UINT flags, int x, int y) override;
    void OnStaffLButtonUp(CStaffView* view, UINT flags, int x, int y) override;

    // The scrub shared by all staff views: the time last sounded (INT_MAX none) and the client x
    // of its line (INT_MIN none).
    static std::int32_t ScrubTick();
    static std::int32_t ScrubLineX();

private:
    // Sounds the notes at client x (INT_MIN: stops) and moves the line there.
    void ScrubTo(CStaffView* view, int x, bool afterScroll);
};
