// The program's registry of view types: the command that opens each view type, mapped to the
// type's static factory (not owned). The composition root fills it once at start-up, before the
// main window exists, and then lets every factory load its settings; afterwards it is read-only
// until the program ends. UI thread only.
#pragma once

#include "ui/framework/views/base_app_view.h"

// The registry itself (empty until something is registered).
CViewFactoryRegistry& GetAppViewFactoryRegistry();
// Registers a factory under its command; FALSE (the first registration kept) for a command that
// is already registered or a null factory.
BOOL RegisterAppViewFactory(int command, CBaseAppViewFactory* factory);
// Lets every registered factory load its settings and makes the registry the one the view
// framework reads; the settings' result.
BOOL RegisterAppViewFactories();
// The factory registered under a command, or null.
CBaseAppViewFactory* LookupAppViewFactory(int command);
// Empties the registry (program end, tests).
void ClearAppViewFactories();
