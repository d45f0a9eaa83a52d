// NewParamConnection: the one way the MIDI engine's parameter connections are
// made. The connection is built suspended, joins the project's automation
// document (a fresh connection ID, an entry in the document's connection
// table) and is initialised; any failure destroys it again, so a caller
// either gets a working connection with one reference or nothing. Called on
// the user-interface thread.
#pragma once

#include <new>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"

// C must name this function a friend: it reaches the constructor and the
// connection's own reference count. E_POINTER for a null out or document,
// E_OUTOFMEMORY, or the failure of attaching or initialising.
template <class C>
HRESULT NewParamConnection(C** out, IUnknown* document, IUnknown* outer) {
    if (!out || !document)
        return E_POINTER;
    *out = nullptr;
    C* conn = new (std::nothrow) C();
    if (!conn)
        return E_OUTOFMEMORY;
    if (outer)
        conn->SetOuter(outer);
    // The creator's reference is the object's own, also when aggregated.
    conn->m_refs.store(1);
    HRESULT hr = conn->AttachToDocument(GUID_NULL, document);
    if (SUCCEEDED(hr))
        hr = conn->Initialize();
    if (FAILED(hr)) {
        delete conn;
        return hr;
    }
    *out = conn;
    return S_OK;
}
