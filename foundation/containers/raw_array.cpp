#include "foundation/containers/raw_array.h"

#include <cassert>
#include <climits>
#include <cstdlib>
#include <cstring>

CRawArray::CRawArray(std::uint32_t elementSize, int growBy, int initialCapacity, bool shrink)
    : elementSize_(elementSize), growBy_(growBy < 1 ? 1 : growBy), shrink_(shrink) {
    assert(growBy >= 1);
    if (initialCapacity > 0 && SetSize(initialCapacity))
        count_ = 0;
}

CRawArray::~CRawArray() {
    std::free(data_);
}

bool CRawArray::SetSize(int n) {
    if (n < 0)
        return false;
    if (n == 0) {
        if (shrink_) {
            std::free(data_);
            data_ = nullptr;
            capacity_ = 0;
        }
        count_ = 0;
        return true;
    }
    // Rounded up in 64 bits so that a count near the top of the range is
    // refused instead of wrapping.
    const std::int64_t wanted64 =
        (static_cast<std::int64_t>(n) + growBy_ - 1) / growBy_ * static_cast<std::int64_t>(growBy_);
    if (wanted64 > INT_MAX)
        return false;
    const int wanted = static_cast<int>(wanted64);
    if (wanted != capacity_ && (wanted > capacity_ || shrink_)) {
        const std::uint64_t bytes = static_cast<std::uint64_t>(wanted) * elementSize_;
        if (bytes > SIZE_MAX / 2)
            return false;
        auto* grown = static_cast<unsigned char*>(std::realloc(data_, bytes));
        if (grown != nullptr) {
            if (wanted > capacity_) {
                const std::size_t old = static_cast<std::size_t>(capacity_) * elementSize_;
                std::memset(grown + old, 0, bytes - old);
            }
            data_ = grown;
            capacity_ = wanted;
        } else if (wanted > capacity_) {
            return false;
        }
        // A shrink that the allocator refuses keeps the larger block: the
        // elements are already in place and nothing is lost.
    }
    count_ = n;
    return true;
}

bool CRawArray::InsertSpaceSlow(int index, int n) {
    if (index < 0 || index > count_ || n < 0)
        return false;
    if (n == 0)
        return true;
    if (static_cast<std::int64_t>(count_) + n > INT_MAX)
        return false;
    const int oldCount = count_;
    if (!SetSize(oldCount + n))
        return false;
    std::memmove(ElementAt(index + n), ElementAt(index),
                 static_cast<std::size_t>(oldCount - index) * elementSize_);
    return true;
}

bool CRawArray::RemoveAt(int index, int n) {
    if (index < 0 || index >= count_ || n < 0 || n > count_ - index)
        return false;
    std::memmove(ElementAt(index), ElementAt(index + n),
                 static_cast<std::size_t>(count_ - index - n) * elementSize_);
    return SetSize(count_ - n);
}
