// Work-file event streams: the fixed and variable-length event records, the
// event-kind codes, named streams, clip segments that repeat each other,
// note tablature and wave data kept inside the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/project_file.h"
#include "files/work_file_streams.h"
#include "interfaces/automation.h"
#include "interfaces/clip_automation.h"
#include "interfaces/project_file_audio.h"
#include "midi/sysx/sysx_bank.h"
#include "model/events/event.h"
#include "model/seq/legacy_automation.h"
#include "model/project/remote_control_mgr.h"
#include "model/seq/track.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "tests/files/library_project.h"
#include "tests/files/work_file_bytes.h"
#include "tests/fuzz/track_project.h"
#include "tests/support/fake_audio_event.h"

namespace {

using StBytes = wrk_test::Bytes;
using StImage = wrk_test::Body;

// One event of a variable-length stream: the head's time and status.
StBytes& StHead(StBytes& b, std::uint32_t tick, std::uint8_t status) {
    // The tick fills the low 24 bits and the status the top byte: tick 10 with status 0x40 is
    // 0x4000000A. The mask keeps a larger tick from spilling into the status.
    return b.u32((tick & 0xFFFFFF) | (std::uint32_t{status} << 24));
}

// Writes a text with a 32-bit length in front, the form that event bodies use.
StBytes& StText(StBytes& b, std::string_view text) {
    return b.u32(static_cast<std::uint32_t>(text.size())).text(text);
}

// An event copied out of a stream, together with the tick the stream gave for it.
struct StEvent {
    std::int32_t tick;
    CEvent event;
};

// Copies the events in stream order, so the checks can index them freely. The stream must not be
// null; a caller that is unsure of it asserts that first.
std::vector<StEvent> StEvents(CStream* stream) {
    std::vector<StEvent> out;
    for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
        std::int32_t tick = 0;
        const CEvent* event = stream->GetEventAndTick(i, &tick);
        out.push_back({tick, *event});
    }
    return out;
}

// An audio side that imports wave data as a clip of `frames` frames and
// notes where it was asked to read.
class StWaveImporter final : public IProjectFileAudio {
public:
    // The importer registers itself for as long as it lives, so a test chooses by scope whether
    // the load finds an audio side. The destructor sets null and not an earlier importer, so two
    // of them must not overlap.
    StWaveImporter() { SetProjectFileAudio(this); }
    ~StWaveImporter() { SetProjectFileAudio(nullptr); }
    void ReleaseAllWaveFileObjects() override {}
    HRESULT ImportWorkFileWave(CSeq*, const std::u16string&, std::uint64_t position, std::uint32_t length,
                               CEvent* event) override {
        // The request is noted before the answer is given, so a refused import can still be
        // checked for the place and length it was offered.
        positions.push_back(position);
        lengths.push_back(length);
        if (FAILED(answer) || answer == S_FALSE)
            return answer;
        *event = CEvent(vexil_test::FakeAudioEvent(480));
        return S_OK;
    }
    // A stream's audio event here is a u32 frame count.
    HRESULT ReadWorkFileAudioEvent(CSeq*, CStreamFile* file, std::uint64_t end, CEvent* event) override {
        // The position is tested against the end of the chunk before anything is read, so a frame
        // count that would cross into the next chunk fails without taking those bytes. The count
        // is stored with its low byte first.
        std::uint8_t b[4];
        std::uint32_t got = 0;
        std::uint64_t at = 0;
        if (file->GetPosition(&at) != CStreamFile::Status::kOk || at + 4 > end ||
            file->Read(b, 4, &got) != CStreamFile::Status::kOk || got != 4)
            return E_FAIL;
        *event = CEvent(vexil_test::FakeAudioEvent(b[0] | (b[1] << 8) | (b[2] << 16) | (b[3] << 24)));
        return S_OK;
    }
    // What ImportWorkFileWave returns. S_FALSE and failures leave the event untouched.
    HRESULT answer = S_OK;
    std::vector<std::uint64_t> positions;
    std::vector<std::uint32_t> lengths;
};

// Holds one project and finds its tracks and streams by position. The position is not the track
// number in the file: the first track that a load makes is at 0.
struct WorkFileStreams : ::testing::Test {
    // This reaches only the fixture's own project. A test that builds another project sets the
    // starting node id there itself.
    WorkFileStreams() { project.factory.last->topology.nextNodeId = 100; }
    // Returns null when there is no such track, which some tests use to show that nothing was
    // made.
    CTrack* Track(std::int32_t position) {
        CTrack* track = nullptr;
        return SUCCEEDED(seq->GetTrack(position, &track)) ? track : nullptr;
    }
    // Returns null for a missing track or an index past the last stream, so that a test can assert
    // on the result.
    CStream* Stream(std::int32_t track, std::int32_t index = 0) {
        CTrack* t = Track(track);
        return t && index < t->GetStreamCount() ? t->GetStreamAt(index) : nullptr;
    }
    track_fuzz::Project project;
    CSeq* seq = project.seq;
};

// The arguments are tick, status, two data bytes and duration. The data bytes carry 7 bits; for
// notes and key pressure the top bit of each is a flag that ends up in the note flags.
TEST(WorkFileMidiRecords, EachStatusBecomesItsEvent) {
    CEvent e;
    // 0xBC is 0x80 + 60: the key is 60, and the top bit of the first data byte sets note flag 2.
    ASSERT_TRUE(WrkMidiRecordToEvent(7, 0x93, 0xBC, 0x64, 240, &e));
    EXPECT_EQ(e.GetKindByte(), 0x93);
    EXPECT_EQ(e.GetKey(), 60);
    EXPECT_EQ(e.GetVelocity(), 100);
    EXPECT_EQ(e.GetNoteFlags(), 2);
    EXPECT_EQ(e.GetTick(), 7);
    CXTime length;
    e.GetDurationTime(length, false);
    EXPECT_EQ(length.GetTicks64(nullptr), std::int64_t{240} << 16);

    // Here the top bit is on the second byte. 0xE4 is 0x80 + 100, which gives velocity 100 and
    // note flag 1.
    ASSERT_TRUE(WrkMidiRecordToEvent(0, 0x90, 0x3C, 0xE4, 0, &e));
    EXPECT_EQ(e.GetNoteFlags(), 1);
    EXPECT_EQ(e.GetVelocity(), 100);

    // Key pressure follows the same rule: 0x90 is 0x80 + 0x10, so the pressure is 0x10 and the
    // flag is 1.
    ASSERT_TRUE(WrkMidiRecordToEvent(0, 0xA1, 0x40, 0x90, 0, &e));
    EXPECT_EQ(e.GetKindByte(), 0xA1);
    EXPECT_EQ(e.GetKey(), 0x40);
    EXPECT_EQ(e.GetPressure(), 0x10);
    EXPECT_EQ(e.GetNoteFlags(), 1);

    ASSERT_TRUE(WrkMidiRecordToEvent(0, 0xB2, 7, 99, 0, &e));
    EXPECT_EQ(e.GetControlNumber(), 7);
    EXPECT_EQ(e.GetControlValue(), 99);

    // A patch record has no bank, which the event shows as -1. A bank select before it in the
    // stream can supply one, as a later test shows.
    ASSERT_TRUE(WrkMidiRecordToEvent(0, 0xC4, 33, 0, 0, &e));
    EXPECT_EQ(e.GetKindByte(), 0xC4);
    EXPECT_EQ(e.GetPatchNumber(), 33);
    EXPECT_EQ(e.GetBank(), -1);

    ASSERT_TRUE(WrkMidiRecordToEvent(0, 0xD5, 70, 0, 0, &e));
    EXPECT_EQ(e.GetPressure(), 70);

    // A wheel record has no flags, so the top bit of 0x80 is dropped and the byte becomes 0.
    ASSERT_TRUE(WrkMidiRecordToEvent(0, 0xE6, 0x12, 0x80, 0, &e));
    EXPECT_EQ(e.GetData()[0], 0x12);
    EXPECT_EQ(e.GetData()[1], 0);

    ASSERT_TRUE(WrkMidiRecordToEvent(0, 0xF0, 12, 0, 0, &e));
    EXPECT_EQ(e.GetKind(), CEvent::SYSX);

    // Statuses below 0x90 have no event here. That takes in the MIDI note-off range, 0x80 to 0x8F;
    // note records carry their own duration instead.
    for (std::uint8_t status : {0x00, 0x45, 0x80, 0x8F})
        EXPECT_FALSE(WrkMidiRecordToEvent(0, status, 1, 2, 0, &e)) << int{status};
}

