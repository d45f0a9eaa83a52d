// Whole-clip mute, fade lengths and fade curves as undo steps: what each
// step writes into the clips, what it tells the document and the engine,
// and that undo and redo swap exactly.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "model/undo/undo_composite.h"
#include "tests/ui/commands/clip_fixture.h"
#include "ui/commands/clip_crossfade.h"
#include "ui/commands/clip_fades.h"
#include "ui/commands/clip_layer.h"
#include "ui/commands/clip_mute.h"

namespace vexil_test {
namespace {

using commands::CCmdClipMute;
using commands::CCmdFadeStream;
using commands::CCmdSetFadeCurve;

using ClipMuteTest = ClipFixture;

// The factory functions write the mute bit while they build the step, so both steps count as done
// from the start. That is why Redo is refused until an Undo has run, and why no separate Do call
// appears here.
TEST_F(ClipMuteTest, UndoPutsBackTheBitTheClipHadAndRefusesTheWrongState) {
    CStream* muted = AudioClip(1, 0, 1000);
    CStream* heard = AudioClip(2, 0, 1000);
    muted->GetClipPtr()->SetFlags(CClip::kMuted, CClip::kMuted);

    std::unique_ptr<CCmdClipMute> a(commands::NewClipMuteUndoAction(&document, muted, 1, nullptr));
    std::unique_ptr<CCmdClipMute> b(commands::NewClipMuteUndoAction(&document, heard, 1, nullptr));
    ASSERT_TRUE(a && b);
    // The step keeps the bit it found, not just the fact that it muted. Undo of a step on a clip
    // that was muted already must therefore leave it muted instead of clearing the bit.
    EXPECT_EQ(a->GetOldMuted(), 1);
    EXPECT_TRUE(Muted(muted));
    EXPECT_TRUE(Muted(heard));
    EXPECT_FALSE(a->Redo());  // not undone yet

    EXPECT_TRUE(a->Undo());
    EXPECT_TRUE(b->Undo());
    EXPECT_TRUE(Muted(muted));  // it was muted before
    EXPECT_FALSE(Muted(heard));
    EXPECT_FALSE(b->Undo());  // a second undo changes nothing
    EXPECT_FALSE(Muted(heard));
    EXPECT_TRUE(b->Redo());
    EXPECT_TRUE(Muted(heard));
    // One hint per change that ran, carrying the track id: 1 and 2 for the two new steps, 1 and 2
    // for their undos, 2 for the redo of b. The refused Redo and the refused second Undo add
    // nothing, while muting the clip that was muted already is still reported.
    EXPECT_EQ(TrackHints(), (std::vector<std::intptr_t>{1, 2, 1, 2, 2}));
    EXPECT_EQ(b->GetName(), CString(u"Clip Mute"));
}

TEST_F(ClipMuteTest, WithoutADocumentTheBitChangesAndNobodyIsTold) {
    CStream* stream = AudioClip(1, 0, 1000);
    // A null document only takes away the notices. The step still writes the bit and can still
    // undo it.
    std::unique_ptr<CCmdClipMute> a(commands::NewClipMuteUndoAction(nullptr, stream, 1, nullptr));
    ASSERT_TRUE(a);
    EXPECT_TRUE(Muted(stream));
    EXPECT_TRUE(a->Undo());
    EXPECT_FALSE(Muted(stream));
    EXPECT_TRUE(document.notices.empty());
    // Pushing needs a document's history.
    EXPECT_FALSE(commands::RunClipMute(nullptr, stream, 1, nullptr));
    // The refused run must leave the bit alone. A mute that stayed behind here would have no step
    // to take it back.
    EXPECT_FALSE(Muted(stream));
}

TEST_F(ClipMuteTest, TheToggleMakesOneStepOverTheSelectedClipsLeavingEnvelopesAndOthersOut) {
    CStream* heard = AudioClip(1, 0, 1000);
    CStream* muted = AudioClip(2, 0, 1000);
    CStream* outside = AudioClip(3, 0, 1000);
    muted->GetClipPtr()->SetFlags(CClip::kMuted, CClip::kMuted);
    selection->SelectStream(heard);
    selection->SelectStream(muted);
    selection->SelectStream(outside);
    // Selecting the stream and then deselecting its event 0 takes the clip out of the toggle
    // again, so this clip must keep its state and must not become a third child.
    selection->DeselectEvent(outside, 0);

    EXPECT_TRUE(commands::CanToggleSelectedClipsMute(&document));
    // Each clip flips from its own state: the heard one becomes muted and the muted one heard. The
    // toggle does not bring the selection to one common state.
    ASSERT_TRUE(commands::ToggleSelectedClipsMute(&document));
    ASSERT_EQ(document.history.GetCount(), 1);
    // The two flips share one history entry as children of a composite, so a single Undo must take
    // both back.
    auto* step = dynamic_cast<CUndoComposite*>(document.history.GetAt(0));
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->GetChildCount(), 2);
    EXPECT_TRUE(Muted(heard));
    EXPECT_FALSE(Muted(muted));
    EXPECT_FALSE(Muted(outside));

