// IEqProxy: the four-band view of the built-in channel EQ of an effects chain, as the console's
// EQ controls use it: band filter types, parameter labels and value texts in display units,
// the magnitude response, a per-client refresh flag and the EQ's state as memory blocks. View
// parameters 0-3 are the band gains, 4-7 the frequencies, 8-11 the widths, 12-15 the filter
// types and 16-19 the band switches; values are normalised 0..1. The proxy holds no lock.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/com/global_memory.h"
#include "platform/com/unknown.h"
#include "platform/system/text.h"

struct IParamConnectionGroup;

struct IEqProxy : IUnknown {
    VEXIL_INTERFACE_ID(IEqProxy, "F3CC2432-B8C1-4F61-957A-C6B47FD6A530");
    virtual HRESULT HasHiddenChanges() = 0;
    virtual HRESULT ResetHiddenParams() = 0;
    virtual HRESULT SetBandFilterType(std::int32_t band, std::int32_t type) = 0;
    virtual HRESULT GetBandFilterType(std::int32_t band, std::int32_t* type) = 0;
    virtual HRESULT GetBandFilterTypes(std::int32_t band, std::vector<std::int32_t>* types) = 0;
    virtual HRESULT IsParamUsedByFilterType(std::int32_t type, std::int32_t index) = 0;
    virtual HRESULT GetParamKind(std::int32_t index, std::int32_t* kind) = 0;
    // The response in dB at `count` log-spaced frequencies from 20 Hz; *largest starts at 6.0 and
    // receives the largest absolute gain. 1 when the EQ is not active, E_POINTER for nulls.
    virtual HRESULT GetResponseCurve(float* response, std::int32_t count, float* largest) = 0;
    // S_OK when the EQ changed since this client last asked (or the client is new), else S_FALSE.
    virtual HRESULT CheckClientDirty(std::uint32_t client) = 0;
    // S_OK while a plug-in is attached and not bypassed, else S_FALSE.
    virtual HRESULT IsEqActive() = 0;
    virtual HRESULT GetProxyClassId(GUID* id) = 0;
    virtual HRESULT GetEqClassId(GUID* id) = 0;
    virtual HRESULT GetParamLabel(std::int32_t index, WCHAR* buffer, std::int32_t* length) = 0;
    virtual HRESULT GetParamValueText(std::int32_t index, float value, WCHAR* buffer, std::int32_t* length) = 0;
    virtual HRESULT GetParamValue(std::int32_t index, float* value) = 0;
    virtual HRESULT SetParamValue(std::int32_t index, std::int32_t mode, float value) = 0;
    virtual HRESULT EditParam(std::int32_t index, BOOL begin) = 0;
    virtual HRESULT GetParamConnection(std::int32_t index, IParamConnectionGroup** group) = 0;
    virtual HRESULT GetProxyParamCount(std::int32_t* count) = 0;
    virtual HRESULT LoadEqState(HGLOBAL block) = 0;
    virtual HRESULT SaveEqState(HGLOBAL block) = 0;
    virtual HRESULT RefreshFromEq() = 0;
    // 1 while no EQ filter is bound to the view, else 0.
    virtual HRESULT IsUnbound() = 0;
    // Passes the view's values to the bound EQ filter again; 1 when unbound.
    virtual HRESULT ResendParams() = 0;

protected:
    ~IEqProxy() = default;
};
