// Regions of wave files held in page-locked memory, and the preload batch.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <new>

#include "audio/data/aud_document.h"
#include "audio/data/file_ref.h"
#include "audio/data/last_audio_error.h"
#include "audio/data/riff_wave_file.h"
#include "audio/data/samples/locked_mem_buf.h"
#include "audio/data/samples/sample_blocks.h"
#include "interfaces/topology_edit_guard.h"

namespace {

constexpr double kInt24Scale = 1.0 / 8388608.0;

bool MemIs24Bit(const WAVEFORMATEX& format) {
    return format.wBitsPerSample == 24;
}

// Bytes of one frame in memory: 24-bit data is held as floats.
std::int32_t MemFrameBytes(const WAVEFORMATEX& format) {
    return MemIs24Bit(format) ? 4 * format.nChannels : format.nBlockAlign;
}

// The topology of the document the engine plays; changes the audio thread
// may see are made inside its edit bracket.
ITopologyManager* MemActiveTopology() {
    CAudDocument* document = GetActiveAudioDocument();
    return document != nullptr ? document->GetTopology() : nullptr;
}

std::unique_ptr<CLockedMemBuf> MemAllocFrames(std::int64_t frames, std::int32_t frameBytes) {
    auto block = std::unique_ptr<CLockedMemBuf>(new (std::nothrow) CLockedMemBuf());
    if (!block || frames <= 0 || frameBytes <= 0 ||
        !block->Alloc(static_cast<std::size_t>(frames) * static_cast<std::size_t>(frameBytes))) {
        return nullptr;
    }
    return block;
}

// Reads [from, to) into `destination` in runs of at most `run` frames.
bool MemReadRuns(IFile* file, std::int32_t from, std::int32_t to, unsigned char* destination,
                 const WAVEFORMATEX& format, void* scratch, std::int32_t run) {
    const std::int32_t frameBytes = MemFrameBytes(format);
    while (from < to) {
        const std::int32_t n = std::min(run, to - from);
        if (!ReadFramesToMemory(file, from, from + n, destination, format, scratch, false)) {
            return false;
        }
        destination += static_cast<std::size_t>(n) * static_cast<std::size_t>(frameBytes);
        from += n;
    }
    return true;
}

struct PreloadBatch {
    std::map<CFileRef*, CRangeSet> wanted;
    std::int32_t nesting = 0;
};

PreloadBatch& Batch() {
    static PreloadBatch batch;
    return batch;
}

}  // namespace

bool ReadFramesToMemory(IFile* file, std::int32_t start, std::int32_t end, void* destination,
                        const WAVEFORMATEX& format, void* scratch, bool extraFrame) {
    const std::int32_t frames = end - start;
    if (file == nullptr || destination == nullptr || frames <= 0) {
        return false;
    }
    std::int32_t got = 0;
    if (!MemIs24Bit(format)) {
        got = file->Read(start, 0, destination, frames);
    } else {
        if (scratch == nullptr) {
            return false;
        }
        got = file->Read(start, 0, scratch, frames);
        if (got > 0) {
            Int24ToFloatBlock(static_cast<float*>(destination), scratch, got * format.nChannels,
                              kInt24Scale);
        }
    }
    if (extraFrame) {
        const auto frameBytes = static_cast<std::size_t>(MemFrameBytes(format));
        auto* bytes = static_cast<unsigned char*>(destination);
        std::memcpy(bytes + static_cast<std::size_t>(frames) * frameBytes, bytes, frameBytes);
    }
    return got == frames;
}

bool CFileRef::IsRegionLoaded(std::int32_t start, std::int32_t end) const {
    const int i = m_loadedRegions.FindLastStartingAtOrBefore(start);
    if (i < 0) {
        return false;
    }
    const CRangeSet::Range& range = m_loadedRegions[i];
    return start < range.end && end <= range.end;
}

void* CFileRef::GetLoadedRegion(std::int32_t position, std::int32_t* length,
                                std::int32_t* start) const {
    const int i = m_loadedRegions.FindLastStartingAtOrBefore(position);
    const CRangeSet::Range* range = i >= 0 ? &m_loadedRegions[i] : nullptr;
    const auto buffer = range != nullptr && position < range->end
                            ? m_regionBuffers.find(range->start)
                            : m_regionBuffers.end();
    if (buffer == m_regionBuffers.end()) {
        if (length != nullptr) {
            *length = 0;
        }
        if (start != nullptr) {
            *start = 0;
        }
        return nullptr;
    }
    if (length != nullptr) {
        *length = range->end - range->start;
    }
    if (start != nullptr) {
        *start = range->start;
    }
    return buffer->second->Data();
}

