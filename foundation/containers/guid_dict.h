// Sorted dictionary from GUIDs to word values (CGuidToPtrDict) and its typed
// form CGuidDict<T>. A sorted array ordered by the GUID's 16 stored bytes
// compared as unsigned bytes (the order memcmp gives). Not locked.
#pragma once

#include "foundation/containers/collection.h"
#include "foundation/containers/raw_array.h"
#include "platform/com/guid.h"

class CGuidToPtrDict : public CCollection {
public:
    struct Pair {
        GUID key;
        CollSlot value;
    };

    // The capacity grows geometrically (in multiples of growBy): filling a
    // dictionary with keys in no order reallocates it a few times only.
    explicit CGuidToPtrDict(int growBy = 16, int initialCapacity = 0, bool shrink = true)
        : raw_(sizeof(Pair), growBy, initialCapacity, shrink, CRawArray::Growth::kGeometric) {}
    ~CGuidToPtrDict() override = default;

    int GetCount() const { return raw_.GetCount(); }
    Pair& PairAt(int i) const { return static_cast<Pair*>(raw_.ElementAt(0))[i]; }

    // First position whose key is not less than guid.
    int FindIndex(const GUID& guid) const;
    bool Lookup(const GUID& guid, CollWord* outValue) const;
    bool Add(const GUID& guid, CollWord value);
    bool SetAt(const GUID& guid, CollWord value);
    // The value slot of guid after one search: the stored one, or a new one
    // holding `value` (*added tells which). Null when a new key cannot be
    // stored. The slot lasts until the next change of the dictionary.
    CollSlot* FindOrAdd(const GUID& guid, CollWord value, bool* added);
    bool RemoveKey(const GUID& guid);
    void RemoveAll();

private:
    bool IsAt(int i, const GUID& guid) const;
    bool InsertPair(int position, const GUID& guid, CollWord value);

    CRawArray raw_;
};

template <CollElement T>
class CGuidDict : public CCollection {
public:
    explicit CGuidDict(int growBy = 16, int initialCapacity = 0, bool shrink = true)
        : core_(growBy, initialCapacity, shrink) {}
    CGuidDict(const CGuidDict&) = delete;
    CGuidDict& operator=(const CGuidDict&) = delete;

    int GetCount() const { return core_.GetCount(); }
    const GUID& GetKeyAt(int i) const { return core_.PairAt(i).key; }
    T GetAt(int i) const { return coll::FromWord<T>(core_.PairAt(i).value); }
    T* GetAtRef(int i) const { return reinterpret_cast<T*>(&core_.PairAt(i).value); }

    int FindIndex(const GUID& guid) const { return core_.FindIndex(guid); }
    bool Lookup(const GUID& guid, T* outValue) const {
        CollWord w = 0;
        if (!core_.Lookup(guid, &w))
            return false;
        if (outValue != nullptr)
            *outValue = coll::FromWord<T>(w);
        return true;
    }
    bool Add(const GUID& guid, T value) { return core_.Add(guid, coll::ToWord(value)); }
    bool SetAt(const GUID& guid, T value) { return core_.SetAt(guid, coll::ToWord(value)); }
    T* FindOrAdd(const GUID& guid, T value, bool* added) {
        return reinterpret_cast<T*>(core_.FindOrAdd(guid, coll::ToWord(value), added));
    }
    bool RemoveKey(const GUID& guid) { return core_.RemoveKey(guid); }
    void RemoveAll() { core_.RemoveAll(); }

private:
    CGuidToPtrDict core_;
};
