// The column reader of the clips pane's waveforms: a scratch buffer sized for the widest screen
// and ComputeClipPeakColumns, which fills it with peak columns or raw samples of an audio clip.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/system/win_scalars.h"

class CAudEvent;
class CFileRef;

// 4 x width + 4 32-bit values: room for one 8-byte column per pixel of a screen twice as wide,
// or for as many raw samples.
class CClipPeakBuffer {
public:
    // Sized for the virtual screen's width, nothing allocated yet (AllocScreenWidthTable).
    CClipPeakBuffer();
    // Sized for `screenWidth` and allocated at once.
    explicit CClipPeakBuffer(std::int32_t screenWidth);
    std::int32_t GetWidth() const { return m_width; }
    std::int32_t* GetData() { return m_values.data(); }
    std::size_t GetSize() const { return m_values.size(); }

private:
    friend BOOL AllocScreenWidthTable(CClipPeakBuffer* buffer);
    friend void ResetOwnedPtr(CClipPeakBuffer* buffer);
    std::int32_t m_width;
    std::vector<std::int32_t> m_values;
};

// Allocates the buffer's values once: TRUE when this call allocated them; FALSE when they were
// there already (they are kept) or `buffer` is null.
BOOL AllocScreenWidthTable(CClipPeakBuffer* buffer);
// Frees the values; a later AllocScreenWidthTable allocates them again.
void ResetOwnedPtr(CClipPeakBuffer* buffer);

// Reads [from, to) of the clip (sample positions from the clip's start) for `count` columns.
// With more samples than columns: peak columns, 8 bytes each (one channel 32-bit minimum and
// maximum; two channels 16-bit minima of both channels then maxima). Otherwise the raw samples
// (one channel a 32-bit value each, the sample in the upper bits; two channels interleaved
// 16-bit pairs). Null with *pending set to the picture's key while a picture is being built;
// null with *pending 0 when the column count passes twice the buffer's width, when a peak read
// has no samples, when the range lies outside the clip or when the data does not fit the
// buffer. A ratio below 1.0 with more samples than columns still reads peaks, never the raw
// samples of the whole range, so nothing is ever written past the buffer.
const void* ComputeClipPeakColumns(CClipPeakBuffer* buffer, const CAudEvent* event, std::int32_t from,
                                   std::int32_t to, double ratio, std::int32_t count, std::uintptr_t* pending);
