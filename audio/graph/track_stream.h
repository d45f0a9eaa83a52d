// The streams of the audio source: one per audio track. A track stream turns
// the track's clips into one media sample per render round (gain, phase,
// fades, clips overlapping), and mixes the track's monitored live input into
// it. CBaseAudioStream also holds the block resamplers that stretch a block
// by a few frames in place.
//
// Threads: streams are made and removed on the user-interface thread under
// the topology lock; they are filled on the render thread or on mix worker
// threads, each thread with its own scratch slot, without locks.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/com/hresult.h"
#include "platform/system/win_scalars.h"

class CAudioSource;
class CAudTrack;
class CAudEventInTrack;
class IAudioBus;
class IInputDeviceBuffers;
class CVUMeterServer;
struct IMediaSample;

class CBaseAudioStream {
public:
    // kind 0: track stream, 1: loop remix stream.
    CBaseAudioStream(std::int32_t kind, const WCHAR* typeName, CAudioSource* source,
                     std::int32_t trackId, HRESULT* result);
    virtual ~CBaseAudioStream();
    CBaseAudioStream(const CBaseAudioStream&) = delete;
    CBaseAudioStream& operator=(const CBaseAudioStream&) = delete;

    // Fills *sample with count + adjustment frames; the stream may replace
    // the sample it is handed (the caller then owns the new one).
    virtual HRESULT FillMediaSample(IMediaSample** sample, std::int32_t count,
                                    std::int32_t adjustment) = 0;
    virtual IAudioBus* GetTarget() { return nullptr; }
    virtual std::int32_t GetTrackId() const { return m_trackId; }
    virtual CVUMeterServer* GetMeter() { return nullptr; }
    virtual std::int32_t GetPosition() const { return m_position.load(); }
    virtual HRESULT SetPosition(std::int32_t position);
    virtual bool NeedsFloat() { return true; }
    virtual std::int32_t SetEnabled(std::int32_t enabled) {
        m_enabled.store(enabled);
        return enabled;
    }

    std::int32_t GetKind() const { return m_kind; }
    bool IsFloat() const { return m_float.load() != 0; }
    void SetFloat(bool on) { m_float.store(on ? 1 : 0); }
    bool IsEnabled() const { return m_enabled.load() != 0; }
    std::int32_t GetChannels() const { return m_channels.load(); }
    void SetChannels(std::int32_t channels) { m_channels.store(channels == 1 ? 1 : 2); }
    bool IsActive() const { return m_active.load() != 0; }
    void SetActive(bool on) { m_active.store(on ? 1 : 0); }
    std::int64_t GetPositionTime() const { return m_positionTime.load(); }
    std::int32_t GetResamplerIndex() const { return m_resamplerIndex; }

    // In-place resampling of n frames to n + delta frames (delta 0 leaves the
    // block alone; a grown block repeats its last frame). Linear, except that
    // a growing stereo block takes the cubic form while scrubbing; the cubic
    // history is kept per resampler index (see audio/graph/dsp/resample.h).
    static void ResampleFloat(std::int32_t index, std::int32_t channels, float* buffer,
                              std::int32_t n, std::int32_t delta);
    static void Resample16(std::int32_t index, std::int32_t channels, std::int16_t* buffer,
                           std::int32_t n, std::int32_t delta);
    // 32-bit integer words; unless `alreadyWidened` the buffer holds packed
    // 24-bit samples that are widened in place first.
    static void Resample32(std::int32_t index, std::int32_t channels, void* buffer,
                           std::int32_t n, std::int32_t delta, bool alreadyWidened);
    static void ResampleCubic16(std::int32_t index, std::int16_t* buffer, std::int32_t n,
                                std::int32_t delta);
    static void ResampleCubic32(std::int32_t index, std::int32_t* buffer, std::int32_t n,
                                std::int32_t delta);
    static void ResampleCubicFloat(std::int32_t index, float* buffer, std::int32_t n,
                                   std::int32_t delta);

protected:
    CAudioSource* m_source;
    std::int32_t m_trackId;
    std::int32_t m_kind;
    std::atomic<std::int32_t> m_float{1};
    std::atomic<std::int32_t> m_position{0};
    std::atomic<std::int64_t> m_positionTime{0};
    std::atomic<std::int32_t> m_enabled{1};
    std::atomic<std::int32_t> m_channels{2};
    std::atomic<std::int32_t> m_active{0};
    std::int32_t m_resamplerIndex = 0;
};

class CTrackStream final : public CBaseAudioStream {
public:
    CTrackStream(CAudioSource* source, std::int32_t trackId, HRESULT* result);
    ~CTrackStream() override;

    HRESULT FillMediaSample(IMediaSample** sample, std::int32_t count,
                            std::int32_t adjustment) override;
    IAudioBus* GetTarget() override;
    // The track's level meter, made on first use (none when the track asks
    // for no meters).
    CVUMeterServer* GetMeter() override;
    HRESULT SetPosition(std::int32_t position) override;
    bool NeedsFloat() override;

    // Moves the track's read-ahead cursor (playback start, seeks).
    void ResetReadCursor(std::int32_t position);
    // The track, looked up once and kept; null when the document has none.
    CAudTrack* GetTrack();
    void ForgetTrack();

    // Puts the track's live input into *sample (or into `meterSample` when
    // given): 0 when it wrote the input, 1 when there was nothing to
    // monitor, else an error.
    HRESULT MonitorInput(IMediaSample** sample, std::int32_t count, std::int32_t adjustment,
                         bool stopped, IMediaSample* meterSample);

    // Sizes every thread's scratch for blocks of `second` frames.
    static HRESULT SetScratchSize(std::int32_t first, std::int32_t second);
    static std::int32_t GetScratchBlock();
    // The scratch slot the calling thread uses (a mix worker's index + 1;
    // 0 for any other thread).
    static void SetThreadSlot(std::int32_t slot);
    // The number of slots sized: mix workers + 2.
    static void SetSlotsInUse(std::int32_t slots);
    // The engine's input device buffers (not owned; null: no device input).
    static void SetInputDeviceBuffers(IInputDeviceBuffers* buffers);

private:
    HRESULT FillFloat(IMediaSample* sample, std::int32_t count, std::int32_t adjustment);
    HRESULT Fill16(IMediaSample* sample, std::int32_t count, std::int32_t adjustment);
    HRESULT FillSilence(IMediaSample* sample, std::int32_t count, std::int32_t adjustment);
    HRESULT FillClips(IMediaSample* sample, std::int32_t count, std::int32_t adjustment,
                      bool asFloat);
    // Renders the track into `out` (n frames of the stream's channels) and
    // moves the position; E_UNEXPECTED when the block ran into the loop end.
    HRESULT RenderClips(float* out, std::int32_t n, std::int32_t* from, std::int32_t* to);
    // `hostValue`: the document's host value for the segment (-1: none).
    HRESULT ReadClipSegment(const CAudEventInTrack& entry, std::int32_t from, std::int32_t to,
                            float* destination, bool add, double gain, std::int32_t channels,
                            std::int32_t hostValue = -1);
    bool IsServiceFed(CAudTrack* track);
    std::uint32_t SampleRate();

    // The meter is live: it has readers, a format and a clock.
    bool IsMeterLive();

    CAudTrack* m_track = nullptr;
    IAudioBus* m_bus = nullptr;
    CVUMeterServer* m_meter = nullptr;  // counted
};
