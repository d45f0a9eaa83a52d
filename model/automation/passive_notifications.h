// CPassiveNotifications<Base>: the automation library's notifications to a
// parameter connection, each accepted (S_OK) and ignored. For connections
// whose parameter is applied elsewhere, so that they need not spell out the
// fifteen handlers. Any thread.
#pragma once

#include <cstdint>

#include "interfaces/automation.h"

template <class Base>
class CPassiveNotifications : public Base {
public:
    HRESULT OnAdvise(IParamConnection*) override { return S_OK; }
    HRESULT OnUnadvise(IParamConnection*) override { return S_OK; }
    HRESULT OnNotify(double) override { return S_OK; }
    HRESULT OnModeChange(std::int32_t) override { return S_OK; }
    HRESULT OnReset() override { return S_OK; }
    HRESULT OnAddEnvelope(std::uint32_t, _MP_ENVELOPE_SEGMENT*, std::int64_t,
                          std::int64_t) override {
        return S_OK;
    }
    HRESULT OnFlushEnvelope(std::int64_t, std::int64_t) override { return S_OK; }
    HRESULT OnEnableGroup(std::int32_t) override { return S_OK; }
    HRESULT OnEnableRecord(std::int32_t) override { return S_OK; }
    HRESULT OnInitRecord() override { return S_OK; }
    HRESULT OnEndRecord() override { return S_OK; }
    HRESULT OnPunchIn(std::int64_t, PUNCH_TYPE) override { return S_OK; }
    HRESULT OnPunchOut(std::int64_t, PUNCH_TYPE) override { return S_OK; }
    HRESULT OnGangAdvise(IParamConnectionGroup*, IParamGang*) override { return S_OK; }
    HRESULT OnGangUnadvise(IParamConnectionGroup*, IParamGang*) override { return S_OK; }

protected:
    CPassiveNotifications() = default;
};