TEST_F(WorkFileStreams, FixedRecordsFillAStream) {
    StBytes body;
    // The body starts with the track number and the record count, both 16-bit. Each record then
    // takes 8 bytes: a 24-bit time, the status, two data bytes and a 16-bit duration.
    body.u16(4).u16(3);
    body.u8(0x56).u8(0x34).u8(0x12).u8(0x91).u8(0xBC).u8(0x64).u16(120);  // 24-bit time
    body.u8(0).u8(0).u8(0).u8(0xB0).u8(7).u8(100).u16(0);
    // The time bytes E0 01 00, low byte first, are 0x0001E0, which is 480.
    body.u8(0xE0).u8(1).u8(0).u8(0xE0).u8(0).u8(0x40).u16(0);
    StBytes b = wrk_test::Head(9);
    wrk_test::Chunk(b, 2, body.data());
    // The file says track 4, but it is the first track the load makes, so it is found at position
    // 0.
    ASSERT_EQ(wrk_test::Read(seq, b), 21);
    CStream* stream = Stream(0);
    ASSERT_NE(stream, nullptr);
    const auto events = StEvents(stream);
    // The records were written with the latest first. The stream gives them back by time: 0, 480,
    // 0x123456.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].event.GetKind(), CEvent::CONTROL);
    EXPECT_EQ(events[1].tick, 480);
    EXPECT_EQ(events[1].event.GetKind(), CEvent::WHEEL);
    EXPECT_EQ(events[2].tick, 0x123456);
    EXPECT_EQ(events[2].event.GetKindByte(), 0x91);
    EXPECT_EQ(events[2].event.GetKey(), 60);
}

TEST_F(WorkFileStreams, FixedRecordEdges) {
    // A count of 0 makes neither a track nor a stream.
    StBytes none = wrk_test::Head(9);
    wrk_test::Chunk(none, 2, StBytes().u16(9).u16(0).data());
    ASSERT_EQ(wrk_test::Read(seq, none), 21);
    EXPECT_EQ(Track(0), nullptr);

    // A status no event stands for ends the file with 4.
    StBytes refused = wrk_test::Head(9);
    // In these fixed records an unknown status ends the load. The variable-length streams below
    // differ: their unknown events state a length and can be passed over.
    wrk_test::Chunk(refused, 2, StBytes().u16(1).u16(1).u8(0).u8(0).u8(0).u8(0x45).u8(0).u8(0).u16(0).data());
    EXPECT_EQ(wrk_test::Read(seq, refused), 4);

    // A damaged count asks for no more room than the chunk can hold.
    track_fuzz::Project fresh;
    fresh.factory.last->topology.nextNodeId = 100;
    StBytes huge = wrk_test::Head(9);
    // The chunk claims 0xFFFFFFFF events but holds a single 4-byte head, a note at tick 0 without
    // its data. The read has to end as a short one, without first making room for the claimed
    // count.
    wrk_test::Chunk(huge, 18, StBytes().u16(1).u32(0xFFFFFFFF).u32(0x90000000).data());
    EXPECT_EQ(wrk_test::Read(fresh.seq, huge), 4);
}

TEST_F(WorkFileStreams, VariableLengthEventsUseTheKindCodes) {
    StBytes events;
    // The chunk opens with a 16-bit track number and a 32-bit event count.
    events.u16(1).u32(5);
    // A MIDI event has a fixed body with no length in front: key, velocity and a 16-bit duration
    // for a note. The four events after it state their length, which lets a reader step over a
    // kind it does not know.
    StHead(events, 0, 0x92).u8(62).u8(90).u16(60);
    StHead(events, 10, 0x40);
    StText(events, "hello");
    StHead(events, 20, 0x41);
    StText(events, "la");
    StHead(events, 30, 0x42);
    StText(events, "play");
    StHead(events, 40, 0x55).u32(3).u8(1).u8(2).u8(3);

    // Without the codes every non-MIDI event is passed over by its length.
    StBytes without = wrk_test::Head(9);
    wrk_test::Chunk(without, 18, events.data());
    ASSERT_EQ(wrk_test::Read(seq, without), 21);
    ASSERT_NE(Stream(0), nullptr);
    // Only the note is left. The other four were stepped over, and the load still ended well.
    EXPECT_EQ(Stream(0)->GetEventCount(), 1);

    // "Text" listed twice keeps the later code.
    StBytes kinds;
    // The table gives each kind name the code that this file uses for it, so the codes in the
    // events mean nothing without it.
    kinds.u16(5);
    wrk_test::Short(kinds, "Text").u8(0x30);
    wrk_test::Short(kinds, "Lyric").u8(0x41);
    wrk_test::Short(kinds, "MCICmd").u8(0x42);
    // A name with no event of its own. Its code 0x55 is used by the fifth event, which must still
    // be passed over.
    wrk_test::Short(kinds, "Other").u8(0x55);
    wrk_test::Short(kinds, "Text").u8(0x40);
    track_fuzz::Project fresh;
    fresh.factory.last->topology.nextNodeId = 100;
    StBytes with = wrk_test::Head(9);
    // The table stands ahead of the stream that uses its codes.
    wrk_test::Chunk(with, 22, kinds.data());
    wrk_test::Chunk(with, 18, events.data());
    ASSERT_EQ(wrk_test::Read(fresh.seq, with), 21);
    CTrack* track = nullptr;
    ASSERT_TRUE(SUCCEEDED(fresh.seq->GetTrack(0, &track)));
    const auto got = StEvents(track->GetStreamAt(0));
    // Five events went in and four came out: the note, the text, the lyric and the command. Had
    // the first "Text" entry won, code 0x40 would be unknown and "hello" would be gone.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[1].event.GetKind(), CEvent::TEXT);
    EXPECT_EQ(got[1].event.GetText().str(), u"hello");
    EXPECT_EQ(got[2].event.GetKind(), CEvent::LYRIC);
    EXPECT_EQ(got[3].event.GetKind(), CEvent::MCI);
    EXPECT_EQ(got[3].event.GetText().str(), u"play");
}

