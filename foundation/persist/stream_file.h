// CStreamFile: the open file under a CFileStream. The owner opens and closes
// it; the stream only reads, writes, positions and measures it. Failures come
// back as a status that tells a full disk from other errors. One thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>

class CStreamFile {
public:
    enum class Status { kOk, kDiskFull, kError };
    // kCreate creates or truncates; kCreateNew fails when the name exists.
    enum class Mode { kRead, kCreate, kReadWrite, kCreateNew };

    CStreamFile() = default;
    virtual ~CStreamFile();
    CStreamFile(const CStreamFile&) = delete;
    CStreamFile& operator=(const CStreamFile&) = delete;

    // Closes the file open before, if any (a failure of that close is not
    // reported: close it first to see it), then opens `path`.
    bool Open(const std::filesystem::path& path, Mode mode);
    // Closes the file; kError when bytes still held for it could not be
    // written or the system reports a failure on closing. Nothing the file
    // held in memory is kept for the next Open.
    Status Close();
    bool IsOpen() const { return m_fd >= 0; }
    // The path given to the last successful Open (empty for other files).
    const std::filesystem::path& GetFilePath() const { return m_path; }
    // The current position.
    Status GetPosition(std::uint64_t* position) { return Seek(0, SEEK_CUR, position); }

    // Reads up to cb bytes; *got is the count read (short at the end).
    virtual Status Read(void* pv, std::uint32_t cb, std::uint32_t* got);
    // Writes all cb bytes; *put is the count stored before a failure.
    virtual Status Write(const void* pv, std::uint32_t cb, std::uint32_t* put);
    // origin: SEEK_SET, SEEK_CUR or SEEK_END.
    virtual Status Seek(std::int64_t offset, int origin, std::uint64_t* newPosition);
    virtual Status GetLength(std::uint64_t* length);
    // Pushes written bytes to the device, where late space errors appear.
    virtual Status Flush();
    // The bytes from the current position that the file holds in memory, so
    // that a reader can decode them where they lie instead of copying them
    // out: when fewer than `atLeast` are held, more are read in first (fewer
    // only at the end of the file). The position does not move; a reader
    // seeks past what it used. `*data` is valid until the next call on the
    // file. A file without a buffer answers kOk with no bytes.
    virtual Status PeekBuffered(std::uint32_t atLeast, const std::uint8_t** data,
                                std::uint32_t* available);

protected:
    // Called by Close while the file is still open: a subclass that holds
    // bytes or positions of the file writes what is pending to it and then
    // forgets all of it, so that none is served from or lands in the next
    // file opened. The destructor does not call it (the subclass is gone by
    // then; it does its own).
    virtual Status ReleaseHeld() { return Status::kOk; }
    // Reads or writes at `position` without moving the file's own offset,
    // so that a subclass keeping its own position needs no seek first.
    // Short reads happen only at the end; writes store all cb bytes or fail.
    Status ReadAt(std::uint64_t position, void* pv, std::uint32_t cb, std::uint32_t* got);
    Status WriteAt(std::uint64_t position, const void* pv, std::uint32_t cb, std::uint32_t* put);

private:
    int m_fd = -1;
    std::filesystem::path m_path;
};
