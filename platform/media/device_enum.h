// The system device enumerator (CLSID_SystemDeviceEnum, ICreateDevEnum):
// the filters of a device category as monikers, each bound to a property
// bag holding its "FriendlyName" (and "CLSID"). Categories are filled by
// RegisterCategoryFilter; both compressor categories stay empty until the
// program has compressors to offer. Any thread; one lock guards the lists.
#pragma once

#include <string>

#include "platform/com/persist.h"
#include "platform/com/variant.h"
#include "platform/media/filter_graph.h"

inline constexpr CLSID CLSID_SystemDeviceEnum = platform::com::guidOf("62BE5D10-60EB-11D0-BD3B-00A0C911CE86");
inline constexpr CLSID CLSID_VideoCompressorCategory = platform::com::guidOf("33D9A760-90C8-11D0-BD43-00A0C911CE86");
inline constexpr CLSID CLSID_AudioCompressorCategory = platform::com::guidOf("33D9A761-90C8-11D0-BD43-00A0C911CE86");

struct IErrorLog;

struct IPropertyBag : IUnknown {
    VEXIL_INTERFACE_ID(IPropertyBag, "55272A00-42CB-11CE-8135-00AA004BB851");
    using InterfaceBase = IUnknown;
    // A missing property: E_INVALIDARG.
    virtual HRESULT Read(LPCOLESTR name, VARIANT* value, IErrorLog* log) = 0;
    virtual HRESULT Write(LPCOLESTR name, VARIANT* value) = 0;

protected:
    ~IPropertyBag() = default;
};

struct IEnumMoniker;

struct IMoniker : IPersistStream {
    VEXIL_INTERFACE_ID(IMoniker, "0000000F-0000-0000-C000-000000000046");
    using InterfaceBase = IPersistStream;
    virtual HRESULT BindToObject(IBindCtx* context, IMoniker* left, REFIID riid, void** out) = 0;
    virtual HRESULT BindToStorage(IBindCtx* context, IMoniker* left, REFIID riid, void** out) = 0;
    virtual HRESULT Reduce(IBindCtx* context, DWORD howFar, IMoniker** toLeft, IMoniker** reduced) = 0;
    virtual HRESULT ComposeWith(IMoniker* right, BOOL onlyIfNotGeneric, IMoniker** composite) = 0;
    virtual HRESULT Enum(BOOL forward, IEnumMoniker** out) = 0;
    virtual HRESULT IsEqual(IMoniker* other) = 0;
    virtual HRESULT Hash(DWORD* hash) = 0;
    virtual HRESULT IsRunning(IBindCtx* context, IMoniker* left, IMoniker* newlyRunning) = 0;
    virtual HRESULT GetTimeOfLastChange(IBindCtx* context, IMoniker* left, std::int64_t* time) = 0;
    virtual HRESULT Inverse(IMoniker** out) = 0;
    virtual HRESULT CommonPrefixWith(IMoniker* other, IMoniker** prefix) = 0;
    virtual HRESULT RelativePathTo(IMoniker* other, IMoniker** path) = 0;
    virtual HRESULT GetDisplayName(IBindCtx* context, IMoniker* left, LPOLESTR* name) = 0;
    virtual HRESULT ParseDisplayName(IBindCtx* context, IMoniker* left, LPOLESTR name,
                                     ULONG* eaten, IMoniker** out) = 0;
    virtual HRESULT IsSystemMoniker(DWORD* kind) = 0;

protected:
    ~IMoniker() = default;
};

struct IEnumMoniker : IUnknown {
    VEXIL_INTERFACE_ID(IEnumMoniker, "00000102-0000-0000-C000-000000000046");
    using InterfaceBase = IUnknown;
    virtual HRESULT Next(ULONG count, IMoniker** monikers, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumMoniker** out) = 0;

protected:
    ~IEnumMoniker() = default;
};

struct ICreateDevEnum : IUnknown {
    VEXIL_INTERFACE_ID(ICreateDevEnum, "29840822-5B84-11D0-BD3B-00A0C911CE86");
    using InterfaceBase = IUnknown;
    // S_FALSE and no enumerator for a category without filters.
    virtual HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker** out, DWORD flags) = 0;

protected:
    ~ICreateDevEnum() = default;
};

namespace platform::media {

// Registers the enumerator's class (once).
HRESULT RegisterSystemDeviceEnum();
// Adds a filter to a category; an empty friendly name leaves the property
// out of its bag. E_INVALIDARG for a null class.
HRESULT RegisterCategoryFilter(const CLSID& category, const CLSID& filter,
                               const std::u16string& friendlyName);
// S_FALSE when the filter was not in the category.
HRESULT UnregisterCategoryFilter(const CLSID& category, const CLSID& filter);

}  // namespace platform::media
