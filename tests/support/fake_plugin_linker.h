// A linker face for test filters: reference counting goes to the owning filter, the layout
// answers come from public fields, everything else answers E_NOTIMPL.
#pragma once

#include "interfaces/plugin_linker.h"

namespace vexil_test {

class FakePluginLinker final : public IPluginLinker {
public:
    explicit FakePluginLinker(IUnknown* owner) : owner_(owner) {}

    HRESULT QueryInterface(REFIID riid, void** out) override { return owner_->QueryInterface(riid, out); }
    ULONG AddRef() override { return owner_->AddRef(); }
    ULONG Release() override { return owner_->Release(); }

    HRESULT Init(REFCLSID, CSurroundConfig*) override { return E_NOTIMPL; }
    HRESULT SetPlugInClass(REFCLSID) override { return E_NOTIMPL; }
    HRESULT SetSurroundConfig(CSurroundConfig*) override { return E_NOTIMPL; }
    HRESULT SetCallback(ILinkerCallback* c) override {
        callback = c;
        return c ? S_OK : S_FALSE;
    }
    HRESULT SetUICallback(ILinkerUICallback*) override { return E_NOTIMPL; }
    // The wrapped class when the test sets one, else E_NOTIMPL.
    HRESULT GetPlugInClass(CLSID* id) override {
        if (plugInClass == GUID_NULL)
            return E_NOTIMPL;
        *id = plugInClass;
        return S_OK;
    }
    HRESULT GetChannelsPerInstance(std::uint32_t* n) override {
        if (!n)
            return E_POINTER;
        *n = channelsPerInstance;
        return instances == 0 ? S_FALSE : S_OK;
    }
    HRESULT SetChannelsPerInstance(std::uint32_t n) override {
        channelsPerInstance = n;
        return S_OK;
    }
    HRESULT FixLinking() override { return S_OK; }
    HRESULT GetInstanceCount(std::uint32_t* n) override {
        if (!n)
            return E_POINTER;
        *n = instances;
        return S_OK;
    }
    // Instance 0's filter when there are instances and it is set.
    HRESULT GetInstanceFilters(std::vector<IUnknown*>* filters) override {
        if (!filters)
            return E_POINTER;
        if (instances > 0 && firstInstanceFilter)
            filters->push_back(firstInstanceFilter);
        return S_OK;
    }
    HRESULT GetInstanceFilter(std::uint32_t index, IUnknown** filter) override {
        if (!filter)
            return E_POINTER;
        // Lent without a reference, as the real linker does.
        *filter = index == 0 ? firstInstanceFilter : nullptr;
        return *filter == nullptr ? E_NOTIMPL : S_OK;
    }
    HRESULT GetInstanceChannel(std::uint32_t, std::int32_t, std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT FindChannelInstance(std::uint32_t, std::uint32_t*, std::int32_t*) override { return E_NOTIMPL; }
    HRESULT GetInstanceBypass(std::uint32_t, std::int32_t*) override { return E_NOTIMPL; }
    HRESULT GetInstancePin(PIN_DIRECTION, std::uint32_t, IPin**) override { return E_NOTIMPL; }
    // E_NOTIMPL while `pagesPerInstance` is 0.
    HRESULT GetPagesPerInstance(std::uint32_t* pages) override {
        if (pagesPerInstance == 0)
            return E_NOTIMPL;
        *pages = pagesPerInstance;
        return S_OK;
    }
    // The unlink-on-touch flag: E_NOTIMPL throughout while `unlinkPossible` is negative.
    HRESULT EnableUnlinkOnTouch() override {
        if (unlinkPossible < 0)
            return E_NOTIMPL;
        if (unlinkPossible == 0)
            return E_FAIL;
        unlinkOnTouch = 1;
        return S_OK;
    }
    HRESULT DisableUnlinkOnTouch() override {
        if (unlinkPossible < 0)
            return E_NOTIMPL;
        unlinkOnTouch = 0;
        return S_OK;
    }
    HRESULT GetUnlinkOnTouch(std::int32_t* on, std::int32_t* possible) override {
        if (unlinkPossible < 0)
            return E_NOTIMPL;
        if (!on)
            return E_POINTER;
        *on = unlinkOnTouch;
        if (possible)
            *possible = unlinkPossible;
        return S_OK;
    }
    HRESULT LoadInstanceState(HGLOBAL, std::uint32_t, std::int32_t) override { return E_NOTIMPL; }
    HRESULT SelectInstanceProgram(std::uint32_t) override { return E_NOTIMPL; }
    HRESULT ApplyPendingStates() override { return E_NOTIMPL; }
    HRESULT CanLoadState(HGLOBAL, std::int32_t*) override { return E_NOTIMPL; }
    HRESULT IsPlugInMissing(HGLOBAL state, std::int32_t* missing) override {
        if (plugInMissing < 0)
            return E_NOTIMPL;
        askedMissingWith = state;
        *missing = plugInMissing;
        return S_OK;
    }

    std::uint32_t channelsPerInstance = 2;
    CLSID plugInClass = GUID_NULL;
    std::uint32_t pagesPerInstance = 0;
    std::int32_t unlinkOnTouch = 0;
    std::int32_t unlinkPossible = -1;
    std::uint32_t instances = 0;
    ILinkerCallback* callback = nullptr;
    // IsPlugInMissing's answer (E_NOTIMPL while negative) and the state it was asked about.
    std::int32_t plugInMissing = -1;
    // GetInstanceFilter's answer for instance 0 (E_NOTIMPL while null; not owned).
    IUnknown* firstInstanceFilter = nullptr;
    HGLOBAL askedMissingWith = nullptr;

private:
    IUnknown* owner_;
};

}  // namespace vexil_test
