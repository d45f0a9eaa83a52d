// CAutomationTransport: the component class AutomationTransport, one per
// process. So far the component frame only: creation (plain or aggregated),
// the free-threaded marshaler and the library lock it holds. Any thread.
#pragma once

#include "Automation/component_object.h"

class CAutomationTransport final : public CComponentObject<CAutomationTransport, IUnknown> {};
