/*
 * Keeps one program-wide map from commands to view factories and hands it to the view framework's
 * settings loader.
 */
#include "ui/framework/views/view_factory_registry.h"

CViewFactoryRegistry& GetAppViewFactoryRegistry() {
    static CViewFactoryRegistry registry;
    return registry;
}

BOOL RegisterAppViewFactory(int command, CBaseAppViewFactory* factory) {
    if (!factory) return FALSE;
    return GetAppViewFactoryRegistry().Add(command, factory) ? TRUE : FALSE;
}

BOOL RegisterAppViewFactories() { return LoadAllFactorySettings(&GetAppViewFactoryRegistry()); }

CBaseAppViewFactory* LookupAppViewFactory(int command) {
    CBaseAppViewFactory* factory = nullptr;
    return GetAppViewFactoryRegistry().Lookup(command, &factory) ? factory : nullptr;
}

void ClearAppViewFactories() {
    // Detaches the framework only if it reads this registry, so another one in use stays, and does
    // so before the entries go.
    if (GetViewFactoryRegistry() == &GetAppViewFactoryRegistry()) LoadAllFactorySettings(nullptr);
    GetAppViewFactoryRegistry().RemoveAll();
}
