/*
 * Keeps the interface switch and the wait-cursor hooks in atomics, and lets a scope object pair
 * the begin hook with its end hook.
 */
#include "foundation/settings/ui_hooks.h"

#include <atomic>

namespace {
std::atomic<BOOL> g_japanese{0};
std::atomic<void (*)()> g_beginWait{nullptr};
std::atomic<void (*)()> g_endWait{nullptr};
}  // namespace

void SetJapaneseUI(BOOL japanese) {
    g_japanese.store(japanese ? 1 : 0);
}

BOOL IsJapaneseUI() {
    return g_japanese.load();
}

void SetWaitCursorHooks(const WaitCursorHooks& hooks) {
    g_beginWait.store(hooks.begin);
    g_endWait.store(hooks.end);
}

CWaitCursorScope::CWaitCursorScope() {
    // Without a begin hook m_end stays null, so the destructor calls nothing.
    if (void (*begin)() = g_beginWait.load()) {
        begin();
        // The restore that matches the show, even if the hooks change meanwhile.
        m_end = g_endWait.load();
    }
}

CWaitCursorScope::~CWaitCursorScope() {
    if (m_end)
        m_end();
}
