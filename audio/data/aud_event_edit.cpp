// The reading and range edits of an audio clip, its data queries and the
// forwards to memory loading.
#include <cstring>
#include <new>
#include <vector>

#include "audio/data/aud_document.h"
#include "audio/data/aud_event.h"
#include "audio/data/file_ref.h"
#include "audio/data/last_audio_error.h"
#include "audio/data/riff_wave_file.h"
#include "audio/data/samples/sample_blocks.h"
#include "interfaces/topology_edit_guard.h"

namespace {

// Answers null when no document is active; the guards below are then built with that null.
ITopologyManager* EditActiveTopology() {
    CAudDocument* document = GetActiveAudioDocument();
    return document != nullptr ? document->GetTopology() : nullptr;
}

}  // namespace

// Once this passes, callers may use m_imp unchecked, because the test for it comes before
// GetLength is asked. An empty range is valid, even one at the very end, which lets InsertEvent
// append at the clip's length.
bool CAudEvent::CheckRange(std::int32_t start, std::int32_t end) const {
    if (m_imp && start >= 0 && start <= end && end <= GetLength())
        return true;
    SetLastAudioError(E_INVALIDARG);
    return false;
}

// Copies the blocks touching the range and then trims the two outer ones. With blocks 0..100 and
// 100..250, the range 60..180 gives a head of length 40 whose file offset moved by 60, and a tail
// of length 180 - 100 = 80; renumbering sets their starts to 0 and 40.
int CAudEvent::CopyRange(std::int32_t start, std::int32_t end, CAudEvent* destination) {
    if (!CheckRange(start, end))
        return 0;
    if (destination == nullptr || destination == this || !destination->m_imp) {
        SetLastAudioError(E_INVALIDARG);
        return 0;
    }
    CAudEventImp& target = *destination->m_imp;
    if (start == end) {
        target.Clear();
        return 1;
    }
    const std::int32_t first = m_imp->FindBlock(start);
    // The end is exclusive, so its last frame is looked up; for a range reaching the clip's
    // length, FindBlock(end) would answer the block count.
    const std::int32_t last = m_imp->FindBlock(end - 1);
    if (first >= m_imp->GetBlockCount() || last >= m_imp->GetBlockCount() || last < first) {
        SetLastAudioError(E_INVALIDARG);
        return 0;
    }
    std::vector<CRegion> copies;
    try {
        for (std::int32_t i = first; i <= last; ++i)
            copies.push_back(m_imp->GetBlock(i));
    } catch (const std::bad_alloc&) {
        SetLastAudioError(E_OUTOFMEMORY);
        return 0;
    }
    CRegion& head = copies.front();
    const std::int32_t front = start - head.start;
    if (head.fileOffset != -1)  // silence has no file position to advance
        head.fileOffset += front;
    head.length -= front;
    head.start = start;
    CRegion& tail = copies.back();
    // Must follow the trimming of the head, since both may be the same block. For 20..50 within a
    // block 0..100, the head's start is already 20 here, so the length becomes 30; with the old
    // start it would be 50.
    tail.length = end - tail.start;
    target.SetBlocks(std::move(copies));
    target.Renumber(0);
    return 1;
}

// The format is checked and the source copied before the list is touched, so a refusal at either
// step leaves the clip unchanged. Data without a format, such as pure silence, matches whatever
// this clip holds.
int CAudEvent::InsertEvent(std::int32_t position, const CAudEvent& source) {
    if (!CheckRange(position, position))
        return 0;
    WAVEFORMATEX format{};
    if (!source.m_imp || !source.m_imp->GetFormatInto(&format, 18) ||
        !m_imp->FormatMatches(format)) {
        SetLastAudioError(WAVE_E_CHUNK);
        return 0;
    }
    // A snapshot taken before the split, which changes the list when source
    // is this clip.
    CAudEventImp snapshot;
    if (!snapshot.CopyBlocks(0, *source.m_imp, 0, source.m_imp->GetBlockCount())) {
        SetLastAudioError(E_OUTOFMEMORY);
        return 0;
    }
    const std::int32_t count = snapshot.GetBlockCount();
    if (count == 0)
        return 1;
    const std::int32_t slot = m_imp->SplitAt(position, count);
    // The snapshot fills exactly the slots SplitAt opened, so the blocks after them are not
    // overwritten.
    if (slot < 0 || !m_imp->CopyBlocks(slot, snapshot, 0, count)) {
        SetLastAudioError(E_OUTOFMEMORY);
        return 0;
    }
    // The copied blocks still carry the source's starts, and the blocks behind them their old
    // ones; both are recomputed from the block before the slot.
    m_imp->Renumber(slot);
    return 1;
}

