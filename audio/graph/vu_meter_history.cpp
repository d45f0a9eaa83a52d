/*
 * Keeps per-channel peaks of committed frames in a temporary file and reads them back. AddFrame
 * gathers a group of frames in the accumulator, and Append packs it as one entry into the current
 * of two fill blocks; a full block is handed to the schedule timer or written by the producer.
 * Read takes entries from the current block or from a third block loaded from the file, flushing a
 * pending block first. writeMutex_ covers deferred writes and teardown and is taken before lock_,
 * which guards the fields. Timers are added, re-armed and removed without lock_, since their
 * callback takes it.
 */
#include "audio/graph/vu_meter_history.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "audio/graph/vector/level_kernels.h"

namespace {

// Atomic because a recorder may read the hook on one thread while another thread sets it.
std::atomic<void (*)(const char*)> g_tempMadeHook{nullptr};

// Period of an idle capture timer: it only fires when a block is handed over.
constexpr std::uint32_t kIdlePeriodMs = 10'000'000;

// sysconf gives -1 when it cannot tell. The 4096 used then keeps the block arithmetic positive and
// is a valid alignment for aligned_alloc.
std::int64_t SystemPageSize() {
    const long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? size : 4096;
}

// Entries are stored little-endian whatever the host.
void StoreLe(std::uint8_t* out, float value) {
    // memcpy reads the float's bits without breaking the aliasing rules. 1.0f has the bits
    // 0x3F800000 and is stored as the bytes 00 00 80 3F.
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

// Inverse of StoreLe. Building the value by shifts makes it independent of the host's byte order
// and of the alignment of the input.
float LoadLe(const std::uint8_t* in) {
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= static_cast<std::uint32_t>(in[i]) << (8 * i);
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

void SetVUMeterHistoryTempMadeHook(void (*hook)(const char* path)) {
    g_tempMadeHook.store(hook);
}

void StartVUMeterScheduleThread() {
    static std::mutex lock;
    std::lock_guard guard(lock);
    CScheduleThread& schedule = GetScheduleThread();
    if (!schedule.IsRunning()) schedule.Start(0);
}

CVUMeterHistoryRecorder::CVUMeterHistoryRecorder() = default;

// Stop removes the timer before anything else, so no callback can still be running when the
// members are destroyed.
CVUMeterHistoryRecorder::~CVUMeterHistoryRecorder() {
    Stop();
    CloseFile();
}

// Derives the entry layout from the channel count. Six channels give 24-byte entries, and a block
// of 16384 bytes then holds 682 of them with 16 bytes left over. The lock is recursive, which
// Start relies on when it calls this while holding it.
void CVUMeterHistoryRecorder::SetRecordCount(std::int32_t channels) {
    lock_.Enter();
    records_ = channels;
    entryBytes_ = channels * 4;
    entriesPerBlock_ = entryBytes_ > 0 ? blockBytes_ / entryBytes_ : 0;
    // The accumulator follows the meter's record count, which is even above two channels: five
    // channels give six slots here, while an entry still stores five values.
    const std::int32_t rounded = channels > 2 ? (channels + 1) & ~1 : channels;
    accumulator_.assign(static_cast<std::size_t>(std::max(rounded, 0)), 0.0f);
    lock_.Leave();
}

// Returns S_FALSE and changes nothing when a recording is running. The file, the layout and the
// blocks are all set up under the lock, and recording_ is set last, so a capture cannot begin on a
// half-built recorder. A failure after the file was made deletes it again.
HRESULT CVUMeterHistoryRecorder::Start(std::int32_t pages, std::int32_t framesPerEntry, std::int32_t channels,
                                       const WCHAR* folder) {
    lock_.Enter();
    const bool already = recording_;
    lock_.Leave();
    if (already) return S_FALSE;
    if (!folder) return E_INVALIDARG;
    // Each of these would divide by zero or overflow the block arithmetic later.
    const std::int64_t page = SystemPageSize();
    if (pages < 1 || framesPerEntry < 1 || channels < 1 || pages * page > INT_MAX) return E_INVALIDARG;

    lock_.Enter();
    CloseFile();
    pages_ = pages;
    framesPerEntry_ = framesPerEntry;
    std::string path = platform::text::toUtf8(std::u16string_view(folder));
    if (!path.empty() && path.back() != '/') path += '/';
    path += "vuhXXXXXX";
    // mkstemp replaces the six X characters in place, so it needs a writable, null-terminated copy
    // of the path.
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        lock_.Leave();
        return E_FAIL;
    }
    fileName_ = name.data();
    if (auto* hook = g_tempMadeHook.load()) hook(fileName_.c_str());
    // Direct, synchronous writes where the file system allows them (not on tmpfs). They take a
    // second descriptor, opened by name: the name may have been replaced since mkstemp made it
    // (the folder may be shared), so the open refuses a symbolic link and the file it gives
    // must be the one mkstemp made. Anything else keeps mkstemp's own descriptor.
    struct stat made {};
    const int direct = fstat(fd, &made) == 0
                           ? open(fileName_.c_str(), O_RDWR | O_DIRECT | O_DSYNC | O_CLOEXEC | O_NOFOLLOW)
                           : -1;
    struct stat reopened {};
    const bool same = direct >= 0 && fstat(direct, &reopened) == 0 && reopened.st_dev == made.st_dev &&
                      reopened.st_ino == made.st_ino;
    if (same) {
        close(fd);
        fd_ = direct;
        direct_ = true;
    } else {
        if (direct >= 0) close(direct);
        fd_ = fd;
        direct_ = false;
    }
    // The range check above bounds this product by INT_MAX, so the narrowing loses nothing.
    blockBytes_ = static_cast<std::int32_t>(pages * page);
    SetRecordCount(channels);
    // One allocation holds both fill blocks and the read block. Page alignment is what direct I/O
    // needs of its buffers, and the size is a multiple of the alignment, as aligned_alloc
    // requires.
    blocks_ = static_cast<std::uint8_t*>(std::aligned_alloc(static_cast<std::size_t>(page),
                                                            3 * static_cast<std::size_t>(blockBytes_)));
    if (!blocks_) {
        CloseFile();
        lock_.Leave();
        return E_OUTOFMEMORY;
    }
    EmptyBlocks();
    recording_ = true;
    lock_.Leave();
    return S_OK;
}

void CVUMeterHistoryRecorder::EmptyBlocks() {
    std::memset(blocks_, 0, 3 * static_cast<std::size_t>(blockBytes_));
    current_ = blocks_;
    pending_ = nullptr;
    writeOffset_ = 0;
    currentFirst_ = 0;
    // -1 means that the read block holds nothing usable, so the next read of an older entry goes
    // to the file.
    readFirst_ = -1;
    std::fill(accumulator_.begin(), accumulator_.end(), 0.0f);
}

// Can be called in any state: a closed descriptor and an empty name are skipped. The blocks are
// not touched; FreeBlocks releases them.
void CVUMeterHistoryRecorder::CloseFile() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!fileName_.empty()) unlink(fileName_.c_str());
    fileName_.clear();
}

