/*
 * Fills the disk cache with the audio that playback is about to need. A ReadAhead pass takes a
 * waiting relocation request, works out a span of song time and has CollectReads walk the tracks
 * with a callback that notes file pages instead of delivering samples. ReadFileRange reads those
 * pages into numbered cache slots, and the pass ends by moving the read positions on. A relocation
 * asked for while a pass runs is kept and applied at its end; m_gate and busy decide which side
 * applies it. ComputeSlotCount estimates how many slots the song needs.
 */
#include "audio/graph/disk_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <queue>
#include <thread>
#include <unordered_map>

#include "audio/data/aud_document.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_event_imp.h"
#include "audio/data/aud_event_list.h"
#include "audio/data/aud_track.h"
#include "audio/data/disk_buffer_pool.h"
#include "audio/data/file_ref.h"
#include "audio/data/last_audio_error.h"
#include "audio/data/riff_wave_file.h"
#include "audio/engine/load_meters.h"
#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/engine_transport.h"
#include "interfaces/stream_read_request.h"

namespace {

// The disk read block before the engine configures the cache.
constexpr std::int64_t kDefaultReadBlock = 49152;
// Entries kept for files met in earlier passes before the table is cleared.
constexpr std::size_t kMaxRememberedFiles = 4096;

// Shared by all readers in the process, so a replacement reaches each of them from its next load;
// a null argument to the setters brings the default back.
std::atomic<CDiskReader::ReadFunction> g_read{&::pread};
std::atomic<CDiskReader::FlushFunction> g_flush{&::FlushPending};

std::int64_t PageSize() {
    static const std::int64_t size = [] {
        const long page = ::sysconf(_SC_PAGESIZE);
        return page > 0 ? static_cast<std::int64_t>(page) : std::int64_t{4096};
    }();
    return size;
}

std::int64_t ReadBlockBytes() {
    const std::uint32_t size = GetDiskSlotDataSize();
    return size != 0 ? std::int64_t{size} : kDefaultReadBlock;
}

// Engine values a pass reads once.
struct PassEngine {
    bool scrubbing = false;
    double scrubRate = 1.0;
    std::int32_t loopStart = -1;
    std::int32_t loopEnd = -1;
    std::int32_t blockSize = 0;
};

PassEngine ReadEngine() {
    PassEngine e;
    if (IRenderEngine* engine = GetGuardRenderEngine()) {
        e.scrubbing = engine->IsScrubbing() != 0;
        e.scrubRate = e.scrubbing ? engine->GetScrubRate() : 1.0;
        engine->GetEngineLoopRange(&e.loopStart, &e.loopEnd);
        e.blockSize = static_cast<std::int32_t>(engine->GetEngineBlockSize());
    }
    return e;
}

// Holds a spin gate that orders a relocation request against the start and
// end of a pass; both sides hold it for a few stores only.
class RelocationGate {
public:
    explicit RelocationGate(std::atomic<std::uint32_t>& word) : m_word(word) {
        std::uint32_t expected = 0;
        while (!m_word.compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
            // A failed exchange writes the value it saw into expected. Left at 1, the next try
            // would match a gate held by the other side and enter it too.
            expected = 0;
            std::this_thread::yield();
        }
    }
    ~RelocationGate() { m_word.store(0, std::memory_order_release); }
    RelocationGate(const RelocationGate&) = delete;
    RelocationGate& operator=(const RelocationGate&) = delete;

private:
    std::atomic<std::uint32_t>& m_word;
};

bool TrackPlays(CAudTrack* track) {
    return track != nullptr && !track->IsArchived() && track->GetEventCount() > 0 &&
           track->GetEventList() != nullptr;
}

CRiffWaveFile* WaveFileOf(const CRegion& block) {
    if (block.file == nullptr)
        return nullptr;
    return dynamic_cast<CRiffWaveFile*>(block.file->GetFile());
}

}  // namespace

CDiskReader::CDiskReader(CAudDocument* document)
    : m_document(document),
      m_tailPage(std::aligned_alloc(static_cast<std::size_t>(PageSize()),
                                    static_cast<std::size_t>(PageSize()))) {}

CDiskReader::~CDiskReader() = default;

