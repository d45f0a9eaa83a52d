/*
 * Adapts a CStreamFile to IStream, turning file statuses into HRESULTs and refusing positions
 * above 2 GiB - 1. Over an exact CBufferedStreamFile, held reads and position queries are answered
 * from its buffer state; the rest goes through the file's virtual calls. The table stream adds a
 * table of contents: when reading, its constructor scans the top-level chunks, loads the table and
 * seeks back; when writing, Finish appends the table and flushes. The file is held by plain
 * pointer and must outlive the stream, whose destructor may still write to it.
 */
#include "foundation/persist/file_stream.h"

#include <cstdio>
#include <limits>
#include <typeinfo>

#include "foundation/persist/buffered_stream_file.h"
#include "foundation/persist/null_write_stream.h"
#include "foundation/persist/persist_ids.h"
#include "foundation/persist/persist_io.h"

using platform::com::uuidof;

namespace {

constexpr std::int64_t kMaxPosition = std::numeric_limits<std::int32_t>::max();

}  // namespace

// The null test comes first because typeid on a dereferenced null pointer throws. Comparing
// dynamic types keeps a derived file's own overrides in use, where a dynamic_cast would accept it
// and bypass them.
CFileStream::CFileStream(CStreamFile* file)
    : m_file(file),
      m_buffered(file && typeid(*file) == typeid(CBufferedStreamFile)
                     ? static_cast<CBufferedStreamFile*>(file)
                     : nullptr) {}

CFileStream* CFileStream::ExactlyOfByName(IStream* stream) {
    const std::type_info& type = typeid(*stream);
    if (type == typeid(CFileStreamTOC) || type == typeid(CFileStream))
        return static_cast<CFileStream*>(stream);
    return nullptr;
}

// Reached when BytesLeft cannot answer inline: another kind of file, pending writes, a length not
// yet known or a position past the limit. Its GetLength call lets a buffered file answer the next
// query inline.
HRESULT CFileStream::BytesLeftSlow(std::uint64_t* left) {
    // The inline paths in the header test kLastPosition and the code here tests kMaxPosition. If
    // they differed, a position could be accepted on one path and refused on the other.
    static_assert(kLastPosition == static_cast<std::uint64_t>(kMaxPosition));
    if (!m_file)
        return E_UNEXPECTED;
    std::uint64_t pos = 0;
    std::uint64_t length = 0;
    if (m_file->Seek(0, SEEK_CUR, &pos) != CStreamFile::Status::kOk)
        return E_UNEXPECTED;
    // A position query refuses what lies beyond the positions it can give.
    if (static_cast<std::int64_t>(pos) > kMaxPosition)
        return E_NOTIMPL;
    if (m_file->GetLength(&length) != CStreamFile::Status::kOk)
        return E_UNEXPECTED;
    *left = length > pos ? length - pos : 0;
    return S_OK;
}

HRESULT CFileStream::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    if (riid == uuidof<IUnknown>() || riid == uuidof<IStream>()) {
        *ppv = static_cast<IStream*>(this);
        return S_OK;
    }
    // Only a buffered file has bytes to lend; asking the file costs nothing.
    if (riid == uuidof<IStreamPeek>() && m_file) {
        const std::uint8_t* data = nullptr;
        std::uint32_t available = 0;
        if (m_file->PeekBuffered(0, &data, &available) == CStreamFile::Status::kOk && data) {
            *ppv = static_cast<IStreamPeek*>(this);
            return S_OK;
        }
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

HRESULT CFileStream::PeekRead(ULONG atLeast, const std::uint8_t** data, ULONG* available) {
    if (!data || !available)
        return E_POINTER;
    *data = nullptr;
    *available = 0;
    if (!m_file)
        return E_UNEXPECTED;
    std::uint32_t held = 0;
    // PeekBuffered is handed the caller's own pointer and may have set it before failing, so the
    // failure branch clears it again.
    if (m_file->PeekBuffered(atLeast, data, &held) != CStreamFile::Status::kOk) {
        *data = nullptr;
        return E_UNEXPECTED;
    }
    *available = held;
    return S_OK;
}

HRESULT CFileStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
    // A refused ReadHeld has moved nothing, so the full read below starts at the same position. If
    // 8 bytes are asked for and 4 are held, all 8 come from the file's Read. A count of 0 also
    // takes that path, where a null pv is then allowed.
    if (m_buffered && pv && m_buffered->ReadHeld(pv, cb)) {
        if (pcbRead)
            *pcbRead = cb;
        return S_OK;
    }
    if (pcbRead)
        *pcbRead = 0;
    if (!m_file)
        return E_UNEXPECTED;
    if (!pv && cb)
        return STG_E_INVALIDPOINTER;
    std::uint32_t got = 0;
    if (m_file->Read(pv, cb, &got) != CStreamFile::Status::kOk)
        return E_UNEXPECTED;
    if (pcbRead)
        *pcbRead = got;
    return S_OK;
}