void CVUMeterHistoryRecorder::FreeBlocks() {
    std::free(blocks_);
    blocks_ = nullptr;
}

// The exchange hands the id to a single caller, so two threads stopping at once do not remove the
// same timer twice. Calling this with lock_ held could deadlock, because a running callback waits
// for lock_ while the removal waits for the callback.
void CVUMeterHistoryRecorder::RemoveTimer() {
    // Callbacks run under the schedule lock: once this returns none is running.
    if (const std::uint32_t id = timer_.exchange(0)) GetScheduleThread().RemoveTimer(id);
}

// The order matters: the timer goes first, then writeMutex_ waits for a deferred write under way,
// and the blocks are freed last. FlushPending reads its block without lock_, so freeing without
// writeMutex_ would pull the memory from under it.
HRESULT CVUMeterHistoryRecorder::Stop() {
    RemoveTimer();
    std::lock_guard write(writeMutex_);
    lock_.Enter();
    if (!recording_) {
        lock_.Leave();
        return S_FALSE;
    }
    recording_ = false;
    captureUsers_ = 0;
    CloseFile();
    FreeBlocks();
    current_ = nullptr;
    pending_ = nullptr;  // discarded, not written
    writeOffset_ = 0;
    currentFirst_ = 0;
    readFirst_ = -1;
    lock_.Leave();
    return S_OK;
}

