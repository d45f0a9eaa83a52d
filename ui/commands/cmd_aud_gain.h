// The one-step audio commands without options: reverse, normalize, and the
// volume family (louder and softer), each one offline effect over the
// selected range through CCmdAud's walk. User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "ui/commands/cmd_aud.h"

class CAudFxFade;
struct FadePoint;

class CCmdAudReverse final : public CCmdAud {
public:
    static constexpr std::uint32_t kCommandId = 32864;
    std::uint32_t GetCommandId() override { return kCommandId; }
    BOOL Process(CSelection* selection) override;
};

// Measures the peak over the selected range first, then raises it to full
// scale there; audio outside the range keeps its level.
class CCmdAudNormalize final : public CCmdAud {
public:
    static constexpr std::uint32_t kCommandId = 32861;
    std::uint32_t GetCommandId() override { return kCommandId; }
    BOOL Process(CSelection* selection) override;
};

// A fixed gain curve given at construction; the effect lives with the
// command (null when it could not be made: Process then fails).
class CCmdAudVolume : public CCmdAud {
public:
    explicit CCmdAudVolume(const FadePoint* curve);
    ~CCmdAudVolume() override;
    BOOL Process(CSelection* selection) override;

private:
    std::unique_ptr<CAudFxFade> m_effect;
};

// Gain 14142/10000 (+3 dB).
class CCmdAudLouder final : public CCmdAudVolume {
public:
    static constexpr std::uint32_t kCommandId = 32859;
    CCmdAudLouder();
    std::uint32_t GetCommandId() override { return kCommandId; }
};

// Gain 7071/10000 (-3 dB).
class CCmdAudSofter final : public CCmdAudVolume {
public:
    static constexpr std::uint32_t kCommandId = 32860;
    CCmdAudSofter();
    std::uint32_t GetCommandId() override { return kCommandId; }
};
