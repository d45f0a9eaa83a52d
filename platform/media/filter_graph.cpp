/*
 * Compares, frees and copies media types, whose format block and pUnk reference belong to the
 * structure holding them.
 */
#include "platform/media/filter_graph.h"

#include <cstring>

#include "platform/com/task_mem.h"

bool SameMediaType(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b) {
    if (a.majortype != b.majortype || a.subtype != b.subtype || a.formattype != b.formattype ||
        a.cbFormat != b.cbFormat)
        return false;
    // With equal zero lengths the block pointers do not matter.
    if (a.cbFormat == 0)
        return true;
    if (!a.pbFormat || !b.pbFormat)
        return a.pbFormat == b.pbFormat;
    return std::memcmp(a.pbFormat, b.pbFormat, a.cbFormat) == 0;
}

void FreeMediaType(AM_MEDIA_TYPE& type) {
    if (type.pbFormat)
        CoTaskMemFree(type.pbFormat);
    type.pbFormat = nullptr;
    // Pointers and length are cleared together, so a second call frees nothing.
    type.cbFormat = 0;
    if (type.pUnk)
        type.pUnk->Release();
    type.pUnk = nullptr;
}

HRESULT CopyMediaType(AM_MEDIA_TYPE* out, const AM_MEDIA_TYPE* source) {
    if (!out || !source)
        return E_POINTER;
    *out = *source;
    // Drops the borrowed block pointer, leaving an empty format if no block follows.
    out->pbFormat = nullptr;
    out->cbFormat = 0;
    if (source->cbFormat != 0 && source->pbFormat) {
        auto* block = static_cast<BYTE*>(CoTaskMemAlloc(source->cbFormat));
        if (!block) {
            // No reference was taken yet, so freeing the failed copy must not release the source's
            // object.
            out->pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        std::memcpy(block, source->pbFormat, source->cbFormat);
        out->pbFormat = block;
        out->cbFormat = source->cbFormat;
    }
    if (out->pUnk)
        out->pUnk->AddRef();
    return S_OK;
}
