// CControllerView: the piano roll's bottom row. Under the notes and on the ruler's time axis it
// draws one kind of MIDI value of the listed tracks (velocities, pitch wheel, channel
// aftertouch, one controller, RPN or NRPN) as two-pixel bars, the edited track last. The value
// tools (value_tools.h) edit it; the label view beside it (ctrl_label_view.h) shows the scale and
// the kind, number and channel lists, whose notifications this pane handles.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/containers/wcom_ptr.h"
#include "platform/system/cstring.h"
#include "platform/ui/doc_view.h"
#include "ui/views/midi/pr_panes.h"
#include "ui/views/midi/pr_rules.h"
#include "ui/views/midi/pr_state.h"

class CControllerLabelView;
class CEvent;
class CShadeOverlay;
class CNameList;
class CPianoRollViewFrame;
class CQuorvaneDoc;
class CStream;
class CTrack;
class CValueTool;
class ITimeRuler;

// Control ids of the label view's lists.
inline constexpr UINT kCtrlKindList = 1652;
inline constexpr UINT kCtrlNumberList = 1653;
inline constexpr UINT kCtrlChannelList = 1654;

// The tick window of a stream: events before its start or at and after its end are not shown.
void CtrlStreamWindow(CStream* stream, std::int32_t* start, std::int32_t* end);

