/*
 * Implements IStream over a POSIX file descriptor. CreateFileStream translates the mode, opens the
 * file and hands the descriptor to a stream. Each stream keeps its own position and passes it to
 * pread and pwrite, so the descriptor's own offset is never used. Clones share the open file but
 * not the position, and the descriptor is closed when the last of them is gone. System errors are
 * turned into storage results in one place.
 */
#include "platform/com/file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <memory>
#include <mutex>

#include "platform/com/stream_support.h"

namespace platform::com {
namespace {

using stream_support::copyStream;
using stream_support::fillStat;
using stream_support::seekTarget;

// The fallback is the caller's, so an unlisted error is reported as a failure of the operation
// tried, such as STG_E_READFAULT from Read.
HRESULT errnoToHresult(int err, HRESULT fallback) {
    switch (err) {
        case ENOENT:
            return STG_E_FILENOTFOUND;
        case ENOTDIR:
        case ENAMETOOLONG:
            return STG_E_PATHNOTFOUND;
        case EACCES:
        case EPERM:
        case EROFS:
        // Reading a descriptor opened for writing, or the reverse, fails with EBADF, so it counts
        // as denied access.
        case EBADF:
        case EISDIR:
            return STG_E_ACCESSDENIED;
        case EMFILE:
        case ENFILE:
            return STG_E_TOOMANYOPENFILES;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return STG_E_MEDIUMFULL;
        case ENOMEM:
            return E_OUTOFMEMORY;
        case EINVAL:
            return STG_E_INVALIDPARAMETER;
        default:
            return fallback;
    }
}

// Shared by a stream and its clones. Nothing in it changes once CreateFileStream has built the
// stream, so it is read without a lock.
struct OpenFile {
    int fd = -1;
    std::u16string name;
    DWORD mode = 0;
    ~OpenFile() {
        if (fd >= 0)
            ::close(fd);
    }
};

class FileStream final : public ComObject<FileStream, IStream> {
public:
    FileStream(std::shared_ptr<OpenFile> file, std::uint64_t pos)
        : file_(std::move(file)), pos_(pos) {}

    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        if (pcbRead)
            *pcbRead = 0;
        if (!pv && cb)
            return STG_E_INVALIDPOINTER;
        std::lock_guard g(lock_);
        ULONG done = 0;
        HRESULT hr = S_OK;
        // Repeats until the request is filled or the file ends. With 10 bytes left and cb 20, one
        // pass reads 10, the next reads 0, and the result is S_OK with a count of 10, so callers
        // must check the count.
        while (done < cb) {
            if (pos_ > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
                break;
            const ssize_t n = ::pread(file_->fd, static_cast<char*>(pv) + done, cb - done,
                                      static_cast<off_t>(pos_));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                // Bytes read before the error stay counted, and the position has moved past them.
                hr = errnoToHresult(errno, STG_E_READFAULT);
                break;
            }
            if (n == 0)
                break;
            done += static_cast<ULONG>(n);
            pos_ += static_cast<std::uint64_t>(n);
        }
        if (pcbRead)
            *pcbRead = done;
        return hr;
    }

    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
        if (pcbWritten)
            *pcbWritten = 0;
        if (!pv && cb)
            return STG_E_INVALIDPOINTER;
        std::lock_guard g(lock_);
        ULONG done = 0;
        HRESULT hr = S_OK;
        while (done < cb) {
            // Keeps the position plus the rest of the request within off_t, so the cast below
            // cannot turn negative.
            if (pos_ > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max() - cb)) {
                hr = STG_E_MEDIUMFULL;
                break;
            }
            const ssize_t n = ::pwrite(file_->fd, static_cast<const char*>(pv) + done, cb - done,
                                       static_cast<off_t>(pos_));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                hr = errnoToHresult(errno, STG_E_WRITEFAULT);
                // EINVAL here comes from the write itself, not from an argument of the caller, so
                // it is reported as a write fault.
                if (hr == STG_E_INVALIDPARAMETER)
                    hr = STG_E_WRITEFAULT;
                break;
            }
            if (n == 0) {
                // No progress and no error: treat as a full medium rather
                // than loop or claim success.
                hr = STG_E_MEDIUMFULL;
                break;
            }
            done += static_cast<ULONG>(n);
            pos_ += static_cast<std::uint64_t>(n);
        }
        if (pcbWritten)
            *pcbWritten = done;
        return hr;
    }

    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPos) override {
        std::lock_guard g(lock_);
        std::uint64_t size = 0;
        // The size matters to this origin alone; the others avoid the fstat and its possible
        // failure.
        if (origin == STREAM_SEEK_END) {
            HRESULT hr = fileSize(&size);
            if (FAILED(hr))
                return hr;
        }
        std::uint64_t target;
        // A refused move leaves the position as it was. The upper bound is what lets Read and
        // Write cast the position to off_t.
        if (!seekTarget(pos_, size, move.QuadPart, origin, &target) ||
            target > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
            return STG_E_INVALIDFUNCTION;
        }
        pos_ = target;
        if (newPos)
            newPos->QuadPart = pos_;
        return S_OK;
    }

    // The position is not moved. At position 100, shrinking to 40 makes the next read return 0
    // bytes, while a write of 10 bytes makes the file 110 long with zeros from 40 to 99.
    HRESULT SetSize(ULARGE_INTEGER newSize) override {
        if (newSize.QuadPart > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
            return STG_E_MEDIUMFULL;
        }
        std::lock_guard g(lock_);
        while (::ftruncate(file_->fd, static_cast<off_t>(newSize.QuadPart)) != 0) {
            if (errno == EINTR)
                continue;
            return errnoToHresult(errno, STG_E_WRITEFAULT);
        }
        return S_OK;
    }

    HRESULT CopyTo(IStream* to, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                   ULARGE_INTEGER* pcbWritten) override {
        if (pcbRead)
            pcbRead->QuadPart = 0;
        if (pcbWritten)
            pcbWritten->QuadPart = 0;
        if (!to)
            return STG_E_INVALIDPOINTER;
        // Called without lock_, because the mutex is not recursive and a Read or Seek on this
        // stream during the copy takes it.
        return copyStream(this, to, cb.QuadPart, pcbRead, pcbWritten);
    }

    // Commit makes what was written durable.
    HRESULT Commit(DWORD) override {
        // fdatasync gives EINVAL or EROFS for files that do not support syncing, such as pipes;
        // there is nothing to make durable, so that counts as success.
        if (::fdatasync(file_->fd) != 0 && errno != EINVAL && errno != EROFS) {
            return errnoToHresult(errno, STG_E_WRITEFAULT);
        }
        return S_OK;
    }
    // Writes go straight to the file, so no pending changes exist to discard.
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }

    HRESULT Stat(STATSTG* st, DWORD flags) override {
        if (!st)
            return STG_E_INVALIDPOINTER;
        std::uint64_t size = 0;
        // Asked of the system each time, so growth through a clone or another process shows up.
        HRESULT hr = fileSize(&size);
        if (FAILED(hr))
            return hr;
        return fillStat(st, flags, size, file_->mode, &file_->name);
    }

    HRESULT Clone(IStream** out) override {
        if (!out)
            return STG_E_INVALIDPOINTER;
        std::uint64_t pos;
        {
            // The lock covers just the copy of the position; from then on the two streams move
            // independently.
            std::lock_guard g(lock_);
            pos = pos_;
        }
        return CreateComObject<FileStream>(nullptr, uuidof<IStream>(), ppvArg(out), file_, pos);
    }

