// The processing operations that the simple objects of the plug-in runtime's tests answer
// alike: no property pages, one offline pass, no saved state, no tail. `Face` is the
// processing interface the object implements; the object overrides what it does otherwise.
#pragma once

#include <cstdint>
#include <type_traits>

#include "pluginruntime/plugin_interfaces.h"

namespace test_plugin_kit {

template <class Face>
class PlainProcessorSlots : public Face {
public:
    HRESULT GetPages(CAUUID* pages) override {
        if (!pages)
            return E_POINTER;
        pages->cElems = 0;
        pages->pElems = nullptr;
        return S_OK;
    }
    HRESULT GetPassCount(std::int32_t* passes) override {
        if (!passes)
            return E_POINTER;
        *passes = 1;
        return S_OK;
    }
    HRESULT BeginPass(std::int32_t, std::int32_t, std::int32_t) override { return S_OK; }
    std::int32_t GetStateSize() override { return 0; }
    BOOL GetState(void*, std::int32_t) override { return FALSE; }
    BOOL SetState(const void*, std::int32_t) override { return FALSE; }
    BOOL GetTail(void*, std::int32_t, std::int32_t* written) override {
        if (written)
            *written = 0;
        return FALSE;
    }
    BOOL OnStart() override { return TRUE; }
    BOOL OnStop() override { return TRUE; }
};

// A processing object with reference counting: answers IUnknown, the processing identifier
// and, for a positional in-place face, IInPlaceProcessor2 (as Face itself); further faces
// through MoreInterfaces. Made without a reference, as factories hand objects out.
template <class Derived, class Face>
class PlainProcessor : public platform::com::ComObject<Derived, IUnknown>,
                       public PlainProcessorSlots<Face> {
public:
    using Counted = platform::com::ComObject<Derived, IUnknown>;
    HRESULT QueryInterface(REFIID riid, void** out) override {
        return Counted::QueryInterface(riid, out);
    }
    ULONG AddRef() override { return Counted::AddRef(); }
    ULONG Release() override { return Counted::Release(); }

protected:
    virtual HRESULT MoreInterfaces(REFIID, void**) { return E_NOINTERFACE; }

private:
    HRESULT QueryOtherInterface(REFIID riid, void** out) override {
        bool ours = riid == platform::com::uuidof<IPlugInProcessor>();
        if constexpr (std::is_base_of_v<IInPlaceProcessor2, Face>)
            ours = ours || riid == platform::com::uuidof<IInPlaceProcessor2>();
        if (!ours)
            return MoreInterfaces(riid, out);
        *out = static_cast<Face*>(this);
        AddRef();
        return S_OK;
    }
};

}  // namespace test_plugin_kit
