// Byte streams of the component model: ISequentialStream and IStream, the
// record Stat fills, and the memory stream over a global memory block. The
// other constructors are in memory_stream.h and file_stream.h. A stream
// object may be called from any thread; clones share the bytes but each has
// its own position.
#pragma once

#include "platform/com/global_memory.h"
#include "platform/com/unknown.h"

enum STREAM_SEEK : DWORD {
    STREAM_SEEK_SET = 0,
    STREAM_SEEK_CUR = 1,
    STREAM_SEEK_END = 2,
};

enum STGTY : DWORD {
    STGTY_STORAGE = 1,
    STGTY_STREAM = 2,
    STGTY_LOCKBYTES = 3,
    STGTY_PROPERTY = 4,
};

// Stat flags: without STATFLAG_NONAME the name is a CoTaskMemAlloc copy that
// the caller frees.
constexpr DWORD STATFLAG_DEFAULT = 0;
constexpr DWORD STATFLAG_NONAME = 1;
constexpr DWORD STATFLAG_NOOPEN = 2;

// Access modes (the low bits) and the creation flag of file streams.
constexpr DWORD STGM_READ = 0x00000000;
constexpr DWORD STGM_WRITE = 0x00000001;
constexpr DWORD STGM_READWRITE = 0x00000002;
constexpr DWORD STGM_FAILIFTHERE = 0x00000000;
constexpr DWORD STGM_CREATE = 0x00001000;

constexpr DWORD STGC_DEFAULT = 0;

constexpr DWORD LOCK_WRITE = 1;
constexpr DWORD LOCK_EXCLUSIVE = 2;
constexpr DWORD LOCK_ONLYONCE = 4;

// What Stat reports. Members the streams here do not know stay zero.
struct STATSTG {
    LPOLESTR pwcsName;
    DWORD type;
    ULARGE_INTEGER cbSize;
    DWORD grfMode;
    DWORD grfLocksSupported;
    CLSID clsid;
    DWORD grfStateBits;
};

struct ISequentialStream : IUnknown {
    VEXIL_INTERFACE_ID(ISequentialStream, "0C733A30-2A1C-11CE-ADE5-00AA0044773D");
    using InterfaceBase = IUnknown;
    virtual HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) = 0;
    virtual HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) = 0;

protected:
    ~ISequentialStream() = default;
};
inline constexpr IID IID_ISequentialStream = ISequentialStream::iid;

struct IStream : ISequentialStream {
    VEXIL_INTERFACE_ID(IStream, "0000000C-0000-0000-C000-000000000046");
    using InterfaceBase = ISequentialStream;
    virtual HRESULT Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin,
                         ULARGE_INTEGER* plibNewPosition) = 0;
    virtual HRESULT SetSize(ULARGE_INTEGER libNewSize) = 0;
    virtual HRESULT CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                           ULARGE_INTEGER* pcbWritten) = 0;
    virtual HRESULT Commit(DWORD grfCommitFlags) = 0;
    virtual HRESULT Revert() = 0;
    virtual HRESULT LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) = 0;
    virtual HRESULT UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) = 0;
    virtual HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) = 0;
    virtual HRESULT Clone(IStream** ppstm) = 0;

protected:
    ~IStream() = default;
};
inline constexpr IID IID_IStream = IStream::iid;

// Semantics shared by both implementations:
// - Read stops at the end: S_OK with the short count in *pcbRead (callers
//   that need the whole amount compare the count).
// - Seek to a position before 0 fails with STG_E_INVALIDFUNCTION and leaves
//   the position; seeking past the end is allowed and a later Write fills the
//   gap with zeros. plibNewPosition may be null.
// - SetSize truncates or extends with zeros; the position does not move.
// - CopyTo copies up to cb bytes from the position of this stream to the
//   destination's and reports both counts; a failing destination stops it
//   with the destination's status.
// - Write never reports success for bytes it did not store: a full medium is
//   STG_E_MEDIUMFULL, other device errors STG_E_WRITEFAULT, exhausted memory
//   E_OUTOFMEMORY; *pcbWritten holds what was stored.
// - LockRegion and UnlockRegion are STG_E_INVALIDFUNCTION (no region locks).

// A memory stream over hGlobal (its current size is the stream's size), or
// over a new empty block when hGlobal is null. With fDeleteOnRelease the block
// is freed when the last stream on it (clones included) is released;
// otherwise it stays with the caller, grown to the stream's size.
HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, IStream** ppstm);
