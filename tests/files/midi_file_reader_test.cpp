// Standard MIDI Files read into a project: tracks per channel or chunk, the
// set-up part turned into track settings, system-exclusive grouping, texts,
// maps, kept meta events, clips, RIFF wrapping, options and damaged files.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "files/midi_file_options.h"
#include "files/midi_file_reader.h"
#include "files/midi_stream_loader.h"
#include "files/midi_track_parser.h"
#include "files/project_file.h"
#include "foundation/persist/buffered_stream_file.h"
#include "foundation/persist/mem_stream_file.h"
#include "foundation/settings/ui_hooks.h"
#include "midi/core/seq_options.h"
#include "midi/sysx/sysx_bank.h"
#include "midi/sysx/sysx_bank_option.h"
#include "model/events/event.h"
#include "model/project/seq_bag.h"
#include "model/seq/seq_load_state.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/streams/stream_imp.h"
#include "model/streams/stream_loop_remix.h"
#include "model/time/marker_map.h"
#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"
#include "platform/com/memory_stream.h"
#include "platform/com/stream.h"
#include "tests/fuzz/track_project.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_topology_graph.h"
#include "tests/support/smf_builder.h"

namespace {

using SmfBytes = smf_test::Bytes;
using SmfTrack = smf_test::Track;
using SmfResult = CSeq::FileResult;
constexpr SmfResult kSmfOk = CSeq::kFileResultSuccess;

// One event as a test looks at it.
struct SmfEvent {
    // This is project time, not time from the start of the clip: a clip that begins at 300 still
    // reports its first event at 300. File ticks have already been scaled here, so with division
    // 96 a file tick of 30 shows up as 300.
    std::int32_t tick;
    std::uint8_t kind;  // the kind byte, channel included
    std::int32_t a;     // key, controller number, program, bank number, value
    std::int32_t b;     // velocity, controller value
    // Filled for notes and left at 0 for other kinds. A note whose duration is really 0, such as a
    // lone note-off, therefore looks the same in this field as a controller; the kind byte tells
    // them apart.
    std::int32_t duration;
    // Memberwise equality lets a test compare a whole track with one expected vector, so a
    // missing, extra or misplaced event fails along with a wrong value.
    bool operator==(const SmfEvent&) const = default;
};

// Lets a failed comparison print events instead of raw bytes. The kind goes through int because a
// uint8_t would be printed as a character, and the stream is put back to decimal so that the
// fields after it are not shown in hex.
std::ostream& operator<<(std::ostream& os, const SmfEvent& e) {
    return os << "{" << e.tick << ", 0x" << std::hex << int(e.kind) << std::dec << ", " << e.a << ", " << e.b
              << ", " << e.duration << "}";
}

// A fresh project whose topology hands out track ids.
struct SmfFreshProject {
    // The override must be in place before a read, since the reader creates tracks and those need
    // ids. It stores the address of a member, so a SmfFreshProject must stay where it was built
    // while its project is in use.
    SmfFreshProject() { project.factory.last->topologyOverride = &graph; }
    CSeq* seq() { return project.seq; }
    // The first stream of each track that has one, in the order the tracks
    // were made.
    std::vector<CStream*> FirstStreams() {
        // Tracks without a stream are left out, so positions in the result need not match track
        // positions. A failed lookup is reported by the EXPECT, and the null check then keeps the
        // loop going instead of crashing.
        std::vector<CStream*> out;
        for (const std::int32_t id : seq()->GetAllTrackIds()) {
            CTrack* track = nullptr;
            EXPECT_EQ(seq()->GetTrackById(id, &track), S_OK);
            if (track && track->GetStreamCount() > 0)
                out.push_back(track->GetStreamAt(0));
        }
        return out;
    }
    // Declared before the project on purpose. Members are destroyed in reverse order, so the
    // project, which holds a pointer to this graph, goes first and never sees a dead graph while
    // it is torn down.
    vexil_test::FakeTopologyGraph graph;
    track_fuzz::Project project;
};

// Gives each test an empty project, its own configuration folder and freshly reset reader options.
// The options are shared by the whole process and cached after the first read, so they are cleared
// both before and after a test; otherwise a setting made in one test would decide how the next one
// reads its file. Tests that need several projects build a SmfFreshProject per case and use this
// fixture for the option handling.
class SmfRead : public ::testing::Test {
protected:
    // The members are already built when this body runs, so the configuration folder is in place
    // before the options are reset. The first read of a test then picks up whatever that test has
    // set with SetSeqOptionInt.
    SmfRead() {
        project.factory.last->topologyOverride = &graph;
        ResetMidiFileOptions();
        ResetAlwaysUseSysxBanks();
        SetJapaneseUI(FALSE);
    }
    // Runs before the members are destroyed, so the cached options are dropped while the
    // configuration folder still exists. The interface language is not touched here; the
    // constructor sets it for the next test of the fixture.
    ~SmfRead() override {
        ResetMidiFileOptions();
        ResetAlwaysUseSysxBanks();
    }

    CSeq* Seq() { return project.seq; }
    // Reads from memory into the fixture's own project and hands back the result code. The project
    // is not emptied first, so a test that calls this more than once, or after another load, sees
    // what the earlier one left.
    SmfResult Read(const SmfBytes& bytes) {
        CMemStreamFile file(bytes);
        SmfResult result = 0;
        ReadMidiFile(&file, Seq(), &result);
        return result;
    }
    // The project's tracks in the order they were made.
    std::vector<CTrack*> Tracks() {
        // A failed lookup still adds an entry, a null one, so positions stay in step with the id
        // list. Events copes with such an entry, while tests that go straight to the strip or the
        // stream rely on the lookup having worked.
        std::vector<CTrack*> out;
        for (const std::int32_t id : Seq()->GetAllTrackIds()) {
            CTrack* track = nullptr;
            EXPECT_EQ(Seq()->GetTrackById(id, &track), S_OK);
            out.push_back(track);
        }
        return out;
    }
    // Flattens the first stream of a track into comparable values. A null track or one without a
    // stream gives an empty list, so comparing with an expected vector fails in an orderly way.
    // Kinds that the switch does not name keep zeros in a and b, which is why a parameter event or
    // a wheel move is expected as {tick, kind, 0, 0, 0}.
    static std::vector<SmfEvent> Events(CTrack* track) {
        std::vector<SmfEvent> out;
        if (!track || track->GetStreamCount() == 0)
            return out;
        CStream* stream = track->GetStreamAt(0);
        for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
            std::int32_t tick = 0;
            const CEvent* e = stream->GetEventAndTick(i, &tick);
            SmfEvent view{tick, e->GetKindByte(), 0, 0, 0};
            switch (e->GetKind()) {
                case CEvent::NOTE:
                    view.a = e->GetKey();
                    view.b = e->GetVelocity();
                    // An event's duration needs the stream's converter to be expressed in ticks,
                    // so it is asked for here, while the stream is at hand, and kept as a plain
                    // number.
                    view.duration = e->GetDuration(stream->GetConverter(), false).GetTick();
                    break;
                case CEvent::CONTROL:
                    view.a = e->GetControlNumber();
                    view.b = e->GetControlValue();
                    break;
                case CEvent::PATCH:
                    view.a = e->GetPatchNumber();
                    view.b = e->GetBank();
                    break;
                case CEvent::SYSX:
                    // The bank number sits in the two data bytes, low byte first: bytes 2 and 0
                    // give 2 | (0 << 8) = 2, and bytes 0 and 1 would give 256.
                    view.a = e->GetData()[0] | (e->GetData()[1] << 8);
                    break;
                case CEvent::SYSXDATA:
                    view.a = static_cast<std::int32_t>(e->GetSysxLength());
                    break;
                case CEvent::kRawMidi:
                    // The length counts the whole stored message, not just its payload. A kept
                    // meta event of type 0x60 with one data byte is FF 60 01 01 and gives 4.
                    view.a = static_cast<std::int32_t>(e->GetRawDataLength());
                    break;
                default:
                    break;
            }
            out.push_back(view);
        }
        return out;
    }
    // Does no checking of its own: the track must have a stream and the index must exist. Callers
    // assert the event count first, and the event asked for has to be one that carries text.
    static std::u16string TextAt(CTrack* track, std::int32_t i) {
        return track->GetStreamAt(0)->GetEvent(i)->GetText().str();
    }
    CSysxBank* Bank(std::int32_t n) { return FindSysxBankByNumber(Seq(), n); }

    vexil_test::ScopedConfigFolder config;
    vexil_test::FakeTopologyGraph graph;
    track_fuzz::Project project;
};

// A conductor chunk holding only a tempo, for format-1 files.
SmfTrack SmfConductor() {
    // The three bytes are 0x07A120 = 500,000 microseconds per quarter, which is 120 beats a minute
    // and is stored in the tempo map as 12000, in hundredths. A first chunk like this has no
    // channel events, so it fills the project's maps and makes no track.
    SmfTrack t;
    t.Meta(0, 0x51, {0x07, 0xA1, 0x20}).End();
    return t;
}

TEST_F(SmfRead, AFormatZeroFileGetsOneTrackPerChannel) {
    // Division 96: every file tick is ten internal ticks. Channels 1, 2 and
    // 10; running status on channel 1; overlapping notes on key 60 close
    // first in, first out; a lone note-off and an unclosed note-on.
    SmfTrack t;
    // A status of 0 leaves the status byte out, which is running status. In file ticks, key 60
    // starts at 0 and at 10 and is released at 20 by a note-off and at 30 by a note-on of velocity
    // 0. First in, first out gives 0 to 20 and 10 to 30, so both notes last 20 file ticks, or 200
    // internal ones; last in, first out would give 300 and 100.
    t.Msg(0, 0x90, {60, 100})
        .Msg(10, 0, {60, 90})
        .Msg(10, 0x80, {60, 0})
        .Msg(10, 0x90, {60, 0})
        .Msg(0, 0x91, {62, 80})
        .Msg(5, 0x81, {62, 0})
        .Msg(0, 0x99, {36, 127})
        .Msg(5, 0x89, {40, 33})
        .Msg(5, 0x91, {64, 70})
        .Msg(5, 0xE1, {0x00, 0x40})
        .End();
    ASSERT_EQ(Read(smf_test::File(0, 96, {t})), kSmfOk);
    EXPECT_EQ(Seq()->GetFileKind(), kProjectFileMidi0);
    const auto tracks = Tracks();
    // The track list runs up to the highest channel used. That is index 9 here, so ten tracks
    // appear although three channels have events, and a track's position equals its channel index.
    ASSERT_EQ(tracks.size(), 10u);
    // Every track has its clip; only those of the channels used hold events.
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const bool used = i == 0 || i == 1 || i == 9;
        ASSERT_EQ(tracks[i]->GetStreamCount(), 1) << i;
        EXPECT_EQ(tracks[i]->GetStreamAt(0)->GetEventCount() > 0, used) << i;
        if (used) {
            EXPECT_EQ(tracks[i]->GetStrip().channel.load(), static_cast<std::int32_t>(i));
        }
    }
    EXPECT_EQ(Events(tracks[0]), (std::vector<SmfEvent>{{0, 0x90, 60, 100, 200}, {100, 0x90, 60, 90, 200}}));
    // Track 1's clip starts at its first event (file tick 30).
    EXPECT_EQ(Events(tracks[1]),
              (std::vector<SmfEvent>{{300, 0x91, 62, 80, 50}, {450, 0x91, 64, 70, 50}, {500, 0xE1, 0, 0, 0}}));
    EXPECT_EQ(tracks[1]->GetStreamAt(0)->GetAbsOffset().GetTick(), 300);
    // The note-off without its note is a note of no length; the drum note
    // never closed ends with the chunk.
    EXPECT_EQ(Events(tracks[9]), (std::vector<SmfEvent>{{350, 0x99, 36, 127, 150}, {400, 0x99, 40, 33, 0}}));
}

