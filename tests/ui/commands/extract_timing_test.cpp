// Extract timing: the pulse list's sort and steady-beat filter; the command
// over click tracks made of real wave files, run through its option sheet:
// tempo entries that follow the clicks (and their undo), refusals, notes on
// the internal clipboard, the audition's pulse markers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "audio/plugins/ui/preset_audition_sheet.h"
#include "interfaces/pulse_markers.h"
#include "model/time/tempo_map.h"
#include "platform/com/variant.h"
#include "platform/ui/window.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/commands/aud_command_fixture.h"
#include "tests/ui/commands/dialog_input.h"
#include "ui/commands/cmd_aud_extract_timing.h"
#include "ui/commands/extract_timing_page.h"
#include "ui/commands/pulse_list.h"
#include "ui/shell/clipboard_seq.h"

namespace {

using Pairs = std::vector<std::int32_t>;

TEST(PulseList, SortKeepsEachStrengthWithItsPosition) {
    Pairs pairs = {500, 5, 100, 1, 300, 3, 200, 2, 400, 4, 50, 9};
    SortPulsePairs(pairs.data(), 6);
    EXPECT_EQ(pairs, (Pairs{50, 9, 100, 1, 200, 2, 300, 3, 400, 4, 500, 5}));
    // A count below the list's size sorts only that many pairs.
    Pairs part = {3, 0, 2, 0, 1, 0};
    SortPulsePairs(part.data(), 2);
    EXPECT_EQ(part, (Pairs{2, 0, 3, 0, 1, 0}));
}

TEST(PulseList, SteadyBeatFilter) {
    const struct {
        const char* name;
        Pairs pulses;  // positions with strength = index
        bool found;
        Pairs kept;
    } cases[] = {
        // A stray pulse before the beat goes; jitter inside half the
        // smallest gap (450) is followed.
        {"jitter inside the tolerance",
         {100, 0, 1000, 1, 3010, 2, 4990, 3, 7005, 4, 9000, 5},
         true,
         {1000, 1, 3010, 2, 4990, 3, 7005, 4, 9000, 5}},
        // A pulse off the beat inside the list is dropped.
        {"an off-beat pulse", {0, 0, 1000, 1, 1450, 2, 2000, 3, 3000, 4}, true, {0, 0, 1000, 1, 2000, 3, 3000, 4}},
        {"no steady beat: the list stays", {22050, 0, 44100, 1, 88200, 2}, false, {22050, 0, 44100, 1, 88200, 2}},
        // Tolerance 0 (equal neighbours, or neighbours one sample apart)
        // leaves no window to confirm a beat in.
        {"tolerance 0 from equal positions", {1000, 0, 1000, 1, 2000, 2, 3000, 3}, false,
         {1000, 0, 1000, 1, 2000, 2, 3000, 3}},
        {"tolerance 0 from a gap of 1", {1000, 0, 1001, 1, 2000, 2, 3000, 3}, false,
         {1000, 0, 1001, 1, 2000, 2, 3000, 3}},
        {"one pulse", {500, 0}, false, {500, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pairs pairs = c.pulses;
        std::int32_t count = static_cast<std::int32_t>(pairs.size() / 2);
        EXPECT_EQ(FilterSteadyBeat(&pairs, &count), c.found);
        EXPECT_EQ(pairs, c.kept);
        EXPECT_EQ(count, static_cast<std::int32_t>(c.kept.size() / 2));
    }
}

// Records what the command shows in the clips pane.
class RecordingMarkers final : public IPulseMarkerView {
public:
    void ShowPulseMarkers(CSeq* project, const std::vector<std::int32_t>& pulses) override {
        shown.push_back(pulses);
        lastProject = project;
    }
    void HidePulseMarkers() override { ++hides; }
    std::vector<Pairs> shown;
    CSeq* lastProject = nullptr;
    int hides = 0;
};

constexpr std::int32_t kHalfSecond = 22050;
constexpr std::int32_t kWindow = 441;  // the finder reports a pulse at the end of its 10 ms window

class ExtractTimingTest : public aud_cmd_test::AudCommandUiFixture {
protected:
    void SetUp() override {
        AudCommandUiFixture::SetUp();
        CTempoEntry tempo;
        tempo.tempo = 12000;
        seq->GetTempoMap()->Reset(seq, tempo);
        ClearClipboardSeq();
        options.EnsureDefaults();
        Set(options.threshold, -48);
        Set(options.minimumGap, 120);
        Set(options.noteValue, 3);  // quarter notes
        Set(options.noteOutput, 0);
        Set(options.noteValueOn, 1);  // tempo changes
        Set(options.tempoMap, 0);     // no steady-beat filter
        Set(options.velocitySource, 0);
        SetPulseMarkerView(&markers);
        track = AudioTrack(1, u"Clicks");
    }
    void TearDown() override {
        SetPulseMarkerView(nullptr);
        ClearClipboardSeq();
        AudCommandUiFixture::TearDown();
    }
    static void Set(CProperty& property, std::int32_t value) {
        property.SetValue(COleVariant(value, VT_I4));
    }
    // One clip per click: 10 ms at the amplitude, then 40 ms of silence, placed
    // so that the finder's pulse lands on each given sample.
    void Clicks(const std::vector<std::int32_t>& pulses, std::int32_t amplitude = 16384) {
        const std::string leaf = "click" + std::to_string(amplitude) + ".wav";
        Wave(leaf, 1, 2205, [amplitude](std::int64_t i) { return i < kWindow ? amplitude : 0; });
        for (std::int32_t at : pulses)
            Clip(track, leaf, at - kWindow);
    }
    // Runs the command through its sheet: OK (or the audition first), then
    // answers `boxes` message boxes, keeping their texts.
    BOOL RunSheet(int boxes, bool auditionFirst = false) {
        messages.clear();
        std::vector<vexil_test::ModalStep> steps;
        steps.push_back([auditionFirst] {
            const HWND page = dialog_input::FindSheetPage(CExtractTimingPropPage::kThreshold,
                                                          CPresetAuditionPropertySheet::kAudition);
            if (!page)
                return false;
            const HWND sheet = GetAncestor(page, GA_ROOT);
            if (auditionFirst)
                dialog_input::ClickEditDialogButton(sheet, CPresetAuditionPropertySheet::kAudition);
            dialog_input::ClickEditDialogButton(sheet, IDOK);
            return true;
        });
        for (int b = 0; b < boxes; ++b)
            steps.push_back([this] {
                auto* box = vexil_test::visibleTopLevel<QMessageBox>();
                if (!box)
                    return false;
                messages.push_back(box->text().toStdU16String());
                box->accept();
                return true;
            });
        vexil_test::whenModal(std::move(steps));
        const BOOL result = Run(new CCmdAudExtractTiming);
        QApplication::processEvents();
        return result;
    }
    std::vector<std::pair<std::int32_t, std::int32_t>> Tempos() {
        std::vector<std::pair<std::int32_t, std::int32_t>> out;
        for (int i = 0; i < seq->GetTempoMap()->GetEntryCount(); ++i)
            out.emplace_back(seq->GetTempoMap()->GetEntry(i)->tempo, seq->GetTempoMap()->GetEntry(i)->tick);
        return out;
    }
    // The notes on the clipboard: (tick, duration, key, velocity).
    struct Note {
        std::int32_t tick, duration, key, velocity;
        bool operator==(const Note&) const = default;
    };
    std::vector<Note> ClipboardNotes() {
        std::vector<Note> out;
        CSeq* clip = GetClipboardSeqRecord().project;
        CTrack* first = nullptr;
        if (!clip || FAILED(clip->GetTrackById(0, &first)) || !first || first->GetStreamCount() < 1)
            return out;
        CStream* stream = first->GetStreamAt(0);
        for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
            CEvent event;
            stream->GetEventAbs(&event, i);
            out.push_back({event.GetTime(stream->GetConverter()).GetTick(),
                           event.GetDuration(stream->GetConverter(), false).GetTick(),
                           event.GetKey(), event.GetVelocity()});
        }
        return out;
    }
    std::int32_t Hints(std::int32_t hint) const {
        std::int32_t n = 0;
        for (const auto& notice : document.notices)
            n += notice.first == hint && notice.second == -1;
        return n;
    }

    ExtractTimingOptions& options = GetExtractTimingOptions();
    RecordingMarkers markers;
    CTrack* track = nullptr;
    std::vector<std::u16string> messages;
};

using TempoList = std::vector<std::pair<std::int32_t, std::int32_t>>;

TEST_F(ExtractTimingTest, HalfSecondClicksGiveTempoEntriesOneBeatApartOnlyWhereTheTempoChanges) {
    CTempoEntry slow;
    slow.tempo = 10000;
    seq->GetTempoMap()->Reset(seq, slow);
    // 0.5 s (120.00), 0.5 s, 22046 samples (120.02: under 0.1 bpm away), 0.4 s (150.00).
    Clicks({kHalfSecond, 2 * kHalfSecond, 3 * kHalfSecond, 4 * kHalfSecond - 4, 4 * kHalfSecond - 4 + 17640});
    SelectSamples(0, 6 * kHalfSecond);
    document.notices.clear();
    ASSERT_TRUE(RunSheet(0));
    EXPECT_EQ(Tempos(), (TempoList{{12000, 0}, {15000, 3 * 960}}));
    EXPECT_GE(Hints(2), 1);
    EXPECT_TRUE(messages.empty());

    document.notices.clear();
    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(Tempos(), (TempoList{{10000, 0}}));
    EXPECT_GE(Hints(2), 1);
    document.notices.clear();
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(Tempos(), (TempoList{{12000, 0}, {15000, 3 * 960}}));
    EXPECT_GE(Hints(2), 1);
}

TEST_F(ExtractTimingTest, TempoCases) {
    const struct {
        const char* name;
        std::vector<std::int32_t> pulses;
        std::int32_t spacingMs;
        BOOL done;
        TempoList tempos;
        bool outOfRange;
        std::int32_t noteRow = 3;  // quarter notes
    } cases[] = {
        // 3000 samples is under 120 ms: no entry, but the next entry moves on a beat.
        {"an interval under the minimum spacing", {kHalfSecond, 2 * kHalfSecond, 2 * kHalfSecond + 3000,
                                                   2 * kHalfSecond + 3000 + 17640},
         120, TRUE, {{12000, 0}, {15000, 2 * 960}}, false},
        {"one pulse writes nothing", {kHalfSecond}, 120, TRUE, {{12000, 0}}, false},
        // 2000 samples at 1 ms spacing: 1323.00 bpm.
        {"a tempo above 1000 bpm", {kHalfSecond, kHalfSecond + 2000}, 1, FALSE, {{12000, 0}}, true},
        // 10 s between pulses: 6.00 bpm.
        {"a tempo below 8 bpm", {kHalfSecond, kHalfSecond + 20 * kHalfSecond}, 120, FALSE, {{12000, 0}}, true},
        // Eighth-note pulses 0.25 s apart are 120 bpm; entries an eighth (480 ticks) apart,
        // so the pulse after the 0.2 s interval (150 bpm) falls on its entry.
        {"eighth-note pulses", {kHalfSecond, kHalfSecond + 11025, kHalfSecond + 22050, kHalfSecond + 22050 + 8820},
         120, TRUE, {{12000, 0}, {15000, 2 * 480}}, false, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTempoEntry start;
        start.tempo = 12000;
        seq->GetTempoMap()->Reset(seq, start);
        selection = std::make_unique<CTrkEvtSelection>(seq, &document);
        document.selection = selection.get();
        for (std::int32_t s = track->GetStreamCount() - 1; s >= 0; --s)
            CStream::DestroyStream(track->GetStreamAt(s));
        Set(options.minimumGap, c.spacingMs);
        Set(options.noteValue, c.noteRow);
        Clicks(c.pulses);
        SelectSamples(0, std::max(6 * kHalfSecond, c.pulses.back() + kHalfSecond));
        EXPECT_EQ(RunSheet(c.outOfRange ? 1 : 0), c.done);
        EXPECT_EQ(Tempos(), c.tempos);
        if (c.outOfRange) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_NE(messages[0].find(u"1000.00"), std::u16string::npos);
        }
        document.history.Clear();
    }
}

TEST_F(ExtractTimingTest, NotesOnTheClipboardTakeTheirVelocityFromStrengthOrTheFixedValue) {
    Set(options.noteValueOn, 0);
    Set(options.noteOutput, 1);
    Set(options.key, 60);
    Set(options.fixedVelocity, 100);
    Clicks({kHalfSecond, 3 * kHalfSecond});
    Clicks({2 * kHalfSecond}, 8192);
    SelectSamples(0, 4 * kHalfSecond);
    ASSERT_TRUE(RunSheet(1));
    ASSERT_EQ(messages.size(), 1u);
    const std::u16string notesText = messages[0];
    // 8192 is half the strength of 16384: 127 x 8191 / 16383, rounded.
    // The last note runs to the selection's end.
    EXPECT_EQ(ClipboardNotes(), (std::vector<Note>{{960, 960, 60, 127}, {1920, 960, 60, 63}, {2880, 960, 60, 127}}));
    EXPECT_TRUE(HasClipboardSeq());
    EXPECT_EQ(Tempos(), (TempoList{{12000, 0}}));  // notes only: the tempo stays

    Set(options.velocitySource, 1);
    ASSERT_TRUE(RunSheet(1));
    EXPECT_EQ(ClipboardNotes(), (std::vector<Note>{{960, 960, 60, 100}, {1920, 960, 60, 100}, {2880, 960, 60, 100}}));

    // A last pulse closer than the spacing to the selection's end makes no note.
    SelectSamples(0, 2 * kHalfSecond + 1000);
    ASSERT_TRUE(RunSheet(1));
    EXPECT_EQ(ClipboardNotes(), (std::vector<Note>{{960, 960, 60, 100}}));

    // One pulse: nothing is made, the clipboard keeps what it had and the box
    // says no notes were made.
    SelectSamples(0, kHalfSecond + 1000);
    ASSERT_TRUE(RunSheet(1));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0], notesText);
    EXPECT_EQ(ClipboardNotes(), (std::vector<Note>{{960, 960, 60, 100}}));
}