TEST_F(WorkFileStreams, NamedStreamsCarryEveryEventKind) {
    // Three hundred bytes are more than this stream keeps inside an event, whereas the 4-byte
    // message further down stays in one.
    std::vector<std::uint8_t> longSysx(300, 0x11);
    longSysx.front() = 0xF0;
    longSysx.back() = 0xF7;
    StBytes body;
    body.u16(2);
    // The count is 8, but one of the eight is an unknown kind, so seven events are expected.
    wrk_test::Short(body, "Verse").u32(8);
    StHead(body, 0, CEvent::TEXT);
    StText(body, "caf\xE9");
    StHead(body, 10, CEvent::EXPRESSION).u16(0);
    StText(body, "dolce");
    StHead(body, 20, CEvent::HAIRPIN).u16(1).u16(480).u16(0).u16(0);
    // After the name come a count byte and then pairs of bytes, the second member of each pair
    // first. The pair FE 03 reads back as second -2, since the byte is signed, and first 3.
    StHead(body, 30, CEvent::CHORD);
    StText(body, "Am7").u8(2).u8(0xFE).u8(3).u8(4).u8(5);
    // The message has a 16-bit length, and its F0 and F7 are part of the stored bytes.
    StHead(body, 40, CEvent::SYSXDATA).u16(4).u8(0xF0).u8(1).u8(2).u8(0xF7);
    StHead(body, 50, CEvent::SYSXDATA).u16(300).append(longSysx);
    StHead(body, 60, 0x20).u32(2).u8(0).u8(0);  // unknown kind: passed over
    StHead(body, 70, 0xD3).u8(55);
    StBytes b = wrk_test::Head(9);
    wrk_test::Chunk(b, 35, body.data());
    ASSERT_EQ(wrk_test::Read(seq, b), 21);
    CStream* stream = Stream(0);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->GetName(TRUE).str(), u"Verse");
    const auto got = StEvents(stream);
    // Index 5 is the long message and index 6 the channel pressure at 70. The unknown event at 60
    // takes up no place.
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[0].event.GetText().str(), u"caf\u00E9");
    EXPECT_EQ(got[1].event.GetKind(), CEvent::EXPRESSION);
    EXPECT_EQ(got[1].event.GetText().str(), u"dolce");
    EXPECT_TRUE(got[2].event.IsCrescendo());
    EXPECT_EQ(got[3].event.GetText().str(), u"Am7");
    ASSERT_EQ(got[3].event.GetChordSize(), 2);
    EXPECT_EQ(got[3].event.GetChordEntrySecond(0), -2);
    EXPECT_EQ(got[3].event.GetChordEntryFirst(0), 3);
    EXPECT_EQ(got[3].event.GetChordEntrySecond(1), 4);
    EXPECT_EQ(got[3].event.GetChordEntryFirst(1), 5);
    EXPECT_EQ(got[4].event.GetSysxLength(), 4u);
    // The long message went into a bank the event refers to.
    EXPECT_EQ(got[5].event.GetKind(), CEvent::SYSX);
    EXPECT_EQ(got[5].tick, 50);
    // The bank was made by the load, in the first place of a new project.
    const auto* bank = static_cast<const CSysxBank*>(seq->FindSysxBank(0));
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->GetSize(), 300u);
    EXPECT_FALSE(bank->IsAutoSend());
    EXPECT_EQ(got[6].tick, 70);
    EXPECT_EQ(got[6].event.GetKindByte(), 0xD3);
}

// A bank select of controller 0 stands at tick 0 and a patch at 960. The two belong together only
// if the ticks of the events between them never go back.
TEST_F(WorkFileStreams, PatchesJoinBankSelectsOnlyWhileTimesRunForward) {
    const auto body = [](std::uint32_t thirdTick) {
        StBytes b;
        b.u16(1);
        wrk_test::Short(b, "").u32(4);
        StHead(b, 0, 0xB0).u8(0).u8(1);
        StHead(b, 480, 0x90).u8(60).u8(100).u16(10);
        // After the note at 480, a tick of 720 goes on forwards, while 240 steps back and breaks
        // the run.
        StHead(b, thirdTick, 0x90).u8(62).u8(100).u16(10);
        StHead(b, 960, 0xC0).u8(5);
        return b.data();
    };
    struct Case {
        std::uint32_t thirdTick;
        bool joined;
    };
    for (const Case c : {Case{720, true}, Case{240, false}}) {
        SCOPED_TRACE(c.thirdTick);
        track_fuzz::Project fresh;
        fresh.factory.last->topology.nextNodeId = 100;
        StBytes b = wrk_test::Head(9);
        wrk_test::Chunk(b, 35, body(c.thirdTick));
        ASSERT_EQ(wrk_test::Read(fresh.seq, b), 21);
        CTrack* track = nullptr;
        ASSERT_TRUE(SUCCEEDED(fresh.seq->GetTrack(0, &track)));
        const auto got = StEvents(track->GetStreamAt(0));
        const CEvent* patch = nullptr;
        // The search goes by kind because the place of the patch depends on whether the bank
        // select stays an event of its own.
        for (const StEvent& e : got)
            if (e.event.GetKind() == CEvent::PATCH)
                patch = &e.event;
        ASSERT_NE(patch, nullptr);
        EXPECT_EQ(patch->GetPatchNumber(), 5);
        // An event without a bank holds -1, so any other value shows that the bank select was
        // joined to the patch.
        if (c.joined) {
            EXPECT_NE(patch->GetBank(), -1);
        } else {
            EXPECT_EQ(patch->GetBank(), -1);
        }
    }
}

TEST_F(WorkFileStreams, NamedStreamsAreReadOnlyBeforeRevisionTen) {
    StBytes body;
    body.u16(1);
    wrk_test::Short(body, "x").u32(1);
    StHead(body, 0, 0xD0).u8(1);
    // Each of the three chunks holds a stream with one valid event, so the missing track comes
    // from the revision and not from an empty body.
    StBytes b = wrk_test::Head(10);
    wrk_test::Chunk(b, 35, body.data());
    wrk_test::Chunk(b, 45, body.data());
    wrk_test::Chunk(b, 48, body.data());
    ASSERT_EQ(wrk_test::Read(seq, b), 21);
    EXPECT_EQ(Track(0), nullptr);
}

