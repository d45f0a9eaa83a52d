#include "audio/data/riff_wave_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// <fcntl.h> defines LOCK_WRITE, a flock() flag this file does not use, as a
// macro; dropped here so that it cannot rewrite the stream lock type of that
// name in sources compiled together with this one.
#undef LOCK_WRITE

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <system_error>
#include <thread>

#include "audio/data/aud_config.h"
#include "audio/data/aud_document.h"
#include "audio/data/disk_buffer_pool.h"
#include "audio/data/last_audio_error.h"
#include "foundation/text/path_utils.h"
#include "platform/system/sync.h"

using platform::media::GetLe16;
using platform::media::GetLe32;
using platform::media::PutLe16;
using platform::media::PutLe32;

namespace {

// Report codes of the wave files' failures.
constexpr HRESULT kReportMemory = static_cast<HRESULT>(0xC000010C);
constexpr HRESULT kReportFolder = static_cast<HRESULT>(0xC000010D);
constexpr HRESULT kReportCreate = static_cast<HRESULT>(0xC0000103);
constexpr HRESULT kReportSize = static_cast<HRESULT>(0xC0000107);
constexpr HRESULT kReportOpen = static_cast<HRESULT>(0xC0000102);
constexpr HRESULT kReportChunk = static_cast<HRESULT>(0xC000010A);
constexpr HRESULT kReportSeek = static_cast<HRESULT>(0xC0000105);
constexpr HRESULT kReportOther = static_cast<HRESULT>(0xC0000113);

// Room kept below the 4 GiB size fields for the tail padding and the loop
// metadata that Close adds behind the samples.
constexpr std::uint64_t kWaveTailReserve = 1u << 20;

// How long each side of a file's write-behind hand-over (StartWritingBehind)
// watches for the other before it sleeps.
constexpr std::chrono::microseconds kBehindSpin{100};

// A file writing behind reserves its blocks ahead of the writes while its
// thread has no half to write, a piece at a time so that a half handed over
// meanwhile waits for at most one piece: the writes then copy into blocks
// the file already has instead of allocating them one page at a time. The
// reservation stays this far ahead of the written samples; what lies
// beyond the file's end at Close is given back.
constexpr std::int64_t kBehindReservePiece = std::int64_t{256} << 10;
constexpr std::int64_t kBehindReserveAhead = std::int64_t{4} << 20;

constexpr std::size_t kRiffAcidBytes = 24;
constexpr std::size_t kRiffStrcHeadBytes = 28;
constexpr std::size_t kStrcEntryBytes = 32;

HRESULT WaveFail(HRESULT status) {
    if (FAILED(status)) {
        SetLastAudioError(status);
    }
    return status;
}

void WaveReport(HRESULT code, const std::u16string& text) {
    CAudDocument* doc = GetActiveAudioDocument();
    if (doc != nullptr && doc->GetErrorUI() != nullptr) {
        doc->GetErrorUI()->SetError(code, text.c_str(), nullptr);
    }
}

std::u16string WaveAscii(const char* text) {
    return platform::text::fromAnsi(text);
}

bool WaveIdIs(const unsigned char* p, const char* id) {
    return std::memcmp(p, id, 4) == 0;
}

bool WaveIsPrintableId(const unsigned char* p) {
    for (int i = 0; i < 4; ++i) {
        if (p[i] < 0x20 || p[i] > 0x7E) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Chunk walking over a file descriptor, every body bounded by its parent.
struct WaveChunkReader {
    int fd;
    std::int64_t fileSize;

    bool ReadExact(std::int64_t offset, void* out, std::size_t bytes) const {
        if (offset < 0 || offset + static_cast<std::int64_t>(bytes) > fileSize) {
            return false;
        }
        std::size_t done = 0;
        while (done < bytes) {
            const ssize_t n = ::pread(fd, static_cast<char*>(out) + done, bytes - done,
                                      static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
            if (n <= 0) {
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // The position of the chunk following a body of `size` bytes at `body`.
    // Odd bodies are followed by a pad byte; a file written without it is
    // recognised by an identifier standing right behind the body.
    std::int64_t Next(std::int64_t body, std::uint32_t size, std::int64_t end) const {
        const std::int64_t unpadded = body + size;
        if ((size & 1u) == 0) {
            return unpadded;
        }
        unsigned char id[4];
        if (unpadded + 8 <= end && ReadExact(unpadded, id, 4) && WaveIsPrintableId(id)) {
            return unpadded;
        }
        return unpadded + 1;
    }

    // Finds `id` from `pos` within [pos, end): the header position, body size.
    bool Find(const char* id, std::int64_t pos, std::int64_t end, std::int64_t* at,
              std::uint32_t* size) const {
        unsigned char header[8];
        while (pos >= 0 && pos + 8 <= end) {
            if (!ReadExact(pos, header, 8)) {
                return false;
            }
            const std::uint32_t length = GetLe32(header + 4);
            if (WaveIdIs(header, id)) {
                *at = pos;
                *size = length;
                return true;
            }
            pos = Next(pos + 8, length, end);
        }
        return false;
    }

    // Reads a whole body that must lie inside the parent.
    bool ReadBody(std::int64_t at, std::uint32_t size, std::int64_t end,
                  std::vector<unsigned char>& out, std::size_t minimum) const {
        if (at + 8 + static_cast<std::int64_t>(size) > end) {
            return false;
        }
        out.assign(std::max<std::size_t>(size, minimum), 0);
        return ReadExact(at + 8, out.data(), size);
    }
};

namespace {

std::string WaveOpenPath(const WCHAR* name) {
    return platform::text::toUtf8(std::u16string_view(name));
}

// Opens a wave file's path, which may come from a project or another
// program's file: only a regular file is opened. The open never waits (a
// named pipe would block until a writer came), and anything else (pipe,
// device, folder, socket) is closed again and refused. With O_CREAT the last
// component must not be a link, so a new file is never written through one
// into a place elsewhere; an existing regular file there is emptied.
int OpenRegularFile(const std::string& path, int flags) {
    const bool create = (flags & O_CREAT) != 0;
    flags = (flags & ~O_TRUNC) | O_NONBLOCK | O_CLOEXEC | (create ? O_NOFOLLOW : 0);
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const int status = ok ? ::fcntl(fd, F_GETFL) : -1;
    ok = status >= 0 && ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == 0;
    ok = ok && (!create || ::ftruncate(fd, 0) == 0);
    if (!ok) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool WaveIsAligned(std::int64_t offset, const void* buffer, std::size_t bytes) {
    const std::uint64_t unit = GetSystemPageSize();
    return offset % static_cast<std::int64_t>(unit) == 0 && bytes % unit == 0 &&
           reinterpret_cast<std::uintptr_t>(buffer) % unit == 0;
}

// Runs a transfer on a handle that bypasses the cache; transfers that are not
// aligned go through the cache for their duration.
template <class Transfer>
bool WaveTransfer(int fd, bool direct, std::int64_t offset, const void* buffer, std::size_t bytes,
                  Transfer transfer) {
    int flags = 0;
    const bool toggle = direct && !WaveIsAligned(offset, buffer, bytes);
    if (toggle) {
        flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_DIRECT) < 0) {
            return false;
        }
    }
    const bool ok = transfer();
    if (toggle) {
        ::fcntl(fd, F_SETFL, flags);
    }
    return ok;
}

}  // namespace

platform::RecursiveLock& WaveOpenLock() {
    static platform::RecursiveLock lock;
    return lock;
}

namespace {

struct WaveBehindSet {
    std::mutex lock;
    std::set<CRiffWaveFile*> files;
    std::atomic<std::int32_t> pending{0};
};

WaveBehindSet& WaveBehind() {
    static WaveBehindSet set;
    return set;
}

}  // namespace

platform::RecursiveLock& WaveFlushLock() {
    static platform::RecursiveLock lock;
    return lock;
}

std::int32_t GetPendingHalves() {
    return WaveBehind().pending.load();
}

std::int32_t GetWriteBehindFiles() {
    std::lock_guard<std::mutex> guard(WaveBehind().lock);
    return static_cast<std::int32_t>(WaveBehind().files.size());
}

HRESULT FlushPending() {
    platform::RecursiveLockGuard flush(WaveFlushLock());
    std::vector<CRiffWaveFile*> files;
    {
        std::lock_guard<std::mutex> guard(WaveBehind().lock);
        files.assign(WaveBehind().files.begin(), WaveBehind().files.end());
    }
    // A half that cannot be written stays waiting for the next flush, so a
    // file that keeps failing must not hold up the others' halves.
    bool failed = false;
    for (CRiffWaveFile* file : files) {
        if (file->GetPending() != 0 && !file->FlushHalf()) {
            failed = true;
        }
    }
    return failed ? WaveFail(WAVE_E_WRITE) : S_OK;
}

std::uint32_t GetSystemPageSize() {
    static const std::uint32_t page = static_cast<std::uint32_t>(::sysconf(_SC_PAGESIZE));
    return page;
}

std::uint32_t GetRecordBufferBytes() {
    const std::int32_t kb = std::max<std::int32_t>(GetAudConfig().diskRecBufSize, 1);
    return static_cast<std::uint32_t>(kb) * 2048u;
}

// The thread that writes a file's halves behind its producer. It copies
// each half into the file rather than have the producer store its frames
// straight into a shared mapping of the file: measured, a mapped window cost
// its thread more than the write it saves (every new page of the file is
// still allocated, and is also zeroed and entered in the page tables, and
// moving a window on unmaps the last one), and the producer's stores into
// those fresh pages were slower than into the write buffer it reuses.
// Writing the halves past the system cache (O_DIRECT on the file while the
// thread runs) was measured too and not kept: it cut the thread's system
// time by about three quarters, but a render took as long as before.
// The fields change under the lock; `half` and `quit` are also read without
// it while a side spins.
struct CRiffWaveFile::BehindWriter {
    std::mutex lock;
    std::condition_variable changed;  // a half handed over, written, or the end
    std::atomic<std::int32_t> half{0};  // the half held: 0 none, 1 the first, 2 the second
    std::atomic<bool> quit{false};
    bool lost = false;  // a half could not be written; none is written after it
    std::thread thread;
    // Used by the thread alone while it runs.
    bool reserving = true;  // false once the file system refused a reservation
    // The process's file size limit: a reservation past it would raise the
    // signal that ends the process before any write had crossed it.
    std::int64_t reserveCeiling = std::numeric_limits<std::int64_t>::max();

    // Before either side sleeps it watches for what it waits for a little
    // while: a hand-over between threads on cores of their own then costs
    // no wake-up, which on a busy or virtual machine can take longer than
    // converting a tenth of a half.
    template <class Ready>
    static void SpinUntil(Ready ready) {
        const auto until = std::chrono::steady_clock::now() + kBehindSpin;
        while (!ready()) {
            for (int i = 0; i < 64; ++i) {
#if defined(__x86_64__) || defined(__i386__)
                __builtin_ia32_pause();
#endif
                if (ready()) {
                    return;
                }
            }
            if (std::chrono::steady_clock::now() >= until) {
                return;
            }
        }
    }
    void SpinWhileHeld() {
        SpinUntil([this] { return half.load(std::memory_order_acquire) == 0; });
    }
};

CRiffWaveFile::CRiffWaveFile() : cacheKey_(NewDiskCacheFileKey()) {}

CRiffWaveFile::CRiffWaveFile(const WCHAR* name, std::int32_t mode, std::int32_t bytesPerFrame,
                             std::int32_t count)
    : cacheKey_(NewDiskCacheFileKey()) {
    Open(name, mode, bytesPerFrame, count);
}

CRiffWaveFile::~CRiffWaveFile() {
    Close();
    StopBehindWriter();
    if (handle_ >= 0) {
        GiveBackReserve();
        ::close(handle_);  // a failed close leaves the handle; it goes with the object
    }
}

HRESULT CRiffWaveFile::QueryInterface(REFIID riid, void** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    if (riid == IID_IUnknown || riid == platform::com::uuidof<IFile>()) {
        *out = static_cast<IFile*>(this);
        AddRef();
        return S_OK;
    }
    if (riid == platform::com::uuidof<IStreamingFile>()) {
        *out = static_cast<IStreamingFile*>(this);
        AddRef();
        return S_OK;
    }
    return WaveFail(E_NOINTERFACE);
}

ULONG CRiffWaveFile::AddRef() {
    return refCount_.fetch_add(1) + 1;
}

ULONG CRiffWaveFile::Release() {
    const ULONG left = refCount_.fetch_sub(1) - 1;
    if (left == 0) {
        delete this;
    }
    return left;
}

std::int32_t CRiffWaveFile::BlockAlign() const {
    return hasFormat_ ? format_.nBlockAlign : 0;
}

void CRiffWaveFile::FreeMetadata() {
    hasFormat_ = false;
    format_ = WAVEFORMATEX{};
    formatBytes_.clear();
    hasAcid_ = hasStrc_ = false;
    acid_.clear();
    strc_.clear();
}

HRESULT CRiffWaveFile::Open(const WCHAR* name, std::int32_t mode, std::int32_t bytesPerFrame,
                            std::int32_t count) {
    platform::RecursiveLockGuard guard(WaveOpenLock());
    return WaveFail(OpenLocked(name, mode, bytesPerFrame, count));
}

HRESULT CRiffWaveFile::OpenLocked(const WCHAR* name, std::int32_t mode,
                                  std::int32_t bytesPerFrame, std::int32_t count) {
    if (handle_ >= 0) {
        return E_FAIL;
    }
    if (name == nullptr || *name == 0) {
        return E_INVALIDARG;
    }
    const bool writing = (mode & (kWaveWrite | kWaveCreate)) != 0;
    if (writing ? GetAudConfig().writeCache != 0 : GetAudConfig().readCache != 0) {
        mode &= ~kWaveUnbuffered;
    }
    mode_ = mode;
    const std::uint32_t page = GetSystemPageSize();
    const std::string path = WaveOpenPath(name);
    const std::u16string wname(name);
    const std::int64_t preAllocated =
        static_cast<std::int64_t>(std::max(bytesPerFrame, 0)) * std::max(count, 0);
    broadcast_.reset();
    sampleBytes_ = 0;
    fill_ = 0;
    dataEnded_ = false;
    behindHalves_ = behindLost_ = behindLostShown_ = false;
    reservedEnd_ = 0;
    pages_.reset();
    if (writing) {
        pages_ = std::make_unique<CVirtualPages>(page);
        if (!pages_->SetBufSize(GetRecordBufferBytes())) {
            pages_.reset();
            char text[48];
            std::snprintf(text, sizeof text, "SetBufSize( %u )", GetRecordBufferBytes());
            WaveReport(kReportMemory, WaveAscii(text));
            return E_OUTOFMEMORY;
        }
        FreeMetadata();
    }
    headerOffset_ = 0;
    if ((mode & kWaveCreate) != 0) {
        const HRESULT hr = CreateNew(path, preAllocated);
        if (FAILED(hr)) {
            pages_.reset();
            return hr;
        }
    } else if ((mode & kWaveWrite) != 0) {
        const HRESULT hr = PrepareAppend(path, preAllocated);
        if (FAILED(hr)) {
            pages_.reset();
            return hr;
        }
    } else {
        FreeMetadata();
        const char* failedRecord = nullptr;
        const HRESULT hr = ReadHeader(path, count, &failedRecord);
        if (FAILED(hr)) {
            FreeMetadata();
            broadcast_.reset();
            if (hr == WAVE_E_CHUNK) {
                WaveReport(kReportChunk, wname);
            } else if (hr == WAVE_E_OPEN) {
                WaveReport(kReportOpen, wname);
            } else if (hr == WAVE_E_SEEK) {
                WaveReport(kReportSeek, wname);
            } else if (hr == E_OUTOFMEMORY) {
                WaveReport(kReportMemory, WaveAscii(failedRecord != nullptr ? failedRecord : ""));
            } else {
                char text[32];
                std::snprintf(text, sizeof text, "hr: %lu, File: ",
                              static_cast<unsigned long>(static_cast<std::uint32_t>(hr)));
                WaveReport(kReportOther, WaveAscii(text) + wname);
            }
            return hr;
        }
    }
    // Uncached reads bypass the system cache. Uncached writes pass through
    // it: each half starts on its way to the disk as soon as it is written
    // (the overlapped request of the double buffer: the writer fills the
    // other half meanwhile), and Close waits until everything is on the disk.
    // Waiting for the disk at every half instead made writing a file several
    // times slower than producing its samples. Cached writes are left to the
    // system's write-back (the samples already reach it in whole halves).
    int flags = writing ? O_RDWR : O_RDONLY;
    flags |= O_CLOEXEC;
    int fd = -1;
    direct_ = false;
    if ((mode & kWaveUnbuffered) != 0 && !writing) {
        fd = OpenRegularFile(path, flags | O_DIRECT);
        direct_ = fd >= 0;
    }
    if (fd < 0) {
        // A file system without uncached transfers (tmpfs) takes the same
        // aligned transfers through its cache.
        fd = OpenRegularFile(path, flags);
    }
    if (fd < 0) {
        pages_.reset();
        WaveReport(kReportOpen, wname);
        return WAVE_E_OPEN;
    }
    handle_ = fd;
    position_ = dataOffset_;
    return S_OK;
}

HRESULT CRiffWaveFile::CreateNew(const std::string& path, std::int64_t preAllocated) {
    const std::u16string wname = platform::text::fromUtf8(path);
    const std::int64_t header = GetSystemPageSize();
    dataOffset_ = header;
    dataSize_ = preAllocated;
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        const std::u16string folder = platform::text::fromUtf8(path.substr(0, slash));
        if (FAILED(CreateFolderPath(folder.c_str(), -1))) {
            WaveReport(kReportFolder, folder);
            return WAVE_E_OPEN;
        }
    }
    const int fd = OpenRegularFile(path, O_RDWR | O_CREAT);
    if (fd < 0) {
        WaveReport(kReportCreate, wname);
        return WAVE_E_OPEN;
    }
    const off_t length = static_cast<off_t>(header + preAllocated);
    bool ok = ::ftruncate(fd, length) == 0;
    if (ok && preAllocated > 0) {
        // Reserve the blocks so recording does not grow the file; a file
        // system that cannot reserve keeps the sparse length.
        const int rc = ::posix_fallocate(fd, 0, length);
        ok = rc == 0 || rc == EOPNOTSUPP || rc == EINVAL;
    }
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(path.c_str());
        WaveReport(kReportSize, wname);
        return WAVE_E_WRITE;
    }
    return S_OK;
}

HRESULT CRiffWaveFile::ReadHeader(const std::string& path, std::int64_t riffOffset,
                                  const char** failedRecord) {
    const int fd = OpenRegularFile(path, O_RDONLY);
    if (fd < 0) {
        return WAVE_E_OPEN;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return WAVE_E_OPEN;
    }
    WaveChunkReader reader{fd, static_cast<std::int64_t>(st.st_size)};
    HRESULT hr = S_OK;
    try {
        hr = [&]() -> HRESULT {
            if (riffOffset < 0 || riffOffset > reader.fileSize) {
                return WAVE_E_SEEK;
            }
            std::int64_t riff = 0;
            std::uint32_t riffSize = 0;
            unsigned char form[4];
            std::int64_t pos = riffOffset;
            for (;;) {
                if (!reader.Find("RIFF", pos, reader.fileSize, &riff, &riffSize)) {
                    return WAVE_E_CHUNK;
                }
                if (reader.ReadExact(riff + 8, form, 4) && WaveIdIs(form, "WAVE")) {
                    break;
                }
                pos = reader.Next(riff + 8, riffSize, reader.fileSize);
            }
            const std::int64_t end =
                std::min<std::int64_t>(riff + 8 + static_cast<std::int64_t>(riffSize),
                                       reader.fileSize);
            const std::int64_t wave = riff + 12;
            std::int64_t at = 0;
            std::uint32_t size = 0;
            std::vector<unsigned char> body;
            if (reader.Find("bext", wave, end, &at, &size)) {
                *failedRecord = "CBroadcastWave";
                if (!reader.ReadBody(at, size, end, body, 0)) {
                    return WAVE_E_CHUNK;
                }
                CBroadcastWave record;
                record.Assign(body.data(), static_cast<std::int64_t>(size));
                broadcast_ = std::make_unique<CBroadcastWave>(record);
            }
            *failedRecord = "WAVEFORMATEX";
            const HRESULT found = ReadFormatAndData(reader, wave, end, &at, &size);
            if (FAILED(found)) {
                return found;
            }
            const std::int64_t afterData = reader.Next(at + 8, size, end);
            hasAcid_ = reader.Find("acid", afterData, end, &at, &size);
            if (hasAcid_) {
                *failedRecord = "ACIDHEADERSIZE";
                if (!reader.ReadBody(at, size, end, acid_, kRiffAcidBytes)) {
                    return WAVE_E_CHUNK;
                }
                hasStrc_ = reader.Find("strc", reader.Next(at + 8, size, end), end, &at, &size);
                if (hasStrc_) {
                    *failedRecord = "ACIDSTRETCHHEADERSIZE";
                    if (!reader.ReadBody(at, size, end, strc_, kRiffStrcHeadBytes)) {
                        return WAVE_E_CHUNK;
                    }
                }
            }
            if (!hasAcid_ || GetLe32(acid_.data() + 12) == 0) {
                hasAcid_ = hasStrc_ = false;
                acid_.clear();
                strc_.clear();
            }
            return S_OK;
        }();
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    }
    ::close(fd);
    if (FAILED(hr)) {
        hasAcid_ = hasStrc_ = false;
        acid_.clear();
        strc_.clear();
    }
    return hr;
}

HRESULT CRiffWaveFile::ReadFormatAndData(const WaveChunkReader& reader, std::int64_t wave,
                                         std::int64_t end, std::int64_t* dataAt,
                                         std::uint32_t* dataChunkSize) {
    std::int64_t at = 0;
    std::uint32_t size = 0;
    std::vector<unsigned char> body;
    if (!reader.Find("fmt ", wave, end, &at, &size) ||
        !reader.ReadBody(at, size, end, body, platform::media::kWaveFormatExBytes)) {
        return WAVE_E_CHUNK;
    }
    WAVEFORMATEX format = platform::media::LoadWaveFormat(body.data());
    if (size < platform::media::kWaveFormatExBytes) {
        format.cbSize = 0;
    }
    if (format.nBlockAlign == 0 || format.nChannels == 0) {
        return WAVE_E_CHUNK;
    }
    if (!reader.Find("data", reader.Next(at + 8, size, end), end, &at, &size)) {
        return WAVE_E_CHUNK;
    }
    formatBytes_ = std::move(body);
    format_ = format;
    hasFormat_ = true;
    dataOffset_ = at + 8;
    // Data running past the end of the file is cut to it.
    dataSize_ = std::min<std::int64_t>(size, std::max<std::int64_t>(reader.fileSize - dataOffset_, 0));
    *dataAt = at;
    *dataChunkSize = size;
    return S_OK;
}

HRESULT CRiffWaveFile::PrepareAppend(const std::string& path, std::int64_t preAllocated) {
    const std::u16string wname = platform::text::fromUtf8(path);
    const int fd = OpenRegularFile(path, O_RDWR);
    if (fd < 0) {
        WaveReport(kReportOpen, wname);
        return WAVE_E_OPEN;
    }
    const std::int64_t header = GetSystemPageSize();
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    std::int64_t position = st.st_size;
    if (ok && position % header != 0) {
        // Fill up to the next page with a "PAD " chunk (behind the pad byte
        // when the file ends on an odd offset).
        const std::int64_t odd = position & 1;
        std::int64_t pad = header - position % header;
        if (pad < 8 + odd) {
            pad += header;
        }
        std::vector<unsigned char> fillBytes(static_cast<std::size_t>(pad), 0);
        std::memcpy(fillBytes.data() + odd, "PAD ", 4);
        PutLe32(fillBytes.data() + odd + 4, static_cast<std::uint32_t>(pad - 8 - odd));
        ok = ::pwrite(fd, fillBytes.data(), fillBytes.size(), static_cast<off_t>(position)) ==
             static_cast<ssize_t>(fillBytes.size());
        position += pad;
    }
    headerOffset_ = position;
    dataOffset_ = position + header;
    dataSize_ = preAllocated;
    ok = ok && ::ftruncate(fd, static_cast<off_t>(dataOffset_ + dataSize_)) == 0;
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        WaveReport(kReportSize, wname);
        return WAVE_E_WRITE;
    }
    return S_OK;
}

bool CRiffWaveFile::OpenEmbeddedWave(const WCHAR* name) {
    if (handle_ < 0 || name == nullptr || *name == 0) {
        return false;
    }
    const int fd = OpenRegularFile(WaveOpenPath(name), O_RDONLY);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    WaveChunkReader reader{fd, static_cast<std::int64_t>(st.st_size)};
    std::int64_t at = 0;
    std::uint32_t size = 0;
    unsigned char form[4];
    // The first wave, then its data chunk; the appended wave follows it.
    ok = ok && reader.Find("RIFF", 0, reader.fileSize, &at, &size) &&
         reader.ReadExact(at + 8, form, 4) && WaveIdIs(form, "WAVE") &&
         reader.Find("data", at + 12, reader.fileSize, &at, &size);
    std::int64_t pos = ok ? reader.Next(at + 8, size, reader.fileSize) : 0;
    std::int64_t list = 0;
    while (ok) {
        ok = reader.Find("LIST", pos, reader.fileSize, &list, &size);
        if (ok && reader.ReadExact(list + 8, form, 4) && WaveIdIs(form, "WAVE")) {
            break;
        }
        pos = reader.Next(list + 8, size, reader.fileSize);
    }
    if (ok) {
        const std::int64_t end =
            std::min<std::int64_t>(list + 8 + static_cast<std::int64_t>(size), reader.fileSize);
        // Keep the current wave when the appended one cannot be read.
        const auto savedFormat = format_;
        const auto savedBytes = formatBytes_;
        const std::int64_t savedOffset = dataOffset_;
        const std::int64_t savedSize = dataSize_;
        const bool savedHas = hasFormat_;
        ok = SUCCEEDED(ReadFormatAndData(reader, list + 12, end, &at, &size));
        if (ok) {
            headerOffset_ = list;
        } else {
            format_ = savedFormat;
            formatBytes_ = savedBytes;
            dataOffset_ = savedOffset;
            dataSize_ = savedSize;
            hasFormat_ = savedHas;
        }
    }
    ::close(fd);
    return ok;
}

bool CRiffWaveFile::WriteAt(std::int64_t offset, const void* buffer, std::size_t bytes) {
    const int fd = handle_;
    return WaveTransfer(fd, direct_, offset, buffer, bytes, [&] {
        std::size_t done = 0;
        while (done < bytes) {
            const ssize_t n =
                ::pwrite(fd, static_cast<const char*>(buffer) + done, bytes - done,
                         static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
            if (n <= 0) {
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
    });
}

bool CRiffWaveFile::ReadAt(std::int64_t offset, void* buffer, std::size_t bytes,
                           std::size_t* done) {
    platform::RecursiveLockGuard guard(FileIoLock());
    const int fd = handle_;
    *done = 0;
    return WaveTransfer(fd, direct_, offset, buffer, bytes, [&] {
        while (*done < bytes) {
            const ssize_t n = ::pread(fd, static_cast<char*>(buffer) + *done, bytes - *done,
                                      static_cast<off_t>(offset + static_cast<std::int64_t>(*done)));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                return false;
            }
            if (n == 0) {
                break;  // the end of the file
            }
            *done += static_cast<std::size_t>(n);
        }
        return true;
    });
}

std::size_t CRiffWaveFile::ReadThroughBounce(void* buffer, std::size_t bytes) {
    platform::RecursiveLockGuard guard(FileIoLock());
    const std::int64_t unit = GetDiskSectorSize();
    const std::int64_t slot = GetDiskSlotDataSize();
    auto* bounce = static_cast<unsigned char*>(GetDiskBounceBuffer());
    std::size_t count = 0;
    std::int64_t position = position_;
    while (count < bytes) {
        const std::int64_t aligned = position / unit * unit;
        const std::int64_t skip = position - aligned;
        const std::int64_t remaining = static_cast<std::int64_t>(bytes - count);
        const std::int64_t length =
            std::min<std::int64_t>((skip + remaining + unit - 1) / unit * unit, slot);
        std::size_t got = 0;
        if (skip >= slot || !ReadAt(aligned, bounce, static_cast<std::size_t>(length), &got) ||
            static_cast<std::int64_t>(got) <= skip) {
            break;
        }
        const std::size_t take = static_cast<std::size_t>(
            std::min<std::int64_t>(remaining, static_cast<std::int64_t>(got) - skip));
        std::memcpy(static_cast<unsigned char*>(buffer) + count, bounce + skip, take);
        count += take;
        position += static_cast<std::int64_t>(take);
    }
    return count;
}

int CRiffWaveFile::GetStreamHandle() {
    if (handle_ < 0) {
        return -1;
    }
    if (streamHandle_ < 0) {
        streamHandle_ = ::fcntl(handle_, F_DUPFD_CLOEXEC, 0);
    }
    return streamHandle_;
}

std::int32_t CRiffWaveFile::DeliverFrames(std::int32_t firstFrame, std::int32_t /*unused*/,
                                          WaveDeliverRequest* request,
                                          WaveDeliverCallback callback) {
    const std::int64_t align = BlockAlign();
    if (request == nullptr || callback == nullptr || align == 0) {
        return -1;
    }
    request->stream = this;
    request->delivered = 0;
    std::int64_t left = static_cast<std::int64_t>(request->requested) * align;
    std::int64_t position = dataOffset_ + static_cast<std::int64_t>(firstFrame) * align;
    const std::int64_t slotSize = GetDiskSlotDataSize();
    while (left > 0) {
        void* data = nullptr;
        std::int64_t slotOffset = 0;
        std::int32_t slotLength = 0;
        std::int64_t piece = 0;
        if (FindDiskCacheSlot(cacheKey_, static_cast<std::int32_t>(align), position, &data,
                              &slotOffset, &slotLength)) {
            piece = std::min<std::int64_t>(left, slotLength - (position - slotOffset));
            data = static_cast<unsigned char*>(data) + (position - slotOffset);
        } else {
            piece = slotSize > 0 ? std::min(left, slotSize) : left;
            data = nullptr;
        }
        std::int64_t frames = piece / align;
        if (frames <= 0) {
            // Less than a frame held: hand that frame on as not in memory.
            frames = 1;
            data = nullptr;
        }
        request->pieceFrames = static_cast<std::int32_t>(frames);
        request->pieceData = data;
        if (callback(request) < 0) {
            return -1;
        }
        left -= frames * align;
        position += frames * align;
        request->delivered += static_cast<std::int32_t>(frames);
    }
    return request->delivered;
}

const WAVEFORMATEX* CRiffWaveFile::GetFormat() {
    return hasFormat_ ? &format_ : nullptr;
}

HRESULT CRiffWaveFile::CopyFormat(void* buffer, std::int32_t size) {
    if (!hasFormat_ || buffer == nullptr || size < 0) {
        return WaveFail(E_FAIL);
    }
    std::size_t bytes = std::min<std::size_t>(static_cast<std::size_t>(size),
                                              format_.cbSize + platform::media::kWaveFormatExBytes);
    bytes = std::min(bytes, formatBytes_.size());
    std::memcpy(buffer, formatBytes_.data(), bytes);
    return S_OK;
}

HRESULT CRiffWaveFile::SetFormat(const WAVEFORMATEX* format) {
    if (hasFormat_ || mode_ == kWaveRead || format == nullptr || pages_ == nullptr ||
        handle_ < 0 || format->nBlockAlign == 0 || format->nChannels == 0) {
        return WaveFail(E_FAIL);
    }
    const bool extensible = format->wFormatTag == WAVE_FORMAT_EXTENSIBLE;
    formatBytes_.assign(platform::media::kWaveFormatExtensibleBytes, 0);
    if (extensible) {
        platform::media::StoreWaveFormatExtensible(
            *reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(format), formatBytes_.data());
    } else {
        platform::media::StoreWaveFormat(*format, formatBytes_.data());
    }
    format_ = *format;
    if (broadcast_) {
        broadcast_->SetCodingHistory(static_cast<std::int32_t>(format->nSamplesPerSec),
                                     format->wBitsPerSample, format->nChannels);
        broadcast_->StampDateTime();
    }
    const std::uint32_t header = GetSystemPageSize();
    // Each file composes its header in its own (still empty) write buffer.
    auto* page = static_cast<unsigned char*>(pages_->Data());
    std::memset(page, 0, header);
    std::memcpy(page, headerOffset_ > 0 ? "LIST" : "RIFF", 4);
    std::memcpy(page + 8, "WAVE", 4);
    std::uint32_t at = 12;
    if (broadcast_) {
        std::memcpy(page + at, "bext", 4);
        PutLe32(page + at + 4, CBroadcastWave::kBytes);
        std::memcpy(page + at + 8, broadcast_->Bytes(), CBroadcastWave::kBytes);
        at += 8 + CBroadcastWave::kBytes;
    }
    const std::uint32_t fmtBytes = extensible ? platform::media::kWaveFormatExtensibleBytes
                                              : platform::media::kWaveFormatExBytes;
    std::memcpy(page + at, "fmt ", 4);
    PutLe32(page + at + 4, fmtBytes);
    std::memcpy(page + at + 8, formatBytes_.data(), fmtBytes);
    at += 8 + fmtBytes;
    std::memcpy(page + at, "PAD ", 4);
    PutLe32(page + at + 4, header - at - 16);
    std::memcpy(page + header - 8, "data", 4);
    if (!WriteAt(headerOffset_, page, header)) {
        FreeMetadata();
        return WaveFail(WAVE_E_WRITE);
    }
    hasFormat_ = true;
    position_ = headerOffset_ + header;
    if (format->nChannels > 1) {
        // Whole pairs of pages, so that each half is whole pages.
        const std::uint64_t want =
            static_cast<std::uint64_t>(GetRecordBufferBytes()) * format->nChannels;
        const std::uint64_t unit = 2ull * header;
        if (!pages_->SetBufSize((want + unit - 1) / unit * unit)) {
            return WaveFail(E_OUTOFMEMORY);
        }
    } else if (pages_->Size() % (2ull * header) != 0) {
        if (!pages_->SetBufSize(pages_->Size() + header)) {
            return WaveFail(E_OUTOFMEMORY);
        }
    }
    return S_OK;
}

std::int32_t CRiffWaveFile::GetLength() {
    const std::int32_t align = BlockAlign();
    if (align == 0) {
        return -1;
    }
    return static_cast<std::int32_t>(dataSize_ / align);
}

std::int32_t CRiffWaveFile::Seek(std::int32_t frames, std::int32_t origin) {
    const std::int64_t align = BlockAlign();
    if (align == 0) {
        return -1;
    }
    if (behind_ != nullptr) {
        // The position belongs to the writing thread while it holds a half.
        WaitBehind();
    }
    if (HoldsCollectedSamples() && !WriteCollected()) {
        // The position moves away from samples that could not be written.
        EndDataAtPosition();
    }
    const std::int64_t bytes = static_cast<std::int64_t>(frames) * align;
    if (origin == 0) {
        position_ = dataOffset_ + bytes;
    } else if (origin == 1) {
        position_ += bytes;
    } else if (origin == 2) {
        position_ = dataOffset_ + dataSize_ - bytes;
    }
    if (position_ < dataOffset_) {
        return -1;
    }
    return static_cast<std::int32_t>((position_ - dataOffset_) / align);
}

std::int32_t CRiffWaveFile::Read(std::int32_t seekFrames, std::int32_t origin, void* buffer,
                                 std::int32_t frames) {
    if (handle_ < 0 || buffer == nullptr || frames <= 0 || Seek(seekFrames, origin) < 0) {
        return handle_ < 0 || BlockAlign() == 0 || position_ < dataOffset_ ? -1 : 0;
    }
    const std::int64_t align = BlockAlign();
    // Samples end where the data chunk ends, not at the metadata behind it.
    const std::int64_t available = std::max<std::int64_t>(dataOffset_ + dataSize_ - position_, 0);
    const std::int64_t want = std::min<std::int64_t>(frames * align, available / align * align);
    std::size_t done = 0;
    if ((mode_ & kWaveUnbuffered) != 0 && GetDiskBounceBuffer() != nullptr &&
        GetDiskSlotDataSize() > 0) {
        done = ReadThroughBounce(buffer, static_cast<std::size_t>(want));
    } else if (want > 0 && !ReadAt(position_, buffer, static_cast<std::size_t>(want), &done)) {
        // Without pool memory an uncached file is read through the cache.
        return 0;
    }
    position_ += static_cast<std::int64_t>(done);
    return static_cast<std::int32_t>(static_cast<std::int64_t>(done) / align);
}

std::int32_t CRiffWaveFile::Write(const void* buffer, std::int32_t frames) {
    if (behindHalves_) {
        const std::int32_t taken = WriteBehind(buffer, frames);
        if (taken > 0 && behind_ != nullptr && !WaitBehind()) {
            BehindLost();
            return Refused();
        }
        return taken;
    }
    const std::int64_t align = BlockAlign();
    if (handle_ < 0 || pages_ == nullptr || align == 0 || buffer == nullptr || frames <= 0 ||
        dataEnded_) {
        return 0;
    }
    // A write that would take the size fields past 4 GiB takes only what fits.
    const std::uint64_t room = SizeRoom();
    const std::size_t bytes = static_cast<std::size_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(frames) * align, room / align * align));
    const auto* in = static_cast<const unsigned char*>(buffer);
    std::size_t taken = 0;
    if ((mode_ & kWaveUnbuffered) == 0) {
        // Through the system cache: samples collect in the write buffer and
        // the file gets whole halves (runs of whole halves straight from the
        // caller), so small blocks cost a copy rather than a system call.
        // A refused half ends the samples in front of it, as below.
        auto* pages = static_cast<unsigned char*>(pages_->Data());
        const std::size_t half = pages_->Size() / 2;
        while (taken < bytes) {
            if (fill_ == 0 && bytes - taken >= half) {
                const std::size_t run = (bytes - taken) / half * half;
                if (!WriteAt(position_, in + taken, run)) {
                    EndDataAtPosition();
                    return 0;
                }
                position_ += static_cast<std::int64_t>(run);
                taken += run;
                continue;
            }
            const std::size_t part = std::min(bytes - taken, half - fill_);
            std::memcpy(pages + fill_, in + taken, part);
            fill_ += static_cast<std::uint32_t>(part);
            taken += part;
            if (fill_ == half && !CompleteFirstHalf()) {
                return 0;
            }
        }
    } else {
        auto* pages = static_cast<unsigned char*>(pages_->Data());
        const std::size_t half = pages_->Size() / 2;
        while (taken < bytes) {
            const std::size_t part = std::min(bytes - taken, half - fill_);
            std::memcpy(pages + fill_, in + taken, part);
            fill_ += static_cast<std::uint32_t>(part);
            taken += part;
            if (fill_ == half && !CompleteFirstHalf()) {
                return 0;
            }
        }
    }
    sampleBytes_ += taken;
    dataSize_ = std::max<std::int64_t>(dataSize_, static_cast<std::int64_t>(sampleBytes_));
    return static_cast<std::int32_t>(static_cast<std::int64_t>(taken) / align);
}

std::uint64_t CRiffWaveFile::SizeRoom() const {
    const std::uint64_t limit = 0xFFFFFFFFull - static_cast<std::uint64_t>(dataOffset_ -
                                                                          headerOffset_) -
                                kWaveTailReserve;
    return sampleBytes_ < limit ? limit - sampleBytes_ : 0;
}

bool CRiffWaveFile::CompleteFirstHalf() {
    const std::size_t half = pages_->Size() / 2;
    if ((mode_ & kWaveUnbuffered) == 0) {
        if (!WriteCollected()) {
            EndDataAtPosition();
            return false;
        }
        return true;
    }
    if (!WriteAt(position_, pages_->Data(), half)) {
        // The half is lost: the data ends where it would have started, and
        // nothing later may take its place.
        EndDataAtPosition();
        return false;
    }
    StartWriteBack(position_, half);
    position_ += static_cast<std::int64_t>(half);
    fill_ = 0;
    return true;
}

void* CRiffWaveFile::GetWriteSpace(std::int32_t* frames) {
    if (frames == nullptr) {
        return nullptr;
    }
    *frames = 0;
    const std::int64_t align = BlockAlign();
    if (handle_ < 0 || pages_ == nullptr || !hasFormat_ || align == 0 || dataEnded_ ||
        writeBehind_) {
        return nullptr;
    }
    if (BehindLost()) {
        return nullptr;
    }
    const std::uint64_t half = pages_->Size() / 2;
    // Writing behind, the half being filled may be the second.
    const std::uint64_t end = behindHalves_ && fill_ >= half ? 2 * half : half;
    const std::uint64_t room = std::min<std::uint64_t>(end - fill_, SizeRoom());
    const std::uint64_t fit = std::min<std::uint64_t>(room / static_cast<std::uint64_t>(align),
                                                      0x7FFFFFFF);
    if (fit == 0) {
        return nullptr;
    }
    *frames = static_cast<std::int32_t>(fit);
    return static_cast<unsigned char*>(pages_->Data()) + fill_;
}

std::int32_t CRiffWaveFile::CommitWriteSpace(std::int32_t frames) {
    std::int32_t room = 0;
    if (frames <= 0 || GetWriteSpace(&room) == nullptr) {
        return Refused();
    }
    frames = std::min(frames, room);
    const std::size_t bytes = static_cast<std::size_t>(frames) * static_cast<std::size_t>(BlockAlign());
    fill_ += static_cast<std::uint32_t>(bytes);
    const std::size_t half = pages_->Size() / 2;
    if (behindHalves_) {
        if ((fill_ == half || fill_ == 2 * half) && !CompleteBehindHalf()) {
            return Refused();
        }
    } else if (fill_ == half && !CompleteFirstHalf()) {
        return 0;
    }
    sampleBytes_ += bytes;
    dataSize_ = std::max<std::int64_t>(dataSize_, static_cast<std::int64_t>(sampleBytes_));
    return frames;
}

bool CRiffWaveFile::StartWritingBehind(std::size_t leastHalfBytes) {
    if (behind_ != nullptr) {
        return true;
    }
    if (handle_ < 0 || pages_ == nullptr || !hasFormat_ || writeBehind_ || dataEnded_ ||
        (mode_ & kWaveUnbuffered) == 0 || fill_ != 0 || behindHalves_) {
        return false;
    }
    // Larger halves mean fewer hand-overs, each of which may cost the two
    // threads a wake-up. When the larger buffer cannot be had the file keeps
    // the one it has.
    const std::size_t page = GetSystemPageSize();
    const std::size_t want = (leastHalfBytes + page - 1) / page * page * 2;
    if (pages_->Size() < want) {
        auto larger = std::make_unique<CVirtualPages>(page);
        if (larger->SetBufSize(want)) {
            pages_ = std::move(larger);
        }
    }
    behind_ = std::make_unique<BehindWriter>();
    rlimit size{};
    if (::getrlimit(RLIMIT_FSIZE, &size) == 0 && size.rlim_cur != RLIM_INFINITY &&
        size.rlim_cur < static_cast<rlim_t>(std::numeric_limits<std::int64_t>::max())) {
        behind_->reserveCeiling = static_cast<std::int64_t>(size.rlim_cur);
    }
    try {
        behind_->thread = std::thread([this] { RunBehindWriter(); });
    } catch (const std::system_error&) {
        behind_.reset();
        return false;
    }
    behindHalves_ = true;
    return true;
}

void CRiffWaveFile::RunBehindWriter() {
    // The thread owns `position_` while it runs; the producer reads it only
    // once a half was lost (the thread then writes nothing more) or after
    // the thread has ended.
    BehindWriter& w = *behind_;
    const std::size_t half = pages_->Size() / 2;
    auto* pages = static_cast<unsigned char*>(pages_->Data());
    const auto ready = [&w] {
        return w.half.load(std::memory_order_acquire) != 0 || w.quit.load(std::memory_order_acquire);
    };
    std::unique_lock<std::mutex> hold(w.lock);
    for (;;) {
        if (!ready()) {
            hold.unlock();
            while (!ready() && ReserveAhead()) {
            }
            BehindWriter::SpinUntil(ready);
            hold.lock();
        }
        w.changed.wait(hold, ready);
        const std::int32_t which = w.half.load(std::memory_order_relaxed);
        if (which == 0) {
            return;
        }
        bool written = !w.lost;
        hold.unlock();
        if (written) {
            written = WriteAt(position_, pages + (which == 2 ? half : 0), half);
            if (written) {
                StartWriteBack(position_, half);
                position_ += static_cast<std::int64_t>(half);
            }
        }
        hold.lock();
        w.lost = w.lost || !written;
        w.half.store(0, std::memory_order_release);
        w.changed.notify_all();
    }
}

bool CRiffWaveFile::ReserveAhead() {
    BehindWriter& w = *behind_;
    const std::int64_t from = std::max(reservedEnd_, position_);
    const std::int64_t limit = std::min(position_ + kBehindReserveAhead, w.reserveCeiling);
    if (!w.reserving || from >= limit) {
        return false;
    }
    const std::int64_t length = std::min(kBehindReservePiece, limit - from);
    // Counted before the call: a refused reservation may still have taken
    // some of the blocks, and Close gives those back too.
    reservedEnd_ = from + length;
    if (::fallocate(handle_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from),
                    static_cast<off_t>(length)) != 0) {
        // A file system that cannot reserve, or has no room left: the writes
        // allocate as they go, and report a shortage themselves.
        if (errno != EINTR) {
            w.reserving = false;
        }
        return false;
    }
    return true;
}

void CRiffWaveFile::GiveBackReserve() {
    if (reservedEnd_ <= 0 || handle_ < 0) {
        return;
    }
    struct stat st {};
    if (::fstat(handle_, &st) != 0) {
        return;
    }
    const std::int64_t end = static_cast<std::int64_t>(st.st_size);
    if (reservedEnd_ > end) {
        // Truncating to the length the file already has drops the blocks
        // behind its end (some file systems ignore a hole punched there);
        // the hole is for those that keep them through a truncation.
        const bool cut = ::ftruncate(handle_, static_cast<off_t>(end)) == 0;
        const bool punched =
            ::fallocate(handle_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                        static_cast<off_t>(end), static_cast<off_t>(reservedEnd_ - end)) == 0;
        if (!cut && !punched) {
            return;
        }
    }
    reservedEnd_ = 0;
}

bool CRiffWaveFile::HandOverHalf(std::int32_t which) {
    BehindWriter& w = *behind_;
    w.SpinWhileHeld();
    std::unique_lock<std::mutex> hold(w.lock);
    w.changed.wait(hold, [&w] { return w.half.load(std::memory_order_relaxed) == 0; });
    if (w.lost) {
        return false;
    }
    w.half.store(which, std::memory_order_release);
    w.changed.notify_all();
    return true;
}

bool CRiffWaveFile::WaitBehind() {
    BehindWriter& w = *behind_;
    w.SpinWhileHeld();
    std::unique_lock<std::mutex> hold(w.lock);
    w.changed.wait(hold, [&w] { return w.half.load(std::memory_order_relaxed) == 0; });
    return !w.lost;
}

void CRiffWaveFile::StopBehindWriter() {
    if (behind_ == nullptr) {
        return;
    }
    BehindWriter& w = *behind_;
    {
        std::lock_guard<std::mutex> hold(w.lock);
        w.quit.store(true, std::memory_order_release);
        w.changed.notify_all();
    }
    w.thread.join();
    if (w.lost && !behindLost_) {
        behindLost_ = true;
        EndDataAtPosition();
    }
    behind_.reset();
}

bool CRiffWaveFile::BehindLost() {
    if (behindLost_ || behind_ == nullptr) {
        return behindLost_;
    }
    {
        std::lock_guard<std::mutex> hold(behind_->lock);
        if (!behind_->lost) {
            return false;
        }
    }
    behindLost_ = true;
    EndDataAtPosition();
    return true;
}

std::int32_t CRiffWaveFile::Refused() {
    if (behindLost_) {
        behindLostShown_ = true;
    }
    return 0;
}

bool CRiffWaveFile::CompleteBehindHalf() {
    const std::size_t size = pages_->Size();
    const std::int32_t which = fill_ == size ? 2 : 1;
    if (fill_ == size) {
        fill_ = 0;
    }
    if (!HandOverHalf(which)) {
        // The half in front of this one is lost: this one goes with it.
        behindLost_ = true;
        EndDataAtPosition();
        return false;
    }
    return true;
}

std::int32_t CRiffWaveFile::WriteBehind(const void* buffer, std::int32_t frames) {
    if (!behindHalves_) {
        return Write(buffer, frames);
    }
    const std::int64_t align = BlockAlign();
    if (handle_ < 0 || pages_ == nullptr || align == 0 || buffer == nullptr || frames <= 0) {
        return 0;
    }
    if (BehindLost() || dataEnded_ || behind_ == nullptr) {
        return Refused();
    }
    const std::uint64_t room = SizeRoom();
    const std::size_t bytes = static_cast<std::size_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(frames) * align, room / align * align));
    const auto* in = static_cast<const unsigned char*>(buffer);
    auto* pages = static_cast<unsigned char*>(pages_->Data());
    const std::size_t half = pages_->Size() / 2;
    std::size_t taken = 0;
    while (taken < bytes) {
        const std::size_t end = fill_ < half ? half : 2 * half;
        const std::size_t part = std::min(bytes - taken, end - fill_);
        std::memcpy(pages + fill_, in + taken, part);
        fill_ += static_cast<std::uint32_t>(part);
        taken += part;
        if (fill_ == end && !CompleteBehindHalf()) {
            return Refused();
        }
    }
    sampleBytes_ += taken;
    dataSize_ = std::max<std::int64_t>(dataSize_, static_cast<std::int64_t>(sampleBytes_));
    return static_cast<std::int32_t>(static_cast<std::int64_t>(taken) / align);
}

