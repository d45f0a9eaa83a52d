// The settings object a file renderer hands out through GetProperties: it
// answers its own interface and IUnknown, and lives exactly as long as its
// renderer, which owns it: references taken by callers never let the count
// fall below the renderer's own, so a caller's extra Release cannot free it.
#pragma once

#include <atomic>

#include "platform/com/unknown.h"

template <class Interface>
class CRendererPropsBase : public Interface {
public:
    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr)
            return E_POINTER;
        if (riid == platform::com::uuidof<Interface>() || riid == platform::com::uuidof<IUnknown>()) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        ULONG current = m_refs.load();
        while (current > 1 && !m_refs.compare_exchange_weak(current, current - 1)) {
        }
        return current > 1 ? current - 1 : 1;
    }

protected:
    CRendererPropsBase() = default;
    ~CRendererPropsBase() = default;

private:
    std::atomic<ULONG> m_refs{1};
};
