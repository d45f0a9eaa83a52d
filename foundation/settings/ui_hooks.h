// Process-wide answers about the user interface that the shell sets at
// start-up and that lower subsystems read without knowing the interface: the
// Japanese-interface switch (text cleaning, file readers) and the hooks that
// show and hide the wait cursor. Without hooks no cursor changes; the
// switch defaults to off. Set on the user-interface thread before use; any
// thread may read the switch.
#pragma once

#include "platform/system/win_scalars.h"

// Whether the program runs with its Japanese user interface.
void SetJapaneseUI(BOOL japanese);
BOOL IsJapaneseUI();

// The wait cursor's show and restore calls; null hooks unregister. Nested
// scopes each call both.
struct WaitCursorHooks {
    void (*begin)() = nullptr;
    void (*end)() = nullptr;
};
void SetWaitCursorHooks(const WaitCursorHooks& hooks);

// Shows the wait cursor for the life of the object and restores it on
// every way out of the scope, exceptions included.
class CWaitCursorScope {
public:
    CWaitCursorScope();
    ~CWaitCursorScope();
    CWaitCursorScope(const CWaitCursorScope&) = delete;
    CWaitCursorScope& operator=(const CWaitCursorScope&) = delete;

private:
    void (*m_end)() = nullptr;
};
