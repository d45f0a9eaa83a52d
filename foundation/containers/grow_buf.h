// Growable buffer of fixed-size records (CGrowBuf) with overridable resize,
// insert and copy, and the point list built on it (CPointArray). Not locked;
// the owner guards a buffer used by more than one thread.
#pragma once

#include <cstdint>

class CGrowBuf {
public:
    // growBy is the capacity step (at least 1); with shrink set, a smaller
    // size releases storage.
    CGrowBuf(std::uint32_t elementSize, int growBy, bool shrink);
    virtual ~CGrowBuf();
    CGrowBuf(const CGrowBuf&) = delete;
    CGrowBuf& operator=(const CGrowBuf&) = delete;

    // Copies source elements [first, last) to destIndex, growing the count to
    // cover them; source may be this buffer and the ranges may overlap.
    // Refuses ranges outside the source and buffers of another element size.
    virtual bool CopyRange(int destIndex, const CGrowBuf& source, int first, int last);
    // Sets the count; elements beyond the old count read as zero. A failed
    // resize leaves the buffer as it was.
    virtual bool SetSize(int n);
    // Opens n zero-filled elements at index (0 <= index <= count).
    virtual bool InsertAt(int index, int n);

    bool RemoveAt(int index, int n);
    // Makes this buffer a copy of source's elements (element size and shrink
    // flag included, grow-by kept).
    bool Assign(const CGrowBuf& source);
    // Exchanges the elements of two buffers of one element size without
    // copying them (each keeps its grow-by and shrink flag); false, changing
    // nothing, for buffers of different element sizes.
    bool SwapElements(CGrowBuf& other);

    int GetCount() const { return count_; }
    int GetCapacity() const { return capacity_; }
    std::uint32_t GetElementSize() const { return elementSize_; }
    bool GetShrink() const { return shrink_; }
    void* ElementAt(int i) const { return data_ + static_cast<std::size_t>(i) * elementSize_; }

private:
    unsigned char* data_ = nullptr;
    int count_ = 0;
    int capacity_ = 0;
    std::uint32_t elementSize_ = 0;
    int growBy_ = 1;
    bool shrink_ = false;
};

// The point list of envelope drawing: {x, y} records, grow-by 4, shrink on.
class CPointArray : public CGrowBuf {
public:
    struct Point {
        std::int32_t x;
        std::int32_t y;
    };

    CPointArray() : CGrowBuf(sizeof(Point), 4, true) {}

    Point& operator[](int i) const { return static_cast<Point*>(ElementAt(0))[i]; }
};
