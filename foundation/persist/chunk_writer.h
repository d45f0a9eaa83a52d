// CChunkWriter: writes one chunk header (u64 length, u32 tag) and patches the
// length once the body is written, or abandons the chunk so that the next
// write overwrites it. Lives on the stack of one save; one thread.
#pragma once

#include <cstdint>

#include "platform/com/stream.h"

class CChunkWriter {
public:
    explicit CChunkWriter(IStream* stream);
    ~CChunkWriter();
    CChunkWriter(const CChunkWriter&) = delete;
    CChunkWriter& operator=(const CChunkWriter&) = delete;

    // Records the chunk's start and writes a placeholder length of 8 and the
    // tag classId << 16 | version. A short write is STG_E_WRITEFAULT.
    HRESULT Begin(std::uint16_t version, std::uint16_t classId);
    // The owner counts everything it writes after the tag.
    void AddLength(std::uint64_t n) { m_length += n; }
    // A dropped chunk leaves the stream at its first byte when it ends.
    void SetDrop(BOOL drop) { m_drop = drop; }

    std::uint64_t GetStart() const { return m_start; }
    std::uint64_t GetLength() const { return m_length; }
    std::uint32_t GetTag() const { return m_tag; }

    // Checks that the bytes written add up to the length (STG_E_WRITEFAULT
    // otherwise), then either patches the length and returns to the end of
    // the chunk, or, when dropped, stays at the chunk's start.
    HRESULT End();

private:
    std::uint64_t m_start = 0;
    std::uint64_t m_length = 0;
    IStream* m_stream;
    BOOL m_drop = FALSE;
    std::uint32_t m_tag = 0;
};
