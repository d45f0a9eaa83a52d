// Tells a project's automation document that the user scrubs: the state goes to every
// connection group of the document. User-interface thread.
#pragma once

#include <cstdint>

#include "platform/com/hresult.h"

struct IAutomationDoc;

// State 1 while a scrub runs, 0 when it ends; any other state is refused with E_INVALIDARG,
// a missing document with E_POINTER. Every group is told even when one refuses; the first
// failing status is returned (E_NOINTERFACE for a group without a scrub state).
HRESULT SetScrubState(IAutomationDoc* document, std::int32_t state);
