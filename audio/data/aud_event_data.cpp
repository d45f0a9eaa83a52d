// The block-list operations behind every audio edit, the format of a clip's
// data, the reading of its samples in three modes, the playback ratio of
// groove clips and the forwards to memory loading.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "audio/data/aud_event_imp.h"
#include "audio/data/file_ref.h"
#include "audio/data/last_audio_error.h"
#include "audio/data/riff_wave_file.h"
#include "audio/data/samples/sample_blocks.h"

namespace {

constexpr std::size_t kFormatBytes = 18;

// The frame layout a read works with. Data without any format (only
// silence) reads as one 16-bit channel, the channel count a clip reports
// when it has no format.
struct ReadLayout {
    std::int32_t channels = 1;
    std::int32_t sampleBytes = 2;
    std::int32_t fileFrameBytes = 2;
    std::int32_t outFrameBytes = 2;
};

void ZeroFrames(unsigned char* at, std::int32_t frames, std::int32_t frameBytes) {
    std::memset(at, 0, static_cast<std::size_t>(frames) * static_cast<std::size_t>(frameBytes));
}

// Turns `count` raw samples at the start of `buffer` into the mode's form in
// place; the wider output ends within the frames' room in the destination.
void ConvertInPlace(void* buffer, std::int32_t count, std::int32_t sampleBytes,
                    std::int32_t mode) {
    if (mode == kAudReadInt32) {
        if (sampleBytes == 2)
            Widen16BitSamplesInPlace(32, buffer, count);
        else
            Widen24To32InPlace(buffer, count);
    } else if (mode == kAudReadFloat) {
        if (sampleBytes == 2)
            Int16ToFloatBlock(static_cast<float*>(buffer), buffer, count, 1.0 / 32768.0);
        else
            Int24ToFloatBlock(static_cast<float*>(buffer), buffer, count, 1.0 / 8388608.0);
    }
}

}  // namespace