bool CRiffWaveFile::FlushHalf() {
    // Runs under the flush lock. The writer leaves the waiting half alone
    // until it is released below, after its bytes reached the file. A half
    // whose write fails stays waiting at the same place: the next flush (or
    // the close) tries it again, and meanwhile the writer cannot complete
    // the other half, so no later frame can overtake it.
    const std::int32_t which = pending_.load(std::memory_order_acquire);
    if (which == 0) {
        return true;
    }
    const std::size_t half = pages_->Size() / 2;
    auto* pages = static_cast<unsigned char*>(pages_->Data());
    if (!WriteAt(position_, pages + (which == 2 ? half : 0), half)) {
        return false;
    }
    StartWriteBack(position_, half);
    position_ += static_cast<std::int64_t>(half);
    pending_.store(0, std::memory_order_release);
    WaveBehind().pending.fetch_sub(1);
    return true;
}

void CRiffWaveFile::StartWriteBack(std::int64_t offset, std::size_t bytes) {
    // Only starts the transfer; a failure shows at the sync of Close.
    if ((mode_ & kWaveUnbuffered) != 0 && !direct_) {
        ::sync_file_range(handle_, static_cast<off_t>(offset), static_cast<off_t>(bytes),
                          SYNC_FILE_RANGE_WRITE);
    }
}

