// Track > Bounce to Track(s) in the program's main window with real mouse and key input, over a
// project whose audio tracks reach the mains: the destinations offered, the source kind the
// dialog falls back to, the range in its caption, presets saved, applied and deleted, and the
// choices a confirmed dialog leaves as the last bounce to tracks. The video export's mixdown
// options dialog: the sample rate it shows and refuses, which presets give rate and depth, and
// when all channels in one file are offered.
#include <QAbstractItemView>
#include <QComboBox>
#include <QMessageBox>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "foundation/text/string_helpers.h"
#include "interfaces/topology_manager.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/time/xtime.h"
#include "platform/system/text.h"
#include "tests/support/fake_topology_graph.h"
#include "tests/ui/commands/dialog_input.h"
#include "tests/ui/commands/doc_commands_window.h"
#include "ui/commands/bounce_settings.h"
#include "ui/commands/cmd_aud_mixdown.h"
#include "ui/commands/mixdown_dlg.h"
#include "ui/shell/quorvane_app.h"

namespace {

using vexil_test::ModalStep;

// Track: ... the six freeze items, a separator, Bounce to Track(s), a separator, Clone and Sort.
constexpr int kTrackMenuIndex = 6, kTrackMenuItems = 34, kBounceItem = 30;
// The ids name nodes of the topology graph and are unrelated to track positions: a confirmed
// bounce lists its source as 10, but its first track as the position 3.
constexpr std::int32_t kMainOut1 = 10;
// Each id serves both the model's track and its node in the graph.
constexpr std::int32_t kSynth = 101, kDrums = 104, kBass = 105;

// Finds the open dialog by a control that it holds, and gives null while none is open, which is
// what makes a waiting step wait.
HWND MixDialog() { return dialog_input::FindEditDialog(CMixdownDlg::kDestination); }
HWND OptionsDialog() { return dialog_input::FindEditDialog(CMixdownOptionsDlg::kSampleRate); }
// A missing combo gives -1, so it can't pass for an empty list, which gives 0.
int Count(HWND combo) { return combo ? static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0)) : -1; }
// A missing combo gives -2 because -1 is already the answer of a combo with no row chosen.
int Chosen(HWND combo) { return combo ? static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0)) : -2; }
std::u16string Row(HWND combo, int row) {
    // CB_GETLBTEXT is told no buffer size, so a row must fit in 127 characters and its terminator.
    // The zeroed buffer reads as an empty string if nothing is copied.
    WCHAR text[128] = {};
    SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text));
    return text;
}
int Checked(HWND dialog, int id) { return static_cast<int>(SendMessageW(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0)); }

// A step that acts once the dialog found by `find` is open.
ModalStep When(HWND (*find)(), std::function<void(HWND)> act) {
    // Returning false says the step is not yet due, and true that it is done. An empty act makes a
    // step that merely waits for the dialog. The actions run while the modal call blocks, so they
    // may capture the test's locals by reference.
    return [find, act] {
        const HWND d = find();
        if (!d) return false;
        if (act) act(d);
        return true;
    };
}
void Click(HWND dialog, int id) {
    // The click goes to the Qt widget behind the window handle, at its centre, so it takes the
    // path of real mouse input instead of a message sent to the control.
    QWidget* w = platform::ui::qt::widgetOf(GetDlgItem(dialog, id));
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
}
// Two steps: the drop-down opened by a click, then its row clicked.
void ChooseRow(std::vector<ModalStep>& steps, HWND (*find)(), int id, int row) {
    // Opening and choosing are separate steps so that the list can appear in between; the second
    // step reports false until the list is visible.
    steps.push_back(When(find, [id](HWND d) {
        QWidget* w = platform::ui::qt::widgetOf(GetDlgItem(d, id));
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2));
    }));
    steps.push_back([find, id, row] {
        const HWND d = find();
        QWidget* w = d ? platform::ui::qt::widgetOf(GetDlgItem(d, id)) : nullptr;
        auto* box = w ? w->findChild<QComboBox*>() : nullptr;
        if (!box || !box->view()->isVisible()) return false;
        QAbstractItemView* list = box->view();
        // visualRect is in the viewport's coordinates, so the click is sent to the viewport and
        // not to the list itself. Rows count from 0.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
        return true;
    });
}
// An editable drop-down's row chosen by Down keys from none chosen.
ModalStep KeyToRow(HWND (*find)(), int id, int row) {
    return When(find, [id, row](HWND d) {
        SetFocus(GetDlgItem(d, id));
        // The loop runs to row inclusive because the first Down leads from no choice to row 0: row
        // 1 takes two presses. Starting with a row already chosen would overshoot.
        for (int i = 0; i <= row; ++i)
            QTest::keyClick(platform::ui::qt::widgetOf(GetDlgItem(d, id)), Qt::Key_Down);
    });
}
// Waits for a visible message box with an OK button. The text is copied before the click, since
// the box may be gone afterwards; the string must outlive the modal run.
ModalStep AnswerBox(std::u16string* text) {
    return [text] {
        auto* box = vexil_test::visibleTopLevel<QMessageBox>();
        if (!box || !box->button(QMessageBox::Ok)) return false;
        *text = box->text().toStdU16String();
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        return true;
    };
}

