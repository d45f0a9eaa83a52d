// CMixerModuleLabelView: the narrow leftmost pane of the console. Level with the strips it names
// each shown module with a picture, a caption and a line at the module's top, and under the labels
// it holds the console's switches: one button per module that cycles the module through its
// states, a button that switches every strip's meters, a drop-down with the meter options of the
// three strip panes, and a button that switches all strips between narrow and normal width.
// Commands 34066 to 34077 press those controls as a click would.
// UI thread only.
#pragma once

#include <array>
#include <cstdint>

#include "platform/ui/doc_view.h"
#include "ui/framework/controls/nw_control_site.h"
#include "ui/views/console/mixer_owner.h"

class CNWBitmap;
class CNWBitmapButton;
class CNWBitmapDropDownCtrl;

class CMixerModuleLabelView : public CView, public CNWControlSite {
public:
    static constexpr int kModules = 9;
    // Commands that press a module button, in module order 0 to 8.
    static constexpr UINT kModuleCommands[kModules] = {34067, 34068, 34069, 34070, 34071, 34066, 34072, 34073, 34074};
    static constexpr UINT kCmdAllMeters = 34075, kCmdWidth = 34076, kCmdMeterOptions = 34077;
    static constexpr UINT kCmdFirst = 34066, kCmdLast = 34077;
    // The meter options menu and its reset command.
    static constexpr UINT kMeterMenu = 709, kMeterSubMenu = 1, kCmdResetMeters = 33901;
    static constexpr int kHintResetMeters = 37, kHintBusesChanged = 21;
    // Colours of the captions and the module lines.
    static constexpr COLORREF kCaptionColour = RGB(150, 170, 180), kLineColour = RGB(130, 150, 160);
    static constexpr UINT kBackgroundBitmap = 1065;

    CMixerModuleLabelView();
    ~CMixerModuleLabelView() override;

    // The console frame and its layout manager; the frame binds them before the initial update.
    void AttachFrame(IMixerFrameOwner* frame, CMixerManager* manager);

    // ---- the view framework
    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
    void OnDraw(CDC* dc) override;
    BOOL PreTranslateMessage(MSG* msg) override;

    // ---- the pane's operations
    // Presses an enabled control as a click at its centre would.
    void PressControl(CNWControl* control);
    // The control a command 34066 to 34077 presses; null for any other id.
    CNWControl* ControlForCommand(UINT id) const;
    void PlaceModulePictures(int scroll);
    // The captions and pictures of modules whose top is not above this limit are hidden.
    int LabelLimit(int scroll) const;
    // The meter-options menu's command applied to its record (33901: meters reset).
    void ApplyMeterCommand(UINT command);
    // Marks the meter-options menu from the four view-state records.
    void MarkMeterMenu(HMENU menu);
    void UpdateAllMetersButton();
    void UpdateWidthButton();

    CNWBitmapButton* GetModuleButton(int module) const { return m_buttons[static_cast<std::size_t>(module)]; }
    CNWBitmap* GetModulePicture(int module) const { return m_pictures[static_cast<std::size_t>(module)]; }
    CNWBitmapButton* GetAllMetersButton() const { return m_pAllMeters; }
    CNWBitmapButton* GetWidthButton() const { return m_pWidth; }
    CNWBitmapDropDownCtrl* GetMeterOptions() const { return m_pMeterOptions; }
    BOOL AreControlsCreated() const { return m_bCreated; }
    int GetVerticalScroll() const { return m_nScroll; }
    static const CRuntimeClass& RuntimeClass();

    // ---- control-site host operations
    void InvalidateHost() override { Invalidate(FALSE); }
    void ClientToScreen(POINT* p) override;
    void ScreenToClient(POINT* p) override;
    CWnd* GetWnd() override { return this; }
    void RecalcLayout() override;
    int GetIndex() override { return -1; }
    void OnControlContextMenu(CNWControl* control, UINT flags, HMENU menu) override;
    void OnControlClicked(CNWControl* control, UINT flags) override;
    void UpdateControl(CNWControl* control) override;
    void UpdateAll() override;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    int ModuleOfButton(CNWControl* control) const;
    // The four view-state records: tracks, tracks' second, buses, mains (absent panes answer
    // the defaults).
    void ReadRecords(METEROPTS records[4]) const;
    void ApplyRecord(int group, const METEROPTS& record, std::uint32_t mask);
    void ShowModule7Menu(CNWControl* button);
    void ShowMeterOptionsMenu();
    UINT TrackAt(HMENU menu, CNWControl* control);

    CNWBitmapDropDownCtrl* m_pMeterOptions = nullptr;
    CNWBitmapButton* m_pAllMeters = nullptr;
    CNWBitmapButton* m_pWidth = nullptr;
    IMixerFrameOwner* m_pFrame = nullptr;
    CMixerManager* m_pManager = nullptr;
    std::array<CNWBitmap*, kModules> m_pictures{};
    BOOL m_bCreated = FALSE;
    std::array<CNWBitmapButton*, kModules> m_buttons{};
    int m_nBackWidth = 0;
    int m_nBackHeight = 0;
    int m_nSurround = -1;
    int m_nScroll = 0;
    CNWControl* m_pPressed = nullptr;
};
