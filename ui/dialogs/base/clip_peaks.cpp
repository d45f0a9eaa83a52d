/*
 * Fills one reusable buffer with what a waveform drawing needs, either peak columns or raw
 * samples, depending on whether the range has more samples than columns. The buffer must have been
 * allocated first, by the sizing constructor or AllocScreenWidthTable. The returned pointer is the
 * buffer itself, so the next read overwrites it and ResetOwnedPtr invalidates it.
 */
#include "ui/dialogs/base/clip_peaks.h"

#include <algorithm>

#include "audio/data/aud_event.h"
#include "audio/data/file_ref.h"
#include "platform/ui/system_info.h"

namespace {

// Width 1920 gives 7684 values, or 30736 bytes; the largest permitted count, 3840 columns of 8
// bytes, needs 30720.
std::size_t ValueCount(std::int32_t width) { return static_cast<std::size_t>(width) * 4 + 4; }

}  // namespace

CClipPeakBuffer::CClipPeakBuffer() : m_width(std::max(::GetSystemMetrics(SM_CXVIRTUALSCREEN), 1)) {}

CClipPeakBuffer::CClipPeakBuffer(std::int32_t screenWidth)
    : m_width(std::max(screenWidth, 1)), m_values(ValueCount(m_width), 0) {}

BOOL AllocScreenWidthTable(CClipPeakBuffer* buffer) {
    if (!buffer || !buffer->m_values.empty())
        return FALSE;
    buffer->m_values.assign(ValueCount(buffer->m_width), 0);
    return TRUE;
}

void ResetOwnedPtr(CClipPeakBuffer* buffer) {
    if (!buffer)
        return;
    buffer->m_values.clear();
    buffer->m_values.shrink_to_fit();
}

const void* ComputeClipPeakColumns(CClipPeakBuffer* buffer, const CAudEvent* event, std::int32_t from,
                                   std::int32_t to, double ratio, std::int32_t count, std::uintptr_t* pending) {
    if (pending)
        *pending = 0;
    if (!buffer || !event || count < 0 || count > 2 * buffer->GetWidth())
        return nullptr;
    if (from < 0 || from > to || to > event->GetLength())
        return nullptr;
    const std::int64_t span = std::int64_t{to} - from;
    // Room is 0 while nothing is allocated, so the size checks below then refuse peak, mono and
    // stereo reads.
    const std::size_t room = buffer->GetSize() * sizeof(std::int32_t);
    // More samples than columns reads peaks whatever the ratio: the raw samples of a long range
    // would not fit. The ratio only makes the picture's zoom coarser for stretched clips.
    if (span > count) {
        if (event->GetLength() <= 0 || count == 0 || static_cast<std::size_t>(count) * 8 > room)
            return nullptr;
        const double perColumn = static_cast<double>(span) / count;
        // 44100 samples over 441 columns make 100 frames per entry; ratio 2.0 asks for 200, while
        // the column count stays 441.
        const double framesPerEntry = ratio > 1.0 ? perColumn * ratio : perColumn;
        CFileRef* waiting = nullptr;
        if (!event->GetPeakColumns(from, to, framesPerEntry, buffer->GetData(), count, &waiting))
            return nullptr;
        // The call can succeed and still hand back a file whose picture is not ready; its address
        // becomes the caller's key.
        if (waiting) {
            if (pending)
                *pending = reinterpret_cast<std::uintptr_t>(waiting);
            return nullptr;
        }
        return buffer->GetData();
    }
    const std::int32_t channels = event->GetChannelCount();
    if (span == 0)
        return nullptr;
    if (channels == 2) {
        if (static_cast<std::size_t>(span) * 4 > room)
            return nullptr;
        return event->ReadInt16Samples(from, to, reinterpret_cast<std::int16_t*>(buffer->GetData()))
                   ? buffer->GetData()
                   : nullptr;
    }
    if (channels == 1) {
        if (static_cast<std::size_t>(span) * 4 > room)
            return nullptr;
        return event->ReadInt32Samples(from, to, buffer->GetData()) ? buffer->GetData() : nullptr;
    }
    return buffer->GetData();
}
