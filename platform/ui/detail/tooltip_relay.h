// Mouse messages of the thread's windows as the tooltip controls see them: every message of a
// window that a tooltip watches for one of its TTF_SUBCLASS tools goes to that tooltip as a
// relayed event before the window's own procedure gets it, and so does every mouse message while
// a tooltip has a tool under the pointer (so that it notices the pointer leaving it).
#pragma once

#include "platform/ui/win_types.h"

namespace platform::ui::detail {
void relayMouseToToolTips(const MSG& msg);
}  // namespace platform::ui::detail
