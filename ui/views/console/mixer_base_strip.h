// CMixerBaseStrip: the common base of every strip of the mixing console. A strip is a child window
// of a console pane that hosts windowless controls; it binds each value control to an automatable
// parameter (a drag writes the parameter inside a touch bracket, automation moves the control),
// types values in place in the parameter's units, answers the controls' value texts, lays out the
// meter and the EQ modules from the layout manager's geometry and paints the module backgrounds
// and its frame. The eleven control looks and the frame pen are shared by all strips and live from
// the first strip to the last. Strip kinds add their own controls and modules.
// UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/com/guid.h"
#include "platform/ui/wnd.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/controls/nw_control.h"
#include "ui/framework/controls/widget_automation.h"
#include "ui/views/console/mixer_owner.h"

class CMixerBinDropTarget;
class CMixerFxBin;
class CMixerManager;
class CNWBitmapVUMeter;
class CNWEqPlotCtrl;
class CNWSurroundCtrl;
class CProperty;
class CQuorvaneDoc;
class CTrack;
class IAudioDocument;
class IChannelEq;
class ITopologyManager;
struct IEqProxy;
struct IVUMeter;

// A module background picture: resource number and its pixel size.
struct STRIPBITMAP {
    UINT id = 0;
    int cx = 0;
    int cy = 0;
};

// One send of the strip's channel (the send module fills these).
struct SENDREC {
    CNWControl* pLevel = nullptr;
    CNWControl* pLevelText = nullptr;
    CNWControl* pPan = nullptr;
    CNWSurroundCtrl* pSurround = nullptr;
    CNWControl* pLfe = nullptr;
    CNWControl* pPanText = nullptr;
    CNWControl* pEnable = nullptr;
    CNWControl* pPrePost = nullptr;
    CNWControl* pDest = nullptr;
    std::int32_t nDestId = -1;
    std::int32_t nSendId = -1;
    std::int32_t nSendAux = -1;
    BOOL bSurround = FALSE;
};

// One channel-EQ band (the EQ module fills these).
struct EQBANDREC {
    CNWControl* pGain = nullptr;
    CNWControl* pFreq = nullptr;
    CNWControl* pQ = nullptr;
    CNWControl* pEnable = nullptr;
    CNWControl* pType = nullptr;
};

// A control's automation binding: the widget side of its parameter connection and whether the
// control is a two-state button (typed values and continuous texts do not apply to it).
class CStripBinding final : public CWidgetAutomationImpl {
public:
    CStripBinding(CNWControl* control, BOOL toggle) : CWidgetAutomationImpl(control), m_bToggle(toggle) {}
    BOOL IsContinuous() override { return m_bToggle ? FALSE : TRUE; }
    BOOL IsToggle() const { return m_bToggle; }

private:
    BOOL m_bToggle;
};

class CMixerBaseStrip : public CWnd, public CNWControlSite, public IMixerEqStrip {
public:
    // The shared looks, LOOK_A to LOOK_K.
    enum StripLook : int { LOOK_A, LOOK_B, LOOK_C, LOOK_D, LOOK_E, LOOK_F, LOOK_G, LOOK_H, LOOK_I, LOOK_J, LOOK_K };
    static constexpr int kLookCount = 11;
    static constexpr int kNameAreaHeight = 26;
    static constexpr COLORREF kHighlightColour = RGB(200, 100, 100);
    // Bitmaps of the module backgrounds and of the base controls.
    static constexpr UINT kBmpModuleA = 1067, kBmpModuleB = 1064, kBmpModuleC = 1065;
    static constexpr UINT kBmpDestChooser = 1043, kBmpSendUp = 1010, kBmpSendDown = 1011;
    static constexpr UINT kBmpMeterStereo = 1406, kBmpMeterSix = 2287, kBmpMeterMany = 2375;
    // Console hints the base handles.
    static constexpr int kHintColours = 26, kHintResetPeaks = 37;
    // The installed plug-in lists changed: the effects bin's menu is built anew.
    static constexpr int kHintPlugInLists = 28;
    // Console hints that refresh the send rows' tips (5) and their enabled states (6, 7, 9).
    static constexpr int kHintSendNames = 5, kHintSendStatesA = 6, kHintSendStatesB = 7, kHintSendStatesC = 9;
    // The menu of bound controls (its second popup) and the command that writes the value again.
    static constexpr UINT kControlMenu = 10008, kCmdWriteValue = 40075;
    // The envelopes submenu a bound control's menu ends with: its label and its items' ids.
    static constexpr UINT kEnvelopesLabel = 18291, kFirstEnvelopeId = 41000;
    // Sent to the parent window by a strip in the inspector instead of its own name menu.
    static UINT InspectorPickerMessage();
    // Sent to the parent window by a strip in the inspector instead of its own meter menu.
    static UINT InspectorMeterMenuMessage();
    // Posted to a strip whose send controls must be rebuilt once the control that asked for it
    // has returned (a menu of a send's own control re-routes the send).
    static UINT SendsRebuildMessage();

