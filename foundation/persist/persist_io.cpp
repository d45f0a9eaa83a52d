#include "foundation/persist/persist_io.h"

#include "foundation/persist/file_stream.h"

namespace persist_io {

HRESULT WriteExact(IStream* stream, const void* pv, ULONG cb) {
    ULONG put = 0;
    const HRESULT hr = stream->Write(pv, cb, &put);
    if (FAILED(hr))
        return hr;
    return put == cb ? S_OK : STG_E_WRITEFAULT;
}

HRESULT GetPosition(IStream* stream, std::uint64_t* position) {
    // A project file's stream answers this, SeekTo and SeekBy without its
    // virtual Seek and its file's.
    if (CFileStream* file = CFileStream::ExactlyOf(stream))
        return file->Tell(position);
    ULARGE_INTEGER pos{};
    const HRESULT hr = stream->Seek(MakeLargeInteger(0), STREAM_SEEK_CUR, &pos);
    if (FAILED(hr))
        return hr;
    *position = pos.QuadPart;
    return S_OK;
}

// The new position is always asked for: some streams insist on it.
HRESULT SeekTo(IStream* stream, std::uint64_t position) {
    if (CFileStream* file = CFileStream::ExactlyOf(stream))
        return file->MoveTo(position);
    ULARGE_INTEGER ignored{};
    const HRESULT hr = stream->Seek(MakeLargeInteger(static_cast<std::int64_t>(position)),
                                    STREAM_SEEK_SET, &ignored);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT SeekBy(IStream* stream, std::int64_t move) {
    if (CFileStream* file = CFileStream::ExactlyOf(stream))
        return file->MoveBy(move);
    ULARGE_INTEGER ignored{};
    const HRESULT hr = stream->Seek(MakeLargeInteger(move), STREAM_SEEK_CUR, &ignored);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT BytesLeft(IStream* stream, std::uint64_t* left) {
    // Asked before every chunk of a load: a project file's stream answers
    // without its two virtual round trips.
    if (CFileStream* file = CFileStream::ExactlyOf(stream))
        return file->BytesLeft(left);
    std::uint64_t pos = 0;
    HRESULT hr = GetPosition(stream, &pos);
    if (FAILED(hr))
        return hr;
    STATSTG st{};
    hr = stream->Stat(&st, STATFLAG_NONAME);
    if (FAILED(hr))
        return hr;
    const std::uint64_t size = st.cbSize.QuadPart;
    *left = size > pos ? size - pos : 0;
    return S_OK;
}

}  // namespace persist_io