bool CRiffWaveFile::WriteCollected() {
    if (fill_ == 0) {
        return true;
    }
    if (!WriteAt(position_, pages_->Data(), fill_)) {
        return false;
    }
    position_ += fill_;
    fill_ = 0;
    return true;
}

bool CRiffWaveFile::HoldsCollectedSamples() const {
    return pages_ != nullptr && (mode_ & kWaveUnbuffered) == 0 && fill_ > 0 && !dataEnded_;
}

void CRiffWaveFile::EndDataAtPosition() {
    // Whole frames only: a half boundary may split one.
    const std::int64_t align = std::max<std::int64_t>(BlockAlign(), 1);
    const std::int64_t kept = std::max<std::int64_t>(position_ - dataOffset_, 0) / align * align;
    sampleBytes_ = static_cast<std::uint64_t>(kept);
    dataSize_ = kept;
    position_ = dataOffset_ + kept;
    fill_ = 0;
    dataEnded_ = true;
}

void CRiffWaveFile::SetWriteBehind(bool on) {
    // Under the flush lock: a flush in progress never meets a file leaving.
    platform::RecursiveLockGuard flush(WaveFlushLock());
    std::lock_guard<std::mutex> guard(WaveBehind().lock);
    if (on) {
        WaveBehind().files.insert(this);
        // Only this file's own half leaves the count: the halves other files
        // have waiting must still be flushed.
        if (pending_.exchange(0) != 0) {
            WaveBehind().pending.fetch_sub(1);
        }
    } else {
        WaveBehind().files.erase(this);
    }
    writeBehind_ = on;
}

