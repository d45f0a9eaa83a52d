// Event patterns: the persisted pattern with its nested events, and the
// import of a pattern file into a project as a looping MIDI loop clip.
#include "model/project/j5_pattern.h"

#include <gtest/gtest.h>

#include <string>

#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/streams/stream_loop_remix.h"
#include "tests/support/fake_pattern_event.h"
#include "tests/support/fake_seq_project.h"
#include "tests/support/persist_fixtures.h"

namespace vexil_test {
namespace {

using persist_test::Bytes;
using persist_test::Image;

// One event of a test pattern. The kind is a FakePatternEvent constant, and times are in ticks,
// 960 to a beat.
struct PatNote {
    std::uint8_t kind;
    std::int32_t time, duration;
};

// Builds a pattern with index 7. The events are appended in the order given and are not sorted,
// which the sorting and import tests rely on. The caller must pass the result to
// DeletePatternObject or to PatSaved.
CJ5Pattern* MakePattern(std::int32_t length, const CString& name,
                        std::initializer_list<PatNote> events, std::uint32_t kind = 0) {
    CJ5Pattern* p = nullptr;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot
    // be used in a function that returns one.
    EXPECT_EQ(CreatePatternObject(7, &p, kind), S_OK);
    p->SetLength(length);
    p->SetName(name);
    for (const PatNote& n : events) {
        auto* e = new FakePatternEvent;
        e->kind = n.kind;
        e->time = n.time;
        e->duration = n.duration;
        p->Events().emplace_back(e);
    }
    return p;
}

// Saves the pattern and deletes it, so the pointer must not be used afterwards. This lets tests
// write PatSaved(MakePattern(...)) without a cleanup step.
Image PatSaved(CJ5Pattern* p) {
    auto out = persist_test::MemoryStream();
    EXPECT_EQ(p->Save(out.Get(), TRUE), S_OK);
    DeletePatternObject(p);
    return persist_test::StreamBytes(out.Get());
}

// Index 7, 1920 ticks, named "Beat", one note at 0 of 480 ticks; every
// later setting at its default.
Image GoldenPattern() {
    return Bytes()
        .u64(178)
        .u32(0x60030005)
        .u64(52)
        .u32(0x60030000)
        .u16(7)     // index
        .u32(1920)  // length
        .u32(5)
        .text(std::string("Beat\0", 5))
        .u32(1)  // event count
        .u64(21)
        .u32(0x60040000)
        .u8(0)    // the test event: a note
        .u32(0)   // at 0
        .u32(480)  // of 480 ticks
        .u64(16)
        .u32(0x60030001)
        .u32(0)  // reserved
        .u64(16)
        .u32(0x60030002)
        .u32(0)  // word 2
        .u64(36)
        .u32(0x60030003)
        .u32(0xFFFFFFFF)  // setting C: -1
        .u32(0)           // kind
        .u32(0xFFFFFFFF)  // reserved
        .u32(128)         // setting A
        .u32(4)           // setting B
        .u32(0)           // word D
        .u64(17)
        .u32(0x60030004)
        .u32(1)
        .u8(0)  // second text: empty
        .u64(29)
        .u32(0x60030005)
        .u8(0)  // flag E
        .u32(0xFFFFFFFF)
        .u32(0xFFFFFFFF)
        .u32(0xFFFFFFFF)
        .u32(0xFFFFFFFF)
        .data();
}

class EventPatternTest : public SeqFixture {
protected:
    // Makes the events while a pattern loads and counts them in made, which the huge-count test
    // reads.
    FakePatternEventFactory events;
};

TEST_F(EventPatternTest, SavesAndLoadsTheGoldenChunk) {
    EXPECT_EQ(PatSaved(MakePattern(1920, u"Beat", {{FakePatternEvent::kNote, 0, 480}})),
              GoldenPattern());

    // The second argument is the index. It is 3 here and 7 in the image, so the test can tell
    // which one wins.
    CJ5Pattern loaded(0, 3);
    auto in = persist_test::MemoryStream(GoldenPattern());
    ASSERT_EQ(loaded.Load(in.Get()), S_OK);
    // Load must stop exactly at the end of the chunk, so that data following it in a stream could
    // still be read.
    EXPECT_EQ(persist_test::Position(in.Get()), GoldenPattern().size());
    EXPECT_EQ(loaded.GetIndex(), 3);  // the stored index is not taken
    EXPECT_EQ(loaded.GetLength(), 1920);
    EXPECT_EQ(loaded.GetName(), CString(u"Beat"));
    ASSERT_EQ(loaded.Events().size(), 1u);
    const auto* e = dynamic_cast<FakePatternEvent*>(loaded.Events()[0].get());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->duration, 480);
    auto out = persist_test::MemoryStream();
    ASSERT_EQ(loaded.Save(out.Get(), TRUE), S_OK);
    // Saved again it differs only in the index it was given.
    Image again = GoldenPattern();
    // Byte 24 is the low byte of the index: 12 bytes of outer header, then 12 of the first inner
    // one.
    again[24] = 3;
    EXPECT_EQ(persist_test::StreamBytes(out.Get()), again);
}

TEST_F(EventPatternTest, RefusesCutInputAndUnknownVersions) {
    const Image golden = GoldenPattern();
    // Tries every proper prefix, from the empty stream to one byte short, so a cut inside a
    // header, a text or an event has to fail as well.
    for (std::size_t cut = 0; cut < golden.size(); ++cut) {
        CJ5Pattern p(0, 1);
        auto in = persist_test::MemoryStream(Image(golden.begin(), golden.begin() + cut));
        EXPECT_TRUE(FAILED(p.Load(in.Get()))) << "cut at " << cut;
    }
    CJ5Pattern p(0, 1);
    auto out = persist_test::MemoryStream();
    CPersistDDX ddx(out.Get(), TRUE, FALSE);
    // One above 0x60030005, the highest id in the golden image.
    EXPECT_EQ(p.Persist(0x60030006, &ddx), E_PERSIST_UNKNOWNVERSION);

    // A huge event count runs out of data after the events there are.
    Image huge = golden;
    // Bytes 39 to 42 hold the event count: 24 for the headers, then 2 for the index, 4 for the
    // length, 4 for the text length and 5 for the text. The patched count is 0x7FFFFFFF.
    huge[39] = 0xFF;
    huge[40] = 0xFF;
    huge[41] = 0xFF;
    huge[42] = 0x7F;
    auto in = persist_test::MemoryStream(huge);
    CJ5Pattern q(0, 1);
    const int before = events.made;
    EXPECT_TRUE(FAILED(q.Load(in.Get())));
    // Two events are made: the stored one and the next, whose load fails. The count alone must not
    // cause events to be made in advance.
    EXPECT_EQ(events.made - before, 2);
}

TEST_F(EventPatternTest, NamesSortingAndCreation) {
    // The name is longer than kMaxNameChars, so the loaded pattern must come back with exactly
    // that many characters.
    const CString hundred(std::u16string(100, u'x').c_str());
    const Image named = PatSaved(MakePattern(960, hundred, {}));
    CJ5Pattern p(0, 4);
    auto in = persist_test::MemoryStream(named);
    ASSERT_EQ(p.Load(in.Get()), S_OK);
    EXPECT_EQ(p.GetName().GetLength(), CJ5Pattern::kMaxNameChars);
    EXPECT_EQ(p.GetDisplayName(), p.GetName());
    // A pattern without a name shows its index plus one: index 4 gives "Pattern 5".
    EXPECT_EQ(CJ5Pattern(0, 4).GetDisplayName(), CString(u"Pattern 5"));

    // An empty pattern counts as sorted, and so do events at equal times. Only a step back in
    // time, such as 20 followed by 10, makes it unsorted.
    EXPECT_EQ(CJ5Pattern(0, 1).IsSorted(), 1);
    CJ5Pattern* sorted = MakePattern(960, u"", {{0, 10, 1}, {0, 10, 1}, {0, 20, 1}});
    EXPECT_EQ(sorted->IsSorted(), 1);
    DeletePatternObject(sorted);
    CJ5Pattern* unsorted = MakePattern(960, u"", {{0, 20, 1}, {0, 10, 1}});
    EXPECT_EQ(unsorted->IsSorted(), 0);
    DeletePatternObject(unsorted);
    EXPECT_EQ(CreatePatternObject(1, nullptr, 0), E_POINTER);
}

// The pattern ends at tick 1920. The note at 1800 would last until 2040 and is cut to 120 ticks.
// At 1920 itself a control event stays, but a note would have no length left and is dropped. The
// event of kind kNoSeqEvent adds nothing to the stream. The final note at 100 would fit by its
// time, yet it comes after the one at 1921 and is not imported either.
TEST_F(EventPatternTest, ImportCutsTheEventsAtThePatternLength) {
    CreateSeq();
    const Image file = PatSaved(MakePattern(1920, u"Beat",
                                            {{FakePatternEvent::kNote, 0, 480},
                                             {FakePatternEvent::kNoSeqEvent, 100, 0},
                                             {FakePatternEvent::kNote, 1800, 240},
                                             {FakePatternEvent::kControl, 1920, 0},
                                             {FakePatternEvent::kNote, 1920, 100},
                                             {FakePatternEvent::kNote, 1921, 10},
                                             {FakePatternEvent::kNote, 100, 10}}));
    auto in = persist_test::MemoryStream(file);
    ASSERT_EQ(ImportPatternFile(seq, in.Get(), u"beat.pat"), kPatternImported);

    CTrack* track = nullptr;
    // With false as the last argument this only looks the track up: it returns 1 here for the
    // imported track, and 0 in the failure test below where none exists.
    ASSERT_EQ(GetOrCreateTrack(seq, 0, &track, false), 1);
    CStream* s = GetTrackStream(track, false);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->GetEventCount(), 3);
    struct Want {
        std::uint8_t kind;
        std::int32_t tick, duration;
    } const want[] = {{CEvent::NOTE, 0, 480}, {CEvent::NOTE, 1800, 120}, {CEvent::CONTROL, 1920, 0}};
    for (std::int32_t i = 0; i < 3; ++i) {
        const CEvent* e = s->GetEvent(i);
        EXPECT_EQ(e->GetKind(), want[i].kind) << i;
        EXPECT_EQ(e->GetTick(), want[i].tick) << i;
        if (want[i].kind == CEvent::NOTE) {
            CXTime d;
            e->GetDurationTime(d, false);
            // GetTicks64 counts in 1/65536 of a tick, so 480 ticks read as 31,457,280 before the
            // division.
            EXPECT_EQ(d.GetTicks64() / 65536, want[i].duration) << i;
        }
    }
    EXPECT_EQ(s->GetName(TRUE), CString(u"Beat"));
    CStreamLoopRemix* loop = s->GetLoopRemix();
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->IsLoopClip(), 1);
    EXPECT_EQ(loop->IsEnabled(), 1);
    EXPECT_EQ(loop->HasNoAudio(), 1);
    EXPECT_EQ(loop->GetFollowPitch(), 0);
    // 1920 ticks / 960 per beat = 2 beats, and the clip length below must agree with it.
    EXPECT_EQ(loop->GetBeats(), 2u);
    const CXTime start = s->GetAbsStart();
    EXPECT_EQ(start.GetTicks64(), 0);
    EXPECT_EQ(s->GetLength().GetTicks64(&start), 2 * CStreamLoopRemix::kBeatUTicks);
}

