// CRiffWaveFile: the reader and writer of the program's RIFF WAVE files. New
// files get a header area of exactly one memory page ("fmt ", an optional
// "bext" and a "PAD " chunk) so that samples start page-aligned; written
// samples collect in a page-locked buffer that reaches the file in halves
// (uncached files through write-through transfers, cached ones through the
// system's write-back, their last partial half at Close).
// Loop metadata ("acid", "strc") follows the samples. One thread uses a
// file at a time; opens are serialised by a process-wide lock.
#pragma once

#include <cstddef>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/data/broadcast_wave.h"
#include "audio/data/virtual_pages.h"
#include "platform/com/unknown.h"
#include "platform/media/wave_format.h"
#include "platform/system/sync.h"

struct IFile : IUnknown {
    VEXIL_INTERFACE_ID(IFile, "F7FDEB63-B94C-11CF-BBF8-00AA00A8658E");
    virtual HRESULT Open(const WCHAR* name, std::int32_t mode, std::int32_t bytesPerFrame,
                         std::int32_t count) = 0;
    virtual HRESULT Close() = 0;
    virtual BOOL IsOpen() = 0;
    virtual int GetHandle() = 0;
    virtual const WAVEFORMATEX* GetFormat() = 0;
    virtual HRESULT CopyFormat(void* buffer, std::int32_t size) = 0;
    virtual HRESULT SetFormat(const WAVEFORMATEX* format) = 0;
    virtual std::int32_t GetLength() = 0;
    virtual std::int32_t Seek(std::int32_t frames, std::int32_t origin) = 0;
    virtual std::int32_t Read(std::int32_t seekFrames, std::int32_t origin, void* buffer,
                              std::int32_t frames) = 0;
    virtual std::int32_t Write(const void* buffer, std::int32_t frames) = 0;
    virtual BOOL HasLoopInfo() = 0;
    virtual HRESULT GetAcid(void* buffer, std::int32_t size) = 0;
    virtual std::int32_t GetAcidSize() = 0;
    virtual HRESULT GetStrc(void* buffer, std::int32_t size) = 0;
    virtual std::int32_t GetStrcSize() = 0;

protected:
    ~IFile() = default;
};

struct IStreamingFile;

// What DeliverFrames hands its callback for each piece of a request.
struct WaveDeliverRequest {
    std::int32_t callerWord = 0;       // the caller's, untouched
    IStreamingFile* stream = nullptr;  // set to the delivering file
    std::int32_t delivered = 0;        // frames delivered before this piece
    std::int32_t requested = 0;
    std::int32_t pieceFrames = 0;
    const void* pieceData = nullptr;  // null when the piece is not in memory
};
// A negative answer stops the delivery.
using WaveDeliverCallback = HRESULT (*)(WaveDeliverRequest* request);

struct IStreamingFile : IUnknown {
    VEXIL_INTERFACE_ID(IStreamingFile, "4367A5C0-14E8-11D2-9A71-00A0C98AC018");
    // A duplicate of the file's handle made on first use; -1 when not open.
    virtual int GetStreamHandle() = 0;
    // Hands the frames from `firstFrame` to the callback piece by piece, out
    // of the disk-read buffer pool where it holds them. Frames delivered, or
    // -1 when the callback stopped it.
    virtual std::int32_t DeliverFrames(std::int32_t firstFrame, std::int32_t unused,
                                       WaveDeliverRequest* request,
                                       WaveDeliverCallback callback) = 0;

protected:
    ~IStreamingFile() = default;
};

// Open modes.
inline constexpr std::int32_t kWaveRead = 0x1;
inline constexpr std::int32_t kWaveWrite = 0x2;
inline constexpr std::int32_t kWaveCreate = 0x4;
inline constexpr std::int32_t kWaveUnbuffered = 0x8;

