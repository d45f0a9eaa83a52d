// The surround popup panner: one small tool window per project (View > Surround Panner, command
// 33012) that edits the surround panning of one target, the own output path of a track or bus
// that feeds a surround bus or one of its sends into a surround bus.
//  - CPopupPannerBaseWnd: the window base, a control site that keeps the target (id, output and
//    output position), decides which targets are eligible, steps through targets and outputs,
//    names them, offers them in a menu and binds controls to the target's parameters.
//  - CPopupPannerPolarWnd: the polar field, five sliders, the LFE-only switch, the target
//    drop-down, the format name and the message shown when nothing eligible is selected.
//  - CPopupPannerView, its factory and CPopupPannerFloatingFrame, a frame of fixed size.
// UI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "interfaces/popup_panner.h"
#include "platform/com/guid.h"
#include "platform/system/cstring.h"
#include "platform/ui/doc_view.h"
#include "platform/ui/window.h"
#include "platform/ui/wnd.h"
#include "ui/framework/controls/nw_control_site.h"
#include "ui/shell/app_view.h"
#include "ui/shell/view_frames.h"

class CNWControl;
class CNWBitmapDropDownCtrl;
class CNWBitmapSurroundCtrl;
class CNWHorizGradientCtrl;
class CNWHorizGradientAdjResCtrl;
class CNWBitmapButton;
class CNWEditControlLong;
class CWidgetAutomationImpl;
struct CWidgetParamConnection;
class CQuorvaneDoc;
class CPopupPannerView;
class ITopologyManager;
class CSurroundConfig;
class CProperty;

inline constexpr GUID kPopupPannerTypeGuid = platform::com::guidOf("{1EA4DE6B-8821-4B74-8473-D7348297BC6A}");
inline constexpr GUID kSharedFloatingHostGuid = platform::com::guidOf("{45B2C881-105B-11D4-9CCE-0050DAC9CAC1}");
inline constexpr GUID kPannerTrackOwner = platform::com::guidOf("{B7BDD963-001C-11D4-8544-009027DC745A}");
inline constexpr GUID kPannerBusOwner = platform::com::guidOf("{6A46CFAF-F9B0-47DC-9D8F-21D51BD86227}");
inline constexpr GUID kPannerCategory = platform::com::guidOf("{B7BDD966-001C-11D4-8544-009027DC745A}");
inline constexpr GUID kPannerValueKind = platform::com::guidOf("{B7BDD956-001C-11D4-8544-009027DC745A}");
inline constexpr GUID kPannerMaskKind = platform::com::guidOf("{86FB67FF-6838-415D-AADE-E48E4E03E5F7}");

// The numeric entries of the panner's parameters: what the editor shows for a stored value and
// what a typed value stores.
namespace panner_values {
inline double AngleShown(double v) { return 180.0 - v * 360.0; }
inline double AngleStored(double degrees) { return (180.0 - degrees) * (1.0 / 360.0); }
inline int FocusShown(double v) { return static_cast<int>(v * 100.0); }
inline double FocusStored(int percent) { return percent * 0.01; }
inline double WidthShown(double v) { return v * 360.0; }
inline double WidthStored(double degrees) { return degrees * (1.0 / 360.0); }
inline double BalanceShown(double v) { return (v - 0.5) * 200.0; }
inline double BalanceStored(double percent) { return percent * 0.005 + 0.5; }
// The width a double-click restores: the wrap angle as a fraction of the circle.
inline double WidthDefault(double wrapAngle) { return wrapAngle > 0.0 ? 1.0 / (360.0 / wrapAngle) : 0.0; }
}  // namespace panner_values

class CPopupPannerBaseWnd : public CWnd, public CNWControlSite {
public:
    static constexpr UINT kIdsNoTracks = 17605, kIdsNoBuses = 17606, kIdsUnnamedTrack = 17563;
    static constexpr UINT kIdsOutputLabel = 18075, kIdsSendLabel = 18632;
    static constexpr int kTipChars = 79;

