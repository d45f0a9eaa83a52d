/*
 * Keeps elements as raw bytes in one block, either on the heap or in a block lent by the owner.
 * Every change of count ends in SetSize: it asks CapacityFor what the policy wants and lets
 * Relocate move the bytes. Inserting grows first and then opens the gap, while removing closes the
 * gap first and then lets the block shrink. Elements are moved bytewise, with no constructor or
 * destructor run, and pointers from ElementAt go stale once the block moves.
 */
#include "foundation/containers/raw_array.h"

#include <cassert>
#include <climits>
#include <cstdlib>
#include <cstring>

CRawArray::CRawArray(std::uint32_t elementSize, int growBy, int initialCapacity, bool shrink,
                     Growth growth)
    : elementSize_(elementSize), growBy_(growBy < 1 ? 1 : growBy), shrink_(shrink), growth_(growth) {
    assert(growBy >= 1);
    // The count is reset directly because SetSize(0) would free the new block again when shrink is
    // on. If the allocation fails, the array simply starts without storage.
    if (initialCapacity > 0 && SetSize(initialCapacity))
        count_ = 0;
}

// inlineCapacity_ copies capacity_, which works only because capacity_ is declared before it in
// the class.
CRawArray::CRawArray(std::uint32_t elementSize, int growBy, bool shrink, void* inlineBlock,
                     int inlineCapacity)
    : data_(static_cast<unsigned char*>(inlineBlock)),
      inline_(static_cast<unsigned char*>(inlineBlock)),
      elementSize_(elementSize),
      capacity_(inlineBlock != nullptr && inlineCapacity > 0 ? inlineCapacity : 0),
      inlineCapacity_(capacity_),
      growBy_(growBy < 1 ? 1 : growBy),
      shrink_(shrink) {
    assert(growBy >= 1);
    // A null block or a capacity below 1 makes this a plain heap array.
    if (inlineCapacity_ == 0)
        data_ = inline_ = nullptr;
}

CRawArray::~CRawArray() {
    if (data_ != inline_)
        std::free(data_);
}

std::int64_t CRawArray::CapacityFor(int n) const {
    // Rounded up in 64 bits so that a count near the top of the range is
    // refused instead of wrapping.
    const auto roundUp = [this](std::int64_t k) { return (k + growBy_ - 1) / growBy_ * growBy_; };
    const std::int64_t stepped = roundUp(n);
    if (stepped > INT_MAX)
        return -1;
    // With grow-by 16, a count of 17 gives 32.
    if (growth_ == Growth::kStep)
        return stepped;
    // With grow-by 16 and a full capacity of 64, a count of 65 steps to 80, but half as much again
    // gives 96, so 96 wins.
    if (stepped > capacity_) {
        const std::int64_t grown = roundUp(std::int64_t{capacity_} + capacity_ / 2);
        return grown > stepped && grown <= INT_MAX ? grown : stepped;
    }
    // From a capacity of 96 with grow-by 16, a count of 49 steps to 64 and keeps the block; a
    // count of 48 is exactly half and shrinks it.
    return shrink_ && stepped * 2 <= capacity_ ? stepped : capacity_;
}

bool CRawArray::Relocate(int capacity) {
    if (capacity == 0) {
        // Back into the inline block (or to no storage without one): only a
        // shrink comes here, so the elements kept fit it.
        const int kept = count_ < inlineCapacity_ ? count_ : inlineCapacity_;
        if (inline_ != nullptr) {
            const std::size_t keptBytes = static_cast<std::size_t>(kept) * elementSize_;
            std::memcpy(inline_, data_, keptBytes);
            std::memset(inline_ + keptBytes, 0,
                        static_cast<std::size_t>(inlineCapacity_) * elementSize_ - keptBytes);
        }
        std::free(data_);
        data_ = inline_;
        capacity_ = inlineCapacity_;
        return true;
    }
    // A 31-bit capacity times a 32-bit size fits in 64 bits, so the product cannot wrap before the
    // check.
    const std::uint64_t bytes = static_cast<std::uint64_t>(capacity) * elementSize_;
    if (bytes > SIZE_MAX / 2)
        return false;
    if (data_ != nullptr && data_ == inline_) {
        // Out of the inline block: only a growth comes here.
        auto* grown = static_cast<unsigned char*>(std::malloc(bytes));
        if (grown == nullptr)
            return false;
        const std::size_t used = static_cast<std::size_t>(count_) * elementSize_;
        std::memcpy(grown, inline_, used);
        std::memset(grown + used, 0, bytes - used);
        data_ = grown;
        capacity_ = capacity;
        return true;
    }
    // data_ is replaced only on success, since a failed realloc leaves the old block valid. A null
    // data_ makes this a plain allocation.
    auto* grown = static_cast<unsigned char*>(std::realloc(data_, bytes));
    if (grown != nullptr) {
        if (capacity > capacity_) {
            const std::size_t old = static_cast<std::size_t>(capacity_) * elementSize_;
            std::memset(grown + old, 0, bytes - old);
        }
        data_ = grown;
        capacity_ = capacity;
        return true;
    }
    // A shrink that the allocator refuses keeps the larger block: the
    // elements are already in place and nothing is lost.
    return capacity < capacity_;
}

bool CRawArray::SetSize(int n) {
    if (n < 0)
        return false;
    if (n == 0 || n <= inlineCapacity_) {
        if (shrink_) {
            if (data_ != inline_) {
                // Set before the move, because Relocate(0) copies count_ elements and the inline
                // block has room for no more than n.
                count_ = n;
                Relocate(0);
            } else if (n < count_) {
                // Slots given up read as zero again, as released storage would.
                std::memset(ElementAt(n), 0, static_cast<std::size_t>(count_ - n) * elementSize_);
            }
        }
        count_ = n;
        return true;
    }
    const std::int64_t wanted = CapacityFor(n);
    if (wanted < 0)
        return false;
    if (wanted != capacity_ && (wanted > capacity_ || shrink_) &&
        !Relocate(static_cast<int>(wanted)))
        return false;
    // Changed only after Relocate, which copies the old count_ elements when leaving the inline
    // block.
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
    // Slot addresses are taken after SetSize, which may have moved the block. Opening 2 slots at
    // index 1 of 3 elements moves elements 1 and 2 to 3 and 4.
    std::memmove(ElementAt(index + n), ElementAt(index),
                 static_cast<std::size_t>(oldCount - index) * elementSize_);
    return true;
}

bool CRawArray::RemoveAt(int index, int n) {
    // Comparing n with count_ - index avoids overflow in index + n. An index equal to the count is
    // refused even for n of 0, so an empty array always answers false.
    if (index < 0 || index >= count_ || n < 0 || n > count_ - index)
        return false;
    std::memmove(ElementAt(index), ElementAt(index + n),
                 static_cast<std::size_t>(count_ - index - n) * elementSize_);
    return SetSize(count_ - n);
}
