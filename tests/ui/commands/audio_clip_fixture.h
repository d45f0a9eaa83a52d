// The selection fixture with audio: times in seconds at the project's sample
// rate and audio clips of one event each.
#pragma once

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "interfaces/script_context.h"
#include "interfaces/time_server.h"
#include "model/seq/track.h"
#include "model/events/event.h"
#include "model/streams/stream.h"
#include "tests/support/fake_audio_event.h"
#include "tests/ui/commands/script_numbers.h"
#include "tests/ui/commands/selection_fixture.h"

namespace vexil_test {

class AudioClipFixture : public SelectionFixture {
protected:
    std::int64_t Rate() { return seq->GetTimeServer()->GetSampleRate(); }
    // A time in seconds form, `seconds` after the start.
    CXTime Sec(double seconds) {
        CXTime t(seq->GetTimeServer(), std::int32_t{0});
        t.SetSamples(std::llround(seconds * static_cast<double>(Rate())), 0);
        return t;
    }
    std::int32_t Frames(double seconds) {
        return static_cast<std::int32_t>(std::llround(seconds * static_cast<double>(Rate())));
    }
    // A clip holding one event of audio from `from` to `to` seconds.
    CStream* Audio(CTrack* track, double from, double to) {
        CStream* s = CStream::CreateStream(track, 0, CStream::kTrackStream);
        EXPECT_NE(s, nullptr);
        CEvent wave{FakeAudioEvent(Frames(to - from))};
        wave.SetTime(Sec(from));
        EXPECT_EQ(s->InsertEvent(0, wave), 1);
        return s;
    }
    // The window of a stream in seconds, rounded to milliseconds.
    std::pair<double, double> Window(CStream* s) {
        CXTime lo;
        CXTime hi;
        s->GetContentRange(&lo, &hi, 1);
        lo.SetConverter(seq->GetTimeServer());
        hi.SetConverter(seq->GetTimeServer());
        return {std::round(lo.GetSeconds() * 1000) / 1000, std::round(hi.GetSeconds() * 1000) / 1000};
    }

    // The windows of a track's streams, in order.
    std::vector<std::pair<double, double>> Windows(CTrack* track) {
        std::vector<std::pair<double, double>> out;
        for (std::int32_t i = 0; i < track->GetStreamCount(); ++i)
            out.push_back(Window(track->GetStreamAt(i)));
        std::sort(out.begin(), out.end());
        return out;
    }
    void SelectAllOf(CStream* s) {
        for (std::int32_t i = 0; i < s->GetEventCount(); ++i)
            ASSERT_EQ(selection->SelectEvent(s, i), 1);
    }
    // The events' whole ticks in order.
    std::vector<std::int32_t> EventTicks(CStream* s) {
        std::vector<std::int32_t> out;
        for (std::int32_t i = 0; i < s->GetEventCount(); ++i) {
            std::int32_t tick = 0;
            s->GetEventAndTick(i, &tick);
            out.push_back(tick);
        }
        return out;
    }

    FakeAudioEventLayer audioLayer;
};

}  // namespace vexil_test