    CPopupPannerBaseWnd(CPopupPannerView* view, CQuorvaneDoc* doc, std::int32_t target);
    ~CPopupPannerBaseWnd() override;

    // ---- the target model
    // With no position (null) TRUE when the own path or any send qualifies; with a position p
    // only output p + 1 (p = -1: the own path).
    static BOOL IsTargetEligible(CQuorvaneDoc* doc, const std::int32_t* position, std::int32_t target);
    BOOL IsTargetEligible(const std::int32_t* position, std::int32_t target) const {
        return IsTargetEligible(m_pDoc, position, target);
    }
    // The new output (a send's connection, -1 the own path, or a failing status); moves the
    // stored output position.
    std::int32_t StepOutput(BOOL forward);
    std::int32_t StepTarget(BOOL forward, BOOL buses);
    CString GetTargetName(std::int32_t target, std::int32_t output) const;
    // The menu's entries in order: (target, output) and the text, with the disabled texts.
    struct MenuEntry {
        std::int32_t target = -1, output = -1;
        CString text;
        BOOL disabled = FALSE;
        BOOL separator = FALSE;
    };
    std::vector<MenuEntry> BuildTargetMenu() const;
    std::pair<std::int32_t, std::int32_t> TrackTargetMenu(int x, int y);
    BOOL IsShowing(std::int32_t target, std::int32_t output) const {
        return target == m_nTarget && output == m_nOutput ? TRUE : FALSE;
    }
    BOOL IsTrackId(std::int32_t id) const;
    BOOL IsBusNode(std::int32_t id) const;

    HRESULT BindControl(CNWControl* control, double value, double value2, const GUID& parameter, BOOL maskKind,
                        std::int32_t output);
    HRESULT UnbindControl(CNWControl* control);
    BOOL IsBound(CNWControl* control) const { return m_bindings.count(control) != 0; }
    CWidgetAutomationImpl* BindingOf(CNWControl* control) const;
    void RefreshBindings();

    std::int32_t GetTarget() const { return m_nTarget; }
    std::int32_t GetOutput() const { return m_nOutput; }
    std::int32_t GetOutputPosition() const { return m_nOutputPos; }
    void SetTargetPair(std::int32_t target, std::int32_t output) {
        m_nTarget = target;
        m_nOutput = output;
    }
    void ResetOutputPosition() { m_nOutputPos = -1; }
    BOOL AreControlsCreated() const { return m_bCreated; }
    CQuorvaneDoc* GetProjectDocument() const { return m_pDoc; }
    ITopologyManager* Topology() const;
    const std::vector<CNWControl*>& GetRegisteredControls() const { return m_registered; }

    // ---- operations of the concrete panner
    virtual void OnDocNotify(int hint, std::intptr_t data);
    virtual std::int32_t NextOutput(BOOL forward) = 0;
    virtual std::int32_t NextTarget(BOOL forward, BOOL buses) = 0;
    virtual void SnapToSpeaker(int key, BOOL toggle) = 0;
    virtual HRESULT Refresh() = 0;
    virtual HRESULT ConnectParams(BOOL connect, std::int32_t output) = 0;
    virtual HRESULT CreateControls() = 0;

    // ---- CNWControlSite
    void InvalidateHost() override;
    void ClientToScreen(POINT* point) override { ::ClientToScreen(m_hWnd, point); }
    void ScreenToClient(POINT* point) override { ::ScreenToClient(m_hWnd, point); }
    CWnd* GetWnd() override { return this; }
    void OnControlValueChanged(CNWControl* control) override;
    void OnBeginControlEdit(CNWControl* control) override;
    void OnEndControlEdit(CNWControl* control) override;
    // A tip text for a bound control ("%.1f" of its user value, the LFE level in dB).
    virtual void GetControlValueText(CNWControl* control, CString* text);
    // The value editor over a control: TRUE when the user confirmed a changed text.
    BOOL EditInPlace(CProperty* property, const RECT& controlRect);
    // The text a tool-tip request receives: at most 79 characters.
    static CString CutTip(const CString& text);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void RegisterControl(CNWControl* control, BOOL tabStop);

