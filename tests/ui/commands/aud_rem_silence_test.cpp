// Remove silence on real wave files: silences replaced by digital silence,
// clips cut apart at their silences (and at the range's edges) with undo
// bringing the source back, a clip without silence kept as it is, a
// silence at the clip's start split off from the first sample; the option
// set's defaults and threshold conversion, and the page through the sheet.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "audio/plugins/ui/preset_audition_sheet.h"
#include "platform/ui/window.h"
#include "model/streams/stream_loop_remix.h"
#include "tests/support/shape_events.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/commands/aud_command_fixture.h"
#include "tests/ui/commands/dialog_input.h"
#include "tests/ui/commands/script_numbers.h"
#include "ui/commands/cmd_aud_rem_silence.h"
#include "ui/commands/remove_silence_page.h"

namespace {

// 0.2 s of sound, 0.3 s of low noise (-70 dB), 0.2 s of sound, at 44100 Hz.
constexpr std::int32_t kSound = 8820;
constexpr std::int32_t kQuiet = 13230;
constexpr std::int32_t kTotal = 2 * kSound + kQuiet;

std::int32_t SoundQuietSound(std::int64_t i) {
    const bool quiet = i >= kSound && i < kSound + kQuiet;
    const std::int32_t sign = i % 2 ? -1 : 1;
    return sign * (quiet ? 10 : 10000);
}

TEST(RemoveSilenceOptionSet, TheFirstUseLoadsTheGateDefaultsAndOldThresholdsBecomeDecibels) {
    RemoveSilenceOptions options;
    EXPECT_EQ(options.openThreshold.Get(), 1);
    options.splitClips = CPropBool(FALSE);
    options.EnsureDefaults();
    const GateParams gate = options.ToGate();
    EXPECT_EQ(std::vector<std::int32_t>({gate.openDb, gate.closeDb, gate.attackMs, gate.holdMs,
                                         gate.releaseMs, gate.lookAheadMs}),
              std::vector<std::int32_t>({-48, -48, 0, 2500, 0, 10}));
    EXPECT_FALSE(options.splitClips.Get());
    // Once only: later values stay.
    options.hold.SetValue(COleVariant(std::int32_t{5}, VT_I4));
    options.EnsureDefaults();
    EXPECT_EQ(options.hold.Get(), 5);
    const std::vector<std::pair<std::int32_t, std::int32_t>> table = {
        {1, -40}, {50, -6}, {100, 0}, {0, 0}, {-20, -20}};
    for (const auto& [percent, db] : table)
        EXPECT_EQ(ThresholdPercentToDb(percent), db) << percent;
}

class AudRemSilenceTest : public aud_cmd_test::AudCommandUiFixture {
protected:
    void SetUp() override {
        AudCommandUiFixture::SetUp();
        Wave("sqs.wav", 1, kTotal, SoundQuietSound);
        options.EnsureDefaults();
        options.hold.SetValue(COleVariant(std::int32_t{10}, VT_I4));
        options.lookAhead.SetValue(COleVariant(std::int32_t{1}, VT_I4));
    }
    BOOL RunGate(bool split) {
        options.splitClips = CPropBool(split ? TRUE : FALSE);
        auto* command = new CCmdAudRemSilence;
        const BOOL done = command->RunWithSettings(selection.get(), options);
        if (done)
            document.history.Push(command);
        else
            delete command;
        return done;
    }
    // The (start, end) samples of the clips on the track, in order.
    std::vector<std::pair<std::int32_t, std::int32_t>> Clips(CTrack* track) {
        std::vector<std::pair<std::int32_t, std::int32_t>> out;
        for (std::int32_t s = 0; s < track->GetStreamCount(); ++s) {
            CStream* stream = track->GetStreamAt(s);
            for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
                std::int32_t start = 0, end = 0;
                stream->GetEventSamples(i, &start, &end);
                out.emplace_back(start, start + ClipAt(stream, i)->GetLength());
            }
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    RemoveSilenceOptions options;
};

TEST_F(AudRemSilenceTest, WithoutSplittingTheSilenceBecomesDigitalSilence) {
    CStream* stream = Clip(AudioTrack(1), "sqs.wav");
    SelectSamples(0, kTotal);
    const auto files = FilesOf(ClipAt(stream));
    ASSERT_TRUE(RunGate(false));
    const std::vector<std::int16_t> after = Samples(ClipAt(stream));
    ASSERT_EQ(after.size(), std::size_t(kTotal));
    EXPECT_EQ(after[100], 10000);
    EXPECT_EQ(after[kSound + kQuiet / 2], 0);
    EXPECT_EQ(after[kTotal - 100], 10000);
    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(FilesOf(ClipAt(stream)), files);
    EXPECT_EQ(Samples(ClipAt(stream))[kSound + kQuiet / 2], -10);
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(Samples(ClipAt(stream))[kSound + kQuiet / 2], 0);
}

TEST_F(AudRemSilenceTest, SplittingAMiddleRangeKeepsHeadAndTailAndDropsTheSilence) {
    CTrack* track = AudioTrack(1);
    CStream* stream = Clip(track, "sqs.wav");
    SelectSamples(4410, kTotal - 4410);
    ASSERT_TRUE(RunGate(true));
    const auto clips = Clips(track);
    ASSERT_EQ(clips.size(), 4u);
    EXPECT_EQ(clips[0], std::make_pair(0, 4410));           // the head
    EXPECT_EQ(clips[1].first, 4410);                        // sound up to the silence
    EXPECT_GT(clips[1].second, kSound);
    EXPECT_LT(clips[1].second, kSound + kQuiet / 2);
    EXPECT_GT(clips[2].first, kSound + kQuiet / 2);        // sound after it
    EXPECT_LE(clips[2].first, kSound + kQuiet);
    EXPECT_EQ(clips[2].second, kTotal - 4410);
    EXPECT_EQ(clips[3], std::make_pair(kTotal - 4410, kTotal));  // the tail
    for (std::int32_t s = 0; s < track->GetStreamCount(); ++s)
        EXPECT_NE(track->GetStreamAt(s), stream);

    ASSERT_TRUE(document.history.Undo());
    ASSERT_EQ(track->GetStreamCount(), 1);
    EXPECT_EQ(track->GetStreamAt(0), stream);
    EXPECT_EQ(Clips(track), (std::vector<std::pair<std::int32_t, std::int32_t>>{{0, kTotal}}));
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(Clips(track).size(), 4u);
}

TEST_F(AudRemSilenceTest, AClipWithoutSilenceIsKeptAndASilentStartIsSplitOffFromTheFirstSample) {
    Wave("loud.wav", 1, kSound, [](std::int64_t i) { return i % 2 ? -10000 : 10000; });
    // Quiet first, then sound.
    Wave("late.wav", 1, kQuiet + kSound,
         [](std::int64_t i) { return SoundQuietSound(i + kSound); });
    CTrack* loudTrack = AudioTrack(1);
    CTrack* lateTrack = AudioTrack(2);
    CStream* loud = Clip(loudTrack, "loud.wav");
    Clip(lateTrack, "late.wav");
    SelectSamples(0, kQuiet + kSound);
    ASSERT_TRUE(RunGate(true));
    ASSERT_EQ(loudTrack->GetStreamCount(), 1);
    EXPECT_EQ(loudTrack->GetStreamAt(0), loud);
    EXPECT_EQ(Clips(loudTrack), (std::vector<std::pair<std::int32_t, std::int32_t>>{{0, kSound}}));
    const auto late = Clips(lateTrack);
    ASSERT_EQ(late.size(), 1u);
    EXPECT_GT(late[0].first, kQuiet / 2);
    EXPECT_LE(late[0].first, kQuiet);
    EXPECT_EQ(late[0].second, kQuiet + kSound);

    // A selected clip that the range misses is neither gated nor removed.
    ASSERT_TRUE(document.history.Undo());
    CTrack* farTrack = AudioTrack(3);
    CStream* far = Clip(farTrack, "sqs.wav", 100000);
    SelectSamples(0, kQuiet + kSound);
    ASSERT_TRUE(RunGate(true));
    ASSERT_EQ(farTrack->GetStreamCount(), 1);
    EXPECT_EQ(farTrack->GetStreamAt(0), far);
}

// Splitting clips that have clip envelopes asks first (17475): No leaves the project as it was
// and records nothing; Yes cuts the clip apart and takes its envelope with it, and undo brings
// both back.
TEST_F(AudRemSilenceTest, SplitClipsLoseTheirClipEnvelopesOnlyAfterTheQuestionAndUndoGivesThemBack) {
    CTrack* track = AudioTrack(1);
    CStream* stream = Clip(track, "sqs.wav");
    CStream* envelope = CStream::CreateStream(track, 0, CStream::kTrackStream);
    ASSERT_NE(envelope, nullptr);
    ASSERT_EQ(envelope->SetClip(stream->GetClipPtr()), S_OK);
    ASSERT_EQ(envelope->InsertEventAt(0, vexil_test::ShapeEventOf(seq->GetTimeServer(), 0.0, 0.5, 0.5, 0.5)), 1);
    ASSERT_EQ(envelope->GetStreamClass(), CStream::kClassAutomation);
    SelectSamples(0, kTotal);
    const auto answer = [](QMessageBox::StandardButton button, std::u16string* asked) {
        vexil_test::whenModal({[=] {
            auto* box = vexil_test::visibleTopLevel<QMessageBox>();
            if (!box)
                return false;
            *asked = box->text().toStdU16String();
            box->button(button)->click();
            return true;
        }});
    };
    const std::u16string question =
        u"The clips to be split have clip envelopes, which will be removed with them. Continue?";
    const auto streams = [&] {
        std::set<CStream*> out;
        for (std::int32_t s = 0; s < track->GetStreamCount(); ++s)
            out.insert(track->GetStreamAt(s));
        return out;
    };
    const std::set<CStream*> before = streams();
    ASSERT_EQ(before.size(), 2u);

    std::u16string asked;
    answer(QMessageBox::No, &asked);
    EXPECT_FALSE(RunGate(true));
    EXPECT_EQ(asked, question);
    EXPECT_EQ(streams(), before);
    EXPECT_EQ(Samples(ClipAt(stream))[kSound + kQuiet / 2], -10);
    EXPECT_FALSE(document.history.Undo()) << "no step";

    asked.clear();
    answer(QMessageBox::Yes, &asked);
    ASSERT_TRUE(RunGate(true));
    EXPECT_EQ(asked, question);
    const std::set<CStream*> after = streams();
    EXPECT_EQ(after.count(stream), 0u);
    EXPECT_EQ(after.count(envelope), 0u) << "the clip envelope went with its clip";
    for (CStream* s : after)
        EXPECT_NE(s->GetStreamClass(), CStream::kClassAutomation);
    EXPECT_EQ(after.size(), 2u) << "the two sounding pieces";

    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(streams(), before);
    EXPECT_EQ(envelope->GetClipPtr(), stream->GetClipPtr());
    EXPECT_EQ(envelope->GetEventCount(), 1);
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(streams(), after);
}

// A script call names all seven values. One without them is refused with the argument-count
// error and changes nothing, and even then the set has left its construction values (a +1 dB
// gate that would silence everything and, with split clips on, delete the selected clip) for
// the gate defaults. A full call gates with its own values: a gate above the sound's level cuts
// everything away.
TEST_F(AudRemSilenceTest, AScriptCallGatesWithItsOwnValuesAndOneWithoutThemIsRefused) {
    GetRemoveSilenceOptions() = RemoveSilenceOptions();  // never used yet
    CTrack* track = AudioTrack(1);
    Clip(track, "sqs.wav");
    SelectSamples(0, kTotal);
    vexil_test::ScriptNumbersContext context;
    std::int32_t refused = -1;
    try {
        CCmdAudRemSilence command;
        const vexil_test::ScriptWords call = vexil_test::ScriptCall({});
        command.RunFromScript(selection.get(), static_cast<std::int32_t>(call.size()), call.data(), &context);
    } catch (const CScriptError& error) {
        refused = error.code;
    }
    EXPECT_EQ(refused, CScriptContext::kErrArgCount);
    EXPECT_EQ(Clips(track), (std::vector<std::pair<std::int32_t, std::int32_t>>{{0, kTotal}}));
    EXPECT_EQ(GetRemoveSilenceOptions().openThreshold.Get(), -48);
    EXPECT_EQ(GetRemoveSilenceOptions().closeThreshold.Get(), -48);
    EXPECT_EQ(GetRemoveSilenceOptions().hold.Get(), 2500);

    // At -48 dB the quiet stretch goes and the sound on both sides stays.
    {
        CCmdAudRemSilence command;
        const vexil_test::ScriptWords call = vexil_test::ScriptCall({-48, -48, 0, 10, 0, 1, 1});
        command.RunFromScript(selection.get(), static_cast<std::int32_t>(call.size()), call.data(), &context);
    }
    const auto pieces = Clips(track);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].first, 0);
    EXPECT_EQ(pieces[1].second, kTotal);

