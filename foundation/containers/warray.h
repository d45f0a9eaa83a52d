// Growable array of words (CWPtrArray) and its typed form CWArray<T>. Not
// locked; the owner guards it. Never owns what its elements point to.
#pragma once

#include <algorithm>
#include <cassert>

#include "foundation/containers/collection.h"
#include "foundation/containers/raw_array.h"

class CWPtrArray : public CCollection {
public:
    // Most owners pass grow-by 16, no initial capacity and shrink on.
    explicit CWPtrArray(int growBy = 16, int initialCapacity = 0, bool shrink = true)
        : raw_(sizeof(CollWord), growBy, initialCapacity, shrink) {}
    // With the first inlineCount words kept in the owner's zeroed slots.
    CWPtrArray(int growBy, bool shrink, CollSlot* inlineSlots, int inlineCount)
        : raw_(sizeof(CollWord), growBy, shrink, inlineSlots, inlineCount) {}
    ~CWPtrArray() override = default;

    int GetCount() const { return raw_.GetCount(); }
    int GetCapacity() const { return raw_.GetCapacity(); }
    bool HasStorage() const { return raw_.HasStorage(); }
    CollSlot* GetData() const { return static_cast<CollSlot*>(raw_.ElementAt(0)); }
    CollSlot& operator[](int i) const {
        assert(i >= 0 && i < GetCount());
        return GetData()[i];
    }

    // index -1 appends; any other index must lie in 0..count.
    bool InsertAt(int index, CollWord value) {
        if (index == -1)
            index = GetCount();
        if (!raw_.InsertSpace(index, 1))
            return false;
        GetData()[index] = value;
        return true;
    }
    // Linear search from *inOutIndex (a negative start counts as 0). Found:
    // *inOutIndex is the position; not found: it is the count.
    bool Find(CollWord value, int* inOutIndex) const {
        const int n = GetCount();
        const int start = *inOutIndex < 0 ? 0 : *inOutIndex;
        if (start >= n) {
            *inOutIndex = n;
            return false;
        }
        const CollSlot* data = GetData();
        const CollSlot* hit = std::find(data + start, data + n, value);
        *inOutIndex = static_cast<int>(hit - data);
        return hit != data + n;
    }
    // Removes the first element equal to value.
    bool Remove(CollWord value);
    bool RemoveAt(int index, int n = 1) { return raw_.RemoveAt(index, n); }
    void RemoveAll();
    bool SetSize(int n) { return raw_.SetSize(n); }

private:
    CRawArray raw_;
};

template <CollElement T>
class CWArray : public CTypedCollection<T> {
public:
    explicit CWArray(int growBy = 16, int initialCapacity = 0, bool shrink = true)
        : core_(growBy, initialCapacity, shrink) {}
    CWArray(const CWArray&) = delete;
    CWArray& operator=(const CWArray&) = delete;

    int GetCount() const override { return core_.GetCount(); }
    T* GetAtRef(int i) const override { return reinterpret_cast<T*>(&core_[i]); }
    T GetAt(int i) const override { return coll::FromWord<T>(core_[i]); }
    T operator[](int i) const { return coll::FromWord<T>(core_[i]); }
    void SetAt(int i, T value) { core_[i] = coll::ToWord(value); }

    bool InsertAt(int index, T value) { return core_.InsertAt(index, coll::ToWord(value)); }
    bool Add(T value) { return core_.InsertAt(-1, coll::ToWord(value)); }
    bool Find(T value, int* inOutIndex) const {
        return core_.Find(coll::ToWord(value), inOutIndex);
    }
    bool Remove(T value) { return core_.Remove(coll::ToWord(value)); }
    bool RemoveAt(int index, int n = 1) { return core_.RemoveAt(index, n); }
    void RemoveAll() { core_.RemoveAll(); }

    // Replaces the contents with the source's elements in position order; a
    // dictionary source gives its values in key order. Copying an array onto
    // itself leaves it as it is.
    bool Copy(const CTypedCollection<T>& source) {
        if (&source == this)
            return true;
        RemoveAll();
        const int n = source.GetCount();
        for (int i = 0; i < n; ++i) {
            if (!Add(source.GetAt(i)))
                return false;
        }
        return true;
    }

    CWPtrArray& Core() { return core_; }
    const CWPtrArray& Core() const { return core_; }

private:
    CWPtrArray core_;
};
