/*
 * Finds, adds and removes GUID keys by binary search over pairs held in raw_. Each keyed operation
 * first asks FindIndex for a position, then IsAt whether the key is really there. A new key goes
 * in at that same position, which keeps the array sorted and its keys unique.
 */
#include "foundation/containers/guid_dict.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace {

// The first or second 8 stored bytes of a GUID as a number whose order is
// the order of those bytes compared as unsigned bytes in memory order.
inline std::uint64_t OrderWord(const GUID& guid, int half) {
    std::uint64_t word;
    std::memcpy(&word, reinterpret_cast<const unsigned char*>(&guid) + 8 * half, sizeof word);
    // A little-endian load puts the first stored byte lowest; the swap makes it the most
    // significant, so bytes 01 00 rank above 00 FF.
    if constexpr (std::endian::native == std::endian::little)
        word = __builtin_bswap64(word);
    return word;
}

// The stored bytes of a GUID compared as unsigned bytes in memory order, as
// memcmp would, eight at a time.
inline int CompareGuid(const GUID& a, const GUID& b) {
    static_assert(sizeof(GUID) == 16);
    for (int half = 0; half < 2; ++half) {
        const std::uint64_t x = OrderWord(a, half);
        const std::uint64_t y = OrderWord(b, half);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

}  // namespace

int CGuidToPtrDict::FindIndex(const GUID& guid) const {
    int lo = 0;
    int n = GetCount();
    // Keys before lo are less than guid, and keys from lo + n on are not. With 5 keys, if the one
    // at 2 is less, the search goes on with lo = 3 and n = 2.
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
    // FindIndex returns the count when every key is less, so the bound is tested before the pair
    // is read.
    return i < GetCount() && CompareGuid(PairAt(i).key, guid) == 0;
}

// The position must come from FindIndex for an absent guid; nothing here checks order or
// duplicates.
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

CollSlot* CGuidToPtrDict::FindOrAdd(const GUID& guid, CollWord value, bool* added) {
    const int i = FindIndex(guid);
    const bool fresh = !IsAt(i, guid);
    // Set before the insertion, so it is true even when the insertion fails and null is returned.
    if (added != nullptr)
        *added = fresh;
    if (fresh && !InsertPair(i, guid, value))
        return nullptr;
    // The address is taken only now because inserting can move the pairs.
    return &PairAt(i).value;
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
