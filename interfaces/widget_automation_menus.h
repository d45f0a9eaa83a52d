// What strips, console controls and panel widgets reach of the control-panel subsystem without
// depending on it: the deferred refresh of controls (IDeferredNotify) and the automation items
// of their context menus (IWidgetAutomationMenus), both installed by the program at start-up;
// and the dialogs and gang lists those menus need from the layers above
// (IWidgetAutomationContext). Menus and dialogs run on the user-interface thread;
// IDeferredNotify::NotifyWidget may be called from any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "interfaces/widget_param_connection.h"
#include "platform/com/hresult.h"

class CMenu;
class CColorMenu;
class CMidiInConnectionMgr;
class CRemoteControlMgr;
class CRemoteControlProps;
class IProjectDocument;

// Where a project keeps its remote controls: the MIDI-input connection manager that feeds them
// incoming messages, the remote-control manager that saves them with the project, and the
// automation document (an IAutomationDoc) new connections are made in. No references held.
struct RemoteControlHost {
    CMidiInConnectionMgr* inputs = nullptr;
    CRemoteControlMgr* remotes = nullptr;
    IUnknown* automation = nullptr;
};

// Hands a control's refresh to the user-interface thread.
class IDeferredNotify {
public:
    // A control takes deferred refreshes between Register and Unregister (user-interface
    // thread; Unregister before the control is destroyed).
    virtual void Register(CWidgetAdvise* widget) = 0;
    virtual void Unregister(CWidgetAdvise* widget) = 0;
    // 1 for a null or unregistered control; on the user-interface thread the control's Refresh
    // result; elsewhere 0 once posted, E_FAIL when the post fails. Any thread.
    virtual HRESULT NotifyWidget(CWidgetAdvise* widget) = 0;

protected:
    ~IDeferredNotify() = default;
};

inline IDeferredNotify*& DeferredNotifySlot() {
    static IDeferredNotify* notify = nullptr;
    return notify;
}
inline void SetDeferredNotify(IDeferredNotify* notify) { DeferredNotifySlot() = notify; }
inline IDeferredNotify* GetDeferredNotify() { return DeferredNotifySlot(); }

// What the automation menus need from the dialogs and the shell above them. Without one the
// gang submenu is left out and the commands that need it answer E_NOTIMPL.
class IWidgetAutomationContext {
public:
    // Fills the gang submenu with the project's gangs (ids from firstId), leaving out those of
    // the document's leave-out set; E_FAIL when the project has no gang collection.
    virtual HRESULT AppendWidgetGangMenu(IProjectDocument* document, CWidgetParamConnection* connection,
                                         CColorMenu* gangMenu, std::uint32_t firstId) = 0;
    // The project's gang collection (E_ACCESSDENIED without an automation document) and the
    // identifiers the document leaves out of gang menus.
    virtual HRESULT GetGangs(IProjectDocument* document, IParamGangs** gangs) = 0;
    virtual HRESULT GetGangsLeftOut(IProjectDocument* document, std::vector<GUID>* leftOut) = 0;
    virtual HRESULT RemoveWidgetRemoteControl(IProjectDocument* document, CWidgetParamConnection* connection) = 0;
    virtual HRESULT ShowWidgetGangDialog(IProjectDocument* document, CWidgetParamConnection* connection) = 0;
    virtual HRESULT ToggleWidgetAutomationRecord(IProjectDocument* document, CWidgetParamConnection* connection) = 0;
    virtual HRESULT OpenPopupPannerFor(IProjectDocument* document, CWidgetParamConnection* connection) = 0;
    // Lists the envelopes of the connection's parameter in the menu (ids from firstId, at most
    // CWidgetParamConnection::kEnvelopeMenuBlock), each checked while it plays: E_POINTER
    // without a connection or menu, E_FAIL when the project offers no envelopes, otherwise the
    // connection's menu builder's status.
    virtual HRESULT AppendWidgetEnvelopeMenu(IProjectDocument* document, CWidgetParamConnection* connection,
                                             CMenu* menu, std::uint32_t firstId) = 0;
    // The n-th envelope such a menu listed plays or stops playing (its group switched on or
    // off), and the document is marked modified: E_POINTER without a connection, E_FAIL
    // without envelopes, E_INVALIDARG past the list, or the group's failing status.
    virtual HRESULT ChooseWidgetEnvelope(IProjectDocument* document, CWidgetParamConnection* connection,
                                         std::uint32_t n) = 0;
    // The project's remote-control host; E_FAIL when the project has none.
    virtual HRESULT GetRemoteControlHost(IProjectDocument* document, RemoteControlHost* host) = 0;
    // The modal remote-control dialog on the settings, with the project's MIDI-input connection
    // manager (for learning the next message): S_OK when the user confirmed, S_FALSE when not.
    virtual HRESULT ShowRemoteControlDialog(IProjectDocument* document, CRemoteControlProps* props,
                                            CMidiInConnectionMgr* inputs) = 0;
    // The project the user works in now (automation recording follows it).
    virtual IProjectDocument* GetActiveDoc() = 0;
    // True while the transport plays or records.
    virtual BOOL IsTransportRunning() = 0;
    virtual void SetModifiedFlag(IProjectDocument* document) = 0;

protected:
    ~IWidgetAutomationContext() = default;
};

