// CAutomationDoc: the component class AutomationDoc, one per project. So far
// the component frame only: creation (plain or aggregated), the free-threaded
// marshaler and the library lock it holds. Any thread.
#pragma once

#include "Automation/component_object.h"

class CAutomationDoc final : public CComponentObject<CAutomationDoc, IUnknown> {};
