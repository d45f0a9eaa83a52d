// The two links between the audio engine's sample clock and the MIDI core.
// CTimeAdvise is the time sink handed to the engine while the audio clock is
// current: it turns sample positions into core time. CTimeMaster answers the
// engine's time queries from the core while any other clock is current. One
// static instance of each; the audio engine calls them on its own threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "interfaces/aud_time_link.h"
#include "platform/system/win_scalars.h"

class CTimeAdvise final : public CAudTimeAdvise {
public:
    void OnAudioStart(std::int32_t position) override;
    void OnAudioPosition(std::int32_t position, std::int32_t offset, std::int32_t value1,
                         std::int32_t value2) override;
    void OnAudioNotify(std::int32_t value) override;
    void OnCountInEnd() override;
    void OnStartLatchRelease() override;

    // Set after an edit during playback: the next position is a jump.
    void SetJumpPending() { m_jumpPending.store(true); }
    BOOL IsJumpPending() const { return m_jumpPending.load() ? 1 : 0; }

    // Core time of a sample position: position x F x 1,000,000 / rate in
    // 64 bits, F being the low 16 bits of the core's third time word and the
    // rate the audio clock's. Empty while the rate is not positive.
    static std::optional<std::int64_t> TimeOfPosition(std::int32_t position);

private:
    std::atomic<bool> m_jumpPending{false};
};

class CTimeMaster final : public CAudTimeMaster {
public:
    std::uint32_t GetTimePosition() override;
    std::uint32_t GetTimeIncrement() override;
    std::uint32_t GetTimeUnitsPerSecond() override;
};

CTimeAdvise& GetTimeAdvise();
CTimeMaster& GetTimeMaster();