class CControllerView : public CView,
                        public CRulesGrid,
                        public IPianoRollValuePane,
                        public IPianoRollStatePart {
public:
    // Undo names and messages.
    static constexpr UINT kVelocityUndoName = 17195;
    static constexpr UINT kValueUndoName = 17196;
    static constexpr UINT kEraseUndoName = 17197;
    static constexpr UINT kInsertFailedMessage = 17146;
    static constexpr UINT kNotEditableMessage = 17065;
    static constexpr UINT kAllChannelsString = 18079;
    static constexpr UINT kChannelFormatString = 17194;

    CControllerView();
    ~CControllerView() override;
    static const CRuntimeClass* Class();

    // ---- IPianoRollValuePane: the frame's tool numbers 5 select, 6 draw, 7 erase, 8 scrub,
    // 9 line.
    void InstallTool(int tool) override;
    void SetDrawTool();
    void SetEraseTool();
    void SetLineTool();
    void SetScrubTool();
    void SetSelectTool();
    CValueTool* GetTool() const { return m_tool.get(); }

    // ---- what is shown
    void SetKind(int kind);
    int GetKind() const { return m_kind; }
    std::int32_t GetControllerNumber() const { return m_number; }
    void SetControllerNumber(std::int32_t n) { m_number = n; }
    int GetChannel() const { return m_channel; }
    int GetTopValue() const { return m_top; }
    void SetTopValue(int top) { m_top = top; }
    int GetValuesPerPixel() const { return m_perPixel; }
    int GetMaxValue() const;
    BOOL IsShownEvent(const CEvent& event) const;
    BOOL GetEventValue(const CEvent& event, int* value) const;

    // ---- places
    CPianoRollViewFrame* GetFrame() const;
    CQuorvaneDoc* GetProjectDocument() const;
    ITimeRuler* GetRuler() const;
    CControllerLabelView* GetLabelView() const;
    // The edited track: the frame's current track of either kind; null when there is none.
    CTrack* GetTrack() const;
    int GetChannelForNewEvents() const;
    // Conversions through the ruler (0 without one): the tick at the pane's left edge, the
    // tick at a pane x, the pane x of a tick.
    std::int32_t GetLeftTick() const;
    std::int32_t TickAtX(int x) const;
    int XOfTick(std::int32_t tick) const;
    std::int32_t GetRightTick() const;
    int ClientWidth() const;
    int ClientHeight() const;
    // The row of a value and the value of a row (the kind's range).
    int RowOfValue(int value) const;
    int ValueOfRow(int row) const;

    // ---- events
    BOOL GetEventRect(CStream* stream, std::int32_t index, RECT* rect, BOOL valueOnly);
    void InvalidateEvent(CStream* stream, std::int32_t index);
    void Redraw();
    BOOL HitTestEvent(int x, int y, CStream** stream, std::int32_t* index, std::int32_t* tick);

    // ---- edits
    // Writes values along the line from start to (endX, endY); `last` is the rubber line's
    // other end to erase first (x = INT_MIN for none).
    void ApplyLine(POINT start, POINT last, int endX, int endY);
    // Writes one value per row change: `rows` holds, in tick order, the (tick, row) points to
    // write, `from`..`to` the tick range whose shown events they replace. One undo step (name
    // 17196); nothing changes when an insertion fails (message 17146). FALSE when nothing was
    // committed.
    BOOL WriteValues(std::int32_t from, std::int32_t to,
                     const std::vector<std::pair<std::int32_t, int>>& rows);
    // Sets the velocity of every note from `from` to `to` from the row that rowOfColumn gives
    // for the note's column, clamped to 1..127, as one undo step (name 17195).
    BOOL WriteVelocities(std::int32_t from, std::int32_t to,
                         const std::function<int(int column)>& rowOfColumn);
    // Removes every shown event from `from` to `to` of the edited track as one undo step (name
    // 17197); FALSE when nothing was removed.
    BOOL EraseValues(std::int32_t from, std::int32_t to);
    void ShowValueTip(std::int32_t tick, int value);
    const CString& GetTipText() const { return m_tipText; }

    // ---- the label view's lists
    CWComPtr<CNameList> GetNameList() const;
    void FillKindList();
    void FillNumberList();
    void FillChannelList();
    std::int32_t ReadNumber();
    void ApplyNumber();
    void CommitNumber();
    void RevertNumber();
    void OnKindSelChange();
    void OnNumberSelChange();
    void OnChannelSelChange();
    // The text that stands for a number in the number list: its name, else the number.
    CString NumberText(std::int32_t number) const;

    // ---- saved settings: values per pixel, kind, number, channel
    void LoadSettings(const std::int32_t words[4]);
    void SaveSettings(std::int32_t words[4]) const;
    // ---- IPianoRollStatePart: values per pixel at 0x3C, then kind, number and channel from
    // 0x58. Reading takes back the first three; the channel stays the pane's own.
    void WriteState(CPianoRollStateRecord& record, int mode) override;
    void ReadState(const CPianoRollStateRecord& record, int mode) override;
    void OnCurrentTrackChanged();
    void UpdateVScroll();

    // ---- CView
    BOOL OnScroll(UINT code, UINT position, BOOL doScroll) override;
    BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) override;
    BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
    void OnDraw(CDC* dc) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL PreTranslateMessage(MSG* msg) override;

    std::int32_t GetNowTick() const { return m_nowTick; }
    void DrawNowLine(HDC dc, std::int32_t tick);

private:
    void installTool(std::unique_ptr<CValueTool> tool);
    void drawTrack(HDC dc, std::int32_t id, CShadeOverlay& shade, int yEnd);
    void routeMouse(UINT message, WPARAM wParam, LPARAM lParam);
    void cancelGesture();
    void focusFrame();
    // A select click with the track view's "set now on left click" option moves the now time
    // to the clicked tick (snapped), unless recording.
    BOOL setsNowOnLeftClick() const;
    void moveNowTo(std::int32_t tick);
    HWND listOf(UINT id) const;
    // The commit routine of a line or stroke: one journal on the edited track.
    BOOL commitJournal(UINT nameId, std::int32_t from, std::int32_t to,
                       const std::vector<std::pair<std::int32_t, int>>* rows);

    CControllerLabelView* m_label = nullptr;
    std::int32_t m_nowTick = 0;
    int m_kind = 0;
    std::int32_t m_number = 0;
    int m_channel = -1;
    int m_top = 127;
    RECT m_client{};
    int m_perPixel = 1;
    std::unique_ptr<CValueTool> m_tool;
    int m_pressX = -1;
    CString m_tipText;
};
