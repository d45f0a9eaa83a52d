// The widget side of parameter automation. CWidgetAdvise is what a control bound to an
// automatable parameter answers to the automation engine; CWidgetParamConnection is the
// parameter connection that binds it (made by the control-panel subsystem, which registers its
// factory at start-up). The engine calls CWidgetAdvise on its own thread, under the
// connection's lock, as well as on the user-interface thread.
#pragma once

#include <cstdint>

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

protected:
    ~CWidgetAdvise() = default;
};

struct CWidgetParamConnection : IParamConnection {
    // Passes a user edit of the widget to the automation group.
    virtual HRESULT NotifyValue(double value, BOOL flag) = 0;
    // Reads the group's value and sets the widget when it differs; E_POINTER without a widget.
    virtual HRESULT UpdateWidget() = 0;
    // 0 when the connection's group belongs to a gang, 1 when not, an error when the group
    // cannot be reached.
    virtual HRESULT QueryGang() = 0;
    // Unadvises the connection from its group unless the group keeps it (keep TRUE).
    virtual HRESULT Detach(BOOL keep) = 0;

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
