// Root of the program's own container family and the typed read interface
// shared by arrays and dictionaries. Containers do not lock: the owner of a
// container decides which threads may use it.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

static_assert(std::endian::native == std::endian::little,
              "container words keep a small value in their low bytes");

// Every untyped container stores pointer-width words. Typed templates turn
// their element type into a word and back.
using CollWord = std::intptr_t;
// The type through which storage slots are read and written. Typed
// containers hand out T* into the same slots, so slot accesses must be
// allowed to alias any element type.
typedef std::intptr_t CollSlot __attribute__((__may_alias__));

// Element types a typed container accepts: anything that fits a word and has
// a plain bit pattern (pointers, integers, enumerations, float, double).
template <class T>
concept CollElement = (std::is_pointer_v<T> || std::is_arithmetic_v<T> ||
                       std::is_enum_v<T>)&&sizeof(T) <= sizeof(CollWord) &&
                      std::is_trivially_copyable_v<T>;

namespace coll {

// A value word holds the element's bytes at the start with the rest zero, so
// a caller writing through a T* into a slot keeps the word consistent with
// what ToWord would give for the new value.
template <CollElement T>
inline CollWord ToWord(T v) {
    CollWord w = 0;
    std::memcpy(&w, &v, sizeof(T));
    return w;
}

template <CollElement T>
inline T FromWord(CollWord w) {
    T v;
    std::memcpy(&v, &w, sizeof(T));
    return v;
}

// A key word orders as the signed value of the element's bit pattern, so a
// 32-bit key with its top bit set (0x80000000) sorts before 0x7FFFFFFF, and
// narrower integers keep their numeric order. FromWord reads a key back.
template <CollElement T>
inline CollWord ToKey(T v) {
    if constexpr (sizeof(T) == sizeof(CollWord)) {
        return std::bit_cast<CollWord>(v);
    } else if constexpr (sizeof(T) == 4) {
        return static_cast<CollWord>(std::bit_cast<std::int32_t>(v));
    } else if constexpr (std::is_enum_v<T>) {
        return static_cast<CollWord>(static_cast<std::underlying_type_t<T>>(v));
    } else {
        return static_cast<CollWord>(v);
    }
}

// Position of the first element whose key (the first word of the element,
// elements strideWords apart) is not less than key by signed compare: count
// when every key is less, 0 for an empty array.
inline int LowerBound(const CollSlot* base, int count, int strideWords, CollWord key) {
    if (count <= 0)
        return 0;
    if (base[static_cast<std::size_t>(count - 1) * strideWords] < key)
        return count;
    const CollSlot* first = base;
    std::size_t len = static_cast<std::size_t>(count);
    while (len > 1) {
        const std::size_t half = len / 2;
        first += first[half * strideWords] < key ? half * strideWords : 0;
        len -= half;
    }
    return static_cast<int>((first - base) / strideWords) + (*first < key ? 1 : 0);
}

}  // namespace coll

// Abstract root of the family; holds nothing.
class CCollection {
public:
    virtual ~CCollection() = 0;

protected:
    CCollection() = default;
    CCollection(const CCollection&) = default;
    CCollection& operator=(const CCollection&) = default;
};

inline CCollection::~CCollection() = default;

// Read access by position shared by arrays and dictionaries (a dictionary
// reads as its values in ascending key order). Positions are not checked:
// callers keep 0 <= i < GetCount().
template <CollElement T>
class CTypedCollection : public CCollection {
public:
    virtual int GetCount() const = 0;
    virtual T* GetAtRef(int i) const = 0;
    virtual T GetAt(int i) const = 0;
};
