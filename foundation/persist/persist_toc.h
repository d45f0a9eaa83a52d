// CZrbPersistTOC: the table of contents of a project file. It maps (class
// identifier, index) to the file position of a chunk, counts the chunks of
// each class as they are saved or loaded, and saves itself as the file's last
// chunk. Belongs to the one thread that saves or opens the file.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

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

    std::size_t GetEntryCount() const { return m_entryCount; }

private:
    // A file holds thousands of entries of a handful of classes, and each
    // class's entries are added and stored in index order: one sorted array
    // per class takes them by appending, without an allocation per entry.
    struct ClassEntries {
        std::uint16_t classId = 0;
        bool counted = false;  // the class has a counter (NextIndex, AddEntry)
        std::uint32_t counter = 0;
        std::vector<std::pair<std::uint32_t, std::uint64_t>> entries;  // by index
    };

    ClassEntries* FindClass(std::uint16_t classId);
    // The class's record, made when missing; may move the other records.
    ClassEntries& ClassRecord(std::uint16_t classId);
    // Enters (index, position) in order; false when the index is present.
    bool Insert(ClassEntries& record, std::uint32_t index, std::uint64_t position);

    std::vector<ClassEntries> m_classes;  // by class identifier
    std::size_t m_entryCount = 0;
    std::uint32_t m_mode = 1;
};
