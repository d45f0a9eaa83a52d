/*
 * Orders pulse pairs by position and thins them to one regular beat, in place and without a second
 * buffer. FilterSteadyBeat relies on ascending positions, so SortPulsePairs has to run first. The
 * filter takes its tolerance from the smallest neighbour gap, searches for a start and a period
 * that later pulses confirm, and then packs the matching pairs to the front. When no period holds
 * up, it returns before the first write.
 */
#include "ui/commands/pulse_list.h"

#include <algorithm>
#include <limits>

void SortPulsePairs(std::int32_t* pairs, std::int32_t count) {
    for (std::int32_t gap = count / 2; gap > 0; gap /= 2) {
        for (std::int32_t i = gap; i < count; ++i) {
            const std::int32_t position = pairs[2 * i];
            const std::int32_t strength = pairs[2 * i + 1];
            std::int32_t j = i;
            for (; j >= gap && pairs[2 * (j - gap)] > position; j -= gap) {
                pairs[2 * j] = pairs[2 * (j - gap)];
                pairs[2 * j + 1] = pairs[2 * (j - gap) + 1];
            }
            pairs[2 * j] = position;
            pairs[2 * j + 1] = strength;
        }
    }
}

bool FilterSteadyBeat(std::vector<std::int32_t>* pairs, std::int32_t* count) {
    const std::int32_t n = std::min<std::int32_t>(*count, static_cast<std::int32_t>(pairs->size() / 2));
    if (n < 1)
        return false;
    std::int32_t* p = pairs->data();
    auto at = [p](std::int32_t i) -> std::int64_t { return p[2 * i]; };
    // 64-bit arithmetic: positions near the ends of the 32-bit range must
    // not wrap when periods are added.
    const std::int64_t half = (at(n - 1) - at(0)) / 2;
    const std::int64_t mid = at(0) + half;
    std::int64_t gap = std::numeric_limits<std::int32_t>::max();
    for (std::int32_t i = 1; i < n; ++i)
        gap = std::min(gap, at(i) - at(i - 1));
    // Two pulses at one position give tol 0, and then no period can be confirmed.
    const std::int64_t tol = gap / 2;

    std::int32_t start = -1;
    std::int64_t period = 0;
    for (std::int32_t s = 0; s < n && at(s) <= mid && start < 0; ++s) {
        for (std::int32_t c = s + 1; c < n && at(c) - at(s) <= half; ++c) {
            std::int64_t step = at(c) - at(s);
            std::int64_t expected = at(c) + step;
            bool found = false;
            for (std::int32_t k = c + 1; k < n; ++k) {
                // A pulse past the window means a beat was missed, which rejects the candidate
                // even if earlier beats matched. Pulses before the window are skipped as extras.
                if (at(k) > expected + tol) {
                    found = false;
                    break;
                }
                if (at(k) > expected - tol) {
                    found = true;
                    // The period follows the pulses: with 0, 100 and 210, step starts at 100, 200
                    // is expected, and 210 turns step into 110.
                    step += at(k) - expected;
                    expected = at(k) + step;
                }
            }
            if (found) {
                start = s;
                period = step;
                break;
            }
        }
    }
    if (start < 0)
        return false;

    std::int32_t kept = 0;
    std::int64_t cur = at(start);
    for (std::int32_t i = start; i < n; ++i) {
        const std::int64_t position = at(i);
        // Kept pairs never outnumber those read, so packing overwrites no unread pair.
        if (cur - tol < position && position < cur + tol) {
            p[2 * kept] = p[2 * i];
            p[2 * kept + 1] = p[2 * i + 1];
            ++kept;
            cur = position + period;
        }
    }
    pairs->resize(static_cast<std::size_t>(kept) * 2);
    *count = kept;
    return true;
}
