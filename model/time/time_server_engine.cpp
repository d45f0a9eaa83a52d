#include "model/time/time_server_engine.h"

#include <atomic>

namespace {
std::atomic<ITimeServerEngine*> g_engine{nullptr};
}  // namespace

void SetTimeServerEngine(ITimeServerEngine* engine) {
    g_engine.store(engine, std::memory_order_release);
}

ITimeServerEngine* GetTimeServerEngine() {
    return g_engine.load(std::memory_order_acquire);
}
