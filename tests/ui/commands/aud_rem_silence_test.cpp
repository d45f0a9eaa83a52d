// Remove silence on real wave files: silences replaced by digital silence,
// clips cut apart at their silences (and at the range's edges) with undo
// bringing the source back, a clip without silence kept as it is, a
// silence at the clip's start split off from the first sample; the option
// set's defaults and threshold conversion, and the page through the sheet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "audio/plugins/ui/preset_audition_sheet.h"
#include "platform/ui/window.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/commands/aud_command_fixture.h"
#include "tests/ui/commands/dialog_input.h"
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
