// The journal's five-track project with helpers for the selection's tests:
// streams of notes placed in a window, times in ticks of the project, and
// event sets read back as plain ranges.
#pragma once

#include <utility>
#include <vector>

#include "foundation/containers/range_set.h"
#include "interfaces/mp_curve_type.h"
#include "model/events/shape_event.h"
#include "model/seq/track.h"
#include "tests/ui/commands/journal_fixture.h"
#include "ui/commands/selection.h"

namespace vexil_test {

using Ranges = std::vector<std::pair<std::int32_t, std::int32_t>>;

inline Ranges RangesOf(const CRangeSet* set) {
    Ranges out;
    for (int i = 0; set && i < set->GetCount(); ++i)
        out.emplace_back((*set)[i].start, (*set)[i].end);
    return out;
}

inline bool SetRanges(CRangeSet& set, const Ranges& ranges) {
    set.SetSize(0);
    for (const auto& [start, end] : ranges)
        if (!set.AddRange(start, end))
            return false;
    return true;
}

class SelectionFixture : public JournalFixture {
protected:
    struct Note {
        std::int32_t tick;
        std::int32_t length;
    };

    CXTime Ticks(std::int64_t ticks) {
        return CXTime(seq->GetTimeServer(), ticks * kTick);
    }
    // A stream on the track whose window is [start, start + length) ticks
    // (offset 0), holding the notes.
    CStream* NoteStream(CTrack* track, std::vector<Note> notes, std::int32_t start = 0,
                        std::int32_t length = 3840) {
        CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
        EXPECT_NE(stream, nullptr);
        std::int32_t i = 0;
        for (const Note& n : notes) {
            CEvent note = NoteAt(n.tick);
            note.SetDurationFromTime(CXTime(nullptr, n.length));
            EXPECT_TRUE(stream->InsertEventAt(i++, note));
        }
        stream->SetStart(Ticks(start));
        stream->SetLength(Ticks(length), 0);
        return stream;
    }
    // A stream on the track whose window is [0, length) ticks, holding one linear shape from
    // 0.0 to 1.0 over [start, start + duration) ticks.
    CStream* LinearShapeStream(CTrack* track, std::int32_t start, std::int32_t duration, std::int32_t length) {
        CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
        EXPECT_NE(stream, nullptr);
        CShapeEvent shape(seq->GetTimeServer());
        shape.SetCurveKind(MP_CURVE_LINEAR);
        shape.SetStart(Ticks(start));
        shape.SetDuration(Ticks(duration));
        shape.SetStartValue(0.0);
        shape.SetEndValue(1.0);
        EXPECT_TRUE(stream->InsertEventAt(0, CEvent(shape)));
        stream->SetStart(Ticks(0));
        stream->SetLength(Ticks(length), 0);
        return stream;
    }
    CStream* CountedStream(CTrack* track, std::int32_t count) {
        std::vector<Note> notes;
        for (std::int32_t i = 0; i < count; ++i)
            notes.push_back({i * 10, 5});
        return NoteStream(track, notes);
    }
    // From and Thru in 1/65536 ticks.
    std::pair<std::int64_t, std::int64_t> Range(const CTrkEvtSelection& s) {
        return {s.GetFrom().GetTicks64(), s.GetThru().GetTicks64()};
    }
};

}  // namespace vexil_test