    BOOL m_bCreated = FALSE;
    std::int32_t m_nTarget;
    std::int32_t m_nOutput = -1;
    std::int32_t m_nOutputPos = -1;
    CQuorvaneDoc* m_pDoc;
    CPopupPannerView* m_pView;
    std::map<CNWControl*, std::unique_ptr<CWidgetAutomationImpl>> m_bindings;
    std::map<CNWControl*, GUID> m_bindingParams;
    std::vector<CNWControl*> m_registered;
};

class CPopupPannerPolarWnd : public CPopupPannerBaseWnd {
public:
    static constexpr UINT kIdsNoTarget = 17800;
    static constexpr UINT kIdsLfeOnlyOn = 18490, kIdsLfeOnlyOff = 18491;
    // The controls' menus: submenu 1 of menu 10008 for a slider, submenu 2 for the field; Write
    // Value.
    static constexpr UINT kControlMenu = 10008, kSliderSubMenu = 1, kFieldSubMenu = 2, kCmdWriteValue = 40075;
    static constexpr UINT kSurroundPannerCommand = 33012;
    // The field's size class: the large one, with speaker icons and level labels.
    static constexpr int kFieldSize = 40;

    CPopupPannerPolarWnd(CPopupPannerView* view, CQuorvaneDoc* doc, std::int32_t target);
    ~CPopupPannerPolarWnd() override;

    std::int32_t NextOutput(BOOL forward) override;
    std::int32_t NextTarget(BOOL forward, BOOL buses) override;
    void SnapToSpeaker(int key, BOOL toggle) override;
    HRESULT Refresh() override;
    HRESULT ConnectParams(BOOL connect, std::int32_t output) override;
    HRESULT CreateControls() override;
    void OnDocNotify(int hint, std::intptr_t data) override;
    void RecalcLayout() override;
    void OnControlClicked(CNWControl* control, UINT flags) override;
    void OnControlContextMenu(CNWControl* control, UINT flags, HMENU menu) override;
    void GetControlValueText(CNWControl* control, CString* text) override;

    // A typed value for a control, as the value editor hands it over: stores the parameter's
    // normalized value (through the binding when bound). FALSE for controls without an entry.
    BOOL ApplyTypedValue(CNWControl* control, double typed);
    BOOL IsLfeOnly() const;
    // Whether the project's surround format has an LFE channel.
    BOOL HasLfe() const { return HasLfeChannel(); }

    CNWBitmapSurroundCtrl* GetField() const { return m_pField; }
    CNWHorizGradientAdjResCtrl* GetAngle() const { return m_pAngle; }
    CNWHorizGradientAdjResCtrl* GetFocus() const { return m_pFocus; }
    CNWHorizGradientAdjResCtrl* GetFrontRear() const { return m_pFrontRear; }
    CNWHorizGradientAdjResCtrl* GetWidth() const { return m_pWidth; }
    CNWHorizGradientCtrl* GetLfe() const { return m_pLfe; }
    CNWBitmapButton* GetLfeOnly() const { return m_pLfeOnly; }
    CNWBitmapDropDownCtrl* GetDropDown() const { return m_pDropDown; }
    CNWEditControlLong* GetMessage() const { return m_pMessage; }
    CNWEditControlLong* GetFormatName() const { return m_pFormatName; }
    const CString& GetTargetText() const { return m_strTargetName; }
    std::int32_t GetPanMode() const { return m_nPanMode; }

private:
    // Shows a menu at a point of this window and answers the chosen command (0 for none).
    UINT TrackControlMenu(HMENU menu, int x, int y);
    void ShowFieldMenu();
    void ShowSliderMenu(CNWControl* control, CWidgetAutomationImpl* binding);
    void ShowValueControls(BOOL show);
    void EnableValueControls(BOOL enable, CNWControl* except);
    void UpdateLfeOnlyState();
    void UpdateFormatName();
    const GUID& ParamOf(int index, BOOL sends) const;
    const CSurroundConfig* Config() const;
    BOOL HasLfeChannel() const;