std::int32_t CRiffWaveFile::WriteDeferred(const void* buffer, std::int32_t frames) {
    const std::int64_t align = BlockAlign();
    if ((mode_ & kWaveUnbuffered) == 0 || !writeBehind_) {
        return Write(buffer, frames);
    }
    if (handle_ < 0 || pages_ == nullptr || align == 0 || buffer == nullptr || frames <= 0 ||
        dataEnded_) {
        return 0;
    }
    const std::size_t size = pages_->Size();
    const std::size_t half = size / 2;
    const std::size_t boundary = fill_ < half ? half : size;
    // Room up to (not onto) the end of the half after the one being filled
    // when no half waits; up to the end of this half when the other waits.
    const std::size_t room = pending_.load(std::memory_order_acquire) == 0
                                 ? boundary - fill_ + half - 1
                                 : boundary - fill_ - 1;
    const std::uint64_t limit = 0xFFFFFFFFull -
                                static_cast<std::uint64_t>(dataOffset_ - headerOffset_) -
                                kWaveTailReserve;
    const std::uint64_t sizeRoom = sampleBytes_ < limit ? limit - sampleBytes_ : 0;
    const std::size_t bytes = static_cast<std::size_t>(std::min<std::uint64_t>(
        {static_cast<std::uint64_t>(frames) * align, room, sizeRoom}) / align * align);
    const auto* in = static_cast<const unsigned char*>(buffer);
    auto* pages = static_cast<unsigned char*>(pages_->Data());
    std::size_t taken = 0;
    while (taken < bytes) {
        const std::size_t end = fill_ < half ? half : size;
        const std::size_t part = std::min(bytes - taken, end - fill_);
        std::memcpy(pages + fill_, in + taken, part);
        fill_ += static_cast<std::uint32_t>(part);
        taken += part;
        if (fill_ == end) {
            WaveBehind().pending.fetch_add(1);
            pending_.store(fill_ == half ? 1 : 2, std::memory_order_release);
            if (fill_ == size) {
                fill_ = 0;
            }
        }
    }
    sampleBytes_ += taken;
    dataSize_ = std::max<std::int64_t>(dataSize_, static_cast<std::int64_t>(sampleBytes_));
    return static_cast<std::int32_t>(static_cast<std::int64_t>(taken) / align);
}

