// The pitch-and-time component: a filter with an input pin "In" and an output
// pin "Out" that stretches the audio passing through it by a time ratio,
// shifts its pitch by semitones, and reports the pitch it detects in its
// input to a result sink. The audio layer creates one at start-up by class
// identifier; pitch detection and the stretch commands drive it through the
// control face below. Slots keep their places: reserved ones answer
// E_NOTIMPL.
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"

inline constexpr CLSID CLSID_PitchTimeComponent =
    platform::com::guidOf("3D8ED061-85E2-4D8F-82C0-0155386DFE0B");

// What the component tells about its input, once per analysis step, in time
// order: the period of the detected pitch in frames (0 when the step has no
// pitch within the asked range) and how sure it is (0..1). An answer other
// than 0 stops the reports of the run.
class IPitchAdviseSink {
public:
    virtual std::int32_t OnPitch(std::int32_t period, double confidence) = 0;

protected:
    ~IPitchAdviseSink() = default;
};

// Flags of the start-up call (Initialise).
inline constexpr std::int32_t kPitchTimeFinerEngine = 1;    // the slower, finer stretcher
inline constexpr std::int32_t kPitchTimeKeepFormants = 2;  // shifts keep the voice's formants

// Modes (SetMode): whether the input's pitch is analysed and reported.
inline constexpr std::int32_t kPitchTimeProcessOnly = 0;
inline constexpr std::int32_t kPitchTimeAnalyse = 1;

struct IPitchTimeControl : IUnknown {
    VEXIL_INTERFACE_ID(IPitchTimeControl, "721CC87A-D351-4CB7-9C21-C3B6F72B95AD");
    using InterfaceBase = IUnknown;
    virtual HRESULT Reserved1() = 0;
    virtual HRESULT Reserved2() = 0;
    virtual HRESULT Reserved3() = 0;
    virtual HRESULT Reserved4() = 0;
    virtual HRESULT Reserved5() = 0;
    // Output length over input length, above 0; 1.0 keeps the length.
    virtual HRESULT SetTimeRatio(double ratio) = 0;  // 6th
    virtual HRESULT GetTimeRatio(double* ratio) = 0;
    virtual HRESULT Reserved8() = 0;
    virtual HRESULT Reserved9() = 0;
    virtual HRESULT Reserved10() = 0;
    virtual HRESULT Reserved11() = 0;
    virtual HRESULT Reserved12() = 0;
    virtual HRESULT Reserved13() = 0;
    virtual HRESULT Reserved14() = 0;
    virtual HRESULT Reserved15() = 0;
    virtual HRESULT SetMode(std::int32_t mode) = 0;  // 16th
    virtual HRESULT GetMode(std::int32_t* mode) = 0;
    // The analysis method; any integer (taken modulo the number of methods).
    virtual HRESULT SetAlgorithm(std::int32_t algorithm) = 0;  // 18th
    virtual HRESULT GetAlgorithm(std::int32_t* algorithm) = 0;
    // Semitones, up when positive.
    virtual HRESULT SetPitchShift(double semitones) = 0;  // 20th
    virtual HRESULT GetPitchShift(double* semitones) = 0;
    // An IPitchAdviseSink, borrowed for the runs to come; null for none.
    virtual HRESULT SetResultSink(void* sink) = 0;  // 22nd
    virtual HRESULT GetResultSink(void** sink) = 0;
    // The lowest and highest frequency (Hz) that counts as a pitch; 0 leaves
    // that end open.
    virtual HRESULT SetAnalysisParams(double lowHz, double highHz) = 0;  // 24th
    virtual HRESULT GetAnalysisParams(double* lowHz, double* highHz) = 0;
    // Start-up options (kPitchTime* flags).
    virtual HRESULT Initialise(std::int32_t flags) = 0;  // 26th

protected:
    ~IPitchTimeControl() = default;
};
