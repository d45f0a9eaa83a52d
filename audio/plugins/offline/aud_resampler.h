// CAudResampler: converts a stream of PCM (4, 8, 16, 24 bits) or float
// audio of one rate into 32-bit float audio of another, block by block,
// through a Blackman-windowed sinc held in a table of 1024 phases per input
// sample. The newest filter-length of input stays between calls, so the
// stream has no seams; Flush emits the filter's tail. Downsampling widens
// the sinc so that it cuts at 0.93 of the output Nyquist frequency.
//
// The work buffers come from the task allocator; the output pointer stays
// valid until the next call. One stream per object, one thread.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/com/hresult.h"
#include "platform/media/wave_format.h"

class CAudResampler {
public:
    static constexpr std::int32_t kPhases = 1024;

    CAudResampler() = default;
    virtual ~CAudResampler();
    CAudResampler(const CAudResampler&) = delete;
    CAudResampler& operator=(const CAudResampler&) = delete;

    // E_INVALIDARG for a rate of 0 or a width other than 4, 8, 16, 24 or
    // 32 bits; S_FALSE (the stream kept) for the format and rate in use;
    // otherwise a new stream with a new table (E_OUTOFMEMORY, reset, when
    // the table cannot be had).
    HRESULT SetFormat(const WAVEFORMATEX& input, std::uint32_t outputRate);
    // Converts n frames; *output points into the resampler's own buffer.
    // E_ACCESSDENIED before SetFormat, E_INVALIDARG for a null out, E_FAIL
    // for more than two channels when the rates differ, E_OUTOFMEMORY when
    // a buffer cannot grow (the stream is kept: try smaller blocks).
    HRESULT Process(std::int32_t frames, const void* input, std::int32_t* produced,
                    const float** output);
    // The frames the trailing silence completes: the end of the stream.
    HRESULT Flush(std::int32_t* produced, const float** output);
    void Reset();

    const WAVEFORMATEX& GetOutputFormat() const { return m_outFormat; }
    double GetRatio() const { return m_ratio; }
    std::int32_t GetTaps() const { return m_taps; }
    float GetStretch() const { return m_stretch; }
    const std::vector<float>& GetTable() const { return m_table; }

private:
    // Grows a task-memory buffer to hold `need` floats; false when it cannot.
    static bool Ensure(float** buffer, std::int32_t* capacity, std::int32_t need);
    HRESULT Convert(const void* input, std::int32_t frames, float* to) const;

    WAVEFORMATEX m_inFormat{};
    WAVEFORMATEX m_outFormat{};
    std::uint32_t m_outRate = 0;
    double m_ratio = 1.0;
    std::int32_t m_taps = 0;
    float m_stretch = 1.0f;
    float* m_in = nullptr;  // task memory
    std::int32_t m_inCapacity = 0;
    float* m_out = nullptr;  // task memory
    std::int32_t m_outCapacity = 0;
    std::vector<float> m_table;
    // The same coefficients phase by phase (taps contiguous) for the inner loop.
    std::vector<float> m_byPhase;
    std::int32_t m_centre = 0;
    std::int32_t m_half = 0;
    std::int32_t m_lastBlock = 0;
    std::int32_t m_inPosition = 0;
    std::int32_t m_outPosition = 0;
};