HRESULT CFileStream::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
    if (pcbWritten)
        *pcbWritten = 0;
    if (!m_file)
        return E_FAIL;
    if (!pv && cb)
        return STG_E_INVALIDPOINTER;
    std::uint32_t put = 0;
    // The count is passed on before the status is judged, so a caller sees how much was written
    // even when the disk filled up midway.
    const CStreamFile::Status status = m_file->Write(pv, cb, &put);
    if (pcbWritten)
        *pcbWritten = put;
    switch (status) {
        case CStreamFile::Status::kOk:
            return S_OK;
        case CStreamFile::Status::kDiskFull:
            return STG_E_MEDIUMFULL;
        default:
            return E_FAIL;
    }
}

HRESULT CFileStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) {
    if (!m_file)
        return E_UNEXPECTED;
    const std::int64_t m = move.QuadPart;
    // The move itself must fit in 32 signed bits, wherever it would land: from 3 GiB, a move of
    // -2.5 GiB is refused although its target is 0.5 GiB.
    if (m < std::numeric_limits<std::int32_t>::min() || m > kMaxPosition)
        return E_NOTIMPL;
    // Asking where the stream stands is the most common seek of a load.
    if (origin == STREAM_SEEK_CUR && m == 0) {
        if (m_buffered) {
            const std::uint64_t held = m_buffered->HeldPosition();
            if (held > static_cast<std::uint64_t>(kMaxPosition))
                return E_NOTIMPL;
            if (newPosition)
                newPosition->QuadPart = held;
            return S_OK;
        }
        std::uint64_t pos = 0;
        if (m_file->Seek(0, SEEK_CUR, &pos) != CStreamFile::Status::kOk)
            return E_UNEXPECTED;
        if (static_cast<std::int64_t>(pos) > kMaxPosition)
            return E_NOTIMPL;
        if (newPosition)
            newPosition->QuadPart = pos;
        return S_OK;
    }

    // Work out the target first, so that a refused move leaves the position.
    std::int64_t base = 0;
    int whence = SEEK_SET;
    switch (origin) {
        case STREAM_SEEK_SET:
            break;
        case STREAM_SEEK_CUR: {
            std::uint64_t pos = 0;
            if (m_file->Seek(0, SEEK_CUR, &pos) != CStreamFile::Status::kOk)
                return E_UNEXPECTED;
            base = static_cast<std::int64_t>(pos);
            whence = SEEK_CUR;
            break;
        }
        case STREAM_SEEK_END: {
            std::uint64_t length = 0;
            if (m_file->GetLength(&length) != CStreamFile::Status::kOk)
                return E_UNEXPECTED;
            base = static_cast<std::int64_t>(length);
            whence = SEEK_END;
            break;
        }
        default:
            return STG_E_INVALIDFUNCTION;
    }
    // The target serves the range checks; relative moves still reach the file as m with their own
    // origin. In a 100-byte file, -20 from the end gives target 80 and is passed as -20 with
    // SEEK_END, while -120 gives -20 and is refused before the file is touched.
    const std::int64_t target = base + m;
    if (target < 0)
        return E_UNEXPECTED;
    if (target > kMaxPosition)
        return E_NOTIMPL;
    std::uint64_t pos = 0;
    if (m_file->Seek(whence == SEEK_SET ? target : m, whence, &pos) != CStreamFile::Status::kOk) {
        return E_UNEXPECTED;
    }
    if (newPosition)
        newPosition->QuadPart = pos;
    return S_OK;
}

HRESULT CFileStream::SetSize(ULARGE_INTEGER) {
    return E_NOTIMPL;
}
HRESULT CFileStream::CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) {
    return E_NOTIMPL;
}
// Pushes nothing to the file. Pending bytes go out through CStreamFile::Flush, which Finish calls.
HRESULT CFileStream::Commit(DWORD) {
    return E_NOTIMPL;
}
HRESULT CFileStream::Revert() {
    return E_NOTIMPL;
}
HRESULT CFileStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
    return E_NOTIMPL;
}
HRESULT CFileStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
    return E_NOTIMPL;
}
HRESULT CFileStream::Clone(IStream**) {
    return E_NOTIMPL;
}

HRESULT CFileStream::Stat(STATSTG* statstg, DWORD flags) {
    if (!m_file)
        return E_UNEXPECTED;
    std::uint64_t length = 0;
    if (m_file->GetLength(&length) != CStreamFile::Status::kOk)
        return E_UNEXPECTED;
    return FillStreamStat(statstg, flags, u"FileStream", length);
}