HRESULT CRiffWaveFile::WriteTail(std::uint32_t tailStart, std::uint32_t tailBytes) {
    const std::uint32_t page = GetSystemPageSize();
    auto* pages = static_cast<unsigned char*>(pages_->Data());
    const std::uint32_t halfEnd = tailStart + static_cast<std::uint32_t>(pages_->Size() / 2);
    // Odd sample data is followed by its pad byte, then the "PAD " chunk.
    const std::uint32_t odd = static_cast<std::uint32_t>(sampleBytes_ & 1u);
    std::uint32_t pad = page - tailBytes % page;
    if (pad == page) {
        if (!WriteAt(position_, pages + tailStart, tailBytes)) {
            return WAVE_E_WRITE;
        }
        position_ += tailBytes;
        return S_OK;
    }
    const std::uint32_t need = 8 + odd;
    if (pad < need && tailStart + tailBytes + pad + page <= halfEnd) {
        pad += page;
    }
    unsigned char* gap = pages + tailStart + tailBytes;
    std::memset(gap, 0, pad);
    unsigned char header[8];
    std::memcpy(header, "PAD ", 4);
    if (pad >= need) {
        PutLe32(header + 4, pad - need);
        std::memcpy(gap + odd, header, 8);
        if (!WriteAt(position_, pages + tailStart, tailBytes + pad)) {
            return WAVE_E_WRITE;
        }
        position_ += tailBytes + pad;
        return S_OK;
    }
    // No page of the half is left: the header runs over into one more page.
    PutLe32(header + 4, pad + page - need);
    const std::uint32_t first = pad - odd;
    std::memcpy(gap + odd, header, first);
    CVirtualPages extra(page);
    if (!extra.SetBufSize(page)) {
        return WAVE_E_WRITE;
    }
    auto* more = static_cast<unsigned char*>(extra.Data());
    std::memset(more, 0, page);
    std::memcpy(more, header + first, 8 - first);
    if (!WriteAt(position_, pages + tailStart, tailBytes + pad) ||
        !WriteAt(position_ + tailBytes + pad, more, page)) {
        return WAVE_E_WRITE;
    }
    position_ += tailBytes + pad + page;
    return S_OK;
}

