// Sorted set of words without duplicates (CPtrSet) and its typed form
// CSet<T>. Keys order by signed value. Not locked; the owner guards it.
#pragma once

#include "foundation/containers/collection.h"
#include "foundation/containers/warray.h"

class CPtrSet : public CCollection {
public:
    explicit CPtrSet(int growBy = 16, int initialCapacity = 0, bool shrink = true)
        : keys_(growBy, initialCapacity, shrink) {}
    // With the first inlineCount keys kept in the owner's zeroed slots.
    CPtrSet(int growBy, bool shrink, CollSlot* inlineSlots, int inlineCount)
        : keys_(growBy, shrink, inlineSlots, inlineCount) {}
    ~CPtrSet() override = default;

    int GetCount() const { return keys_.GetCount(); }
    CollWord GetAt(int i) const { return keys_[i]; }
    // First position whose key is not less than key.
    int FindIndex(CollWord key) const {
        return coll::LowerBound(keys_.GetData(), keys_.GetCount(), 1, key);
    }
    bool Contains(CollWord key) const;
    // A present key gives true, or false when failIfPresent is set; a new key
    // gives whether it could be stored.
    bool Add(CollWord key, bool failIfPresent = false);
    bool Remove(CollWord key);
    void RemoveAll() { keys_.RemoveAll(); }

private:
    CWPtrArray keys_;
};

template <CollElement T>
class CSet : public CCollection {
public:
    explicit CSet(int growBy = 16, int initialCapacity = 0, bool shrink = true)
        : core_(growBy, initialCapacity, shrink) {}
    CSet(const CSet&) = delete;
    CSet& operator=(const CSet&) = delete;

    int GetCount() const { return core_.GetCount(); }
    // Keys by position, in ascending key order.
    T GetAt(int i) const { return coll::FromWord<T>(core_.GetAt(i)); }
    bool Contains(T key) const { return core_.Contains(coll::ToKey(key)); }
    bool Add(T key, bool failIfPresent = false) {
        return core_.Add(coll::ToKey(key), failIfPresent);
    }
    bool Remove(T key) { return core_.Remove(coll::ToKey(key)); }
    void RemoveAll() { core_.RemoveAll(); }

protected:
    CSet(int growBy, bool shrink, CollSlot* inlineSlots, int inlineCount)
        : core_(growBy, shrink, inlineSlots, inlineCount) {}

private:
    CPtrSet core_;
};

namespace coll {

// Zeroed word slots, a base so that they exist before the container built
// on them.
template <int N>
struct InlineSlots {
    CollSlot inlineBlock[N] = {};
};

}  // namespace coll

// A set whose first N keys live inside it: the many sets that hold a key or
// two allocate nothing. Usable wherever a CSet<T> is.
template <CollElement T, int N>
class CInlineSet : private coll::InlineSlots<N>, public CSet<T> {
public:
    static_assert(N >= 1);
    explicit CInlineSet(int growBy = 16, bool shrink = true)
        : coll::InlineSlots<N>(), CSet<T>(growBy, shrink, this->inlineBlock, N) {}
};
