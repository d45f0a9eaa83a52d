// Clip edge changes as undo steps: audio start drags, MIDI slips, cut clip
// envelopes, partner fades and the selection of a clip, each undone to the
// exact state before and redone.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "audio/data/aud_event.h"
#include "model/events/event.h"
#include "platform/system/text.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/sound_signals.h"
#include "tests/support/shape_events.h"
#include "tests/ui/commands/clip_fixture.h"
#include "model/streams/stream_loop_remix.h"
#include "ui/commands/clip_crop.h"
#include "ui/commands/evt_sel.h"

namespace vexil_test {
namespace {

using commands::CCmdCropStream;
using commands::CROP_ITEM;

// Where a clip stands, in seconds, and what its fades are.
struct Placement {
    // Seconds, whatever time base the clip itself uses, so an audio clip set in samples reads like
    // any other. The first event is kept apart from the origin and the window, because a start
    // drag moves those two and must leave the event where it was.
    double origin, start, end, firstEvent;
    std::int32_t fadeIn, fadeOut;
    // Compares the doubles bit for bit in value, with no tolerance: a placement that comes back
    // from an undo off by a rounding error fails the test.
    bool operator==(const Placement&) const = default;
};

// Adds readers for what a crop may change: placement, event times and envelope nodes. Each test
// takes a reading before the crop and compares it with readings after the crop, the undo and the
// redo.
class ClipCropTest : public ClipFixture {
protected:
    ITimeConvert* Converter() { return seq->GetTimeServer(); }
    // Takes whole ticks as a 32-bit value. The 64-bit times that ReadEvent hands out count 65536
    // to the tick, so the two must not be mixed.
    CXTime Ticks(std::int32_t ticks) { return CXTime(Converter(), ticks); }
    // The clip's present offset, for items that should leave it as it is: an item has to name an
    // offset, a start and a length even when just one of them changes.
    CXTime RelativeOffset(CStream* s) {
        CXTime t(Converter(), std::int32_t{0});
        s->GetRelativeOffset(&t);
        return t;
    }
    Placement Where(CStream* s) {
        CXTime first(Converter(), std::int32_t{0});
        s->GetFirstEventTime(&first);
        std::int32_t in = 0, out = 0;
        s->GetClipPtr()->GetFades(&in, &out);
        return {s->GetAbsOffset().GetSeconds(), s->GetAbsStart().GetSeconds(),
                s->GetAbsEnd().GetSeconds(), first.GetSeconds(), in, out};
    }
    // Divides each raw time by 65536 to get whole ticks, dropping any fraction; a raw 655360 gives
    // 10.
    std::vector<std::int32_t> EventTicks(CStream* s) {
        std::vector<std::int32_t> ticks;
        for (std::int32_t i = 0; i < s->GetEventCount(); ++i) {
            std::int64_t abs = 0;
            s->ReadEvent(i, &abs);
            ticks.push_back(static_cast<std::int32_t>(abs / 65536));
        }
        return ticks;
    }
    // An envelope of the clip with one node over [start, start + length)
    // seconds.
    CStream* ClipEnvelope(CStream* clipStream, double start, double length) {
        // The envelope is a stream of its own on track 1, so callers pass a clip of that track.
        // Sharing the clip object through SetClip is what ties it to the audio stream. The checks
        // are EXPECTs because an ASSERT cannot be used in a function that returns a value.
        CStream* envelope = CStream::CreateStream(Track(1), 0, CStream::kTrackStream);
        EXPECT_EQ(envelope->SetClip(clipStream->GetClipPtr()), S_OK);
        EXPECT_EQ(envelope->InsertEventAt(0, ShapeEventOf(Converter(), start, length, 0.5, 0.5)), 1);
        return envelope;
    }
    std::pair<double, double> FirstNode(CStream* envelope) {
        CEvent node;
        envelope->GetEventCopy(&node, 0);
        return {node.GetTime(Converter()).GetSeconds(),
                node.GetDuration(Converter(), false).GetSeconds()};
    }
};

TEST_F(ClipCropTest, AnAudioStartDragIsUndoneAndRedoneExactly) {
    // At 44100 samples a second the clip runs from 1 s to 3 s.
    CStream* clip = AudioClip(1, 44100, 88200);
    ASSERT_EQ(clip->GetClipPtr()->SetFades(100, 200), S_OK);
    const Placement before = Where(clip);
    ASSERT_DOUBLE_EQ(before.start, 1.0);

    // The start moves half a second to the right; the end stays.
    const CXTime offset = RelativeOffset(clip);
    const CXTime start = clip->GetStart() + Samples(22050);
    // The length shrinks by as much as the start grows, which holds the end: 88200 - 22050 = 66150
    // samples, or 1.5 s from the new start at 1.5 s, ends at 3 s again.
    const CXTime length = clip->GetLength() - Samples(22050);
    // The order inside is offset, start, length, the clip's fade-in and fade-out, the partner clip
    // and the partner's two fades. The times are passed by address, so the locals must be alive
    // when the item is read.
    CROP_ITEM item{{&offset, &start, &length, 300, 200, nullptr, 0, 0}, clip};
    ASSERT_TRUE(CCmdCropStream::Run(&document, {item}, nullptr));
    const Placement after = Where(clip);
    EXPECT_DOUBLE_EQ(after.start, 1.5);
    EXPECT_DOUBLE_EQ(after.end, before.end);
    EXPECT_DOUBLE_EQ(after.origin, 1.5);  // the origin follows the window start
    EXPECT_DOUBLE_EQ(after.firstEvent, before.firstEvent);
    EXPECT_EQ(after.fadeIn, 300);

    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(Where(clip), before);
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(Where(clip), after);
    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(Where(clip), before);
    // One notice for track 1 from each of the four steps: the run, two undos and the redo.
    EXPECT_EQ(TrackHints(), (std::vector<std::intptr_t>{1, 1, 1, 1}));
}

// The same drag on a clip of a real WAVE file: the window moves over the file's samples, which
// stay where they were in the project (the event and its file are untouched), and undo and redo
// swap the placement exactly.
TEST_F(ClipCropTest, AStartDragOnARealWaveMovesOnlyTheWindow) {
    ScopedConfigFolder folder;
    const std::filesystem::path file = folder.path() / "ramp.wav";
    platform::SoundBuffer sound;
    // Two seconds of sound at 44100 samples a second, rising from 0 to just under 0.5 and starting
    // over every 1000 samples.
    for (int i = 0; i < 88200; ++i)
        sound.samples.push_back(static_cast<float>(i % 1000) / 2000.0f);
    WriteWave16(file, sound);
    CStream* clip = CStream::CreateStream(Track(1), 0, CStream::kTrackStream);
    ASSERT_NE(clip, nullptr);
    {
        // An event from Create is given back through Delete, hence the custom deleter. It is
        // released at the end of this block, so everything below reads the event that the clip
        // holds.
        std::unique_ptr<CAudEvent, void (*)(CAudEvent*)> audio(CAudEvent::Create(), &CAudEvent::Delete);
        CRegion block;
        ASSERT_EQ(block.BindToFile(nullptr, platform::text::fromUtf8(file.string()).c_str()), 1);
        audio->GetImp()->SetBlocks({block});
        CEvent wave(*audio);
        wave.SetTime(Samples(44100));
        ASSERT_EQ(clip->InsertEvent(0, wave), 1);
    }
    // The length check proves that the region was bound to the whole file, which the later claim
    // of an uncut event rests on.
    const auto* audio = dynamic_cast<const CAudEvent*>(clip->GetEvent(0)->GetAudioEvent());
    ASSERT_NE(audio, nullptr);
    ASSERT_EQ(audio->GetLength(), 88200);
    const Placement before = Where(clip);
    ASSERT_DOUBLE_EQ(before.start, 1.0);
    ASSERT_DOUBLE_EQ(before.end, 3.0);

    const CXTime offset = RelativeOffset(clip);
    const CXTime start = clip->GetStart() + Samples(22050);
    const CXTime length = clip->GetLength() - Samples(22050);
    CROP_ITEM item{{&offset, &start, &length, 0, 0, nullptr, 0, 0}, clip};
    ASSERT_TRUE(CCmdCropStream::Run(&document, {item}, nullptr));
    const Placement after = Where(clip);
    EXPECT_DOUBLE_EQ(after.start, 1.5);
    EXPECT_DOUBLE_EQ(after.end, 3.0);
    EXPECT_DOUBLE_EQ(after.firstEvent, 1.0) << "the file's first sample stays at 1 s";
    // Fetched again so that the checks look at what the clip holds after the crop.
    const auto* cropped = dynamic_cast<const CAudEvent*>(clip->GetEvent(0)->GetAudioEvent());
    ASSERT_NE(cropped, nullptr);
    EXPECT_EQ(cropped->GetLength(), 88200) << "the crop leaves the audio whole";
    EXPECT_EQ(cropped->GetBlock(0).GetFile(), audio->GetBlock(0).GetFile());

    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(Where(clip), before);
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(Where(clip), after);
}

TEST_F(ClipCropTest, AMidiSlipReturnsEveryEventToItsOldTime) {
    CStream* clip = StreamWithNotes(Track(2), {100, 200, 300});
    // Only the offset differs from the clip's present values, so the events move with it: the note
    // at 100 lands on 100 + 480 = 580.
    const CXTime offset = Ticks(480);
    const CXTime start(clip->GetStart());
    const CXTime length(clip->GetLength());
    ASSERT_TRUE(CCmdCropStream::Run(
        &document, {CROP_ITEM{{&offset, &start, &length, 0, 0, nullptr, 0, 0}, clip}}, nullptr));
    EXPECT_EQ(EventTicks(clip), (std::vector<std::int32_t>{580, 680, 780}));
    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(EventTicks(clip), (std::vector<std::int32_t>{100, 200, 300}));
    EXPECT_EQ(clip->GetAbsOffset().GetTick(), 0);
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(EventTicks(clip), (std::vector<std::int32_t>{580, 680, 780}));
}

TEST_F(ClipCropTest, EveryClipEnvelopeTheNewStartCutsIsGivenBack) {
    CStream* clip = AudioClip(1, 0, 88200);
    CStream* volume = ClipEnvelope(clip, 0.0, 1.5);
    CStream* pan = ClipEnvelope(clip, 0.25, 1.0);
    // The item names the clip alone; its envelopes are found by the action, and both must be cut,
    // not just the first.
    const CXTime offset = RelativeOffset(clip);
    const CXTime start = clip->GetStart() + Samples(44100);
    const CXTime length = clip->GetLength() - Samples(44100);
    // Build applies the crop at once but leaves the history alone, unlike Run, so the test owns
    // the action and calls Undo and Redo on it directly.
    std::unique_ptr<CCmdCropStream> action(CCmdCropStream::Build(
        &document, {CROP_ITEM{{&offset, &start, &length, 0, 0, nullptr, 0, 0}, clip}}, nullptr));
    ASSERT_TRUE(action);
    // The new start is at 1 s. A node over 0 to 1.5 s keeps its last 0.5 s, and one over 0.25 to
    // 1.25 s keeps its last 0.25 s.
    EXPECT_EQ(FirstNode(volume), std::make_pair(1.0, 0.5));
    EXPECT_EQ(FirstNode(pan), std::make_pair(1.0, 0.25));
    ASSERT_TRUE(action->Undo());
    EXPECT_EQ(FirstNode(volume), std::make_pair(0.0, 1.5));
    EXPECT_EQ(FirstNode(pan), std::make_pair(0.25, 1.0));
    ASSERT_TRUE(action->Redo());
    EXPECT_EQ(FirstNode(volume), std::make_pair(1.0, 0.5));
    EXPECT_EQ(FirstNode(pan), std::make_pair(1.0, 0.25));
}

TEST_F(ClipCropTest, APartnersFadesChangeAndComeBackWithTheClip) {
    CStream* left = AudioClip(1, 0, 44100);
    CStream* right = AudioClip(1, 44100, 44100);
    ASSERT_EQ(right->GetClipPtr()->SetFades(50, 60), S_OK);
    // The clip's own placement is passed back unchanged, so this step alters nothing but fades.
    const CXTime offset = RelativeOffset(left);
    const CXTime start(left->GetStart());
    const CXTime length(left->GetLength());
    // The left clip gets a fade-out of 400 and its partner a fade-in of 400. The partner's 60
    // repeats its present fade-out, since both of its fades are set together.
    ASSERT_TRUE(CCmdCropStream::Run(
        &document, {CROP_ITEM{{&offset, &start, &length, 0, 400, right, 400, 60}, left}}, nullptr));
    EXPECT_EQ(Fades(left), std::make_pair(0, 400));
    EXPECT_EQ(Fades(right), std::make_pair(400, 60));
    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(Fades(left), std::make_pair(0, 0));
    EXPECT_EQ(Fades(right), std::make_pair(50, 60));
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(Fades(right), std::make_pair(400, 60));
}

TEST_F(ClipCropTest, TheSelectionOfTheClipIsPutBackAndANullDocumentIsNotTold) {
    CStream* clip = StreamWithNotes(Track(2), {100, 200, 300});
    // Selects index 1 as the half-open range 1 to 2.
    selection->SelectEvent(clip, 1);
    const CXTime offset = Ticks(0);
    const CXTime start = Ticks(150);
    const CXTime length = Ticks(1000);
    std::unique_ptr<CCmdCropStream> action(CCmdCropStream::Build(
        &document, {CROP_ITEM{{&offset, &start, &length, 0, 0, nullptr, 0, 0}, clip}}, nullptr));
    ASSERT_TRUE(action);
    // Widens the selection after the action was built. Undo must bring back the selection from
    // before the crop, a single range of 1 to 2, and drop this addition.
    selection->FindEventSet(clip)->Ranges().AddRange(2, 3);
    ASSERT_TRUE(action->Undo());
    const CRangeSet& ranges = selection->FindEventSet(clip)->Ranges();
    ASSERT_EQ(ranges.GetCount(), 1);
    EXPECT_EQ(ranges[0].start, 1);
    EXPECT_EQ(ranges[0].end, 2);
    EXPECT_EQ(clip->GetStart().GetTick(), 0);

    // Counted before the second action, so that any notice from its build or its undo would show.
    // With no document the clip must still be cropped and restored.
    const std::size_t notices = document.notices.size();
    std::unique_ptr<CCmdCropStream> quiet(CCmdCropStream::Build(
        nullptr, {CROP_ITEM{{&offset, &start, &length, 0, 0, nullptr, 0, 0}, clip}}, nullptr));
    ASSERT_TRUE(quiet);
    EXPECT_EQ(clip->GetAbsStart().GetTick(), 150);
    ASSERT_TRUE(quiet->Undo());
    EXPECT_EQ(clip->GetAbsStart().GetTick(), 0);
    EXPECT_EQ(document.notices.size(), notices);

    // With no items there is no step to make: Build gives null and Run reports false.
    EXPECT_EQ(CCmdCropStream::Build(&document, {}, nullptr), nullptr);
    EXPECT_FALSE(CCmdCropStream::Run(&document, {}, nullptr));
}

}  // namespace
}  // namespace vexil_test