HRESULT CVUMeterHistoryRecorder::Rewind() {
    lock_.Enter();
    const bool recording = recording_;
    lock_.Leave();
    if (!recording) return S_FALSE;
    // Blocks are written synchronously from here until a capture starts from no users.
    RemoveTimer();
    std::lock_guard write(writeMutex_);
    lock_.Enter();
    // The state is tested again because a Stop may have run while no lock was held, and the blocks
    // would then be gone.
    if (!recording_) {
        lock_.Leave();
        return S_FALSE;
    }
    EmptyBlocks();
    lock_.Leave();
    return S_OK;
}

// Counts a user and reports the index the next entry will get. The first user also sets up the
// timer, after lock_ is released.
HRESULT CVUMeterHistoryRecorder::BeginCapture(std::int64_t* first) {
    lock_.Enter();
    HRESULT hr = S_FALSE;
    bool firstUser = false;
    if (recording_) {
        firstUser = captureUsers_++ == 0;
        if (first) *first = entriesWritten_;
        hr = S_OK;
    }
    lock_.Leave();
    if (firstUser && timer_.load() == 0) {
        StartVUMeterScheduleThread();
        std::uint32_t id = 0;
        // If no timer can be added, timer_ stays 0 and Append writes full blocks on the producer's
        // thread.
        if (GetScheduleThread().AddTimer(this, kIdlePeriodMs, &id, false)) timer_.store(id);
    }
    return hr;
}

// Reports the index one past the last entry. When the last user leaves, the timer goes, but a
// block already handed over stays pending until a reader flushes it or Stop or EmptyBlocks drops
// it.
HRESULT CVUMeterHistoryRecorder::EndCapture(std::int64_t* end) {
    lock_.Enter();
    HRESULT hr = S_FALSE;
    bool last = false;
    if (recording_) {
        if (captureUsers_ > 0) --captureUsers_;
        last = captureUsers_ == 0;
        if (end) *end = entriesWritten_;
        hr = S_OK;
    }
    lock_.Leave();
    if (last) RemoveTimer();
    return hr;
}

HRESULT CVUMeterHistoryRecorder::AddFrame(const VUMeterLevel* records, std::int64_t framesCommitted) {
    lock_.Enter();
    HRESULT hr = S_FALSE;
    std::uint32_t delay = 0;
    if (recording_ && captureUsers_ > 0) {
        const std::size_t n = accumulator_.size();
        for (std::size_t i = 0; i < n; ++i) {
            // The clamp keeps a negative peak away from sqrt, which would return NaN. In a group
            // of four frames with peaks 0.04, 0.25, 0.01 and 0.09 the entry becomes 0.5.
            const float v = std::sqrt(std::max(records[i].peak, 0.0f));
            accumulator_[i] = framesPerEntry_ == 1 ? v : std::max(accumulator_[i], v);
        }
        bool rearm = false;
        hr = Append(framesCommitted, &rearm);
        // S_FALSE means the group is still open, so its maximum is kept. With one frame per entry
        // the loop above overwrites the slots and no clearing is needed.
        if (hr != S_FALSE && framesPerEntry_ > 1) std::fill(accumulator_.begin(), accumulator_.end(), 0.0f);
        // The remainder is 0 to 14975, so the delay is 25 to 15000 ms and cannot be 0, which
        // stands for no re-arming.
        if (rearm) delay = 25 + static_cast<std::uint32_t>(random_() % 14976);
    }
    lock_.Leave();
    // Outside the recorder lock: the schedule thread holds its lock while it waits for ours.
    if (delay != 0) {
        if (const std::uint32_t id = timer_.load()) GetScheduleThread().SetTimerPeriod(id, delay);
    }
    return hr;
}

