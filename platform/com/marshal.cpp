#include "platform/com/marshal.h"

namespace {

class FreeThreadedMarshaler final
    : public platform::com::ComObject<FreeThreadedMarshaler, IMarshal> {
public:
    HRESULT GetUnmarshalClass(REFIID, void*, DWORD, void*, DWORD, CLSID* pCid) override {
        if (pCid)
            *pCid = GUID_NULL;
        return E_NOTIMPL;
    }
    HRESULT GetMarshalSizeMax(REFIID, void*, DWORD, void*, DWORD, DWORD* pSize) override {
        if (pSize)
            *pSize = 0;
        return E_NOTIMPL;
    }
    HRESULT MarshalInterface(IStream*, REFIID, void*, DWORD, void*, DWORD) override {
        return E_NOTIMPL;
    }
    HRESULT UnmarshalInterface(IStream*, REFIID, void** ppv) override {
        if (ppv)
            *ppv = nullptr;
        return E_NOTIMPL;
    }
    HRESULT ReleaseMarshalData(IStream*) override { return E_NOTIMPL; }
    HRESULT DisconnectObject(DWORD) override { return E_NOTIMPL; }
};

}  // namespace

HRESULT CoCreateFreeThreadedMarshaler(IUnknown* outer, IUnknown** ppunkMarshal) {
    if (!ppunkMarshal)
        return E_INVALIDARG;
    return platform::com::CreateComObject<FreeThreadedMarshaler>(
        outer, platform::com::uuidof<IUnknown>(), platform::com::ppvArg(ppunkMarshal));
}
