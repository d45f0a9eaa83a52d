/*
 * Puts one memory buffer in front of a file, used either for read-ahead or for collecting writes;
 * m_pending tells which. The buffer stands for the m_bufferBytes bytes from m_bufferStart, while
 * m_position is where the caller reads or writes next and may lie elsewhere. Reads that need the
 * file, peeks and length queries first send pending writes out through FlushWrites, so they see
 * what was written. m_knownLength caches the file length and is -1 whenever it must be asked for
 * again.
 */
#include "foundation/persist/buffered_stream_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

CBufferedStreamFile::CBufferedStreamFile() : m_buffer(new std::uint8_t[kBufferBytes]) {}

// The status is dropped here, so a caller that must know whether the last bytes were written calls
// Flush or ReleaseHeld first.
CBufferedStreamFile::~CBufferedStreamFile() {
    FlushWrites();
}

// Pending state is cleared before the write, so a failure is reported once and not retried: the
// next call finds nothing pending and returns kOk. Either way the buffer ends up empty.
CStreamFile::Status CBufferedStreamFile::FlushWrites() {
    if (!m_pending)
        return Status::kOk;
    m_pending = false;
    const std::uint32_t bytes = m_bufferBytes;
    m_bufferBytes = 0;
    std::uint32_t put = 0;
    const Status status = WriteAt(m_bufferStart, m_buffer.get(), bytes, &put);
    m_knownLength = -1;
    return status;
}

// Position and buffer state are reset even when the flush fails; the returned status is the
// flush's.
CStreamFile::Status CBufferedStreamFile::ReleaseHeld() {
    const Status status = FlushWrites();
    m_position = 0;
    m_bufferStart = 0;
    m_bufferBytes = 0;
    m_pending = false;
    m_knownLength = -1;
    return status;
}

// Overwrites the buffer, so pending writes must have been flushed before. The count is zeroed
// first, so a failed read leaves an empty buffer and not old bytes under a new start. kOk with no
// bytes means end of file.
CStreamFile::Status CBufferedStreamFile::FillAt(std::uint64_t position) {
    m_bufferStart = position;
    m_bufferBytes = 0;
    std::uint32_t got = 0;
    const Status status = ReadAt(position, m_buffer.get(), kBufferBytes, &got);
    if (status == Status::kOk)
        m_bufferBytes = got;
    return status;
}

CStreamFile::Status CBufferedStreamFile::Read(void* pv, std::uint32_t cb, std::uint32_t* got) {
    // Held bytes are served inline; everything else by ReadSlow, so that
    // this path stays small.
    if (ReadHeld(pv, cb)) {
        *got = cb;
        return Status::kOk;
    }
    return ReadSlow(pv, cb, got);
}

// kOk with *got below cb means the file ended. Suppose the buffer holds 1000 to 1099, the position
// is 1090 and 30 bytes are asked for: 10 are copied, the position reaches 1100, and the other 20
// come from a refill there or, if they make up a quarter of the buffer, from a direct read.
CStreamFile::Status CBufferedStreamFile::ReadSlow(void* pv, std::uint32_t cb, std::uint32_t* got) {
    *got = 0;
    Status status = FlushWrites();
    if (status != Status::kOk)
        return status;
    auto* out = static_cast<std::uint8_t*>(pv);
    while (*got < cb) {
        // The end is exclusive, so an empty buffer never matches and the loop always refills or
        // stops.
        if (m_position < m_bufferStart || m_position >= m_bufferStart + m_bufferBytes) {
            // A large read the buffer does not hold goes straight into the
            // caller's memory: one system call and no second copy.
            if (cb - *got >= kBufferBytes / 4) {
                m_bufferStart = m_position;
                m_bufferBytes = 0;
                std::uint32_t direct = 0;
                status = ReadAt(m_position, out + *got, cb - *got, &direct);
                if (status != Status::kOk)
                    return status;
                *got += direct;
                m_position += direct;
                if (direct == 0)
                    break;  // end of file
                // A short direct read is not taken as the end; only a read of zero bytes is. A
                // small remainder then goes through the buffer.
                continue;
            }
            status = FillAt(m_position);
            if (status != Status::kOk)
                return status;
            if (m_bufferBytes == 0)
                break;  // end of file
        }
        const auto offset = static_cast<std::uint32_t>(m_position - m_bufferStart);
        const std::uint32_t n = std::min(cb - *got, m_bufferBytes - offset);
        std::memcpy(out + *got, m_buffer.get() + offset, n);
        *got += n;
        m_position += n;
    }
    return Status::kOk;
}