void CDiskReader::SetReadFunction(ReadFunction read) {
    g_read.store(read != nullptr ? read : &::pread);
}

void CDiskReader::SetFlushFunction(FlushFunction flush) {
    g_flush.store(flush != nullptr ? flush : &::FlushPending);
}

std::int32_t CDiskReader::GetReadStepPages() const {
    // The division rounds down and one page is added: 49152 bytes are 12 pages of 4096, so the
    // step is 13.
    return static_cast<std::int32_t>(ReadBlockBytes() / PageSize()) + 1;
}

void CDiskReader::UpdateChunkFrames() {
    CAudDocument* document = GetDocument();
    const std::int32_t bits = document != nullptr ? document->GetBitDepth() : 16;
    const std::int32_t bytes = std::max((bits + 7) / 8, 1);
    // A chunk is the number of one channel's samples that fit a read block: 49152 bytes are 24576
    // at 16 bits and 16384 at 24. A stereo file takes twice those bytes for the same time, which
    // is why ComputeSlotCount adds up channels.
    m_chunkFrames = static_cast<std::int32_t>(ReadBlockBytes() / bytes);
}

// Starts a collection without emptying the entries: the new generation number makes
// CollectFilePages do so when it first meets a file again. m_list is cleared first because it
// points into m_files, which also means that a list returned by CollectReads holds only until the
// next collection. The number wraps to 0 before it can overflow.
void CDiskReader::BeginCollectPass() {
    m_list.clear();
    if (m_files.size() > kMaxRememberedFiles)
        m_files.clear();
    m_generation = m_generation == 0x7FFFFFFF ? 0 : m_generation + 1;
}

void CDiskReader::CollectFilePages(CRiffWaveFile* file, std::int32_t first, std::int32_t count) {
    if (file == nullptr || count <= 0)
        return;
    FileReads* entry = nullptr;
    for (const auto& known : m_files) {
        if (known->file == file) {
            entry = known.get();
            break;
        }
    }
    if (entry == nullptr) {
        // Held through unique_ptr so that the vector can grow without moving entries m_list points
        // to.
        m_files.push_back(std::make_unique<FileReads>());
        entry = m_files.back().get();
        entry->file = file;
    }
    if (entry->generation != m_generation) {
        entry->pages.SetSize(0);
        entry->generation = m_generation;
        m_list.push_back(entry);
    }
    const WAVEFORMATEX* format = file->GetFormat();
    if (format == nullptr || format->nBlockAlign == 0)
        return;
    // 64-bit: a data offset plus frames times block align passes 2^31 bytes
    // after a few hours of audio.
    const std::int64_t P = PageSize();
    const std::int64_t D = file->GetDataOffset();
    const std::int64_t B = format->nBlockAlign;
    // firstPage rounds down and endPage, which is exclusive, rounds up. With 4096-byte pages, data
    // at byte 44 and 4-byte frames, the first 24576 frames end at byte 98348, so pages [0, 25) are
    // added.
    const std::int64_t firstPage = (D + std::int64_t{first} * B) / P;
    const std::int64_t endPage = (D + (std::int64_t{first} + count) * B + P - 1) / P;
    if (endPage > 0x7FFFFFFF)
        return;
    entry->pages.AddRange(static_cast<std::int32_t>(firstPage),
                          static_cast<std::int32_t>(endPage));
}

// Stands in for a delivery of samples: it notes the pages and answers that the requested frames
// were delivered, so the walk goes on without touching the disk. A stream that is not a RIFF wave
// file adds no pages but still reports its frames.
std::int32_t CDiskReader::CollectBlock(StreamDeliveryRecord* record) {
    if (record == nullptr || record->request == nullptr || record->stream == nullptr)
        return 0;
    auto* reader = static_cast<CDiskReader*>(record->request->context);
    auto* file = dynamic_cast<CRiffWaveFile*>(record->stream);
    reader->CollectFilePages(file, record->framesBefore, record->framesRequested);
    return record->framesRequested;
}