// The beat count is rounded up: 1921 / 960 is just over 2, so the loop gets 3 beats and no tick of
// the pattern is lost.
TEST_F(EventPatternTest, ALengthPastAWholeBeatTakesAnotherBeat) {
    CreateSeq();
    auto in = persist_test::MemoryStream(PatSaved(MakePattern(1921, u"", {})));
    ASSERT_EQ(ImportPatternFile(seq, in.Get(), u"odd.pat"), kPatternImported);
    CTrack* track = nullptr;
    ASSERT_EQ(GetOrCreateTrack(seq, 0, &track, false), 1);
    CStream* s = GetTrackStream(track, false);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetLoopRemix()->GetBeats(), 3u);
    EXPECT_TRUE(s->GetName(TRUE).IsEmpty());  // no name: the stream keeps its own
}

// A pattern of kind 1 loads but is refused, and the document gets one error with the file name. A
// damaged file gives a different result code. Both imports use the same project, so the track
// checks at the end cover both.
TEST_F(EventPatternTest, RefusedAndBrokenPatternsLeaveTheProjectAlone) {
    CreateSeq();
    auto refused = persist_test::MemoryStream(PatSaved(MakePattern(960, u"", {}, 1)));
    EXPECT_EQ(ImportPatternFile(seq, refused.Get(), u"refused.pat"), kPatternRefused);
    ASSERT_EQ(doc->errors.size(), 1u);
    // The literal is unsigned while HRESULT is signed, so the cast makes both sides the same type.
    EXPECT_EQ(doc->errors[0].first, static_cast<HRESULT>(0xC0000111));
    EXPECT_EQ(doc->errors[0].second, u"refused.pat");

    const Image golden = GoldenPattern();
    // The event's bytes run from 43 to 63, so a cut at 60 falls after its time and just before its
    // duration: the failure comes in the middle of an event, when the name and length have already
    // been read.
    auto broken = persist_test::MemoryStream(Image(golden.begin(), golden.begin() + 60));
    EXPECT_EQ(ImportPatternFile(seq, broken.Get(), u"broken.pat"), kPatternLoadFailed);
    EXPECT_FALSE(seq->HasTrackId(0));
    CTrack* track = nullptr;
    EXPECT_EQ(GetOrCreateTrack(seq, 0, &track, false), 0);
}

}  // namespace
}  // namespace vexil_test
