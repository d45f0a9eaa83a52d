// Persistence interfaces of the component model: objects that save themselves
// into and load themselves from a stream. Declarations only; the threading
// rules are those of each implementing object.
#pragma once

#include "platform/com/stream.h"

struct IPersist : IUnknown {
    VEXIL_INTERFACE_ID(IPersist, "0000010C-0000-0000-C000-000000000046");
    using InterfaceBase = IUnknown;
    virtual HRESULT GetClassID(CLSID* pClassID) = 0;

protected:
    ~IPersist() = default;
};
inline constexpr IID IID_IPersist = IPersist::iid;

struct IPersistStream : IPersist {
    VEXIL_INTERFACE_ID(IPersistStream, "00000109-0000-0000-C000-000000000046");
    using InterfaceBase = IPersist;
    // S_OK when changed since the last save, else S_FALSE.
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT Load(IStream* pStm) = 0;
    virtual HRESULT Save(IStream* pStm, BOOL fClearDirty) = 0;
    virtual HRESULT GetSizeMax(ULARGE_INTEGER* pcbSize) = 0;

protected:
    ~IPersistStream() = default;
};
inline constexpr IID IID_IPersistStream = IPersistStream::iid;

// The same operations as IPersistStream plus InitNew; a separate interface
// (it does not derive from IPersistStream), as objects answer both.
struct IPersistStreamInit : IPersist {
    VEXIL_INTERFACE_ID(IPersistStreamInit, "7FD52380-4E07-101B-AE2D-08002B2EC713");
    using InterfaceBase = IPersist;
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT Load(IStream* pStm) = 0;
    virtual HRESULT Save(IStream* pStm, BOOL fClearDirty) = 0;
    virtual HRESULT GetSizeMax(ULARGE_INTEGER* pcbSize) = 0;
    virtual HRESULT InitNew() = 0;

protected:
    ~IPersistStreamInit() = default;
};
inline constexpr IID IID_IPersistStreamInit = IPersistStreamInit::iid;
