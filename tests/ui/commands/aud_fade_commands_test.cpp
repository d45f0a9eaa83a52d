// The fade and crossfade commands: the point lists made from a curve, the
// crossfade's pairing of overlapping clips, and both commands run through
// their dialog by real input on wave files, undone and redone.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/window.h"
#include "tests/support/fake_fade_curve_control.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/commands/aud_command_fixture.h"
#include "tests/ui/commands/dialog_input.h"
#include "ui/commands/cmd_aud_fade.h"
#include "ui/commands/fade_envelope_dlg.h"
#include "ui/framework/app/base_app.h"

namespace {

// Compares all four fields. Lookup from inside gtest does not find an operator in this unnamed
// namespace, so the tests compare within EXPECT_TRUE, with extra parentheses to keep the commas of
// the braces out of the macro's arguments.
bool operator==(const FadePoint& a, const FadePoint& b) {
    return a.weight == b.weight && a.startGain == b.startGain && a.endGain == b.endGain &&
           a.divisor == b.divisor;
}

// Each pair of neighbouring curve points becomes an entry with the distance between them as weight
// and their levels as gains out of 10000. One more entry of weight 0 closes the list, so two
// points give two entries.
TEST(FadePointLists, ACurveGivesOneEntryPerSegmentAndTheFadeInIsItsComplement) {
    vexil_test::FakeFadeCurveControl control;
    control.BuildFadeCurvePoints(2);
    const std::vector<FadePoint> rise = FadePointsFromCurve(control.GetPoints(), false);
    ASSERT_EQ(rise.size(), 2u);
    EXPECT_TRUE((rise[0] == FadePoint{10000, 0, 10000, 10000}));
    EXPECT_EQ(rise[1].weight, 0u);

    // Three points make two segments and the closing entry. The first segment runs from 10000 to
    // 4000 over 2500; its complement rises from 0 to 6000.
    control.points = {{0, 10000}, {2500, 4000}, {10000, 0}};
    const std::vector<FadePoint> out = FadePointsFromCurve(control.GetPoints(), false);
    const std::vector<FadePoint> in = FadePointsFromCurve(control.GetPoints(), true);
    ASSERT_EQ(out.size(), 3u);
    ASSERT_EQ(in.size(), 3u);
    EXPECT_TRUE((out[0] == FadePoint{2500, 10000, 4000, 10000}));
    // Stops before the closing entry, which describes no segment and is not expected to add up.
    for (std::size_t k = 0; k + 1 < out.size(); ++k) {
        EXPECT_EQ(out[k].weight, in[k].weight);
        EXPECT_EQ(out[k].startGain + in[k].startGain, 10000);
        EXPECT_EQ(out[k].endGain + in[k].endGain, 10000);
    }
    // No curve, or a single point: no list.
    EXPECT_TRUE(FadePointsFromCurve({}, false).empty());
    EXPECT_TRUE(FadePointsFromCurve({{0, 5000}}, false).empty());
}

// One row of the table. A pair holds the indexes of the two clips in the list, then the start and
// end of the range they share.
struct PairCase {
    const char* name;
    std::vector<std::pair<std::int32_t, std::int32_t>> clips;  // start, length
    std::int32_t from, thru;
    std::vector<CCmdAudXFade::Pair> pairs;
};

// A pair's range runs from the later clip's start to the earlier clip's end, cut to the selection.
// In the last row clip 0 also reaches clip 2 at 900, but it has already been paired with clip 1,
// so only clip 1 fades into clip 2, from 900 to 1500.
TEST(CrossfadePairs, OverlapsPairTheWayTheTableSays) {
    const std::vector<PairCase> cases = {
        {"second strictly inside the first is skipped, the third paired",
         {{0, 1000}, {200, 100}, {800, 1000}}, 0, 5000, {{0, 2, 800, 1000}}},
        {"same start is paired", {{0, 1000}, {0, 500}}, 0, 5000, {{0, 1, 0, 1000}}},
        {"same end is paired", {{0, 1000}, {500, 500}}, 0, 5000, {{0, 1, 500, 1000}}},
        {"touching is no pair", {{0, 1000}, {1000, 1000}}, 0, 5000, {}},
        {"the overlap is cut to the selection", {{0, 1000}, {600, 1000}}, 700, 900,
         {{0, 1, 700, 900}}},
        {"each clip fades out into one later clip", {{0, 1000}, {500, 1000}, {900, 1000}}, 0,
         5000, {{0, 1, 500, 1000}, {1, 2, 900, 1500}}},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CCmdAudXFade::FindPairs(c.clips, c.from, c.thru), c.pairs);
    }
}

