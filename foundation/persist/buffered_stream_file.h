// CBufferedStreamFile: a project file with one 64 KiB buffer in front of it,
// so that the many small field exchanges of a save or load become few system
// calls. Written bytes reach the file when the buffer fills, when a write or
// read leaves the buffered stretch, on Flush, on Close (which reports their
// failure) and on destruction. Lengths patched back into the pending stretch
// are patched in memory, and a patch before it is written at its place
// without giving up the stretch. Close (and so every Open) starts the buffer,
// position and cached length afresh. One thread at a time.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "foundation/persist/stream_file.h"

class CBufferedStreamFile : public CStreamFile {
public:
    static constexpr std::uint32_t kBufferBytes = 64 * 1024;

    CBufferedStreamFile();
    ~CBufferedStreamFile() override;

    Status Read(void* pv, std::uint32_t cb, std::uint32_t* got) override;
    // Copies cb bytes (cb > 0) that the buffer holds from the position on
    // and moves past them; false, with nothing done, when it does not hold
    // them all. Most reads of a chunked file are a few such bytes.
    bool ReadHeld(void* pv, std::uint32_t cb) {
        const std::uint8_t* from = TakeHeld(cb);
        if (!from)
            return false;
        if (cb <= 16)
            CopySmall(static_cast<std::uint8_t*>(pv), from, cb);
        else
            std::memcpy(pv, from, cb);
        return true;
    }
    // ReadHeld without the copy: the held bytes themselves, valid until the
    // next call on the file, or null with nothing done.
    const std::uint8_t* TakeHeld(std::uint32_t cb) {
        if (cb == 0 || m_pending || m_position < m_bufferStart ||
            m_position + cb > m_bufferStart + m_bufferBytes)
            return nullptr;
        const std::uint8_t* from = m_buffer.get() + (m_position - m_bufferStart);
        m_position += cb;
        return from;
    }
    // The position, and the bytes from it to the end, without a call: false,
    // with nothing written, while writes are pending or before the length
    // is known (the first GetLength learns it).
    bool HeldBytesLeft(std::uint64_t* position, std::uint64_t* left) const {
        if (m_pending || m_knownLength < 0)
            return false;
        const auto length = static_cast<std::uint64_t>(m_knownLength);
        *position = m_position;
        *left = length > m_position ? length - m_position : 0;
        return true;
    }
    // The position a SEEK_CUR of 0 answers, and the move a SEEK_SET makes,
    // without a call.
    std::uint64_t HeldPosition() const { return m_position; }
    void MoveHeld(std::uint64_t position) { m_position = position; }
    Status Write(const void* pv, std::uint32_t cb, std::uint32_t* put) override;
    Status Seek(std::int64_t offset, int origin, std::uint64_t* newPosition) override;
    Status GetLength(std::uint64_t* length) override;
    Status Flush() override;
    // Hands out the buffer from the position; bytes still held are moved to
    // its front before more are read in, so none is read from the file twice.
    Status PeekBuffered(std::uint32_t atLeast, const std::uint8_t** data,
                        std::uint32_t* available) override;

protected:
    Status ReleaseHeld() override;

private:
    // A field of a few bytes, copied without a call into the C library: the
    // loads and stores overlap where the size is not a power of two.
    template <class Word>
    static void CopyOverlapping(std::uint8_t* out, const std::uint8_t* from, std::uint32_t n) {
        Word head{};
        Word tail{};
        std::memcpy(&head, from, sizeof head);
        std::memcpy(&tail, from + n - sizeof tail, sizeof tail);
        std::memcpy(out, &head, sizeof head);
        std::memcpy(out + n - sizeof tail, &tail, sizeof tail);
    }
    static void CopySmall(std::uint8_t* out, const std::uint8_t* from, std::uint32_t n) {
        if (n >= 8) {
            CopyOverlapping<std::uint64_t>(out, from, n);
        } else if (n >= 4) {
            CopyOverlapping<std::uint32_t>(out, from, n);
        } else {
            for (std::uint32_t i = 0; i < n; ++i)
                out[i] = from[i];
        }
    }
    // Read for what the buffer does not hold whole: flushes pending writes,
    // refills, or reads a large stretch straight into the caller's memory.
    [[gnu::noinline]] Status ReadSlow(void* pv, std::uint32_t cb, std::uint32_t* got);
    // Writes the pending bytes at their place in the file.
    Status FlushWrites();
    Status FillAt(std::uint64_t position);
    // Writes at the current position straight to the file, leaving the
    // pending bytes where they are.
    Status WriteThrough(const void* pv, std::uint32_t cb, std::uint32_t* put);

    // Left unfilled: only bytes read in or written are ever served from it.
    std::unique_ptr<std::uint8_t[]> m_buffer;
    std::uint64_t m_position = 0;     // the logical file position
    std::uint64_t m_bufferStart = 0;  // file position of m_buffer[0]
    std::uint32_t m_bufferBytes = 0;  // valid (read) or pending (written) bytes
    bool m_pending = false;           // the buffer holds unwritten bytes
    std::int64_t m_knownLength = -1;  // cached file length, -1 unknown
};
