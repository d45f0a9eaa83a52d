/*
 * Keeps the one registered engine pointer; the release store and acquire load let a reader see the
 * engine as it stood at registration.
 */
#include "model/time/time_map_engine.h"

#include <atomic>

namespace {
std::atomic<ITempoMapEngine*> g_tempoMapEngine{nullptr};
}  // namespace

void SetTempoMapEngine(ITempoMapEngine* engine) {
    g_tempoMapEngine.store(engine, std::memory_order_release);
}

ITempoMapEngine* GetTempoMapEngine() {
    return g_tempoMapEngine.load(std::memory_order_acquire);
}