    ASSERT_TRUE(document.history.Undo());
    EXPECT_FALSE(Muted(heard));
    EXPECT_TRUE(Muted(muted));
    ASSERT_TRUE(document.history.Redo());
    EXPECT_TRUE(Muted(heard));
    EXPECT_FALSE(Muted(muted));
}

TEST_F(ClipMuteTest, TheToggleWithNothingSelectedPushesNothing) {
    AudioClip(1, 0, 1000);
    EXPECT_FALSE(commands::CanToggleSelectedClipsMute(&document));
    // An empty selection reports failure and leaves no empty entry in the history, unlike
    // RunFadeStream, which accepts empty lists and pushes a step.
    EXPECT_FALSE(commands::ToggleSelectedClipsMute(&document));
    EXPECT_EQ(document.history.GetCount(), 0);
}

using ClipFadeTest = ClipFixture;

TEST_F(ClipFadeTest, TheEngineHearsOfAFadeThatAppearsAndOfNoOtherChange) {
    CStream* stream = AudioClip(1, 0, 10000);
    // This is a reference to the topology's own counter, so setting it to zero below restarts the
    // count before each measured step.
    int& refreshes = doc->topology.refreshEngineCalls;
    struct Case {
        std::int32_t from, to;
        int applyRefreshes, undoRefreshes;
    };
    // 0 -> 100 adds a fade; 100 -> 200 changes one; 100 -> 0 removes one,
    // which its undo brings back.
    for (const Case c : {Case{0, 100, 1, 0}, Case{100, 200, 0, 0}, Case{100, 0, 0, 1}}) {
        // The starting fade is written straight into the clip, outside the history. The counter is
        // cleared after it so that only the command's own refresh is counted.
        ASSERT_EQ(stream->GetClipPtr()->SetFades(c.from, 0), S_OK);
        refreshes = 0;
        ASSERT_TRUE(commands::RunFadeStream(&document, {stream}, {c.to}, {0}));
        EXPECT_EQ(Fades(stream).first, c.to);
        EXPECT_EQ(refreshes, c.applyRefreshes) << c.from << " -> " << c.to;
        refreshes = 0;
        // Undo swaps the direction of the case. Undoing 0 -> 100 removes the fade and expects no
        // refresh, while undoing 100 -> 0 makes a fade appear again and expects one.
        ASSERT_TRUE(document.history.Undo());
        EXPECT_EQ(Fades(stream).first, c.from);
        EXPECT_EQ(refreshes, c.undoRefreshes) << c.from << " -> " << c.to << " undone";
        ASSERT_TRUE(document.history.Redo());
        EXPECT_EQ(Fades(stream).first, c.to);
        ASSERT_TRUE(document.history.Undo());
    }
    // The last pass ends with an undo, yet the entry at index 0 can still be read for its name.
    EXPECT_EQ(document.history.GetAt(0)->GetName(), CString(u"Clip Fades"));
}

TEST_F(ClipFadeTest, LengthsTheClipShortensAreAskedForAgainOnRedo) {
    CStream* stream = AudioClip(1, 0, 1000);
    ASSERT_TRUE(commands::RunFadeStream(&document, {stream}, {800}, {600}));
    const auto shortened = Fades(stream);
    // 800 and 600 together need 1400 in a clip of 1000, so the clip has to shorten them. Only the
    // bounds are checked here, not how the shortage is shared out.
    EXPECT_LE(shortened.first + shortened.second, 1000);
    EXPECT_LT(shortened.first, 800);
    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(Fades(stream), std::make_pair(0, 0));
    // Given room, the redo asks for the requested lengths again.
    ASSERT_EQ(stream->GetClipPtr()->SetRange(0, 5000), S_OK);
    // The step has to keep the lengths it was asked for. Had it kept the shortened ones, this redo
    // would bring those back although the clip now has room for all 1400.
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(Fades(stream), std::make_pair(800, 600));
}

TEST_F(ClipFadeTest, AnEmptyListIsAStepAndARefusingClipLeavesEveryClipAsItWas) {
    // Three empty lists agree in length, so the run succeeds and pushes a step that changes no
    // clip.
    EXPECT_TRUE(commands::RunFadeStream(&document, {}, {}, {}));
    EXPECT_EQ(document.history.GetCount(), 1);

    CStream* a = AudioClip(1, 0, 10000);
    CStream* b = AudioClip(2, 0, 10000);
    ASSERT_EQ(a->GetClipPtr()->SetFades(10, 20), S_OK);
    // A stream without a clip refuses its fades.
    EXPECT_FALSE(commands::RunFadeStream(&document, {a, nullptr, b}, {100, 1, 300}, {200, 2, 400}));
    // The null entry sits between the two clips. The one before it must be back at its own 10 and
    // 20, not at zero, and the one after it must not have received 300 and 400.
    EXPECT_EQ(Fades(a), std::make_pair(10, 20));
    EXPECT_EQ(Fades(b), std::make_pair(0, 0));
    // The single entry is still the one from the empty lists; the failed run pushed none.
    EXPECT_EQ(document.history.GetCount(), 1);
    // Lists of other lengths change nothing.
    EXPECT_FALSE(commands::RunFadeStream(&document, {a}, {100, 1}, {200}));
    EXPECT_EQ(Fades(a), std::make_pair(10, 20));
}

using FadeCurveTest = ClipFixture;

TEST_F(FadeCurveTest, NamesHintsAndStoredCurveTypes) {
    CStream* a = AudioClip(1, 0, 10000);
    CStream* b = AudioClip(2, 0, 10000);
    CStream* c = AudioClip(3, 0, 10000);
    ASSERT_TRUE(commands::RunSetFadeCurve(&document, {a}, {}, 3, 2, 0, 0));
    // The unknown type 3 is stored as 1, which is also what a new clip holds, while the valid 2 is
    // kept.
    EXPECT_EQ(Curves(a), std::make_pair(1, 2));  // 3 is not a curve type
    EXPECT_EQ(document.history.GetAt(0)->GetName(), CString(u"Fade Curve"));

    // The first pair of curves goes to the first list and the second pair to the second list. With
    // both lists filled the step is named a crossfade; with the second one empty it was a plain
    // fade curve.
    ASSERT_TRUE(commands::RunSetFadeCurve(&document, {a, b}, {b, c}, -2, 2, 2, -2));
    EXPECT_EQ(document.history.GetAt(1)->GetName(), CString(u"Crossfade Curve"));
    // b is in both lists: the second write wins.
    EXPECT_EQ(Curves(a), std::make_pair(-2, 2));
    EXPECT_EQ(Curves(b), std::make_pair(2, -2));
    EXPECT_EQ(Curves(c), std::make_pair(2, -2));
    // Each run sends one hint however many clips it writes: the track id when a single track is
    // touched, and -1 when the clips lie on several tracks.
    EXPECT_EQ(TrackHints(), (std::vector<std::intptr_t>{1, -1}));

    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(Curves(a), std::make_pair(1, 2));
    // This clip was written twice in one step, first -2 and 2, then 2 and -2. Undo must reach the
    // curves from before the first write and not stop at the ones in between.
    EXPECT_EQ(Curves(b), std::make_pair(1, 1));
    EXPECT_EQ(Curves(c), std::make_pair(1, 1));
    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(Curves(a), std::make_pair(1, 1));
    ASSERT_TRUE(document.history.Redo());
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(Curves(c), std::make_pair(2, -2));
}

TEST_F(FadeCurveTest, AFailedWritePutsTheEarlierClipsBack) {
    CStream* a = AudioClip(1, 0, 10000);
    CStream* b = AudioClip(2, 0, 10000);
    // The null stream comes last, after both clips have been named, and b has been named twice.
    // All of them must end with the curves they had.
    EXPECT_FALSE(commands::RunSetFadeCurve(&document, {a, b}, {b, nullptr}, 2, 2, -2, -2));
    EXPECT_EQ(Curves(a), std::make_pair(1, 1));
    EXPECT_EQ(Curves(b), std::make_pair(1, 1));
    EXPECT_EQ(document.history.GetCount(), 0);
}

}  // namespace
}  // namespace vexil_test