    // Open and close at 0 dB: nothing reaches the gate, the whole clip goes.
    CTrack* second = AudioTrack(2);
    Clip(second, "sqs.wav");
    SelectSamples(0, kTotal);
    {
        CCmdAudRemSilence command;
        const vexil_test::ScriptWords call = vexil_test::ScriptCall({0, 0, 0, 10, 0, 1, 1});
        command.RunFromScript(selection.get(), static_cast<std::int32_t>(call.size()), call.data(), &context);
    }
    EXPECT_EQ(GetRemoveSilenceOptions().openThreshold.Get(), 0);
    EXPECT_EQ(GetRemoveSilenceOptions().hold.Get(), 10);
    EXPECT_TRUE(Clips(second).empty());
}

// A looped clip is never gated, with or without splitting: its audio and the clip stay.
TEST_F(AudRemSilenceTest, ALoopedClipIsNeverGated) {
    CTrack* track = AudioTrack(1);
    CStream* stream = Clip(track, "sqs.wav");
    CStreamLoopRemix* loop = stream->EnsureLoopRemix();
    ASSERT_NE(loop, nullptr);
    loop->SetEnabled(1);
    ASSERT_TRUE(stream->IsLoopEnabled());
    SelectSamples(0, kTotal);
    for (const bool split : {false, true}) {
        SCOPED_TRACE(split);
        RunGate(split);
        ASSERT_EQ(track->GetStreamCount(), 1);
        EXPECT_EQ(track->GetStreamAt(0), stream);
        EXPECT_EQ(Samples(ClipAt(stream))[kSound + kQuiet / 2], -10) << "the quiet stretch is not silenced";
    }
}