// The installed context (null until the dialogs' layer installs one). Set at start-up.
inline IWidgetAutomationContext*& WidgetAutomationContextSlot() {
    static IWidgetAutomationContext* context = nullptr;
    return context;
}
inline void SetWidgetAutomationContext(IWidgetAutomationContext* context) { WidgetAutomationContextSlot() = context; }
inline IWidgetAutomationContext* GetWidgetAutomationContext() { return WidgetAutomationContextSlot(); }

// The automation items of a control's context menu: for a control of one parameter, and for a
// control of five (the surround panner, one submenu per parameter).
class IWidgetAutomationMenus {
public:
    static constexpr int kMultiParameters = 5;

    virtual HRESULT AppendWidgetAutomationMenu(IProjectDocument* document, CWidgetParamConnection* connection,
                                               CMenu* menu, CColorMenu* gangMenu, BOOL remoteItem,
                                               CMenu* remoteMenu) = 0;
    // handled: 0 for a command these menus do not know (then S_OK), 1 otherwise.
    virtual HRESULT HandleWidgetAutomationCommand(std::uint32_t id, IProjectDocument* document,
                                                  CWidgetParamConnection* connection, BOOL* handled) = 0;
    virtual HRESULT AppendWidgetAutomationMenuMulti(IProjectDocument* document,
                                                    CWidgetParamConnection* const connections[kMultiParameters],
                                                    CMenu* menu, CColorMenu* const gangMenus[kMultiParameters]) = 0;
    virtual HRESULT HandleWidgetAutomationCommandMulti(std::uint32_t id, IProjectDocument* document,
                                                       CWidgetParamConnection* const connections[kMultiParameters],
                                                       BOOL* handled) = 0;
    // Edits the MIDI remote control of the connection's parameter through the remote-control
    // dialog, making the remote-control connection when there is none: S_OK when the settings
    // were applied, S_FALSE when the dialog was cancelled, a failure otherwise (a connection
    // made for the edit is then taken away again).
    virtual HRESULT EditWidgetRemoteControl(IProjectDocument* document, CWidgetParamConnection* connection) = 0;
    // The remote-control connection in the connection's group (one reference for the caller):
    // S_OK, S_FALSE when there is none, E_INVALIDARG without a connection, E_UNEXPECTED when
    // the group or its connections cannot be reached.
    virtual HRESULT FindWidgetParamConnection(CWidgetParamConnection* connection, IParamConnection** remote) = 0;

protected:
    ~IWidgetAutomationMenus() = default;
};

inline IWidgetAutomationMenus*& WidgetAutomationMenusSlot() {
    static IWidgetAutomationMenus* menus = nullptr;
    return menus;
}
inline void SetWidgetAutomationMenus(IWidgetAutomationMenus* menus) { WidgetAutomationMenusSlot() = menus; }
inline IWidgetAutomationMenus* GetWidgetAutomationMenus() { return WidgetAutomationMenusSlot(); }