int CAudEvent::ReadRawSamples(std::int32_t start, std::int32_t end, void* destination) const {
    return CheckRange(start, end) ? m_imp->ReadSamples(start, end, destination, kAudReadRaw) : 0;
}

int CAudEvent::ReadInt32Samples(std::int32_t start, std::int32_t end,
                                std::int32_t* destination) const {
    return CheckRange(start, end) ? m_imp->ReadSamples(start, end, destination, kAudReadInt32)
                                  : 0;
}

int CAudEvent::ReadFloatSamples(std::int32_t start, std::int32_t end, float* destination) const {
    return CheckRange(start, end) ? m_imp->ReadSamples(start, end, destination, kAudReadFloat)
                                  : 0;
}

// Data of 16 bits is read straight into the destination; other depths are read as floats into a
// scratch and converted from there.
int CAudEvent::ReadInt16Samples(std::int32_t start, std::int32_t end,
                                std::int16_t* destination) const {
    if (!CheckRange(start, end))
        return 0;
    const WAVEFORMATEX* format = m_imp->GetFormat();
    // Without a format, ReadSamples lays frames out as one 16-bit channel, so the raw read already
    // has the right form.
    if (format == nullptr || format->wBitsPerSample == 16)
        return m_imp->ReadSamples(start, end, destination, kAudReadRaw);
    const std::int32_t frames = end - start;
    if (frames > kMaxInt16ConvertFrames)
        return 0;
    const std::int32_t channels = format->nChannels > 0 ? format->nChannels : 1;
    // Each reading thread has its own scratch: graph threads read while the
    // user interface does.
    thread_local std::vector<float> scratch;
    const std::size_t need = std::size_t(frames) * std::size_t(channels);
    try {
        // The scratch grows but is never shrunk, so later reads on this thread allocate only when
        // they need more samples than before.
        if (scratch.size() < need)
            scratch.resize(need);
    } catch (const std::bad_alloc&) {
        SetLastAudioError(E_OUTOFMEMORY);
        return 0;
    }
    // A file shorter than its block also fails here, so the destination is left unwritten, whereas
    // the raw path above has by then filled in the missing frames as zeros.
    if (!m_imp->ReadSamples(start, end, scratch.data(), kAudReadFloat))
        return 0;
    FloatToInt16Block(destination, scratch.data(), static_cast<std::int32_t>(need), 32768.0,
                      channels, 2 * channels);
    return 1;
}

std::int32_t CAudEvent::GetChannelCount() const {
    const WAVEFORMATEX* format = m_imp ? m_imp->GetFormat() : nullptr;
    return format != nullptr ? format->nChannels : 1;
}

// The index must be below the block count, as GetBlock does not check it. A silent block has no
// file and answers null.
const WCHAR* CAudEvent::GetBlockSourceFile(std::int32_t index) const {
    const CFileRef* file = m_imp->GetBlock(index).file;
    return file != nullptr ? file->GetPath().c_str() : nullptr;
}

// Only the first block is consulted. The answer is -1 when it has no file, when that file is not
// an open RIFF wave, or when the wave has no broadcast data.
std::int64_t CAudEvent::GetBroadcastTimeReference() const {
    if (GetBlockCount() == 0 || m_imp->GetBlock(0).file == nullptr)
        return -1;
    auto* wave = dynamic_cast<CRiffWaveFile*>(m_imp->GetBlock(0).file->GetFile());
    const CBroadcastWave* broadcast = wave != nullptr ? wave->GetBroadcastWave() : nullptr;
    if (broadcast == nullptr)
        return -1;
    const unsigned char* bytes = broadcast->Bytes() + CBroadcastWave::kTimeReference;
    std::uint64_t value = 0;
    // The field is stored lowest byte first, so it is put together from the last byte down: 01 02
    // followed by six zeros gives 0x0201, or 513.
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return static_cast<std::int64_t>(value);
}

int CAudEvent::LoadIntoMemory(bool batched) {
    // Built before m_imp is looked at and held until the return, so the whole load runs inside the
    // topology edit.
    CTopologyEditGuard guard(EditActiveTopology(), TOPO_EDIT_DEFAULT);
    return m_imp ? m_imp->LoadIntoMemory(batched) : 0;
}

int CAudEvent::GetLoadProgress() const {
    CTopologyEditGuard guard(EditActiveTopology(), TOPO_EDIT_DEFAULT);
    return m_imp ? m_imp->GetLoadProgress() : 0;
}

// This call and the two below hand over nothing of this clip; ranges join the batch through
// LoadIntoMemory(true).
int CAudEvent::BeginPreload() {
    return BeginPreloadBatch();
}

int CAudEvent::CancelPreload() {
    return CancelPreloadBatch();
}

int CAudEvent::CommitPreload() {
    return CommitPreloadBatch();
}
