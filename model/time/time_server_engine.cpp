/*
 * Holds one process-wide engine pointer; the release store pairs with the acquire load, so readers
 * see earlier set-up.
 */
#include "model/time/time_server_engine.h"

#include <atomic>

namespace {
std::atomic<ITimeServerEngine*> g_timeServerEngine{nullptr};
}  // namespace

void SetTimeServerEngine(ITimeServerEngine* engine) {
    g_timeServerEngine.store(engine, std::memory_order_release);
}

ITimeServerEngine* GetTimeServerEngine() {
    return g_timeServerEngine.load(std::memory_order_acquire);
}