class MixdownDialogWindowTest : public doc_window_test::DocWindowTest {
protected:
    void SetUp() override {
        DocWindowTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function only, so without this check
        // the graph would be read from a fixture that is half set up.
        if (HasFatalFailure()) return;
        // Borrowed from the fixture's list of graphs, whose last entry belongs to the document
        // under test; it must not be deleted here.
        graph_ = audioDocs_.graphs.back().get();
        // The last bounce is state shared beyond one test, so it is reset here and again in
        // TearDown. The tests rely on a fresh record having Destination 0 to tell that nothing was
        // confirmed.
        LastTrackBounceSettings() = BOUNCE_SETTINGS();
    }
    void TearDown() override {
        LastTrackBounceSettings() = BOUNCE_SETTINGS();
        DocWindowTest::TearDown();
    }
    // Builds the track twice over, in the sequence and as a node in the graph, with the same id
    // and name, because the dialog draws on both. Its ASSERTs leave only this helper, so callers
    // wrap it in ASSERT_NO_FATAL_FAILURE. It makes no route; a test that needs a source adds one
    // with Route.
    void AddAudioTrack(std::int32_t id, const char16_t* name) {
        CTrack* track = CTrack::CreateTrack(doc_->GetSeq(), id, -1, 1);
        ASSERT_NE(track, nullptr);
        track->SetName(CString(name));
        ASSERT_EQ(graph_->CreateBus(ITopologyManager::kListTracks, id, 0, nullptr), S_OK);
        graph_->At(id)->name = CString(name);
    }
    void Route(std::int32_t track, std::int32_t main) { graph_->Feed(track, 0, main); }
    // A surround main bus on the hardware output.
    std::int32_t SurroundMain() {
        vexil_test::FakeGraphNode* bus = graph_->AddBus(2, 2, u"Surround");
        graph_->Feed(bus->id, 0, vexil_test::FakeTopologyGraph::kHardwareId);
        return bus->id;
    }
    // Track > Bounce to Track(s) clicked; `steps` act in what it opens.
    void Bounce(std::vector<ModalStep> steps) { ClickMenu(kTrackMenuIndex, kTrackMenuItems, kBounceItem, {}, std::move(steps)); }
    // Gives an empty string when no message has been shown, so a comparison fails cleanly instead
    // of reading past the list.
    std::u16string LastMessage() const { return messages_.texts.empty() ? u"" : messages_.texts.back(); }

    vexil_test::FakeTopologyGraph* graph_ = nullptr;
};

