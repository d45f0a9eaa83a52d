// The piano roll's track list pane (outer splitter cell (0, 1)): one owner-drawn entry per
// listed track, two rows high, with the shown and lock toggles of the frame, "n: name", the
// output port and channel, and mute, solo and record buttons; then one spacer entry that is
// never drawn nor hit. Clicks toggle, a click elsewhere selects the entry and makes its track the
// project's current track, dragging an entry reorders the frame's list, and three commands show,
// hide or invert all entries (with Shift: their locks). User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/ui/doc_view.h"
#include "platform/ui/drag_list_box.h"
#include "platform/ui/gdi_types.h"
#include "ui/framework/controls/our_tooltip.h"

class CPianoRollViewFrame;
class CQuorvaneDoc;

inline constexpr UINT kPianoRollTrackListId = 0xE900;
inline constexpr UINT kShownToggleTipString = 18099;
inline constexpr UINT kLockToggleTipString = 18100;

// The seven rectangles of an entry (client coordinates of the list box).
struct PianoRollEntryLayout {
    RECT shown{}, lock{}, name{}, mute{}, solo{}, record{}, port{};
};

class CPianoRollTrackListBox : public CDragListBox {
public:
    CPianoRollTrackListBox() = default;
    ~CPianoRollTrackListBox() override;

    BOOL Create(CWnd* parent);
    void SetDocument(CQuorvaneDoc* doc) { m_doc = doc; }
    void SetFrame(CPianoRollViewFrame* frame) { m_frame = frame; }
    // The unit u = 5 LH / 4 of the UI font; an entry is 2u + 5 pixels high.
    int Unit() const { return m_unit; }
    int EntryHeight() const { return 2 * m_unit + 5; }
    PianoRollEntryLayout LayoutEntry(int index) const;
    void DrawItem(const DRAWITEMSTRUCT* item);
    void Dropped(int srcIndex, POINT pt) override;
    // Repaints the shown toggle of every entry.
    void RepaintColourToggles();
    COurToolTipCtrl* GetToolTips() const { return m_tooltip.get(); }
    std::int32_t TrackIdAt(int index) const;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The parent's LBN_SELCHANGE: a real entry's track becomes the project's current track.
    void onSelChangeFromParent() { onSelChange(); }

private:
    // TRUE when the press was taken by a toggle or button.
    BOOL onButtonDown(POINT pt);
    void onSelChange();
    void invalidate(const RECT& r);

    CQuorvaneDoc* m_doc = nullptr;
    CPianoRollViewFrame* m_frame = nullptr;
    std::unique_ptr<COurToolTipCtrl> m_tooltip;
    int m_unit = 20;
    int m_avgChar = 7;
    HFONT m_font = nullptr;
};

// The pane's run-time class, which the frame makes in its outer splitter.
const CRuntimeClass* GetPianoRollTrackListClass();

class CPianoRollTrackListView : public CView {
public:
    CPianoRollTrackListView() = default;
    ~CPianoRollTrackListView() override;

    CPianoRollTrackListBox& GetListBox() { return m_list; }
    void FillList();
    void SyncSelection();
    // The three commands; Shift decides between the shown and the locked states.
    BOOL OnListCommand(UINT id);
    CPianoRollViewFrame* GetFrame() const;

    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
    void OnDraw(CDC*) override {}
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    CPianoRollTrackListBox m_list;
};
