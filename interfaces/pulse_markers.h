// How an edit command shows detected pulses in the clips pane while its
// option sheet is open: the clips pane's library registers a view that draws
// the pulses of a project as markers and takes them away again. None
// registered: pulses are not shown. User-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

class CSeq;

class IPulseMarkerView {
public:
    // `pulses` holds pairs of (position in absolute samples, strength); the
    // view keeps its own copy.
    virtual void ShowPulseMarkers(CSeq* project, const std::vector<std::int32_t>& pulses) = 0;
    virtual void HidePulseMarkers() = 0;

protected:
    ~IPulseMarkerView() = default;
};

namespace pulse_markers_detail {
inline IPulseMarkerView*& Registered() {
    static IPulseMarkerView* view = nullptr;
    return view;
}
}  // namespace pulse_markers_detail

// Null unregisters.
inline void SetPulseMarkerView(IPulseMarkerView* view) { pulse_markers_detail::Registered() = view; }
inline IPulseMarkerView* GetPulseMarkerView() { return pulse_markers_detail::Registered(); }
