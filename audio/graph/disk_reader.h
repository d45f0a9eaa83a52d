// CDiskReader: keeps the disk cache one window ahead of playback. Each
// read-ahead pass takes the next stretch of the song, finds the wave-file
// pages that the audible tracks need there and reads them into the cache
// generation that is not being played (or, after a relocation, into the
// held table, reusing pages already cached).
//
// Threads: a pass runs on one thread at a time (the audio thread while
// priming, else the render engine's disk thread); RequestRelocate runs on the
// user-interface thread and may overlap a pass. The shared fields are 32-bit
// atomics: `busy` decides who applies a relocation.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "foundation/containers/range_set.h"
#include "platform/com/hresult.h"

class CAudDocument;
class CRiffWaveFile;

// The relocation "no song position" marker shared by the edit guard and
// the disk reader.
inline constexpr std::int32_t NO_RELOCATE = static_cast<std::int32_t>(0x80000000u);

// Status of a pass whose file read failed.
inline constexpr HRESULT DISK_E_READ = static_cast<HRESULT>(0x8CA00105);
// Status sent to the document's error sink when recorded data cannot be
// written back.
inline constexpr HRESULT DISK_E_RECORD_WRITE = static_cast<HRESULT>(0xC0000114);

class CDiskReader {
public:
    // One wave file touched by a collection: the pages it needs.
    struct FileReads {
        CRiffWaveFile* file = nullptr;
        std::int32_t generation = -1;
        CRangeSet pages;
    };
    // How a pass reads file bytes; tests replace it to make reads fail.
    using ReadFunction = ssize_t (*)(int handle, void* buffer, std::size_t bytes, off_t offset);
    // How a pass writes the recording files' waiting halves (called under
    // WaveFlushLock()); tests replace it to make the write-back fail.
    using FlushFunction = HRESULT (*)();

    explicit CDiskReader(CAudDocument* document = nullptr);
    virtual ~CDiskReader();
    CDiskReader(const CDiskReader&) = delete;
    CDiskReader& operator=(const CDiskReader&) = delete;

    void SetDocument(CAudDocument* document) { m_document.store(document); }
    CAudDocument* GetDocument() const { return m_document.load(); }

    // One pass. E_FAIL without a document; DISK_E_READ when a read fails
    // (busy stays set and the history is not moved); S_OK otherwise.
    HRESULT ReadAhead(bool advance);
    // Moves the reader after a relocation; `position` NO_RELOCATE moves the
    // window by `shift` only. A running pass applies it when it ends.
    void RequestRelocate(std::int32_t shift, std::int32_t position);
    // Cache slots the document needs (0 without one).
    std::int32_t ComputeSlotCount();

    // The files whose pages [start, start + frames) of the song need, window
    // by window; `lookahead` frames at the end are collected without moving
    // the tracks' read-ahead cursors. `end` receives where collection ended.
    const std::vector<FileReads*>& CollectReads(std::int32_t start, std::int32_t frames,
                                                std::int32_t lookahead, std::int32_t* end);
    // Read steps per track for a stretch (gaps are not bridged here); one
    // count per track in document order.
    void CountTrackReads(std::int32_t start, std::int32_t frames, std::int32_t margin,
                         std::vector<std::int32_t>* counts);

    // The frames one cache slot holds at the document's sample width.
    std::int32_t GetChunkFrames() const { return m_chunkFrames; }
    // The read step in pages: a slot's pages plus one.
    std::int32_t GetReadStepPages() const;

    static void SetReadFunction(ReadFunction read);
    // Null restores the real write-back.
    static void SetFlushFunction(FlushFunction flush);
    // Reads that went to the file in the last pass, as (byte offset, bytes
    // asked, bytes recorded).
    struct ReadRecord {
        std::int64_t offset;
        std::int64_t bytes;
        std::int64_t recorded;
    };
    const std::vector<ReadRecord>& LastPassReads() const { return m_lastReads; }

    std::atomic<std::int32_t> readPosition{0};
    std::atomic<std::int32_t> previousReadPosition{0};
    std::atomic<std::int32_t> olderReadPosition{0};
    std::atomic<std::int32_t> windowEnd{0};
    std::atomic<std::int32_t> nextWindowEnd{0};
    std::atomic<std::int32_t> pendingReads{0};
    std::atomic<std::uint32_t> busy{0};
    std::atomic<std::uint32_t> loopWrapped{0};
    std::atomic<std::uint32_t> late{0};
    std::atomic<std::uint32_t> relocationRequested{0};
    std::atomic<std::int32_t> relocationShift{0};
    std::atomic<std::int32_t> relocationPosition{NO_RELOCATE};
    std::atomic<std::uint32_t> relocationHasPosition{0};
    std::atomic<std::int32_t> passCount{0};
    std::atomic<std::int32_t> relocationPass{0};

private:
    void BeginCollectPass();
    // Adds the pages of frames [first, first + count) of a file.
    void CollectFilePages(CRiffWaveFile* file, std::int32_t first, std::int32_t count);
    static std::int32_t CollectBlock(struct StreamDeliveryRecord* record);
    void CollectTrack(class CAudTrack* track, std::int32_t pos, std::int32_t n, std::int32_t la,
                      bool reset);
    void ApplyRelocation(std::int32_t shift, std::int32_t position, std::int32_t block);
    void UpdateChunkFrames();
    HRESULT ReadFileRange(FileReads& entry, std::int32_t* slot, bool relocating);
    // Reads `length` bytes of the file from `offset` into a slot's buffer in
    // transfers of whole pages; what the read function answered.
    ssize_t ReadSpan(int handle, void* buffer, std::int64_t length, std::int64_t offset);

    std::atomic<CAudDocument*> m_document{nullptr};
    // Orders a relocation request against the start and end of a pass.
    std::atomic<std::uint32_t> m_gate{0};
    // Inside ReadAhead (disk thread only): the pass took the relocation
    // request at its start and its collection re-seeks when it did.
    bool m_passActive = false;
    bool m_passRelocating = false;
    std::int32_t m_chunkFrames = 0;
    std::int32_t m_generation = 0;
    std::vector<FileReads*> m_list;                  // this pass's files, latest first
    std::vector<std::unique_ptr<FileReads>> m_files;  // every file met so far
    std::vector<ReadRecord> m_lastReads;
    struct FreeAligned {
        void operator()(void* memory) const { std::free(memory); }
    };
    // One page-aligned page: the end of a span that stops inside a page.
    std::unique_ptr<void, FreeAligned> m_tailPage;
};