TEST_F(MixdownDialogWindowTest, DestinationsAreTheAudioTracksAndANewOneAndOkKeepsTheChoices) {
    // The MIDI track takes the first position, which is why the audio tracks are listed from <2>
    // on.
    ASSERT_NO_FATAL_FAILURE(AddTrack(kSynth));
    ASSERT_NO_FATAL_FAILURE(AddAudioTrack(kDrums, u"Drums"));
    ASSERT_NO_FATAL_FAILURE(AddAudioTrack(kBass, u""));
    Route(kDrums, kMainOut1);
    Route(kBass, kMainOut1);
    // From measure 2 to half a beat into measure 3 (4/4 at 960 ticks a quarter).
    const auto at = [this](std::int64_t t) { return CXTime(doc_->GetSeq()->GetTimeServer(), t * 65536); };
    // A measure is 4 * 960 = 3840 ticks, so the range starts at 2:01:000. The end, 7680 + 480, is
    // two whole measures and 480 ticks, shown as 3:01:480.
    Selection()->SetFromThru(at(3840), at(7680 + 480));

    std::vector<std::u16string> rows;
    int chosen = -1, kind = -1, sources = -1, comboInk = -1, boxInk = -1;
    std::u16string caption;
    // The first step only reads the dialog, before the later ones change anything. Results go into
    // locals and are checked after the modal run has ended.
    std::vector<ModalStep> steps{When(MixDialog, [&](HWND d) {
        const HWND destinations = GetDlgItem(d, CMixdownDlg::kDestination);
        for (int i = 0; i < Count(destinations); ++i) rows.push_back(Row(destinations, i));
        chosen = Chosen(destinations);
        kind = Chosen(GetDlgItem(d, CMixDlgHlpr::kSourceKind));
        sources = static_cast<int>(SendMessageW(GetDlgItem(d, CMixDlgHlpr::kSourceList), LB_GETCOUNT, 0, 0));
        caption = platform::ui::windowText(d);
        comboInk = dialog_input::DarkPixelsOf(destinations);
        boxInk = dialog_input::DarkPixelsOf(GetDlgItem(d, 2225));
    })};
    // Mono, and the bus mute left out.
    ChooseRow(steps, MixDialog, CMixdownDlg::kChannelFormat, 1);
    // The box starts out checked, so one click clears it; ApplyTrackMute stays 1 to show that only
    // this choice changed.
    steps.push_back(When(MixDialog, [](HWND d) { Click(d, 2225); }));
    steps.push_back(When(MixDialog, [](HWND d) { Click(d, IDOK); }));
    Bounce(steps);

    // The MIDI track is no destination; the unnamed audio track goes by its number.
    const std::vector<std::u16string> expected{u"<2> Drums", u"<3> Track 3", u"<4> New Track"};
    EXPECT_EQ(rows, expected);
    // Row 2 is the third entry, after the two audio tracks.
    EXPECT_EQ(chosen, 2) << "the new track is chosen";
    EXPECT_EQ(kind, BOUNCE_SETTINGS::kMains) << "no bus takes the tracks: the mains are offered";
    EXPECT_EQ(sources, 1);
    EXPECT_EQ(caption, u"Bounce to Track(s) - 2:01:000 to 3:01:480");
    EXPECT_GT(comboInk, 20) << "the chosen destination is painted";
    EXPECT_GT(boxInk, 20) << "the check box and its label are painted";

    const BOUNCE_SETTINGS& confirmed = LastTrackBounceSettings();
    EXPECT_EQ(confirmed.Destination, BOUNCE_SETTINGS::kToTracks);
    EXPECT_EQ(confirmed.SourceKind, BOUNCE_SETTINGS::kMains);
    EXPECT_EQ(confirmed.Sources, std::set<std::int32_t>{kMainOut1});
    // Positions count from 0: three tracks fill 0 to 2, so 3 is the first free one, listed as <4>.
    EXPECT_EQ(confirmed.FirstTrack, 3) << "past the last track: a new one";
    EXPECT_EQ(confirmed.ChannelFormat, BOUNCE_SETTINGS::kMono);
    EXPECT_EQ(confirmed.ApplyBusMute, 0);
    EXPECT_EQ(confirmed.ApplyTrackMute, 1);
}

