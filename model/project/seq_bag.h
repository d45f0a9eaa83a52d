// Named byte blobs that other parts of the program store with a project
// without the project knowing their contents: CSeqBag is one (a name of at
// most 31 characters and its bytes), CSeqBagSet the project's set of them,
// with unique names, saved as one chunk. User-interface thread.
#pragma once

#include <cstdint>
#include <limits>

#include "foundation/containers/warray.h"
#include "foundation/persist/persist_object.h"

class CFile;

class CSeqBag {
public:
    static constexpr int kNameUnits = 32;  // the terminator included

    // A new empty bag, or null when out of memory.
    static CSeqBag* Create();
    // Frees the data and the bag; null is allowed.
    static void Delete(CSeqBag* bag);

    const WCHAR* GetName() const { return m_name; }
    std::uint32_t GetSize() const { return m_size; }
    const std::uint8_t* GetData() const { return m_data; }

    void Clear();
    // Copies at most 31 characters of name.
    void SetName(const WCHAR* name);
    // False, leaving the bag without data, when the copy cannot be allocated.
    bool SetData(const void* bytes, std::uint32_t n);
    // For a bag without data: reads n bytes from the file. False, leaving the
    // bag without data, for n of 0 or less, an allocation failure or a short read.
    bool ReadData(CFile* file, std::int64_t n);
    // A new bag with the same name and a copy of the data; null on failure.
    CSeqBag* Clone() const;

    // The bag body: 32 name bytes in the ANSI code page, u32 size, the data.
    // On load the size is refused (STG_E_READFAULT) when it exceeds maxData,
    // the bytes the caller knows are left for it.
    HRESULT Persist(std::uint32_t version, CPersistDDX* ddx,
                    std::uint64_t maxData = std::numeric_limits<std::uint64_t>::max());

private:
    CSeqBag() = default;
    ~CSeqBag();

    WCHAR m_name[kNameUnits] = {};
    std::uint32_t m_size = 0;
    std::uint8_t* m_data = nullptr;  // malloc'ed, owned
};

class CSeqBagSet : public CZrbPersistObject {
public:
    CSeqBagSet();
    ~CSeqBagSet() override;
    CSeqBagSet(const CSeqBagSet&) = delete;
    CSeqBagSet& operator=(const CSeqBagSet&) = delete;

    int GetCount() const { return m_bags.GetCount(); }
    CSeqBag* GetAt(int index) const { return m_bags[index]; }

    // 1 and the set owns the bag, now at index 0; 0 when a bag of that name
    // (exact comparison) is already there or the bag cannot be inserted:
    // the caller keeps it.
    int AddBag(CSeqBag* bag);
    // 1 when found, with the bag in *out when out is given.
    int FindBag(const WCHAR* name, CSeqBag** out) const;
    // 1 when found; the bag is deleted when deleteIt is set, else the caller's.
    int RemoveBag(const WCHAR* name, BOOL deleteIt);
    void RemoveAll(BOOL deleteThem);
    // Adds a clone of each of the other set's bags in its order (so the copy
    // holds them reversed); 0 at the first that fails or is refused.
    int CopyFrom(const CSeqBagSet& other);

    HRESULT LoadVersion(std::uint32_t tag, IStream* stream, std::uint64_t remaining) override;
    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;

private:
    int IndexOf(const WCHAR* name) const;

    CWArray<CSeqBag*> m_bags{16};
    // Stream position where the chunk being loaded ends; max when unknown.
    std::uint64_t m_loadEnd = std::numeric_limits<std::uint64_t>::max();
};