// Collects writes as long as they touch the pending stretch and fit the buffer. One that lies
// wholly before the stretch bypasses it; any other that does not continue at its end flushes it
// and starts a new one.
CStreamFile::Status CBufferedStreamFile::Write(const void* pv, std::uint32_t cb,
                                               std::uint32_t* put) {
    *put = 0;
    if (m_pending) {
        const std::uint64_t end = m_bufferStart + m_bufferBytes;
        // A length patched back into the pending stretch, or bytes that
        // continue it without leaving the buffer, stay in memory.
        if (m_position >= m_bufferStart && m_position <= end &&
            m_position + cb <= m_bufferStart + kBufferBytes) {
            const auto offset = static_cast<std::uint32_t>(m_position - m_bufferStart);
            if (cb > 0)
                std::memcpy(m_buffer.get() + offset, pv, cb);
            // The larger value keeps the tail when patching inside. With 100 bytes pending, 4
            // bytes at offset 0 leave 100, while 4 bytes at offset 100 give 104.
            m_bufferBytes = std::max(m_bufferBytes, offset + cb);
            m_position += cb;
            *put = cb;
            m_knownLength = -1;
            return Status::kOk;
        }
        // A patch wholly before the pending stretch goes to its place at
        // once, and the stretch keeps collecting.
        if (m_position + cb <= m_bufferStart)
            return WriteThrough(pv, cb, put);
    }
    if (!m_pending) {
        // Read-ahead bytes are dropped: the buffer now collects writes.
        m_bufferStart = m_position;
        m_bufferBytes = 0;
        m_pending = true;
    } else if (m_position != m_bufferStart + m_bufferBytes) {
        // This also covers a write that starts inside the stretch but would run past the buffer:
        // the older bytes reach the file first, so the newer ones end up on top.
        const Status status = FlushWrites();
        if (status != Status::kOk)
            return status;
        // FlushWrites has already set the byte count to 0, so only the start and the flag are
        // needed.
        m_bufferStart = m_position;
        m_pending = true;
    }
    const auto* in = static_cast<const std::uint8_t*>(pv);
    while (*put < cb) {
        // Tested before copying, so a buffer that is exactly full stays pending until another byte
        // arrives. With room for 10 and 30 to write, 10 are copied, the buffer is flushed and 20
        // stay pending.
        if (m_bufferBytes == kBufferBytes) {
            const Status status = FlushWrites();
            if (status != Status::kOk)
                return status;
            m_bufferStart = m_position;
            m_pending = true;
        }
        const std::uint32_t n = std::min(cb - *put, kBufferBytes - m_bufferBytes);
        std::memcpy(m_buffer.get() + m_bufferBytes, in + *put, n);
        m_bufferBytes += n;
        *put += n;
        m_position += n;
    }
    m_knownLength = -1;
    return Status::kOk;
}

// Must not overlap the pending stretch, whose later flush would put older bytes over these. Buffer
// and m_pending are left alone.
CStreamFile::Status CBufferedStreamFile::WriteThrough(const void* pv, std::uint32_t cb,
                                                      std::uint32_t* put) {
    const Status status = WriteAt(m_position, pv, cb, put);
    m_position += *put;
    m_knownLength = -1;
    return status;
}

