// Untyped growable array of fixed-size elements, the storage of the program's
// own arrays, sets and dictionaries. Not locked; the owner guards it.
#pragma once

#include <cstdint>
#include <cstring>

class CRawArray {
public:
    // How the capacity follows the count.
    enum class Growth : std::uint8_t {
        // Whole multiples of grow-by above the count.
        kStep,
        // A full array grows by half its capacity at least (in whole
        // multiples of grow-by), so that n insertions reallocate O(log n)
        // times; with the shrink flag it shrinks only once half of it is
        // unused, or when emptied. For arrays whose capacity nobody sees.
        kGeometric,
    };

    // growBy is the capacity step (at least 1); with shrink set, emptying or
    // shrinking the array releases storage.
    CRawArray(std::uint32_t elementSize, int growBy, int initialCapacity, bool shrink,
              Growth growth = Growth::kStep);
    // As above, with a block of inlineCapacity elements that the owner keeps
    // alive as long as the array: up to that many elements live there and no
    // storage is allocated for them. The capacity never falls below the
    // block's. The block's bytes must be zero.
    CRawArray(std::uint32_t elementSize, int growBy, bool shrink, void* inlineBlock,
              int inlineCapacity);
    ~CRawArray();
    CRawArray(const CRawArray&) = delete;
    CRawArray& operator=(const CRawArray&) = delete;

    // Sets the count to n, growing (or, with the shrink flag, shrinking) the
    // capacity as the growth policy says. Fresh capacity reads as zero.
    // Returns false, with nothing changed, for a negative n or when the
    // storage cannot be had.
    bool SetSize(int n);
    // Opens n slots at index (0 <= index <= count). The slots keep whatever
    // the storage held there.
    bool InsertSpace(int index, int n) {
        // One slot inside the capacity that SetSize would keep: no call
        // needed, only the move of the elements after it.
        if (n == 1 && index >= 0 && index <= count_ && count_ < capacity_ &&
            (!shrink_ || growth_ == Growth::kGeometric || capacity_ - count_ <= growBy_ ||
             data_ == inline_)) {
            if (index < count_)
                std::memmove(ElementAt(index + 1), ElementAt(index),
                             static_cast<std::size_t>(count_ - index) * elementSize_);
            ++count_;
            return true;
        }
        return InsertSpaceSlow(index, n);
    }
    // Removes n elements from index; index + n must not pass the count.
    bool RemoveAt(int index, int n);

    int GetCount() const { return count_; }
    int GetCapacity() const { return capacity_; }
    std::uint32_t GetElementSize() const { return elementSize_; }
    // Whether the elements have a block: an allocated one or the inline one.
    bool HasStorage() const { return data_ != nullptr; }
    void* ElementAt(int i) const { return data_ + static_cast<std::size_t>(i) * elementSize_; }

private:
    bool InsertSpaceSlow(int index, int n);
    // The capacity SetSize gives for a count of n > 0; -1 when it cannot be
    // represented.
    std::int64_t CapacityFor(int n) const;
    // Moves the elements to a block of `capacity` elements, or back into the
    // inline block when capacity is 0.
    bool Relocate(int capacity);

    unsigned char* data_ = nullptr;
    unsigned char* inline_ = nullptr;
    std::uint32_t elementSize_ = 0;
    int count_ = 0;
    int capacity_ = 0;
    int inlineCapacity_ = 0;
    int growBy_ = 1;
    bool shrink_ = false;
    Growth growth_ = Growth::kStep;
};
