// CZrbPersistStream: the base of every object that saves itself as a
// versioned chunk: the chunk framing, version handling, dirty flag, optional
// owner lock and the use of a stream's table of contents. Save and load run on
// the thread that owns the object; with an owner lock installed, IsDirty,
// Save, Load and GetSizeMax hold it for their whole run.
#pragma once

#include <cstdint>

#include "platform/com/persist.h"
#include "platform/system/sync.h"

// What a body routine returns for a version it does not handle.
inline constexpr HRESULT E_PERSIST_UNKNOWNVERSION = static_cast<HRESULT>(0x8CA20008u);

// Process-wide switch, TRUE at start-up: while TRUE, a nested version chunk
// whose body came out empty is kept as a bare 12-byte chunk; while FALSE it is
// dropped. The project root's exchange turns it off.
void SetKeepEmptyVersionChunks(BOOL keep);
BOOL GetKeepEmptyVersionChunks();

class CZrbPersistStream : public IPersistStream, public IPersistStreamInit {
public:
    // tag: class identifier << 16 | current version. A class that stores
    // several versions names the lowest one it writes; a save then holds one
    // nested chunk per version from that one up to the current.
    explicit CZrbPersistStream(std::uint32_t tag, platform::RecursiveLock* lock = nullptr,
                               std::uint16_t lowestVersion = 0);
    // Copies every field; the copy shares the owner's lock.
    CZrbPersistStream(const CZrbPersistStream& other);
    CZrbPersistStream& operator=(const CZrbPersistStream&) = delete;

    // IPersist / IPersistStream / IPersistStreamInit.
    HRESULT GetClassID(CLSID* clsid) override;  // the all-zero CLSID, S_FALSE
    HRESULT IsDirty() override;
    HRESULT Load(IStream* stream) override;
    HRESULT Save(IStream* stream, BOOL clearDirty) override;
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override;
    HRESULT InitNew() override;

    // Loads the chunk recorded under (class, index) in the stream's table of
    // contents, or the one at the current position when there is no entry.
    virtual HRESULT LoadFromTOC(IStream* stream, std::uint32_t index, BOOL restorePosition);
    // TRUE: the object's chunks are not entered in a table of contents.
    virtual BOOL IsExcludedFromTOC();
    virtual HRESULT LoadVersion(std::uint32_t tag, IStream* stream, std::uint64_t remaining) = 0;
    virtual HRESULT SaveVersion(std::uint32_t tag, IStream* stream, ULARGE_INTEGER* written,
                                BOOL clearDirty) = 0;
    virtual HRESULT GetVersionSize(std::uint32_t tag, ULARGE_INTEGER* size) = 0;
    virtual std::uint16_t GetVersion();
    virtual ~CZrbPersistStream();

    std::uint32_t GetTag() const { return m_tag; }
    std::uint16_t GetPersistClassId() const { return m_classId; }
    std::uint16_t GetLowestVersion() const { return m_lowestVersion; }

    // The owning class marks its data changed; a save with clearDirty 1 and a
    // multi-version load clear the flag.
    void SetDirty(BOOL dirty) { m_dirty = dirty ? 1 : 0; }
    // The owner's lock (re-entrant), or null. It stays the owner's.
    void SetPersistLock(platform::RecursiveLock* lock) { m_lock = lock; }
    platform::RecursiveLock* GetPersistLock() const { return m_lock; }

protected:
    // Reads one chunk of this class at the stream's position.
    HRESULT LoadChunk(IStream* stream);
    // The tag's class must be this one and its version not above GetVersion().
    bool IsTagAcceptable(std::uint32_t tag);

private:
    std::uint32_t m_tag;
    std::uint32_t m_dirty = 0;
    std::uint16_t m_classId;
    std::uint16_t m_lowestVersion = 0;
    platform::RecursiveLock* m_lock = nullptr;
};