void CDiskReader::CollectTrack(CAudTrack* track, std::int32_t pos, std::int32_t n,
                               std::int32_t la, bool reset) {
    CAudEventList* list = track->GetEventList();
    // Without a reset the cursor goes on from where the last collection left it, which fits only
    // positions that follow on. After a jump it has to be found again.
    if (reset)
        list->FindEventAtTime(pos, list->LookaheadCursor());
    if (!list->BuildSegmentsLookahead(pos, pos + n, la))
        return;
    const AudSegmentBuffer& segments = list->LookaheadSegments();
    StreamReadRequest request;
    request.context = this;
    for (std::int32_t i = 0; i < segments.used; ++i) {
        const AudSegment& segment = segments.slots[std::size_t(i)];
        const CAudEventInTrack& entry = list->GetEntry(segment.index);
        // Turns track time into time within the event: a segment from 48000 to 49000 of an event
        // at 47000 becomes 1000 to 2000. For an index at or past the list's count the base is 0
        // and the times pass unshifted.
        const std::int32_t base = segment.index < list->GetCount() ? entry.GetStart() : 0;
        if (entry.event == nullptr || entry.event->GetImp() == nullptr)
            continue;
        const CAudEventImp* imp = entry.event->GetImp();
        imp->StreamSamples(segment.start - base, segment.end - base, nullptr, nullptr, 1,
                           &CDiskReader::CollectBlock, &request, 0, imp->GetLength(), -1);
    }
}

const std::vector<CDiskReader::FileReads*>& CDiskReader::CollectReads(std::int32_t start,
                                                                      std::int32_t frames,
                                                                      std::int32_t lookahead,
                                                                      std::int32_t* end) {
    BeginCollectPass();
    const PassEngine engine = ReadEngine();
    const bool looping = !engine.scrubbing && engine.loopStart >= 0 &&
                         engine.loopEnd > engine.loopStart;
    // During a pass ReadAhead has already taken the request and left the answer in
    // m_passRelocating. A call outside a pass takes the flag itself.
    const bool reset0 =
        m_passActive ? m_passRelocating : relocationRequested.exchange(0) != 0;
    if (frames < 1) {
        if (end != nullptr)
            *end = start;
        return m_list;
    }
    CAudDocument* document = GetDocument();
    const std::vector<CAudTrack*> tracks =
        document != nullptr ? document->GetTracks() : std::vector<CAudTrack*>{};
    std::int32_t pos = start;
    std::int32_t remaining = frames;
    bool first = true;
    // Splits the span at the loop end. With a loop from 0 to 100000, 24576 frames from 90000
    // become 10000 up to the end and 14576 from 0, and *end is 14576. The piece cut short gets no
    // lookahead, because what follows it in the song is not what plays next. As loopEnd lies above
    // loopStart, each turn takes at least one frame and the walk ends.
    while (remaining > 0) {
        std::int32_t n = remaining;
        std::int32_t la = lookahead;
        bool reset = engine.scrubbing || (first && reset0);
        first = false;
        if (looping) {
            if (pos >= engine.loopEnd) {
                pos = engine.loopStart;
                reset = true;
                loopWrapped.store(1);
            }
            if (std::int64_t{pos} + n > engine.loopEnd) {
                n = engine.loopEnd - pos;
                la = 0;
                reset = true;
            }
        }
        for (CAudTrack* track : tracks) {
            if (!TrackPlays(track))
                continue;
            la = std::min(la, n);
            CollectTrack(track, pos, n, la, reset);
        }
        remaining -= n;
        pos += n;
    }
    if (end != nullptr)
        *end = pos;
    return m_list;
}

// A handle that bypasses the system cache refuses a transfer that does not
// end on a page. A span cut short by the slot's room (the frame completed past
// its last whole page) reads its whole pages into the slot and its last page
// into the reader's own page, of which the slot takes what it has room for.
ssize_t CDiskReader::ReadSpan(int handle, void* buffer, std::int64_t length, std::int64_t offset) {
    const ReadFunction read = g_read.load();
    const std::int64_t P = PageSize();
    // With 4096-byte pages, a length of 50000 splits into 49152 bytes read straight into the slot
    // and 848 copied from the spare page.
    const std::int64_t pages = length / P * P;
    if (pages == length || m_tailPage == nullptr)
        return read(handle, buffer, static_cast<std::size_t>(length), static_cast<off_t>(offset));
    ssize_t got = 0;
    if (pages > 0) {
        got = read(handle, buffer, static_cast<std::size_t>(pages), static_cast<off_t>(offset));
        if (got < pages)
            return got;  // a failure, or the end of the file
    }
    const ssize_t tail = read(handle, m_tailPage.get(), static_cast<std::size_t>(P),
                              static_cast<off_t>(offset + pages));
    if (tail < 0)
        return tail;
    const std::int64_t kept = std::min<std::int64_t>(tail, length - pages);
    std::memcpy(static_cast<char*>(buffer) + pages, m_tailPage.get(), static_cast<std::size_t>(kept));
    return static_cast<ssize_t>(pages + kept);
}

