// The synth freeze in the program's track view, chosen from the Track menu with the mouse: with
// "HideMidiTracks" set, Freeze Synth hides the strip of the MIDI track that plays the synth (its
// row leaves the track pane and the synth track's strip moves up into it) and takes it out of
// the selection; Ctrl+Z shows it again, Ctrl+Y hides it again, and Thaw Synth shows it.
#include <QMenu>
#include <QTest>

#include <cstdint>

#include "model/events/event.h"
#include "model/seq/folder_tracks.h"
#include "model/seq/strip.h"
#include "model/streams/stream.h"
#include "platform/ui/qt/bridge.h"
#include "tests/support/fake_audio_event.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/commands/doc_commands_window.h"
#include "tests/ui/commands/freeze_test_fakes.h"
#include "ui/commands/cmd_freeze_synths.h"
#include "ui/commands/cmd_freeze_tracks.h"
#include "ui/commands/freeze_command_rows.h"
#include "ui/commands/freeze_settings.h"
#include "ui/commands/freeze_state.h"
#include "ui/framework/views/view_factory_registry.h"
#include "ui/views/track/tv_state_manager.h"
#include "ui/views/track/tv_strip_base.h"
#include "ui/views/track/tv_track_view.h"
#include "ui/views/track/tv_track_view_frame.h"

namespace {

constexpr int kTrackMenuIndex = 6;
constexpr int kTrackMenuItems = 34;
constexpr int kFreezeSynthItem = 26;
constexpr int kThawSynthItem = 27;

class TVFreezeStripsTest : public doc_window_test::DocWindowTest {
protected:
    static constexpr std::int32_t kMidiTrackId = 102, kSynthTrackId = 103;

    void SetUp() override {
        ASSERT_TRUE(RegisterTrackViewType());
        ASSERT_TRUE(RegisterAppViewFactories());
        DocWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        for (CView* view : doc_->GetViews())
            if (auto* f = dynamic_cast<CTrackViewFrame*>(view->GetParentFrame()))
                trackFrame = f;
        ASSERT_NE(trackFrame, nullptr) << "the new project opens in a track view";
        ASSERT_NE(trackFrame->GetStateManager(), nullptr);
        ASSERT_NE(GetTrackStripStates(), nullptr) << "the open track view registers its strip states";
        ::MoveWindow(trackFrame->m_hWnd, 0, 0, 900, 600, TRUE);

        SetMidiOutPorts(&ports);
        SetTrackEffectsBins(&bins);
        // The MIDI track first, the synth track in the row below it.
        ASSERT_NO_FATAL_FAILURE(AddTrack(kMidiTrackId));
        ASSERT_NO_FATAL_FAILURE(AddTrack(kSynthTrackId));
        CTrack* midi = Track(kMidiTrackId);
        midi->GetStrip().port = 3;
        CStream* stream = midi->GetStreamCount() ? midi->GetStreamAt(0)
                                                 : CStream::CreateStream(midi, -1, CStream::kTrackStream);
        CEvent note(CEvent::NOTE);
        note.SetTick(960);
        ASSERT_EQ(stream->InsertEvent(0, note), 1);
        CTrack* synth = Track(kSynthTrackId);
        synth->GetStrip().port = -1;
        bins.synthTracks.push_back(synth);
        audioDoc = dynamic_cast<vexil_test::FakeAudioDocument*>(doc_->GetSeq()->GetAudioDocument());
        ASSERT_NE(audioDoc, nullptr);
        audioDoc->synthRack = &rack;
        SetFreezeRangeRenderer([this](CSelection*, CTrack* track, BOOL, FreezeRenderResult* out) {
            ++renders;
            CStream* made = CStream::CreateStream(track, -1, CStream::kTrackStream);
            CEvent wave{vexil_test::FakeAudioEvent(4410)};
            wave.SetTick(0);
            EXPECT_EQ(made->InsertEvent(0, wave), 1);
            out->newStream = made;
            out->record = new freeze_test::RenderRecord(track, made);
            return TRUE;
        });
        GetFreezeSettings().Reset();
        GetFreezeSettings().HideMidiTracks.SetValue(COleVariant(std::int32_t{1}, VT_I4));
        // The project's rows reach the track pane.
        ASSERT_EQ(doc_->GetSeq()->GetFolderColl()->RebuildLayout(), S_OK);
        ASSERT_EQ(trackFrame->GetStateManager()->SyncStrips(CTVStateManager::kTrackRows), S_OK);
        doc_->Notify(nullptr, 20, -1);
        Turn();
        doc_->SetCurrentTrack(kMidiTrackId, FALSE);
        ASSERT_NE(Strip(kMidiTrackId), nullptr);
        ASSERT_NE(Strip(kSynthTrackId), nullptr);
    }
    void TearDown() override {
        SetFreezeRangeRenderer(nullptr);
        GetFreezeSettings().Reset();
        if (audioDoc)
            audioDoc->synthRack = nullptr;
        DocWindowTest::TearDown();
        ClearAppViewFactories();
        EXPECT_EQ(GetTrackStripStates(), nullptr) << "the last track view closed unregisters";
    }

