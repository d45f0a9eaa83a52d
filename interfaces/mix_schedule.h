// IMixSchedule: the pool of mix workers that share a render pass's soft-synth
// streaming with the audio thread. The audio graph registers a factory at
// start-up; without one the engine renders on the audio thread alone. The
// render engine owns the schedule; the audio thread registers itself with it.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/com/hresult.h"
#include "platform/system/win_scalars.h"

struct IAudioProcessor;

class IMixSchedule {
public:
    virtual ~IMixSchedule() = default;
    // Starts `workers` threads (at most 31).
    virtual HRESULT Start(std::int32_t workers) = 0;
    // The thread that drives the workers.
    virtual HRESULT RegisterThread(std::uint32_t threadId, std::int32_t flag) = 0;
    // Queues one synth's streaming for a pass.
    virtual HRESULT QueueSynth(IAudioProcessor* synth, std::int64_t start, std::int32_t frames,
                               BOOL discontinuity, BOOL drain) = 0;
    virtual void Reset() = 0;
    virtual void SetFailed(BOOL failed) = 0;
};

class IMixScheduleFactory {
public:
    // A new schedule owned by the caller; null when it cannot be made.
    virtual IMixSchedule* CreateMixSchedule() = 0;

protected:
    ~IMixScheduleFactory() = default;
};

inline std::atomic<IMixScheduleFactory*>& MixScheduleFactorySlot() {
    static std::atomic<IMixScheduleFactory*> slot{nullptr};
    return slot;
}
inline void SetMixScheduleFactory(IMixScheduleFactory* factory) {
    MixScheduleFactorySlot().store(factory);
}
inline IMixScheduleFactory* GetMixScheduleFactory() {
    return MixScheduleFactorySlot().load();
}
