// CFile: the file-like view of a stream that older record formats read and
// write through: Read answers how many bytes arrived, Write writes them all or
// fails, Seek moves from the current position. It borrows the stream (with a
// reference) and is used by the thread that owns the stream.
#pragma once

#include <cstdint>

#include "platform/com/stream.h"

class CFile {
public:
    explicit CFile(IStream* stream);
    ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Reads up to count bytes; the number read (0 at the end or on failure).
    std::uint32_t Read(void* buffer, std::uint32_t count);
    // S_OK when every byte was written; otherwise the stream's failure, or
    // STG_E_WRITEFAULT for a short write.
    HRESULT Write(const void* buffer, std::uint32_t count);
    // Moves by offset from the current position; the new position, or -1 when
    // the stream refused (the position is then unchanged).
    std::int64_t Seek(std::int64_t offset);

    // The failure of the last operation that did not complete, S_OK when none.
    HRESULT GetLastError() const { return m_lastError; }
    IStream* GetStream() const { return m_stream; }

private:
    IStream* m_stream;
    HRESULT m_lastError = S_OK;
};