StImage StSegment(std::uint16_t track, std::uint32_t start, std::uint32_t id) {
    // The word after the identifier is 1 when the segment brings its own data. When it is 0 the
    // body ends there and the identifier names the segment to repeat.
    StBytes b;
    b.u16(track).u32(start).u32(id).u32(1);
    // The word after the name becomes the data attribute. Four more words follow before the event
    // count of 3.
    wrk_test::Short(b, "Riff").u32(0x00FF00).u32(0).u32(0).u32(0).u32(0).u32(3);
    StHead(b, 0, 0x90).u8(60).u8(100).u16(100);
    StHead(b, 240, 0x90).u8(64).u8(100).u16(100);
    // A reference to a bank: the length 2 and then a 16-bit number. It becomes a SYSX event.
    StHead(b, 480, CEvent::kValue16).u32(2).u16(77);
    return b.data();
}

TEST_F(WorkFileStreams, ClipSegmentsRepeatEarlierOnes) {
    StBytes b = wrk_test::Head(9);
    wrk_test::Chunk(b, 49, StSegment(1, 0, 0xAB));
    // The flag of 0 asks for the data of segment 0xAB again, this time at tick 1920.
    wrk_test::Chunk(b, 49, StBytes().u16(1).u32(1920).u32(0xAB).u32(0).data());
    // An identifier never registered repeats nothing.
    wrk_test::Chunk(b, 49, StBytes().u16(1).u32(3840).u32(0xCD).u32(0).data());
    ASSERT_EQ(wrk_test::Read(seq, b), 21);
    CTrack* track = Track(0);
    ASSERT_NE(track, nullptr);
    // There are three chunks but two streams, because the one that names 0xCD leaves nothing
    // behind.
    ASSERT_EQ(track->GetStreamCount(), 2);
    CStream* first = track->GetStreamAt(0);
    CStream* copy = track->GetStreamAt(1);
    EXPECT_EQ(first->GetName(TRUE).str(), u"Riff");
    EXPECT_EQ(first->GetDataAttribute(), 0x00FF00);
    const auto events = StEvents(first);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].event.GetKind(), CEvent::SYSX);
    // The pointers are compared: both streams hold the same data and not equal copies of it.
    EXPECT_EQ(copy->GetData(), first->GetData());
    EXPECT_EQ(copy->GetStart().GetTicks64(nullptr), std::int64_t{1920} << 16);

    // A bank reference of any other form refuses the file.
    track_fuzz::Project fresh;
    fresh.factory.last->topology.nextNodeId = 100;
    StBytes other;
    other.u16(1).u32(0).u32(1).u32(1);
    wrk_test::Short(other, "").u32(0).u32(0).u32(0).u32(0).u32(0).u32(1);
    // The same kind of event with a length of 3 instead of 2. It is refused and not passed over by
    // its length.
    StHead(other, 0, CEvent::kValue16).u32(3).u16(77);
    StBytes refused = wrk_test::Head(9);
    wrk_test::Chunk(refused, 49, other.data());
    EXPECT_EQ(wrk_test::Read(fresh.seq, refused), 4);
}

TEST_F(WorkFileStreams, TablatureIsUnpackedOntoTheIndexedNotes) {
    // The chunk holds the segment identifier, a count, and entries of a 32-bit event index and a
    // 16-bit word. The low 4 bits of the word are the string, bit 4 turns automatic off and the
    // fret starts at bit 5. So 5 | (12 << 5) is 0x185, and 2 | 0x10 | (3 << 5) is 0x72.
    StBytes tab;
    // string 5, automatic bit clear (so automatic), fret 12
    tab.u32(0xAB).u32(3).u32(1).u16(static_cast<std::uint16_t>(5 | (12 << 5)));
    // string 2, bit 4 set (not automatic), fret 3
    tab.u32(0).u16(static_cast<std::uint16_t>(2 | 0x10 | (3 << 5)));
    // an index beyond the stream is passed over
    tab.u32(99).u16(0xFFFF);
    StBytes b = wrk_test::Head(9);
    // The segment has to come first, as the tablature finds its notes through the identifier 0xAB.
    wrk_test::Chunk(b, 49, StSegment(1, 0, 0xAB));
    wrk_test::Chunk(b, 71, tab.data());
    // Unknown identifiers change nothing.
    wrk_test::Chunk(b, 71, StBytes().u32(0x99).u32(1).u32(0).u16(0xFFFF).data());
    ASSERT_EQ(wrk_test::Read(seq, b), 21);
    const auto events = StEvents(Stream(0));
    ASSERT_EQ(events.size(), 3u);
    // The entries were not in index order: the second one aims at note 0, and the first at note 1.
    EXPECT_EQ(events[0].event.GetNoteString(), 2);
    EXPECT_EQ(events[0].event.GetNoteFret(), 3);
    EXPECT_FALSE(events[0].event.IsNoteTabAuto());
    EXPECT_EQ(events[1].event.GetNoteString(), 5);
    EXPECT_EQ(events[1].event.GetNoteFret(), 12);
    EXPECT_TRUE(events[1].event.IsNoteTabAuto());
    // Tablature changes only the string, the fret and the automatic bit; the key stays 64.
    EXPECT_EQ(events[1].event.GetKey(), 64);
}

TEST_F(WorkFileStreams, AudioEventsOfNamedStreamsAreReadByTheAudioSide) {
    StBytes body;
    body.u16(1);
    wrk_test::Short(body, "A").u32(3);
    StHead(body, 0, 0xD0).u8(1);
    // In a named stream an audio event has no length in front of it. Only the audio side can tell
    // where it ends.
    StHead(body, 480, CEvent::WAVE).u32(1000);
    StHead(body, 960, 0xD0).u8(2);
    {
        // The importer lives only inside this block, so the second half of the test runs with no
        // audio side registered.
        StWaveImporter audio;
        StBytes b = wrk_test::Head(9);
        wrk_test::Chunk(b, 35, body.data());
        ASSERT_EQ(wrk_test::Read(seq, b), 21);
        const auto got = StEvents(Stream(0));
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[1].event.GetKind(), CEvent::WAVE);
        EXPECT_EQ(got[1].tick, 480);
        // The event after the audio came out right, which shows that the read went on just behind
        // the four bytes taken by the importer.
        EXPECT_EQ(got[2].tick, 960);
    }
    // Without an audio side the size of the audio is unknown: the stream
    // ends before it and the load warns.
    track_fuzz::Project fresh;
    fresh.factory.last->topology.nextNodeId = 100;
    StBytes b = wrk_test::Head(9);
    wrk_test::Chunk(b, 35, body.data());
    // The flag is shared and stays set until someone clears it, so it is put to 0 before the read
    // and again after the check.
    CurrentProjectLoadFlags().workFileWarning = 0;
    ASSERT_EQ(wrk_test::Read(fresh.seq, b), 21);
    EXPECT_EQ(CurrentProjectLoadFlags().workFileWarning, 1);
    CurrentProjectLoadFlags().workFileWarning = 0;
    CTrack* track = nullptr;
    ASSERT_TRUE(SUCCEEDED(fresh.seq->GetTrack(0, &track)));
    // Only the event at 0 is left. The one at 960 is lost as well, because its start cannot be
    // found.
    EXPECT_EQ(track->GetStreamAt(0)->GetEventCount(), 1);
}

