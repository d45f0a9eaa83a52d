// CNullWriteStream: an IStream that stores nothing and only counts the bytes
// written, so that a persisted object's size is measured by running its own
// save code. Lives on the stack for one size pass; one thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/com/stream.h"

class CNullWriteStream final : public IStream {
public:
    CNullWriteStream() = default;
    CNullWriteStream(const CNullWriteStream&) = delete;
    CNullWriteStream& operator=(const CNullWriteStream&) = delete;

    // The highest position reached.
    std::uint64_t GetSize() const { return m_size; }

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    // The count is informational: the stream belongs to its stack frame.
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override;
    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override;
    HRESULT SetSize(ULARGE_INTEGER newSize) override;
    HRESULT CopyTo(IStream* to, ULARGE_INTEGER cb, ULARGE_INTEGER* read,
                   ULARGE_INTEGER* written) override;
    HRESULT Commit(DWORD flags) override;
    HRESULT Revert() override;
    HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lockType) override;
    HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lockType) override;
    HRESULT Stat(STATSTG* statstg, DWORD flags) override;
    HRESULT Clone(IStream** out) override;

private:
    std::atomic<ULONG> m_refs{1};
    std::uint64_t m_position = 0;
    std::uint64_t m_size = 0;
};

// Fills a Stat record for a stream that has no file behind it: type
// STGTY_STREAM, the given size, the name as a task-allocator copy unless
// STATFLAG_NONAME is set, everything else zero.
HRESULT FillStreamStat(STATSTG* statstg, DWORD flags, const char16_t* name, std::uint64_t size);