TEST_F(SmfRead, OverlappingNotesPastSixtyFiveThousandEventsCloseInOrder) {
    // 70,000 events: pairs of overlapping notes on one key, so that stream
    // indexes run through 65,535 while notes are pending.
    SmfTrack t;
    // Each message is one tick after the last, so in every group of four the notes start at 1 and
    // 2 and end at 3 and 4. Closing the older note first gives both a length of 2. The velocities
    // 100 and 101 show whether the two were swapped, and one mix-up past index 65,535 breaks the
    // pattern.
    for (int i = 0; i < 35000; ++i)
        t.Msg(1, 0x90, {60, 100}).Msg(1, 0x90, {60, 101}).Msg(1, 0x80, {60, 0}).Msg(1, 0x80, {60, 0});
    t.End();
    ASSERT_EQ(Read(smf_test::File(0, 960, {t})), kSmfOk);
    const auto events = Events(Tracks().at(0));
    ASSERT_EQ(events.size(), 70000u);
    for (std::size_t i = 0; i < events.size(); ++i) {
        ASSERT_EQ(events[i].duration, 2) << i;
        ASSERT_EQ(events[i].b, 100 + static_cast<int>(i % 2)) << i;
    }
}

TEST_F(SmfRead, NotesCloseWhereverTheyWaitAcrossChannelsAndParameterRuns) {
    // Format 0, one internal tick per file tick. Channel 1 plays 3,000 short
    // notes, each with a modulation controller: several batches of waiting
    // events, with notes open across each hand-over. Every 1,000 notes a
    // registered parameter run goes its own way through the translator.
    // Channel 2 holds two overlapping notes on one key (the first off closes
    // the older), opened early and closed late; channel 0 one note never
    // closed.
    SmfTrack t;
    // This note waits from tick 0 to the end of the chunk while all the others come and go. The
    // loop advances two ticks per pass, so its expected length is 3,000 times 2, or 6,000.
    t.Msg(0, 0x90, {50, 100});
    // The expected lists are built beside the file, one per channel, because the reader splits a
    // format 0 chunk by channel. Each list must be in order of start time, and a note goes in
    // where it starts, not where it ends.
    std::vector<SmfEvent> one;
    std::vector<SmfEvent> two;
    std::int32_t tick = 0;
    std::int32_t tick10 = 0;
    std::int32_t tick20 = 0;
    for (int i = 0; i < 3000; ++i) {
        const auto key = static_cast<std::uint8_t>(60 + i % 4);
        const auto value = static_cast<std::uint8_t>(i % 128);
        tick += 1;
        t.Msg(1, 0x91, {key, 100}).Msg(0, 0xB1, {1, value});
        one.push_back({tick, 0x91, key, 100, 1});
        one.push_back({tick, 0xB1, 1, value, 0});
        // Pass i starts its note at tick 2i + 1, so the two held notes begin at 21 and 41. Their
        // velocities, 90 and 100, tell them apart once both are waiting on the same key.
        if (i == 10 || i == 20) {
            t.Msg(0, 0x92, {70, static_cast<std::uint8_t>(80 + i)});
            (i == 10 ? tick10 : tick20) = tick;
        }
        // The first release comes at tick 61 and must close the note from 21, giving 40 ticks. The
        // second comes at 5,001 and closes the one from 41, giving 4,960. By then thousands of
        // events on channel 1 have passed, so the waiting note must have survived being moved
        // between batches.
        if (i == 30 || i == 2500)
            t.Msg(0, 0x82, {70, 0});
        if (i == 30)
            two.push_back({tick10, 0x92, 70, 90, tick - tick10});
        if (i == 2500)
            two.push_back({tick20, 0x92, 70, 100, tick - tick20});
        tick += 1;
        t.Msg(1, 0x81, {key, 0});
        // True for passes 500, 1,500 and 2,500. The three controllers 101, 100 and 6 are expected
        // back as a single event of kind 0x61, stamped with the tick of the note-off just before
        // them because their deltas are 0. If the translator left them as they were, three
        // controller events would stand here instead.
        if (i % 1000 == 500) {
            t.Msg(0, 0xB1, {101, 0}).Msg(0, 0xB1, {100, 0}).Msg(0, 0xB1, {6, 2});
            one.push_back({tick, 0x61, 0, 0, 0});
        }
    }
    t.End();
    ASSERT_EQ(Read(smf_test::File(0, 960, {t})), kSmfOk);
    const auto tracks = Tracks();
    ASSERT_GE(tracks.size(), 3u);
    EXPECT_EQ(Events(tracks[0]), (std::vector<SmfEvent>{{0, 0x90, 50, 100, tick}}));
    EXPECT_EQ(Events(tracks[1]), one);
    EXPECT_EQ(Events(tracks[2]), two);
}

TEST_F(SmfRead, TheSetUpPartBecomesTrackSettings) {
    SmfTrack t;
    // The messages at time 0 form the set-up part. The name goes to the track, the first volume
    // and the pan go to the strip, and the program is taken together with both bank selects. The
    // first nonzero delta, at the note, ends this part, so the volume of 50 at tick 20 can no
    // longer be a setting.
    t.Meta(0, 0x03, {'B', 'a', 's', 's'})
        .Msg(0, 0xB2, {7, 127})
        .Msg(0, 0, {10, 0})
        .Msg(0, 0, {7, 64})
        .Msg(0, 0, {0, 1})
        .Msg(0, 0, {32, 2})
        .Msg(0, 0xC2, {5})
        .Msg(10, 0x92, {40, 90})
        .Msg(10, 0x82, {40, 0})
        .Msg(0, 0xB2, {7, 50})
        .End();
    ASSERT_EQ(Read(smf_test::File(1, 960, {SmfConductor(), t})), kSmfOk);
    const auto tracks = Tracks();
    // One track from two chunks: the conductor chunk has a tempo and no notes, so it leaves no
    // track behind.
    ASSERT_EQ(tracks.size(), 1u);
    CStrip& strip = tracks[0]->GetStrip();
    // Controller values are scaled by 127, so 127 becomes exactly 1.0 and pan 0 becomes 0.0. The
    // first volume wins; had the second been taken, this would read 64 / 127, about 0.50.
    EXPECT_DOUBLE_EQ(strip.GetVolume(), 1.0);
    EXPECT_DOUBLE_EQ(strip.GetPan(), 0.0);
    EXPECT_EQ(strip.channel.load(), 2);
    EXPECT_EQ(strip.patch, 5);
    // Controller 0 supplies the high seven bits and controller 32 the low seven, which makes 130.
    // Both must have been seen before the program change for the bank and the patch to go
    // together.
    EXPECT_EQ(strip.bank, 1 * 128 + 2);
    EXPECT_EQ(tracks[0]->GetName(), CString(u"Bass"));
    // The second volume of the set-up part and the one after the note stay
    // events; the patch now sent by the strip is gone, and the bank selects
    // went into it.
    EXPECT_EQ(Events(tracks[0]),
              (std::vector<SmfEvent>{{0, 0xB2, 7, 64, 0}, {10, 0x92, 40, 90, 10}, {20, 0xB2, 7, 50, 0}}));
    EXPECT_EQ(Seq()->GetTempoMap()->GetEntry(0)->tempo, 12000);
}

TEST_F(SmfRead, SystemExclusiveMessagesGroupIntoBanks) {
    // Short single messages stay events only when banks are not forced.
    SetSeqOptionInt(u"AlwaysUseSysxBanks", 0);
    // The leading 0xF0 is missing on purpose: the builder writes it as the event's status byte.
    // Stored sizes count it, so this ten-byte array becomes an eleven-byte message.
    const SmfBytes gs{0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
    // 253 bytes here and 0xF0 in front make 254, the largest message that stays a data event when
    // banks are not forced. One byte more, 255, needs a bank. The last byte is overwritten with
    // 0xF7 because a message counts as finished only once that byte has arrived.
    SmfBytes short254(253, 0x11);
    short254.back() = 0xF7;
    SmfBytes long255(254, 0x22);
    long255.back() = 0xF7;
    SmfTrack t;
    t.Sysx(0, gs)                        // bank 0: "GS Reset", sent at once
        .Sysx(1, {0x43, 0x01, 0xF7})     // bank 1: two messages at one tick,
        .Sysx(0, {0x43, 0x02, 0xF7})     // sent at once after the reset
        .Msg(10, 0x90, {60, 100})
        .Msg(10, 0x80, {60, 0})
        .Sysx(10, short254)              // 254 bytes: a data event
        .Sysx(10, long255)               // 255 bytes: bank 2 and a reference
        .Sysx(10, {0x7E, 0x01})          // continued in a packet
        .Sysx(0, {0x02, 0xF7}, 0xF7)
        .Sysx(10, {0x7E, 0x05})          // never closed: dropped
        .End();
    ASSERT_EQ(Read(smf_test::File(0, 960, {t})), kSmfOk);
    ASSERT_NE(Bank(0), nullptr);
    EXPECT_EQ(Bank(0)->GetName(), u"GS Reset");
    EXPECT_TRUE(Bank(0)->IsAutoSend());
    ASSERT_NE(Bank(1), nullptr);
    // Two messages of four bytes each, F0 43 01 F7 and F0 43 02 F7, share this bank because they
    // have the same tick. The reset one tick earlier is in a group of its own, which leaves it
    // recognisable as a reset.
    EXPECT_EQ(Bank(1)->GetSize(), 8u);
    EXPECT_TRUE(Bank(1)->IsAutoSend());
    ASSERT_NE(Bank(2), nullptr);
    EXPECT_EQ(Bank(2)->GetSize(), 255u);
    EXPECT_FALSE(Bank(2)->IsAutoSend());
    // The unfinished message at tick 61 must leave nothing behind, neither a bank nor an event in
    // the list below.
    EXPECT_EQ(Bank(3), nullptr);
    // Banks 0 and 1 have no event here, since they are sent at once and not from a position in the
    // music. The message in two packets comes out as one event of five bytes, F0 7E 01 02 F7, at
    // the tick of its first packet.
    EXPECT_EQ(Events(Tracks().at(0)), (std::vector<SmfEvent>{{11, 0x90, 60, 100, 10},
                                                              {31, CEvent::SYSXDATA, 254, 0, 0},
                                                              {41, CEvent::SYSX, 2, 0, 0},
                                                              {51, CEvent::SYSXDATA, 5, 0, 0}}));
}

TEST_F(SmfRead, MessagesWithinABeatJoinAGroupWhenAsked) {
    SetSeqOptionInt(u"BankSysxInSameBeat", 1);
    SetSeqOptionInt(u"AlwaysUseSysxBanks", 0);
    SmfTrack t;
    // The messages fall at ticks 1, 960 and 961. The span is measured from the first message of
    // the group: 960 - 1 = 959 is within the quarter of 960 ticks, and 961 - 1 = 960 is not.
    // Measured from the previous message, the third would be one tick away and would join as well.
    t.Msg(0, 0x90, {60, 100})
        .Msg(1, 0x80, {60, 0})
        .Sysx(0, {0x01, 0xF7})
        .Sysx(959, {0x02, 0xF7})  // 959 file ticks after the first: joins
        .Sysx(1, {0x03, 0xF7})    // 960 after it: a group of its own
        .End();
    ASSERT_EQ(Read(smf_test::File(0, 960, {t})), kSmfOk);
    ASSERT_NE(Bank(0), nullptr);
    // Two messages of three bytes, F0 01 F7 and F0 02 F7. The group needs a bank because it holds
    // more than one message, while the third message, alone and short, stays a data event and so
    // no bank 1 exists.
    EXPECT_EQ(Bank(0)->GetSize(), 6u);
    EXPECT_EQ(Bank(1), nullptr);
    const auto events = Events(Tracks().at(0));
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1], (SmfEvent{1, CEvent::SYSX, 0, 0, 0}));
    EXPECT_EQ(events[2], (SmfEvent{961, CEvent::SYSXDATA, 3, 0, 0}));
}