namespace vexil_test {
namespace {

TEST_F(ClipCropTest, ALoopedClipStartingBeforeItsOriginKeepsItsSelectedNote) {
    CStream* clip = StreamWithNotes(Track(3), {0, 240});
    CStreamLoopRemix* loop = clip->EnsureLoopRemix();
    ASSERT_NE(loop, nullptr);
    loop->SetEnabled(1);
    loop->SetBeats(1);
    clip->SetLength(Ticks(1920), 1);
    ASSERT_TRUE(clip->IsLoopEnabled());
    const std::int32_t before = clip->GetEventCount();
    ASSERT_GE(before, 2);
    selection->SelectEvent(clip, 1);  // the note at 240

    const CXTime offset = RelativeOffset(clip);
    const CXTime start = Ticks(-960);
    // From -960 a length of 2880 ends at 1920, the same end as before, so new repeats can appear
    // only ahead of the origin.
    const CXTime length = Ticks(2880);
    std::unique_ptr<CCmdCropStream> action(CCmdCropStream::Build(
        &document, {CROP_ITEM{{&offset, &start, &length, 0, 0, nullptr, 0, 0}, clip}}, nullptr));
    ASSERT_TRUE(action);
    const std::int32_t added = clip->GetEventCount() - before;
    ASSERT_GT(added, 0) << "a start before the origin repeats the loop there";
    const CRangeSet& ranges = selection->FindEventSet(clip)->Ranges();
    ASSERT_EQ(ranges.GetCount(), 1);
    // Events added in front push the selected note up by their number. If two were added, the
    // range 1 to 2 would have to become 3 to 4; left alone, it would point at a repeat.
    EXPECT_EQ(ranges[0].start, 1 + added);
    EXPECT_EQ(ranges[0].end, 2 + added);
    // The index alone could match by chance, so the time is checked as well, in units of 65536 to
    // the tick.
    std::int64_t at = 0;
    clip->ReadEvent(ranges[0].start, &at);
    EXPECT_EQ(at, std::int64_t{240} * 65536) << "the same note stays selected";
}

}  // namespace
}  // namespace vexil_test
