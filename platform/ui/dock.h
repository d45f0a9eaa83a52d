// Docking: the dock bars a frame keeps at its four sides, the drag that moves a bar between them
// and floating, and the mini frame a floating bar lives in. A dock bar holds its bars in rows
// (m_arrBars, rows separated by null entries), each bar at its position along the row but never
// over the bar before it. The bar-state record (SaveBarState/LoadBarState of the frame) is ours:
//   header  "VXBS", u16 version (1), u16 entry count
//   entry   u16 length of what follows (28, longer entries keep their extra bytes unread), then
//           u32 bar id, u32 flags (1 visible, 2 floating), u32 dock bar id (0 when not docked),
//           i32 row, i32 x, i32 y, u32 bar style (CBRS_ALIGN_* bits)
// all little-endian. Docked bars have their row and position in x (y 0); floating bars the
// screen position of their mini frame. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/system/registry.h"
#include "platform/ui/doc_view.h"
#include "platform/ui/toolbar.h"

class CDockBar : public CControlBar {
public:
    CDockBar();
    // A dock bar of the frame at the side of its id (AFX_IDW_DOCKBAR_*), style CBRS_ALIGN_*.
    BOOL Create(CFrameWnd* pParentWnd, DWORD dwStyle, UINT nID);
    BOOL IsHorz() const { return (m_dwStyle & CBRS_ORIENT_HORZ) != 0; }
    // Lays the bars out (rows along the dock bar) and answers the dock bar's size: the length
    // available (m_rectLayout, else the frame's client area) across the rows' total thickness.
    SIZE CalcFixedLayout(BOOL bStretch, BOOL bHorz) override;
    void OnUpdateCmdUI(CFrameWnd*, BOOL) override {}

    // Puts the bar in: on the row that a rectangle in screen coordinates starts on (a new row
    // after the last when it lies below them, before the first when above), at its position;
    // without a rectangle on a new last row.
    void DockControlBar(CControlBar* pBar, const RECT* lpRect = nullptr);
    // Puts the bar on row `row` (rows made as needed) at position `pos` along it.
    void DockAt(CControlBar* pBar, int row, int pos);
    // Takes the bar out; an emptied row disappears.
    BOOL RemoveControlBar(CControlBar* pBar);
    int GetDockedCount() const;
    // The row of a docked bar, -1 when it is not here.
    int RowOf(const CControlBar* pBar) const;

    std::vector<CControlBar*> m_arrBars;  // null entries separate rows
    RECT m_rectLayout{0, 0, 0, 0};
    // Dock bars made by the frame delete themselves with their window.
    bool m_bAutoDelete = false;

protected:
    void PostNcDestroy() override;

private:
    void place(CControlBar* pBar, int row, int pos, bool newRow);
};

// The drag of a bar with the mouse. StartDrag takes the mouse for the bar; moves of a floating
// bar move its mini frame along; the release docks the bar in the dock bar under the mouse
// point (when its dock style allows that side and Ctrl is not held) or floats it with its
// top-left corner where the dragged rectangle ends. Escape cancels.
class CDockContext {
public:
    explicit CDockContext(CControlBar* pBar);
    virtual ~CDockContext() = default;
    // A press at a screen point (on the gripper or the mini frame's caption).
    virtual void StartDrag(POINT pt);
    virtual void Move(POINT pt);
    virtual void EndDrag(POINT pt, BOOL bForceFloat);
    void CancelDrag();
    BOOL IsDragging() const { return m_bDragging; }
    // The dock bar that would take the bar at a screen point, or nullptr.
    CDockBar* DockBarAt(POINT pt) const;

    CControlBar* m_pBar;
    CFrameWnd* m_pDockSite;
    RECT m_rectDragHorz{0, 0, 0, 0};  // the dragged bar's window rectangle when the drag began
    POINT m_ptStart{0, 0};
    POINT m_ptLast{0, 0};

protected:
    bool m_bDragging = false;
};

// The frame of a floating bar: a top-level window owned by the dock site, a caption strip with
// the bar's title (pressing it drags the bar) above the bar. Commands go to the dock site.
class CMiniDockFrameWnd : public CFrameWnd {
public:
    static constexpr int kCaptionHeight = 14;
    CMiniDockFrameWnd();
    virtual BOOL Create(CFrameWnd* pDockSite, DWORD dwBarStyle);
    // The bar it holds (its one child bar), or nullptr.
    CControlBar* GetBar() const;
    // Shows or removes the caption strip.
    void ShowCaption(BOOL bShow);
    BOOL HasCaption() const { return m_bCaption; }
    // Sizes the frame around its bar.
    void RecalcLayout(BOOL bNotify = TRUE) override;
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;

    CFrameWnd* m_pDockSite = nullptr;

private:
    bool m_bCaption = true;
};

namespace platform::ui {
// Where SaveBarState and LoadBarState keep their sections: the key `path` under `root`
// (by default HKEY_CURRENT_USER, "Software\Vexil").
void setBarStateKey(HKEY root, const char16_t* path);

// The bar-state record, as dock.h describes it.
struct BarStateEntry {
    std::uint32_t id = 0;
    std::uint32_t flags = 0;
    std::uint32_t dockBarId = 0;
    std::int32_t row = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t style = 0;
};
inline constexpr std::uint32_t kBarVisible = 1, kBarFloating = 2;
std::vector<std::uint8_t> writeBarState(const std::vector<BarStateEntry>& entries);
// nullopt for a record that is cut, oversized or not ours.
std::optional<std::vector<BarStateEntry>> readBarState(const std::uint8_t* data, std::size_t size);
}  // namespace platform::ui