TEST_F(SmfRead, ForcedBanksTakeEveryMessage) {
    // The engine's default: even a short message after the music starts
    // becomes a bank with its reference event.
    SmfTrack t;
    t.Msg(0, 0x90, {60, 100}).Msg(10, 0x80, {60, 0}).Sysx(10, {0x43, 0x01, 0xF7}).End();
    ASSERT_EQ(Read(smf_test::File(0, 960, {t})), kSmfOk);
    ASSERT_NE(Bank(0), nullptr);
    EXPECT_EQ(Bank(0)->GetSize(), 4u);
    // The message comes after the first note, so it has to sound at its own time. That is the job
    // of the reference at tick 20, and sending the bank at the start too would play it twice.
    EXPECT_FALSE(Bank(0)->IsAutoSend());
    EXPECT_EQ(Events(Tracks().at(0)),
              (std::vector<SmfEvent>{{0, 0x90, 60, 100, 10}, {20, CEvent::SYSX, 0, 0, 0}}));
}

TEST_F(SmfRead, MetaEventsFillTheProjectsMapsAndTexts) {
    SmfTrack conductor;
    conductor.Text(0, 0x03, "Song")
        .Text(0, 0x03, "Second")
        .Text(0, 0x02, "(c) Us")
        .Text(0, 0x01, "line one\rline two")
        .Meta(0, 0x51, {0x00, 0x00, 0x00})          // 0: ignored
        .Meta(0, 0x58, {3, 2, 24, 8})               // 3/4 from measure 1
        .Meta(960, 0x51, {0x00, 0x00, 0x01})        // 1 µs: 1000.00
        .Meta(960, 0x51, {0x98, 0x96, 0x80})        // 10,000,000 µs: 8.00
        .Meta(1920, 0x58, {2, 2, 24, 8})            // mid-measure 2 (tick 3840)
        .Text(0, 0x06, "Verse")
        .Meta(0, 0x60, {0xAA, 0xBB})                // kept
        .End();
    SmfTrack t;
    // The same two meta types as in the conductor, now in a chunk with notes. Here they stay in
    // the track as events at tick 10, instead of going to the project's bag and texts.
    t.Msg(0, 0x90, {60, 100}).Msg(10, 0x80, {60, 0}).Meta(0, 0x60, {0x01}).Text(0, 0x01, "cue").End();
    ASSERT_EQ(Read(smf_test::File(1, 960, {conductor, t})), kSmfOk);
    EXPECT_EQ(Seq()->GetText(0), CString(u"Song"));
    EXPECT_EQ(Seq()->GetText(1), CString(u"Second"));
    EXPECT_EQ(Seq()->GetText(4), CString(u"(c) Us"));
    EXPECT_EQ(Seq()->GetText(6), CString(u"line one\r\nline two"));

    CTempoMap* tempo = Seq()->GetTempoMap();
    // Entry 0 is the tempo at the start. The zero tempo would mean division by zero and adds
    // nothing, so the two valid events make the count three.
    ASSERT_EQ(tempo->GetEntryCount(), 3);
    // A tempo entry is 6,000,000,000 divided by the microseconds per quarter. One microsecond is
    // far beyond the upper limit and is held at 100000; ten million would give 600 and is raised
    // to the lower limit of 800.
    EXPECT_EQ(tempo->GetEntry(1)->tempo, 100000);
    EXPECT_EQ(tempo->GetEntry(1)->tick, 960);
    EXPECT_EQ(tempo->GetEntry(2)->tempo, 800);
    CMeterMap* meters = Seq()->GetMeterMap();
    ASSERT_EQ(meters->GetEntryCount(), 2);
    EXPECT_EQ(meters->GetEntry(0)->beats, 3);
    // In 3/4 a measure is 2,880 ticks, so tick 3,840 lies 960 ticks into measure 2. Meter entries
    // belong to whole measures, and this one is put on the measure that contains the event, not on
    // the one after it.
    EXPECT_EQ(meters->GetEntry(1)->measure, 2);
    EXPECT_EQ(meters->GetEntry(1)->beats, 2);

    CMarkerMap* markers = Seq()->GetMarkerMap();
    ASSERT_EQ(markers->GetCount(), 1);
    EXPECT_EQ(markers->GetMarker(0)->name, CString(u"Verse"));
    // Marker times are fixed-point numbers with 16 fraction bits, so tick 3,840 is stored as 3,840
    // times 65,536. The marker keeps its exact place, unlike the meter change at the same tick.
    EXPECT_EQ(markers->GetMarkerTicks(*markers->GetMarker(0)), std::int64_t{3840} << 16);

    CSeqBag* kept = nullptr;
    ASSERT_TRUE(Seq()->GetBagSet()->FindBag(u"UnhandledMIDIEvents_-1", &kept));
    // One record of the bag: the tick in four bytes, high byte first (0x0F00 = 3,840), the length
    // in four bytes (5), then the message itself with its status, type and count.
    const SmfBytes expected{0x00, 0x00, 0x0F, 0x00, 0, 0, 0, 5, 0xFF, 0x60, 0x02, 0xAA, 0xBB};
    EXPECT_EQ(SmfBytes(kept->GetData(), kept->GetData() + kept->GetSize()), expected);
    const auto events = Events(Tracks().at(0));
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1], (SmfEvent{10, CEvent::kRawMidi, 4, 0, 0}));
    EXPECT_EQ(events[2].kind, CEvent::TEXT);
}

TEST_F(SmfRead, RolandLyricsAreSyllables) {
    SmfTrack t;
    // A trailing space marks the end of a word. "Hel" has none, so it gets a hyphen to join it to
    // the next syllable; "lo " loses its space. The lone carriage return makes no event of its own
    // and becomes a line feed at the end of the lyric before it, which leaves three events: the
    // note and two lyrics.
    t.Msg(0, 0x90, {60, 100})
        .Text(0, 0x05, "Hel")
        .Text(10, 0x05, "lo ")
        .Text(10, 0x05, "\r")
        .Msg(0, 0x80, {60, 0})
        .End();
    ASSERT_EQ(Read(smf_test::File(1, 960, {SmfConductor(), t})), kSmfOk);
    CTrack* track = Tracks().at(0);
    ASSERT_EQ(track->GetStreamAt(0)->GetEventCount(), 3);
    EXPECT_EQ(TextAt(track, 1), u"Hel-");
    EXPECT_EQ(TextAt(track, 2), u"lo\n");
}

TEST_F(SmfRead, ALyricWellBeforeTheMusicJoinsTheNotes) {
    // A lyric at 0 with the first note more than a quarter later is a note
    // of the project; one just before the music stays a lyric.
    for (const std::uint32_t firstNote : {961u, 960u}) {
        // A new project per pass, so that the first track id belongs to the file just read and
        // text 6 is empty unless this file filled it.
        SmfFreshProject freshProject;
        CSeq* fresh = freshProject.seq();
        SmfTrack t;
        t.Text(0, 0x05, "Intro").Msg(firstNote, 0x90, {60, 100}).Msg(10, 0x80, {60, 0}).End();
        CMemStreamFile file(smf_test::File(1, 960, {SmfConductor(), t}));
        SmfResult result = 0;
        ReadMidiFile(&file, fresh, &result);
        ASSERT_EQ(result, kSmfOk);
        CTrack* track = nullptr;
        ASSERT_EQ(fresh->GetTrackById(fresh->GetAllTrackIds().at(0), &track), S_OK);
        const bool moved = firstNote > 960;
        EXPECT_EQ(fresh->GetText(6), CString(moved ? u"Intro-" : u"")) << firstNote;
        // When the lyric moves to the project's text it must also leave the track, or it would be
        // there twice. The note alone then remains; otherwise the lyric and the note do.
        EXPECT_EQ(track->GetStreamAt(0)->GetEventCount(), moved ? 1 : 2) << firstNote;
    }
}

TEST_F(SmfRead, AJapaneseInterfaceSpellsOutTheCopyrightSign) {
    SetJapaneseUI(TRUE);
    SmfTrack t;
    t.Text(0, 0x02, "\xA9 2001 Us").Text(0, 0x02, "more").End();
    ASSERT_EQ(Read(smf_test::File(0, 960, {t})), kSmfOk);
    // The language is process-wide state, so it is put back as soon as the read is done. If the
    // ASSERT above returns early, the fixture's constructor does it for the next test.
    SetJapaneseUI(FALSE);
    EXPECT_EQ(Seq()->GetText(4), CString(u"(C) 2001 Us more"));
    EXPECT_TRUE(Seq()->GetCopyrightConverted());
    // The Japanese interface also marks every set-up bank to be sent.
    EXPECT_EQ(GetMidiFileOptions().forceGmSystem, 1);
}

TEST_F(SmfRead, ConductorLyricsGoToTheConfiguredTrack) {
    struct Case {
        std::int32_t option;
        std::size_t position;
    };
    // The option counts tracks from 1, with 0 treated like 1. Option 3 therefore means the track
    // at position 2. Option 300 is stored as 255, and the lyric then lands at position 15, the
    // last of sixteen tracks.
    for (const Case c : {Case{0, 0}, Case{1, 0}, Case{3, 2}, Case{300, 15}}) {
        SetSeqOptionInt(u"LyricTrack", c.option);
        // The options are read once and then kept. Without this reset the second case would still
        // see the value of the first, and the expectation on lyricTrack would fail from option 3
        // on.
        ResetMidiFileOptions();
        ReadMidiFileOptions();
        EXPECT_EQ(GetMidiFileOptions().lyricTrack, std::min(c.option == 0 ? 0 : c.option - 1, 255));
        SmfFreshProject freshProject;
        CSeq* fresh = freshProject.seq();
        SmfTrack t;
        t.Msg(0, 0x90, {60, 100}).Text(10, 0x05, "la").Msg(0, 0x80, {60, 0}).End();
        CMemStreamFile file(smf_test::File(0, 960, {t}));
        SmfResult result = 0;
        ReadMidiFile(&file, fresh, &result);
        ASSERT_EQ(result, kSmfOk) << c.option;
        const auto ids = fresh->GetAllTrackIds();
        // The note uses channel 0 alone, so the tracks up to the lyric's position exist because
        // the lyric needs them. This must hold before the list is indexed below.
        ASSERT_GT(ids.size(), c.position);
        CTrack* track = nullptr;
        ASSERT_EQ(fresh->GetTrackById(ids[c.position], &track), S_OK);
        ASSERT_GT(track->GetStreamCount(), 0) << c.option;
        EXPECT_EQ(Events(track).back().kind, CEvent::LYRIC) << c.option;
    }
}