    CMixerBaseStrip(IMixerStripPane* view, CQuorvaneDoc* doc, UINT id);
    ~CMixerBaseStrip() override;

    // Creates the strip's window in its pane; WM_CREATE creates and prepares the controls.
    BOOL CreateStrip(CWnd* parent, const RECT& rect, UINT childId);

    // ---- the strip's own operations
    // While a band's Q control is active, the EQ plot is marked for redraw with it.
    virtual void RefreshEqPlot();
    virtual HRESULT GetStripClassId(GUID* id) = 0;
    virtual void OnMixerHint(int code);
    virtual void RefreshFromParams(const std::int32_t* stamp);
    virtual void SetHighlighted(BOOL on);
    virtual void RefreshLooks() { ApplyLooks(); }
    virtual void OnAfterRefresh() {}
    virtual int GetStripWidth(int state) = 0;
    virtual void UpdateMeters() {}
    virtual void UpdateEqPlot() {}
    virtual int EnableMeters(BOOL) { return 1; }
    virtual int ResetMeterPeaks() { return 0; }
    virtual void RefreshAll();
    virtual void OnPlaybackStarted(int) {}
    virtual void OnTransportStopped(int) {}
    virtual void OnRecordingStarted(int) {}
    virtual void OnRecordingStopped(int) {}
    virtual void CreateControls();
    virtual HRESULT ApplyLooks();
    // Re-reads the effects bin, lays out and repaints; 1 for a strip without an effects bin.
    virtual int RefreshFxBin();
    virtual void OnBackgroundDoubleClick(UINT, POINT) {}
    // After a control's double click: a bound surround panner that left the click to the strip
    // (outside its circle) opens the project's popup panner on its target and output.
    void OpenPopupPannerAfterDoubleClick(CNWControl* control, POINT point);
    // The channel EQ's parameter object (with a reference for the caller): E_POINTER for a null
    // out, else the failures of GetChannelEq and of the EQ.
    virtual HRESULT GetEqParams(IEqProxy** out);
    // The channel EQ of the strip's node: E_POINTER for a null out, E_FAIL without a topology or
    // when the node has none, the topology's failure for an unknown node, E_UNEXPECTED for an
    // output node or a strip whose track is not an audio track.
    virtual HRESULT GetChannelEq(IChannelEq** out);
    // Opens the property pages of the channel EQ as an owner kind (7 for a strip): E_FAIL without
    // the property windows,
    // the failures of GetChannelEq and of the EQ, 1 when the EQ has no processing object yet.
    virtual HRESULT ShowEqProperties(int tab);
    virtual void DrawModuleBackgrounds(CDC* dc);
    // The tool tip's text request (WM_NOTIFY): the strip kinds answer some controls' tips
    // themselves; TRUE when answered.
    virtual BOOL OnToolTipText(NMHDR* header) { return AnswerToolTipRequest(header); }

    // ---- bindings
    HRESULT BindControl(CNWControl* control, IAudioDocument* audioDoc, double value, double connectionValue,
                        const GUID& paramType, const GUID& container, const GUID& classId, const GUID& fourth,
                        BOOL modeFlag, std::uint32_t paramIndex, BOOL toggle);
    HRESULT BindControlDefault(CNWControl* control, IAudioDocument* audioDoc, double value, double connectionValue,
                               const GUID& paramType, BOOL modeFlag, std::uint32_t paramIndex, BOOL toggle);
    HRESULT UnbindControl(CNWControl* control);
    CStripBinding* GetBinding(CNWControl* control) const;
    // Whether the strip's automation parameters record (the first of its groups that does), and
    // arming or disarming them all (command 33572).
    BOOL IsAutomationArmed();
    HRESULT ArmAutomation(BOOL arm);
    // Lets the user type a value for the property in place over the rectangle; TRUE when confirmed.
    virtual BOOL BeginValueEdit(CProperty* property, const RECT& rect);

