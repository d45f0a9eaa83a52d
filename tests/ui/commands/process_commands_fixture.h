// The journal's project with helpers for the note-processing commands: streams of notes given by
// tick, length, key and velocity, the whole stream selected over a chosen range, and the notes
// read back from the project after a command, its undo or its redo.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "interfaces/script_context.h"
#include "model/events/event.h"
#include "model/streams/stream.h"
#include "tests/ui/commands/script_numbers.h"
#include "tests/ui/commands/selection_fixture.h"
#include "ui/commands/command.h"
#include "ui/commands/selection.h"

namespace vexil_test {

struct ProcessNote {
    std::int32_t tick = 0;
    std::int32_t length = 0;
    std::int32_t key = 60;
    std::int32_t velocity = 64;
    bool operator==(const ProcessNote&) const = default;
};

inline void PrintTo(const ProcessNote& n, std::ostream* os) {
    *os << "{" << n.tick << ", " << n.length << ", " << n.key << ", " << n.velocity << "}";
}

using NumberScript = ScriptNumbersContext;

class ProcessCommandsFixture : public SelectionFixture {
protected:
    static CEvent MakeNote(const ProcessNote& n) {
        CEvent note = NoteAt(n.tick);
        note.SetDuration(n.length);
        note.SetKey(static_cast<std::uint8_t>(n.key));
        note.SetVelocity(static_cast<std::uint8_t>(n.velocity));
        return note;
    }
    // A stream of the notes on track 1, window 0..length ticks.
    CStream* Notes(std::vector<ProcessNote> notes, std::int32_t length = 3840 * 4, std::int32_t trackId = 1) {
        CStream* stream = CStream::CreateStream(Track(trackId), 0, CStream::kTrackStream);
        EXPECT_NE(stream, nullptr);
        std::int32_t i = 0;
        for (const ProcessNote& n : notes)
            EXPECT_TRUE(stream->InsertEventAt(i++, MakeNote(n)));
        stream->SetStart(Ticks(0));
        stream->SetLength(Ticks(length), 0);
        return stream;
    }
    // Runs the command on the selection and keeps it on the history when it was done; a command
    // that was not done is deleted.
    BOOL DoAndKeep(CCommand* command) {
        const BOOL done = command->Do(selection.get());
        if (done)
            document.history.Push(command);
        else
            delete command;
        return done;
    }
    // Selects every event of the streams, then sets From..Thru in ticks.
    void SelectAll(std::vector<CStream*> streams, std::int64_t from, std::int64_t thru) {
        for (CStream* stream : streams)
            ASSERT_EQ(selection->SelectStream(stream), 1);
        selection->SetFromThru(Ticks(from), Ticks(thru));
    }
    // The notes of the project's stream, in order, with absolute ticks.
    static std::vector<ProcessNote> Read(CStream* stream) {
        std::vector<ProcessNote> out;
        for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
            CEvent e;
            stream->GetEventAbs(&e, i);
            if (e.GetKind() != CEvent::NOTE)
                continue;
            CXTime length;
            e.GetDurationTime(length, false);
            out.push_back({e.GetTick(), static_cast<std::int32_t>(length.GetTicks64() >> 16), e.GetKey(),
                           e.GetVelocity()});
        }
        return out;
    }
};

}  // namespace vexil_test