// A stream whose first event is a wave kept in the file and whose second is a plain channel
// pressure. The second shows whether the reader found its place again after the wave.
StImage StWaveEvents(std::uint32_t waveBytes) {
    StBytes events;
    events.u16(1).u32(2);
    // Here the wave does state its length, unlike the audio events of named streams.
    StHead(events, 960, 0x50).u32(waveBytes);
    for (std::uint32_t i = 0; i < waveBytes; ++i)
        events.u8(static_cast<std::uint8_t>(i));
    StHead(events, 1000, 0xD0).u8(9);
    return events.data();
}

TEST_F(WorkFileStreams, EmbeddedWavesAreImportedByTheAudioSide) {
    StBytes kinds;
    wrk_test::Short(kinds.u16(1), "Wave").u8(0x50);
    struct Case {
        HRESULT answer;
        CSeq::FileResult result;
        std::int32_t events;
    };
    // S_OK keeps both events. S_FALSE leaves out the wave but reads on to the next event. A
    // failure ends the load with 4, and the stream that was already made stays empty.
    for (const Case c : {Case{S_OK, 21, 2}, Case{S_FALSE, 21, 1}, Case{E_FAIL, 4, 0}}) {
        SCOPED_TRACE(c.answer);
        track_fuzz::Project fresh;
        fresh.factory.last->topology.nextNodeId = 100;
        StWaveImporter importer;
        importer.answer = c.answer;
        StBytes b = wrk_test::Head(9);
        wrk_test::Chunk(b, 22, kinds.data());
        // The size of the file so far is the place where the chunk begins, from which the expected
        // position is counted.
        const std::size_t chunkAt = b.data().size();
        wrk_test::Chunk(b, 18, StWaveEvents(6));
        EXPECT_EQ(wrk_test::Read(fresh.seq, b), c.result);
        ASSERT_EQ(importer.lengths.size(), 1u);
        EXPECT_EQ(importer.lengths[0], 6u);
        // identifier, length, track, count, head, wave length
        EXPECT_EQ(importer.positions[0], chunkAt + 1 + 4 + 2 + 4 + 4 + 4);
        CTrack* track = nullptr;
        ASSERT_TRUE(SUCCEEDED(fresh.seq->GetTrack(0, &track)));
        const auto got = StEvents(track->GetStreamAt(0));
        ASSERT_EQ(got.size(), static_cast<std::size_t>(c.events));
        if (c.events == 2) {
            EXPECT_EQ(got[0].event.GetKind(), CEvent::WAVE);
            EXPECT_EQ(got[0].tick, 960);
        }
        if (c.result == 21) {
            EXPECT_EQ(fresh.seq->GetPendingRefresh(), 3u);
        }
    }
}

// Because the length of the wave is known, only the wave is lost. The event at 1000 is still read,
// unlike in the named stream above.
TEST_F(WorkFileStreams, WavesWithoutAnAudioSideAreLeftOutWithAWarning) {
    StBytes kinds;
    wrk_test::Short(kinds.u16(1), "Wave").u8(0x50);
    StBytes b = wrk_test::Head(9);
    wrk_test::Chunk(b, 22, kinds.data());
    wrk_test::Chunk(b, 18, StWaveEvents(6));
    CurrentProjectLoadFlags().workFileWarning = 0;
    ASSERT_EQ(wrk_test::Read(seq, b), 21);
    EXPECT_EQ(CurrentProjectLoadFlags().workFileWarning, 1);
    CurrentProjectLoadFlags().workFileWarning = 0;
    const auto got = StEvents(Stream(0));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].tick, 1000);
}

// Every field stays inside its chunk: a cut body is a short read (4) even
// when the next chunk would supply the missing bytes, and a damaged length
// never reaches past the chunk.
TEST_F(WorkFileStreams, CutAndDamagedChunksAreShortReads) {
    StBytes kinds;
    wrk_test::Short(kinds.u16(2), "Text").u8(0x40);
    wrk_test::Short(kinds, "Wave").u8(0x50);
    StBytes varEvents;
    varEvents.u16(1).u32(2);
    StHead(varEvents, 0, 0x40);
    StText(varEvents, "ab");
    StHead(varEvents, 5, 0x92).u8(1).u8(2).u16(3);
    StBytes named;
    named.u16(1);
    wrk_test::Short(named, "N").u32(3);
    StHead(named, 0, CEvent::CHORD);
    StText(named, "C").u8(1).u8(0).u8(4);
    StHead(named, 1, CEvent::SYSXDATA).u16(2).u8(0xF0).u8(0xF7);
    StHead(named, 2, CEvent::HAIRPIN).u16(0).u16(1).u16(0).u16(0);
    StBytes tab;
    tab.u32(0xAB).u32(1).u32(0).u16(5);
    struct Case {
        std::uint8_t id;
        StImage body;
    };
    // Each body is whole and would be accepted uncut, so the cut alone makes the read fail.
    const Case cases[] = {
        {2, StBytes().u16(1).u16(1).u8(0).u8(0).u8(0).u8(0x90).u8(60).u8(1).u16(1).data()},
        {22, kinds.data()},
        {18, varEvents.data()},
        {35, named.data()},
        {49, StSegment(1, 0, 0xAB)},
        {71, tab.data()},
    };
    for (const Case& c : cases) {
        // A cut of 0 leaves a chunk without a body, which has to fail too.
        for (std::size_t cut = 0; cut < c.body.size(); ++cut) {
            SCOPED_TRACE(testing::Message() << "chunk " << int{c.id} << " cut at " << cut);
            track_fuzz::Project fresh;
            fresh.factory.last->topology.nextNodeId = 100;
            StBytes b = wrk_test::Head(9);
            wrk_test::Chunk(b, 22, kinds.data());
            // The tablature needs its segment, since an identifier nobody registered changes
            // nothing and could hide the short read.
            if (c.id == 71)
                wrk_test::Chunk(b, 49, StSegment(1, 0, 0xAB));
            wrk_test::Chunk(b, c.id, StImage(c.body.begin(), c.body.begin() + static_cast<std::ptrdiff_t>(cut)));
            // These 28 bytes could fill the gap left by the cut. A result of 4 shows that they
            // were not taken for it.
            wrk_test::Chunk(b, 106, StBytes().u32(0).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0).data());
            EXPECT_EQ(wrk_test::Read(fresh.seq, b), 4);
        }
    }

    // Lengths that reach beyond the chunk.
    StBytes text;
    text.u16(1).u32(1);
    StHead(text, 0, 0x40).u32(0xFFFFFFFF);
    StBytes sysx;
    // For a named stream the damaged field is a 16-bit message length, 0xFFFF with no bytes behind
    // it.
    sysx.u16(1);
    wrk_test::Short(sysx, "").u32(1);
    StHead(sysx, 0, CEvent::SYSXDATA).u16(0xFFFF);
    StBytes skipped;
    skipped.u16(1).u32(1);
    // Code 0x33 is not in the table, so this event would be stepped over. The step itself must not
    // leave the chunk.
    StHead(skipped, 0, 0x33).u32(0x7FFFFFFF);
    StBytes wave;
    wave.u16(1).u32(1);
    StHead(wave, 0, 0x50).u32(0x10000);
    const Case damaged[] = {{18, text.data()}, {35, sysx.data()}, {18, skipped.data()}, {18, wave.data()}};
    for (const Case& c : damaged) {
        SCOPED_TRACE(int{c.id});
        // The importer is registered so that the wave row does not simply take the path for a
        // missing audio side.
        StWaveImporter importer;
        track_fuzz::Project fresh;
        fresh.factory.last->topology.nextNodeId = 100;
        StBytes b = wrk_test::Head(9);
        wrk_test::Chunk(b, 22, kinds.data());
        wrk_test::Chunk(b, c.id, c.body);
        wrk_test::Chunk(b, 106, StImage(0x20, 0));
        EXPECT_EQ(wrk_test::Read(fresh.seq, b), 4);
        // The damaged wave length was refused before the audio side was asked to read anything.
        EXPECT_TRUE(importer.lengths.empty());
    }
}

