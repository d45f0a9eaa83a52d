// Sorted dictionary from word keys to word values (CPtrToPtrDict) and its
// typed form CDict<K,V>. A sorted array, keys unique and in signed order;
// read by position it gives the values in key order. Not locked.
#pragma once

#include "foundation/containers/collection.h"
#include "foundation/containers/raw_array.h"

class CPtrToPtrDict : public CCollection {
public:
    struct Pair {
        CollSlot key;
        CollSlot value;
    };

    explicit CPtrToPtrDict(int growBy = 16, int initialCapacity = 0, bool shrink = true)
        : raw_(sizeof(Pair), growBy, initialCapacity, shrink) {}
    ~CPtrToPtrDict() override = default;

    int GetCount() const { return raw_.GetCount(); }
    int GetCapacity() const { return raw_.GetCapacity(); }
    // The pair at a position (0 <= i < count; position order is key order).
    Pair& PairAt(int i) const { return static_cast<Pair*>(raw_.ElementAt(0))[i]; }
    CollWord GetKeyAt(int i) const { return PairAt(i).key; }
    CollSlot* GetValueRef(int i) const { return &PairAt(i).value; }

    int FindIndex(CollWord key) const {
        return coll::LowerBound(reinterpret_cast<const CollSlot*>(raw_.ElementAt(0)), GetCount(), 2,
                                key);
    }
    // Present: copies the value to *outValue when it is given and answers true.
    bool Lookup(CollWord key, CollWord* outValue) const {
        const int i = FindIndex(key);
        if (i >= GetCount() || PairAt(i).key != key)
            return false;
        if (outValue != nullptr)
            *outValue = PairAt(i).value;
        return true;
    }
    // Refuses a present key (its value is kept).
    bool Add(CollWord key, CollWord value) {
        const int i = FindIndex(key);
        if (i < GetCount() && PairAt(i).key == key)
            return false;
        return InsertPair(i, key, value);
    }
    // Replaces the value of a present key, or adds the pair.
    bool SetAt(CollWord key, CollWord value) {
        const int i = FindIndex(key);
        if (i < GetCount() && PairAt(i).key == key) {
            PairAt(i).value = value;
            return true;
        }
        return InsertPair(i, key, value);
    }
    bool RemoveKey(CollWord key);
    bool RemoveAt(int position);
    void RemoveAll();

private:
    bool InsertPair(int position, CollWord key, CollWord value) {
        if (!raw_.InsertSpace(position, 1))
            return false;
        PairAt(position).key = key;
        PairAt(position).value = value;
        return true;
    }

    CRawArray raw_;
};

template <CollElement K, CollElement V>
class CDict : public CTypedCollection<V> {
public:
    explicit CDict(int growBy = 16, int initialCapacity = 0, bool shrink = true)
        : core_(growBy, initialCapacity, shrink) {}
    CDict(const CDict&) = delete;
    CDict& operator=(const CDict&) = delete;

    int GetCount() const override { return core_.GetCount(); }
    V* GetAtRef(int i) const override { return reinterpret_cast<V*>(core_.GetValueRef(i)); }
    V GetAt(int i) const override { return coll::FromWord<V>(*core_.GetValueRef(i)); }
    K GetKeyAt(int i) const { return coll::FromWord<K>(core_.GetKeyAt(i)); }

    int FindIndex(K key) const { return core_.FindIndex(coll::ToKey(key)); }
    bool Lookup(K key, V* outValue) const {
        CollWord w = 0;
        if (!core_.Lookup(coll::ToKey(key), &w))
            return false;
        if (outValue != nullptr)
            *outValue = coll::FromWord<V>(w);
        return true;
    }
    bool Contains(K key) const { return core_.Lookup(coll::ToKey(key), nullptr); }
    bool Add(K key, V value) { return core_.Add(coll::ToKey(key), coll::ToWord(value)); }
    bool SetAt(K key, V value) { return core_.SetAt(coll::ToKey(key), coll::ToWord(value)); }
    bool RemoveKey(K key) { return core_.RemoveKey(coll::ToKey(key)); }
    bool RemoveAt(int position) { return core_.RemoveAt(position); }
    void RemoveAll() { core_.RemoveAll(); }

    CPtrToPtrDict& Core() { return core_; }
    const CPtrToPtrDict& Core() const { return core_; }

private:
    CPtrToPtrDict core_;
};
