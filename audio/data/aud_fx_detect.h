// Two analysis effects that write nothing: a level gate that lists the silent
// stretches of clips, and a pulse finder that lists the onsets of loud
// attacks. Each keeps its detector state in its own processor, so several
// may run at once. User-interface thread.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/data/aud_fx.h"

struct GateParams {
    std::int32_t openDb;       // opens when the level rises above it
    std::int32_t closeDb;      // starts to close when the level falls below it
    std::int32_t attackMs;     // shapes the gain ramp only
    std::int32_t holdMs;       // below the close level this long before release
    std::int32_t releaseMs;    // after the hold, before the silence counts
    std::int32_t lookAheadMs;  // delay of the gated copy only
};

// Variant 1: the remove-silence command's initial settings (a 2.5 s hold);
// any other variant: no hold.
GateParams GetRemoveSilenceDefaults(std::int32_t variant);

class CGateFxProxy : public CAudFxImp {
public:
    bool PassesSilence() override { return false; }
    bool ProcessesInInputBuffer() override { return true; }
    bool WorksInPlace() override { return true; }
};

class CGateFx final : public CGateFxProxy {
public:
    CGateFx(std::int32_t sampleRate, const GateParams& params);
    bool Begin(std::int32_t eventPosition, CAudEventInTrack* entry, std::int32_t start,
               std::int32_t end) override;
    bool ProcessBuffer(AudFxContext& context) override;

    // Timeline frames in pairs: silence start, silence end.
    const std::vector<std::int32_t>& GetResults() const { return m_results; }

private:
    enum State : std::int32_t { kSilent = 0, kOpen = 1, kHolding = 2, kReleasing = 3 };
    void Reset(std::int32_t position);

    std::vector<std::int32_t> m_results;
    bool m_provisional = false;
    // Detector.
    double m_openLevel = 0.0;
    double m_closeLevel = 0.0;
    std::int32_t m_holdFrames = 0;
    std::int32_t m_releaseFrames = 0;
    double m_decay = 0.0;
    double m_level = 0.0;
    std::int32_t m_state = kSilent;
    std::int32_t m_holdCounter = 0;
    std::int32_t m_releaseCounter = 0;
    bool m_firstFrame = false;
    std::int32_t m_lastSoundStart = -1;
    std::int32_t m_silenceStart = 0;
};

class CAudFxGate final : public CAudFx {
public:
    CAudFxGate(std::int32_t sampleRate, const GateParams& params);
    // The silent ranges found so far (pairs of start and end).
    const std::vector<std::int32_t>* GetResultBlock() const;
};

struct PulseParams {
    std::int32_t thresholdDb;  // rise of the window peak that counts as a pulse
    std::int32_t minGapMs;     // between accepted pulses
};

PulseParams GetFindPulseDefaults();

class CFindPulseFxProxy : public CAudFxImp {
public:
    bool WorksInPlace() override { return true; }
};

class CFindPulseFx final : public CFindPulseFxProxy {
public:
    CFindPulseFx(std::int32_t sampleRate, const PulseParams& params);
    bool Begin(std::int32_t eventPosition, CAudEventInTrack* entry, std::int32_t start,
               std::int32_t end) override;
    bool ProcessBuffer(AudFxContext& context) override;

    // Pairs of timeline frame and strength (the rise x 32767).
    const std::vector<std::int32_t>& GetResults() const { return m_pulses; }
    std::int32_t GetMinGapFrames() const { return m_minGap; }
    std::int32_t GetWindowFrames() const { return m_window; }
    double GetThreshold() const;

private:
    PulseParams m_params;
    std::vector<std::int32_t> m_pulses;
    std::int32_t m_minGap = 0;
    std::int32_t m_window = 1;
    double m_previousPeak = 0.0;
    std::int32_t m_lastPulse = 0;
};

class CAudFxFindPulse final : public CAudFx {
public:
    CAudFxFindPulse(std::int32_t sampleRate, const PulseParams& params);
    const std::vector<std::int32_t>* GetResultBlock() const;
};