// Packs a tick time as this chunk stores it: 0xFFFF in the top 16 bits and the ticks above 16
// lower bits. 480 becomes 0xFFFF000001E00000. The ticks must stay below 2^32 or they would run
// into the mark at the top.
constexpr std::uint64_t StTicks(std::uint64_t ticks) {
    return (std::uint64_t{0xFFFF} << 48) | (ticks << 16);
}

// The stored base record of a clip stream at offset 0 and start `start`.
StBytes& StBaseRecord(StBytes& b, std::uint64_t start, std::string_view name) {
    // The leading 1 is the revision of the base record. After it come offset, start and length,
    // each a time record with its own revision 1; the length is fixed at 3840 ticks.
    b.u32(1).u32(1).u64(StTicks(0)).u32(1).u64(StTicks(start)).u32(1).u64(StTicks(3840));
    b.guid(platform::com::guidOf("11111111-2222-3333-4444-555555555555")).u32(0);
    return wrk_test::Short(b, name);
}

constexpr GUID kStClip = platform::com::guidOf("A1A2A3A4-B1B2-C1C2-D1D2-D3D4D5D6D7D8");

// A chunk-89 head up to the data flag, without an envelope.
StBytes StClipHead(std::uint32_t track, std::uint32_t id, const GUID& clip, std::string_view name) {
    // Lays out the track, the base record, the stream's identifier, the value 0x55 that
    // GetWorkFileValue returns, the connection type and the clip GUID. The hidden connection type
    // has no envelope part, so the clip GUID follows at once. The caller adds the data flag: 1
    // with data behind it, 0 to share.
    StBytes b;
    b.u32(track);
    StBaseRecord(b, 0, name).u32(id).u32(0x55).guid(CONNTYPE_HIDDEN).guid(clip);
    return b;
}

// The data of a clip stream with five event records, four of which make
// events.
StBytes& StClipEvents(StBytes& b) {
    // The flag 1 says that the data follows. Next come the data attribute 0xFF, four more words
    // and the event count of 5.
    b.u32(1).u32(0x0000FF).u32(0).u32(0).u32(0).u32(0).u32(5);
    // A note has 32-bit fields in this chunk: flags 2, key 60, velocity 100, duration 240, then
    // the automatic mark 0, string 3 and fret 5. Its tablature needs no chunk of its own.
    b.u64(StTicks(480)).u8(0x92).u32(2).u32(60).u32(100).u32(240).u32(0).u32(3).u32(5);
    // A patch brings its own bank: bank 300, patch 12, bank method 1.
    b.u64(StTicks(960)).u8(0xC1).u32(300).u32(12).u32(1);
    b.u64(StTicks(1200)).u8(0x63).u32(2).u32(5).u32(1000);
    b.u64(StTicks(1300)).u8(0x00);  // no fields, no event
    b.u64(StTicks(1400)).u8(CEvent::CHORD);
    // The chord pair is again stored with its second member first, now as 32-bit words: 0xFFFFFFFE
    // is -2.
    wrk_test::Short(b, "G").u32(1).u32(0xFFFFFFFE).u32(7);
    return b;
}

// A whole chunk body on track 1 with its own events. The caller picks the identifier under which
// later chunks can share them.
StImage StClipWithEvents(std::uint32_t id) {
    StBytes b = StClipHead(1, id, kStClip, "Clip");
    return StClipEvents(b).data();
}

TEST_F(WorkFileStreams, ClipStreamsCarryTheirEventsAndShareByIdentifier) {
    StBytes b = wrk_test::Head(10);
    wrk_test::Chunk(b, 89, StClipWithEvents(7));
    // Identifier 7 with a data flag of 0 takes over the events of the first chunk.
    wrk_test::Chunk(b, 89, StClipHead(1, 7, kStClip, "Again").u32(0).data());
    // Sharing an identifier nobody registered leaves an empty stream, which
    // the load destroys.
    wrk_test::Chunk(b, 89, StClipHead(1, 8, kStClip, "Empty").u32(0).data());
    ASSERT_EQ(wrk_test::Read(seq, b), 21);
    CTrack* track = Track(0);
    ASSERT_NE(track, nullptr);
    // Three chunks leave two streams, as the one with identifier 8 had nothing to share.
    ASSERT_EQ(track->GetStreamCount(), 2);
    CStream* first = track->GetStreamAt(0);
    CStream* second = track->GetStreamAt(1);
    EXPECT_EQ(first->GetName(TRUE).str(), u"Clip");
    EXPECT_EQ(first->GetWorkFileValue(), 0x55u);
    EXPECT_EQ(first->GetDataAttribute(), 0xFF);
    EXPECT_EQ(second->GetData(), first->GetData());
    // The streams share the clip as well as the event data, though each has a name and a start of
    // its own.
    EXPECT_EQ(second->GetClipPtr(), first->GetClipPtr());
    GUID clip{};
    first->GetClipGuid(&clip);
    EXPECT_EQ(clip, kStClip);

    const auto got = StEvents(first);
    // The record of kind 0 counts towards the 5 in the chunk but makes no event, so the chord is
    // at index 3.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].tick, 480);
    const CEvent& note = got[0].event;
    EXPECT_EQ(note.GetKindByte(), 0x92);
    EXPECT_EQ(note.GetKey(), 60);
    EXPECT_EQ(note.GetVelocity(), 100);
    EXPECT_EQ(note.GetNoteFlags(), 2);
    EXPECT_FALSE(note.IsNoteTabAuto());
    EXPECT_EQ(note.GetNoteString(), 3);
    EXPECT_EQ(note.GetNoteFret(), 5);
    const CEvent& patch = got[1].event;
    EXPECT_EQ(patch.GetKindByte(), 0xC1);
    EXPECT_EQ(patch.GetBank(), 300);
    EXPECT_EQ(patch.GetPatchNumber(), 12);
    EXPECT_EQ(patch.GetBankMethod(), 1);
    EXPECT_EQ(got[2].event.GetKindByte(), CEvent::RPN | 2);
    EXPECT_EQ(got[2].event.GetControlNumber(), 5);
    EXPECT_EQ(got[2].event.GetControlValue(), 1000);
    EXPECT_EQ(got[3].event.GetChordSize(), 1);
    EXPECT_EQ(got[3].event.GetChordEntrySecond(0), -2);
    EXPECT_EQ(got[3].event.GetChordEntryFirst(0), 7);
}

