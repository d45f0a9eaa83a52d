#include "foundation/containers/range_set.h"

#include <algorithm>
#include <climits>
#include <cstring>

CRangeSet::CRangeSet(const CRangeSet& other) : CRangeSet() {
    *this = other;
}

CRangeSet& CRangeSet::operator=(const CRangeSet& other) {
    if (&other != this && SetSize(other.GetCount()) && other.GetCount() > 0)
        std::memcpy(ElementAt(0), other.ElementAt(0), sizeof(Range) * other.GetCount());
    return *this;
}

int CRangeSet::FindFirstEndingAtOrAfter(std::int32_t v) const {
    const int n = GetCount();
    if (n == 0)
        return -1;
    int lo = 0;
    int len = n;
    while (len > 0) {
        const int half = len / 2;
        if (At(lo + half).end < v) {
            lo += half + 1;
            len -= half + 1;
        } else {
            len = half;
        }
    }
    return lo;
}

int CRangeSet::FindLastStartingAtOrBefore(std::int32_t v) const {
    // The first range starting after v, minus one.
    int lo = 0;
    int len = GetCount();
    while (len > 0) {
        const int half = len / 2;
        if (At(lo + half).start <= v) {
            lo += half + 1;
            len -= half + 1;
        } else {
            len = half;
        }
    }
    return lo - 1;
}

bool CRangeSet::EraseRanges(int first, int n) {
    return n <= 0 || RemoveAt(first, n);
}

bool CRangeSet::AddRange(std::int32_t start, std::int32_t end) {
    if (start == end)
        return true;
    if (end < start)
        return false;
    const int n = GetCount();
    const int i = FindFirstEndingAtOrAfter(start);
    const int j = FindLastStartingAtOrBefore(end);
    if (n > 0 && 0 <= i && i <= j && j < n) {
        const Range merged{std::min(At(i).start, start), std::max(At(j).end, end)};
        if (!EraseRanges(i + 1, j - i))
            return false;
        At(i) = merged;
        return true;
    }
    const int at = n == 0 ? 0 : j + 1;
    if (!InsertAt(at, 1))
        return false;
    At(at) = {start, end};
    return true;
}

bool CRangeSet::RemoveRange(std::int32_t start, std::int32_t end) {
    if (end <= start)
        return false;
    if (GetCount() == 0)
        return true;
    // Ranges that share a position with [start, end): from the first ending
    // after start to the last starting before end.
    const int i = FindFirstEndingAtOrAfter(start + 1);
    const int j = FindLastStartingAtOrBefore(end - 1);
    if (i < 0 || j < i)
        return true;
    if (i == j) {
        const Range r = At(i);
        if (r.start < start && end < r.end) {
            if (!InsertAt(i + 1, 1))
                return false;
            At(i).end = start;
            At(i + 1) = {end, r.end};
        } else if (r.start < start) {
            At(i).end = start;
        } else if (r.end > end) {
            At(i).start = end;
        } else {
            return EraseRanges(i, 1);
        }
        return true;
    }
    int first = i;
    int last = j;  // inclusive
    if (At(first).start < start) {
        At(first).end = start;
        ++first;
    }
    if (At(last).end > end) {
        At(last).start = end;
        --last;
    }
    return EraseRanges(first, last - first + 1);
}

bool CRangeSet::Overlaps(std::int32_t start, std::int32_t end) const {
    if (start == end)
        return true;
    if (end < start)
        return false;
    const int i = FindFirstEndingAtOrAfter(start + 1);
    const int j = FindLastStartingAtOrBefore(end - 1);
    return 0 <= i && i <= j && j < GetCount();
}

bool CRangeSet::InsertSpan(std::int32_t position, std::int32_t length) {
    if (length < 0)
        return false;
    const int n = GetCount();
    if (n == 0 || length == 0)
        return true;
    // The first range ending after position; ranges before it stay put.
    int i = position == INT32_MAX ? n : FindFirstEndingAtOrAfter(position + 1);
    if (i >= n)
        return true;
    if (static_cast<std::int64_t>(At(n - 1).end) + length > INT32_MAX)
        return false;
    if (At(i).start < position) {
        if (!InsertAt(i + 1, 1))
            return false;
        At(i + 1) = {position, At(i).end};
        At(i).end = position;
        ++i;
    }
    for (int k = i; k < GetCount(); ++k) {
        At(k).start += length;
        At(k).end += length;
    }
    return true;
}

bool CRangeSet::RemoveSpan(std::int32_t position, std::int32_t delta) {
    if (delta > 0)
        return false;
    const int n = GetCount();
    if (n == 0 || delta == 0)
        return true;
    // The removed span is [position, after).
    const std::int64_t after = static_cast<std::int64_t>(position) - delta;
    // First range with a position at or after `position`.
    const int i = position == INT32_MAX ? n : FindFirstEndingAtOrAfter(position + 1);
    if (i >= n)
        return true;
    // First range reaching past the span; ranges from i up to it end inside.
    const int j =
        after >= INT32_MAX ? n : FindFirstEndingAtOrAfter(static_cast<std::int32_t>(after + 1));

    if (At(i).start < position && i == j) {
        // One range holds the whole span: it only gets shorter.
        At(i).end += delta;
        for (int k = i + 1; k < n; ++k) {
            At(k).start += delta;
            At(k).end += delta;
        }
        return true;
    }
    int kept = i;  // ranges [0, kept) stay where they are
    if (At(i).start < position) {
        At(i).end = position;
        kept = i + 1;
    }
    // Ranges [kept, j) lie inside the span; the ones from j on move down.
    for (int k = j; k < n; ++k) {
        const std::int64_t s = std::max<std::int64_t>(At(k).start, after);
        At(k).start = static_cast<std::int32_t>(s + delta);
        At(k).end += delta;
    }
    int drop = j - kept;
    // The first moved range may now touch the last kept one.
    if (kept > 0 && j < n && At(kept - 1).end == At(j).start) {
        At(j).start = At(kept - 1).start;
        --kept;
        ++drop;
    }
    return EraseRanges(kept, drop);
}
