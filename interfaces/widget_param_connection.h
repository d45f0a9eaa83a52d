// The widget side of parameter automation. CWidgetAdvise is what a control bound to an
// automatable parameter answers to the automation engine; CWidgetParamConnection is the
// parameter connection that binds it (made by the control-panel subsystem, which registers its
// factory at start-up). The engine calls CWidgetAdvise on its own thread, under the
// connection's lock, as well as on the user-interface thread.
#pragma once

#include <cstdint>
#include <vector>

#include "interfaces/automation.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/system/text.h"

class CWidgetAdvise {
public:
    virtual HRESULT GetRange(double* minimum, double* maximum) = 0;
    // The engine moves the widget.
    virtual HRESULT SetValue(double value) = 0;
    virtual HRESULT GetValue(double* value) = 0;
    virtual HRESULT OnEnableRecord(std::int32_t enabled) = 0;
    // The parameter joined a gang (its tag) or left it (null).
    virtual HRESULT SetGang(const std::uint32_t* tag) = 0;
    virtual BOOL IsEnabled() = 0;
    virtual HRESULT OnEnableGroup(std::int32_t enabled) = 0;
    virtual HRESULT OnReserved() = 0;
    virtual HRESULT OnUnadvise(std::uint32_t connectionId) = 0;
    virtual HRESULT OnAdvise(std::uint32_t connectionId) = 0;
    virtual HRESULT OnPunch(BOOL in) = 0;
    virtual HRESULT OnModeChange(std::int32_t mode) = 0;
    // Non-zero for a continuous control, 0 for a two-state one (read for the parameter
    // information the engine shows).
    virtual BOOL IsContinuous() { return TRUE; }
    // The deferred refresh: called on the user-interface thread after the control asked for
    // one from another thread.
    virtual HRESULT Refresh() { return 0; }

protected:
    ~CWidgetAdvise() = default;
};

class CColorMenu;
class CMenu;

struct CWidgetParamConnection : IParamConnection {
    // Passes a user edit (0..1) of the widget to the automation group, enabling the group
    // first. With echo the group calls this connection back as well. E_INVALIDARG outside
    // 0..1, S_FALSE when unbound.
    virtual HRESULT NotifyValue(double value, BOOL echo) = 0;
    // Reads the group's value and sets the widget when it differs; E_POINTER without a widget.
    virtual HRESULT UpdateWidget() = 0;
    // 0 when the connection's group belongs to a gang, 1 when not, an error when the group
    // cannot be reached.
    virtual HRESULT QueryGang() = 0;
    // Unadvises the connection from its group when it has one (the flag is not used).
    virtual HRESULT Detach(BOOL flag) = 0;

    // The group's value in the widget's range; E_POINTER without a widget, E_UNEXPECTED when
    // the group's value lies outside 0..1.
    virtual HRESULT GetWidgetValue(double* value) = 0;
    // Arms or disarms the group for automation recording (S_FALSE when unbound).
    virtual HRESULT SetRecordEnabled(BOOL enabled) = 0;
    // The group's answer (S_OK when armed); E_FAIL when unbound.
    virtual HRESULT IsRecordEnabled() = 0;
    // Switches the group on or off when its state differs.
    virtual HRESULT SetGroupEnabled(BOOL enabled) = 0;
    // The group's answer (S_OK when enabled); E_FAIL when unbound.
    virtual HRESULT IsGroupEnabled() = 0;
    // True for the connection type that never records automation.
    virtual BOOL IsAlternateConnectionType() = 0;
    // True for the type of a parameter that is not automated at all.
    virtual BOOL IsUnboundType() = 0;
    // 1 unless the parameter is one of the MIDI kinds (0); a failure to read the attributes.
    virtual HRESULT IsContinuousParameter() = 0;
    // S_OK when the group holds an envelope.
    virtual HRESULT GroupHasEnvelope() = 0;
    // What GroupHasEnvelope answered when the connection last joined or left its group.
    virtual BOOL GroupHadEnvelope() = 0;