    CTVStripBase* Strip(std::int32_t id) {
        CTrackView* pane = trackFrame->GetTrackView();
        if (!pane)
            return nullptr;
        for (CTVStripBase* strip : pane->GetStrips())
            if (strip && strip->GetObjectId() == id)
                return strip;
        return nullptr;
    }
    // Whether the track's strip shows in the track pane.
    bool Shown(std::int32_t id) {
        CTVStripBase* strip = Strip(id);
        return strip && strip->GetSafeHwnd() && strip->IsWindowVisible();
    }
    bool HiddenRow(std::int32_t id) {
        CStripSizeInfo info;
        return trackFrame->GetStateManager()->FindStripState(CTVStateManager::kTrackRows, id, &info) == S_OK &&
               info.IsHidden();
    }
    int StripTop(std::int32_t id) {
        CTVStripBase* strip = Strip(id);
        RECT r{};
        if (strip)
            strip->GetWindowRect(&r);
        return r.top;
    }
    int VisibleRows() { return trackFrame->GetStateManager()->GetVisibleRowCount(CTVStateManager::kTrackRows); }

    void ClickTrackItem(int item, UINT id, bool* enabled) {
        vexil_test::whenModal({[&] {
            QMenu* m = PopupWithItems(kTrackMenuItems);
            if (!m)
                return false;
            *enabled = ItemState(id).enabled;
            if (!*enabled) {
                m->close();
                return true;
            }
            return ClickPopupItem(m, item);
        }});
        CMenuBarWnd* bar = frame_->GetMenuBar();
        ASSERT_NE(bar, nullptr);
        vexil_test::clickMenuBarItem(bar, kTrackMenuIndex);
        Turn();
        Turn();
    }
    // A right click on a point of the track's strip where no control lies opens the strip's
    // menu; answers the texts of its items (separators as "-", greyed items marked " (grey)") and
    // chooses the item with the text `choose` when asked.
    std::vector<QString> StripMenu(std::int32_t id, const QString& choose = QString()) {
        std::vector<QString> items;
        CTVStripBase* strip = Strip(id);
        EXPECT_NE(strip, nullptr);
        if (!strip)
            return items;
        POINT at{-1, -1};
        RECT r;
        strip->GetClientRect(&r);
        for (int y = r.bottom - 2; y > 0 && at.x < 0; y -= 2)
            for (int x = r.right - 2; x > 0; x -= 3)
                if (!strip->ControlFromPoint(POINT{x, y})) {
                    at = POINT{x, y};
                    break;
                }
        EXPECT_GE(at.x, 0) << "the strip has a point without a control";
        vexil_test::whenModal({[&items, choose] {
            QMenu* menu = vexil_test::visibleTopLevel<QMenu>();
            if (!menu)
                return false;
            items.clear();
            int chosen = -1;
            for (QAction* a : menu->actions()) {
                if (!choose.isEmpty() && a->text() == choose)
                    chosen = static_cast<int>(items.size());
                items.push_back(a->isSeparator() ? QStringLiteral("-")
                                                 : a->text() + (a->isEnabled() ? QString() : QStringLiteral(" (grey)")));
            }
            if (chosen >= 0) {
                menu->setActiveAction(menu->actions()[chosen]);
                QTest::keyClick(menu, Qt::Key_Return);
                return true;
            }
            menu->close();
            return true;
        }});
        QTest::mouseClick(platform::ui::qt::widgetOf(strip->GetSafeHwnd()), Qt::RightButton, {},
                          QPoint(at.x, at.y));
        Turn();
        Turn();
        return items;
    }
    // The last items of the strip's menu: its freeze items.
    std::vector<QString> FreezeItems(std::int32_t id) {
        std::vector<QString> items = StripMenu(id);
        if (items.size() < 3)
            return items;
        return std::vector<QString>(items.end() - 3, items.end());
    }

