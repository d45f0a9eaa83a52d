// The free-threaded marshaler that component objects aggregate. Objects here
// never cross apartments, so it only answers IMarshal for its outer object
// and delegates everything else to it; its marshalling methods report
// E_NOTIMPL. Any thread.
#pragma once

#include "platform/com/unknown.h"

struct IStream;

struct IMarshal : IUnknown {
    VEXIL_INTERFACE_ID(IMarshal, "00000003-0000-0000-C000-000000000046");
    virtual HRESULT GetUnmarshalClass(REFIID riid, void* pv, DWORD destContext, void* pvDestContext,
                                      DWORD flags, CLSID* pCid) = 0;
    virtual HRESULT GetMarshalSizeMax(REFIID riid, void* pv, DWORD destContext, void* pvDestContext,
                                      DWORD flags, DWORD* pSize) = 0;
    virtual HRESULT MarshalInterface(IStream* pStm, REFIID riid, void* pv, DWORD destContext,
                                     void* pvDestContext, DWORD flags) = 0;
    virtual HRESULT UnmarshalInterface(IStream* pStm, REFIID riid, void** ppv) = 0;
    virtual HRESULT ReleaseMarshalData(IStream* pStm) = 0;
    virtual HRESULT DisconnectObject(DWORD reserved) = 0;

protected:
    ~IMarshal() = default;
};
inline constexpr IID IID_IMarshal = IMarshal::iid;

// Creates the marshaler as the inner object of `outer` (which may be null for
// a stand-alone one) and hands out its non-delegating unknown, which the
// outer object keeps and releases when it is destroyed.
HRESULT CoCreateFreeThreadedMarshaler(IUnknown* outer, IUnknown** ppunkMarshal);