HRESULT CRiffWaveFile::CloseWriting() {
    std::uint32_t tailStart = 0;
    if (behindHalves_) {
        // The last half handed over is written first. A lost half no call
        // has reported yet fails this close; the next makes a valid file of
        // what reached the disk.
        StopBehindWriter();
        if (behindLost_ && !behindLostShown_) {
            behindLostShown_ = true;
            return WAVE_E_WRITE;
        }
        tailStart = fill_ >= pages_->Size() / 2 ? static_cast<std::uint32_t>(pages_->Size() / 2)
                                                : 0;
    }
    if (writeBehind_) {
        platform::RecursiveLockGuard flush(WaveFlushLock());
        // A last try for a half that failed before; when it fails again the
        // file ends in front of it, and the tail behind it is dropped with
        // it rather than written in its place. The close goes on.
        if (!FlushHalf()) {
            pending_.store(0, std::memory_order_release);
            WaveBehind().pending.fetch_sub(1);
            EndDataAtPosition();
        }
        tailStart = fill_ >= pages_->Size() / 2 ? static_cast<std::uint32_t>(pages_->Size() / 2)
                                                : 0;
    }
    // A cached file's last samples go out as they are, with no tail chunk.
    // When they cannot, the samples end in front of them: this close fails,
    // and the next one makes a valid file of what reached the disk.
    if (HoldsCollectedSamples() && !WriteCollected()) {
        EndDataAtPosition();
        return WAVE_E_WRITE;
    }
    if (!dataEnded_ && fill_ > tailStart) {
        const HRESULT hr = WriteTail(tailStart, fill_ - tailStart);
        if (FAILED(hr)) {
            return hr;
        }
        fill_ = 0;
    }
    std::int64_t end = position_;
    if (hasAcid_ && !acid_.empty() && hasFormat_) {
        std::vector<unsigned char> block;
        // Buffered odd data has no tail chunk: the pad byte comes first.
        if ((end - dataOffset_) % 2 != 0) {
            block.push_back(0);
        }
        const auto append = [&block](const char* id, const std::vector<unsigned char>& body) {
            const std::size_t at = block.size();
            block.resize(at + 8 + body.size() + (body.size() & 1u), 0);
            std::memcpy(block.data() + at, id, 4);
            PutLe32(block.data() + at + 4, static_cast<std::uint32_t>(body.size()));
            std::memcpy(block.data() + at + 8, body.data(), body.size());
        };
        append("acid", acid_);
        if (!strc_.empty()) {
            append("strc", strc_);
        }
        if (!WriteAt(end, block.data(), block.size())) {
            return WAVE_E_WRITE;
        }
        end += static_cast<std::int64_t>(block.size());
    }
    if (hasFormat_) {
        const std::uint32_t page = GetSystemPageSize();
        auto* first = static_cast<unsigned char*>(pages_->Data());
        std::size_t done = 0;
        if (!ReadAt(headerOffset_, first, page, &done) || done != page) {
            return WAVE_E_HEADER;
        }
        PutLe32(first + 4, static_cast<std::uint32_t>(end - headerOffset_ - 8));
        PutLe32(first + (dataOffset_ - headerOffset_ - 4),
                static_cast<std::uint32_t>(sampleBytes_));
        if (!WriteAt(headerOffset_, first, page)) {
            return WAVE_E_HEADER;
        }
        if (headerOffset_ > 0) {
            // The appended wave lies inside the file's first chunk.
            headerOffset_ = 0;
            if (!ReadAt(0, first, page, &done) || done < 8) {
                return WAVE_E_HEADER;
            }
            PutLe32(first + 4, static_cast<std::uint32_t>(end - 8));
            if (!WriteAt(0, first, done)) {
                return WAVE_E_HEADER;
            }
        }
    }
    // Blocks reserved behind the end of the file are not kept.
    GiveBackReserve();
    // An uncached file's samples and header are on the disk before Close
    // succeeds. A file system that cannot sync this file (EINVAL) has
    // nothing to wait for.
    if ((mode_ & kWaveUnbuffered) != 0 && ::fdatasync(handle_) != 0 && errno != EINVAL) {
        return WAVE_E_WRITE;
    }
    pages_.reset();
    fill_ = 0;
    behindHalves_ = false;
    return S_OK;
}