// Open runs in the body, once m_toc is constructed and virtual calls on this stream reach this
// class. With a null result the outcome of the open is dropped.
CFileStreamTOC::CFileStreamTOC(CStreamFile* file, BOOL writing, std::uint16_t rootClassId,
                               HRESULT* result)
    : CFileStream(file), m_writing(writing) {
    if (writing)
        return;
    const HRESULT hr = Open(rootClassId);
    if (result)
        *result = hr;
}

CFileStreamTOC::~CFileStreamTOC() {
    Finish();
}

HRESULT CFileStreamTOC::Finish() {
    if (!m_writing || m_finished)
        return S_OK;
    // Nothing seeks first, so the stream must already stand at the end of the last chunk;
    // otherwise the table would overwrite what lies there.
    CPersistDDX ddx(static_cast<IStream*>(this), TRUE, TRUE);
    HRESULT hr = ddx.ExchangeObject(static_cast<IPersistStream*>(&m_toc));
    if (FAILED(hr))
        return hr;
    if (GetFile()) {
        // A buffered file may only now write its last bytes, so a full disk can show up here
        // although every earlier Write returned S_OK.
        const CStreamFile::Status flushed = GetFile()->Flush();
        if (flushed == CStreamFile::Status::kDiskFull)
            return STG_E_MEDIUMFULL;
        if (flushed != CStreamFile::Status::kOk)
            return E_FAIL;
    }
    m_finished = TRUE;
    return S_OK;
}

HRESULT CFileStreamTOC::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    // The table is a member of this stream, so the pointer handed out must not be used after the
    // stream is destroyed, whatever references are held.
    if (riid == uuidof<IPersistTOC>()) {
        *ppv = static_cast<IPersistTOC*>(&m_toc);
        m_toc.AddRef();
        return S_OK;
    }
    return CFileStream::QueryInterface(riid, ppv);
}

HRESULT CFileStreamTOC::Open(std::uint16_t rootClassId) {
    std::uint64_t start = 0;
    HRESULT hr = persist_io::GetPosition(this, &start);
    if (FAILED(hr))
        return hr;

    // Every scan failure, a read error included, ends as S_FALSE provided the seek back works.
    if (FAILED(ScanForTable(rootClassId))) {
        // No usable table: the file is read in sequence from where it started.
        hr = persist_io::SeekTo(this, start);
        return FAILED(hr) ? hr : S_FALSE;
    }
    // The scan stopped at the first byte of the table's chunk, so the exchange reads its header
    // again.
    CPersistDDX ddx(static_cast<IStream*>(this), FALSE, FALSE);
    hr = ddx.ExchangeObject(static_cast<IPersistStream*>(&m_toc));
    if (FAILED(hr))
        return hr;
    return persist_io::SeekTo(this, start);
}

// Walks the top-level chunks and stops at the table of contents, leaving the
// stream at its first byte. Any other outcome is a failure.
HRESULT CFileStreamTOC::ScanForTable(std::uint16_t rootClassId) {
    for (bool first = true;; first = false) {
        std::uint64_t chunkStart = 0;
        HRESULT hr = persist_io::GetPosition(this, &chunkStart);
        if (FAILED(hr))
            return hr;
        std::uint64_t length = 0;
        ULONG got = 0;
        hr = Read(&length, sizeof length, &got);
        if (FAILED(hr))
            return hr;
        if (got < sizeof length)
            return STG_E_INVALIDFUNCTION;  // the end of the file
        // A CChunkWriter placeholder is 8, not 0, so a chunk whose length was never patched is
        // stopped by the next test instead.
        if (length == 0) {
            persist_io::SeekTo(this, chunkStart);
            return STG_E_READFAULT;
        }
        // A length that cannot hold its own header would move the scan
        // backwards; the chunks end there.
        if (length < 12)
            return STG_E_INVALIDFUNCTION;
        std::uint32_t tag = 0;
        hr = Read(&tag, sizeof tag, &got);
        if (FAILED(hr))
            return hr;
        if (got < sizeof tag)
            return STG_E_READFAULT;
        const std::uint16_t classId = persist_ids::TagClassId(tag);
        // Only the first chunk must carry the root class. This is tested before the table check,
        // so a file that begins with its table is refused unless the root class is the table's
        // own.
        if (first && classId != rootClassId) {
            persist_io::SeekTo(this, chunkStart);
            return STG_E_INVALIDFUNCTION;
        }
        if (classId == persist_ids::kPersistTOC.classId)
            return persist_io::SeekTo(this, chunkStart);
        // The subtraction cannot wrap, as length is at least 12 here. The test must precede the
        // signed cast, which could turn a huge length into a backward move.
        if (length - 12 > static_cast<std::uint64_t>(kMaxPosition))
            return E_NOTIMPL;
        // The 12 header bytes are already read, so a chunk at 0 with length 100 leaves the stream
        // at 12 and a move of 88 reaches the next chunk at 100.
        hr = persist_io::SeekBy(this, static_cast<std::int64_t>(length - 12));
        if (FAILED(hr))
            return hr;
    }
}
