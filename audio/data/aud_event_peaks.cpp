// Peak reading of a clip for views and normalising: columns of min/max
// entries gathered block by block from the files' waveform pictures, and the
// extremes of a range read straight from the audio.
#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/data/aud_event.h"
#include "audio/data/file_ref.h"
#include "audio/data/last_audio_error.h"
#include "audio/data/riff_wave_file.h"
#include "audio/data/wave_picture.h"

namespace {

// A silent stretch widens a column to include 0.
void PeakColumnTakeZero(unsigned char* column, std::int32_t channels) {
    // An entry takes 8 bytes. Stereo holds two 16-bit minimums followed by two 16-bit maximums;
    // otherwise it is one 32-bit minimum and one 32-bit maximum. The bytes are copied in and out
    // because the buffer has no guaranteed alignment.
    if (channels == 2) {
        std::int16_t v[4];
        std::memcpy(v, column, 8);
        for (int i = 0; i < 2; ++i) {
            v[i] = std::min<std::int16_t>(v[i], 0);
            v[2 + i] = std::max<std::int16_t>(v[2 + i], 0);
        }
        std::memcpy(column, v, 8);
        return;
    }
    std::int32_t v[2];
    std::memcpy(v, column, 8);
    v[0] = std::min(v[0], 0);
    v[1] = std::max(v[1], 0);
    std::memcpy(column, v, 8);
}

}  // namespace

// Returns 0 for bad arguments, a failed read or blocks that do not cover the range. The result is
// also 1 when a picture is not ready yet, so callers must look at `pending` to tell whether the
// columns are complete.
int CAudEvent::GetPeakColumns(std::int32_t start, std::int32_t end, double framesPerEntry,
                              void* columns, std::int32_t count, CFileRef** pending) const {
    if (pending != nullptr)
        *pending = nullptr;
    const std::int32_t length = GetLength();
    if (start < 0 || start > end || end > length || columns == nullptr || count < 0 ||
        m_imp == nullptr)
        return 0;
    auto* out = static_cast<unsigned char*>(columns);
    // At least one entry is cleared, so the buffer needs 8 bytes even for a count of 0.
    std::memset(out, 0, static_cast<std::size_t>(std::max(count, 1)) * 8);
    const std::int64_t total = end - start;
    if (total == 0)
        return 1;
    std::int32_t i = m_imp->FindBlock(start);
    if (i >= m_imp->GetBlockCount())
        return 0;
    const std::int32_t channels = std::clamp(GetChannelCount(), 1, 2);
    // Only the first block is entered partway; the loop sets this back to 0 for the following
    // ones.
    std::int64_t skipped = start - m_imp->GetBlock(i).start;
    std::int64_t done = 0;
    std::int64_t column = 0;
    bool firstFile = true;
    for (; done < total && i < m_imp->GetBlockCount(); ++i, skipped = 0) {
        const CRegion& block = m_imp->GetBlock(i);
        const std::int64_t n = std::min<std::int64_t>(block.length - skipped, total - done);
        if (n <= 0)
            continue;
        // Columns are derived from the running total, so rounding does not add up over the blocks.
        // With 1000 frames in 10 columns, a first block of 250 frames reaches column 2 and the
        // remaining 750 frames reach column 10. A very short block may reach no new column.
        const std::int64_t reached = (done + n) * count / total;
        unsigned char* current = out + std::min<std::int64_t>(column, std::max(count - 1, 0)) * 8;
        if (block.file != nullptr) {
            // Only the first file block prepares its starting entry; a later block may share that
            // column with the one before and must not wipe it.
            if (firstFile)
                InitPeakEntry(channels, current, 4);
            firstFile = false;
            void* cursor = current;
            const std::int32_t from = static_cast<std::int32_t>(block.fileOffset + skipped);
            const HRESULT hr =
                block.file->GetPeaks(from, static_cast<std::int32_t>(from + n), framesPerEntry,
                                     &cursor, static_cast<std::int32_t>(reached - column));
            if (FAILED(hr))
                return 0;
            if (hr == 1) {
                // The caller gets the file whose picture is awaited and can pass it to
                // IsPictureRequestDone. No reference is added here.
                if (pending != nullptr)
                    *pending = block.file;
                return 1;
            }
        } else {
            // Just the shared column needs widening, since the others the silence spans are still
            // 0 from the clearing above.
            PeakColumnTakeZero(current, channels);
        }
        column = reached;
        done += n;
    }
    return done == total ? 1 : 0;
}

