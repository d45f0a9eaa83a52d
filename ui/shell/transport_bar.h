// CTransportBar: the floating transport bar made from dialog template 475: the fifteen
// transport buttons (each sends its command to the frame that holds the bar), the now time in
// measures and in time code, the record-mode and play-range texts and a close button. It shows
// the working project: the engine's current project while the transport runs, else the active
// project; its idle update keeps the buttons' enabled and pressed states current. UI thread
// only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/system/cstring.h"
#include "platform/ui/dialog_bar.h"
#include "ui/shell/transport_commands.h"

class CBmpBtn;
class CFakeEdit;
class CSeq;

class CTransportBar : public CDialogBar {
public:
    static constexpr UINT kTemplate = 475;
    static constexpr UINT kNowMbt = 1502, kNowSmpte = 1503, kSlider = 1504, kMeter = 1505,
        kRecordModeText = 2236, kPlayRangeText = 2235, kCloseButton = 1958;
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

    explicit CTransportBar(ITransportShell& shell);
    ~CTransportBar() override;

    // The bar from template 475 with its title, buttons, now-time fields, text areas and close
    // button. FALSE when the template, a text-area placeholder or the alternate play picture is
    // missing; a missing button or field placeholder only leaves that control out.
    BOOL Create(CWnd* parent, DWORD style, UINT id);
    // The now-time refresh: the fields change only when the tick differs from the last shown.
    void UpdateNowDisplay(std::int32_t nowTick, CSeq* seq);
    // The bar's share of a document broadcast: the idle update already follows every change.
    void OnDocUpdate(std::int32_t, std::int64_t, std::int64_t) {}

    void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;

    // The project the bar shows now.
    CSeq* GetWorkingSeq();
    CBmpBtn* GetButton(UINT command) const;
    CFakeEdit* GetNowField(UINT id) const;
    const CString& GetPlayRangeText() const { return m_playRangeText; }
    // Who hides the bar when its close button is clicked (the frame's ShowControlBar by default).
    void SetCloseHandler(std::function<void()> handler) { m_closeHandler = std::move(handler); }

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    BOOL createButtons();
    void createNowFields();
    void paint();
    void setButtonState(UINT command, BOOL enabled, BOOL pressed);
    void setText(CString& text, UINT stringId, const RECT& area);
    void onClose();

    ITransportShell& m_shell;
    std::array<std::unique_ptr<CBmpBtn>, kButtonCount> m_buttons;
    std::unique_ptr<CFakeEdit> m_nowMbt;
    std::unique_ptr<CFakeEdit> m_nowSmpte;
    std::unique_ptr<CWnd> m_close;
    HIMAGELIST m_alternatePlay = nullptr;
    HIMAGELIST m_ownPlay = nullptr;  // the Play button's own list while the alternate shows
    RECT m_recordModeRect{};
    RECT m_playRangeRect{};
    // The project keeps no record mode yet; its area stays empty until it does.
    CString m_recordModeText;
    CString m_playRangeText;
    std::int32_t m_lastNow = -1;
    CSeq* m_lastNowSeq = nullptr;  // compared only
    std::int64_t m_lastRefresh = 0;
    std::function<void()> m_closeHandler;
};