// Reads one file's collected pages in steps of S pages, one slot to a step. The caller's slot
// number runs on from file to file, so blocks of different files do not share a slot. A file
// without a usable format is passed over with S_OK.
HRESULT CDiskReader::ReadFileRange(FileReads& entry, std::int32_t* slot, bool relocating) {
    CRiffWaveFile* file = entry.file;
    const WAVEFORMATEX* format = file->GetFormat();
    if (format == nullptr || format->nBlockAlign == 0)
        return S_OK;
    const std::int64_t P = PageSize();
    const std::int32_t S = GetReadStepPages();
    const std::int64_t D = file->GetDataOffset();
    const std::int64_t B = format->nBlockAlign;
    const std::uint64_t key = file->GetDiskCacheKey();
    CRangeSet& pages = entry.pages;

    // Gaps shorter than a read step are read through.
    for (int i = pages.GetCount() - 2; i >= 0; --i) {
        // Going from the back, a merge changes the list only from i upwards, so the indexes still
        // to come stay right. With a step of 13, [0, 3) and [10, 12) become [0, 13): one read in
        // place of two.
        const CRangeSet::Range range = pages[i];
        if (pages[i + 1].start <= range.start + S)
            pages.AddRange(range.start, range.start + S);
    }
    const std::int64_t capacity = GetDiskSlotCapacity();
    for (int r = 0; r < pages.GetCount(); ++r) {
        const CRangeSet::Range range = pages[r];
        for (std::int64_t p = range.start; p < range.end; p += S) {
            const std::int64_t n = std::min<std::int64_t>(S, range.end - p);
            const std::int64_t O = p * P;
            const std::int64_t C = n * P;
            // Frames are counted from the data offset, so a step can end inside one. With data at
            // byte 44 and 6-byte frames, 53248 bytes from offset 0 leave 53204 % 6 = 2 bytes of
            // the last frame, and its other 4 lie on the next page.
            const bool whole = (O - D + C) % B == 0;
            // The extra page completes a frame split at the end; the slot's
            // buffer bounds it.
            std::int64_t length = C + (whole ? 0 : P);
            if (capacity > 0)
                length = std::min(length, capacity);
            // In a relocation pass, a block found in the cache under the same file key, block
            // align and byte offset is held for this slot number and not read again. An ordinary
            // pass does not look.
            if (relocating && FindDiskCacheSlot(key, static_cast<std::int32_t>(B), O, nullptr,
                                                nullptr, nullptr)) {
                HoldDiskCacheSlot(*slot, key, O);
                ++*slot;
                continue;
            }
            const int handle = file->GetStreamHandle();
            if (handle < 0)
                continue;
            if (*slot >= GetDiskSlotCount()) {
                // Nowhere to keep it: reading would only cost time.
                ++*slot;
                continue;
            }
            // The slot is invalidated before the read and stored under its key only afterwards, so
            // a failed read returns without entering a half-filled buffer.
            void* buffer = InvalidateDiskCacheSlot(*slot, relocating);
            if (buffer == nullptr)
                continue;
            const ssize_t got = ReadSpan(handle, buffer, length, O);
            if (got < 0) {
                SetLastAudioError(DISK_E_READ);
                return DISK_E_READ;
            }
            if (got < length)  // past the end of the file
                std::memset(static_cast<char*>(buffer) + got, 0,
                            static_cast<std::size_t>(length - got));
            // C is passed, not length: the extra page only completes the last frame, and its own
            // data belongs to the next step.
            StoreDiskCacheSlot(*slot, key, O, static_cast<std::int32_t>(C), whole, relocating);
            m_lastReads.push_back({O, length, C});
            ++*slot;
        }
    }
    return S_OK;
}