class AudFadeCommandsTest : public aud_cmd_test::AudCommandUiFixture {
protected:
    void SetUp() override {
        AudCommandUiFixture::SetUp();
        // The creator is kept as a plain pointer to a member of this fixture, so TearDown has to
        // clear it before the fixture is destroyed.
        SetFadeCurveControlCreator(&curves);
        // With every sample at 10000, a sample after a fade reads directly as the gain in
        // ten-thousandths.
        Wave("flat.wav", 1, 4000, [](std::int64_t) { return 10000; });
    }
    void TearDown() override {
        SetFadeCurveControlCreator(nullptr);
        AudCommandUiFixture::TearDown();
    }
    // Picks the combo entry (when given) and presses OK, or Cancel.
    void AnswerDialog(int comboIndex, int button, std::vector<std::u16string>* entries = nullptr) {
        // The step runs later, inside the dialog's loop, when this call has already returned. It
        // therefore copies its arguments, and the vector behind entries must live until the
        // command has run.
        vexil_test::whenModal({[=, this] {
            const HWND dialog = dialog_input::FindEditDialog(CFadeEnvelopeDlg::kKindCombo);
            if (!dialog)
                return false;
            const HWND combo = GetDlgItem(dialog, CFadeEnvelopeDlg::kKindCombo);
            WCHAR caption[64] = {};
            GetWindowTextW(dialog, caption, 64);
            shownCaption = caption;
            shownHelpId = GetWindowContextHelpId(dialog);
            if (entries) {
                const auto n = SendMessageW(combo, CB_GETCOUNT, 0, 0);
                for (LRESULT i = 0; i < n; ++i) {
                    WCHAR text[64] = {};
                    SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
                    entries->emplace_back(text);
                }
            }
            // A negative index leaves the entry with which the dialog opened.
            if (comboIndex >= 0) {
                // Choosing an entry by keys: Home, then Down to the entry.
                QWidget* widget = platform::ui::qt::widgetOf(combo);
                SetFocus(combo);
                QTest::keyClick(widget, Qt::Key_Home);
                for (int i = 0; i < comboIndex; ++i)
                    QTest::keyClick(widget, Qt::Key_Down);
            }
            dialog_input::ClickEditDialogButton(dialog, button);
            return true;
        }});
    }

    vexil_test::FakeFadeCurveCreator curves;
    std::u16string shownCaption;
    DWORD shownHelpId = 0;
};

TEST_F(AudFadeCommandsTest, AFadeStretchesTheChosenCurveOverTheRangeAndUndoKeepsTheOldFile) {
    CStream* stream = Clip(AudioTrack(1), "flat.wav");
    SelectSamples(1000, 3000);
    const auto before = FilesOf(ClipAt(stream));
    const auto bytes = FileBytes();
    // Starts from another kind, so the 3 checked below must come from the choice in the dialog.
    // The entry's place in the list, 5, is not its kind number.
    CCmdAudFade::LastKind() = 2;
    // The last kind in the list is the linear fade out.
    AnswerDialog(5, IDOK);
    ASSERT_TRUE(Run(new CCmdAudFade));
    EXPECT_EQ(CCmdAudFade::LastKind(), 3);
    EXPECT_NE(shownHelpId, 696u) << "the fade keeps the dialog's own topic";
    const std::vector<std::int16_t> faded = Samples(ClipAt(stream));
    // The range is half-open: frames 999 and 3000 lie just outside it and keep their value.
    // Halfway, at 2000, the gain is 0.5, and at 2999 only about 1/2000 is left, some 5 of 10000.
    EXPECT_EQ(faded[999], 10000);
    EXPECT_NEAR(faded[1000], 10000, 10);
    EXPECT_NEAR(faded[2000], 5000, 10);
    EXPECT_NEAR(faded[2999], 0, 10);
    EXPECT_EQ(faded[3000], 10000);

    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(FilesOf(ClipAt(stream)), before);
    // The one added file is the faded audio. Undo points the clip back to its old file but leaves
    // the new one on disk for Redo.
    EXPECT_EQ(FileBytes().size(), bytes.size() + 1);
    for (const auto& [path, content] : bytes)
        EXPECT_EQ(FileBytes().at(path), content) << path;
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(Samples(ClipAt(stream)), faded);
}

