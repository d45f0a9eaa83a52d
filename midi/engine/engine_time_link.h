// The running engine as the tempo maps and time servers see it: the current
// project's time server, clock source and now tick, the playing flag, tempo
// edits handed to the core's timer and to the current clock source. The
// engine registers it while it runs (unless another one is registered).
// The tempo and meter entries the transport pins while the audio click
// counts in come from the running engine's transport. The count-in meter and
// the pending now are not kept by the engine yet: it answers that none is in
// force.
// Threads: any; it reads the engine's published state only.
#pragma once

#include "interfaces/time_server_engine.h"

class CEngineTimeLink final : public ITimeServerEngine {
public:
    ITimeServer* GetActiveTimeServer() override;
    bool IsPlaying() override;
    std::int32_t GetActiveSyncMode() override;
    std::int32_t GetActiveNowTick() override;
    void SetCoreTempo(std::int32_t tempo) override;
    void SetClockTempoRatio(std::uint32_t ratio) override;
    std::int32_t GetCountInMeterIndex() override { return -1; }
    bool GetTempoEntryOverride(std::int32_t* tempoIndex) override;
    bool GetPendingNow(std::int64_t* nowUTicks) override;
    bool GetMeterEntryOverride(std::int32_t* meterIndex) override;
};

CEngineTimeLink& EngineTimeLink();
