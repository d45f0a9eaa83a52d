/*
 * Takes pairs out of the sorted array by key, by position or all at once.
 */
#include "foundation/containers/dict.h"

bool CPtrToPtrDict::RemoveKey(CollWord key) {
    const int i = FindIndex(key);
    // FindIndex gives the count when every key is less, so the bound is tested first.
    if (i >= GetCount() || PairAt(i).key != key)
        return false;
    return raw_.RemoveAt(i, 1);
}

bool CPtrToPtrDict::RemoveAt(int position) {
    if (position < 0 || position >= GetCount())
        return false;
    return raw_.RemoveAt(position, 1);
}

void CPtrToPtrDict::RemoveAll() {
    if (GetCount() >= 1)
        raw_.RemoveAt(0, GetCount());
    else
        raw_.SetSize(0);
}
