// CWidgetConnection: the parameter connection that ties one on-screen control (a fader, knob or
// button implementing CWidgetAdvise) to one automation group. Group notifications become
// control calls mapped into the control's range; the control's moves become group
// notifications; strips and the automation menus use its record, enable and gang operations.
// Threads: the automation library calls the notifications on any of its threads, under the
// connection's lock; the control's operations run on the user-interface thread.
#pragma once

#include <cstdint>

#include "interfaces/widget_param_connection.h"
#include "model/automation/param_connection.h"
#include "platform/com/unknown.h"

class CWidgetConnection final : public CParamConnection<CWidgetConnection, CWidgetParamConnection> {
public:
    // A registered, unbound connection with one reference; see WidgetConnectionParams. The
    // control's range is read from the control itself.
    static HRESULT Create(const WidgetConnectionParams& params, CWidgetAdvise* widget, IAutomationDoc* automation,
                          CWidgetParamConnection** out);

    // IParamConnection: the notifications and the widget's own answers.
    HRESULT BindToConnectionGroup() override;
    HRESULT GetParamInfo(_MP_PARAMINFO* info) override;
    HRESULT OnAdvise(IParamConnection* connection) override;
    HRESULT OnUnadvise(IParamConnection* connection) override;
    HRESULT OnNotify(double value) override;
    HRESULT OnModeChange(std::int32_t offsetMode) override;
    HRESULT OnReset() override;
    HRESULT OnAddEnvelope(std::uint32_t, _MP_ENVELOPE_SEGMENT*, std::int64_t, std::int64_t) override { return S_OK; }
    HRESULT OnFlushEnvelope(std::int64_t, std::int64_t) override { return S_OK; }
    HRESULT OnEnableGroup(std::int32_t enabled) override;
    HRESULT OnEnableRecord(std::int32_t enabled) override;
    HRESULT OnInitRecord() override { return S_OK; }
    HRESULT OnEndRecord() override { return S_OK; }
    HRESULT OnPunchIn(std::int64_t, PUNCH_TYPE) override;
    HRESULT OnPunchOut(std::int64_t, PUNCH_TYPE) override;
    HRESULT OnGangAdvise(IParamConnectionGroup* group, IParamGang* gang) override;
    HRESULT OnGangUnadvise(IParamConnectionGroup* group, IParamGang* gang) override;
    HRESULT Initialize() override { return S_OK; }

    // CWidgetParamConnection.
    HRESULT NotifyValue(double value, BOOL echo) override;
    HRESULT UpdateWidget() override;
    HRESULT QueryGang() override;
    HRESULT Detach(BOOL flag) override;
    HRESULT GetWidgetValue(double* value) override;
    HRESULT SetRecordEnabled(BOOL enabled) override;
    HRESULT IsRecordEnabled() override;
    HRESULT SetGroupEnabled(BOOL enabled) override;
    HRESULT IsGroupEnabled() override;
    BOOL IsAlternateConnectionType() override;
    BOOL IsUnboundType() override;
    HRESULT IsContinuousParameter() override;
    HRESULT GroupHasEnvelope() override;
    BOOL GroupHadEnvelope() override { return m_groupHasEnvelope.load() ? TRUE : FALSE; }
    HRESULT GetGang(IParamGang** gang) override;
    HRESULT JoinGang(IParamGang* gang) override;
    HRESULT JoinGangById(IParamGangs* gangs, const GUID& id) override;
    HRESULT JoinGangByIndex(IParamGangs* gangs, std::uint32_t index) override;
    HRESULT LeaveGang() override;
    HRESULT LeaveGangTemporarily() override;
    HRESULT RejoinRememberedGang() override;
    HRESULT GetGangMappedRange(double* minimum, double* maximum) override;
    HRESULT SetGangMappedRange(double minimum, double maximum) override;
    HRESULT SetGangMinToCurrent() override;
    HRESULT SetGangMaxToCurrent() override;
    HRESULT AppendGangMenuItems(CColorMenu* menu, std::uint32_t firstId, IParamGangs* gangs,
                                const std::vector<GUID>* leaveOut) override;
    HRESULT AppendEnvelopeMenuItems(CMenu* menu, std::uint32_t firstId, IParamConnectionEnvelopes* envelopes,
                                    std::int32_t selection) override;
    HRESULT GetListedEnvelope(IParamConnectionEnvelopes* envelopes, std::int32_t selection, std::uint32_t n,
                              IParamConnectionEnvelope** envelope) override;

    ~CWidgetConnection() override;

private:
    CWidgetConnection() = default;

    platform::com::ComPtr<IParamConnectionGroup> Group();
    // The group's normalised value shown on the control (under the lock).
    HRESULT ShowNormalized(double value);
    HRESULT ShowLocked(double value);
    // The control's range; E_INVALIDARG when it is empty (for the gang range).
    HRESULT WidthOf(double* minimum, double* width);
    // Moves one end of the gang's mapped range to the control's current value.
    HRESULT SetGangEndToCurrent(bool maximum);
    std::uint32_t Token();
    // The envelopes an envelope menu of the selection lists, in the collection's order.
    HRESULT CollectEnvelopes(IParamConnectionEnvelopes* envelopes, std::int32_t selection,
                             std::vector<platform::com::ComPtr<IParamConnectionEnvelope>>* out);

    // Set once when the connection is made, before anyone else holds it; never changed after.
    CWidgetAdvise* m_widget = nullptr;
    platform::com::ComPtr<IParamGang> m_gang;
    platform::com::ComPtr<IParamGang> m_rememberedGang;
    BOOL m_recordEnabled = FALSE;
    std::atomic<bool> m_groupHasEnvelope{false};
};

// The factory app/ installs: CWidgetConnection::Create.
class CWidgetConnectionFactory final : public IWidgetParamConnectionFactory {
public:
    HRESULT CreateWidgetParamConnection(const WidgetConnectionParams& params, CWidgetAdvise* widget,
                                        IAutomationDoc* automation, CWidgetParamConnection** out) override {
        return CWidgetConnection::Create(params, widget, automation, out);
    }
};
