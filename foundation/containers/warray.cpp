/*
 * Removes the first matching word or all words, leaving storage to CRawArray.
 */
#include "foundation/containers/warray.h"

bool CWPtrArray::Remove(CollWord value) {
    int i = 0;
    return Find(value, &i) && raw_.RemoveAt(i, 1);
}

// RemoveAt refuses an empty array, so SetSize(0) releases any unused capacity when shrink is on.
void CWPtrArray::RemoveAll() {
    if (GetCount() >= 1)
        raw_.RemoveAt(0, GetCount());
    else
        raw_.SetSize(0);
}
