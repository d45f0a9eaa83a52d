// The library's class objects. Both kinds are cached by the library for its
// lifetime, so their own reference does not hold the library: only the step
// from one reference to two raises the lock count, and the step back lowers
// it. Any thread.
#pragma once

#include "Automation/named_guids.h"
#include "platform/com/unknown.h"

// Creates a new object per request, plain or as the aggregated part of an
// outer object.
class CAutomationClassFactory final
    : public platform::com::ComObject<CAutomationClassFactory, IClassFactory> {
public:
    using Creator = HRESULT (*)(IUnknown* outer, REFIID riid, void** ppv);
    static constexpr bool kAggregatable = false;

    explicit CAutomationClassFactory(Creator create) : m_create(create) {}

    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
    HRESULT LockServer(BOOL lock) override;

private:
    Creator m_create;
};

// Hands out the one CNamedGuids object, built (and its construction result
// remembered) together with the class object. Refuses aggregation.
class CNamedGuidsClassFactory final
    : public platform::com::ComObject<CNamedGuidsClassFactory, IClassFactory> {
public:
    static constexpr bool kAggregatable = false;

    CNamedGuidsClassFactory();
    ~CNamedGuidsClassFactory() override;

    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
    HRESULT LockServer(BOOL lock) override;

private:
    CNamedGuids* m_object = nullptr;
    HRESULT m_constructResult = E_OUTOFMEMORY;
};