    // ---- the send module (module 4)
    // Brings the send records in step with the node's sends: records of sends that are gone or
    // whose destination changed between stereo and surround are dropped, new sends get records.
    // 1 for a track that is not an audio track; E_FAIL without a topology.
    HRESULT RebuildSends();
    HRESULT UpdateSendTips();
    // 1 when the strip has no sends.
    HRESULT UpdateSendStates();
    int RemoveSendRemoteControls(const SENDREC* record);
    // Flips whether the pan of the send behind a send control's binding follows the channel's
    // own pan, then tells the document (hint 6 for a track, 7 otherwise); nothing while
    // recording, for a null binding or without the strip's node.
    virtual void ToggleSendPanLink(CWidgetAutomationImpl* binding);
    // Appends the pan-link item to the menu of a bound send pan or send LFE control: checked
    // while linked, greyed where the link does not act. Nothing for other controls.
    void AppendSendPanLinkItem(CStripBinding* binding, HMENU menu);
    // The pan-link item's command (track or bus text) and the states it shows for a send; FALSE
    // when the strip's node has no such send.
    BOOL GetSendPanLinkState(std::int32_t sendId, UINT* command, BOOL* linked, BOOL* post, BOOL* stereoMain);
    static constexpr UINT kCmdLinkBusPan = 17917, kCmdLinkTrackPan = 17918;
    const std::vector<SENDREC>& GetSends() const { return m_sends; }
    std::int32_t GetFirstSend() const { return m_nFirstSend; }
    // Commands of the send destination menu: remove the send, make a new stereo or surround bus.
    // The pane's visible send rows, at most what the send module's state shows (0, 2 or 4).
    int GetVisibleSendCount() const;
    // The automation command that drops a parameter's remote-control connection.
    static constexpr UINT kCmdRemoveRemote = 40080;
    static constexpr UINT kCmdRemoveSend = 1, kCmdNewSurroundBus = 8, kCmdNewStereoBus = 9, kCmdDestBase = 10;

    // ---- the channel-EQ module (modules 6 and 7)
    // The plot, the on/off button and the band selector, then, with the EQ's parameters, the five
    // bound controls of each band. Without parameters the failure of GetEqParams and no bands; a
    // failing parameter read or binding ends the module with its status, the bands made so far
    // staying.
    HRESULT CreateEqModule();
    int ApplyEqLooks();
    // The on/off button's check and tip follow the EQ; nothing without the button.
    void UpdateEqTips();
    // A band's filter-type menu (the types the band offers); FALSE for another control.
    BOOL DoEqTypeMenu(CNWControl* control, HMENU menu);
    // Checks and greys the items of the EQ menu (menu 1322's first popup).
    HRESULT PrepareEqMenu(HMENU menu);
    void OnEqCommand(UINT id);
    // IMixerEqStrip
    CNWControlSite* GetControlSite() override { return this; }
    void OnEqTypeChanged(std::int32_t param, double value) override;
    static constexpr UINT kEqMenu = 1322;
    static constexpr UINT kCmdEqPreEffects = 33886, kCmdEqPostEffects = 33887, kCmdEqProperties = 33888,
                          kCmdEqResend = 33889, kCmdEqEnable = 33890;
    static constexpr int kEqPropertiesTab = 7;  // the channel-EQ owner kind of the windows
    static constexpr int kHintEqChanged = 6;
    const std::vector<EQBANDREC>& GetEqBands() const { return m_eqBands; }
    CNWControl* GetEqOnOff() const { return m_pEqOnOff; }
    CNWControl* GetEqBandSel() const { return m_pEqBandSel; }
    CNWEqPlotCtrl* GetEqPlot() const { return m_pEqPlot; }

    // ---- the channel EQ's band selector
    // The band (0 to 3) the strip shows, kept by the layout manager as the strip's page.
    std::int32_t GetShownEqBand() const;
    // Stores the band and lays the EQ module out again; nothing when it is already shown.
    void ShowEqBand(std::int32_t band);
    void UpdateEqBandSelText();

