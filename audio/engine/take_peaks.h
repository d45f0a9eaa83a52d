// CTakePeakSource: the record source of one recording take: the peak values of what the take
// recorder has written to the take's file so far, one per channel for every ten milliseconds of
// frames, for the growing picture of a recording. The processing cycle adds frames (one writer,
// nothing allocated: the room is taken when the take's file opens); the user-interface thread
// reads the peaks delivered so far, published with release/acquire. A take longer than the room
// keeps its picture at what fitted.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "interfaces/audio_record_source.h"
#include "platform/com/unknown.h"

class CTakePeakSource final
    : public platform::com::ComObject<CTakePeakSource, IAudioRecordSource> {
public:
    static constexpr std::int32_t kPeaksPerSecond = 100;
    // Ten minutes of peaks per channel.
    static constexpr std::int32_t kCapacity = 10 * 60 * kPeaksPerSecond;

    // Null when the room cannot be had. channels: 1 or 2; rate: the take's frames a second.
    static platform::com::ComPtr<CTakePeakSource> Create(std::int32_t channels, std::int32_t rate);

    // IAudioRecordSource.
    HRESULT GetChannelCount(std::int32_t* channels) override;
    // The position of the take's first frame; set by the first frames the cycle adds.
    HRESULT GetFirstSample(std::int64_t* sample) override;
    std::int64_t GetPeakPeriod() override { return m_period; }
    BOOL HasNoData() override { return m_count.load(std::memory_order_acquire) == 0 ? TRUE : FALSE; }
    HRESULT ReadPeaks(std::int64_t from, std::int32_t count, float* dest, std::int32_t* delivered) override;
    HRESULT Stop(std::int64_t reserved1, std::int64_t reserved2) override;

    // Processing cycle: `frames` interleaved frames of the take's channels, each sample `bytes`
    // wide (2, 3 packed or 4) as the file holds them; `position` is where the first of them lies
    // (taken only with the take's first frames).
    void AddFrames(const void* data, std::int32_t frames, std::int32_t bytes, std::int64_t position);
    // Whether the picture was told to stop.
    bool IsStopped() const { return m_stopped.load(std::memory_order_acquire); }

    CTakePeakSource(std::int32_t channels, std::int32_t rate);
    // Takes the room for the peaks.
    HRESULT FinalConstruct();

private:
    std::int32_t m_channels;
    std::int32_t m_framesPerPeak;
    std::int64_t m_period;
    std::vector<float> m_peaks;
    std::atomic<std::int32_t> m_count{0};
    std::atomic<std::int64_t> m_firstSample{0};
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_stopped{false};
    // The cycle's own: the peak being gathered.
    std::int32_t m_gathered = 0;
    float m_running[2] = {0.0f, 0.0f};
};