TEST_F(SmfRead, HeadersChunksAndClipsFollowTheFile) {
    // The note runs from tick 1,920 to 2,880. It starts late so that the clip's offset can be told
    // apart from the start of the project.
    SmfTrack notes;
    notes.Msg(1920, 0x90, {60, 100}).Msg(960, 0x80, {60, 0}).End();
    struct Case {
        const char* what;
        SmfBytes bytes;
        SmfResult result;
        std::size_t tracks;
    };
    // 128 bytes in front of the header. The reader has to find the header there; a file with 200
    // zero bytes and no header anywhere is the case that must fail.
    SmfBytes prefixed(128, 0x55);
    const SmfBytes plain = smf_test::File(0, 960, {notes});
    prefixed.insert(prefixed.end(), plain.begin(), plain.end());
    // The header claims eight bytes of data instead of the usual six. The reader has to go by the
    // declared length when it looks for the first chunk, or it would start two bytes early.
    SmfBytes longHeader = smf_test::Header(0, 1, 960, 8);
    const SmfBytes chunk = notes.Chunk();
    longHeader.insert(longHeader.end(), chunk.begin(), chunk.end());
    // The header announces two chunks, and three follow. The unknown one in the middle must be
    // stepped over without being counted; if it used up one of the two, the chunk with the note
    // would never be read.
    SmfBytes foreign = smf_test::Header(1, 2, 960);
    const SmfBytes conductor = SmfConductor().Chunk();
    foreign.insert(foreign.end(), conductor.begin(), conductor.end());
    // The explicit length of 11 is needed because the text contains zero bytes, and without it the
    // string would end after the fourth character. The bytes are a four-letter id, the length 3
    // and three bytes of data.
    for (const char c : std::string("XFIH\0\0\0\3abc", 11))
        foreign.push_back(static_cast<std::uint8_t>(c));
    foreign.insert(foreign.end(), chunk.begin(), chunk.end());
    SmfBytes zeroDivision = smf_test::File(0, 0, {notes});
    SmfBytes shortHeader = smf_test::Header(0, 1, 960);
    // Byte 7 is the low byte of the header's length field, which follows the four-byte id. A
    // header of 4 cannot hold format, chunk count and division.
    shortHeader[7] = 4;
    for (const Case& c : std::vector<Case>{
             {"prefixed", prefixed, kSmfOk, 1},
             {"header of 8", longHeader, kSmfOk, 1},
             {"foreign chunk", foreign, kSmfOk, 1},
             {"format 2", smf_test::File(2, 960, {notes}), kFileResultFailed, 0},
             {"division 0", zeroDivision, kFileResultFailed, 0},
             {"short header", shortHeader, kFileResultFailed, 0},
             {"no header", SmfBytes(200, 0), kFileResultFailed, 0},
             {"missing chunk", smf_test::Header(0, 1, 960), kFileResultReadFailed, 0},
         }) {
        SmfFreshProject freshProject;
        CSeq* fresh = freshProject.seq();
        CMemStreamFile file(c.bytes);
        SmfResult result = 0;
        ReadMidiFile(&file, fresh, &result);
        EXPECT_EQ(result, c.result) << c.what;
        // For the failing cases this also checks that no half-made track stays in the project. It
        // is an ASSERT because the code below takes the first id.
        ASSERT_EQ(fresh->GetAllTrackIds().size(), c.tracks) << c.what;
        if (c.tracks == 0)
            continue;
        CTrack* track = nullptr;
        ASSERT_EQ(fresh->GetTrackById(fresh->GetAllTrackIds()[0], &track), S_OK);
        CStream* stream = track->GetStreamAt(0);
        // The clip starts at its first note.
        EXPECT_EQ(stream->GetAbsOffset().GetTick(), 1920) << c.what;
        EXPECT_EQ(stream->GetStart().GetTick(), 0) << c.what;
        // The length reaches one tick past the last end: 2,880 - 1,920 + 1 = 961.
        EXPECT_EQ(stream->GetLength().GetTick(), 961) << c.what;
        EXPECT_EQ(Events(track), (std::vector<SmfEvent>{{1920, 0x90, 60, 100, 960}})) << c.what;
    }
}

TEST_F(SmfRead, AFirstChunkWithNotesIsTrackZero) {
    SmfTrack first;
    first.Msg(0, 0x90, {60, 100}).Msg(10, 0x80, {60, 0}).End();
    SmfTrack second;
    second.Msg(0, 0x91, {62, 100}).Msg(10, 0x81, {62, 0}).End();
    // The same format as a file with a conductor, but here the first chunk has notes. It must
    // become a track of its own, so two chunks give two tracks, and the first must not be
    // swallowed as tempo data.
    ASSERT_EQ(Read(smf_test::File(1, 960, {first, second})), kSmfOk);
    auto tracks = Tracks();
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(Events(tracks[0]).at(0).kind, 0x90);
    EXPECT_EQ(Events(tracks[1]).at(0).kind, 0x91);
}

TEST_F(SmfRead, LoopInformationMakesALoopClipNamedAfterTheFile) {
    const std::filesystem::path dir = std::filesystem::path(config.path()) / "loops";
    std::filesystem::create_directories(dir);
    // The clip's name is taken from the file's name without its extension, so this test needs a
    // real file on disk; a file in memory would have no name to give.
    const std::filesystem::path path = dir / "Groove 8.mid";
    SmfTrack conductor;
    conductor.Meta(0, 0x7F, {0x00, 0x01, 0x21, 0x10, 0x03, 0x00, 0x08, 0x01, 0x05}).End();
    SmfTrack t;
    t.Msg(0, 0x90, {60, 100}).Msg(480, 0x80, {60, 0}).End();
    const SmfBytes bytes = smf_test::File(1, 960, {conductor, t});
    // The stream is a temporary and is closed at the end of this statement, so the bytes are on
    // disk before the file is opened for reading.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    CBufferedStreamFile file;
    ASSERT_TRUE(file.Open(path, CStreamFile::Mode::kRead));
    SmfResult result = 0;
    ReadMidiFile(&file, Seq(), &result);
    ASSERT_EQ(result, kSmfOk);
    CStream* stream = Tracks().at(0)->GetStreamAt(0);
    // Eight beats of 960 ticks. The note ends at 480, so the length comes from the loop
    // information and not from the content, as it does for an ordinary clip.
    EXPECT_EQ(stream->GetLength().GetTick(), 7680);
    EXPECT_EQ(stream->GetName(TRUE), CString(u"Groove 8"));
    ASSERT_NE(stream->GetLoopRemix(), nullptr);
    EXPECT_EQ(stream->GetLoopRemix()->GetBeats(), 8u);
    EXPECT_EQ(stream->GetLoopRemix()->GetFollowPitch(), 1);
    EXPECT_EQ(stream->GetLoopRemix()->GetRootNote(), 5u);
}

TEST_F(SmfRead, AFileInMemoryReadsWhereItLiesAsTheSameFileFromDisk) {
    // The same bytes from memory and from disk: the same result, events and
    // position afterwards, for a whole file, one 128 bytes into its data and
    // one with no header at all.
    SmfTrack t;
    t.Msg(0, 0x90, {60, 100}).Msg(480, 0xB0, {1, 9}).Msg(20, 0x80, {60, 0}).End();
    const SmfBytes whole = smf_test::File(1, 960, {SmfConductor(), t});
    SmfBytes prefixed(128, 0x20);
    prefixed.insert(prefixed.end(), whole.begin(), whole.end());
    // Drops the first 14 bytes: the id (4), the length field (4) and the six bytes of header data.
    // What is left begins with a track chunk, and both readers must refuse it in the same way and
    // stop at the same place.
    const SmfBytes headless(whole.begin() + 14, whole.end());
    const std::filesystem::path path = std::filesystem::path(config.path()) / "same.mid";
    for (const SmfBytes* bytes : std::initializer_list<const SmfBytes*>{&whole, &prefixed, &headless}) {
        SCOPED_TRACE(bytes->size());
        // Opening for writing empties the file from the previous pass, and the temporary is closed
        // before the file is opened again below.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
        SmfFreshProject fromMemory;
        SmfFreshProject fromDisk;
        CMemStreamFile memory(*bytes);
        CBufferedStreamFile disk;
        ASSERT_TRUE(disk.Open(path, CStreamFile::Mode::kRead));
        SmfResult memoryResult = 0;
        SmfResult diskResult = 0;
        ReadMidiFile(&memory, fromMemory.seq(), &memoryResult);
        ReadMidiFile(&disk, fromDisk.seq(), &diskResult);
        // The two results are compared with each other and not with success, because one of the
        // three inputs is meant to fail.
        EXPECT_EQ(memoryResult, diskResult);
        std::uint64_t memoryAt = 0;
        std::uint64_t diskAt = 0;
        memory.GetPosition(&memoryAt);
        disk.GetPosition(&diskAt);
        // A caller may go on reading after the MIDI data, so the shortcut for files in memory must
        // move the position just as reading through the buffer does.
        EXPECT_EQ(memoryAt, diskAt);
        const std::vector<std::int32_t> ids = fromMemory.seq()->GetAllTrackIds();
        ASSERT_EQ(ids, fromDisk.seq()->GetAllTrackIds());
        for (const std::int32_t id : ids) {
            CTrack* a = nullptr;
            CTrack* b = nullptr;
            ASSERT_EQ(fromMemory.seq()->GetTrackById(id, &a), S_OK);
            ASSERT_EQ(fromDisk.seq()->GetTrackById(id, &b), S_OK);
            EXPECT_EQ(Events(a), Events(b)) << id;
        }
        // Reading in place works on the file's own bytes, so this makes sure that nothing was
        // written into them.
        EXPECT_EQ(memory.GetBytes(), *bytes);
    }
}

