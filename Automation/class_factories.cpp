/*
 * Keeps the library loaded while callers hold a class object: each reference change passes its new
 * count to a shared helper that moves the module's lock count, and LockServer moves the same count
 * directly. One class creates through the function pointer it was given; the other answers from a
 * single object built in its constructor.
 */
#include "Automation/class_factories.h"

#include <new>

#include "Automation/module_lock.h"

namespace {

// A cached object's count: its owner's reference is 1; callers' references
// are those above it.
ULONG addCachedReference(ULONG count) {
    // With the owner's reference at 1, a first caller makes 2 and locks; a second makes 3 and
    // changes nothing.
    if (count == 2)
        automation_module::Lock();
    return count;
}

ULONG releaseCachedReference(ULONG count) {
    // Only the returned number is used here, since at 0 the class object may already be gone.
    if (count == 1)
        automation_module::Unlock();
    return count;
}

HRESULT lockServer(BOOL lock) {
    if (lock) {
        automation_module::Lock();
    } else {
        automation_module::Unlock();
    }
    return S_OK;
}

}  // namespace

ULONG CAutomationClassFactory::AddRef() {
    return addCachedReference(InternalAddRef());
}

ULONG CAutomationClassFactory::Release() {
    return releaseCachedReference(InternalRelease());
}

HRESULT CAutomationClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (outer && riid != platform::com::uuidof<IUnknown>())
        return CLASS_E_NOAGGREGATION;
    return m_create(outer, riid, ppv);
}

HRESULT CAutomationClassFactory::LockServer(BOOL lock) {
    return lockServer(lock);
}

CNamedGuidsClassFactory::CNamedGuidsClassFactory() {
    m_object = new (std::nothrow) CNamedGuids;
    if (m_object)
        m_constructResult = m_object->FinalConstruct();
}

CNamedGuidsClassFactory::~CNamedGuidsClassFactory() {
    if (m_object)
        m_object->Destroy();
}

ULONG CNamedGuidsClassFactory::AddRef() {
    return addCachedReference(InternalAddRef());
}

ULONG CNamedGuidsClassFactory::Release() {
    return releaseCachedReference(InternalRelease());
}

HRESULT CNamedGuidsClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    // The result starts as E_OUTOFMEMORY, so a failed allocation returns here and a null m_object
    // is not reached.
    if (FAILED(m_constructResult))
        return m_constructResult;
    return m_object->QueryInterface(riid, ppv);
}

HRESULT CNamedGuidsClassFactory::LockServer(BOOL lock) {
    return lockServer(lock);
}
