/*
 * The typed local tells the shared maker which class to build; on failure the caller gets null.
 */
#include "midi/connections/track_param_connection.h"

HRESULT CreateTrackParamConnection(IParamConnection** out, IUnknown* document, IUnknown* outer) {
    if (!out)
        return E_POINTER;
    CTrackParamConnection* conn = nullptr;
    const HRESULT hr = NewParamConnection(&conn, document, outer);
    *out = conn;
    return hr;
}
