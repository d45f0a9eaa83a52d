// The body-routine side of a persisted class (IZrbPersist) and the two bases
// that every persisted class derives from: CZrbPersistCOMObject runs the body
// routine for one version at a time, CZrbPersistObject adds the component
// identity. Used by the thread that owns the object.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/persist/persist_ddx.h"
#include "foundation/persist/persist_stream.h"

struct IZrbPersist {
    virtual HRESULT BeforeExchange(CPersistDDX* ddx) = 0;
    virtual HRESULT AfterExchange(CPersistDDX* ddx) = 0;
    // Exchanges the fields of the version in tag, in the direction of ddx.
    // A version the class does not handle gives E_PERSIST_UNKNOWNVERSION.
    virtual HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) = 0;

protected:
    ~IZrbPersist() = default;
};

class CZrbPersistCOMObject : public CZrbPersistStream, public IZrbPersist {
public:
    explicit CZrbPersistCOMObject(std::uint32_t tag, std::uint16_t lowestVersion = 0)
        : CZrbPersistStream(tag, nullptr, lowestVersion) {}
    CZrbPersistCOMObject(const CZrbPersistCOMObject&) = default;

    HRESULT BeforeExchange(CPersistDDX* ddx) override { return S_OK; }
    HRESULT AfterExchange(CPersistDDX* ddx) override { return S_OK; }

    // E_INVALIDARG for a tag of another class or of a version above GetVersion().
    HRESULT LoadVersion(std::uint32_t tag, IStream* stream, std::uint64_t remaining) override;
    HRESULT SaveVersion(std::uint32_t tag, IStream* stream, ULARGE_INTEGER* written,
                        BOOL clearDirty) override;
    // Measures the body by running Persist against a counting stream.
    HRESULT GetVersionSize(std::uint32_t tag, ULARGE_INTEGER* size) override;
};

class CZrbPersistObject : public CZrbPersistCOMObject {
public:
    explicit CZrbPersistObject(std::uint32_t tag, std::uint16_t lowestVersion = 0)
        : CZrbPersistCOMObject(tag, lowestVersion) {}
    // A copy starts with its own count of 0.
    CZrbPersistObject(const CZrbPersistObject& other) : CZrbPersistCOMObject(other) {}

    // IPersistStream gives the first interface pointer; IUnknown and
    // IPersistStreamInit the second, which is the object's identity.
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    // The count is informational: the containing object owns and destroys
    // persisted objects, so Release never deletes.
    ULONG AddRef() override;
    ULONG Release() override;

private:
    std::atomic<ULONG> m_refs{0};
};