// Reads the audio itself, so it does not wait for a picture. An empty range skips the loop and
// reports from a zeroed column.
int CAudEvent::GetPeakRange(std::int32_t start, std::int32_t end, std::int32_t* minimum,
                            std::int32_t* maximum) const {
    if (!CheckRange(start, end) || minimum == nullptr || maximum == nullptr) {
        SetLastAudioError(E_INVALIDARG);
        return 0;
    }
    const std::int32_t channels = std::clamp(GetChannelCount(), 1, 2);
    unsigned char column[8] = {};
    bool first = true;
    std::int32_t i = start < end ? m_imp->FindBlock(start) : m_imp->GetBlockCount();
    std::int32_t position = start;
    for (; position < end && i < m_imp->GetBlockCount(); ++i) {
        const CRegion& block = m_imp->GetBlock(i);
        const std::int32_t skipped = position - block.start;
        const std::int32_t n = std::min(block.length - skipped, end - position);
        if (n <= 0)
            continue;
        if (block.file != nullptr) {
            unsigned char entry[8];
            const std::int32_t from = block.fileOffset + skipped;
            if (FAILED(block.file->GetPeaksDirect(from, from + n, entry, 1))) {
                SetLastAudioError(AUD_E_SHORT_READ);
                return 0;
            }
            // The first entry is copied rather than merged, as merging with the zeroed column
            // would pull 0 into the range. Samples between 100 and 200 thus keep a minimum of 100.
            if (first)
                std::memcpy(column, entry, 8);
            else
                MergePeakEntry(channels, column, entry);
        } else {
            if (first)
                std::memset(column, 0, 8);
            PeakColumnTakeZero(column, channels);
        }
        first = false;
        position += n;
    }
    if (channels == 1) {
        std::memcpy(minimum, column, 4);
        std::memcpy(maximum, column + 4, 4);
    } else {
        // Both channels are folded into one pair and scaled from 16 to 32 bits. The maximum takes
        // the upper edge of its step: -2 gives -131072, and 3 gives 262143.
        std::int16_t v[4];
        std::memcpy(v, column, 8);
        *minimum = static_cast<std::int32_t>(std::min(v[0], v[1])) * 65536;
        *maximum = static_cast<std::int32_t>(std::max(v[2], v[3])) * 65536 + 65535;
    }
    return 1;
}

// Carries on after a failure so that the other files are still handled, and reports the first
// error.
HRESULT CAudEvent::DiscardPictures() const {
    HRESULT first = S_OK;
    const std::int32_t blocks = GetBlockCount();
    for (std::int32_t i = 0; i < blocks; ++i) {
        CFileRef* file = m_imp->GetBlock(i).file;
        if (file == nullptr)
            continue;
        const HRESULT hr = file->DiscardPicture();
        if (FAILED(hr) && SUCCEEDED(first))
            first = hr;
    }
    if (FAILED(first))
        SetLastAudioError(first);
    return first;
}

HRESULT CAudEvent::UpdateWaveformPicture() const {
    HRESULT first = S_OK;
    // Blocks often share a file, so each file is handled once however many blocks use it.
    std::vector<CFileRef*> seen;
    const std::int32_t blocks = GetBlockCount();
    for (std::int32_t i = 0; i < blocks; ++i) {
        CFileRef* file = m_imp->GetBlock(i).file;
        if (file == nullptr || std::find(seen.begin(), seen.end(), file) != seen.end())
            continue;
        seen.push_back(file);
        // A stale picture has to go before a new one is ensured; if discarding fails, that file
        // gets no new picture in this call.
        HRESULT hr = file->IsPictureStale() ? file->DiscardPicture() : S_OK;
        if (SUCCEEDED(hr))
            hr = file->EnsurePicture();
        if (FAILED(hr) && SUCCEEDED(first))
            first = hr;
    }
    if (FAILED(first))
        SetLastAudioError(first);
    return first;
}

// True means that the renderer no longer holds the request, which does not tell whether the
// picture succeeded.
bool CAudEvent::IsPictureRequestDone(CFileRef* key) {
    return !CFileRef::GetRenderer().Contains(key);
}
