/*
 * Publishes one layer pointer; the release store makes everything written before registration
 * visible to an acquiring reader.
 */
#include "model/events/audio_event_layer.h"

#include <atomic>

namespace {
std::atomic<IAudioEventLayer*> g_layer{nullptr};
}  // namespace

void SetAudioEventLayer(IAudioEventLayer* layer) {
    g_layer.store(layer, std::memory_order_release);
}

IAudioEventLayer* GetAudioEventLayer() {
    return g_layer.load(std::memory_order_acquire);
}
