// CPersistStream: the IPersistStream face of a filter that saves a block of
// its own. Save writes the software version as text (WriteInt) and then the
// object's data (WriteToStream); Load reads the version back (ReadInt) and
// then the data (ReadFromStream). The IUnknown operations belong to the
// object that derives from it. Threading is the deriving object's.
#pragma once

#include <cstdint>

#include "platform/com/persist.h"

class CPersistStream : public IPersistStream {
public:
    // Bytes WriteInt takes: eleven zero-padded digits and a space, in UTF-16.
    static constexpr std::uint32_t kIntBytes = 24;

    // The class identifier is the deriving object's (GetClassID).
    HRESULT IsDirty() override { return m_dirty ? S_OK : S_FALSE; }
    HRESULT Load(IStream* stream) override;
    HRESULT Save(IStream* stream, BOOL clearDirty) override;
    // SizeMax() plus the version text.
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override;

    virtual DWORD GetSoftwareVersion() { return 0; }
    // Bytes of the object's own data at most.
    virtual int SizeMax() { return 0; }
    virtual HRESULT WriteToStream(IStream* stream) = 0;
    virtual HRESULT ReadFromStream(IStream* stream) = 0;

    void SetDirty(bool dirty) { m_dirty = dirty; }

    // The integer as twelve UTF-16 characters: a minus sign or a zero, ten
    // digits, a space. ReadInt refuses anything else with E_FAIL and passes a
    // failing or short read on (STG_E_READFAULT for a short one).
    static HRESULT WriteInt(IStream* stream, std::int32_t value);
    static HRESULT ReadInt(IStream* stream, std::int32_t* value);
    // Exactly `bytes` bytes, else the failure (a short read or write is a fault).
    static HRESULT ReadExactly(IStream* stream, void* to, ULONG bytes);
    static HRESULT WriteExactly(IStream* stream, const void* from, ULONG bytes);

protected:
    ~CPersistStream() = default;

private:
    bool m_dirty = false;
};
