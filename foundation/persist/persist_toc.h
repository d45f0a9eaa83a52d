// CZrbPersistTOC: the table of contents of a project file. It maps (class
// identifier, index) to the file position of a chunk, counts the chunks of
// each class as they are saved or loaded, and saves itself as the file's last
// chunk. Belongs to the one thread that saves or opens the file.
#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "foundation/persist/ipersist_toc.h"
#include "foundation/persist/persist_object.h"

class CZrbPersistTOC : public CZrbPersistObject, public IPersistTOC {
public:
    CZrbPersistTOC();

    // Every interface pointer shares the object's count and answers
    // IPersistTOC besides the persistence interfaces.
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return CZrbPersistObject::AddRef(); }
    ULONG Release() override { return CZrbPersistObject::Release(); }

    HRESULT SetMode(std::uint32_t mode) override;
    HRESULT GetMode(std::uint32_t* mode) override;
    // E_FAIL when the key is absent.
    HRESULT FindEntry(std::uint16_t classId, std::uint32_t index, std::uint64_t* position) override;
    // Enters position under the class's next index; E_FAIL (counter kept)
    // when that key is already present.
    HRESULT AddEntry(std::uint16_t classId, std::uint64_t position, std::uint32_t* index) override;
    HRESULT RemoveEntry(std::uint16_t classId, std::uint32_t index) override;
    HRESULT Clear() override;
    HRESULT NextIndex(std::uint16_t classId, std::uint32_t* index) override;
    HRESULT ResetIndex(std::uint16_t classId) override;

    // Body: u32 count, then per entry in key order u16 class, u32 index, u64 position.
    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;

    std::size_t GetEntryCount() const { return m_entries.size(); }

private:
    using Key = std::pair<std::uint16_t, std::uint32_t>;
    std::map<Key, std::uint64_t> m_entries;
    std::map<std::uint16_t, std::uint32_t> m_counters;
    std::uint32_t m_mode = 1;
};