TEST_F(MixdownDialogWindowTest, WithoutAnySourceTheDialogSaysSoAndCancels) {
    ASSERT_NO_FATAL_FAILURE(AddTrack(kSynth));
    // No steps are given, so nothing here would press a button: the dialog has to close by itself
    // after its message.
    Bounce({});
    EXPECT_EQ(LastMessage(), std::u16string(LoadResString(CMixDlgHlpr::kNoSources)));
    EXPECT_EQ(MixDialog(), nullptr) << "the dialog closed";
    EXPECT_EQ(LastTrackBounceSettings().Destination, 0) << "nothing confirmed";
    EXPECT_EQ(doc_->GetSeq()->GetTrackCount(FALSE), 1);
}

TEST_F(MixdownDialogWindowTest, APresetIsSavedListedAppliedAndDeleted) {
    ASSERT_NO_FATAL_FAILURE(AddAudioTrack(kDrums, u"Drums"));
    Route(kDrums, kMainOut1);
    int saved = -1, listedAgain = -1, formatAfter = -1, kindAfter = -1, muteAfter = -1, deleted = -1, left = -1;
    std::u16string listed;
    // Mono, tracks as sources, bus mute left out: saved as "Stems".
    std::vector<ModalStep> steps;
    // The format and the source kind are both moved off their opening choices, so that applying
    // the preset later makes a visible difference.
    ChooseRow(steps, MixDialog, CMixdownDlg::kChannelFormat, 1);
    ChooseRow(steps, MixDialog, CMixDlgHlpr::kSourceKind, 0);
    steps.push_back(When(MixDialog, [](HWND d) { Click(d, 2225); }));
    steps.push_back(When(MixDialog, [](HWND d) { TypeOverCombo(d, CMixDlgHlpr::kPresetCombo, QStringLiteral("Stems")); }));
    steps.push_back(When(MixDialog, [](HWND d) { Click(d, CMixDlgHlpr::kSavePreset); }));
    // The list is read in a step of its own, after the click on the save button has been handled.
    steps.push_back(When(MixDialog, [&](HWND d) {
        const HWND presets = GetDlgItem(d, CMixDlgHlpr::kPresetCombo);
        saved = Count(presets);
        listed = Row(presets, 0);
    }));
    // Cancelling drops the choices but not the preset, which was stored at the moment of saving.
    steps.push_back(When(MixDialog, [](HWND d) { Click(d, IDCANCEL); }));
    Bounce(steps);
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(listed, u"Stems");

    // Opened again on stereo and the mains: the preset is listed, and chosen it applies.
    Bounce({When(MixDialog, [&](HWND d) { listedAgain = Count(GetDlgItem(d, CMixDlgHlpr::kPresetCombo)); }),
            KeyToRow(MixDialog, CMixDlgHlpr::kPresetCombo, 0), When(MixDialog, [&](HWND d) {
                formatAfter = Chosen(GetDlgItem(d, CMixdownDlg::kChannelFormat));
                kindAfter = Chosen(GetDlgItem(d, CMixDlgHlpr::kSourceKind));
                muteAfter = Checked(d, 2225);
            }),
            When(MixDialog, [](HWND d) { Click(d, CMixDlgHlpr::kDeletePreset); }),
            When(MixDialog, [&](HWND d) { deleted = Count(GetDlgItem(d, CMixDlgHlpr::kPresetCombo)); }),
            When(MixDialog, [](HWND d) { Click(d, IDCANCEL); })});
    EXPECT_EQ(listedAgain, 1);
    EXPECT_EQ(formatAfter, 1) << "mono (after split), from the preset";
    EXPECT_EQ(kindAfter, BOUNCE_SETTINGS::kTrackSources);
    EXPECT_EQ(muteAfter, BST_UNCHECKED);
    EXPECT_EQ(deleted, 0);

    // A third opening reads the list afresh, which shows that the deletion went further than the
    // combo of the dialog before it.
    Bounce({When(MixDialog, [&](HWND d) { left = Count(GetDlgItem(d, CMixDlgHlpr::kPresetCombo)); }),
            When(MixDialog, [](HWND d) { Click(d, IDCANCEL); })});
    EXPECT_EQ(left, 0) << "deleted from the store";
    EXPECT_EQ(LastTrackBounceSettings().Destination, 0) << "cancelled";
}