HRESULT CVUMeterHistoryRecorder::Append(std::int64_t framesCommitted, bool* rearm) {
    if (!recording_) return S_FALSE;
    if (fd_ < 0 || entriesPerBlock_ <= 0) return E_ACCESSDENIED;
    // An entry is due when the committed count is a multiple of the group size: with four frames
    // per entry, at 4, 8, 12 and so on.
    if (framesCommitted % framesPerEntry_ != 0) return S_FALSE;
    // Tested before storing, so a full block stays current until one more entry arrives. With
    // 24-byte entries in 16384 bytes, offset 16368 plus 24 is 16392, which no longer fits.
    if (writeOffset_ + entryBytes_ > blockBytes_ || writeOffset_ / entryBytes_ >= entriesPerBlock_) {
        // The current block is full: hand it to the capture timer and fill the other one,
        // or write it now when there is no timer or the last hand-off is still pending.
        const std::int64_t index = currentFirst_ / entriesPerBlock_;
        if (timer_.load() != 0 && !pending_) {
            pending_ = current_;
            pendingIndex_ = index;
            current_ = current_ == blocks_ ? blocks_ + blockBytes_ : blocks_;
            *rearm = true;
        } else {
            const HRESULT hr = WriteBlock(index, current_);
            // A failed write leaves the block and its offset as they were, so the next entry tries
            // the same write again.
            if (FAILED(hr)) return hr;
            // The read block was loaded before this write and no longer matches the file.
            if (readFirst_ == index * entriesPerBlock_) readFirst_ = -1;
        }
        // Clearing keeps the bytes after the last entry zero in the file.
        std::memset(current_, 0, static_cast<std::size_t>(blockBytes_));
        writeOffset_ = 0;
        currentFirst_ = entriesWritten_;
    }
    for (std::int32_t c = 0; c < records_; ++c)
        StoreLe(current_ + writeOffset_ + 4 * c, accumulator_[static_cast<std::size_t>(c)]);
    writeOffset_ += entryBytes_;
    ++entriesWritten_;
    return S_OK;
}