    // Gangs.
    virtual HRESULT GetGang(IParamGang** gang) = 0;
    virtual HRESULT JoinGang(IParamGang* gang) = 0;
    virtual HRESULT JoinGangById(IParamGangs* gangs, const GUID& id) = 0;
    virtual HRESULT JoinGangByIndex(IParamGangs* gangs, std::uint32_t index) = 0;
    virtual HRESULT LeaveGang() = 0;
    // Takes the group out of its gang for a while (1 when there was nothing to do) and puts it
    // back (1 when nothing is remembered; a failed rejoin keeps the gang remembered).
    virtual HRESULT LeaveGangTemporarily() = 0;
    virtual HRESULT RejoinRememberedGang() = 0;
    // The group's mapped range in the widget's units; E_POINTER without a widget,
    // E_INVALIDARG when the widget's range is empty.
    virtual HRESULT GetGangMappedRange(double* minimum, double* maximum) = 0;
    virtual HRESULT SetGangMappedRange(double minimum, double maximum) = 0;
    virtual HRESULT SetGangMinToCurrent() = 0;
    virtual HRESULT SetGangMaxToCurrent() = 0;
    // Appends one colour item per gang of the collection (ids from firstId, at most
    // kGangMenuBlock), leaving out the identifiers in leaveOut, and checks the group's gang.
    // E_INVALIDARG without a collection.
    virtual HRESULT AppendGangMenuItems(CColorMenu* menu, std::uint32_t firstId, IParamGangs* gangs,
                                        const std::vector<GUID>* leaveOut) = 0;

    // The envelopes of the connection's parameter as a menu lists them: the project's envelope
    // connections of the same parameter type and number, with selection kOwnEnvelopes only
    // those on the connection's own container, with kKindEnvelopes those on every container.
    // One item per envelope (ids from firstId, at most kEnvelopeMenuBlock), checked while the
    // envelope's group plays it (the group is enabled). E_INVALIDARG without a collection,
    // E_POINTER without a menu, E_INVALIDARG for another selection; a failing enumeration's
    // status.
    virtual HRESULT AppendEnvelopeMenuItems(CMenu* menu, std::uint32_t firstId, IParamConnectionEnvelopes* envelopes,
                                            std::int32_t selection) = 0;
    // The n-th envelope such a menu listed (one reference); E_INVALIDARG past the list.
    virtual HRESULT GetListedEnvelope(IParamConnectionEnvelopes* envelopes, std::int32_t selection, std::uint32_t n,
                                      IParamConnectionEnvelope** envelope) = 0;

    // The number of command ids one gang submenu takes.
    static constexpr std::uint32_t kGangMenuBlock = 24;
    // Envelope selections and the number of command ids one envelope menu takes.
    static constexpr std::int32_t kOwnEnvelopes = 0, kKindEnvelopes = 1;
    static constexpr std::uint32_t kEnvelopeMenuBlock = 32;

protected:
    ~CWidgetParamConnection() = default;
};

// What a widget connection is made from.
struct WidgetConnectionParams {
    const WCHAR* name = nullptr;  // at most 256 characters are kept
    double neutral = 0.0;
    double minimum = 0.0;
    double maximum = 1.0;
    GUID connectionType = GUID_NULL;  // the parameter's class identifier
    GUID container = GUID_NULL;
    std::uint32_t containerIndex = 0;
    GUID containerSub = GUID_NULL;  // optional
    GUID category = GUID_NULL;
    GUID subCategory = GUID_NULL;  // optional
    GUID parameter = GUID_NULL;
    std::uint32_t parameterIndex = 0;
};

class IWidgetParamConnectionFactory {
public:
    // A new connection with one reference; E_INVALIDARG for a null out pointer or widget.
    virtual HRESULT CreateWidgetParamConnection(const WidgetConnectionParams& params, CWidgetAdvise* widget,
                                                IAutomationDoc* automation, CWidgetParamConnection** out) = 0;

protected:
    ~IWidgetParamConnectionFactory() = default;
};

// The registered factory (null until the control-panel subsystem installs one). Set at
// start-up, read on the user-interface thread.
inline IWidgetParamConnectionFactory*& WidgetParamConnectionFactorySlot() {
    static IWidgetParamConnectionFactory* factory = nullptr;
    return factory;
}
inline void SetWidgetParamConnectionFactory(IWidgetParamConnectionFactory* factory) {
    WidgetParamConnectionFactorySlot() = factory;
}
inline IWidgetParamConnectionFactory* GetWidgetParamConnectionFactory() { return WidgetParamConnectionFactorySlot(); }