// Statuses of the wave files.
inline constexpr HRESULT WAVE_E_CHUNK = static_cast<HRESULT>(0x8CA00020);
inline constexpr HRESULT WAVE_E_OPEN = static_cast<HRESULT>(0x8CA00103);
inline constexpr HRESULT WAVE_E_HEADER = static_cast<HRESULT>(0x8CA00105);
inline constexpr HRESULT WAVE_E_WRITE = static_cast<HRESULT>(0x8CA00106);
inline constexpr HRESULT WAVE_E_SEEK = static_cast<HRESULT>(0x8CA00107);

// The least half of the write buffer of a file that writes behind on its own
// thread: ten minutes of a 24-bit stereo mix are some forty hand-overs. On a
// busy machine a hand-over that finds the other thread asleep can wait for
// the scheduler for far longer than it takes to convert a page, so fewer,
// larger halves keep the two threads overlapping.
inline constexpr std::size_t kWaveBehindHalfBytes = std::size_t{4} << 20;

// Held while a wave file is opened or created (also by IFileSys::OpenFile).
platform::RecursiveLock& WaveOpenLock();

// Writes every waiting half of the write-behind files. Callers hold
// WaveFlushLock(). 0x8CA00106 when a write fails; that half keeps waiting
// at its place and is tried again by the next flush or the file's Close,
// which ends the file's samples in front of it when it still fails.
HRESULT FlushPending();
platform::RecursiveLock& WaveFlushLock();
// Halves waiting in all write-behind files, and the number of such files.
std::int32_t GetPendingHalves();
std::int32_t GetWriteBehindFiles();

// The size of the header area: the memory page size.
std::uint32_t GetSystemPageSize();
// Bytes of an unbuffered write buffer per channel ("DiskRecBufSize" × 2048).
std::uint32_t GetRecordBufferBytes();

struct WaveChunkReader;

class CRiffWaveFile final : public IFile, public IStreamingFile {
public:
    CRiffWaveFile();
    CRiffWaveFile(const WCHAR* name, std::int32_t mode, std::int32_t bytesPerFrame,
                  std::int32_t count);
    ~CRiffWaveFile();
    CRiffWaveFile(const CRiffWaveFile&) = delete;
    CRiffWaveFile& operator=(const CRiffWaveFile&) = delete;

