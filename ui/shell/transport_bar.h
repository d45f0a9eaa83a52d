// CTransportBar: the floating transport bar made from dialog template 475: the fifteen
// transport buttons (each sends its command to the frame that holds the bar), the now time in
// measures and in time code, a position slider in measures, the meter and tempo at the now
// time, the loop and play-range boundaries, the record-mode and play-range texts and a close
// button. It shows the working project: the engine's current project while the transport
// runs, else the active project; its idle update keeps every control current, changing only
// what changed. A click on a value field edits it in place and changes the project directly.
// UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "model/time/meter_map.h"
#include "platform/system/cstring.h"
#include "platform/ui/cdc.h"
#include "platform/ui/dialog_bar.h"
#include "platform/ui/dock.h"
#include "ui/framework/controls/our_tooltip.h"
#include "ui/shell/bar_sliders.h"
#include "ui/shell/transport_commands.h"

class CBmpBtn;
class CFakeEdit;
class CSeq;

// The transport bar's drag: the dragged rectangle is always the bar's own window rectangle,
// placed so that the mouse point lies inside it; the bar keeps its shape and never docks.
class CTransportBarDockContext : public CDockContext {
public:
    using CDockContext::CDockContext;
    void StartDrag(POINT pt) override;
};

class CTransportBar : public CDialogBar {
public:
    static constexpr UINT kTemplate = 475;
    static constexpr UINT kNowMbt = 1502, kNowSmpte = 1503, kSlider = 1504, kMeter = 1505, kLoopStart = 1506,
        kLoopEnd = 1507, kRangeStart = 1508, kRangeEnd = 1509, kTempo = 1510, kRecordModeText = 2236,
        kPlayRangeText = 2235, kCloseButton = 1958;
    // The value fields in order (each edited in place).
    static constexpr std::array<UINT, 7> kFields{kNowMbt, kNowSmpte, kLoopStart, kLoopEnd, kRangeStart, kRangeEnd, kTempo};
    // Background pictures: loop and play range, tempo and meter, now time.
    static constexpr UINT kRangeBackground = 1202, kTempoBackground = 1200, kNowBackground = 1201;
    static constexpr std::int32_t kMinimumTempo = 800, kMaximumTempo = 100000;
    // The meter field's click.
    static constexpr UINT kMeterCommand = 32894;
    static constexpr UINT kCloseBitmap = 1390, kAlternatePlayBitmap = 2383;
    static constexpr int kButtonCount = 15;
    // The buttons in creation order.
    struct ButtonLayout {
        UINT command;
        UINT bitmap;
        enum Placement { kTemplate, kRightOfPrevious, kRightOfPreviousPlus2, kSameColumn } placement;
        bool toggle;
    };
    static const std::array<ButtonLayout, kButtonCount> kButtons;
    static constexpr int kButtonWidth = 23, kPlayButtonWidth = 32, kButtonHeight = 22;

    // commands: the range edits go through its ApplyShuttleProps (none: range fields only show).
    explicit CTransportBar(ITransportShell& shell, CTransportCommands* commands = nullptr);
    ~CTransportBar() override;

    // The bar from template 475 with its title, buttons, now-time fields, text areas and close
    // button. FALSE when the template, a text-area placeholder or the alternate play picture is
    // missing; a missing button or field placeholder only leaves that control out.
    BOOL Create(CWnd* parent, DWORD style, UINT id);
    // The bar never docks: no dock side, and a dock context that drags the bar as it is.
    void EnableDocking(DWORD dockStyle);
    // Once the bar state is loaded: the floating frame loses its caption and becomes a popup.
    void FinishSetup();
    // The now-time refresh: the fields change only when the tick differs from the last shown.
    void UpdateNowDisplay(std::int32_t nowTick, CSeq* seq);
    // The bar's share of a document broadcast: the idle update already follows every change.
    void OnDocUpdate(std::int32_t, std::int64_t, std::int64_t) {}

    void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;

    // The project the bar shows now.
    CSeq* GetWorkingSeq();
    CBmpBtn* GetButton(UINT command) const;
    CFakeEdit* GetNowField(UINT id) const { return GetField(id); }
    CFakeEdit* GetField(UINT id) const;
    CSliderCtrlBT* GetSlider() const { return m_slider.get(); }
    CWnd* GetMeterField() const { return m_meter.get(); }
    const CString& GetRecordModeText() const { return m_recordModeText; }
    // Opens the in-place editor of a value field (a click on it does the same); the command
    // of the time dialog edits the SMPTE field when times show as SMPTE, else the measure one.
    void EditField(UINT id);
    // The editor in use while a field is edited, else null.
    CWnd* GetFieldEditor() const { return m_editor; }
    COurToolTipCtrl& GetToolTip() { return m_toolTip; }
    const CString& GetPlayRangeText() const { return m_playRangeText; }
    // Who hides the bar when its close button is clicked (the frame's ShowControlBar by default).
    void SetCloseHandler(std::function<void()> handler) { m_closeHandler = std::move(handler); }

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    // Tips of the buttons: the command's prompt and the keys bound to it.
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

private:
    BOOL createButtons();
    void createFields();
    void createSlider();
    void createBackgrounds();
    void paint();
    void paintMeter(HDC dc, const RECT& client);
    void onScroll(WPARAM code);
    void updateSlider(CSeq* p, bool due);
    void updateValueFields(CSeq* p);
    void setField(UINT id, const CString& text);
    // The rectangle of the display group behind a field, in the bar's client coordinates.
    const CBitmap* backgroundOf(UINT id, RECT* group) const;
    // One in-place edit; FALSE when cancelled or unchanged. exitKey: the key that ended it.
    BOOL runEditor(UINT id, CSeq* p, int* exitKey);
    void setButtonState(UINT command, BOOL enabled, BOOL pressed);
    void setText(CString& text, UINT stringId, const RECT& area);
    void onClose();

    ITransportShell& m_shell;
    std::array<std::unique_ptr<CBmpBtn>, kButtonCount> m_buttons;
    std::array<std::unique_ptr<CFakeEdit>, kFields.size()> m_fields;
    std::unique_ptr<CSliderCtrlBT> m_slider;
    std::unique_ptr<CWnd> m_meter;
    std::unique_ptr<CWnd> m_close;
    CTransportCommands* m_commands;
    COurToolTipCtrl m_toolTip;
    // The stretched background pictures and the groups they cover.
    CBitmap m_rangeBack, m_tempoBack, m_nowBack;
    RECT m_rangeGroup{}, m_tempoGroup{}, m_nowGroup{}, m_meterRect{};
    std::vector<UINT> m_cachedPictures;  // the pictures this bar holds a cache reference to
    HIMAGELIST m_alternatePlay = nullptr;
    HIMAGELIST m_ownPlay = nullptr;  // the Play button's own list while the alternate shows
    RECT m_recordModeRect{};
    RECT m_playRangeRect{};
    CString m_recordModeText;
    CString m_playRangeText;
    std::int32_t m_lastNow = -1;
    CSeq* m_lastNowSeq = nullptr;  // compared only
    std::int64_t m_lastRefresh = 0;
    bool m_refreshed = false;
    int m_lastSliderMax = 0;
    CMeterEntry m_lastMeter{};
    // Last shown loop start and end, range start and end (whole ticks) and tempo; the SMPTE
    // display setting they were formatted with.
    std::array<std::int64_t, 4> m_lastTimes{-1, -1, -1, -1};
    std::int32_t m_lastTempo = -1;
    int m_lastSmpteDisplay = -1;
    CWnd* m_editor = nullptr;
    std::function<void()> m_closeHandler;
};