TEST_F(ExtractTimingTest, OnlyGrooveClipsDoNothingAndNoSteadyBeatKeepsTheWholeList) {
    Clicks({kHalfSecond, 2 * kHalfSecond});
    for (std::int32_t s = 0; s < track->GetStreamCount(); ++s)
        ClipAt(track->GetStreamAt(s))->SetGrooveClip(true);
    SelectSamples(0, 4 * kHalfSecond);
    // No sheet opens: the command answers done-nothing at once.
    CCmdAudExtractTiming grooveOnly;
    EXPECT_TRUE(grooveOnly.RunInteractive(selection.get()));
    EXPECT_FALSE(grooveOnly.IsDone());
    EXPECT_EQ(Tempos(), (TempoList{{12000, 0}}));

    for (std::int32_t s = 0; s < track->GetStreamCount(); ++s)
        ClipAt(track->GetStreamAt(s))->SetGrooveClip(false);
    Clicks({4 * kHalfSecond});
    Set(options.tempoMap, 1);  // steady beat: 0.5 s, 0.5 s, 1 s is none
    ASSERT_TRUE(RunSheet(1));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(Tempos(), (TempoList{{12000, 0}, {6000, 960}}));
}

TEST_F(ExtractTimingTest, AuditionShowsThePulsesAsMarkersUntilTheSheetCloses) {
    Clicks({kHalfSecond, 2 * kHalfSecond});
    SelectSamples(0, 3 * kHalfSecond);
    ASSERT_TRUE(RunSheet(0, true));
    ASSERT_EQ(markers.shown.size(), 1u);
    EXPECT_EQ(markers.shown[0], (Pairs{kHalfSecond, 16383, 2 * kHalfSecond, 16383}));
    EXPECT_EQ(markers.lastProject, seq);
    EXPECT_EQ(markers.hides, 1);
    EXPECT_EQ(Tempos(), (TempoList{{12000, 0}}));  // same tempo: nothing new
}

TEST(ExtractTimingOptionSet, TheFirstUseLoadsThePulseDefaultsOnce) {
    ExtractTimingOptions options;
    EXPECT_EQ(options.threshold.Get(), 1);
    options.EnsureDefaults();
    EXPECT_EQ(options.threshold.Get(), -48);
    EXPECT_EQ(options.minimumGap.Get(), 120);
    options.minimumGap.SetValue(COleVariant(std::int32_t{30}, VT_I4));
    options.EnsureDefaults();
    EXPECT_EQ(options.minimumGap.Get(), 30);
}

}  // namespace
