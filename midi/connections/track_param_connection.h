// CTrackParamConnection: a passive automation connection. It gives the
// automation library a connection with a project parameter's name and
// attributes where no engine object applies the value through the connection
// itself; every notification is accepted and ignored. Any thread; the
// attributes are the template's, under its lock.
#pragma once

#include "midi/connections/param_connection_factory.h"
#include "model/automation/passive_notifications.h"
#include "model/automation/param_connection.h"

class CTrackParamConnection final
    : public CPassiveNotifications<CParamConnection<CTrackParamConnection>> {
public:
    HRESULT Initialize() override { return S_OK; }

private:
    CTrackParamConnection() = default;
    ~CTrackParamConnection() override = default;

    template <class C>
    friend HRESULT NewParamConnection(C** out, IUnknown* document, IUnknown* outer);
};

// A new passive connection in the document's connection table, with a fresh
// ID and one reference; its creator names it and gives it its attributes.
// E_POINTER for a null out or document, E_OUTOFMEMORY, or the document's
// failure, with nothing left behind.
HRESULT CreateTrackParamConnection(IParamConnection** out, IUnknown* document, IUnknown* outer);