    // The MIDI strip hidden and its row gone, the synth strip in its place.
    void ExpectMidiHidden(const char* when) {
        EXPECT_TRUE(HiddenRow(kMidiTrackId)) << when;
        EXPECT_FALSE(Shown(kMidiTrackId)) << when;
        EXPECT_TRUE(Shown(kSynthTrackId)) << when;
        EXPECT_EQ(VisibleRows(), rowsShown - 1) << when;
        EXPECT_EQ(StripTop(kSynthTrackId), midiTop) << when;
        EXPECT_FALSE(Selection()->IsTrackSelected(kMidiTrackId)) << when;
    }
    void ExpectMidiShown(const char* when) {
        EXPECT_FALSE(HiddenRow(kMidiTrackId)) << when;
        EXPECT_TRUE(Shown(kMidiTrackId)) << when;
        EXPECT_EQ(VisibleRows(), rowsShown) << when;
        EXPECT_EQ(StripTop(kMidiTrackId), midiTop) << when;
        EXPECT_EQ(StripTop(kSynthTrackId), synthTop) << when;
    }

    CTrackViewFrame* trackFrame = nullptr;
    freeze_test::SynthPorts ports;
    freeze_test::SynthBins bins;
    freeze_test::SynthRack rack;
    vexil_test::FakeAudioDocument* audioDoc = nullptr;
    int renders = 0;
    int rowsShown = 0, midiTop = 0, synthTop = 0;
};

TEST_F(TVFreezeStripsTest, FreezeSynthHidesTheMidiStripUndoShowsItRedoHidesItThawShowsIt) {
    ASSERT_TRUE(Shown(kMidiTrackId));
    ASSERT_TRUE(Shown(kSynthTrackId));
    rowsShown = VisibleRows();
    midiTop = StripTop(kMidiTrackId);
    synthTop = StripTop(kSynthTrackId);
    ASSERT_GT(synthTop, midiTop) << "the synth track's row lies below the MIDI track's";

    bool enabled = false;
    ClickTrackItem(kFreezeSynthItem, commands::kCmdFreezeSynth, &enabled);
    ASSERT_TRUE(enabled);
    EXPECT_EQ(renders, 1);
    EXPECT_EQ(Track(kSynthTrackId)->GetStrip().freezeState, freeze::kFrozen);
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), 1);
    ExpectMidiHidden("frozen");

    UndoByKey();
    EXPECT_EQ(Track(kSynthTrackId)->GetStrip().freezeState, freeze::kNotFrozen);
    ExpectMidiShown("undone");
    RedoByKey();
    EXPECT_EQ(Track(kSynthTrackId)->GetStrip().freezeState, freeze::kFrozen);
    ExpectMidiHidden("redone");

    // The MIDI strip is hidden, but the synth track's menu rows are reached from the synth
    // track too.
    doc_->SetCurrentTrack(kSynthTrackId, FALSE);
    ClickTrackItem(kThawSynthItem, commands::kCmdThawSynth, &enabled);
    ASSERT_TRUE(enabled);
    EXPECT_EQ(Track(kSynthTrackId)->GetStrip().freezeState, freeze::kNotFrozen);
    ExpectMidiShown("thawed");
}