HRESULT CRiffWaveFile::Close() {
    if (handle_ < 0) {
        return S_OK;
    }
    if (pages_ != nullptr) {
        const HRESULT hr = CloseWriting();
        if (FAILED(hr)) {
            return WaveFail(hr);
        }
    }
    if (writeBehind_) {
        SetWriteBehind(false);
    }
    if (streamHandle_ >= 0) {
        ::close(streamHandle_);
        streamHandle_ = -1;
    }
    ::close(handle_);
    handle_ = -1;
    direct_ = false;
    return S_OK;
}

HRESULT CRiffWaveFile::CopyLoopRecord(const std::vector<unsigned char>& record, void* buffer,
                                      std::int32_t size) {
    // Both records answer to the acid flag: the strc record never stands alone.
    if (!hasAcid_) {
        return S_OK;
    }
    if (record.empty() || buffer == nullptr) {
        return WaveFail(E_FAIL);
    }
    std::memcpy(buffer, record.data(), std::min<std::size_t>(std::max(size, 0), record.size()));
    return S_OK;
}

HRESULT CRiffWaveFile::GetAcid(void* buffer, std::int32_t size) {
    return CopyLoopRecord(acid_, buffer, size);
}

HRESULT CRiffWaveFile::GetStrc(void* buffer, std::int32_t size) {
    return CopyLoopRecord(strc_, buffer, size);
}

