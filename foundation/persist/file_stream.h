// CFileStream: an IStream over an open CStreamFile that the caller owns, and
// CFileStreamTOC, the project-file stream that also carries a table of
// contents, written as the file's last chunk and read back on open. A stream
// and its table belong to the one thread that saves or opens the file.
#pragma once

#include <cstdint>
#include <typeinfo>

#include "foundation/persist/buffered_stream_file.h"
#include "foundation/persist/istream_peek.h"
#include "foundation/persist/persist_toc.h"
#include "foundation/persist/stream_file.h"
#include "platform/com/stream.h"

class CFileStream : public IStream, public IStreamPeek {
public:
    explicit CFileStream(CStreamFile* file);
    virtual ~CFileStream() = default;
    CFileStream(const CFileStream&) = delete;
    CFileStream& operator=(const CFileStream&) = delete;

    // IUnknown and IStream give the stream itself, without a reference: the
    // stream lives as long as its owner keeps it.
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 0; }

    // A short count at the end of the file is S_OK; a file error E_UNEXPECTED.
    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override;
    // STG_E_MEDIUMFULL for a full disk, E_FAIL for other errors.
    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
    // Positions are limited to 0 .. 2 GiB - 1: a move outside the signed
    // 32-bit range or one that would land beyond 2 GiB - 1 is E_NOTIMPL, one
    // before the start E_UNEXPECTED; the position then stays.
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override;
    HRESULT SetSize(ULARGE_INTEGER newSize) override;
    HRESULT CopyTo(IStream* to, ULARGE_INTEGER cb, ULARGE_INTEGER* read,
                   ULARGE_INTEGER* written) override;
    HRESULT Commit(DWORD flags) override;
    HRESULT Revert() override;
    HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lockType) override;
    HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lockType) override;
    // Name "FileStream" unless STATFLAG_NONAME; cbSize is the file's length.
    HRESULT Stat(STATSTG* statstg, DWORD flags) override;
    HRESULT Clone(IStream** out) override;
    // Answered only over a file that keeps a buffer (CStreamFile::PeekBuffered);
    // E_UNEXPECTED for a file error.
    HRESULT PeekRead(ULONG atLeast, const std::uint8_t** data, ULONG* available) override;

    // `stream` as a file stream when its class is exactly CFileStream or
    // CFileStreamTOC, whose reads, seeks and Stat are the ones above; null for
    // any other stream, a class derived from these included. The per-field
    // paths of a load use it to skip the virtual calls.
    static CFileStream* ExactlyOf(IStream* stream);
    // The plain buffered file whose held bytes Read copies directly, or null.
    CBufferedStreamFile* GetHeldFile() const { return m_buffered; }
    // The answer of a position query followed by Stat, in one step.
    HRESULT BytesLeft(std::uint64_t* left) {
        std::uint64_t position = 0;
        std::uint64_t held = 0;
        if (m_buffered && m_buffered->HeldBytesLeft(&position, &held) &&
            position <= kLastPosition) {
            *left = held;
            return S_OK;
        }
        return BytesLeftSlow(left);
    }
    // The answer of a position query (a Seek of 0 from the current position).
    HRESULT Tell(std::uint64_t* position) {
        if (m_buffered && m_buffered->HeldPosition() <= kLastPosition) {
            *position = m_buffered->HeldPosition();
            return S_OK;
        }
        ULARGE_INTEGER at{};
        const HRESULT hr = Seek(MakeLargeInteger(0), STREAM_SEEK_CUR, &at);
        if (SUCCEEDED(hr))
            *position = at.QuadPart;
        return hr;
    }
    // A move to `position` from the start, answered as Seek answers it.
    HRESULT MoveTo(std::uint64_t position) {
        if (m_buffered && position <= kLastPosition) {
            m_buffered->MoveHeld(position);
            return S_OK;
        }
        ULARGE_INTEGER at{};
        const HRESULT hr =
            Seek(MakeLargeInteger(static_cast<std::int64_t>(position)), STREAM_SEEK_SET, &at);
        return FAILED(hr) ? hr : S_OK;
    }
    // A move by `move` from the current position, answered as Seek answers it.
    HRESULT MoveBy(std::int64_t move) {
        const auto last = static_cast<std::int64_t>(kLastPosition);
        if (m_buffered && m_buffered->HeldPosition() <= kLastPosition && move >= -last - 1 &&
            move <= last) {
            const std::int64_t target = static_cast<std::int64_t>(m_buffered->HeldPosition()) + move;
            if (target >= 0 && target <= last) {
                m_buffered->MoveHeld(static_cast<std::uint64_t>(target));
                return S_OK;
            }
        }
        ULARGE_INTEGER at{};
        const HRESULT hr = Seek(MakeLargeInteger(move), STREAM_SEEK_CUR, &at);
        return FAILED(hr) ? hr : S_OK;
    }

protected:
    CStreamFile* GetFile() const { return m_file; }

private:
    // The last position the stream hands out.
    static constexpr std::uint64_t kLastPosition = 0x7FFFFFFF;

    HRESULT BytesLeftSlow(std::uint64_t* left);
    [[gnu::noinline]] static CFileStream* ExactlyOfByName(IStream* stream);

    CStreamFile* m_file;
    // The file itself when it is a plain buffered file, whose held bytes are
    // read without going through its virtual Read; null for any other file,
    // a class derived from the buffered file included.
    CBufferedStreamFile* m_buffered = nullptr;
};

class CFileStreamTOC : public CFileStream {
public:
    // Writing: the table starts empty and result is not touched. Reading: the
    // top-level chunks from the current position are scanned for the table of
    // contents, which is loaded; the stream is left at the starting position.
    // result: S_OK with a table, S_FALSE without one (the file then reads in
    // sequence), or the failure of loading the table.
    CFileStreamTOC(CStreamFile* file, BOOL writing, std::uint16_t rootClassId, HRESULT* result);
    // Finishes a written file that was not finished; its result is lost here,
    // so savers call Finish themselves.
    ~CFileStreamTOC() override;

    // Appends the table of contents at the current position, once, and pushes
    // the file to its device. Returns the failure of either step, so that a
    // save to a full disk is reported; S_OK when reading or already finished.
    HRESULT Finish();
    BOOL IsFinished() const { return m_finished; }

    // IPersistTOC is answered by the table of contents.
    HRESULT QueryInterface(REFIID riid, void** ppv) override;

private:
    HRESULT Open(std::uint16_t rootClassId);
    HRESULT ScanForTable(std::uint16_t rootClassId);

    CZrbPersistTOC m_toc;
    BOOL m_writing;
    BOOL m_finished = FALSE;
};

inline CFileStream* CFileStream::ExactlyOf(IStream* stream) {
    if (!stream)
        return nullptr;
    // The table stream first: it is the one a project load reads through.
    // Within one image a class has one type record, so the usual answer
    // needs no comparison of names; records from other images are compared
    // by name out of line.
    const std::type_info& type = typeid(*stream);
    if (&type == &typeid(CFileStreamTOC) || &type == &typeid(CFileStream))
        return static_cast<CFileStream*>(stream);
    return ExactlyOfByName(stream);
}