// Without the option the freeze leaves every strip where it was.
TEST_F(TVFreezeStripsTest, WithoutTheOptionFreezeSynthKeepsTheMidiStrip) {
    GetFreezeSettings().HideMidiTracks.SetValue(COleVariant(std::int32_t{0}, VT_I4));
    rowsShown = VisibleRows();
    midiTop = StripTop(kMidiTrackId);
    synthTop = StripTop(kSynthTrackId);
    bool enabled = false;
    ClickTrackItem(kFreezeSynthItem, commands::kCmdFreezeSynth, &enabled);
    ASSERT_TRUE(enabled);
    EXPECT_EQ(Track(kSynthTrackId)->GetStrip().freezeState, freeze::kFrozen);
    ExpectMidiShown("frozen");
}

// The freeze items of the MIDI track's strip menu are those of the synth it plays: a right click
// on the strip and Freeze Synth freeze the synth track as one undo step (the MIDI strip hides);
// Ctrl+Z and Ctrl+Y undo and redo it; the menu then offers the thaw items, and Thaw Synth thaws.
// The items are greyed as their commands' update handlers say: nothing to thaw before the freeze.
TEST_F(TVFreezeStripsTest, TheStripMenuFreezesAndThawsTheSynthItPlays) {
    rowsShown = VisibleRows();
    midiTop = StripTop(kMidiTrackId);
    synthTop = StripTop(kSynthTrackId);
    const QString freeze = QStringLiteral("Freeze S&ynth"), thaw = QStringLiteral("Thaw Synth, Removing Frozen Aud&io"),
                  keep = QStringLiteral("Thaw Synth, Keepin&g Frozen Audio");
    const QString grey = QStringLiteral(" (grey)");
    EXPECT_EQ(FreezeItems(kMidiTrackId), (std::vector<QString>{freeze, thaw + grey, keep + grey}));
    for (const QString& item : StripMenu(kMidiTrackId)) {
        const QString plain = QString(item).remove(u'&');
        EXPECT_FALSE(plain.contains(QStringLiteral("Freeze Track")) || plain.contains(QStringLiteral("Thaw Track")) ||
                     plain.startsWith(QStringLiteral("Thaw, ")))
            << "a MIDI track has no audio of its own to freeze: " << item.toStdString();
    }

    StripMenu(kMidiTrackId, freeze);
    EXPECT_EQ(renders, 1);
    EXPECT_EQ(Track(kSynthTrackId)->GetStrip().freezeState, freeze::kFrozen);
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), 1);
    ExpectMidiHidden("frozen from the strip");
    UndoByKey();
    EXPECT_EQ(Track(kSynthTrackId)->GetStrip().freezeState, freeze::kNotFrozen);
    ExpectMidiShown("undone");
    RedoByKey();
    EXPECT_EQ(Track(kSynthTrackId)->GetStrip().freezeState, freeze::kFrozen);
    ExpectMidiHidden("redone");

    // The MIDI strip is hidden now: the synth track's own strip offers the same items.
    EXPECT_EQ(FreezeItems(kSynthTrackId), (std::vector<QString>{freeze + grey, thaw, keep}));
    StripMenu(kSynthTrackId, thaw);
    EXPECT_EQ(Track(kSynthTrackId)->GetStrip().freezeState, freeze::kNotFrozen);
    ExpectMidiShown("thawed from the strip");
    EXPECT_EQ(renders, 1);
}

}  // namespace
