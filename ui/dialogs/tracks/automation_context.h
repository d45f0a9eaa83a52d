// The automation items of a control's context menu as the dialogs' layer carries them out:
// removing a control's MIDI remote control, the gang dialog of its group, a snapshot of its
// parameter as one undo step, the gang submenu, recording of the one parameter, the remote-
// control dialog and the popup panner on its parameter. Installed at start-up as the widget
// automation menus' context. User-interface thread only.
#pragma once

#include "interfaces/widget_automation_menus.h"

class CSeq;

class CDialogsAutomationContext final : public IWidgetAutomationContext {
public:
    HRESULT AppendWidgetGangMenu(IProjectDocument* document, CWidgetParamConnection* connection,
                                 CColorMenu* gangMenu, std::uint32_t firstId) override;
    HRESULT GetGangs(IProjectDocument* document, IParamGangs** gangs) override;
    HRESULT GetGangsLeftOut(IProjectDocument* document, std::vector<GUID>* leftOut) override;
    // Always S_OK: a control without a remote control still marks the document modified.
    HRESULT RemoveWidgetRemoteControl(IProjectDocument* document, CWidgetParamConnection* connection) override;
    // S_FALSE when the connection's group has no gang; E_POINTER for a null argument.
    HRESULT ShowWidgetGangDialog(IProjectDocument* document, CWidgetParamConnection* connection) override;
    // Arms the parameter's group and opens the program's recording pass (the group is disarmed
    // again when the pass cannot open); with a pass open, closes it and disarms the group.
    HRESULT ToggleWidgetAutomationRecord(IProjectDocument* document, CWidgetParamConnection* connection) override;
    HRESULT OpenPopupPannerFor(IProjectDocument* document, CWidgetParamConnection* connection) override;
    // The envelopes of the parameter on its own container (the project's envelope connections
    // of the same parameter).
    HRESULT AppendWidgetEnvelopeMenu(IProjectDocument* document, CWidgetParamConnection* connection, CMenu* menu,
                                     std::uint32_t firstId) override;
    HRESULT ChooseWidgetEnvelope(IProjectDocument* document, CWidgetParamConnection* connection,
                                 std::uint32_t n) override;
    HRESULT GetRemoteControlHost(IProjectDocument* document, RemoteControlHost* host) override;
    HRESULT ShowRemoteControlDialog(IProjectDocument* document, CRemoteControlProps* props,
                                    CMidiInConnectionMgr* inputs) override;
    IProjectDocument* GetActiveDoc() override;
    BOOL IsTransportRunning() override;
    void SetModifiedFlag(IProjectDocument* document) override;
};

// Writes the parameter's present value into its automation at the now time as one undo
// step, the other groups' record arming as it was before, also when a step fails.
// E_POINTER without a document or connection, E_FAIL when the connection has no group,
// otherwise the first failing status.
HRESULT SnapshotWidgetAutomation(IProjectDocument* document, CWidgetParamConnection* connection);

// The project's automation groups (one reference); E_FAIL without a project or automation.
HRESULT GetProjectParamGroups(IProjectDocument* document, IParamConnectionGroups** groups);
// The project's envelope connections (one reference); E_FAIL without a project, automation or
// envelopes.
HRESULT GetProjectParamEnvelopes(IProjectDocument* document, IParamConnectionEnvelopes** envelopes);
