/*
 * Holds one process-wide status; a newer store replaces an older one even if unread.
 */
#include "audio/data/status/last_audio_error.h"

#include <atomic>

namespace {
std::atomic<HRESULT> g_lastAudioError{0};
}  // namespace

void SetLastAudioError(HRESULT status) {
    g_lastAudioError.store(status, std::memory_order_relaxed);
}

HRESULT PeekLastAudioError() {
    return g_lastAudioError.load(std::memory_order_relaxed);
}

// Reads and resets in one atomic step, so the reset cannot wipe a status stored in between.
HRESULT TakeLastAudioError() {
    return g_lastAudioError.exchange(0, std::memory_order_relaxed);
}