// Called with the gate held. With a position, block is added because ReadAhead starts one window
// before readPosition, so an ordinary pass then begins at position - shift. Both window ends drop
// by windowEnd, keeping their distance, which needs the subtraction before the store: 30000 and
// 54000 become 0 and 24000. Without a position, reading returns to the read position of the last
// pass but one, moved by the shift.
void CDiskReader::ApplyRelocation(std::int32_t shift, std::int32_t position, std::int32_t block) {
    if (position != NO_RELOCATE) {
        readPosition.store(position - shift + block);
        nextWindowEnd.fetch_sub(windowEnd.load());
        windowEnd.store(0);
    } else {
        readPosition.store(olderReadPosition.load() - shift);
        windowEnd.fetch_add(shift);
    }
    // The relocation pass is due now.
    if (IRenderEngine* engine = GetGuardRenderEngine())
        engine->SignalDiskWork();
}

void CDiskReader::RequestRelocate(std::int32_t shift, std::int32_t position) {
    RelocationGate gate(m_gate);
    relocationRequested.store(1);
    relocationHasPosition.store(position != NO_RELOCATE ? 1 : 0);
    // Shifts asked for during one pass add up, while the last position wins: 100 and then 200 are
    // applied as 300. relocationRequested stays set, so the next pass runs as a relocation.
    if (busy.load() != 0) {
        // The running pass picks the move up when it ends.
        relocationShift.fetch_add(shift);
        relocationPosition.store(position);
        return;
    }
    ApplyRelocation(shift, position, ReadEngine().blockSize);
}

// Runs one pass; passes overlap by a window. With a chunk of 24576 and a block of 1024, a read
// position of 49152 reads from 48128 to 72704, which becomes the next read position, 23552 further
// on. nextWindowEnd moves by the same chunk - window. Passes must not run side by side, since
// m_list, m_lastReads and the spare page are shared.
HRESULT CDiskReader::ReadAhead(bool advance) {
    if (GetDocument() == nullptr) {
        SetLastAudioError(E_FAIL);
        return E_FAIL;
    }
    // The pass's time counts as disk load (time of scopes nested inside it
    // is left out of it).
    CLoadTimerScope diskTime(DiskLoadTimer());
    const PassEngine engine = ReadEngine();
    UpdateChunkFrames();
    const std::int32_t chunk = m_chunkFrames;
    // While scrubbing, a window of half a chunk centres the span on the read position, which then
    // moves on by half a chunk.
    const std::int32_t window = engine.scrubbing ? chunk / 2 : engine.blockSize;
    const bool reverse = engine.scrubbing && engine.scrubRate < 0.0;
    bool relocating = false;
    {
        // The request is taken here, with busy set under the same gate: one
        // that arrives later in the pass stays set for the pass's end to
        // apply, rather than being swallowed by the collection below.
        RelocationGate gate(m_gate);
        relocating = relocationRequested.exchange(0) != 0;
        if (relocating)
            relocationPass.store(passCount.load());
        busy.store(1);
    }
    // A guard object, so that the early return on a read error clears m_passActive too.
    struct PassMark {
        bool& active;
        PassMark(bool& flag) : active(flag) { active = true; }
        ~PassMark() { active = false; }
    } mark(m_passActive);
    m_passRelocating = relocating;
    if (!relocating && advance)
        pendingReads.fetch_sub(1);
    if (advance) {
        windowEnd.store(nextWindowEnd.load());
        if (reverse)
            nextWindowEnd.fetch_add(window - chunk);
        else
            nextWindowEnd.fetch_add(chunk - window);
    }
    std::int32_t start = readPosition.load() - window;
    // After a wrap, the window before the read position may lie partly at the loop's end. For a
    // loop from 10000 to 110000, a read position of 10500 and a window of 1024 give 9476, which
    // becomes 109476: 524 frames before the end, then 500 after the start.
    if (loopWrapped.exchange(0) != 0 && start < engine.loopStart)
        start += engine.loopEnd - engine.loopStart;

    std::int32_t next = start;
    m_lastReads.clear();
    const std::vector<FileReads*>& files = CollectReads(start, chunk, window, &next);
    std::int32_t slot = 1;
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
        const HRESULT hr = ReadFileRange(**it, &slot, relocating);
        if (FAILED(hr))
            return hr;  // busy stays set: the engine stops on this status
        // Tested between files, so that recorded audio waiting to be written is not held back
        // until a long pass ends.
        if (GetWriteBehindFiles() > 0 && GetPendingHalves() >= GetWriteBehindFiles()) {
            HRESULT written = S_OK;
            {
                platform::RecursiveLockGuard lock(WaveFlushLock());
                written = g_flush.load()();
            }
            if (FAILED(written)) {
                // The pass goes on: the takes stop writing through the flag.
                if (CAudDocument* document = GetDocument()) {
                    document->ReportError(DISK_E_RECORD_WRITE, nullptr);
                    document->SetRecordingFailed(1);
                }
            }
        }
    }

    const std::int32_t read = readPosition.load();
    std::int32_t newPosition = next;
    if (engine.scrubbing)
        newPosition = engine.scrubRate > 0.0 ? read + window : read - window;
    // The older value is saved first; the other order would overwrite the position that
    // ApplyRelocation goes back to.
    olderReadPosition.store(previousReadPosition.load());
    previousReadPosition.store(read);
    readPosition.store(newPosition);

    if (late.exchange(0) != 0) {
        SwapDiskCacheGeneration();
        pendingReads.fetch_add(1);
    }
    {
        // busy is cleared under the gate that RequestRelocate holds while testing it. A request
        // therefore either finds busy set and is applied here, or comes later and applies itself;
        // none falls between. The shift returns to 0 so that it is not applied twice.
        RelocationGate gate(m_gate);
        if (relocationRequested.load() != 0) {
            ApplyRelocation(relocationShift.load(), relocationPosition.load(), engine.blockSize);
            relocationShift.store(0);
        }
        busy.store(0);
        relocationHasPosition.store(0);
        passCount.fetch_add(1);
    }
    return S_OK;
}