bool CAudEventImp::CopyBlocks(std::int32_t destination, const CAudEventImp& source,
                              std::int32_t first, std::int32_t last) {
    if (destination < 0 || first < 0 || last < first || last > source.GetBlockCount())
        return false;
    try {
        // Copied out first, so that a list may copy over itself.
        std::vector<CRegion> copies(source.m_blocks.begin() + first,
                                    source.m_blocks.begin() + last);
        const std::size_t end = std::size_t(destination) + copies.size();
        if (m_blocks.size() < end)
            m_blocks.resize(end);
        std::move(copies.begin(), copies.end(), m_blocks.begin() + destination);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool CAudEventImp::SetSize(std::int32_t count) {
    if (count < 0)
        return false;
    try {
        m_blocks.resize(std::size_t(count));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

int CAudEventImp::GetFormatInto(void* buffer, std::int32_t size) const {
    if (m_blocks.empty()) {
        if (buffer != nullptr && size > 0)
            std::memset(buffer, 0, std::size_t(size));
        return 1;
    }
    for (const CRegion& block : m_blocks) {
        if (!block.GetBlockFormat(buffer, size))
            return 0;
        if (size >= 2 && static_cast<const WAVEFORMATEX*>(buffer)->wFormatTag != 0)
            break;
    }
    return 1;
}

const WAVEFORMATEX* CAudEventImp::GetFormat() const {
    for (const CRegion& block : m_blocks) {
        const WAVEFORMATEX* format = block.GetBlockFormatPtr();
        if (format != nullptr && format->wFormatTag != 0)
            return format;
    }
    return nullptr;
}

bool CAudEventImp::FormatMatches(const WAVEFORMATEX& format) const {
    if (format.wFormatTag == 0)
        return true;
    WAVEFORMATEX own{};
    if (!GetFormatInto(&own, kFormatBytes))
        return false;
    if (own.wFormatTag == 0)
        return true;
    return std::memcmp(&own, &format, kFormatBytes) == 0;
}

int CAudEventImp::ReadSamples(std::int32_t start, std::int32_t end, void* destination,
                              std::int32_t mode) const {
    if (start == end || m_blocks.empty())
        return 1;
    if (mode < kAudReadRaw || mode > kAudReadFloat || destination == nullptr || start > end ||
        start < 0) {
        SetLastAudioError(E_INVALIDARG);
        return 0;
    }
    WAVEFORMATEX format{};
    if (!GetFormatInto(&format, kFormatBytes))
        return 0;
    ReadLayout layout;
    if (format.wFormatTag != 0) {
        layout.channels = std::max<std::int32_t>(format.nChannels, 1);
        layout.sampleBytes = (format.wBitsPerSample + 7) / 8;
        layout.fileFrameBytes = format.nBlockAlign;
    }
    if (layout.fileFrameBytes <= 0) {
        SetLastAudioError(WAVE_E_HEADER);
        return 0;
    }
    layout.outFrameBytes = mode == kAudReadRaw ? layout.fileFrameBytes : 4 * layout.channels;
    // Modes 1 and 2 widen in place: each frame's file bytes must fit its room.
    if (mode != kAudReadRaw && layout.fileFrameBytes > layout.outFrameBytes) {
        SetLastAudioError(WAVE_E_HEADER);
        return 0;
    }

    auto* out = static_cast<unsigned char*>(destination);
    std::int32_t index = FindBlock(start);
    std::int32_t skip = index < GetBlockCount() ? start - m_blocks[std::size_t(index)].start : 0;
    std::int32_t remaining = end - start;
    bool shortRead = false;
    for (; index < GetBlockCount() && remaining > 0; ++index) {
        const CRegion& block = m_blocks[std::size_t(index)];
        const std::int32_t n = std::min(block.length - skip, remaining);
        if (n <= 0) {
            skip = 0;
            continue;
        }
        if (block.file == nullptr || block.file->GetFile() == nullptr) {
            ZeroFrames(out, n, layout.outFrameBytes);
        } else {
            HRESULT openStatus = S_OK;
            const std::int32_t got =
                block.file->ReadFrames(block.fileOffset + skip, out, n, &openStatus);
            if (got < 0) {
                SetLastAudioError(WAVE_E_OPEN);
                return 0;
            }
            if (got < n) {
                // A file shorter than its block: silence, not stale bytes.
                shortRead = true;
                ZeroFrames(out + std::size_t(got) * std::size_t(layout.fileFrameBytes), n - got,
                           layout.fileFrameBytes);
            }
            ConvertInPlace(out, n * layout.channels, layout.sampleBytes, mode);
        }
        out += std::size_t(n) * std::size_t(layout.outFrameBytes);
        remaining -= n;
        skip = 0;
    }
    if (remaining > 0) {
        // Asked past the end of the data.
        ZeroFrames(out, remaining, layout.outFrameBytes);
        SetLastAudioError(E_INVALIDARG);
        return 0;
    }
    if (shortRead) {
        SetLastAudioError(AUD_E_SHORT_READ);
        return 0;
    }
    return 1;
}

double CAudEventImp::GetPlaybackRatio(std::int32_t key) const {
    double ratio = pitchRatio * ratioFactor;
    if (rootNoteFlag != 0 && rootPitchClass != -1 && key != -1) {
        std::int32_t d = key - rootPitchClass;
        if (d > 5)
            d -= 12;
        if (d < -6)
            d += 12;
        ratio *= std::pow(2.0, d / 12.0);
    }
    return ratio;
}

bool CAudEventImp::IsLoadedInMemory() const {
    if (m_blocks.empty() || m_blocks[0].file == nullptr)
        return false;
    const CRegion& first = m_blocks[0];
    return first.file->IsRegionLoaded(first.fileOffset, first.fileOffset + first.length);
}

int CAudEventImp::LoadIntoMemory(bool batched) {
    if (m_blocks.empty() || m_blocks[0].file == nullptr)
        return 0;
    const CRegion& first = m_blocks[0];
    if (first.fileOffset < 0)  // silence: no frames of the file to load
        return 0;
    // Summed wide: a block whose file was not open when it was loaded has
    // not been held to the file's length yet.
    const std::int32_t from = first.fileOffset;
    const auto to = static_cast<std::int32_t>(
        std::min<std::int64_t>(std::int64_t{from} + first.length, INT_MAX));
    if (batched)
        return AddPreloadRange(first.file, from, to);
    if (first.file->IsRegionLoaded(from, to))
        return 0;
    return first.file->LoadRegion(from, to);
}

int CAudEventImp::GetLoadProgress() const {
    // Loading completes inside its call, so data with a file is always whole.
    return m_blocks.empty() || m_blocks[0].file == nullptr ? 0 : 1;
}
