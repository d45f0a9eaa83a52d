// CPersistDDX: the exchange object that a persisted class's body routine
// reads and writes its fields through, in one direction per exchange. Lives
// on the stack for one exchange; used by the thread that saves or loads.
#pragma once

#include <cstdint>

#include "platform/com/persist.h"
#include "platform/system/cstring.h"

class CBufferedStreamFile;
class CNullWriteStream;

class CPersistDDX {
public:
    // An exchange over stream; writing TRUE saves, FALSE loads. clearDirty is
    // handed on to the saves of nested objects.
    CPersistDDX(IStream* stream, BOOL writing, BOOL clearDirty);
    // A size pass: the counting stream is both the stream and the size stream.
    CPersistDDX(CNullWriteStream* sizeStream, BOOL writing, BOOL clearDirty);
    ~CPersistDDX();
    CPersistDDX(const CPersistDDX&) = delete;
    CPersistDDX& operator=(const CPersistDDX&) = delete;

    BOOL IsWriting() const { return m_writing; }
    BOOL IsClearDirty() const { return m_clearDirty; }
    IStream* GetStream() const { return m_stream; }
    // Non-null only during a size pass.
    CNullWriteStream* GetSizeStream() const { return m_sizeStream; }

    // Every operation fails with E_FAIL without a stream and with E_POINTER
    // for a null argument (except where noted). On load, a stream that ends
    // before the value does gives STG_E_READFAULT and leaves the value as it was.

    // n raw bytes; integers and doubles as their little-endian image.
    HRESULT ExchangeBytes(std::uint32_t n, void* p);
    // u32 count then count Windows-1252 bytes ending in NUL. Saving a null s
    // writes a count of 0. On load a count of 0 or below gives an empty string;
    // a count beyond the bytes left in the stream is STG_E_READFAULT.
    HRESULT ExchangeString(CString* s);
    // u32 byte count then UTF-16LE text without a terminator. On load *p
    // receives a new CoTaskMemAlloc buffer, terminated, that the caller frees;
    // an odd count is STG_E_INVALIDHEADER, one beyond the bytes left STG_E_READFAULT.
    HRESULT ExchangeWideString(WCHAR** p);
    // One byte; on load *p takes the byte's value unchanged (0 to 255).
    HRESULT ExchangeBool(BOOL* p);
    // A nested persisted object: its own chunk, written or read by its Save or
    // Load, bracketed by BeforeExchange and AfterExchange when it has them.
    HRESULT ExchangeObject(IPersistStream* o);

private:
    // A load's read of exactly cb bytes, as persist_io::ReadExact gives it.
    HRESULT ReadField(void* p, ULONG cb);
    [[gnu::noinline]] HRESULT ReadThroughStream(void* p, ULONG cb);

    IStream* m_stream;
    CNullWriteStream* m_sizeStream;
    // On a load through a project file's stream, the buffered file whose held
    // bytes a field read copies without the stream's virtual Read; else null.
    CBufferedStreamFile* m_held = nullptr;
    // The stream was given a reference, to be released with the exchange. A
    // project file's stream is owned by its opener and keeps no count.
    bool m_counted = false;
    BOOL m_writing;
    BOOL m_clearDirty;
};

// A 32-bit integer as its four little-endian bytes.
inline HRESULT ExchangeU32(CPersistDDX* ddx, std::uint32_t* value) { return ddx->ExchangeBytes(4, value); }
inline HRESULT ExchangeI32(CPersistDDX* ddx, std::int32_t* value) { return ddx->ExchangeBytes(4, value); }