// Counts read steps for each track by itself, so pages that two tracks share count for both. It
// borrows the page lists of the current collection, emptying them before each track, and so needs
// BeginCollectPass first. Tracks that do not play get a 0, which keeps the counts of two calls in
// line by index. A range of 30 pages with a step of 13 counts as 3.
void CDiskReader::CountTrackReads(std::int32_t start, std::int32_t frames, std::int32_t margin,
                                  std::vector<std::int32_t>* counts) {
    counts->clear();
    CAudDocument* document = GetDocument();
    if (document == nullptr)
        return;
    const std::int32_t S = GetReadStepPages();
    for (CAudTrack* track : document->GetTracks()) {
        std::int32_t count = 0;
        if (TrackPlays(track)) {
            for (FileReads* entry : m_list)
                entry->pages.SetSize(0);
            CAudEventList* list = track->GetEventList();
            list->FindEventAtTime(start, list->LookaheadCursor());
            CollectTrack(track, start, frames, std::min(margin, frames), false);
            for (FileReads* entry : m_list)
                for (int r = 0; r < entry->pages.GetCount(); ++r)
                    count += (entry->pages[r].end - entry->pages[r].start + S - 1) / S;
        }
        counts->push_back(count);
    }
}

// Takes the largest number of channels needed at one time anywhere in the song and, when looping,
// the reads around the loop's two ends if they are more. Without a document the answer is 0.
std::int32_t CDiskReader::ComputeSlotCount() {
    CAudDocument* document = GetDocument();
    if (document == nullptr)
        return 0;
    UpdateChunkFrames();
    const std::int64_t chunk = m_chunkFrames;
    struct Block {
        std::int64_t sweep;
        std::int64_t length;
        std::int64_t anchor;
        CRiffWaveFile* file;
    };
    std::vector<Block> blocks;
    for (CAudTrack* track : document->GetTracks()) {
        if (!TrackPlays(track))
            continue;
        for (std::int32_t e = 0; e < track->GetEventCount(); ++e) {
            std::int32_t eventStart = 0;
            CAudEvent* event = nullptr;
            track->GetEventAt(e, &eventStart, &event);
            const CAudEventImp* imp = event != nullptr ? event->GetImp() : nullptr;
            if (imp == nullptr || (imp->grooveFlag != 0 && imp->IsLoadedInMemory()))
                continue;
            for (std::int32_t b = 0; b < imp->GetBlockCount(); ++b) {
                const CRegion& region = imp->GetBlock(b);
                CRiffWaveFile* file = WaveFileOf(region);
                if (file == nullptr || region.fileOffset < 0)
                    continue;
                const std::int64_t D = file->GetDataOffset();
                // The anchor ties song time to file position, so pieces of one cut event share it:
                // file offset 0 at time 0 and file offset 5000 at time 5000 give the same anchor
                // and count once while they overlap. The same file played at another time has
                // another anchor and counts again.
                const std::int64_t sweep = D + region.start + eventStart;
                blocks.push_back({sweep, region.length, sweep - region.fileOffset, file});
            }
        }
    }
    // Sweep the blocks in time: a file counts its channels while some block
    // of it (by anchor) is within half a chunk.
    auto startKey = [&](const Block& b) { return b.sweep - chunk / 2; };
    auto endKey = [&](const Block& b) { return b.sweep + b.length + chunk / 2; };
    std::vector<const Block*> byStart;
    std::vector<const Block*> byEnd;
    for (const Block& b : blocks) {
        byStart.push_back(&b);
        byEnd.push_back(&b);
    }
    std::stable_sort(byStart.begin(), byStart.end(),
                     [&](const Block* a, const Block* b) { return startKey(*a) < startKey(*b); });
    std::stable_sort(byEnd.begin(), byEnd.end(),
                     [&](const Block* a, const Block* b) { return endKey(*a) < endKey(*b); });
    std::unordered_map<CRiffWaveFile*, std::unordered_map<std::int64_t, std::int32_t>> anchors;
    std::int32_t count = 0;
    std::int32_t peak = 0;
    std::size_t si = 0;
    std::size_t ei = 0;
    while (si < byStart.size() || ei < byEnd.size()) {
        const std::int64_t a = si < byStart.size() ? startKey(*byStart[si]) : 0x7FFFFFFF;
        const std::int64_t b = ei < byEnd.size() ? endKey(*byEnd[ei]) : 0x7FFFFFFF;
        // On a tie the end goes first, so a block whose widened span stops exactly where another's
        // begins does not raise the peak.
        if (a < b) {
            const Block& block = *byStart[si++];
            std::int32_t& refs = anchors[block.file][block.anchor];
            if (refs++ == 0) {
                count += block.file->GetFormat() != nullptr ? block.file->GetFormat()->nChannels : 1;
                peak = std::max(peak, count);
            }
        } else {
            const Block& block = *byEnd[ei++];
            auto& map = anchors[block.file];
            auto found = map.find(block.anchor);
            if (found != map.end() && --found->second == 0) {
                map.erase(found);
                count -= block.file->GetFormat() != nullptr ? block.file->GetFormat()->nChannels : 1;
            }
        }
    }
    const PassEngine engine = ReadEngine();
    // Around the loop's seam a track needs reads at both ends, so the two counts are added. With a
    // chunk of 24576 and an end at 100000, the second call covers frames 75425 to 100000; for a
    // loop shorter than a chunk it starts at loopStart instead.
    if (!engine.scrubbing && engine.loopStart >= 0 && engine.loopEnd > engine.loopStart) {
        BeginCollectPass();
        std::vector<std::int32_t> before;
        std::vector<std::int32_t> after;
        const auto frames = static_cast<std::int32_t>(chunk);
        CountTrackReads(std::max(engine.loopStart - 1, 0), frames, 0, &before);
        CountTrackReads(std::max(engine.loopEnd - frames + 1, engine.loopStart), frames, 0, &after);
        std::int32_t sum = 0;
        for (std::size_t i = 0; i < before.size(); ++i)
            sum += before[i] + (i < after.size() ? after[i] : 0);
        peak = std::max(peak, sum);
    }
    return peak;
}
