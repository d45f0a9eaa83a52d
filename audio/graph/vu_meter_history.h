// IVUMeterHistory: a meter server's history of per-channel peak levels, kept in a
// temporary file while recording is on, and CVUMeterHistoryRecorder, the part of the
// server that writes and reads it.
//
// File layout (no header): blocks of `pages × page size` bytes; a block holds
// ⌊block bytes / entry bytes⌋ entries, so none runs past a block, and block k holds
// entries k × entries-per-block onwards. An entry is one little-endian 32-bit float
// per channel record (channel 0 first): the square root of the group's largest peak
// record. Unused bytes are zero. Blocks are written whole, at their own offset, with
// direct (and synchronous) I/O where the file system takes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "foundation/threads/recursive_lock.h"
#include "foundation/threads/schedule_thread.h"
#include <mutex>
#include "platform/com/unknown.h"
#include "platform/system/text.h"

struct IVUMeterHistory : IUnknown {
    VEXIL_INTERFACE_ID(IVUMeterHistory, "9C3F1E27-5A84-4B6D-8E0F-2D7A6B1C4E93");
    // Opens a fresh temporary file in `folder`; 1 when already recording.
    virtual HRESULT StartRecording(std::int32_t pagesPerBlock, std::int32_t framesPerEntry,
                                   const WCHAR* folder) = 0;
    // Closes and deletes the file; 1 when not recording.
    virtual HRESULT StopRecording() = 0;
    // Empties the blocks and writes from block 0 again; 1 when not recording.
    virtual HRESULT Rewind() = 0;
    // 0 while recording, 1 otherwise.
    virtual HRESULT IsRecording() = 0;
    virtual HRESULT GetChannelCount(std::int32_t* channels) = 0;
    // 100-ns units.
    virtual HRESULT GetEntryDuration(std::int64_t* duration) = 0;
    virtual HRESULT GetEntryCount(std::int64_t* count) = 0;
    virtual HRESULT GetPagesPerBlock(std::int32_t* pages) = 0;
    virtual HRESULT BeginCapture(std::int64_t* firstEntry) = 0;
    virtual HRESULT EndCapture(std::int64_t* endEntry) = 0;
    // `buffer` holds count × record-count floats; E_ACCESSDENIED when fewer than `count`
    // entries could be read (those read stay in the buffer, their number in *read).
    virtual HRESULT ReadEntries(std::int64_t first, std::int32_t count, float* buffer, std::int32_t* read) = 0;

protected:
    ~IVUMeterHistory() = default;
};

struct VUMeterLevel;

// While a capture runs, a full block is handed to the schedule thread and written after a
// random 25 to 15,000 ms, while the producer fills the other block; without a capture
// timer (after a Rewind, or with no schedule thread) the producer writes it itself.
// Starts the program's schedule thread at priority 0 when it has no worker. Meters call
// it from any thread; among them the check and the start are one step.
void StartVUMeterScheduleThread();

// Test seam: `hook` (null for none) runs with the temporary's path right after a recorder
// creates it, before the recorder opens it again for direct writes.
void SetVUMeterHistoryTempMadeHook(void (*hook)(const char* path));

class CVUMeterHistoryRecorder final : public IScheduleClient {
public:
    CVUMeterHistoryRecorder();
    ~CVUMeterHistoryRecorder();
    CVUMeterHistoryRecorder(const CVUMeterHistoryRecorder&) = delete;
    CVUMeterHistoryRecorder& operator=(const CVUMeterHistoryRecorder&) = delete;

    HRESULT Start(std::int32_t pages, std::int32_t framesPerEntry, std::int32_t records, const WCHAR* folder);
    HRESULT Stop();
    HRESULT Rewind();
    bool Recording() const { return recording_; }
    std::int32_t PagesPerBlock() const { return pages_; }
    std::int32_t FramesPerEntry() const { return framesPerEntry_; }
    std::int64_t EntriesWritten() const { return entriesWritten_; }
    void ZeroEntriesWritten() { entriesWritten_ = 0; }
    std::int32_t CaptureUsers() const { return captureUsers_; }
    HRESULT BeginCapture(std::int64_t* first);
    HRESULT EndCapture(std::int64_t* end);
    // The server's record count changed: entry size and the accumulator follow.
    void SetRecordCount(std::int32_t records);
    // One committed frame (the server's frames-committed count after it).
    HRESULT AddFrame(const VUMeterLevel* records, std::int64_t framesCommitted);
    HRESULT Read(std::int64_t first, std::int32_t count, float* buffer, std::int32_t* read);
    // The temporary file's path while recording (empty otherwise).
    const std::string& FileName() const { return fileName_; }
    std::int32_t EntriesPerBlock() const { return entriesPerBlock_; }
    bool HasPendingBlock();
    // The capture timer: writes the pending block.
    void OnTimer(std::uint32_t timerId) override;
    bool DirectIo() const { return direct_; }

private:
    // *rearm: a block was handed over and the capture timer must be re-armed.
    HRESULT Append(std::int64_t framesCommitted, bool* rearm);
    // Writes the pending block, if any (the schedule thread, or a reader that needs it).
    HRESULT FlushPending();
    // Removes the capture timer; called without the recorder lock.
    void RemoveTimer();
    HRESULT WriteBlock(std::int64_t index, const std::uint8_t* block);
    HRESULT ReadBlock(std::int64_t index);
    // Zeroes the three blocks and starts filling block A at entry 0 (recorder lock held).
    void EmptyBlocks();
    void CloseFile();
    void FreeBlocks();

    CRecursiveLock lock_;
    std::int32_t pages_ = 4;
    std::int32_t framesPerEntry_ = 1;
    std::int32_t records_ = 0;
    std::vector<float> accumulator_;
    int fd_ = -1;
    bool direct_ = false;
    std::string fileName_;
    bool recording_ = false;
    std::int32_t blockBytes_ = 0;
    std::int32_t entriesPerBlock_ = 0;
    std::int32_t entryBytes_ = 0;
    std::uint8_t* blocks_ = nullptr;  // blocks A and B, then the read block; page-aligned
    std::uint8_t* current_ = nullptr;
    std::uint8_t* pending_ = nullptr;  // handed to the schedule thread; stays set while written
    std::int64_t pendingIndex_ = 0;
    std::atomic<std::uint32_t> timer_{0};
    std::mutex writeMutex_;
    std::minstd_rand random_;  // one pending write at a time; taken before the recorder lock
    std::int32_t writeOffset_ = 0;
    std::int64_t currentFirst_ = 0;
    std::int64_t readFirst_ = -1;
    std::int64_t entriesWritten_ = 0;
    std::int32_t captureUsers_ = 0;
};
