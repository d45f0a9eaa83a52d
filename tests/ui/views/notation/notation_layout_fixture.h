// Test helper of the notation layout tests: a project with one treble
// track and a long stream, the layout showing that track at resolution
// sixteenth (960 ticks a quarter), and the slots of a column as text.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "midi/instruments/name_list.h"
#include "model/events/event.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "tests/support/fake_seq_project.h"
#include "ui/views/notation/layout/notation_layout.h"

namespace vexil_test {

class NotationLayoutFixture : public SeqFixture {
protected:
    NotationLayoutFixture() {
        InitNameLists();
        CreateSeq();
        track = CTrack::CreateTrack(seq, 1, 0, 1);
        track->GetStaff().clef = notation::kClefTreble;
        stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
        stream->SetLength(CXTime(seq->GetTimeServer(), std::int64_t{3840 * 200} * 65536), 0);
        auto set = std::make_unique<notation::TrackSet>();
        (*set)[0] = track;
        layout.BuildStaves(std::move(set));
        layout.Project = seq;
        layout.Settings.TicksPerQuarter = 960;
        SetResolution(layout.Settings, 2);
        layout.Settings.ChanSeparateVoices = 0;
        layout.Metrics.lyricFontSize = 192;
    }
    ~NotationLayoutFixture() override {
        notation::g_staffViewClosing = false;
        notation::g_layoutRunning = false;
        ShutdownNameLists();
    }

    // Adds a note to the stream; answers its index.
    std::int32_t AddNote(std::int64_t tick, std::int64_t duration, std::int32_t key,
                         std::int32_t channel = 0) {
        CEvent note(CEvent::NOTE);
        note.SetKey(static_cast<std::uint8_t>(key));
        note.SetChannel(static_cast<std::uint8_t>(channel));
        note.SetDuration(static_cast<std::int32_t>(duration));
        note.SetTick(static_cast<std::int32_t>(tick));
        const std::int32_t index = stream->GetEventCount();
        stream->InsertEvent(index, note);
        return index;
    }
    // ":N" for a slot with N heads, "<" tied from the previous piece, ">"
    // tied to the next.
    static std::string HeadsText(const notation::RhythmSlot* s) {
        std::string out;
        std::int32_t n = 0;
        std::uint8_t flags = 0;
        for (const notation::NoteHead* h = s->heads; h; h = h->next) {
            ++n;
            flags |= h->flags;
        }
        if (n)
            out += ':' + std::to_string(n);
        if (flags & notation::kHeadTiedFromPrevious)
            out += '<';
        if (flags & notation::kHeadTiedToNext)
            out += '>';
        return out;
    }
    // The heads of a column's first staff in all voices.
    std::int32_t HeadCount(std::int32_t record) {
        std::int32_t n = 0;
        for (notation::VoiceList* v = layout.Measures[record].voices[0]; v; v = v->next) {
            for (notation::RhythmSlot* s = v->slots; s; s = s->next) {
                for (notation::NoteHead* h = s->heads; h; h = h->next)
                    ++n;
            }
        }
        return n;
    }

    CTrack* track = nullptr;
    CStream* stream = nullptr;
    notation::CNotationLayout layout;
};

}  // namespace vexil_test
