// CTVBusStrip: what every strip of the bus pane has on top of the strip base: the binding to one
// bus of the project's audio graph by its id (looked up in the topology each time, so a strip
// whose bus was deleted touches nothing), the bus mute and solo buttons bound to the bus's
// parameters, the bus's effects chain, the bus name, a peak label and the two level meters fed
// from the bus, the bus items of the strip menu, the double-click actions and the drop mark
// shown while strips are reordered. The stereo and surround bus strips derive from it.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/com/guid.h"
#include "ui/views/track/tv_strip_base.h"

class CNWLabelButton;
class CTVAudioBusNameCtrl;
class CTVAudioBusOutputCtrl;
class CTVFXChainControl;
class CTVMSRButton;
struct IAudioProcessor;
class IEffectsBin;

class CTVBusStrip : public CTVStripBase {
public:
    static constexpr GUID kBusContainer = platform::com::guidOf("6A46CFAF-F9B0-47DC-9D8F-21D51BD86227");
    static constexpr GUID kBusMuteParam = platform::com::guidOf("B7BDD951-001C-11D4-8544-009027DC745A");
    static constexpr GUID kBusMuteLabel = platform::com::guidOf("D9549631-7A75-4C7A-8F4B-FE9FA6D5007F");
    static constexpr GUID kBusSoloParam = platform::com::guidOf("B7BDD952-001C-11D4-8544-009027DC745A");
    static constexpr GUID kSwitchConnection = platform::com::guidOf("86FB67FF-6838-415D-AADE-E48E4E03E5F7");
    // Commands the strip menu hands to the pane unchanged (insert, delete, insert surround).
    static constexpr UINT kCmdInsertBus = 33826;
    static constexpr UINT kCmdDeleteBus = 33827;
    static constexpr UINT kCmdInsertSurroundBus = 33907;
    static constexpr UINT kCmdHideStrip = 33520;
    // Arms (or disarms) automation recording of all the bus's parameters.
    static constexpr UINT kCmdAutomationArm = 33572;
    static constexpr UINT kCmdFrameDoubleClick = 33866;
    static constexpr UINT kCmdPaneDoubleClick = 32778;
    // The double-click on the header's left end (left of this x) is the strip's own.
    static constexpr int kHeaderLeftEnd = 30;
    // The hint a reset of the peak label sends to the other views.
    static constexpr int kHintMetersReset = 37;

    CTVBusStrip(std::int32_t busId, CTVBaseView* view, CQuorvaneDoc* document);
    ~CTVBusStrip() override;

    // ---- CTVStripBase
    void GetContainerGuid(GUID* out) override { *out = kBusContainer; }
    // Stores the flag; the effects chain takes its row layout while the input controls are off.
    void SetInputControlsShown(BOOL shown) override;
    void OnViewHint(int hint) override;
    CString GetDescription() override;
    void LayoutHeader() override;
    // The meter pictures follow the channel count; the meter of the layout gets the meter area.
    void LayoutMeters() override;
    // Connects both meters to the bus's level meter at the strip's tap point (or to none).
    void MeterConnect(BOOL connect) override;
    void PaintBackground(CDC* dc) override;
    // The kind's header icon, centred in the header's top hit area with its light grey left
    // out, while that area is in use.
    void PaintExtra(CDC* dc) override;
    // Binds the mute, then the solo button; the first failure is answered.
    int BindHeaderControls() override;
    // Bus strips have no bottom area of their own: it counts as the header.
    int HitTestArea(POINT point) override;
    void UpdateContextMenu(CMenu* menu) override;
    BOOL OnContextCommand(UINT id) override;
    CTVNameControl* GetNameControl() override;
    void ShowStripMenu(int x, int y) override;
    // The drop mark: a red bracket along the top edge when this strip stands above the strip
    // being dragged, else along the bottom edge.
    void DrawFocusMark(CDC* dc) override;
    void RemoveControl(CNWControl* control) override;
    void DestroyControl(CNWControl* control) override;
    // A send's name control opens the send's menu; other controls get the base's menu.
    void ShowControlMenu(CTVControl* control) override;
    // Enter on a send's name control hands it an empty menu: the send's menu opens.
    void OnControlContextMenu(CNWControl* control, UINT flags, HMENU menu) override;

