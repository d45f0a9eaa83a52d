// The class-object side of a library of filters: an array of factory
// templates (display name, class identifier, creation function), the class
// factory made for one entry, the lookup that hands it out and the unload
// test. The live-object and lock counts are the library's own
// (platform::com::ServerCounts): its objects count themselves, the class
// factories count their locks. Lookups must not overlap changes of the array.
#pragma once

#include "platform/com/server_factory.h"
#include "platform/com/unknown.h"

// Makes one object. `outer` is the aggregating object or null; `status`
// receives the outcome. The result carries one reference (the caller's), or
// is null.
using LPFNNewCOMObject = IUnknown* (*)(IUnknown* outer, HRESULT* status);
using LPFNInitRoutine = void (*)(BOOL loading, const CLSID* clsid);

struct CFactoryTemplate {
    const WCHAR* m_Name = nullptr;
    const CLSID* m_ClsID = nullptr;
    LPFNNewCOMObject m_lpfnNew = nullptr;
    LPFNInitRoutine m_lpfnInit = nullptr;
    const void* m_pAMovieSetup_Filter = nullptr;

    bool IsClassID(REFCLSID clsid) const { return m_ClsID && *m_ClsID == clsid; }
};

namespace platform::media {

// A class factory for the first of `count` templates whose class is `clsid`:
// CLASS_E_CLASSNOTAVAILABLE when none is, E_NOINTERFACE for an interface
// other than IClassFactory or IUnknown, E_OUTOFMEMORY. The factory holds one
// object count of `counts` while it lives.
HRESULT GetClassObjectFromTemplates(const CFactoryTemplate* templates, int count,
                                    platform::com::ServerCounts* counts, REFCLSID clsid, REFIID riid,
                                    void** out);

// Creates one object of the template's class asking for `riid`.
HRESULT CreateFromTemplate(const CFactoryTemplate& entry, IUnknown* outer, REFIID riid,
                           void** out);

}  // namespace platform::media