TEST_F(SmfRead, TimeBeforeTheFirstTempoEventRunsAtOneHundredTwentyBeats) {
    // The project's own default tempo differs from the file format's, so a
    // file that leaves the tempo open must not inherit it.
    ASSERT_EQ(Seq()->GetTempoMap()->GetEntry(0)->tempo, 10000);
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> tempos;  // file tick, µs per quarter
        std::vector<std::pair<std::int32_t, std::int32_t>> expected;  // tick, tempo
    };
    // Tempo in hundredths of a beat: 600,000 microseconds give 10000 and 400,000 give 15000. The
    // last case is the telling one, as the stretch before tick 960 must get an entry of 12000 of
    // its own instead of the project's 10000 or the tempo that follows.
    const Case cases[] = {
        {"no tempo event", {}, {{0, 12000}}},
        {"a tempo at the start", {{0, 600000}}, {{0, 10000}}},
        {"a tempo later on", {{960, 400000}}, {{0, 12000}, {960, 15000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmfFreshProject fresh;
        SmfTrack conductor;
        std::uint32_t at = 0;
        for (const auto& [tick, micros] : c.tempos) {
            // The file stores times as distances from the event before, so the absolute tick is
            // turned into a delta here. The tempo itself is written as three bytes, high byte
            // first.
            conductor.Meta(tick - at, 0x51,
                           {static_cast<std::uint8_t>(micros >> 16), static_cast<std::uint8_t>(micros >> 8),
                            static_cast<std::uint8_t>(micros)});
            at = tick;
        }
        conductor.End();
        SmfTrack t;
        t.Msg(0, 0x90, {60, 100}).Msg(960, 0x80, {60, 0}).End();
        CMemStreamFile file(smf_test::File(1, 960, {conductor, t}));
        SmfResult result = 0;
        ReadMidiFile(&file, fresh.seq(), &result);
        ASSERT_EQ(result, kSmfOk);
        const CTempoMap* map = fresh.seq()->GetTempoMap();
        std::vector<std::pair<std::int32_t, std::int32_t>> got;
        for (int i = 0; i < map->GetEntryCount(); ++i)
            got.emplace_back(map->GetEntry(i)->tick, map->GetEntry(i)->tempo);
        EXPECT_EQ(got, c.expected);
    }
    // A quarter of a file without tempo lasts half a second.
    SmfTrack t;
    t.Msg(0, 0x90, {60, 100}).Msg(960, 0x80, {60, 0}).End();
    ASSERT_EQ(Read(smf_test::File(0, 960, {t})), kSmfOk);
    // Time is counted in units of 100 nanoseconds, so half a second is 5,000,000. With the
    // project's former default of 100 beats a quarter would take 6,000,000.
    EXPECT_EQ(Seq()->GetTempoMap()->TicksToRefTime(960), 5'000'000);
}

TEST_F(SmfRead, FramesTimedFilesArePlacedAtOneHundredTwentyBeats) {
    // 25 frames of 40 parts: 1000 file ticks a second, 1920 internal ticks.
    SmfTrack t;
    // The tempo of 65,536 microseconds would be about 915 beats a minute. A file timed in frames
    // has fixed seconds, so this event must have no effect on the map or on where the notes go.
    t.Meta(0, 0x51, {0x01, 0x00, 0x00}).Msg(500, 0x90, {60, 100}).Msg(1000, 0x80, {60, 0}).End();
    // The high byte holds the frame rate as a negative number, 0x100 - 25 = 0xE7, and the low byte
    // the 40 parts per frame. File tick 500 is half a second, hence 960 internal ticks at 120
    // beats, and the note of 1,000 file ticks becomes 1,920.
    ASSERT_EQ(Read(smf_test::File(0, static_cast<std::uint16_t>((0x100 - 25) << 8 | 40), {t})), kSmfOk);
    EXPECT_EQ(Events(Tracks().at(0)), (std::vector<SmfEvent>{{960, 0x90, 60, 100, 1920}}));
    ASSERT_EQ(Seq()->GetTempoMap()->GetEntryCount(), 1);
    EXPECT_EQ(Seq()->GetTempoMap()->GetEntry(0)->tempo, 12000);
}

TEST_F(SmfRead, DeclaredChunkLengthsThatAreWrongAreReadAround) {
    SmfTrack t;
    t.Msg(0, 0x90, {60, 100}).Msg(10, 0x80, {60, 0}).End();
    SmfTrack noEnd;
    noEnd.Msg(0, 0x91, {62, 100}).Msg(10, 0x81, {62, 0});
    // Too short: read on to the end-of-track event. Without one: the chunk
    // ends at its length when the next chunk or the end follows.
    SmfBytes bytes = smf_test::Header(1, 3, 960);
    // The second chunk declares three bytes, fewer than it has, and the third has a correct length
    // but no end-of-track event. Each must still end in the right place, or the chunk after it
    // would not be found.
    for (const SmfBytes& chunk : {SmfConductor().Chunk(), t.Chunk(3), noEnd.Chunk()})
        bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    ASSERT_EQ(Read(bytes), kSmfOk);
    const auto tracks = Tracks();
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(Events(tracks[0]).size(), 1u);
    EXPECT_EQ(Events(tracks[1]).size(), 1u);

    // A time that leaves 32 bits in internal ticks is refused.
    SmfTrack late;
    // The delta is the largest that four bytes of variable length can hold. With division 1 a file
    // tick is 960 internal ticks, so the time would be 257,698,036,800, which does not fit in 32
    // bits.
    late.Msg(0x0FFFFFFF, 0x90, {60, 1}).End();
    SmfFreshProject freshProject;
    CSeq* fresh = freshProject.seq();
    CMemStreamFile file(smf_test::File(0, 1, {late}));
    SmfResult result = 0;
    ReadMidiFile(&file, fresh, &result);
    EXPECT_EQ(result, kFileResultFailed);
}

TEST_F(SmfRead, EveryCutAndDamagedLengthFailsCleanly) {
    SmfTrack conductor;
    conductor.Text(0, 0x03, "T").Meta(0, 0x60, {1, 2}).Meta(0, 0x51, {0x07, 0xA1, 0x20}).End();
    SmfTrack t;
    t.Sysx(0, {0x41, 0xF7}).Msg(0, 0xB0, {7, 100}).Msg(0, 0xC0, {3}).Msg(0, 0x90, {60, 100}).Text(1, 0x05, "la");
    t.Msg(1, 0x80, {60, 0}).Sysx(1, {0x7E, 0xF7}).End();
    const SmfBytes bytes = smf_test::File(1, 480, {conductor, t});
    // Cuts the file after each possible number of bytes, from none to one short of the whole. Even
    // a cut inside the final end-of-track event must not count as success.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        SmfFreshProject freshProject;
        CSeq* fresh = freshProject.seq();
        CMemStreamFile file(SmfBytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
        SmfResult result = 0;
        ReadMidiFile(&file, fresh, &result);
        ASSERT_NE(result, kSmfOk) << "cut " << cut;
        // The import counter has to return to zero on failing paths too. If one of them left it
        // raised, the process would go on believing that an import is under way.
        ASSERT_EQ(GetImportNesting(), 0u);
    }
    // Oversized counts in every length field of the track chunk.
    const std::size_t trackStart = bytes.size() - t.Chunk().size();
    // Starts after the chunk's id and length field, 8 bytes in, and sets one body byte at a time
    // to 0xFF on a new copy. The loop does not need to know which bytes are lengths, since it
    // reaches them all; many of the files stay readable, so success is allowed next to an error,
    // but a warning is not.
    for (std::size_t at = trackStart + 8; at < bytes.size(); ++at) {
        SmfBytes damaged = bytes;
        damaged[at] = 0xFF;
        SmfFreshProject freshProject;
        CSeq* fresh = freshProject.seq();
        CMemStreamFile file(damaged);
        SmfResult result = 0;
        ReadMidiFile(&file, fresh, &result);
        EXPECT_TRUE(result == kSmfOk || result < CSeq::kFirstWarningResult) << at;
    }
}

TEST_F(SmfRead, RiffMidiFilesUnwrapTheirDataChunk) {
    SmfTrack t;
    t.Msg(0, 0x90, {60, 100}).Msg(10, 0x80, {60, 0}).End();
    SmfBytes odd = smf_test::File(0, 960, {t});
    // The zero follows the last chunk, where the MIDI reader has no need to look. It makes the
    // data chunk odd in length, so the RIFF walk has to skip a pad byte to reach the list behind
    // it.
    odd.push_back(0);  // an odd length with its pad byte after it
    ASSERT_EQ(odd.size() % 2, 1u);
    // Five bytes, also odd. When this list comes first, a walk that forgets the pad byte looks for
    // the data chunk one byte early and does not find it.
    const SmfBytes list{'I', 'N', 'F', 'O', 'x'};
    struct Case {
        const char* what;
        SmfBytes bytes;
        SmfResult result;
        // The value -1 means that the kind is not checked, which is used for the cases that fail.
        std::int32_t kind;
    };
    SmfBytes notRiff = smf_test::Riff({{"data", odd}});
    // Byte 8 follows the RIFF id and its size field and is the first letter of the form type, so
    // the container is sound but no longer says that it holds MIDI.
    notRiff[8] = 'X';
    for (const Case& c : std::vector<Case>{
             {"list first", smf_test::Riff({{"LIST", list}, {"data", odd}, {"LIST", list}}), kSmfOk,
              kProjectFileRiffMidi},
             {"format 1", smf_test::Riff({{"data", smf_test::File(1, 960, {SmfConductor(), t})}}), kSmfOk,
              kProjectFileRiffMidiVariant},
             {"format 2", smf_test::Riff({{"data", smf_test::File(2, 960, {t})}}), kFileResultFailed, -1},
             {"not RMID", notRiff, kFileResultFailed, -1},
         }) {
        SmfFreshProject freshProject;
        CSeq* fresh = freshProject.seq();
        CMemStreamFile file(c.bytes);
        SmfResult result = 0;
        ReadRiffMidiFile(&file, fresh, &result);
        EXPECT_EQ(result, c.result) << c.what;
        if (c.kind >= 0) {
            EXPECT_EQ(fresh->GetFileKind(), c.kind) << c.what;
        }
        EXPECT_EQ(fresh->GetAllTrackIds().size(), c.result == kSmfOk ? 1u : 0u) << c.what;
    }
}

TEST_F(SmfRead, TheOpenEntriesReadMidiFiles) {
    SmfTrack t;
    t.Msg(0, 0x90, {60, 100}).Msg(10, 0x80, {60, 0}).End();
    {
        CMemStreamFile file(smf_test::File(1, 960, {SmfConductor(), t}));
        const SmfResult result = LoadFromStream(Seq(), &file);
        EXPECT_EQ(result, kSmfOk);
        EXPECT_EQ(Seq()->GetFileKind(), kProjectFileMidi1);
        EXPECT_EQ(Tracks().size(), 1u);
    }
    SmfFreshProject openedProject;
    CSeq* opened = openedProject.seq();
    CMemStreamFile file(smf_test::Riff({{"data", smf_test::File(0, 960, {t})}}));
    // Whatever the imported project's automation answers, the file was read
    // and recognised as RIFF MIDI, and no load is left in progress.
    LoadFromFile(opened, &file, nullptr, 0, 0);
    EXPECT_EQ(opened->GetFileKind(), kProjectFileRiffMidi);
    EXPECT_EQ(opened->GetAllTrackIds().size(), 1u);
    EXPECT_EQ(GetSeqBeingLoaded(), nullptr);
    // Both entries have to pass on the refusal of format 2. The project used here already has a
    // track from the load above, so just the result is looked at.
    CMemStreamFile format2(smf_test::File(2, 960, {t}));
    EXPECT_EQ(LoadFromStream(Seq(), &format2), kFileResultFailed);

    // Through the engine's stream loader: the stream is read from its
    // position and left after the file.
    SmfBytes framed{0xAB, 0xCD};
    const SmfBytes midi = smf_test::File(0, 960, {t});
    framed.insert(framed.end(), midi.begin(), midi.end());
    platform::com::ComPtr<IStream> stream;
    ASSERT_EQ(platform::com::CreateMemoryStream(framed, stream.GetAddressOf()), S_OK);
    LARGE_INTEGER skip{};
    skip.QuadPart = 2;
    ASSERT_EQ(stream->Seek(skip, STREAM_SEEK_SET, nullptr), S_OK);
    SmfFreshProject loadedProject;
    CSeq* loaded = loadedProject.seq();
    EXPECT_EQ(GetMidiFileStreamLoader().LoadFromStream(loaded, stream.Get()), kSmfOk);
    EXPECT_EQ(loaded->GetAllTrackIds().size(), 1u);
    // A seek by zero from the current position reports where the stream is. It must be at the end
    // of the MIDI data, so that a caller with several things in one stream can read on.
    ULARGE_INTEGER at{};
    LARGE_INTEGER none{};
    ASSERT_EQ(stream->Seek(none, STREAM_SEEK_CUR, &at), S_OK);
    EXPECT_EQ(at.QuadPart, framed.size());
}

// A file written by another program (Debian's csvmidi, installed by the
// set-up script): running status, note-ons of velocity 0, metas in the
// conductor, a General MIDI reset in the set-up part.
TEST_F(SmfRead, AFileWrittenElsewhereReads) {
    // The shell is asked whether the tool exists. Without it the test is skipped and not failed,
    // since that says nothing about the reader.
    if (std::system("command -v csvmidi > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "csvmidi is not installed";
    const std::filesystem::path csv = std::filesystem::path(config.path()) / "song.csv";
    const std::filesystem::path mid = std::filesystem::path(config.path()) / "song.mid";
    std::ofstream(csv) << R"(0, 0, Header, 1, 3, 480
1, 0, Start_track
1, 0, Title_t, "Real Song"
1, 0, Copyright_t, "(c) Someone"
1, 0, Time_signature, 3, 2, 24, 8
1, 0, Key_signature, -2, "major"
1, 0, Tempo, 600000
1, 1440, Marker_t, "Bridge"
1, 2880, Tempo, 400000
1, 2880, End_track
2, 0, Start_track
2, 0, Title_t, "Piano"
2, 0, System_exclusive, 5, 126, 127, 9, 1, 247
2, 0, Control_c, 0, 7, 100
2, 0, Control_c, 0, 10, 32
2, 0, Program_c, 0, 4
2, 240, Note_on_c, 0, 60, 90
2, 480, Note_on_c, 0, 60, 0
2, 480, Note_on_c, 0, 64, 80
2, 960, Note_off_c, 0, 64, 64
2, 960, Pitch_bend_c, 0, 9000
2, 1200, Lyric_t, "la"
2, 1440, End_track
3, 0, Start_track
3, 0, Title_t, "Drums"
3, 480, Note_on_c, 9, 36, 120
3, 600, Note_on_c, 9, 36, 0
3, 600, Note_on_c, 9, 42, 100
3, 720, Note_off_c, 9, 42, 0
3, 720, End_track
0, 0, End_of_file
)";
    // The quotes keep a folder name with spaces together as one argument.
    const std::string command = "csvmidi '" + csv.string() + "' '" + mid.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    CBufferedStreamFile file;
    ASSERT_TRUE(file.Open(mid, CStreamFile::Mode::kRead));
    SmfResult result = 0;
    ReadMidiFile(&file, Seq(), &result);
    ASSERT_EQ(result, kSmfOk);

    EXPECT_EQ(Seq()->GetText(0), CString(u"Real Song"));
    EXPECT_EQ(Seq()->GetText(4), CString(u"(c) Someone"));
    const CMeterEntry* meter = Seq()->GetMeterMap()->GetEntry(0);
    EXPECT_EQ(meter->beats, 3);
    EXPECT_EQ(meter->key, -2);
    CTempoMap* tempo = Seq()->GetTempoMap();
    ASSERT_EQ(tempo->GetEntryCount(), 2);
    EXPECT_EQ(tempo->GetEntry(0)->tempo, 10000);
    EXPECT_EQ(tempo->GetEntry(1)->tempo, 15000);
    // The file's division is 480, so each of its ticks is two internal ones: 2,880 becomes 5,760,
    // and the marker at 1,440 becomes 2,880.
    EXPECT_EQ(tempo->GetEntry(1)->tick, 5760);
    ASSERT_EQ(Seq()->GetMarkerMap()->GetCount(), 1);
    EXPECT_EQ(Seq()->GetMarkerMap()->GetMarkerTicks(*Seq()->GetMarkerMap()->GetMarker(0)), std::int64_t{2880} << 16);
    ASSERT_NE(Bank(0), nullptr);
    EXPECT_EQ(Bank(0)->GetName(), u"Turn General MIDI System On");
    EXPECT_TRUE(Bank(0)->IsAutoSend());

    const auto tracks = Tracks();
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0]->GetName(), CString(u"Piano"));
    CStrip& piano = tracks[0]->GetStrip();
    // The volume, the pan and the program stand at time 0 and go to the strip, so the list below
    // has just the two notes, the wheel move and the lyric.
    EXPECT_DOUBLE_EQ(piano.GetVolume(), 100 / 127.0);
    EXPECT_DOUBLE_EQ(piano.GetPan(), 32 / 127.0);
    EXPECT_EQ(piano.patch, 4);
    EXPECT_EQ(piano.channel.load(), 0);
    const auto notes = Events(tracks[0]);
    ASSERT_EQ(notes.size(), 4u);
    // The note-on at file tick 240 is closed at 480 by a note-on of velocity 0, which gives a
    // start and a length of 480. The next note, from 480 to 960, ends with a true note-off.
    EXPECT_EQ(notes[0], (SmfEvent{480, 0x90, 60, 90, 480}));
    EXPECT_EQ(notes[1], (SmfEvent{960, 0x90, 64, 80, 960}));
    EXPECT_EQ(notes[2].kind, 0xE0);
    EXPECT_EQ(TextAt(tracks[0], 3), u"la-");
    EXPECT_EQ(tracks[1]->GetStrip().channel.load(), 9);
    EXPECT_EQ(Events(tracks[1]),
              (std::vector<SmfEvent>{{960, 0x99, 36, 120, 240}, {1200, 0x99, 42, 100, 240}}));
}

TEST_F(SmfRead, ChannelMessagesOfEveryKindKeepTheirDataBytes) {
    // Division 480: every file tick is two internal ticks. Channel 4: a note
    // and its note-off, key pressure, channel pressure, a wheel move, a
    // controller, and two note-offs (one in running status) that find no
    // note sounding.
    SmfTrack t;
    t.Msg(0, 0x93, {0x3C, 0x64})
        .Msg(10, 0x83, {0x3C, 0x40})
        .Msg(0, 0xA3, {0x3D, 0x55})
        .Msg(5, 0xD3, {0x22})
        .Msg(5, 0xE3, {0x01, 0x40})
        .Msg(5, 0xB3, {0x01, 0x63})
        .Msg(5, 0x83, {0x3E, 0x20})
        .Msg(1, 0, {0x3F, 0x00})
        .End();
    ASSERT_EQ(Read(smf_test::File(1, 480, {SmfConductor(), t})), kSmfOk);
    CTrack* track = Tracks().at(0);
    CStream* stream = track->GetStreamAt(0);
    // Eight messages make seven events: the first note-off goes into the length of its note, while
    // the last two find no note and each becomes a note of length 0 that keeps its own velocity
    // byte.
    ASSERT_EQ(stream->GetEventCount(), 7);
    // The two raw data bytes as the record holds them. Channel pressure has one data byte, so its
    // second is expected to be 0 and not something left over from the message before.
    struct Expected {
        std::int32_t tick;
        std::uint8_t kind;
        std::uint8_t d0;
        std::uint8_t d1;
    };
    const Expected expected[] = {{0, 0x93, 0x3C, 0x64},  {20, 0xA3, 0x3D, 0x55}, {30, 0xD3, 0x22, 0x00},
                                 {40, 0xE3, 0x01, 0x40}, {50, 0xB3, 0x01, 0x63}, {60, 0x93, 0x3E, 0x20},
                                 {62, 0x93, 0x3F, 0x00}};
    for (std::int32_t i = 0; i < 7; ++i) {
        std::int32_t tick = 0;
        const CEvent* e = stream->GetEventAndTick(i, &tick);
        const Expected& x = expected[i];
        EXPECT_EQ(tick, x.tick) << i;
        EXPECT_EQ(e->GetKindByte(), x.kind) << i;
        EXPECT_EQ(e->GetData()[0], x.d0) << i;
        EXPECT_EQ(e->GetData()[1], x.d1) << i;
        // The plain messages fit into the record itself. A payload would mean that the reader had
        // taken extra storage for them.
        EXPECT_FALSE(e->HasPayload()) << i;
    }
    const CEvent* note = stream->GetEvent(0);
    EXPECT_EQ(note->GetDuration(stream->GetConverter(), false).GetTick(), 20);
    EXPECT_EQ(stream->GetEvent(1)->GetPressure(), 0x55);
    EXPECT_EQ(stream->GetEvent(2)->GetPressure(), 0x22);
    EXPECT_EQ(stream->GetEvent(4)->GetControlNumber(), 1);
    EXPECT_EQ(stream->GetEvent(4)->GetControlValue(), 0x63);
    EXPECT_EQ(stream->GetEvent(5)->GetDuration(stream->GetConverter(), false).GetTick(), 0);
}

// The plain channel messages of a file whose ticks scale by a whole factor
// are decoded in runs; a division that does not divide the internal unit
// sends every event the general way. The same music at division 480 and, with
// every delta four times as long, at 1920 (the same internal ticks) must make
// the same project: the same records byte for byte, the same strips, clips
// and content ends. The music has what stops a run and starts the next one
// (metas, system-exclusive groups, real-time bytes, patches, set-up mix
// controllers, a parameter run the translator takes, a channel's first
// message, a message that breaks off) between running-status notes,
// overlapping notes of one key, note-offs of both forms and notes left
// sounding.
TEST_F(SmfRead, RunsOfChannelMessagesMakeWhatTheGeneralWayMakes) {
    // Builds the same music for both scales. Deltas and division grow together: 10 ticks at 480
    // and 40 at 1,920 are both 20 internal ticks. At 480 the factor is the whole number 2, while
    // at 1,920 it is one half, and that is what sends the second file the general way.
    auto music = [](std::uint32_t scale) {
        SmfTrack a;
        a.Text(0, 0x04, "intro")
            .Msg(0, 0xB0, {7, 100})
            .Msg(0, 0, {10, 30})
            .Msg(0, 0xC0, {5})
            .Msg(0, 0xB0, {1, 3})
            .Msg(0, 0x90, {60, 100})
            .Msg(0, 0, {62, 90})
            .Msg(10 * scale, 0, {60, 0})
            .Msg(5 * scale, 0x80, {62, 64})
            .Msg(3 * scale, 0, {64, 64})
            .Msg(1 * scale, 0x90, {60, 100})
            .Msg(0, 0, {60, 110})
            .Msg(2 * scale, 0, {60, 0})
            .Raw({0x00, 0xF8})
            .Msg(3 * scale, 0, {60, 0})
            .Msg(1 * scale, 0xE0, {0, 64})
            .Msg(1 * scale, 0xD0, {48})
            .Msg(1 * scale, 0xA0, {60, 32})
            .Msg(0, 0xB1, {101, 0})
            .Msg(0, 0, {100, 0})
            .Msg(1 * scale, 0, {6, 2})
            .Msg(0, 0, {38, 0})
            .Msg(1 * scale, 0, {7, 90})
            .Msg(0, 0, {91, 40})
            .Msg(0, 0xC1, {16})
            .Msg(2 * scale, 0x91, {72, 100})
            .Raw({0x00, 0x92, 0x85})
            .Msg(0, 0x91, {74, 100})
            .Raw({0x00, 0x91, 0x3D, 0x50, 0x00, 0x3D, 0x80, 0x00, 0xB1, 0x02, 0x85})
            .Text(3 * scale, 0x01, "cue")
            .Msg(0, 0, {72, 0})
            .Sysx(4 * scale, {0x43, 0x10, 0x4C, 0xF7})
            .Msg(0, 0x90, {65, 80})
            .Msg(0x2000 * scale, 0, {65, 0})
            .Msg(7 * scale, 0, {67, 1})
            .End(480 * scale);
        SmfTrack b;
        for (int k = 0; k < 40; ++k) {
            const auto key = static_cast<std::uint8_t>(40 + k % 8);
            // Every third message has velocity 0 and acts as a note-off. Keys repeat after eight
            // messages, so on key 40 the message with k = 0 finds nothing to close, k = 24 closes
            // the note begun at k = 8, and the one from k = 16 is left sounding to the end.
            const auto velocity = static_cast<std::uint8_t>(k % 3 ? 90 : 0);
            b.Msg(k == 0 ? 0 : 3 * scale, k == 0 ? 0x92 : 0, {key, velocity});
        }
        b.End();
        // The last chunk's declared length ends inside its last note-off:
        // what follows is read past it.
        SmfTrack c;
        c.Msg(0, 0x93, {60, 100}).Msg(5 * scale, 0, {62, 100}).Msg(5 * scale, 0, {60, 0}).Msg(0, 0, {62, 0}).End();
        smf_test::Bytes out = smf_test::File(1, static_cast<std::uint16_t>(480 * scale), {SmfConductor(), a, b});
        // Leaves off the four bytes of the end-of-track event and one byte of the note-off before
        // it, so the declared end falls in the middle of a message.
        const smf_test::Bytes last = c.Chunk(static_cast<std::int64_t>(c.Body().size()) - 5);
        out.insert(out.end(), last.begin(), last.end());
        // Byte 11 is the low byte of the header's chunk count. The builder wrote 3, and the last
        // chunk was added by hand.
        out[11] = 4;  // four chunks
        return out;
    };
    // The set-up part ends with the first nonzero time, or (files made for
    // General MIDI) with the first sounding event.
    for (const int generalMidi : {1, 0}) {
        SCOPED_TRACE(generalMidi);
        SetSeqOptionInt(u"GeneralMidiSMFs", generalMidi);
        // Needed for the new setting to count, because the options of the previous pass are still
        // cached.
        ResetMidiFileOptions();
        SmfFreshProject runs;
        SmfFreshProject general;
        SmfResult result = 0;
        {
            CMemStreamFile file(music(1));
            ReadMidiFile(&file, runs.seq(), &result);
            ASSERT_EQ(result, kSmfOk);
        }
        {
            CMemStreamFile file(music(4));
            ReadMidiFile(&file, general.seq(), &result);
            ASSERT_EQ(result, kSmfOk);
        }
        const std::vector<std::int32_t> ids = runs.seq()->GetAllTrackIds();
        ASSERT_EQ(ids, general.seq()->GetAllTrackIds());
        // Three tracks from four chunks, as the conductor makes none. This also keeps the loop
        // below from passing on an empty list.
        ASSERT_EQ(ids.size(), 3u);
        for (const std::int32_t id : ids) {
            CTrack* x = nullptr;
            CTrack* y = nullptr;
            ASSERT_EQ(runs.seq()->GetTrackById(id, &x), S_OK);
            ASSERT_EQ(general.seq()->GetTrackById(id, &y), S_OK);
            EXPECT_EQ(x->GetStrip().GetVolume(), y->GetStrip().GetVolume());
            EXPECT_EQ(x->GetStrip().GetPan(), y->GetStrip().GetPan());
            EXPECT_EQ(x->GetStrip().patch, y->GetStrip().patch);
            EXPECT_EQ(x->GetStrip().bank, y->GetStrip().bank);
            EXPECT_EQ(x->GetStrip().channel.load(), y->GetStrip().channel.load());
            EXPECT_EQ(x->GetStrip().statusFlags, y->GetStrip().statusFlags);
            CStream* sx = x->GetStreamAt(0);
            CStream* sy = y->GetStreamAt(0);
            ASSERT_EQ(sx->GetEventCount(), sy->GetEventCount()) << id;
            EXPECT_GT(sx->GetEventCount(), 1) << id;
            for (std::int32_t i = 0; i < sx->GetEventCount(); ++i) {
                const CEvent* ex = sx->GetEvent(i);
                const CEvent* ey = sy->GetEvent(i);
                // Events with a payload are compared by kind and time, not byte by byte like the
                // plain records.
                if (ex->HasPayload() || ey->HasPayload()) {
                    EXPECT_EQ(ex->GetKindByte(), ey->GetKindByte()) << id << " " << i;
                    EXPECT_EQ(ex->GetOwnTimeValue(), ey->GetOwnTimeValue()) << id << " " << i;
                } else {
                    EXPECT_EQ(std::memcmp(ex, ey, sizeof(CEvent)), 0) << id << " " << i;
                }
            }
            // Raw values are compared instead of ticks, so a difference in the fraction or in the
            // time format would show as well.
            EXPECT_EQ(sx->GetAbsOffset().GetRawValue(), sy->GetAbsOffset().GetRawValue()) << id;
            EXPECT_EQ(sx->GetLength().GetRawValue(), sy->GetLength().GetRawValue()) << id;
            CXTime endX;
            CXTime endY;
            sx->GetContentEnd(&endX, 1, false);
            sy->GetContentEnd(&endY, 1, false);
            EXPECT_EQ(endX.GetTicks64(), endY.GetTicks64()) << id;
        }
    }
}

TEST(SmfRecords, ChannelRecordsAreTheBytesTheEventsOwnSettersMake) {
    // Each kind the reader builds byte by byte, against the record that the
    // kind's constructor and setters make (with the flag 1 of a stored
    // event), on the lowest, a middle and the
    // highest channel, for data bytes at their edges and ticks up to the
    // largest a file can reach.
    const std::uint8_t kinds[] = {CEvent::NOTE, CEvent::KEYAFT, CEvent::CONTROL, CEvent::CHANAFT, CEvent::WHEEL};
    const std::uint8_t values[] = {0x00, 0x01, 0x40, 0x7F};
    const std::int32_t ticks[] = {0, 1, 961, 0x7FFFFFFF};
    for (const std::uint8_t kind : kinds) {
        for (const int channel : {0, 6, 15}) {
            const auto kindByte = static_cast<std::uint8_t>(kind | channel);
            for (const std::uint8_t first : values) {
                for (const std::uint8_t second : values) {
                    for (const std::int32_t tick : ticks) {
                        // The expected record is made by the event class itself, so the comparison
                        // follows any change in its layout. A note starts with length 0, which is
                        // what a note waiting for its note-off has.
                        CEvent made = [&] {
                            switch (kind) {
                                case CEvent::NOTE: {
                                    CEvent e(kindByte);
                                    e.SetKey(first);
                                    e.SetVelocity(second);
                                    e.SetDuration(0);
                                    return e;
                                }
                                case CEvent::KEYAFT: {
                                    CEvent e(kindByte);
                                    e.SetKey(first);
                                    e.SetPressure(second);
                                    return e;
                                }
                                case CEvent::CONTROL:
                                    return CEvent(kindByte, first, second);
                                case CEvent::CHANAFT:
                                    // The second value is not used here, yet it is passed to the
                                    // builder below. The built record must therefore come out the
                                    // same whatever that byte is.
                                    return CEvent(kindByte, std::int32_t{first});
                                default:
                                    // A wheel move is one 14-bit number with the low seven bits
                                    // first: data bytes 0x00 and 0x40 give 0x40 << 7 = 8,192, the
                                    // middle position.
                                    return CEvent(kindByte, std::int32_t{first} | (std::int32_t{second} << 7));
                            }
                        }();
                        made.SetTick(tick);
                        made.SetFlag(1);
                        alignas(CEvent) std::byte slot[sizeof(CEvent)];
                        // Filling the slot with a pattern makes a byte that the builder forgets to
                        // write visible. On zeroed memory such a gap could match the expected
                        // record by luck.
                        std::memset(slot, 0xA5, sizeof slot);
                        CEvent* built = BuildMidiChannelRecord(slot, kindByte, tick, first, second);
                        ASSERT_EQ(static_cast<void*>(built), static_cast<void*>(slot));
                        ASSERT_EQ(std::memcmp(slot, &made, sizeof(CEvent)), 0)
                            << "kind " << int(kindByte) << " data " << int(first) << " " << int(second) << " tick "
                            << tick;
                        // The record was built in raw bytes, so no destructor would run on its
                        // own.
                        std::destroy_at(built);
                    }
                }
            }
        }
    }
}

TEST_F(SmfRead, ALongTracksEventsTakeTheirRoomOnceAndGiveBackWhatIsLeft) {
    // Format 1: 3,000 notes, each with a controller, in one chunk; format 0:
    // the same split over two channels. No list grows record by record on
    // the way (no record is carried into a larger block), and no list keeps
    // room past its last capacity step.
    for (const int format : {1, 0}) {
        SCOPED_TRACE(format);
        SmfFreshProject fresh;
        SmfTrack t;
        // Each pass adds three messages but two events, because the note-off just gives the note
        // its length. That makes 6,000 in total, whether they lie in one stream or are shared
        // between two.
        for (int i = 0; i < 3000; ++i) {
            const auto channel = static_cast<std::uint8_t>(format == 0 ? i % 2 : 0);
            const auto key = static_cast<std::uint8_t>(40 + i % 30);
            t.Msg(2, static_cast<std::uint8_t>(0x90 | channel), {key, 90})
                .Msg(1, static_cast<std::uint8_t>(0xB0 | channel), {1, static_cast<std::uint8_t>(i % 128)})
                .Msg(1, static_cast<std::uint8_t>(0x80 | channel), {key, 0});
        }
        t.End();
        const SmfBytes bytes = format == 0 ? smf_test::File(0, 960, {t}) : smf_test::File(1, 960, {SmfConductor(), t});
        // The counter belongs to the class and goes on counting across streams and tests, so just
        // its change during this read says anything.
        const std::uint64_t carried = CStreamImp::CarriedRecordCount();
        CMemStreamFile file(bytes);
        SmfResult result = 0;
        ReadMidiFile(&file, fresh.seq(), &result);
        ASSERT_EQ(result, kSmfOk);
        EXPECT_EQ(CStreamImp::CarriedRecordCount(), carried);
        std::int32_t events = 0;
        for (CStream* stream : fresh.FirstStreams()) {
            CStreamImp* data = stream->GetData();
            events += data->GetCount();
            // Spare room of up to one capacity step is allowed. More would mean that an estimate
            // made for the whole chunk was never given back.
            EXPECT_LT(data->GetCapacity() - data->GetCount(), CStreamImp::kCapacityStep + 1);
            EXPECT_EQ(data->GetHoldCapacity(), 0u);
        }
        EXPECT_EQ(events, 6000);
    }
}

TEST_F(SmfRead, AChunkWhoseEventsComeThickerTowardsItsEndGrowsItsListLinearly) {
    // A chunk that opens with long kept metas (one event per 200 bytes) and
    // goes on with notes (one per 6 bytes): the room judged from the start
    // is too little, and the list grows as the rate rises, by half again at
    // least, so that the records carried into larger blocks stay within a
    // few times the events however long the notes go on (a growth by a
    // fixed step carries about n squared over 512).
    for (const int notes : {3000, 12000, 48000}) {
        SCOPED_TRACE(notes);
        SmfFreshProject fresh;
        SmfTrack t;
        for (int i = 0; i < 300; ++i)
            t.Meta(1, 0x7F, SmfBytes(200, 0x11));
        for (int i = 0; i < notes; ++i) {
            const auto key = static_cast<std::uint8_t>(40 + i % 30);
            // After the first message, running status makes each one three bytes: a delta and two
            // data bytes. A note is two of them, the second with velocity 0, hence six bytes for
            // one event.
            t.Msg(1, i == 0 ? 0x90 : 0, {key, 90}).Msg(1, 0, {key, 0});
        }
        t.End();
        const std::uint64_t carried = CStreamImp::CarriedRecordCount();
        CMemStreamFile file(smf_test::File(1, 960, {SmfConductor(), t}));
        SmfResult result = 0;
        ReadMidiFile(&file, fresh.seq(), &result);
        ASSERT_EQ(result, kSmfOk);
        std::int64_t events = 0;
        for (CStream* stream : fresh.FirstStreams())
            events += stream->GetEventCount();
        EXPECT_EQ(events, 300 + notes);
        // With growth by half again, the blocks left behind shrink by two thirds going backwards,
        // and their sum stays below three times the last one, which is no larger than the event
        // count. For 12,000 notes the bound is 3 times 12,300, or 36,900.
        EXPECT_LE(CStreamImp::CarriedRecordCount() - carried, static_cast<std::uint64_t>(3 * events));
    }
}

// What the reader keeps as it builds a long track's records in place (the
// records' flags, the controllers among them, the latest end) is what a
// recount of the stored events finds, after the read and after the stream is
// edited: the clip is shaped to the walked end, and the counts follow
// inserts, longer notes and deletions.
TEST(SmfRecords, TheCountsKeptWhileReadingAreTheRecountsOwn) {
    struct Case {
        const char* what;
        std::uint16_t format;
        // Adds the messages and leaves out the end of track, which the loop below appends once for
        // each case.
        std::function<void(SmfTrack&)> fill;
    };
    const Case cases[] = {
        {"notes closed while they wait, among controllers and wheel moves", 1,
         [](SmfTrack& t) {
             for (int i = 0; i < 900; ++i) {
                 const auto key = static_cast<std::uint8_t>(40 + i % 20);
                 t.Msg(3, 0x90, {key, 90}).Msg(0, 0xB0, {1, static_cast<std::uint8_t>(i % 128)});
                 t.Msg(2, 0xE0, {0, static_cast<std::uint8_t>(i % 128)}).Msg(1, 0x80, {key, 0});
             }
         }},
        {"the last note-off comes after the last record", 1,
         [](SmfTrack& t) {
             for (int i = 0; i < 700; ++i)
                 t.Msg(1, 0xA0, {60, 1}).Msg(0, 0xD0, {5});
             // The note starts at tick 700 as the last record and ends at 5,700. Taking the end
             // from the last record's start, or from the last event with no length, would cut the
             // clip short.
             t.Msg(0, 0x90, {70, 100}).Msg(5000, 0x80, {70, 0});
         }},
        {"controllers go on long after the last note has ended", 1,
         [](SmfTrack& t) {
             for (int i = 0; i < 700; ++i)
                 t.Msg(1, 0x90, {60, 100}).Msg(1, 0x80, {60, 0});
             // The last note ends at 1,400 and the controllers run on to 16,400, so here the
             // latest end comes from an event without length.
             for (int i = 0; i < 1500; ++i)
                 t.Msg(10, 0xB0, {1, static_cast<std::uint8_t>(i % 128)});
         }},
        {"notes held over more than a batch", 1,
         [](SmfTrack& t) {
             // This first record waits from tick 0 to 10,501 while 2,500 other notes are closed
             // and handed over, so its length has to be written long after its neighbours are
             // done.
             t.Msg(0, 0x90, {30, 100});
             for (int i = 0; i < 2500; ++i)
                 t.Msg(1, 0x91, {static_cast<std::uint8_t>(50 + i % 30), 80}).Msg(2, 0x81, {static_cast<std::uint8_t>(50 + i % 30), 0});
             t.Msg(1, 0xB1, {7, 100}).Msg(3000, 0x80, {30, 0});
         }},
        {"one track split over two channels", 0,
         [](SmfTrack& t) {
             for (int i = 0; i < 1200; ++i) {
                 const auto channel = static_cast<std::uint8_t>(i % 2);
                 const auto key = static_cast<std::uint8_t>(40 + i % 30);
                 t.Msg(2, static_cast<std::uint8_t>(0x90 | channel), {key, 90})
                     .Msg(1, static_cast<std::uint8_t>(0xB0 | channel), {1, 2})
                     .Msg(i % 2 ? 40 : 1, static_cast<std::uint8_t>(0x80 | channel), {key, 0});
             }
         }},
    };
    // Counts from the events alone, without the stream's own counter. Wheel moves, patches and
    // both kinds of parameter events count as controllers too; notes and pressure do not.
    const auto recount = [](CStream* s) {
        std::uint32_t controllers = 0;
        for (std::int32_t i = 0; i < s->GetEventCount(); ++i) {
            const std::uint8_t kind = s->GetEvent(i)->GetKind();
            controllers += kind == CEvent::CONTROL || kind == CEvent::WHEEL || kind == CEvent::PATCH ||
                           kind == CEvent::RPN || kind == CEvent::NRPN;
        }
        return controllers;
    };
    // Asks for the end twice, and the order matters: the first answer is the one the stream has
    // kept, and marking the events as changed makes the second come from a walk over the events.
    // Called the other way round, both would be the walked one.
    const auto ends = [](CStream* s) {
        CXTime kept;
        s->GetContentEnd(&kept, 1, false);
        s->MarkEventsChanged();
        CXTime walked;
        s->GetContentEnd(&walked, 1, false);
        return std::pair{kept.GetTicks64(), walked.GetTicks64()};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SmfFreshProject fresh;
        SmfTrack t;
        c.fill(t);
        t.End();
        const SmfBytes bytes = c.format == 0 ? smf_test::File(0, 960, {t}) : smf_test::File(1, 960, {SmfConductor(), t});
        CMemStreamFile file(bytes);
        SmfResult result = 0;
        ReadMidiFile(&file, fresh.seq(), &result);
        ASSERT_EQ(result, kSmfOk);
        std::int32_t streams = 0;
        for (CStream* s : fresh.FirstStreams()) {
            ++streams;
            for (std::int32_t i = 0; i < s->GetEventCount(); ++i)
                ASSERT_EQ(s->GetEvent(i)->GetFlag(), 1) << i;
            EXPECT_EQ(static_cast<std::uint32_t>(s->GetControllerEventCount()), recount(s));
            // The clip runs from its first event to the latest end.
            const auto [kept, walked] = ends(s);
            EXPECT_EQ(kept, walked);
            std::int32_t first = 0;
            s->GetEventAndTick(0, &first);
            // The walked end has 16 fraction bits, so dividing by 65,536 gives ticks. With a first
            // event at 1 and an end at 5,700 the length is 5,700 - 1 + 1 = 5,700.
            EXPECT_EQ(std::int64_t{s->GetLength().GetTick()}, walked / 65536 - first + 1);
            // Edits after the read: a controller and a long note inserted, a
            // note made longer, the last events deleted.
            const std::int32_t n = s->GetEventCount();
            CEvent control(CEvent::CONTROL, 10, 20);
            control.SetTick(first + 7);
            CEvent note(CEvent::NOTE);
            note.SetKey(64);
            note.SetVelocity(70);
            note.SetTick(first + 9);
            // Longer than any of the cases lasts, so this note sets a new latest end. Deleting it
            // later makes the end fall back, which a kept value that can only grow would get
            // wrong.
            note.SetDuration(100000);
            const std::function<void()> edits[] = {
                [&] { ASSERT_EQ(s->InsertEvent(1, control), 1); },
                [&] { ASSERT_EQ(s->InsertEvent(2, note), 1); },
                [&] {
                    // Changes a copy and puts it back through the stream, so that the stream
                    // learns of the new length.
                    CEvent longer(*s->GetEvent(2));
                    longer.SetDuration(200000);
                    s->SetEventAt(2, longer);
                },
                [&] { s->DeleteEvents(2, 1); },
                [&] { s->DeleteEvents(n - 10, 10); },
            };
            for (const auto& edit : edits) {
                edit();
                const auto [after, recounted] = ends(s);
                EXPECT_EQ(after, recounted);
                EXPECT_EQ(static_cast<std::uint32_t>(s->GetControllerEventCount()), recount(s));
            }
        }
        // Guards against a loop that ran over too few streams: the format 0 case must have been
        // split into two.
        EXPECT_EQ(streams, c.format == 0 ? 2 : 1);
    }
}

// A bank counts as a reset when it holds exactly one of the four known messages. The fifth case
// has a valid reset followed by another message, and the sixth differs from the first in a single
// byte; neither is accepted, so no name is given.
TEST(SmfOptions, ResetMessagesAreRecognisedAndNamed) {
    track_fuzz::Project project;
    struct Case {
        SmfBytes bytes;
        const char16_t* name;
    };
    std::int32_t n = 0;
    for (const Case& c : std::vector<Case>{
             {{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, u"Turn General MIDI System On"},
             {{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}, u"GS Reset"},
             {{0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}, u"XG Reset"},
             {{0xF0, 0x41, 0x10, 0x42, 0x12, 0x00, 0x00, 0x7F, 0x00, 0x01, 0xF7}, u"System Mode Set"},
             {{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0xF0, 0x01, 0xF7}, nullptr},
             {{0xF0, 0x7E, 0x7F, 0x09, 0x02, 0xF7}, nullptr},
         }) {
        CSysxBank* bank = CSysxBank::CreateInSeq(project.seq, n++);
        ASSERT_NE(bank, nullptr);
        bank->AppendData(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()));
        // The flag decides whether the bank is named. Asking with false comes first, so that the
        // empty name afterwards proves that a mere question changes nothing.
        EXPECT_EQ(IsSystemResetBank(bank, false), c.name ? 1 : 0);
        EXPECT_TRUE(bank->GetName().empty());
        EXPECT_EQ(IsSystemResetBank(bank, true), c.name ? 1 : 0);
        EXPECT_EQ(bank->GetName(), c.name ? std::u16string(c.name) : std::u16string());
    }
    EXPECT_EQ(IsSystemResetBank(nullptr, true), 0);
}

TEST(SmfOptions, OptionsAreReadOnceAndCablePortsAgain) {
    vexil_test::ScopedConfigFolder config;
    ResetMidiFileOptions();
    SetSeqOptionInt(u"RolandStyleLyrics", 0);
    ReadMidiFileOptions();
    EXPECT_EQ(GetMidiFileOptions().rolandStyleLyrics, 0);
    // Both settings change after the options were read. The second ReadMidiFileOptions finds them
    // already loaded and does nothing, so the old 0 still answers below; a reset would be needed
    // to pick up the new values.
    SetSeqOptionInt(u"RolandStyleLyrics", 1);
    SetSeqOptionInt(u"UseCableMetaEvents", 1);
    ReadMidiFileOptions();
    EXPECT_EQ(GetMidiFileOptions().rolandStyleLyrics, 0);
    EXPECT_EQ(GetUseCableMetaEvents(), 0);
    // This setter works without a reset, unlike a change to the setting underneath.
    SetUseCableMetaEvents(1);
    EXPECT_EQ(GetUseCableMetaEvents(), 1);
    EXPECT_EQ(GetSeqOptionInt(u"UseCableMetaEvents", 0), 1);
    // Before the options are read, the setting itself answers.
    ResetMidiFileOptions();
    SetSeqOptionInt(u"UseCableMetaEvents", 0);
    EXPECT_EQ(GetUseCableMetaEvents(), 0);
    ResetMidiFileOptions();
}

TEST(SmfOptions, TheResetLeadInLeavesFourBeatsBeforeTheMusic) {
    vexil_test::ScopedConfigFolder config;
    struct Case {
        const char* what;
        std::int32_t beats;          // meter of measure 1
        std::int32_t firstNote;      // tick
        bool autoSend;
        bool referenceAtZero;
        bool generalMidi;
        // The return value says whether the lead-in question applies at all, not whether time must
        // be added: a first note in measure 2 gives 1 with 0 ticks.
        std::int32_t needed;
        // Four beats are 3,840 ticks, and the gap is filled with whole measures. In 4/4 a note at
        // 1,920 lacks 1,920 ticks and gets one measure of 3,840. In 3/4 a measure is 2,880, too
        // short by itself, so a note at 0 gets two, or 5,760.
        std::int32_t ticks;
        std::int32_t measures;
    };
    for (const Case& c : std::vector<Case>{
             {"4/4 note at 0", 4, 0, true, false, true, 1, 3840, 1},
             {"4/4 note on beat 3", 4, 1920, true, false, true, 1, 3840, 1},
             {"4/4 note in measure 2", 4, 3840, true, false, true, 1, 0, 0},
             {"3/4 note at 0", 3, 0, true, false, true, 1, 5760, 2},
             {"referenced at 0", 4, 0, false, true, true, 1, 3840, 1},
             {"neither sent nor referenced", 4, 0, false, false, true, 0, -1, -1},
             {"option off", 4, 0, true, false, false, 0, -1, -1},
         }) {
        SetSeqOptionInt(u"GeneralMidiSMFs", c.generalMidi ? 1 : 0);
        ResetMidiFileOptions();
        track_fuzz::Project project;
        CMeterEntry meter;
        meter.beats = c.beats;
        ASSERT_TRUE(project.seq->GetMeterMap()->InsertEntry(meter));
        CSysxBank* bank = CSysxBank::CreateInSeq(project.seq, 0);
        // Here the message is put straight into the bank, so it needs its 0xF0, which the file
        // builder would otherwise add.
        const SmfBytes gs{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
        bank->AppendData(gs.data(), static_cast<std::uint32_t>(gs.size()));
        bank->SetAutoSend(c.autoSend);
        CTrack* track = CTrack::CreateTrack(project.seq, 1, 0, 1);
        CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
        if (c.referenceAtZero) {
            // A reference to bank 0 at tick 0, the other way in which a reset can be due at the
            // very start. In that case the bank is not sent on its own and still calls for the
            // lead-in.
            CEvent reference(CEvent::SYSX, 0);
            ASSERT_EQ(stream->InsertEvent(0, reference), 1);
        }
        CEvent note(CEvent::NOTE);
        note.SetTick(c.firstNote);
        ASSERT_EQ(stream->InsertEvent(stream->GetEventCount(), note), 1);
        stream->SetLength(CXTime(stream->GetConverter(), 20000), 0);
        // Starting both at -1 shows that the call leaves them alone when no lead-in is needed,
        // which the last two cases expect.
        std::int32_t ticks = -1;
        std::int32_t measures = -1;
        EXPECT_EQ(ComputeResetLeadIn(project.seq, &ticks, &measures), c.needed) << c.what;
        EXPECT_EQ(ticks, c.ticks) << c.what;
        EXPECT_EQ(measures, c.measures) << c.what;
    }
    ResetMidiFileOptions();
}

}  // namespace