    CNWBitmapDropDownCtrl* m_pDropDown = nullptr;
    CNWBitmapSurroundCtrl* m_pField = nullptr;
    CNWHorizGradientAdjResCtrl* m_pAngle = nullptr;
    CNWHorizGradientAdjResCtrl* m_pFocus = nullptr;
    CNWHorizGradientAdjResCtrl* m_pFrontRear = nullptr;
    CNWHorizGradientAdjResCtrl* m_pWidth = nullptr;
    CNWHorizGradientCtrl* m_pLfe = nullptr;
    CNWBitmapButton* m_pLfeOnly = nullptr;
    CNWEditControlLong* m_pMessage = nullptr;
    CNWEditControlLong* m_pFormatName = nullptr;
    CString m_strTargetName;
    std::int32_t m_nPanMode = 0;
    mutable std::unique_ptr<CSurroundConfig> m_pConfigCopy;
};

class CPopupPannerViewFactory : public CAppViewFactory {
public:
    static constexpr UINT kMenuId = 439, kTitleString = 18198, kAccelerators = 440;
    void GetViewTypeGuid(GUID* out) override { *out = kPopupPannerTypeGuid; }
    const CRuntimeClass* GetFrameClass(const GUID* host) override;
    const CRuntimeClass* GetViewClass() override;
    void GetSecondGuid(GUID* out) override { *out = kSharedFloatingHostGuid; }
    UINT GetMenuId() override { return kMenuId; }
    UINT GetTitleStringId() override { return kTitleString; }
    UINT GetAcceleratorId() override { return kAccelerators; }
    BOOL IsOneViewPerDocument() override { return TRUE; }
};
CPopupPannerViewFactory* GetPopupPannerViewFactory();
// Registers the factory under command 33012.
BOOL RegisterPopupPannerViewType();

class CPopupPannerView : public CView, public CAppView {
public:
    static constexpr int kClientWidth = 293, kClientHeight = 381;
    static constexpr UINT kIdsTitle = 18487;

    CPopupPannerView();
    ~CPopupPannerView() override;

    CPopupPannerPolarWnd* GetPanner() const { return m_pPanner.get(); }
    // The frame's outer size: the fixed client size plus the fixed frame and the small caption.
    static SIZE FixedOuterSize();

    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
    void OnDraw(CDC*) override {}
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;

    // ---- CAppView
    CBaseAppViewFactory* GetFactory() override { return GetPopupPannerViewFactory(); }
    int GetViewCommandId() override { return static_cast<int>(ID_VIEW_SURROUND_PANNER); }
    void FormatTitle(CString& title) override;
    CWnd* GetViewWnd() override { return this; }
    BOOL SaveState(CFile* file, int mode) override;
    BOOL LoadState(CFile* file, const GUID* guid, std::uint32_t length, int mode) override;

    static const CRuntimeClass& RuntimeClass();

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    std::unique_ptr<CPopupPannerPolarWnd> m_pPanner;
    CBaseDocument* m_pRegistered = nullptr;
};

class CPopupPannerFloatingFrame : public CFloatingFrame {
public:
    CPopupPannerFloatingFrame();
    static const CRuntimeClass& RuntimeClass();

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

// Points the document's open panner at another target: nothing when it has no panner window,
// its controls do not exist yet or it shows that pair already.
void RetargetPopupPanner(CPopupPannerView* view, std::int32_t target, std::int32_t output);
// The document's open panner view, or null.
CPopupPannerView* FindPopupPannerView(CDocument* doc);

// The service the strips and the control-surface mixer reach through interfaces/.
class CPopupPannerService final : public IPopupPannerService {
public:
    void OpenPopupPannerFor(CDocument* doc, std::int32_t target, std::int32_t output) override;
    void RetargetPopupPanner(CDocument* doc, std::int32_t target, std::int32_t output) override;
};
CPopupPannerService& GetPopupPannerServiceImpl();
// Opens the document's panner (when it is not open) on the owner and output of a surround
// parameter's connection: its container index and its parameter index (-1 for none).
HRESULT OpenPopupPannerForConnection(CDocument* doc, CWidgetParamConnection* connection);
