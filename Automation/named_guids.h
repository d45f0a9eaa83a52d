// CNamedGuids: the component class NamedGuids, the one table of readable GUID
// names that every creation of the class returns. Its references do not own
// it: each one only holds the library's lock count, and the singleton class
// object that built it destroys it. Any thread.
#pragma once

#include "platform/com/unknown.h"

class CNamedGuids final : public platform::com::ComObject<CNamedGuids, IUnknown> {
public:
    static constexpr bool kAggregatable = false;

    HRESULT FinalConstruct();

    ULONG AddRef() override;
    ULONG Release() override;

    // Called by the singleton class object that owns the table.
    void Destroy() { delete this; }

protected:
    HRESULT QueryOtherInterface(REFIID riid, void** ppv) override;

private:
    platform::com::ComPtr<IUnknown> m_marshaler;
};