namespace vexil_test {
namespace {

using ClipLayerTest = ClipFixture;

TEST_F(ClipLayerTest, EachStepRunsOnlyFromTheStateBeforeIt) {
    CStream* stream = AudioClip(1, 0, 1000);
    CClip* clip = stream->GetClipPtr();
    EXPECT_FALSE(clip->HasLayerData());
    // Unlike the mute steps, this one changes nothing when it is built. Do has to run first, and
    // until then both Undo and Redo are refused.
    commands::CCmdSetLayer action(clip, 3);
    EXPECT_FALSE(action.Undo());  // never done
    EXPECT_FALSE(action.Redo());
    EXPECT_EQ(clip->GetLayer(), 0);
    // The refused calls must not give the clip layer data as a side effect, even with the layer
    // number still at 0.
    EXPECT_FALSE(clip->HasLayerData());

    ASSERT_TRUE(action.Do());
    EXPECT_EQ(clip->GetLayer(), 3);
    EXPECT_FALSE(action.Do());
    EXPECT_FALSE(action.Redo());
    ASSERT_TRUE(action.Undo());
    EXPECT_EQ(clip->GetLayer(), 0);
    EXPECT_FALSE(action.Undo());
    ASSERT_TRUE(action.Redo());
    EXPECT_EQ(clip->GetLayer(), 3);
    EXPECT_TRUE(action.IsDone());
}

}  // namespace
}  // namespace vexil_test