    // ---- layout of the shared modules
    void LayoutMeter(const METEROPTS* opts, CNWBitmapVUMeter* meter, CNWControl* text, int height);
    void LayoutSends();
    void LayoutEq();
    // Places the effects bin in module 5 (the full client width).
    void LayoutFxBin();
    void TileBitmap(CDC* dc, const RECT* rc, const STRIPBITMAP* bmp);

    // ---- input, activation and the strip menus
    // Keyboard activity in the pane: an activated strip focuses its first control when none has
    // the focus and shows the focus; a deactivated one hides it.
    virtual void SetActive(BOOL active, BOOL notify);
    BOOL IsActive() const { return m_bActive; }
    // The identities that let the pane find the same control on the next strip: a control
    // identity of the strip kind's choosing, else the bound parameter and its index.
    void SetControlIdentity(CNWControl* control, const GUID& id) { m_controlIds[control] = id; }
    void GetControlIdentity(CNWControl* control, GUID* paramId, GUID* controlId, int* index) const;
    // Focuses the first enabled control of the same control identity (or, without one, of the
    // same parameter and index); FALSE when the strip has none.
    BOOL FocusMatchingControl(const GUID* paramId, const GUID* controlId, int index);
    // The strip menu at a client point: the kind's menu, checked and greyed, then its command.
    void DoContextMenu(UINT flags, const POINT* point);
    // The kind's strip menu (null: none) kept alive in holder.
    virtual HMENU LoadContextMenu(HMENU* holder);
    virtual void PrepareContextMenu(HMENU menu, const POINT* point);
    virtual void OnContextCommand(UINT command);
    // The meter's display-mode menu; first picks the strip's first or second meter record.
    virtual void ShowMeterMenu(CNWControl* meter, BOOL first);
    UINT TrackMenuAt(HMENU menu, int x, int y);
    // The context-menu key (8) opens the focused control's menu; 0 without a focused control.
    BOOL SendValueCommand(int command) override;
    // The focus walk scrolls the visible sends along.
    void FocusNextControl() override;
    void FocusPrevControl() override;
    static constexpr UINT kMeterMenu = 16083, kCmdMeterModeFirst = 16086, kCmdMeterModeLast = 16091;
    static constexpr UINT kCmdMetersA = 33458, kCmdMetersB = 33481, kCmdMetersC = 33845;
    static constexpr UINT kCmdKindItemA = 33457, kCmdHideStrip = 33520, kCmdArmAutomation = 33572;
    static constexpr UINT kCmdInsertStereo = 33826, kCmdInsertSurround = 33907, kCmdNarrow = 33865;
    static constexpr int kContextMenuKey = 8;

    // ---- control-site operations
    void InvalidateHost() override { Invalidate(TRUE); }
    void ClientToScreen(POINT* p) override;
    void ScreenToClient(POINT* p) override;
    CWnd* GetWnd() override { return this; }
    void RecalcLayout() override;
    int GetIndex() override { return -1; }
    void OnControlClicked(CNWControl* control, UINT flags) override;
    // A double-clicked EQ plot opens the EQ's property pages while the EQ is on.
    void OnControlActivated(CNWControl* control) override;
    void OnControlContextMenu(CNWControl* control, UINT flags, HMENU menu) override;
    void OnControlValueChanged(CNWControl* control) override;
    void OnBeginControlEdit(CNWControl* control) override;
    void OnEndControlEdit(CNWControl* control) override;
    void FormatControlValue(CNWControl* control, CString* text) override;
    void ShowControlStatus(CNWControl* control) override;
    void UpdateAll() override;
    void SetFocusControl(CNWControl* control, BOOL byUser) override;
    void DeleteAllControls() override;
    void RemoveControl(CNWControl* control) override;

    CTrack* GetTrack();
    UINT GetStripId() const { return m_nId; }
    // A strip of the console inspector asks its parent for its name menu and its meter menu.
    void SetInInspector(BOOL on) { m_bInInspector = on ? TRUE : FALSE; }
    BOOL IsInInspector() const { return m_bInInspector; }
    BOOL IsHighlighted() const { return m_bHighlighted; }
    CNWControl* GetDestChooser() const { return m_pDestChooser; }
    CMixerFxBin* GetFxBin() const { return m_pFxBin; }
    CMixerManager* GetManager() const;
    ITopologyManager* GetTopology() const;
    // A new meter client of node `id` at tap point `point`, with the program's ballistics and peak
    // hold; null when the project has no topology or the node no meter. The caller owns the
    // reference.
    IVUMeter* CreateMeterClient(std::int32_t id, std::uint32_t point) const;
    IAudioDocument* GetAudioDocument() const;
    int GetRepaintCount() const { return m_nRepaints; }
    // Whether any of the strip lies inside its parent pane's client area.
    BOOL IsInParentView() const;

