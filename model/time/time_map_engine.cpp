#include "model/time/time_map_engine.h"

#include <atomic>

namespace {
std::atomic<ITempoMapEngine*> g_engine{nullptr};
}  // namespace

void SetTempoMapEngine(ITempoMapEngine* engine) {
    g_engine.store(engine, std::memory_order_release);
}

ITempoMapEngine* GetTempoMapEngine() {
    return g_engine.load(std::memory_order_acquire);
}
