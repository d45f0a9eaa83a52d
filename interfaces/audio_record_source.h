// IAudioRecordSource: the audio engine's record source of one recording track: the peak values
// of the material its take recorder has written so far, for the growing picture of a recording.
// Reference counted; the picture asks from the user-interface thread while the engine records.
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"

struct IAudioRecordSource : IUnknown {
    VEXIL_INTERFACE_ID(IAudioRecordSource, "6E1D3A52-8C47-4F0B-9A2E-5B7C10D4E9F3");
    virtual HRESULT GetChannelCount(std::int32_t* channels) = 0;
    // The sample position of the first peak.
    virtual HRESULT GetFirstSample(std::int64_t* sample) = 0;
    // The duration one peak covers, in 100-ns units.
    virtual std::int64_t GetPeakPeriod() = 0;
    // Non-zero while nothing has been recorded yet.
    virtual BOOL HasNoData() = 0;
    // Up to `count` peaks per channel, interleaved by channel (values 0 to 1), from the peak
    // whose index is `from` minus the first sample; *delivered: the peaks per channel written.
    virtual HRESULT ReadPeaks(std::int64_t from, std::int32_t count, float* dest, std::int32_t* delivered) = 0;
    // The recording is over for the picture.
    virtual HRESULT Stop(std::int64_t reserved1, std::int64_t reserved2) = 0;

protected:
    ~IAudioRecordSource() = default;
};