// A clip as the audio side makes its automation targets: the parameters it
// was given and how often a collection was asked for.
class StClipTargets final : public IClipAutomationHost, public IClipParamCollection {
public:
    // The object hands itself out as the collection and counts one reference for it. It counts how
    // often it was asked, so a test can tell a single binding from none or several.
    HRESULT CreateParamCollection(IClipParamCollection** out) override {
        ++made;
        ++refs;
        *out = this;
        return S_OK;
    }
    void BeginTopologyEdit(std::uint32_t) override {}
    void EndTopologyEdit() override {}
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    // Only counts. The object belongs to the test and is not deleted when the count reaches 0.
    ULONG Release() override { return static_cast<ULONG>(--refs); }
    // Keeps just the container and the parameter, the two arguments that the test compares with
    // the clip GUID and the volume.
    HRESULT AddParameter(const WCHAR*, double, const GUID&, const GUID&, std::uint32_t, const GUID& container,
                         const GUID&, const GUID&, const GUID& parameter, std::int32_t,
                         std::int32_t) override {
        parameters.push_back({container, parameter});
        return S_OK;
    }
    void DisconnectParameters() override {}
    void DisconnectDocument() override {}

    int made = 0;
    int refs = 0;
    std::vector<std::pair<GUID, GUID>> parameters;  // (container, parameter)
};

// The clip volume, which a bound clip lists first among its three targets.
constexpr GUID kStClipVolume = platform::com::guidOf("B7BDD94F-001C-11D4-8544-009027DC745A");

// The fields of a chunk-89 envelope part that decide its target.
struct StEnvelopeTarget {
    GUID container;
    // This default stands for a container without a number; the last part of the numbered-output
    // test relies on it.
    std::uint32_t containerNum = 0x80000000;
    GUID category = CATEGORY_MIXER;
    GUID parameter;
    std::uint32_t parameterNum = 0;
};

// A chunk-89 clip stream with an envelope part aimed at `target`, with events.
StImage StClipEnvelope(const StEnvelopeTarget& target) {
    StBytes e;
    e.u32(1);
    // Up to the connection type the layout is that of StClipHead. The envelope type then brings an
    // extra part between it and the clip GUID.
    StBaseRecord(e, 0, "Env").u32(9).u32(0).guid(CONNTYPE_ENVELOPE);
    // The target's container, its number and the category are written with null GUIDs between and
    // after them. The parameter and its number come next.
    e.guid(target.container).u32(target.containerNum).guid(GUID_NULL).guid(target.category).guid(GUID_NULL);
    e.guid(target.parameter).u32(target.parameterNum);
    // The parameter name is counted in UTF-16 units, two here, and written one unit at a time.
    e.u32(2).u16(u'V').u16(u'o').guid(GUID_NULL);
    e.guid(kStClip);
    return StClipEvents(e).data();
}

// A short form for tests that vary only the container and the parameter and keep the other
// defaults.
StImage StClipEnvelope(const GUID& b, const GUID& g) {
    return StClipEnvelope(StEnvelopeTarget{.container = b, .parameter = g});
}

// Reads one chunk 89 into the project: its one stream, or null when the
// read failed or left another number of streams.
CStream* StReadClipStream(files_test::LibraryProject& project, const StImage& chunk) {
    if (!project.seq)
        return nullptr;
    project.factory.last->topology.nextNodeId = 100;
    // Clip streams are written under revision 10, as in the tests that read chunk 89 directly.
    StBytes b = wrk_test::Head(10);
    wrk_test::Chunk(b, 89, chunk);
    // A fatal assertion cannot be used in a function that returns a value, so a wrong result is
    // noted here and the caller asserts on the stream.
    EXPECT_EQ(wrk_test::Read(project.seq, b), 21);
    CTrack* track = nullptr;
    if (project.seq->GetTrack(0, &track) != S_OK || track->GetStreamCount() != 1)
        return nullptr;
    return track->GetStreamAt(0);
}

TEST_F(WorkFileStreams, AClipEnvelopeBindsItsClipToTheAudioDocumentUnlessUnbound) {
    const struct {
        const char* what;
        GUID container, parameter;
        bool bound;
    } cases[] = {
        {"clip volume", CONTAINER_CLIP, kStClipVolume, true},
        {"unbound clip kind", CONTAINER_CLIP, kUnboundClipParameterType, false},
        {"no container", GUID_NULL, kStClipVolume, false},
    };
    // The envelope part is there only for a stream that gets an envelope
    // connection: that takes the real automation library.
    vexil_test::PelmoxaDocuments library;
    // The documents need the library registered; without it no envelope connection could be made
    // and the rows below would prove nothing.
    ASSERT_TRUE(library.Registered());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The targets outlive the project: its clips let go of them when it goes.
        StClipTargets targets;
        files_test::LibraryProject fresh(library, false);
        ASSERT_NE(fresh.seq, nullptr);
        // The host is set before the read, so that the clip made during the load can ask it for a
        // collection.
        fresh.factory.last->clipHost = &targets;
        CStream* stream = StReadClipStream(fresh, StClipEnvelope(c.container, c.parameter));
        ASSERT_NE(stream, nullptr);
        CClip* clip = stream->GetClipPtr();
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(clip->HasAutomationTargets(), c.bound ? S_OK : S_FALSE);
        // A bound clip asks for one collection and no more; an unbound one does not ask at all.
        EXPECT_EQ(targets.made, c.bound ? 1 : 0);
        if (c.bound) {
            // The three targets sit in the clip the file names.
            ASSERT_EQ(targets.parameters.size(), 3u);
            for (const auto& [container, parameter] : targets.parameters)
                EXPECT_EQ(container, kStClip);
            EXPECT_EQ(targets.parameters[0].second, kStClipVolume);
        }
    }
    // A project whose audio side makes no parameter collections still loads
    // the envelope's stream.
    files_test::LibraryProject plain(library, false);
    // No clip host is set here. The stream has to load all the same, with no targets on its clip.
    CStream* stream = StReadClipStream(plain, StClipEnvelope(CONTAINER_CLIP, kStClipVolume));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->GetClipPtr()->HasAutomationTargets(), S_FALSE);
}

