/*
 * Streams the live colour table as one length-prefixed record and takes such a record back. Saving
 * builds the whole record in memory and writes it with a single call. Loading checks the length,
 * then the version, and touches the table only once all the bytes have arrived, so a refused or
 * short record changes no colour.
 */
#include "ui/dialogs/base/screen_colors_blob.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/persist/le_words.h"
#include "ui/dialogs/base/screen_colors.h"

namespace {

using le_words::GetU32;
using le_words::PutU32;

// Reads exactly `size` bytes: a failing read's status, else E_FAIL when fewer arrived.
HRESULT ReadExactly(IStream* stream, void* data, ULONG size) {
    ULONG got = 0;
    const HRESULT hr = stream->Read(data, size, &got);
    if (FAILED(hr)) return hr;
    return got == size ? S_OK : E_FAIL;
}

}  // namespace

HRESULT SaveScreenColorBlob(IStream* stream) {
    if (!stream) return E_POINTER;
    std::vector<std::uint8_t> bytes(4 + kScreenColorBlobBytes);
    PutU32(bytes.data(), kScreenColorBlobBytes);
    PutU32(bytes.data() + 4, kScreenColorBlobVersion);
    PutU32(bytes.data() + 8, kScreenColorCount);
    // The stored values go out unresolved, so an element that follows a system colour still does
    // after loading.
    for (int i = 0; i < kScreenColorCount; ++i) PutU32(bytes.data() + 12 + 4 * i, GetScreenColorValue(i));
    ULONG written = 0;
    const HRESULT hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    if (FAILED(hr)) return hr;
    return written == bytes.size() ? S_OK : E_FAIL;
}

HRESULT LoadScreenColorBlob(IStream* stream) {
    if (!stream) return E_POINTER;
    std::uint8_t head[4];
    HRESULT hr = ReadExactly(stream, head, sizeof head);
    if (hr != S_OK) return hr;
    const std::uint32_t size = GetU32(head);
    // Nothing smaller than the version and count, nothing larger than a full table.
    if (size < 8 || size > kScreenColorBlobBytes) return E_FAIL;
    std::vector<std::uint8_t> blob(size);
    hr = ReadExactly(stream, blob.data(), size);
    if (hr != S_OK) return hr;
    const std::uint32_t version = GetU32(blob.data());
    if (version > kScreenColorBlobVersion) return E_FAIL;
    // The count in the blob is not relied on alone: with size 20 and a stated count of 5, (20 - 8)
    // / 4 = 3 values are present and 3 are taken. Elements past those keep their current values.
    const std::uint32_t present = (size - 8) / 4;
    const std::uint32_t take =
        std::min({GetU32(blob.data() + 4), present, static_cast<std::uint32_t>(kScreenColorCount)});
    for (std::uint32_t i = 0; i < take; ++i)
        SetScreenColorValue(static_cast<int>(i), GetU32(blob.data() + 8 + 4 * i));
    ApplyScreenColors();
    return S_OK;
}