private:
    // Must not take lock_: Seek calls it with the lock held, Stat without.
    HRESULT fileSize(std::uint64_t* size) {
        struct stat st {};
        if (::fstat(file_->fd, &st) != 0)
            return errnoToHresult(errno, STG_E_SEEKERROR);
        *size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
        return S_OK;
    }

    std::shared_ptr<OpenFile> file_;
    // Guards pos_ and keeps a transfer and its position update together. Each clone has its own,
    // so it does not order writes between clones.
    std::mutex lock_;
    std::uint64_t pos_;
};

}  // namespace

HRESULT CreateFileStream(const std::filesystem::path& path, DWORD grfMode, IStream** ppstm) {
    if (!ppstm)
        return E_POINTER;
    *ppstm = nullptr;
    int flags = O_CLOEXEC;
    // The low two bits hold the access mode; the value 3 names none and is refused.
    switch (grfMode & 3) {
        case STGM_READ:
            flags |= O_RDONLY;
            break;
        case STGM_WRITE:
            flags |= O_WRONLY;
            break;
        case STGM_READWRITE:
            flags |= O_RDWR;
            break;
        default:
            return STG_E_INVALIDFLAG;
    }
    if (grfMode & STGM_CREATE) {
        // Creating also empties an existing file, which needs write access.
        if ((grfMode & 3) == STGM_READ)
            return STG_E_INVALIDFLAG;
        flags |= O_CREAT | O_TRUNC;
    }
    std::shared_ptr<OpenFile> file;
    try {
        // Made before the open so the descriptor has an owner at once, and each later return
        // closes it.
        file = std::make_shared<OpenFile>();
        file->name = path.u16string();
    } catch (const std::exception&) {
        return E_OUTOFMEMORY;
    }
    file->mode = grfMode;
    do {
        file->fd = ::open(path.c_str(), flags, 0666);
    } while (file->fd < 0 && errno == EINTR);
    if (file->fd < 0)
        return errnoToHresult(errno, STG_E_FILENOTFOUND);
    struct stat st {};
    // A directory can be opened for reading without error, so it has to be turned away here.
    if (::fstat(file->fd, &st) == 0 && S_ISDIR(st.st_mode))
        return STG_E_ACCESSDENIED;
    return CreateComObject<FileStream>(nullptr, uuidof<IStream>(), ppvArg(ppstm), std::move(file),
                                       std::uint64_t{0});
}

}  // namespace platform::com
