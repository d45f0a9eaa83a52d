/*
 * Holds the process's automation transport and named-GUID table and hands out counted references
 * to them. The transport is held from Start to Shutdown, while the table is created by the first
 * request for it. One mutex guards both pointers, so creating, handing out and detaching them
 * cannot interleave.
 */
#include "midi/automation_host.h"

#include "platform/com/class_registry.h"

using platform::com::ComPtr;
using platform::com::uuidof;

HRESULT CAutomationHost::Start() {
    std::lock_guard lock(m_lock);
    if (m_transport)
        return S_FALSE;
    // Creation goes into a local pointer, so a failure leaves the member empty and Start can be
    // tried again.
    ComPtr<IAutomationTransport> transport;
    const HRESULT hr = CoCreateInstance(CLSID_AutomationTransport, nullptr, CLSCTX_INPROC_SERVER,
                                        uuidof<IAutomationTransport>(),
                                        platform::com::ppvArg(transport.GetAddressOf()));
    if (FAILED(hr))
        return hr;
    m_transport = std::move(transport);
    return S_OK;
}

void CAutomationHost::Shutdown() {
    ComPtr<IAutomationTransport> transport;
    ComPtr<INamedGuids> names;
    {
        std::lock_guard lock(m_lock);
        transport.Swap(m_transport);
        names.Swap(m_namedGuids);
    }
    // Released outside the lock: the transport joins its pump thread.
}

HRESULT CAutomationHost::GetTransport(IAutomationTransport** ppTransport) {
    if (!ppTransport)
        return E_POINTER;
    // The reference is added under the lock, so Shutdown cannot release the transport between the
    // read and the AddRef.
    std::lock_guard lock(m_lock);
    *ppTransport = m_transport.Get();
    if (!*ppTransport)
        return E_UNEXPECTED;
    (*ppTransport)->AddRef();
    return S_OK;
}

HRESULT CAutomationHost::GetNamedGuids(INamedGuids** ppTable) {
    if (!ppTable)
        return E_POINTER;
    *ppTable = nullptr;
    std::lock_guard lock(m_lock);
    // Also true after Shutdown: the next request creates the table anew.
    if (!m_namedGuids) {
        const HRESULT hr =
            CoCreateInstance(CLSID_NamedGuids, nullptr, CLSCTX_INPROC_SERVER, uuidof<INamedGuids>(),
                             platform::com::ppvArg(m_namedGuids.GetAddressOf()));
        if (FAILED(hr))
            return hr;
    }
    *ppTable = m_namedGuids.Get();
    (*ppTable)->AddRef();
    return S_OK;
}

CAutomationHost& TheAutomationHost() {
    static CAutomationHost host;
    return host;
}
