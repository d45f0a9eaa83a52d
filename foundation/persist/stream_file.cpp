/*
 * Wraps a POSIX file descriptor and turns partial or interrupted system calls into whole transfers
 * with a status. Read, Write, ReadAt and WriteAt each supply only the system call as a lambda,
 * while ReadAll and WriteAll hold the shared loop. The first two move the descriptor's own offset;
 * the other two carry their position with them and leave it alone. Open and Close first let a
 * subclass hand over what it holds, through ReleaseHeld.
 */
#include "foundation/persist/stream_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// A used-up quota (EDQUOT) counts as a full disk, since the remedy for the user is the same: make
// room.
CStreamFile::Status StatusOf(int error) {
    return error == ENOSPC || error == EDQUOT ? CStreamFile::Status::kDiskFull
                                              : CStreamFile::Status::kError;
}

// Repeats `call` (bytes, count, bytes done so far) until cb bytes came or
// the file ended, retrying interrupted calls.
template <class Call>
CStreamFile::Status ReadAll(Call call, char* p, std::uint32_t cb, std::uint32_t* got) {
    *got = 0;
    while (*got < cb) {
        // The third argument is the count done so far. Positional calls add it to their start;
        // plain read ignores it because the kernel has already moved the offset.
        const ssize_t n = call(p + *got, cb - *got, *got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return CStreamFile::Status::kError;
        }
        // Zero means the end of the file: the status stays kOk and only *got shows that less came
        // than was asked for.
        if (n == 0)
            break;
        *got += static_cast<std::uint32_t>(n);
    }
    return CStreamFile::Status::kOk;
}

// Repeats `call` until all cb bytes are written, retrying interrupted calls;
// a failure tells a full disk from other errors.
template <class Call>
CStreamFile::Status WriteAll(Call call, const char* p, std::uint32_t cb, std::uint32_t* put) {
    *put = 0;
    while (*put < cb) {
        const ssize_t n = call(p + *put, cb - *put, *put);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return StatusOf(errno);
        }
        *put += static_cast<std::uint32_t>(n);
    }
    return CStreamFile::Status::kOk;
}

}  // namespace

CStreamFile::~CStreamFile() {
    Close();
}

bool CStreamFile::Open(const std::filesystem::path& path, Mode mode) {
    // Has to come before m_fd is replaced, so that bytes held for the old file still reach it.
    Close();
    // O_CLOEXEC keeps the descriptor from being inherited by programs this process starts.
    int flags = O_CLOEXEC;
    switch (mode) {
        case Mode::kRead:
            flags |= O_RDONLY;
            break;
        case Mode::kCreate:
            flags |= O_RDWR | O_CREAT | O_TRUNC;
            break;
        case Mode::kReadWrite:
            flags |= O_RDWR;
            break;
        case Mode::kCreateNew:
            flags |= O_RDWR | O_CREAT | O_EXCL;
            break;
    }
    // The process's umask takes permissions away from 0666. On failure m_fd is negative and m_path
    // still names the last file that was opened.
    m_fd = ::open(path.c_str(), flags, 0666);
    if (m_fd < 0)
        return false;
    m_path = path;
    return true;
}

CStreamFile::Status CStreamFile::Close() {
    // Runs while m_fd is still valid, as a subclass may write its pending bytes here. It is called
    // even when no file is open.
    const Status held = ReleaseHeld();
    if (m_fd < 0)
        return held;
    const int rc = ::close(m_fd);
    // Forgotten whatever close returned: Linux releases the number even on an error, and a second
    // close could hit a file opened since.
    m_fd = -1;
    // Lost held bytes came first, so their status wins over that of the close itself.
    if (held != Status::kOk)
        return held;
    return rc == 0 ? Status::kOk : StatusOf(errno);
}

CStreamFile::Status CStreamFile::Read(void* pv, std::uint32_t cb, std::uint32_t* got) {
    const auto call = [this](char* p, std::uint32_t n, std::uint32_t) { return ::read(m_fd, p, n); };
    return ReadAll(call, static_cast<char*>(pv), cb, got);
}

CStreamFile::Status CStreamFile::Write(const void* pv, std::uint32_t cb, std::uint32_t* put) {
    const auto call = [this](const char* p, std::uint32_t n, std::uint32_t) { return ::write(m_fd, p, n); };
    return WriteAll(call, static_cast<const char*>(pv), cb, put);
}

CStreamFile::Status CStreamFile::ReadAt(std::uint64_t position, void* pv, std::uint32_t cb,
                                        std::uint32_t* got) {
    // After a partial transfer the next call continues behind it: from position 1000 with 300
    // bytes done, it reads at 1300.
    const auto call = [this, position](char* p, std::uint32_t n, std::uint32_t done) {
        return ::pread(m_fd, p, n, static_cast<off_t>(position + done));
    };
    return ReadAll(call, static_cast<char*>(pv), cb, got);
}

CStreamFile::Status CStreamFile::WriteAt(std::uint64_t position, const void* pv, std::uint32_t cb,
                                         std::uint32_t* put) {
    const auto call = [this, position](const char* p, std::uint32_t n, std::uint32_t done) {
        return ::pwrite(m_fd, p, n, static_cast<off_t>(position + done));
    };
    return WriteAll(call, static_cast<const char*>(pv), cb, put);
}

CStreamFile::Status CStreamFile::Seek(std::int64_t offset, int origin, std::uint64_t* newPosition) {
    const off_t pos = ::lseek(m_fd, static_cast<off_t>(offset), origin);
    if (pos < 0)
        return Status::kError;
    *newPosition = static_cast<std::uint64_t>(pos);
    return Status::kOk;
}

CStreamFile::Status CStreamFile::GetLength(std::uint64_t* length) {
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        return Status::kError;
    *length = static_cast<std::uint64_t>(st.st_size);
    return Status::kOk;
}

CStreamFile::Status CStreamFile::Flush() {
    if (::fsync(m_fd) == 0)
        return Status::kOk;
    // Devices and pipes that cannot be synchronised have nothing pending.
    if (errno == EINVAL || errno == EROFS)
        return Status::kOk;
    return StatusOf(errno);
}

CStreamFile::Status CStreamFile::PeekBuffered(std::uint32_t /*atLeast*/, const std::uint8_t** data,
                                              std::uint32_t* available) {
    *data = nullptr;
    *available = 0;
    // No bytes together with kOk is not the end of the file; it tells the reader to fall back on
    // Read.
    return Status::kOk;
}
