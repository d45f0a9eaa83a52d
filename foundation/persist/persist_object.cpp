/*
 * Runs a class's one Persist routine in three ways: over the caller's stream to load, over it
 * again to save, and over a counting stream to measure. Each way checks the tag first, so that the
 * body is run only for its own class and for a version no higher than the current one.
 */
#include "foundation/persist/persist_object.h"

#include "foundation/persist/null_write_stream.h"
#include "foundation/persist/persist_io.h"

using platform::com::uuidof;

HRESULT CZrbPersistCOMObject::LoadVersion(std::uint32_t tag, IStream* stream,
                                          std::uint64_t remaining) {
    if (!IsTagAcceptable(tag))
        return E_INVALIDARG;
    CPersistDDX ddx(stream, FALSE, TRUE);
    return Persist(tag, &ddx);
}

HRESULT CZrbPersistCOMObject::SaveVersion(std::uint32_t tag, IStream* stream,
                                          ULARGE_INTEGER* written, BOOL clearDirty) {
    if (!IsTagAcceptable(tag))
        return E_INVALIDARG;
    if (!written)
        return E_POINTER;
    if (!stream)
        return STG_E_INVALIDPOINTER;
    CPersistDDX ddx(stream, TRUE, clearDirty);
    // The body's length is how far the position moves, so Persist must leave the stream just after
    // its last byte: from 112 to 140 is 28.
    std::uint64_t before = 0;
    HRESULT hr = persist_io::GetPosition(stream, &before);
    if (FAILED(hr))
        return hr;
    hr = Persist(tag, &ddx);
    if (FAILED(hr))
        return hr;
    std::uint64_t after = 0;
    hr = persist_io::GetPosition(stream, &after);
    if (FAILED(hr))
        return hr;
    written->QuadPart = after - before;
    return S_OK;
}

HRESULT CZrbPersistCOMObject::GetVersionSize(std::uint32_t tag, ULARGE_INTEGER* size) {
    if (!IsTagAcceptable(tag))
        return E_INVALIDARG;
    if (!size)
        return E_POINTER;
    CNullWriteStream counter;
    HRESULT hr;
    {
        CPersistDDX ddx(&counter, TRUE, FALSE);
        hr = Persist(tag, &ddx);
    }
    // Set even when Persist fails; hr then tells the caller to ignore the bytes counted so far.
    size->QuadPart = counter.GetSize();
    return hr;
}

HRESULT CZrbPersistObject::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    if (riid == uuidof<IPersistStream>()) {
        *ppv = static_cast<IPersistStream*>(this);
    } else if (riid == uuidof<IUnknown>() || riid == uuidof<IPersistStreamInit>()) {
        *ppv = static_cast<IPersistStreamInit*>(this);
    } else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG CZrbPersistObject::AddRef() {
    return m_refs.fetch_add(1) + 1;
}
ULONG CZrbPersistObject::Release() {
    return m_refs.fetch_sub(1) - 1;
}
