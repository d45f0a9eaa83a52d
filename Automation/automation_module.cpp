/*
 * Serves the module's class objects: GetClassObject looks a class up in a fixed table, creates its
 * factory on first request and keeps it for later ones. The factories and the resource instance
 * sit in one shared state behind a mutex. Terminate drops the factories, and CanUnloadNow depends
 * on the module's lock count alone.
 */
#include "Automation/automation_module.h"

#include <memory>
#include <mutex>

#include "Automation/automation_doc.h"
#include "Automation/automation_transport.h"
#include "Automation/class_factories.h"
#include "Automation/guid_atom_table.h"
#include "Automation/module_lock.h"
#include "interfaces/automation.h"

namespace automation_module {
namespace {

using platform::com::ComPtr;

// Pairs a class with the function that makes its factory. The position in kObjectMap is also the
// index into ModuleState::classObjects.
struct ObjectMapEntry {
    const CLSID* clsid;
    ComPtr<IClassFactory> (*makeClassObject)();
};

template <class T>
ComPtr<IClassFactory> makeOrdinaryFactory() {
    return platform::com::MakeComObject<CAutomationClassFactory>(
        &platform::com::CreateComObject<T>);
}

ComPtr<IClassFactory> makeSingletonFactory() {
    return platform::com::MakeComObject<CNamedGuidsClassFactory>();
}

constexpr ObjectMapEntry kObjectMap[] = {
    {&CLSID_AutomationDoc, &makeOrdinaryFactory<CAutomationDoc>},
    {&CLSID_AutomationTransport, &makeOrdinaryFactory<CAutomationTransport>},
    {&CLSID_NamedGuids, &makeSingletonFactory},
};
constexpr std::size_t kClassCount = std::size(kObjectMap);

struct ModuleState {
    std::mutex lock;
    ComPtr<IClassFactory> classObjects[kClassCount];
    std::unique_ptr<CResourceInstance> resources;
};

// A function-local static is built on first use, with thread-safe initialisation, so it does not
// depend on the order of other statics.
ModuleState& state() {
    static ModuleState s;
    return s;
}

}  // namespace

void Initialise() {
    InitGuidAtoms();
    ModuleState& s = state();
    std::lock_guard guard(s.lock);
    if (!s.resources)
        s.resources = std::make_unique<CResourceInstance>();
}

HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    ModuleState& s = state();
    for (std::size_t i = 0; i < kClassCount; ++i) {
        if (*kObjectMap[i].clsid != rclsid)
            continue;
        ComPtr<IClassFactory> factory;
        {
            std::lock_guard guard(s.lock);
            if (!s.classObjects[i])
                s.classObjects[i] = kObjectMap[i].makeClassObject();
            // Copied under the lock, so the factory stays alive for the QueryInterface below even
            // if Terminate runs meanwhile. That call is made without the mutex.
            factory = s.classObjects[i];
        }
        if (!factory)
            return E_OUTOFMEMORY;
        return factory->QueryInterface(riid, ppv);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT CanUnloadNow() {
    return LockCount() == 0 ? S_OK : S_FALSE;
}

void Terminate() {
    ModuleState& s = state();
    // Declared outside the locked block: the factories are moved here under the mutex and released
    // after it is free, so their clean-up cannot deadlock by coming back into this module.
    ComPtr<IClassFactory> released[kClassCount];
    {
        std::lock_guard guard(s.lock);
        for (std::size_t i = 0; i < kClassCount; ++i)
            released[i] = std::move(s.classObjects[i]);
    }
}

const CResourceInstance& ResourceInstance() {
    ModuleState& s = state();
    std::lock_guard guard(s.lock);
    // Also works before Initialise. The instance is not replaced once made, so the returned
    // reference outlives the lock.
    if (!s.resources)
        s.resources = std::make_unique<CResourceInstance>();
    return *s.resources;
}

}  // namespace automation_module
