// Sorted set of half-open integer ranges [start, end) kept disjoint and never
// touching, with the span shifts that keep a selection of positions right as
// items are inserted into or removed from an indexed sequence. Not locked.
#pragma once

#include <cstdint>

#include "foundation/containers/grow_buf.h"

class CRangeSet : public CGrowBuf {
public:
    struct Range {
        std::int32_t start;
        std::int32_t end;
    };

    CRangeSet() : CGrowBuf(sizeof(Range), 4, false) {}
    CRangeSet(const CRangeSet& other);
    CRangeSet& operator=(const CRangeSet& other);

    const Range& operator[](int i) const { return At(i); }

    // Index of the first range with end >= v; the count when none; -1 for an
    // empty set.
    int FindFirstEndingAtOrAfter(std::int32_t v) const;
    // Index of the last range with start <= v; -1 when none.
    int FindLastStartingAtOrBefore(std::int32_t v) const;

    // Adds [start, end), merging with every range it overlaps or touches. An
    // empty range adds nothing and succeeds; end < start fails.
    bool AddRange(std::int32_t start, std::int32_t end);
    // Removes [start, end), splitting a range that holds it inside. Fails for
    // end <= start.
    bool RemoveRange(std::int32_t start, std::int32_t end);
    // Whether some range shares a position with [start, end); an empty query
    // answers true, a reversed one false.
    bool Overlaps(std::int32_t start, std::int32_t end) const;
    // length items were inserted at position: positions from there on move up
    // by length, a range across position is split there. Fails, with nothing
    // changed, for a negative length or when a position would pass INT32_MAX.
    bool InsertSpan(std::int32_t position, std::int32_t length);
    // -delta items were removed at position (delta <= 0): positions inside
    // [position, position - delta) leave the set, later ones move down, and
    // ranges that come to touch are merged. Fails for a positive delta.
    bool RemoveSpan(std::int32_t position, std::int32_t delta);

private:
    Range& At(int i) const { return static_cast<Range*>(ElementAt(0))[i]; }
    bool EraseRanges(int first, int n);
};