TEST_F(AudFadeCommandsTest, CancelOrNoCurveControlOrNoPointsChangeNothing) {
    CStream* stream = Clip(AudioTrack(1), "flat.wav");
    SelectSamples(0, 4000);
    AnswerDialog(-1, IDCANCEL);
    EXPECT_FALSE(Run(new CCmdAudFade));
    // A curve the user emptied gives no list: the command is not done.
    curves.reshape = [](vexil_test::FakeFadeCurveControl& c) { c.userEmptied = true; };
    AnswerDialog(-1, IDOK);
    EXPECT_FALSE(Run(new CCmdAudFade));
    // Without a creator neither command gets as far as a dialog that needs an answer, so none is
    // queued for these two runs.
    SetFadeCurveControlCreator(nullptr);
    EXPECT_FALSE(Run(new CCmdAudFade));
    EXPECT_FALSE(Run(new CCmdAudXFade));
    EXPECT_EQ(Samples(ClipAt(stream))[100], 10000);
    // None of the runs above may have left an entry in the history.
    EXPECT_FALSE(document.history.Undo());
    // A script run has no curve: it succeeds and changes nothing.
    auto* script = new CCmdAudFade;
    EXPECT_TRUE(script->Do(selection.get()));
    EXPECT_EQ(Samples(ClipAt(stream))[100], 10000);
    delete script;
}

TEST_F(AudFadeCommandsTest, TheCrossfadeGainsAddUpToOneOverTheOverlap) {
    CTrack* track = AudioTrack(1);
    CStream* first = Clip(track, "flat.wav", 0);
    // The clips cover 0 to 4000 and 3000 to 7000, so they share 3000 to 4000.
    CStream* second = Clip(track, "flat.wav", 3000);
    SelectSamples(0, 7000);
    std::vector<std::u16string> entries;
    // Makes the linear kind the one the dialog opens with, since the answer below chooses no
    // entry. The check for 5000 at the middle depends on it.
    CCmdAudXFade::LastKind() = 3;
    AnswerDialog(-1, IDOK, &entries);
    ASSERT_TRUE(Run(new CCmdAudXFade));
    EXPECT_TRUE(curves.crossfade);
    EXPECT_EQ(shownCaption, u"Crossfade");
    EXPECT_EQ(shownHelpId, 696u) << "F1 opens the crossfade's own topic";
    // Only the falls are offered.
    EXPECT_EQ(entries, (std::vector<std::u16string>{u"Fast-out crossfade", u"Slow-out crossfade",
                                                    u"Linear crossfade"}));
    const std::vector<std::int16_t> a = Samples(ClipAt(first));
    const std::vector<std::int16_t> b = Samples(ClipAt(second));
    // The last frame before the overlap in the first clip, and below it the first frame after the
    // overlap in the second, stay untouched.
    EXPECT_EQ(a[2999], 10000);
    EXPECT_EQ(b[1000], 10000);
    // Frame t of the first clip sounds together with frame t - 3000 of the second. Both held
    // 10000, so gains that add up to one give 10000 again, within 3 for rounding.
    for (std::int32_t t = 3000; t < 4000; t += 97)
        EXPECT_NEAR(a[t] + b[t - 3000], 10000, 3) << t;
    EXPECT_NEAR(a[3500], 5000, 10);

    // A single undo restores both clips, because the crossfade is one command.
    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(Samples(ClipAt(first))[3500], 10000);
    EXPECT_EQ(Samples(ClipAt(second))[500], 10000);
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(Samples(ClipAt(first)), a);
}

TEST_F(AudFadeCommandsTest, ACrossfadeWithoutOverlapIsNotDone) {
    CTrack* track = AudioTrack(1);
    // The first clip ends at 4000, exactly where the next one starts, so the shared range is
    // empty.
    CStream* first = Clip(track, "flat.wav", 0);
    Clip(track, "flat.wav", 4000);  // touches only
    SelectSamples(0, 8000);
    AnswerDialog(-1, IDOK);
    // Even with OK queued as the answer, a selection without a pair counts as not done, and
    // nothing enters the history.
    EXPECT_FALSE(Run(new CCmdAudXFade));
    EXPECT_EQ(Samples(ClipAt(first))[3999], 10000);
    EXPECT_FALSE(document.history.Undo());
}

}  // namespace
