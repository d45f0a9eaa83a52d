/*
 * Saves and loads an object's state as a twelve-character version number followed by the data of
 * the deriving class. Save and Load keep the same order, version first and then the virtual hook,
 * so the hook finds the stream just past the version text. The integer helpers go through
 * WriteExactly and ReadExactly, which turn a short transfer reported as success into a storage
 * fault.
 */
#include "platform/media/persist_stream.h"

#include <cstdio>

namespace {

constexpr int kPersistIntChars = 12;

}  // namespace

HRESULT CPersistStream::ReadExactly(IStream* stream, void* to, ULONG bytes) {
    ULONG got = 0;
    const HRESULT hr = stream->Read(to, bytes, &got);
    if (FAILED(hr))
        return hr;
    return got == bytes ? S_OK : STG_E_READFAULT;
}

HRESULT CPersistStream::WriteExactly(IStream* stream, const void* from, ULONG bytes) {
    ULONG wrote = 0;
    const HRESULT hr = stream->Write(from, bytes, &wrote);
    if (FAILED(hr))
        return hr;
    return wrote == bytes ? S_OK : STG_E_WRITEFAULT;
}

HRESULT CPersistStream::WriteInt(IStream* stream, std::int32_t value) {
    if (!stream)
        return E_POINTER;
    char text[kPersistIntChars + 1] = {};
    // The width of 11 counts the sign, so 42 becomes 00000000042 and -42 becomes -0000000042;
    // INT32_MIN, ten digits and a sign, just fits.
    std::snprintf(text, sizeof text, "%011d ", static_cast<int>(value));
    WCHAR wide[kPersistIntChars];
    for (int i = 0; i < kPersistIntChars; ++i)
        wide[i] = static_cast<WCHAR>(static_cast<unsigned char>(text[i]));
    return WriteExactly(stream, wide, sizeof wide);
}

HRESULT CPersistStream::ReadInt(IStream* stream, std::int32_t* value) {
    if (!stream || !value)
        return E_POINTER;
    WCHAR wide[kPersistIntChars];
    if (const HRESULT hr = ReadExactly(stream, wide, sizeof wide); FAILED(hr))
        return hr;
    if (wide[kPersistIntChars - 1] != u' ')
        return E_FAIL;
    const bool negative = wide[0] == u'-';
    // Sixty-four bits hold any eleven digits, so the range check can wait until after the loop:
    // 99999999999 is parsed whole and then refused.
    std::int64_t number = 0;
    for (int i = negative ? 1 : 0; i < kPersistIntChars - 1; ++i) {
        if (wide[i] < u'0' || wide[i] > u'9')
            return E_FAIL;
        number = number * 10 + (wide[i] - u'0');
    }
    number = negative ? -number : number;
    if (number < INT32_MIN || number > INT32_MAX)
        return E_FAIL;
    *value = static_cast<std::int32_t>(number);
    return S_OK;
}

HRESULT CPersistStream::Load(IStream* stream) {
    if (!stream)
        return E_POINTER;
    std::int32_t version = 0;
    if (const HRESULT hr = ReadInt(stream, &version); FAILED(hr))
        return hr;
    const HRESULT hr = ReadFromStream(stream);
    if (SUCCEEDED(hr))
        m_dirty = false;
    return hr;
}

HRESULT CPersistStream::Save(IStream* stream, BOOL clearDirty) {
    if (!stream)
        return E_POINTER;
    if (const HRESULT hr = WriteInt(stream, static_cast<std::int32_t>(GetSoftwareVersion()));
        FAILED(hr))
        return hr;
    const HRESULT hr = WriteToStream(stream);
    // A failed write leaves the dirty flag as it was, and so does a caller that passes clearDirty
    // as false.
    if (SUCCEEDED(hr) && clearDirty)
        m_dirty = false;
    return hr;
}

HRESULT CPersistStream::GetSizeMax(ULARGE_INTEGER* size) {
    if (!size)
        return E_POINTER;
    const int own = SizeMax();
    // A negative SizeMax() counts as 0; 100 gives 124.
    size->QuadPart = static_cast<std::uint64_t>(own > 0 ? own : 0) + kIntBytes;
    return S_OK;
}