TEST_F(AudRemSilenceTest, ThePageShowsAnOldPercentThresholdInDecibelsAndCancelChangesNothing) {
    CStream* stream = Clip(AudioTrack(1), "sqs.wav");
    SelectSamples(0, kTotal);
    RemoveSilenceOptions& shared = GetRemoveSilenceOptions();
    shared.EnsureDefaults();
    shared.openThreshold.SetRange(-96, 100);
    shared.openThreshold.SetValue(COleVariant(std::int32_t{1}, VT_I4));
    std::u16string shown;
    vexil_test::whenModal({[&] {
        const HWND page = dialog_input::FindSheetPage(CRemoveSilenceDlg::kOpenThreshold,
                                                      CPresetAuditionPropertySheet::kAudition);
        if (!page)
            return false;
        WCHAR text[32] = {};
        GetDlgItemTextW(page, CRemoveSilenceDlg::kOpenThreshold, text, 32);
        shown = text;
        dialog_input::ClickEditDialogButton(GetAncestor(page, GA_ROOT), IDCANCEL);
        return true;
    }});
    const auto files = FilesOf(ClipAt(stream));
    EXPECT_FALSE(Run(new CCmdAudRemSilence));
    EXPECT_EQ(shown, u"-40");
    EXPECT_EQ(FilesOf(ClipAt(stream)), files);
    EXPECT_TRUE(AudioFolder().empty());
}

}  // namespace
