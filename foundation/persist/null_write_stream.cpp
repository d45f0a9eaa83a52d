/*
 * Measures what a save would write by moving a position and remembering its high-water mark, while
 * the data itself is dropped. Write and Seek both advance that mark, and Stat reports it as the
 * stream size. Operations that would need stored bytes or a real file behind them answer
 * E_NOTIMPL.
 */
#include "foundation/persist/null_write_stream.h"

#include <cstring>
#include <string>

#include "platform/com/task_mem.h"

HRESULT FillStreamStat(STATSTG* statstg, DWORD flags, const char16_t* name, std::uint64_t size) {
    if (!statstg)
        return STG_E_INVALIDPOINTER;
    *statstg = STATSTG{};
    // The record is already zeroed, so a failed allocation leaves no stray name pointer in it. On
    // success the caller owns the copy and frees it with CoTaskMemFree.
    if (!(flags & STATFLAG_NONAME)) {
        const std::size_t units = std::char_traits<char16_t>::length(name) + 1;
        auto* copy = static_cast<char16_t*>(CoTaskMemAlloc(units * sizeof(char16_t)));
        if (!copy)
            return E_OUTOFMEMORY;
        std::memcpy(copy, name, units * sizeof(char16_t));
        statstg->pwcsName = copy;
    }
    statstg->type = STGTY_STREAM;
    statstg->cbSize.QuadPart = size;
    return S_OK;
}

HRESULT CNullWriteStream::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    using platform::com::uuidof;
    if (riid == uuidof<IUnknown>() || riid == uuidof<IStream>() ||
        riid == uuidof<ISequentialStream>()) {
        *ppv = static_cast<IStream*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG CNullWriteStream::AddRef() {
    return m_refs.fetch_add(1) + 1;
}
// Reaching zero destroys nothing, since the object's lifetime does not hang on this count.
ULONG CNullWriteStream::Release() {
    return m_refs.fetch_sub(1) - 1;
}

HRESULT CNullWriteStream::Read(void*, ULONG, ULONG*) {
    return E_NOTIMPL;
}

HRESULT CNullWriteStream::Write(const void*, ULONG cb, ULONG* pcbWritten) {
    if (pcbWritten)
        *pcbWritten = cb;
    m_position += cb;
    // Rewriting earlier bytes adds nothing: after 100 bytes, a seek to 0 and a 4-byte write, the
    // size is still 100.
    if (m_position > m_size)
        m_size = m_position;
    return S_OK;
}

HRESULT CNullWriteStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) {
    if (!newPosition)
        return STG_E_INVALIDPOINTER;
    const std::int64_t m = move.QuadPart;
    std::uint64_t base = 0;
    switch (origin) {
        case STREAM_SEEK_SET:
            base = 0;
            break;
        case STREAM_SEEK_CUR:
            base = m_position;
            break;
        case STREAM_SEEK_END:
            base = m_size;
            break;
        default:
            return STG_E_INVALIDFUNCTION;
    }
    // Never before position 0 (a negative absolute position included).
    if (m < 0 && static_cast<std::uint64_t>(-(m + 1)) + 1 > base)
        return STG_E_INVALIDFUNCTION;
    // A negative move wraps as unsigned and so subtracts: base 10 with a move of -4 gives 6.
    m_position = base + static_cast<std::uint64_t>(m);
    // Seeking past the end raises the size at once, even if no write follows.
    if (m_position > m_size)
        m_size = m_position;
    newPosition->QuadPart = m_position;
    return S_OK;
}

HRESULT CNullWriteStream::SetSize(ULARGE_INTEGER) {
    return E_NOTIMPL;
}
HRESULT CNullWriteStream::CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) {
    return E_NOTIMPL;
}
HRESULT CNullWriteStream::Commit(DWORD) {
    return E_NOTIMPL;
}
HRESULT CNullWriteStream::Revert() {
    return E_NOTIMPL;
}
HRESULT CNullWriteStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
    return E_NOTIMPL;
}
HRESULT CNullWriteStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
    return E_NOTIMPL;
}
HRESULT CNullWriteStream::Clone(IStream**) {
    return E_NOTIMPL;
}

HRESULT CNullWriteStream::Stat(STATSTG* statstg, DWORD flags) {
    return FillStreamStat(statstg, flags, u"NullWriteStream", m_size);
}
