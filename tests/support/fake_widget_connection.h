// A widget parameter connection and its factory for the tests of automatable controls: the
// group, gang answer and binding result are the test's; user edits, detaches and the initial
// offset are recorded. The factory keeps a reference on the last connection it made.
#pragma once

#include <vector>

#include "interfaces/widget_param_connection.h"
#include "model/automation/param_connection.h"
#include "model/automation/passive_notifications.h"
#include "platform/com/unknown.h"

namespace vexil_test {

class FakeWidgetConnection final
    : public CPassiveNotifications<CParamConnection<FakeWidgetConnection, CWidgetParamConnection>> {
public:
    HRESULT Initialize() override { return S_OK; }
    // With kept attributes the owner's handle is its number, as the program's automation
    // document hands handles out (a connection without a document gets none of its own).
    bool handleIsNumber = false;
    HRESULT GetContainerAttributes(GUID* container, INT* number, GUID* id) override {
        const HRESULT hr =
            CPassiveNotifications<CParamConnection<FakeWidgetConnection, CWidgetParamConnection>>::GetContainerAttributes(
                container, number, id);
        if (!handleIsNumber || !number)
            return hr;
        *number = static_cast<INT>(params.containerIndex);
        return S_OK;
    }
    HRESULT GetConnectionGroup(IParamConnectionGroup** out) override {
        if (!out) return E_POINTER;
        *out = group;
        if (group) group->AddRef();
        return group ? S_OK : S_FALSE;
    }
    HRESULT BindToConnectionGroup() override {
        ++binds;
        return bindResult;
    }
    HRESULT SetInitialOffset(double v) override {
        initialOffset = v;
        return S_OK;
    }
    HRESULT NotifyValue(double v, BOOL) override {
        userValues.push_back(v);
        return S_OK;
    }
    HRESULT UpdateWidget() override {
        if (!widget) return E_POINTER;
        double shown = 0.0;
        widget->GetValue(&shown);
        if (shown != groupValue) widget->SetValue(groupValue);
        return S_OK;
    }
    HRESULT QueryGang() override { return gang; }
    HRESULT Detach(BOOL) override {
        ++detaches;
        return S_OK;
    }
    // The rest of the connection's operations are not used by the controls under test.
    HRESULT GetWidgetValue(double*) override { return E_NOTIMPL; }
    HRESULT SetRecordEnabled(BOOL on) override {
        recordEnabled.push_back(on);
        return group ? S_OK : S_FALSE;
    }
    HRESULT IsRecordEnabled() override { return E_NOTIMPL; }
    HRESULT SetGroupEnabled(BOOL on) override {
        groupEnabled.push_back(on);
        if (widget)
            widget->OnEnableGroup(on);
        return S_OK;
    }
    HRESULT IsGroupEnabled() override { return E_NOTIMPL; }
    BOOL IsAlternateConnectionType() override { return FALSE; }
    BOOL IsUnboundType() override { return unboundType; }
    HRESULT IsContinuousParameter() override { return E_NOTIMPL; }
    HRESULT GroupHasEnvelope() override { return E_NOTIMPL; }
    BOOL GroupHadEnvelope() override { return hadEnvelope; }
    HRESULT GetGang(IParamGang**) override { return E_NOTIMPL; }
    HRESULT JoinGang(IParamGang*) override { return E_NOTIMPL; }
    HRESULT JoinGangById(IParamGangs*, const GUID&) override { return E_NOTIMPL; }
    HRESULT JoinGangByIndex(IParamGangs*, std::uint32_t) override { return E_NOTIMPL; }
    HRESULT LeaveGang() override { return E_NOTIMPL; }
    // The temporary leave and rejoin a control's gesture makes with Ctrl held.
    HRESULT LeaveGangTemporarily() override {
        ++gangLeaves;
        return gang == S_OK ? S_OK : S_FALSE;
    }
    HRESULT RejoinRememberedGang() override {
        ++gangRejoins;
        return gang == S_OK ? S_OK : S_FALSE;
    }
    HRESULT GetGangMappedRange(double*, double*) override { return E_NOTIMPL; }
    HRESULT SetGangMappedRange(double, double) override { return E_NOTIMPL; }
    HRESULT SetGangMinToCurrent() override { return E_NOTIMPL; }
    HRESULT SetGangMaxToCurrent() override { return E_NOTIMPL; }
    HRESULT AppendGangMenuItems(CColorMenu*, std::uint32_t, IParamGangs*, const std::vector<GUID>*) override {
        return E_NOTIMPL;
    }
    HRESULT AppendEnvelopeMenuItems(CMenu*, std::uint32_t, IParamConnectionEnvelopes*, std::int32_t) override {
        return E_NOTIMPL;
    }
    HRESULT GetListedEnvelope(IParamConnectionEnvelopes*, std::int32_t, std::uint32_t,
                              IParamConnectionEnvelope**) override {
        return E_NOTIMPL;
    }

    CWidgetAdvise* widget = nullptr;
    IParamConnectionGroup* group = nullptr;
    HRESULT bindResult = S_OK;
    HRESULT gang = 1;
    double groupValue = 0.0;
    double initialOffset = -1.0;
    std::vector<double> userValues;
    int binds = 0;
    int detaches = 0;
    int gangLeaves = 0;
    int gangRejoins = 0;
    BOOL unboundType = FALSE;
    BOOL hadEnvelope = FALSE;
    std::vector<BOOL> groupEnabled;
    std::vector<BOOL> recordEnabled;
    WidgetConnectionParams params;
};

class FakeWidgetConnectionFactory final : public IWidgetParamConnectionFactory {
public:
    FakeWidgetConnectionFactory() { SetWidgetParamConnectionFactory(this); }
    ~FakeWidgetConnectionFactory() { SetWidgetParamConnectionFactory(nullptr); }

    HRESULT CreateWidgetParamConnection(const WidgetConnectionParams& params, CWidgetAdvise* widget, IAutomationDoc*,
                                        CWidgetParamConnection** out) override {
        if (!out || !widget) return E_INVALIDARG;
        ++creations;
        if (FAILED(result)) return result;
        auto* c = new FakeWidgetConnection;
        c->AddRef();
        c->widget = widget;
        c->params = params;
        if (keepsAttributes) {
            // As the program's factory does: the owner and the parameter go into the connection.
            GUID container = params.container, sub = params.containerSub, parameter = params.parameter;
            c->Lock(TRUE);
            c->SetContainerAttributes(&container, static_cast<INT>(params.containerIndex), &sub);
            c->SetParameterAttributes(&parameter, params.parameterIndex);
            c->Lock(FALSE);
            c->handleIsNumber = true;
        }
        c->group = group;
        c->gang = gang;
        c->bindResult = bindResult;
        last.Attach(c);
        c->AddRef();
        *out = c;
        return S_OK;
    }

    HRESULT result = S_OK;
    // Whether connections keep their container and parameter attributes (off: they answer none).
    bool keepsAttributes = false;
    IParamConnectionGroup* group = nullptr;
    HRESULT gang = 1;
    HRESULT bindResult = S_OK;
    int creations = 0;
    platform::com::ComPtr<FakeWidgetConnection> last;
};

}  // namespace vexil_test
