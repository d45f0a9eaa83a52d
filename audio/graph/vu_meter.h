// IVUMeter: the level-meter client of a metered node as the meters on screen hold it. It turns
// the frames of its meter server into a peak, an RMS level and a held peak per channel, in dB
// (-1e30 for no signal). Clients are created by the topology manager's create-meter operation;
// meter controls poll them on the user-interface thread (or the timer thread). Every operation
// tries its locks and never waits for the audio thread.
#pragma once

#include <cstdint>

#include "audio/graph/vector/level_kernels.h"
#include "platform/com/unknown.h"
#include "platform/media/wave_format.h"

// Flags of SetFlags: what the meter wants computed.
inline constexpr std::uint32_t kVUMeterPeak = 0x1;
inline constexpr std::uint32_t kVUMeterRms = 0x2;
inline constexpr std::uint32_t kVUMeterPeakHold = 0x4;

struct IVUMeter : IUnknown {
    VEXIL_INTERFACE_ID(IVUMeter, "5B0E6C0A-3D0E-4F73-9C5E-1E8E4F2B7A61");
    virtual HRESULT SetFlags(std::uint32_t flags) = 0;
    virtual HRESULT GetFlags(std::uint32_t* flags) = 0;
    virtual HRESULT SetChangeThreshold(float dB) = 0;
    virtual HRESULT GetChangeThreshold(float* dB) = 0;
    virtual HRESULT SetHoldTime(std::uint32_t ms) = 0;
    virtual HRESULT SetHoldFallRate(std::uint32_t msPerDb) = 0;
    virtual HRESULT SetPeakBallistics(std::uint32_t riseMs, std::uint32_t fallMs) = 0;
    virtual HRESULT SetRmsBallistics(std::uint32_t riseMs, std::uint32_t fallMs) = 0;
    // The metered stream's format; E_ACCESSDENIED while busy or without a wave format.
    virtual HRESULT GetFormat(WAVEFORMATEX* format) = 0;
    // The current {peak, RMS, hold} of `count` channels; 0 when something changed, 1 when not
    // (or when busy, leaving `levels` untouched).
    virtual HRESULT GetLevels(std::int32_t count, VUMeterLevel* levels) = 0;
    // The maximum records since the last ResetAccumulated.
    virtual HRESULT GetAccumulatedLevels(std::int32_t count, VUMeterLevel* levels) = 0;
    virtual HRESULT ResetLevels() = 0;
    virtual HRESULT ResetAccumulated() = 0;

protected:
    ~IVUMeter() = default;
};