    HRESULT QueryInterface(REFIID riid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT Open(const WCHAR* name, std::int32_t mode, std::int32_t bytesPerFrame,
                 std::int32_t count) override;
    HRESULT Close() override;
    BOOL IsOpen() override { return handle_ >= 0; }
    int GetHandle() override { return handle_; }
    const WAVEFORMATEX* GetFormat() override;
    HRESULT CopyFormat(void* buffer, std::int32_t size) override;
    HRESULT SetFormat(const WAVEFORMATEX* format) override;
    std::int32_t GetLength() override;
    std::int32_t Seek(std::int32_t frames, std::int32_t origin) override;
    std::int32_t Read(std::int32_t seekFrames, std::int32_t origin, void* buffer,
                      std::int32_t frames) override;
    // Files write whole halves; when a half is refused the call answers 0,
    // the samples end in front of that half and the file takes nothing more
    // (its Close still makes a valid file of what reached it). A cached
    // file's collected samples are written before Seek or Read moves away.
    std::int32_t Write(const void* buffer, std::int32_t frames) override;
    // Writing in place, without a copy: the place in the write buffer where
    // the next frames go, and in `frames` how many whole frames fit there
    // before the buffer's half ends (either half while writing behind on the
    // file's own thread). Null with 0 frames while a frame would straddle
    // that end (Write or WriteBehind takes it), when the file takes nothing
    // more, for a file of the recording write-behind, and before SetFormat. What the caller stores
    // there belongs to the file only once CommitWriteSpace takes it.
    void* GetWriteSpace(std::int32_t* frames);
    // Takes `frames` frames stored at the place GetWriteSpace gave (at most
    // the count it gave): the frames taken, or 0 when the half they complete
    // is refused, which ends the samples as a refused Write does.
    std::int32_t CommitWriteSpace(std::int32_t frames);

    // Writing behind on a thread of the file's own, for a producer that may
    // wait (the mixdown renderers): GetWriteSpace, CommitWriteSpace and
    // WriteBehind then fill the write buffer's two halves in turn, a
    // completed half goes to that thread, and the producer fills the other
    // half meanwhile, waiting only while that one is still being written.
    // While it holds no half the thread reserves the file's blocks ahead of
    // the written samples, so that its writes need not allocate them; Close
    // gives back what lies behind the file's end, and a refused reservation
    // only stops the reserving.
    // Only for an uncached file being written, after SetFormat and before
    // its first frame, outside the recording write-behind; false otherwise
    // (the file keeps writing each half before the call returns). The
    // halves grow to `leastHalfBytes` (whole pages) when smaller. A half that cannot be written ends
    // the samples in front of it and the file takes nothing more: the next
    // of those calls answers 0 (GetWriteSpace null); when none did before
    // Close, that Close answers 0x8CA00106 and the next one makes a valid
    // file of what reached the disk. Seek and Read first wait until the
    // thread holds no half.
    bool StartWritingBehind(std::size_t leastHalfBytes = kWaveBehindHalfBytes);
    bool IsWritingBehind() const { return behind_ != nullptr; }
    // Write for a file writing behind: the frames are taken and a completed
    // half is handed over without waiting for its write. Write itself on
    // such a file also waits until what it handed over is written.
    std::int32_t WriteBehind(const void* buffer, std::int32_t frames);
    BOOL HasLoopInfo() override { return hasAcid_ ? TRUE : FALSE; }
    HRESULT GetAcid(void* buffer, std::int32_t size) override;
    std::int32_t GetAcidSize() override { return static_cast<std::int32_t>(acid_.size()); }
    HRESULT GetStrc(void* buffer, std::int32_t size) override;
    std::int32_t GetStrcSize() override { return static_cast<std::int32_t>(strc_.size()); }

    int GetStreamHandle() override;
    std::int32_t DeliverFrames(std::int32_t firstFrame, std::int32_t unused,
                               WaveDeliverRequest* request, WaveDeliverCallback callback) override;
    // The identity under which the pool keeps this file's data.
    std::uint64_t GetDiskCacheKey() const { return cacheKey_; }

    // A copy of the record goes into the file's "bext" chunk (null removes
    // it); attach it before SetFormat.
    HRESULT SetBroadcastWave(const CBroadcastWave* record);
    const CBroadcastWave* GetBroadcastWave() const { return broadcast_.get(); }

    // Loop metadata written at Close. Null slices removes it. The key counts
    // semitones from A; slice positions are sample frames.
    HRESULT SetLoopInfo(bool stretch, bool loop, bool rootSet, std::uint32_t beats,
                        std::int32_t key, const std::vector<std::int32_t>* slices);

    // Recording files: samples collect in the halves of the write buffer and
    // another thread writes the waiting half with FlushPending. Returns the
    // frames taken; none are taken while completing a half would meet the
    // other half still waiting.
    std::int32_t WriteDeferred(const void* buffer, std::int32_t frames);
    // Registers the file for write-behind (or removes it); registering clears
    // the process-wide count of waiting halves.
    void SetWriteBehind(bool on);
    // The half that waits: 0 none, 1 the first, 2 the second.
    std::int32_t GetPending() const { return pending_.load(std::memory_order_acquire); }

    // Points an open file at the wave appended inside `name` (a "LIST" chunk
    // of form "WAVE" behind the first wave's data). False when there is none.
    bool OpenEmbeddedWave(const WCHAR* name);

    // The mode in use after the cache settings were applied.
    std::int32_t GetMode() const { return mode_; }
    std::int64_t GetDataOffset() const { return dataOffset_; }
    std::int64_t GetDataSize() const { return dataSize_; }
    // True when the handle bypasses the system cache.
    bool IsDirect() const { return direct_; }

private:
    HRESULT OpenLocked(const WCHAR* name, std::int32_t mode, std::int32_t bytesPerFrame,
                       std::int32_t count);
    HRESULT CreateNew(const std::string& path, std::int64_t preAllocated);
    HRESULT PrepareAppend(const std::string& path, std::int64_t preAllocated);
    HRESULT ReadFormatAndData(const WaveChunkReader& reader, std::int64_t wave,
                              std::int64_t end, std::int64_t* dataAt, std::uint32_t* dataChunkSize);
    HRESULT ReadHeader(const std::string& path, std::int64_t riffOffset, const char** failedRecord);
    HRESULT CloseWriting();
    HRESULT WriteTail(std::uint32_t tailStart, std::uint32_t tailBytes);
    bool WriteAt(std::int64_t offset, const void* buffer, std::size_t bytes);
    bool ReadAt(std::int64_t offset, void* buffer, std::size_t bytes, std::size_t* done);
    std::size_t ReadThroughBounce(void* buffer, std::size_t bytes);
    void FreeMetadata();
    HRESULT CopyLoopRecord(const std::vector<unsigned char>& record, void* buffer,
                           std::int32_t size);
    std::int32_t BlockAlign() const;

    std::atomic<ULONG> refCount_{0};
    int handle_ = -1;
    int streamHandle_ = -1;
    std::uint64_t cacheKey_;
    bool direct_ = false;
    std::int32_t mode_ = 0;
    std::int64_t dataOffset_ = 0;
    std::int64_t dataSize_ = 0;
    std::int64_t position_ = 0;
    std::int64_t headerOffset_ = 0;
    std::uint64_t sampleBytes_ = 0;  // written so far by this object
    bool hasFormat_ = false;
    WAVEFORMATEX format_;
    std::vector<unsigned char> formatBytes_;  // the file form, at least 18 bytes
    bool FlushHalf();
    // The first half of the write buffer is full: it goes to the file (as
    // Write sends it in the file's mode); false, with the samples ended at
    // the position, when it is refused.
    bool CompleteFirstHalf();
    // The bytes the size fields can still take.
    std::uint64_t SizeRoom() const;
    // An uncached file's half, just written, starts on its way to the disk.
    void StartWriteBack(std::int64_t offset, std::size_t bytes);
    // A cached file's collected samples written at `position_`.
    bool WriteCollected();
    bool HoldsCollectedSamples() const;
    // After a write that failed: the samples end at `position_` (whole
    // frames), the buffered rest is dropped and no further samples are taken.
    void EndDataAtPosition();
    friend HRESULT FlushPending();

    // The file's own writing thread and the half it holds.
    struct BehindWriter;
    void RunBehindWriter();
    // Waits until the thread holds no half, then hands it `which` (1, 2);
    // false when a half was lost (the samples then end in front of it).
    bool HandOverHalf(std::int32_t which);
    // Waits until the thread holds no half; false when one was lost.
    bool WaitBehind();
    // Ends the thread once it has written what it holds.
    void StopBehindWriter();
    // On the writing thread while it holds no half: reserves the next piece
    // of the file's blocks ahead of the written samples; false when no more
    // is wanted now or the file system refused.
    bool ReserveAhead();
    // Frees the blocks reserved behind the file's end.
    void GiveBackReserve();
    // True, with the samples ended in front of the lost half, once a half
    // could not be written behind.
    bool BehindLost();
    // The short answer of a refused call; it counts as the lost half's report.
    std::int32_t Refused();
    // The halves of a completed buffer when writing behind: the one just
    // completed goes to the thread.
    bool CompleteBehindHalf();

    std::unique_ptr<CVirtualPages> pages_;
    std::unique_ptr<BehindWriter> behind_;
    bool behindHalves_ = false;  // both halves in use until the close ends
    bool behindLost_ = false;    // a half written behind was lost
    bool behindLostShown_ = false;  // and a call has answered so
    // The end of the blocks reserved ahead of the writes (0 none); the
    // writing thread's while it runs.
    std::int64_t reservedEnd_ = 0;
    std::atomic<std::int32_t> pending_{0};
    bool writeBehind_ = false;
    std::uint32_t fill_ = 0;
    bool dataEnded_ = false;  // a lost write ended the samples early
    bool hasAcid_ = false;
    bool hasStrc_ = false;
    std::vector<unsigned char> acid_;
    std::vector<unsigned char> strc_;
    std::unique_ptr<CBroadcastWave> broadcast_;
};