HRESULT CRiffWaveFile::SetBroadcastWave(const CBroadcastWave* record) {
    if (record == nullptr) {
        broadcast_.reset();
        return S_OK;
    }
    broadcast_ = std::make_unique<CBroadcastWave>(*record);
    return S_OK;
}

HRESULT CRiffWaveFile::SetLoopInfo(bool stretch, bool loop, bool rootSet, std::uint32_t beats,
                                   std::int32_t key, const std::vector<std::int32_t>* slices) {
    if (slices == nullptr) {
        hasAcid_ = hasStrc_ = false;
        acid_.clear();
        strc_.clear();
        return S_OK;
    }
    acid_.assign(kRiffAcidBytes, 0);
    std::uint8_t flags = loop ? 0 : (stretch ? 0x04 : 0x01);
    if (rootSet) {
        flags |= 0x02;
    }
    acid_[0] = flags;
    acid_[4] = static_cast<unsigned char>(key < 3 ? key + 9 : key - 3);
    PutLe16(acid_.data() + 6, 0x8000);
    PutLe32(acid_.data() + 12, beats);
    PutLe16(acid_.data() + 16, 4);
    PutLe16(acid_.data() + 18, 4);
    float tempo = 0.0f;
    const std::int32_t length = GetLength();
    if (length > 0 && hasFormat_ && format_.nSamplesPerSec > 0) {
        const double minutes = static_cast<double>(length) / format_.nSamplesPerSec / 60.0;
        tempo = static_cast<float>(beats / minutes);
    }
    std::uint32_t tempoBits = 0;
    std::memcpy(&tempoBits, &tempo, 4);
    PutLe32(acid_.data() + 20, tempoBits);

    const std::uint32_t entries = static_cast<std::uint32_t>(slices->size()) + 1;
    strc_.assign(kRiffStrcHeadBytes + kStrcEntryBytes * entries, 0);
    const std::uint32_t head[7] = {28, entries, 0x41, 5, 1, 0, 0};
    for (int i = 0; i < 7; ++i) {
        PutLe32(strc_.data() + 4 * i, head[i]);
    }
    for (std::uint32_t e = 0; e < entries; ++e) {
        unsigned char* entry = strc_.data() + kRiffStrcHeadBytes + kStrcEntryBytes * e;
        const std::uint32_t p = e == 0 ? 0 : static_cast<std::uint32_t>((*slices)[e - 1]);
        const std::uint32_t words[8] = {e == 0 ? 2u : 0u, 0x014CB424, p, 0, p, 0, 0, 47};
        for (int i = 0; i < 8; ++i) {
            PutLe32(entry + 4 * i, words[i]);
        }
    }
    hasAcid_ = hasStrc_ = true;
    return S_OK;
}