// Its only role is to differ from the mixer category that the target uses by default.
constexpr GUID kStOtherCategory = platform::com::guidOf("0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9");

// Older projects kept the volume envelopes of their numbered outputs on the
// bus-volume parameter; those move to the temporary connection that the
// output rebuild re-targets. Anything else keeps the parameter it names.
TEST_F(WorkFileStreams, NumberedOutputVolumeEnvelopesMoveToTheTemporaryConnection) {
    // The first row meets all the conditions for the move. Each later row changes one of them: no
    // parameter number, another parameter, another category or another container. Each of those
    // keeps its own parameter.
    const struct {
        const char* what;
        StEnvelopeTarget target;
        GUID expected;
    } cases[] = {
        {"numbered output volume",
         {.container = CONTAINER_LEGACY_OUTPUT, .containerNum = 2, .parameter = kBusVolumeParameter,
          .parameterNum = 1},
         kReparentingParameterType},
        {"no parameter number",
         {.container = CONTAINER_LEGACY_OUTPUT, .containerNum = 2, .parameter = kBusVolumeParameter,
          .parameterNum = 0xFFFFFFFFu},
         kBusVolumeParameter},
        {"numbered output pan",
         {.container = CONTAINER_LEGACY_OUTPUT, .containerNum = 2, .parameter = kBusPanParameter,
          .parameterNum = 1},
         kBusPanParameter},
        {"other category",
         {.container = CONTAINER_LEGACY_OUTPUT, .containerNum = 2, .category = kStOtherCategory,
          .parameter = kBusVolumeParameter, .parameterNum = 1},
         kBusVolumeParameter},
        {"aux bus volume",
         {.container = CONTAINER_LEGACY_AUX, .containerNum = 2, .parameter = kBusVolumeParameter,
          .parameterNum = 1},
         kBusVolumeParameter},
    };
    vexil_test::PelmoxaDocuments library;
    ASSERT_TRUE(library.Registered());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        files_test::LibraryProject fresh(library, false);
        ASSERT_NE(fresh.seq, nullptr);
        CStream* stream = StReadClipStream(fresh, StClipEnvelope(c.target));
        ASSERT_NE(stream, nullptr);
        // The envelope part was read to its exact end; otherwise the events behind it would not
        // come out as four.
        EXPECT_EQ(stream->GetEventCount(), 4);
        platform::com::ComPtr<IParamConnectionEnvelope> envelope;
        // Attach takes over the reference that GetEnvelopeConnection returns, so the connection is
        // released when the pointer goes out of scope.
        envelope.Attach(stream->GetEnvelopeConnection());
        ASSERT_TRUE(envelope);
        GUID kind{}, id{}, parameter{};
        INT number = 0;
        std::uint32_t parameterNum = 0;
        ASSERT_EQ(envelope->GetContainerAttributes(&kind, &number, &id), S_OK);
        // The move changes the parameter alone; the container, its number and the parameter number
        // stay as the file gave them.
        EXPECT_EQ(kind, c.target.container);
        EXPECT_EQ(number, 2);
        ASSERT_EQ(envelope->GetParameterAttributes(&parameter, &parameterNum), S_OK);
        EXPECT_EQ(parameter, c.expected);
        EXPECT_EQ(parameterNum, c.target.parameterNum);
    }
    // A numbered output without its number cannot join a connection group:
    // the automation document refuses it, and the stream is dropped at the
    // end of the load rather than kept with an envelope that drives nothing.
    files_test::LibraryProject unnumbered(library, false);
    ASSERT_NE(unnumbered.seq, nullptr);
    unnumbered.factory.last->topology.nextNodeId = 100;
    // The file is read directly here because StReadClipStream returns null both for a failed read
    // and for a missing stream. This case needs a good read, an existing track and no stream on
    // it.
    StBytes b = wrk_test::Head(10);
    wrk_test::Chunk(b, 89, StClipEnvelope({.container = CONTAINER_LEGACY_OUTPUT, .parameter = kBusVolumeParameter,
                                           .parameterNum = 1}));
    ASSERT_EQ(wrk_test::Read(unnumbered.seq, b), 21);
    CTrack* track = nullptr;
    ASSERT_EQ(unnumbered.seq->GetTrack(0, &track), S_OK);
    EXPECT_EQ(track->GetStreamCount(), 0);
}

TEST_F(WorkFileStreams, CutAndDamagedClipStreamsAreShortReads) {
    // Uncut, this body loads in the sharing test above, so each failure here comes from the cut.
    const StImage body = StClipWithEvents(7);
    for (std::size_t cut = 0; cut < body.size(); ++cut) {
        SCOPED_TRACE(cut);
        track_fuzz::Project fresh;
        fresh.factory.last->topology.nextNodeId = 100;
        StBytes b = wrk_test::Head(10);
        wrk_test::Chunk(b, 89, StImage(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(cut)));
        // 512 zero bytes follow, more than any cut leaves missing, so a reader that ignored the
        // end of the chunk would find bytes to go on with.
        wrk_test::Chunk(b, 106, StImage(0x200, 0));
        EXPECT_EQ(wrk_test::Read(fresh.seq, b), 4);
    }
    // A chord count and a data length beyond the chunk, and a damaged time.
    StBytes chord = StClipHead(1, 7, kStClip, "C");
    chord.u32(1).u32(0).u32(0).u32(0).u32(0).u32(0).u32(1).u64(StTicks(0)).u8(CEvent::CHORD);
    // A chord pair takes 8 bytes, and 0x40000000 pairs are 2^33 bytes. In 32 bits that product is
    // 0, so a check made in 32 bits would let the count through.
    wrk_test::Short(chord, "G").u32(0x40000000);
    StBytes sysx = StClipHead(1, 7, kStClip, "S");
    // The length is just under 2^32, so adding it to a position in 32 bits would wrap round to a
    // small number that seems to fit.
    sysx.u32(1).u32(0).u32(0).u32(0).u32(0).u32(0).u32(1).u64(StTicks(0)).u8(CEvent::SYSXDATA).u32(0xFFFFFF00);
    StBytes time = StClipHead(1, 7, kStClip, "T");
    // The time lacks the 0xFFFF mark that StTicks sets. Read as a double, this pattern is a NaN,
    // so it gives no usable position for the event.
    time.u32(1).u32(0).u32(0).u32(0).u32(0).u32(0).u32(1).u64(0x7FF8000000000000ull).u8(0xD0).u32(1);
    for (const StBytes* damaged : {&chord, &sysx, &time}) {
        track_fuzz::Project fresh;
        fresh.factory.last->topology.nextNodeId = 100;
        StBytes b = wrk_test::Head(10);
        wrk_test::Chunk(b, 89, damaged->data());
        wrk_test::Chunk(b, 106, StImage(0x20, 0));
        EXPECT_EQ(wrk_test::Read(fresh.seq, b), 4);
    }
}

}  // namespace