int CFileRef::LoadRegion(std::int32_t start, std::int32_t end) {
    if (!m_file || start < 0 || end <= start) {
        return 0;
    }
    const std::int32_t fileLength = m_file->GetLength();
    if (start >= fileLength) {
        return 0;
    }
    // The range is cut at the file's end too: claiming frames no buffer
    // holds would send readers past it.
    const std::int32_t last = std::min(end, fileLength);
    const std::int32_t count = last - start;
    if (IsRegionLoaded(start, last)) {
        // Already held: a second, shorter buffer would hide frames.
        return 1;
    }
    const WAVEFORMATEX* format = m_file->GetFormat();
    if (format == nullptr || format->nBlockAlign == 0) {
        return 0;
    }
    const std::int32_t frameBytes = MemFrameBytes(*format);
    std::unique_ptr<unsigned char[]> scratch;
    if (MemIs24Bit(*format)) {
        scratch.reset(new (std::nothrow)
                          unsigned char[static_cast<std::size_t>(count + 1) * format->nBlockAlign]);
        if (!scratch) {
            return 0;
        }
    }
    CRangeSet after(m_loadedRegions);
    if (!after.AddRange(start, last)) {
        return 0;
    }
    const CRangeSet::Range merged = after[after.FindLastStartingAtOrBefore(start)];

    // The first loaded range the merged one grows from keeps its frames; the
    // rest is read from the file. All of it is prepared before the bracket,
    // which only swaps buffers.
    const CRangeSet::Range* grown = nullptr;
    for (int i = 0; i < m_loadedRegions.GetCount(); ++i) {
        const CRangeSet::Range& range = m_loadedRegions[i];
        if (range.start >= merged.start && range.end <= merged.end) {
            grown = &range;
            break;
        }
    }
    const std::int64_t frames = static_cast<std::int64_t>(merged.end) - merged.start;
    std::unique_ptr<CLockedMemBuf> block = MemAllocFrames(frames + 1, frameBytes);
    if (!block) {
        SetLastAudioError(E_OUTOFMEMORY);
        return 0;
    }
    auto* data = static_cast<unsigned char*>(block->Data());
    bool ok = true;
    if (grown == nullptr) {
        ok = ReadFramesToMemory(m_file.Get(), merged.start, merged.end, data, *format,
                                scratch.get(), true);
    } else {
        const auto at = [&](std::int32_t frame) {
            return data + static_cast<std::size_t>(frame - merged.start) * frameBytes;
        };
        std::memcpy(at(grown->start), m_regionBuffers.at(grown->start)->Data(),
                    static_cast<std::size_t>(grown->end - grown->start) * frameBytes);
        ok = MemReadRuns(m_file.Get(), merged.start, grown->start, at(merged.start), *format,
                         scratch.get(), count) &&
             MemReadRuns(m_file.Get(), grown->end, merged.end, at(grown->end), *format,
                         scratch.get(), count);
        std::memcpy(at(merged.end), data, static_cast<std::size_t>(frameBytes));
    }
    if (!ok) {
        return 0;
    }
    CommitRegion(after, merged.start, std::move(block));
    return 1;
}

void CFileRef::CommitRegion(const CRangeSet& after, std::int32_t mergedStart,
                            std::unique_ptr<CLockedMemBuf> block) {
    const int i = after.FindLastStartingAtOrBefore(mergedStart);
    const std::int32_t mergedEnd = after[i].end;
    CTopologyEditGuard guard(MemActiveTopology(), TOPO_EDIT_DEFAULT);
    for (auto it = m_regionBuffers.lower_bound(mergedStart);
         it != m_regionBuffers.end() && it->first < mergedEnd;) {
        it->second->Free();
        it = m_regionBuffers.erase(it);
    }
    m_regionBuffers[mergedStart] = std::move(block);
    m_loadedRegions = after;
}

void CFileRef::UnloadRegion(int index) {
    if (index < 0 || index >= m_loadedRegions.GetCount()) {
        return;
    }
    const CRangeSet::Range range = m_loadedRegions[index];
    CTopologyEditGuard guard(MemActiveTopology(), TOPO_EDIT_DEFAULT);
    m_loadedRegions.RemoveRange(range.start, range.end);
    const auto it = m_regionBuffers.find(range.start);
    if (it != m_regionBuffers.end()) {
        it->second->Free();
        m_regionBuffers.erase(it);
    }
}

void CFileRef::FreeRegions() {
    if (m_regionBuffers.empty() && m_loadedRegions.GetCount() == 0) {
        return;
    }
    CTopologyEditGuard guard(MemActiveTopology(), TOPO_EDIT_DEFAULT);
    for (auto& entry : m_regionBuffers) {
        entry.second->Free();
    }
    m_regionBuffers.clear();
    m_loadedRegions.SetSize(0);
}

int BeginPreloadBatch() {
    PreloadBatch& batch = Batch();
    batch.wanted.clear();
    ++batch.nesting;
    return 1;
}

int AddPreloadRange(CFileRef* ref, std::int32_t start, std::int32_t end) {
    if (ref != nullptr) {
        Batch().wanted[ref].AddRange(start, end);
    }
    return 1;
}

int CancelPreloadBatch() {
    PreloadBatch& batch = Batch();
    batch.wanted.clear();
    if (batch.nesting > 0) {
        --batch.nesting;
    }
    return 1;
}

int CommitPreloadBatch() {
    PreloadBatch& batch = Batch();
    for (auto& [ref, ranges] : batch.wanted) {
        if (ref->GetFile() != nullptr) {
            const HRESULT hr = ref->ReopenForReading();
            if (FAILED(hr)) {
                SetLastAudioError(hr);
            }
        }
        for (int i = 0; i < ranges.GetCount(); ++i) {
            const CRangeSet::Range range = ranges[i];
            if (!ref->IsRegionLoaded(range.start, range.end) &&
                ref->LoadRegion(range.start, range.end) == 0) {
                CancelPreloadBatch();
                return 0;
            }
        }
    }
    batch.wanted.clear();
    if (batch.nesting > 0) {
        --batch.nesting;
    }
    return 1;
}