// The options dialog as the video export runs it, over settings of its own.
class MixdownOptionsDialogTest : public MixdownDialogWindowTest {
protected:
    void SetUp() override {
        MixdownDialogWindowTest::SetUp();
        if (HasFatalFailure()) return;
        // The track is added without a route, because each test picks the main bus it feeds.
        ASSERT_NO_FATAL_FAILURE(AddAudioTrack(kDrums, u"Drums"));
    }
    int Run(BOUNCE_SETTINGS* settings, BOOL allowMultichannel, std::vector<ModalStep> steps) {
        // The steps must be queued before DoModal, which does not return until the dialog is
        // closed. On OK the choices are written through the settings pointer, so the caller reads
        // them there after the run.
        vexil_test::whenModal(std::move(steps));
        CMixdownOptionsDlg dialog(doc_->GetSeq(), settings, frame_);
        dialog.m_allowMultichannel = allowMultichannel;
        return static_cast<int>(dialog.DoModal());
    }
};

// The run goes through the dialog twice without reopening it: 99 is refused with a message naming
// 100, the dialog stays, and 500000 is then accepted.
TEST_F(MixdownOptionsDialogTest, ARateOutOfTheListShowsAsTextAndOneOutOfRangeKeepsTheDialogOpen) {
    Route(kDrums, kMainOut1);
    BOUNCE_SETTINGS settings;
    // 44056 is in none of the list's rows, so the combo can show it only as text.
    settings.SampleRate = 44056;
    settings.BitDepth = 16;
    std::u16string shown, refusal;
    int chosen = -2;
    bool stayed = false;
    const int result = Run(&settings, FALSE,
                           {When(OptionsDialog,
                                 [&](HWND d) {
                                     shown = platform::ui::windowText(GetDlgItem(d, CMixdownOptionsDlg::kSampleRate));
                                     chosen = Chosen(GetDlgItem(d, CMixdownOptionsDlg::kSampleRate));
                                     TypeOverCombo(d, CMixdownOptionsDlg::kSampleRate, QStringLiteral("99"));
                                 }),
                            When(OptionsDialog, [](HWND d) { Click(d, IDOK); }), AnswerBox(&refusal),
                            When(OptionsDialog,
                                 [&](HWND d) {
                                     // Reached only if the dialog is still open once the message
                                     // box has been answered.
                                     stayed = true;
                                     TypeOverCombo(d, CMixdownOptionsDlg::kSampleRate, QStringLiteral("500000"));
                                 }),
                            When(OptionsDialog, [](HWND d) { Click(d, IDOK); })});
    EXPECT_EQ(shown, u"44056");
    // The value -1 is a combo with no row chosen; a missing combo would have given -2.
    EXPECT_EQ(chosen, -1) << "no entry of the list is chosen";
    EXPECT_NE(refusal.find(u"100"), std::u16string::npos);
    EXPECT_TRUE(stayed);
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(settings.SampleRate, 500000);
    EXPECT_EQ(settings.Sources, std::set<std::int32_t>{kMainOut1});
}

