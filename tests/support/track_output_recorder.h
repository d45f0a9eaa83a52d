// A MIDI output for the views' tests: records every note sent to a track's output (the track,
// key and velocity, in order) and answers no ports otherwise. Test thread only.
#pragma once

#include <algorithm>
#include <vector>

#include "interfaces/midi_out_ports.h"
#include "model/events/event.h"

namespace vexil_test {

class TrackOutputRecorder : public IMidiOutPorts {
public:
    HRESULT GetMidiOutDevice(CSeq*, std::int32_t, std::int32_t*) override { return S_FALSE; }
    // Notes sent to a port and channel directly go to the same list without a track.
    HRESULT SendToPortNow(std::int32_t, std::int32_t, const CEvent& event) override {
        sent.push_back({nullptr, event.GetKey(), event.GetVelocity()});
        return S_OK;
    }
    std::int32_t GetMidiOutPortCount(CSeq*) override { return 0; }
    HRESULT SendToTrackOutput(CTrack* track, const CEvent& event) override {
        sent.push_back({track, event.GetKey(), event.GetVelocity()});
        return S_OK;
    }
    struct Sent {
        CTrack* track;
        int key;
        int velocity;
        bool operator==(const Sent&) const = default;
    };
    // Keys still sounding after everything sent (a note-on not followed by its note-off).
    std::vector<int> Sounding() const {
        std::vector<int> on;
        for (const Sent& s : sent) {
            auto it = std::find(on.begin(), on.end(), s.key);
            if (s.velocity > 0 && it == on.end())
                on.push_back(s.key);
            else if (s.velocity == 0 && it != on.end())
                on.erase(it);
        }
        return on;
    }
    std::vector<Sent> sent;
};

}  // namespace vexil_test