// pwrite takes an explicit position, so writes and reads on the same descriptor do not disturb
// each other. Short writes continue where they stopped, and a write of zero bytes is a failure,
// which keeps the loop from spinning.
HRESULT CVUMeterHistoryRecorder::WriteBlock(std::int64_t index, const std::uint8_t* block) {
    const off_t offset = static_cast<off_t>(index) * blockBytes_;
    std::size_t done = 0;
    while (done < static_cast<std::size_t>(blockBytes_)) {
        const ssize_t n = pwrite(fd_, block + done, static_cast<std::size_t>(blockBytes_) - done,
                                 offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return E_FAIL;
        done += static_cast<std::size_t>(n);
    }
    return S_OK;
}

// Holds writeMutex_ through the write but lock_ only around the fields, so the producer can go on
// filling the other block. A second caller waits here, then finds nothing pending and returns
// S_FALSE.
HRESULT CVUMeterHistoryRecorder::FlushPending() {
    std::lock_guard write(writeMutex_);
    lock_.Enter();
    const std::uint8_t* block = pending_;
    const std::int64_t index = pendingIndex_;
    lock_.Leave();
    if (!block) return S_FALSE;
    // The producer does not touch a pending block, and Stop/Rewind wait for this write.
    const HRESULT hr = WriteBlock(index, block);
    lock_.Enter();
    pending_ = nullptr;  // a failed deferred write loses the block; its entries stay counted
    if (readFirst_ == index * entriesPerBlock_) readFirst_ = -1;
    lock_.Leave();
    return hr;
}

bool CVUMeterHistoryRecorder::HasPendingBlock() {
    lock_.Enter();
    const bool pending = pending_ != nullptr;
    lock_.Leave();
    return pending;
}

void CVUMeterHistoryRecorder::OnTimer(std::uint32_t timerId) {
    // A callback for a timer that was removed or replaced is ignored.
    if (timerId == 0 || timerId != timer_.load()) return;
    // Back to the idle period before writing, so the timer stays quiet until the next hand-off.
    GetScheduleThread().SetTimerPeriod(timerId, kIdlePeriodMs);
    FlushPending();
}

// Loads one block into the third buffer; the caller holds lock_. If the file ends early, the rest
// is filled with zeros. readFirst_ is set after the whole block has arrived.
HRESULT CVUMeterHistoryRecorder::ReadBlock(std::int64_t index) {
    std::uint8_t* block = blocks_ + 2 * static_cast<std::size_t>(blockBytes_);
    const off_t offset = static_cast<off_t>(index) * blockBytes_;
    std::size_t done = 0;
    while (done < static_cast<std::size_t>(blockBytes_)) {
        const ssize_t n = pread(fd_, block + done, static_cast<std::size_t>(blockBytes_) - done,
                                offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return E_ACCESSDENIED;
        if (n == 0) {
            std::memset(block + done, 0, static_cast<std::size_t>(blockBytes_) - done);
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    readFirst_ = index * entriesPerBlock_;
    return S_OK;
}

// Each pass finds the source of the next entry, copies the run it holds and moves on. An older
// entry takes two passes: one loads its block, the next copies from it. Entries lie in the buffer
// one after another, with their channels side by side.
HRESULT CVUMeterHistoryRecorder::Read(std::int64_t first, std::int32_t count, float* buffer, std::int32_t* read) {
    if (count < 0 || first < 0 || !buffer || !read) return E_INVALIDARG;
    lock_.Enter();
    *read = 0;
    HRESULT hr = S_OK;
    if (!recording_) {
        hr = S_FALSE;
    } else if (fd_ < 0 || first >= entriesWritten_) {
        hr = E_ACCESSDENIED;
    } else {
        // A request past the end is cut to what exists: entry 90, count 20 and 100 entries written
        // give 10.
        std::int64_t n = std::min<std::int64_t>(count, entriesWritten_ - first);
        while (n > 0 && SUCCEEDED(hr)) {
            const std::uint8_t* source = nullptr;
            std::int64_t offset = 0;
            if (first >= currentFirst_) {
                if (first >= std::min(currentFirst_ + entriesPerBlock_, entriesWritten_)) break;
                source = current_;
                offset = first - currentFirst_;
            } else if (readFirst_ >= 0 && readFirst_ <= first && first < readFirst_ + entriesPerBlock_) {
                source = blocks_ + 2 * static_cast<std::size_t>(blockBytes_);
                offset = first - readFirst_;
            } else if (pending_) {
                // The entry's block may still wait for its write.
                lock_.Leave();
                // lock_ had to be released first, since FlushPending takes writeMutex_ before
                // lock_. Everything may have changed meanwhile, so the pass starts over, and a
                // Stop in between ends the read.
                const HRESULT flushed = FlushPending();
                lock_.Enter();
                if (FAILED(flushed) || !recording_) hr = E_ACCESSDENIED;
                continue;
            } else {
                hr = ReadBlock(first / entriesPerBlock_);
                continue;
            }
            // The run ends at the request, the block or the last written entry, whichever comes
            // first.
            const std::int64_t k = std::min({n, entriesPerBlock_ - offset, entriesWritten_ - first});
            if (k <= 0) break;
            for (std::int64_t e = 0; e < k; ++e)
                for (std::int32_t c = 0; c < records_; ++c)
                    buffer[(*read + e) * records_ + c] = LoadLe(source + (offset + e) * entryBytes_ + 4 * c);
            first += k;
            n -= k;
            *read += static_cast<std::int32_t>(k);
        }
        if (SUCCEEDED(hr)) hr = *read == count ? S_OK : E_ACCESSDENIED;
    }
    lock_.Leave();
    return hr;
}
