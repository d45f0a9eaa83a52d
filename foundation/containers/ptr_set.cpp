/*
 * Tests, inserts and removes keys at the position FindIndex gives, which keeps the array sorted
 * and free of duplicates.
 */
#include "foundation/containers/ptr_set.h"

bool CPtrSet::Contains(CollWord key) const {
    const int i = FindIndex(key);
    // The position can equal the count, so it is checked before the read.
    return i < GetCount() && keys_[i] == key;
}

bool CPtrSet::Add(CollWord key, bool failIfPresent) {
    const int i = FindIndex(key);
    if (i < GetCount() && keys_[i] == key)
        return !failIfPresent;
    return keys_.InsertAt(i, key);
}

bool CPtrSet::Remove(CollWord key) {
    const int i = FindIndex(key);
    if (i >= GetCount() || keys_[i] != key)
        return false;
    return keys_.RemoveAt(i, 1);
}
