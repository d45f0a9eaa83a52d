// CAutomationHost: how the program holds the automation library. The one
// automation transport of the process is created by class identifier while
// the sequencer engine starts and released when it shuts down; the named-GUID
// table is fetched once and shared by everyone who needs GUID names. Start,
// Shutdown and the accessors may be called from any thread.
#pragma once

#include <mutex>

#include "interfaces/automation.h"
#include "platform/com/unknown.h"

class CAutomationHost {
public:
    // Creates the automation transport; S_FALSE when it already exists, the
    // creation failure otherwise.
    HRESULT Start();
    // Releases the transport and the named-GUID table.
    void Shutdown();

    // The transport with a reference; E_UNEXPECTED before Start.
    HRESULT GetTransport(IAutomationTransport** ppTransport);
    // The shared named-GUID table with a reference, fetched on first use; its
    // creation failure (for example when the default names cannot be loaded)
    // is returned and asked again next time.
    HRESULT GetNamedGuids(INamedGuids** ppTable);

private:
    std::mutex m_lock;
    platform::com::ComPtr<IAutomationTransport> m_transport;
    platform::com::ComPtr<INamedGuids> m_namedGuids;
};

// The process's instance.
CAutomationHost& TheAutomationHost();
