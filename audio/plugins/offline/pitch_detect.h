// Pitch detection of a clip: the range runs through the installed
// pitch-and-time component in an offline graph "Src" -> "Stretch" -> "Dst"
// (the renderer keeps nothing), with progress and cancel, while the
// component reports what it finds to the caller's result sink. Nothing is
// computed from the audio here. The command's thread.
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"

class CAudDocument;
class CAudEvent;

inline constexpr CLSID CLSID_PitchTimeComponent =
    platform::com::guidOf("3D8ED061-85E2-4D8F-82C0-0155386DFE0B");

// The component's control face. Only some slots are used; the others keep
// their places in the table.
struct IPitchTimeControl : IUnknown {
    VEXIL_INTERFACE_ID(IPitchTimeControl, "721CC87A-D351-4CB7-9C21-C3B6F72B95AD");
    using InterfaceBase = IUnknown;
    virtual HRESULT Unused1() = 0;
    virtual HRESULT Unused2() = 0;
    virtual HRESULT Unused3() = 0;
    virtual HRESULT Unused4() = 0;
    virtual HRESULT Unused5() = 0;
    virtual HRESULT SetTimeRatio(double ratio) = 0;  // 6th
    virtual HRESULT Unused7() = 0;
    virtual HRESULT Unused8() = 0;
    virtual HRESULT Unused9() = 0;
    virtual HRESULT Unused10() = 0;
    virtual HRESULT Unused11() = 0;
    virtual HRESULT Unused12() = 0;
    virtual HRESULT Unused13() = 0;
    virtual HRESULT Unused14() = 0;
    virtual HRESULT Unused15() = 0;
    virtual HRESULT SetMode(std::int32_t mode) = 0;  // 16th
    virtual HRESULT Unused17() = 0;
    virtual HRESULT SetAlgorithm(std::int32_t algorithm) = 0;  // 18th
    virtual HRESULT Unused19() = 0;
    virtual HRESULT SetPitchShift(double shift) = 0;  // 20th
    virtual HRESULT Unused21() = 0;
    virtual HRESULT SetResultSink(void* sink) = 0;  // 22nd
    virtual HRESULT Unused23() = 0;
    virtual HRESULT SetAnalysisParams(double first, double second) = 0;  // 24th
    virtual HRESULT Unused25() = 0;
    virtual HRESULT Initialise(std::int32_t value) = 0;  // 26th
    // 26 slots after IUnknown's three.

protected:
    ~IPitchTimeControl() = default;
};

// The process's component (its IUnknown and control face, each counted),
// both null when none is installed. Start-up of the audio layer would make
// it; nothing does so yet.
void SetPitchTimeComponent(IUnknown* component, IPitchTimeControl* control);
IPitchTimeControl* GetPitchTimeControl();
IUnknown* GetPitchTimeComponent();

struct PitchDetectRequest {
    CAudDocument* document = nullptr;
    std::int32_t start = 0;  // frames of the clip
    std::int32_t end = 0;
    double param1 = 0.0;
    double param2 = 0.0;
    void* resultSink = nullptr;
    std::int32_t algorithm = 0;
    // The clip's own algorithm setting, used when `algorithm` is a
    // multiple of 14.
    std::int32_t eventAlgorithm = 0;
};

// True when the run went to its end. False at once without a component or
// a clip format; false with E_ABORT in the status word after a cancel and
// with E_FAIL when the graph could not be made.
bool DetectPitch(const CAudEvent* event, const PitchDetectRequest& request);
