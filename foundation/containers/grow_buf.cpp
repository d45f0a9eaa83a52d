/*
 * Resizes, opens gaps in, copies and closes up one heap block of equal-sized records. SetSize is
 * the one place that allocates; InsertAt and CopyRange call it before they move bytes, because it
 * can move the block. RemoveAt slides the tail down through CopyRange and then lowers the count.
 * SetSize and CopyRange are virtual, so an override also takes effect inside the operations built
 * on them.
 */
#include "foundation/containers/grow_buf.h"

#include <cassert>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

CGrowBuf::CGrowBuf(std::uint32_t elementSize, int growBy, bool shrink)
    : elementSize_(elementSize), growBy_(growBy < 1 ? 1 : growBy), shrink_(shrink) {
    assert(growBy >= 1);
}

CGrowBuf::~CGrowBuf() {
    std::free(data_);
    data_ = nullptr;
    count_ = 0;
    capacity_ = 0;
}

bool CGrowBuf::SetSize(int n) {
    if (n == count_)
        return true;
    if (n < 0)
        return false;
    // Rounded in 64 bits so that a size near the top of the range is refused
    // instead of wrapping.
    const std::int64_t wanted64 =
        (static_cast<std::int64_t>(n) + growBy_ - 1) / growBy_ * static_cast<std::int64_t>(growBy_);
    if (wanted64 > INT_MAX)
        return false;
    // With growBy_ 4, a count of 5 asks for a capacity of 8, and 8 stays 8.
    const int wanted = static_cast<int>(wanted64);
    if (wanted != capacity_ && (wanted > capacity_ || shrink_)) {
        const std::uint64_t bytes = static_cast<std::uint64_t>(wanted) * elementSize_;
        if (bytes > SIZE_MAX / 2)
            return false;
        // Freed by hand because realloc with a size of zero does not behave the same everywhere.
        if (bytes == 0) {
            std::free(data_);
            data_ = nullptr;
            capacity_ = 0;
        } else if (auto* grown = static_cast<unsigned char*>(std::realloc(data_, bytes))) {
            data_ = grown;
            capacity_ = wanted;
        } else if (wanted > capacity_) {
            return false;
        }
        // A shrink the allocator refuses keeps the larger block.
    }
    // Slots past the old count may hold removed elements or fresh heap bytes, so they are cleared
    // on every growth.
    if (n > count_) {
        std::memset(ElementAt(count_), 0, static_cast<std::size_t>(n - count_) * elementSize_);
    }
    count_ = n;
    return true;
}

bool CGrowBuf::InsertAt(int index, int n) {
    if (index < 0 || index > count_ || n < 0)
        return false;
    if (n == 0)
        return true;
    if (static_cast<std::int64_t>(count_) + n > INT_MAX)
        return false;
    const int oldCount = count_;
    if (!SetSize(oldCount + n))
        return false;
    // With 5 elements, inserting 2 at index 1 moves elements 1 to 4 up to 3 to 6; the gap still
    // holds old bytes until the memset.
    std::memmove(ElementAt(index + n), ElementAt(index),
                 static_cast<std::size_t>(oldCount - index) * elementSize_);
    std::memset(ElementAt(index), 0, static_cast<std::size_t>(n) * elementSize_);
    return true;
}

bool CGrowBuf::CopyRange(int destIndex, const CGrowBuf& source, int first, int last) {
    // An empty range succeeds before the other arguments are looked at. RemoveAt relies on this
    // when it drops the last elements.
    if (first == last)
        return true;
    if (first < 0 || last < first || last > source.count_ || destIndex < 0 ||
        source.elementSize_ != elementSize_)
        return false;
    const int n = last - first;
    const std::int64_t end = static_cast<std::int64_t>(destIndex) + n;
    if (end > INT_MAX)
        return false;
    // Growing may move this buffer's storage, and with it the source's when
    // they are the same buffer, so the source address is taken afterwards.
    if (end > count_ && !SetSize(static_cast<int>(end)))
        return false;
    std::memmove(ElementAt(destIndex), source.ElementAt(first),
                 static_cast<std::size_t>(n) * elementSize_);
    return true;
}

bool CGrowBuf::RemoveAt(int index, int n) {
    if (index < 0 || n < 0 || n > count_ - index)
        return false;
    if (n == 0)
        return true;
    // Removing 2 of 6 elements at index 1 copies [3, 6) to index 1, then sets the count to 4.
    if (!CopyRange(index, *this, index + n, count_))
        return false;
    return SetSize(count_ - n);
}

bool CGrowBuf::SwapElements(CGrowBuf& other) {
    if (elementSize_ != other.elementSize_)
        return false;
    std::swap(data_, other.data_);
    std::swap(count_, other.count_);
    std::swap(capacity_, other.capacity_);
    return true;
}

bool CGrowBuf::Assign(const CGrowBuf& source) {
    if (&source == this)
        return true;
    // With shrink_ off, SetSize(0) keeps the block, so the copy below can reuse it.
    shrink_ = false;
    SetSize(0);
    if (source.elementSize_ != elementSize_) {
        // The kept block is measured in elements of the new size from now on.
        const std::uint64_t bytes = static_cast<std::uint64_t>(capacity_) * elementSize_;
        // A block of 8 elements of 8 bytes is 64 bytes, which holds 5 elements of 12 bytes.
        const std::uint64_t fits = source.elementSize_ != 0 ? bytes / source.elementSize_ : 0;
        capacity_ = fits > INT_MAX ? INT_MAX : static_cast<int>(fits);
        elementSize_ = source.elementSize_;
    }
    shrink_ = source.shrink_;
    return CopyRange(0, source, 0, source.count_);
}
