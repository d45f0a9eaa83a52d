/*
 * Writes length-prefixed sections in two passes, because the length is known only once the bytes
 * are out. BeginSection stores a zero length and notes the position after it; the caller then
 * writes the body straight to the stream; EndSection works out the distance, goes back to fill it
 * in and returns to the end. Both work on a record that InitSection has prepared, and the stream
 * must be seekable.
 */
#include "foundation/persist/section_record.h"

#include <limits>

namespace {

HRESULT position(IStream* stream, std::uint64_t* pos) {
    ULARGE_INTEGER now{};
    const HRESULT hr = stream->Seek(MakeLargeInteger(0), STREAM_SEEK_CUR, &now);
    *pos = now.QuadPart;
    return hr;
}

HRESULT writeLength(IStream* stream, std::uint32_t value) {
    // Shifting out the bytes fixes the order whatever the host's is: 300 is stored as 2C 01 00 00.
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
        static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    ULONG written = 0;
    const HRESULT hr = stream->Write(bytes, 4, &written);
    if (FAILED(hr)) {
        return hr;
    }
    // A stream may report success and still store fewer bytes; that counts as a failure here.
    return written == 4 ? S_OK : STG_E_WRITEFAULT;
}

}  // namespace

void InitSection(SectionRecord* record, IStream* stream) {
    if (!record) {
        return;
    }
    record->stream = stream;
    record->open = 0;
    record->start = 0;
    record->length = 0;
}

HRESULT BeginSection(SectionRecord* record) {
    if (!record || !record->stream) {
        return E_POINTER;
    }
    record->open = 1;
    record->length = 0;
    HRESULT hr = writeLength(record->stream, 0);
    if (FAILED(hr)) {
        return hr;
    }
    std::uint64_t pos = 0;
    hr = position(record->stream, &pos);
    if (FAILED(hr)) {
        return hr;
    }
    // The record keeps 32-bit positions; a section beyond them cannot be patched.
    if (pos > std::numeric_limits<std::uint32_t>::max()) {
        record->open = 0;
        return E_UNEXPECTED;
    }
    record->start = static_cast<std::uint32_t>(pos);
    return S_OK;
}

HRESULT EndSection(SectionRecord* record) {
    if (!record || !record->stream) {
        return E_POINTER;
    }
    if (!record->open) {
        return E_UNEXPECTED;
    }
    // Cleared before the steps that can fail, so a second call gets E_UNEXPECTED instead of
    // patching again.
    record->open = 0;
    std::uint64_t end = 0;
    HRESULT hr = position(record->stream, &end);
    if (FAILED(hr)) {
        return hr;
    }
    if (end < record->start || end - record->start > std::numeric_limits<std::uint32_t>::max()) {
        return E_UNEXPECTED;
    }
    record->length = static_cast<std::uint32_t>(end - record->start);
    // The length field is the 4 bytes before start. With start 104 and end 150, 46 is written at
    // 100 and the stream goes back to 150.
    hr = record->stream->Seek(MakeLargeInteger(static_cast<std::int64_t>(record->start) - 4),
                              STREAM_SEEK_SET, nullptr);
    if (FAILED(hr)) {
        return hr;
    }
    const HRESULT written = writeLength(record->stream, record->length);
    hr = record->stream->Seek(MakeLargeInteger(static_cast<std::int64_t>(end)), STREAM_SEEK_SET,
                              nullptr);
    // The stream is put back even when the patch failed, and the patch's error is the one reported
    // first.
    return FAILED(written) ? written : hr;
}
