// An EQ for the tests of the EQ controls: a response, largest gain, per-client change flags,
// the active state and parameter values that the test sets. Owned by the test.
#pragma once

#include <algorithm>
#include <map>
#include <vector>

#include "audio/plugins/eq_proxy.h"

namespace vexil_test {

class FakeEqProxy final : public IEqProxy {
public:
    HRESULT QueryInterface(REFIID, void** out) override {
        if (out) *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT HasHiddenChanges() override { return S_FALSE; }
    HRESULT ResetHiddenParams() override { return S_FALSE; }
    HRESULT SetBandFilterType(std::int32_t, std::int32_t) override { return E_NOTIMPL; }
    HRESULT GetBandFilterType(std::int32_t, std::int32_t*) override { return E_NOTIMPL; }
    HRESULT GetBandFilterTypes(std::int32_t, std::vector<std::int32_t>*) override { return E_NOTIMPL; }
    HRESULT IsParamUsedByFilterType(std::int32_t, std::int32_t) override { return E_NOTIMPL; }
    HRESULT GetParamKind(std::int32_t, std::int32_t*) override { return E_NOTIMPL; }
    HRESULT GetResponseCurve(float* out, std::int32_t count, float* largestOut) override {
        ++fetches;
        if (responseResult < 0) return responseResult;
        for (std::int32_t i = 0; i < count; ++i) out[i] = i < static_cast<std::int32_t>(response.size()) ? response[i] : 0.0f;
        *largestOut = largest;
        return responseResult;
    }
    // A client is dirty until it asks once; MarkChanged makes every client dirty again.
    HRESULT CheckClientDirty(std::uint32_t client) override {
        auto [it, added] = clients.try_emplace(client, false);
        if (added || it->second) {
            it->second = false;
            return S_OK;
        }
        return S_FALSE;
    }
    void MarkChanged() {
        for (auto& c : clients) c.second = true;
    }
    HRESULT IsEqActive() override { return active ? S_OK : S_FALSE; }
    HRESULT GetProxyClassId(GUID*) override { return E_NOTIMPL; }
    HRESULT GetEqClassId(GUID*) override { return E_NOTIMPL; }
    HRESULT GetParamLabel(std::int32_t, WCHAR*, std::int32_t*) override { return E_NOTIMPL; }
    HRESULT GetParamValueText(std::int32_t, float, WCHAR*, std::int32_t*) override { return E_NOTIMPL; }
    HRESULT GetParamValue(std::int32_t index, float* value) override {
        ++paramReads;
        if (!value || index < 0 || index >= static_cast<std::int32_t>(params.size())) return E_INVALIDARG;
        *value = params[static_cast<std::size_t>(index)];
        return S_OK;
    }
    HRESULT SetParamValue(std::int32_t, std::int32_t, float) override { return E_NOTIMPL; }
    HRESULT EditParam(std::int32_t, BOOL) override { return E_NOTIMPL; }
    HRESULT GetParamConnection(std::int32_t, IParamConnectionGroup**) override { return E_NOTIMPL; }
    HRESULT GetProxyParamCount(std::int32_t* count) override {
        if (!count) return E_POINTER;
        *count = 20;
        return S_OK;
    }
    HRESULT LoadEqState(HGLOBAL) override { return E_NOTIMPL; }
    HRESULT SaveEqState(HGLOBAL) override { return E_NOTIMPL; }
    HRESULT RefreshFromEq() override {
        ++refreshes;
        return S_FALSE;
    }
    HRESULT IsUnbound() override { return S_FALSE; }
    HRESULT ResendParams() override { return S_FALSE; }

    std::vector<float> response = std::vector<float>(80, 0.0f);
    float largest = 6.0f;
    HRESULT responseResult = S_OK;
    bool active = true;
    std::vector<float> params = std::vector<float>(20, 0.5f);
    std::map<std::uint32_t, bool> clients;
    int fetches = 0;
    int paramReads = 0;
    int refreshes = 0;
};

}  // namespace vexil_test
