// Untyped growable array of fixed-size elements, the storage of the program's
// own arrays, sets and dictionaries. Not locked; the owner guards it.
#pragma once

#include <cstdint>

class CRawArray {
public:
    // growBy is the capacity step (at least 1); with shrink set, emptying or
    // shrinking the array releases storage.
    CRawArray(std::uint32_t elementSize, int growBy, int initialCapacity, bool shrink);
    ~CRawArray();
    CRawArray(const CRawArray&) = delete;
    CRawArray& operator=(const CRawArray&) = delete;

    // Sets the count to n, growing (or, with the shrink flag, shrinking) the
    // capacity in whole multiples of grow-by. Fresh capacity reads as zero.
    // Returns false, with nothing changed, for a negative n or when the
    // storage cannot be had.
    bool SetSize(int n);
    // Opens n slots at index (0 <= index <= count). The slots keep whatever
    // the storage held there.
    bool InsertSpace(int index, int n) {
        // One slot at the end, inside the capacity that SetSize would keep:
        // no call needed.
        if (n == 1 && index == count_ && count_ < capacity_ &&
            (!shrink_ || capacity_ - count_ <= growBy_)) {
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
    bool HasStorage() const { return data_ != nullptr; }
    void* ElementAt(int i) const { return data_ + static_cast<std::size_t>(i) * elementSize_; }

private:
    bool InsertSpaceSlow(int index, int n);

    unsigned char* data_ = nullptr;
    std::uint32_t elementSize_ = 0;
    int count_ = 0;
    int capacity_ = 0;
    int growBy_ = 1;
    bool shrink_ = false;
};
