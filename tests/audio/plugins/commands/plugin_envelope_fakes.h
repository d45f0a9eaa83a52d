// What the envelope-choice tests share: a plug-in of three labelled parameters (some of which
// may refuse their information) and a chain whose only slot holds it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "interfaces/fx_chain.h"
#include "interfaces/media_params.h"
#include "platform/com/unknown.h"

namespace envelopes_test {

inline constexpr CLSID kPlugInClass = platform::com::guidOf("0C4F3A71-2B9E-4D58-8E1A-6F7D2C9B0E43");

class ParamPlugIn final : public platform::com::ComObject<ParamPlugIn, IMediaParamInfo> {
public:
    HRESULT GetParamCount(std::uint32_t* count) override {
        *count = static_cast<std::uint32_t>(labels.size());
        return S_OK;
    }
    HRESULT GetParamInfo(std::uint32_t index, _MP_PARAMINFO* info) override {
        if (index >= labels.size() || unreadable.count(index))
            return E_FAIL;
        *info = {};
        std::copy(labels[index].begin(), labels[index].end(), info->szLabel);
        return S_OK;
    }
    HRESULT GetParamText(std::uint32_t, WCHAR**) override { return E_NOTIMPL; }
    HRESULT GetNumTimeFormats(std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetSupportedTimeFormat(std::uint32_t, GUID*) override { return E_NOTIMPL; }
    HRESULT GetCurrentTimeFormat(GUID*, std::int64_t*) override { return E_NOTIMPL; }

    std::vector<std::u16string> labels{u"Gain", u"Pan", u"Mix"};
    std::set<std::uint32_t> unreadable;
};

// A chain whose only slot holds `plugIn` (nothing when null).
class OneSlotChain final : public IFxChain {
public:
    std::int32_t GetPlugInCount() override { return plugIn ? 1 : 0; }
    BOOL GetPlugInInfo(std::int32_t index, PlugInRef* ref) override {
        if (index != 0 || !plugIn)
            return FALSE;
        ref->clsid = kPlugInClass;
        return TRUE;
    }
    BOOL GetPlugInFilter(std::int32_t index, IUnknown** out) override {
        if (index != 0 || !plugIn)
            return FALSE;
        *out = plugIn.Get();
        (*out)->AddRef();
        return TRUE;
    }
    platform::com::ComPtr<IUnknown> plugIn;
};

}  // namespace envelopes_test
