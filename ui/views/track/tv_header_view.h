// CTrackPropsHeaderView: the bar above the track strips (pane 0, 0 of the track view's inner
// splitter). One row of picture buttons in three groups, each showing by its pressed look one
// state of the track view and switching it when clicked: the inspector, the navigator and the
// video row; the clips pane's tools; the ruler's snap; the automatic crossfade; the meters of
// both strip panes. Buttons that do not fit are hidden and offered by the overflow button's menu.
// The pane never keeps the keyboard focus: after a command or a button release it hands the
// focus back to the frame. User-interface thread only.
#pragma once

#include <array>
#include <memory>

#include "platform/ui/doc_view.h"
#include "ui/framework/dialogs/bmp_btn.h"
#include "ui/views/track/tv_layout_mgr.h"

class COurToolTipCtrl;
class CTrackViewFrame;
class CTVBaseView;

// The header's commands that are its own.
inline constexpr UINT ID_TVH_INSPECTOR = 33863;
inline constexpr UINT ID_TVH_NAVIGATOR = 33933;
inline constexpr UINT ID_TVH_VIDEO = 34099;
inline constexpr UINT ID_TVH_SNAP = 32937;
inline constexpr UINT ID_TVH_METERS = 33763;
inline constexpr UINT ID_TVH_OVERFLOW = 33287;
inline constexpr UINT ID_TVH_FADE_ARROW = 33489;
inline constexpr UINT ID_TVH_METER_ARROW = 33764;

class CTrackPropsHeaderView : public CView {
public:
    static constexpr int kButtonCount = 19;
    static constexpr int kButtonHeight = 22;

    struct ButtonSpec {
        UINT id;
        UINT bitmap;
        UINT tip;
        UINT menuText;
        UINT label;  // the overflow menu's picture of the button; 0 for an arrow
        int gap;
        bool arrow;
        bool groupEnd;
    };
    static const std::array<ButtonSpec, kButtonCount>& Buttons();

    CTrackPropsHeaderView();
    ~CTrackPropsHeaderView() override;

    BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* data) override;
    void OnDraw(CDC* dc) override;
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
    // Every message is shown to the buttons' tooltip first.
    BOOL PreTranslateMessage(MSG* msg) override;

    // The frame's panes, given when the frame wires them.
    void SetFrame(CTrackViewFrame* frame) { m_frame = frame; }
    // Sets every button's pressed look from the states it shows.
    void SyncWithRuler();
    // Lays the buttons out in a pane of the size.
    void Layout(int width, int height);

    CBmpBtn* GetButton(UINT id) const;
    CWnd* GetOverflowButton() const { return m_overflow.get(); }
    // The picture buttons' tooltip: each button's tip with the keys bound to its command.
    COurToolTipCtrl* GetToolTip() const { return m_tooltip.get(); }
    CTVHeaderLayoutMgr& GetLayout() { return m_layout; }
    // The meters' look: meter switch 1 of the strip pane or the bus pane, or the strip pane's
    // input-meter switch, on (meter switch 2 does not count).
    BOOL AreMetersShownOn() const;
    // The meters button: every meter switch of both panes to the opposite of the look.
    void ToggleMeters();

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void createButtons();
    void addTip(CWnd* button, const ButtonSpec& spec);
    void focusFrame();
    void showOverflowMenu();
    // The overflow button's face: its picture over the header's colour.
    HIMAGELIST overflowImages(int* width, int* height);
    // The fade arrow's menu (878): its three submenus checked from the program's fade kinds; the
    // chosen command goes to the main window, which keeps those kinds.
    void showFadeMenu();
    // The meter arrow's menu (709): the two strip panes' meter options, checked and set.
    void showMeterMenu();
    void applyMeterCommand(UINT command);
    CTVBaseView* stripPane() const;
    CTVBaseView* busPane() const;

    std::array<std::unique_ptr<CBmpBtn>, kButtonCount> m_buttons;
    std::unique_ptr<CWnd> m_overflow;
    std::unique_ptr<COurToolTipCtrl> m_tooltip;
    // The overflow menu while it is open: it draws its items, which the pane owns.
    CMenu* m_openMenu = nullptr;
    CTVHeaderLayoutMgr m_layout{1, 1};
    CTrackViewFrame* m_frame = nullptr;
    BOOL m_created = FALSE;
};
