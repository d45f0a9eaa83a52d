#include "foundation/containers/guid_dict.h"

#include <cstring>

namespace {

// The stored bytes of a GUID compared as unsigned bytes in memory order.
inline int CompareGuid(const GUID& a, const GUID& b) {
    return std::memcmp(&a, &b, sizeof(GUID));
}

}  // namespace

int CGuidToPtrDict::FindIndex(const GUID& guid) const {
    int lo = 0;
    int n = GetCount();
    while (n > 0) {
        const int half = n / 2;
        if (CompareGuid(PairAt(lo + half).key, guid) < 0) {
            lo += half + 1;
            n -= half + 1;
        } else {
            n = half;
        }
    }
    return lo;
}

bool CGuidToPtrDict::IsAt(int i, const GUID& guid) const {
    return i < GetCount() && CompareGuid(PairAt(i).key, guid) == 0;
}

bool CGuidToPtrDict::InsertPair(int position, const GUID& guid, CollWord value) {
    if (!raw_.InsertSpace(position, 1))
        return false;
    PairAt(position).key = guid;
    PairAt(position).value = value;
    return true;
}

bool CGuidToPtrDict::Lookup(const GUID& guid, CollWord* outValue) const {
    const int i = FindIndex(guid);
    if (!IsAt(i, guid))
        return false;
    if (outValue != nullptr)
        *outValue = PairAt(i).value;
    return true;
}

bool CGuidToPtrDict::Add(const GUID& guid, CollWord value) {
    const int i = FindIndex(guid);
    if (IsAt(i, guid))
        return false;
    return InsertPair(i, guid, value);
}

bool CGuidToPtrDict::SetAt(const GUID& guid, CollWord value) {
    const int i = FindIndex(guid);
    if (IsAt(i, guid)) {
        PairAt(i).value = value;
        return true;
    }
    return InsertPair(i, guid, value);
}

bool CGuidToPtrDict::RemoveKey(const GUID& guid) {
    const int i = FindIndex(guid);
    if (!IsAt(i, guid))
        return false;
    return raw_.RemoveAt(i, 1);
}

void CGuidToPtrDict::RemoveAll() {
    if (GetCount() >= 1)
        raw_.RemoveAt(0, GetCount());
    else
        raw_.SetSize(0);
}