// Moves only m_position and keeps the buffer, so returning into the held stretch costs no read.
// Only SEEK_END touches the file, through GetLength, which flushes pending writes. A failed seek
// leaves the position as it was.
CStreamFile::Status CBufferedStreamFile::Seek(std::int64_t offset, int origin,
                                              std::uint64_t* newPosition) {
    std::int64_t base = 0;
    switch (origin) {
        case SEEK_SET:
            break;
        case SEEK_CUR:
            base = static_cast<std::int64_t>(m_position);
            break;
        case SEEK_END: {
            std::uint64_t length = 0;
            const Status status = GetLength(&length);
            if (status != Status::kOk)
                return status;
            base = static_cast<std::int64_t>(length);
            break;
        }
        default:
            return Status::kError;
    }
    // Positions before the start are refused: from base 100, an offset of -100 gives 0 and -101
    // fails. Positions past the end are accepted.
    if (offset < 0 && -offset > base)
        return Status::kError;
    m_position = static_cast<std::uint64_t>(base + offset);
    if (newPosition)
        *newPosition = m_position;
    return Status::kOk;
}

// Flushing first makes the length on disk include pending bytes. With nothing pending the flush
// keeps m_knownLength, so repeated calls do not ask the file again.
CStreamFile::Status CBufferedStreamFile::GetLength(std::uint64_t* length) {
    const Status status = FlushWrites();
    if (status != Status::kOk)
        return status;
    if (m_knownLength < 0) {
        std::uint64_t onDisk = 0;
        const Status got = CStreamFile::GetLength(&onDisk);
        if (got != Status::kOk)
            return got;
        m_knownLength = static_cast<std::int64_t>(onDisk);
    }
    *length = static_cast<std::uint64_t>(m_knownLength);
    return Status::kOk;
}

// The buffered bytes must reach the base class before its own flush can cover them.
CStreamFile::Status CBufferedStreamFile::Flush() {
    const Status status = FlushWrites();
    if (status != Status::kOk)
        return status;
    return CStreamFile::Flush();
}

// Lends a pointer into the buffer without moving m_position; the next call that refills or writes
// the buffer overwrites those bytes. atLeast is capped at the buffer size, and fewer bytes may
// come back, for instance at the end of the file.
CStreamFile::Status CBufferedStreamFile::PeekBuffered(std::uint32_t atLeast,
                                                      const std::uint8_t** data,
                                                      std::uint32_t* available) {
    *data = nullptr;
    *available = 0;
    Status status = FlushWrites();
    if (status != Status::kOk)
        return status;
    const bool inside = m_position >= m_bufferStart && m_position <= m_bufferStart + m_bufferBytes;
    std::uint32_t held =
        inside ? static_cast<std::uint32_t>(m_bufferStart + m_bufferBytes - m_position) : 0;
    if (held < std::min(atLeast, kBufferBytes)) {
        // Keep what is held, at the front, and fill the rest from the file.
        if (held > 0)
            std::memmove(m_buffer.get(), m_buffer.get() + (m_bufferBytes - held), held);
        // With 1000 to 1099 held and the position at 1094, asking for 20 moves the last 6 bytes to
        // the front and reads on from 1100. Start and count are set before the read, so the 6
        // bytes remain valid if it fails.
        m_bufferStart = m_position;
        m_bufferBytes = held;
        std::uint32_t got = 0;
        status = ReadAt(m_position + held, m_buffer.get() + held, kBufferBytes - held, &got);
        if (status != Status::kOk)
            return status;
        m_bufferBytes = held + got;
        held = m_bufferBytes;
    }
    // Outside the buffered stretch with nothing asked for: the buffer is lent
    // empty.
    *data = held > 0 ? m_buffer.get() + (m_position - m_bufferStart) : m_buffer.get();
    *available = held;
    return Status::kOk;
}