    // ---- the bus strip's own operations
    virtual void SetNameText(CString) {}
    virtual BOOL IsMuted();
    // Arms recording of every connection group of the bus's parameters (its own and its sends')
    // when none is armed, else disarms them all.
    virtual void ToggleAutomationArm();
    // Whether any connection group of the bus's parameters is armed for recording.
    BOOL IsAutomationArmed();
    // Removes the remote-control bindings of the mute and solo buttons and of every send group.
    virtual int RemoveRemoteControls();
    // FALSE when the bus is gone; else TRUE, with the bus's effects chain in *out when given.
    virtual BOOL GetEffectsBin(IEffectsBin** out);
    // The menu of the send of the group at `index`, at the bottom-right corner of its name
    // control: "Send To" the buses this bus may feed or a new stereo or surround bus, and
    // "Remove Send". Nothing for an index past the groups, a group without its level control or
    // a send the bus no longer has. The views are told (hint 22, and 21 when a bus was made).
    void ShowSendMenu(int index);
    // The bus's node in the project's graph; null when the bus is gone.
    IAudioProcessor* GetBusNode();
    // The bus's place in the list of buses the pane shows (0 when it is not there).
    int GetBusPosition();
    // The place of the strip being dragged, which the pane sets while it drags strips.
    void SetDragSourcePosition(int position) { m_dragSource = position; }

    CTVMSRButton* GetMuteButton() const { return m_mute.get(); }
    CTVMSRButton* GetSoloButton() const { return m_solo.get(); }
    CTVFXChainControl* GetFxChain() const { return m_fx.get(); }
    // Where the bus sends its output (widget 4).
    CTVAudioBusOutputCtrl* GetOutputChooser() const { return m_output.get(); }
    // The current effect's property window.
    BOOL ShowEffectProperties() override;
    CTVAudioBusNameCtrl* GetBusName() const { return m_name.get(); }
    CNWLabelButton* GetPeakLabel() const { return m_peak.get(); }
    CNWMeterCtrl* GetHorizontalMeter() const { return m_meters[0]; }
    CNWMeterCtrl* GetVerticalMeter() const { return m_meters[1]; }

    // The controls a widget places: the output chooser, the effects chain and the send groups here; the kinds add
    // their own.
    virtual std::vector<CNWControl*> WidgetControls(TVWidgetId id);

protected:
    // The header row: the name, the mute and solo buttons, the peak label while the record
    // meters are on, the size buttons, from the right.
    void LayoutBusHeader();
    // The widgets of the strip's order in rows below the header (the controls of every widget of
    // `all` start hidden), a widget's controls kept on one row, each send group on a line of its
    // own; then the meters are fitted.
    void LayoutBusWidgets(const std::vector<TVWidgetId>& all);
    // The send groups from a line of their own, side by side while they fit: each its name
    // (indented by its on/off button) above a line of on/off, pre/post, level and pan; what
    // follows starts on a line below them. Controls below the strip's bottom are hidden.
    void LayoutSendGroups(POINT* pos, RECT* body, const RECT& header, int lineGap);
    // The add-send popup at position 2 of the strip menu: one item (ids from 1) per bus this bus
    // may send to, then a new stereo and a new surround bus (greyed while recording).
    void FillAddSendMenu(CMenu* menu);
    // A command of that popup adds the send and tells the views (hints 22, and 21 for a new
    // bus); FALSE for a command that is not one of it.
    BOOL RunAddSend(UINT id);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Binds a button to a bus parameter under the strip's connection name.
    HRESULT AttachBusParam(CTVControl* control, const char16_t* name, const GUID& parameter, const GUID& label);
    // The site's bounds, then the meter placement; a horizontal meter that covers other controls
    // hides them and is placed again.
    void FitMeters();

    std::unique_ptr<CTVMSRButton> m_mute;
    std::unique_ptr<CTVMSRButton> m_solo;
    std::unique_ptr<CTVFXChainControl> m_fx;
    std::unique_ptr<CTVAudioBusOutputCtrl> m_output;
    std::unique_ptr<CTVAudioBusNameCtrl> m_name;
    std::unique_ptr<CNWLabelButton> m_peak;
    // The picture of the kind's header icon (0: none).
    UINT m_headerIcon = 0;

private:
    int m_dragSource = -1;
    BOOL m_removing = FALSE;
};