    // The shared state, for the strip kinds and for checks.
    static const NWCTRLLOOK& GetLook(int look) { return s_stripLooks[look]; }
    static HPEN GetStripPen() { return s_hStripPen; }
    static int GetStripCount() { return s_nStripCount; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Strips take double-clicks (the name field, the panners, the strip background).
    BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
    // The mouse side of the strip: activation, drag start, the recording rule of the send
    // switches and the surround panner's drags beyond its rectangle.
    void OnStripLButtonDown(UINT flags, POINT point);
    void OnStripLButtonUp(UINT flags, POINT point);
    void OnStripRButtonUp(UINT flags, POINT point);
    // TRUE for a send on/off switch while recording (a click on it is ignored then).
    BOOL IsLockedSendSwitch(CNWControl* control);
    void ResetControlStates();
    // The send cases of the control notifications; TRUE when the control belongs to the sends.
    BOOL OnSendContextMenu(CNWControl* control, HMENU menu);
    // The automation menu of a send's surround panner with the speakers and the pan-link item.
    BOOL OnSendSurroundMenu(const SENDREC& record);
    static constexpr UINT kSendPannerSubMenu = 2, kSendPannerCmdFirst = 16092, kSendPannerCmdLast = 16107;
    BOOL OnSendActivate(CNWControl* control);
    // The band selector's cases: its menu and its up and down steps.
    BOOL OnEqBandSelMenu(CNWControl* control, HMENU menu);
    BOOL OnEqBandSelChanged(CNWControl* control);
    // The EQ cases of the control notifications; TRUE when the control belongs to the EQ module.
    BOOL OnEqContextMenu(CNWControl* control, HMENU menu);
    BOOL OnEqActivate(CNWControl* control);
    // Switches the EQ on when it is off and off when it is on, then tells the document (hint 6).
    void ToggleEq();
    // Tracks a popup at the control's top-left corner and answers the chosen command (0: none).
    UINT TrackControlMenu(CNWControl* control, HMENU menu);

    UINT m_nId;
    // The container number bindings use when it is not the strip id (-1: the strip id); the output
    // strip's levels belong to the node the outputs feed.
    std::int32_t m_nBindContainer = -1;
    IMixerStripPane* m_pView;
    CQuorvaneDoc* m_pDoc;
    std::int32_t m_nRefreshStamp = -1;
    std::map<CNWControl*, std::unique_ptr<CStripBinding>> m_bindings;
    BOOL m_bControlsCreated = FALSE;
    BOOL m_bHighlighted = FALSE;
    STRIPBITMAP m_bmpModuleA;
    STRIPBITMAP m_bmpModuleB;
    STRIPBITMAP m_bmpModuleC;
    CNWControl* m_pDestChooser = nullptr;
    CNWControl* m_pSendUp = nullptr;
    CNWControl* m_pSendDown = nullptr;
    CNWControl* m_pNameCtrl = nullptr;
    BOOL m_bInInspector = FALSE;
    BOOL m_bActive = FALSE;
    std::map<CNWControl*, GUID> m_controlIds;
    CNWControl* m_pMute = nullptr;
    std::vector<EQBANDREC> m_eqBands;
    CNWControl* m_pEqOnOff = nullptr;
    CNWControl* m_pEqBandSel = nullptr;
    CNWEqPlotCtrl* m_pEqPlot = nullptr;
    std::vector<SENDREC> m_sends;
    std::int32_t m_nFirstSend = 0;
    // The effects bin of module 5, made by the strip kinds that have one; the strip owns it.
    CMixerFxBin* m_pFxBin = nullptr;
    // The window's drop target: drags of effects-bin rows reach the bin through it.
    CMixerBinDropTarget* m_pDropTarget = nullptr;
    int m_nRepaints = 0;

private:
    static void FillLooks();
    static void ReadLookColours();

    static int s_nStripCount;
    static std::array<NWCTRLLOOK, kLookCount> s_stripLooks;
    static HPEN s_hStripPen;
};