TEST_F(MixdownOptionsDialogTest, OnlyAFileBouncesPresetGivesRateAndDepth) {
    Route(kDrums, kMainOut1);
    // The first preset's kind word is 0: not a file bounce's.
    for (const auto& [name, destination] : {std::pair{u"A none", std::int32_t{0}},
                                            std::pair{u"B file", BOUNCE_SETTINGS::kToFiles}}) {
        BOUNCE_SETTINGS preset;
        preset.Destination = destination;
        preset.SampleRate = 22050;
        preset.BitDepth = 16;
        preset.ChannelFormat = BOUNCE_SETTINGS::kMono;
        preset.ApplyTrackEffects = 0;
        // The manager works on the local preset through the pointer it is given, so it is released
        // before the preset goes out of scope at the end of each pass.
        CPresetMgr* presets = CPresetMgr::GetPresetMgr(doc_->GetSeq(), CMixDlgHlpr::kPresetClass, nullptr,
                                                       static_cast<IPersistStream*>(&preset), nullptr);
        ASSERT_NE(presets, nullptr);
        presets->LoadPresetList(false);
        EXPECT_TRUE(presets->SavePreset(name, false));
        CPresetMgr::ReleasePresetMgr(presets, nullptr);
    }
    const struct {
        int row;
        std::int32_t rate, depth;
    } cases[] = {{0, 48000, 24}, {1, 22050, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        BOUNCE_SETTINGS settings;
        settings.Destination = BOUNCE_SETTINGS::kToFiles;
        settings.SampleRate = 48000;
        settings.BitDepth = 24;
        std::u16string rate;
        const int result = Run(&settings, FALSE,
                               {KeyToRow(OptionsDialog, CMixDlgHlpr::kPresetCombo, c.row),
                                When(OptionsDialog,
                                     [&](HWND d) {
                                         rate = platform::ui::windowText(GetDlgItem(d, CMixdownOptionsDlg::kSampleRate));
                                     }),
                                When(OptionsDialog, [](HWND d) { Click(d, IDOK); })});
        EXPECT_EQ(result, IDOK);
        EXPECT_EQ(rate, platform::text::fromUtf8(std::to_string(c.rate)));
        EXPECT_EQ(settings.SampleRate, c.rate);
        EXPECT_EQ(settings.BitDepth, c.depth);
        // The format and the track effects change with both presets, so row 0 is seen to be
        // applied and not simply ignored.
        EXPECT_EQ(settings.ChannelFormat, BOUNCE_SETTINGS::kMono) << "every preset gives its channel format";
        EXPECT_EQ(settings.ApplyTrackEffects, 0);
    }
}

// The third entry needs both conditions, so each of the last two cases takes one away. The
// settings ask for kAsSource every time; where it is not offered, the confirmed format falls back
// to stereo.
TEST_F(MixdownOptionsDialogTest, AllChannelsInOneFileNeedTheCreatorsLeaveAndASurroundSource) {
    const std::int32_t surround = SurroundMain();
    const struct {
        bool surroundSource;
        BOOL allowed;
        int count;
        std::int32_t confirmed;
    } cases[] = {
        {true, TRUE, 3, BOUNCE_SETTINGS::kAsSource},
        {true, FALSE, 2, BOUNCE_SETTINGS::kStereo},
        {false, TRUE, 2, BOUNCE_SETTINGS::kStereo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.surroundSource) + " " + std::to_string(c.allowed));
        // The link made by the pass before is removed first, or the drums would feed two mains at
        // once and the case without a surround source would still have one.
        graph_->links.erase({kDrums, graph_->At(kDrums)->outputs[0].word});
        Route(kDrums, c.surroundSource ? surround : kMainOut1);
        BOUNCE_SETTINGS settings;
        settings.SourceKind = BOUNCE_SETTINGS::kMains;
        settings.ChannelFormat = BOUNCE_SETTINGS::kAsSource;
        settings.SampleRate = 44100;
        // A count of -1 would mean that the step never ran or the combo was missing.
        int count = -1;
        Run(&settings, c.allowed,
            {When(OptionsDialog, [&](HWND d) { count = Count(GetDlgItem(d, CMixdownOptionsDlg::kChannelFormat)); }),
             When(OptionsDialog, [](HWND d) { Click(d, IDOK); })});
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(settings.ChannelFormat, c.confirmed);
    }
}

}  // namespace