namespace vexil_test {
namespace {

using ClipCrossfadeTest = ClipFixture;

TEST_F(ClipCrossfadeTest, APlacedClipFadesIntoBothNeighboursAndUndoGivesBackEveryFade) {
    CStream* left = AudioClip(1, 0, 10000);
    // The clips span 0 to 10000, 8000 to 18000 and 17000 to 27000. The placed clip therefore
    // overlaps the left one by 2000 and the right one by 1000.
    CStream* placed = AudioClip(1, 8000, 10000);
    CStream* right = AudioClip(1, 17000, 10000);
    // These fades lie on the outer edges, away from both overlaps, so the crossfade must leave
    // them as they are.
    ASSERT_EQ(left->GetClipPtr()->SetFades(300, 0), S_OK);
    ASSERT_EQ(right->GetClipPtr()->SetFades(0, 400), S_OK);
    commands::CCmdXFadeClip action(placed);
    ASSERT_TRUE(action.Do(nullptr));
    EXPECT_EQ(action.GetLeft(), left);
    EXPECT_EQ(action.GetRight(), right);
    // Each overlap becomes the fade on both of its sides.
    EXPECT_EQ(Fades(placed), std::make_pair(2000, 1000));
    EXPECT_EQ(Fades(left), std::make_pair(300, 2000));
    EXPECT_EQ(Fades(right), std::make_pair(1000, 400));
    EXPECT_EQ(action.GetName(), CString(u"Crossfade"));

    ASSERT_TRUE(action.Undo());
    EXPECT_EQ(Fades(placed), std::make_pair(0, 0));
    EXPECT_EQ(Fades(left), std::make_pair(300, 0));
    EXPECT_EQ(Fades(right), std::make_pair(0, 400));
    ASSERT_TRUE(action.Redo());
    EXPECT_EQ(Fades(placed), std::make_pair(2000, 1000));
    EXPECT_EQ(Fades(right), std::make_pair(1000, 400));
    // Do, Undo and Redo send one hint each for track 1, although every one of them changes the
    // fades of three clips.
    EXPECT_EQ(TrackHints(), (std::vector<std::intptr_t>{1, 1, 1}));
}

}  // namespace
}  // namespace vexil_test
